// Attribute words of the management tables and the fill of a title set's management table.
#pragma once

#include <cstdint>

#include "vtsauthor/ifo/ifo_tables.h"
#include "vtsauthor/ifo/analyze_vob.h"
#include "vtsauthor/ifo/media_param.h"

// The 2-byte video attribute. The picture-size code fills the resolution field, bits 5-3
// of the second byte (bit 2 is the letterbox flag), in the video manager and in every title
// set alike; dvdauthor writes the same bits for the same streams.
WORD VideoAttributeWord(const CMediaParam& media);
// The 8-byte audio attribute (byte 0 most significant); 0 for an audio coding above 3.
int AudioAttributeWord(const CMediaParam& media, uint64_t* word);

struct VtsiMatInput {
    const CMediaParam* media = nullptr;
    int vobSectors = 0;        // sectors of the title set's VOB files
    bool musicTitle = false;   // always declares one audio stream
    bool subpicture = false;   // slide-show and music titles declare one sub-picture stream
};
// Fills the management table from the sizes of the other tables; 0 on an audio coding
// above 3.
int FillVtsiManagementTable(CVTSI* vtsi, const VtsiMatInput& input);

// Fills the video and audio attributes of `media` from a probed VOB analysis (its audio only
// when `audio`), failing at the first rule broken: MPEG-1 or MPEG-2 video of a DVD picture
// size of the disc's TV system, aspect 4:3 or 16:9, and an audio coding the disc can carry
// with at most `mpegChannelLimit` + 1 channels of MPEG-1 audio. `fullHeightAt720` refuses
// 720 and 704 pixels wide at half height. 1 on success.
int MediaFromAnalysis(const CAnalyzeVOB& analysis, bool audio, int discTvSystem, int mpegChannelLimit,
                      bool fullHeightAt720, CMediaParam* media);
