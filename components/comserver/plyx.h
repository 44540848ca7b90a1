// The Plyx container reader and codec plug-in host: opens container files (magic "VGM2"),
// creates decoding streams on them, locates key frames and frames by number or by time, and
// decodes frames through codec plug-ins found in a folder the caller names.
//
// Results: 1 success; 0 nothing usable / end of the data (see each operation); -1 missing
// stream, record or container, bad format mask, seek beyond the known end, no decode
// position; -3 the file cannot be opened or read as a container; -4 no video stream;
// -200 no fitting plug-in; -201 the plug-in cannot be loaded; -202 the plug-in gave no
// codec handle; -1000 out of memory.
#pragma once

#include <cstdint>

struct PlyxContainer;
struct PlyxStream;

enum : int {
    kPlyxOk = 1,
    kPlyxNone = 0,
    kPlyxBadArgument = -1,
    kPlyxBadFile = -3,
    kPlyxNoVideo = -4,
    kPlyxNoCodec = -200,
    kPlyxCodecLoadFailed = -201,
    kPlyxCodecInitFailed = -202,
    kPlyxNoMemory = -1000,
};

// Output format codes (one bit each).
enum : uint32_t {
    kPlyxFormatStored = 1,   // the frame as stored in the file
    kPlyxFormatPlanar = 2,   // planar 4:2:0: luma, then two quarter-size chroma planes
    kPlyxFormatPacked4 = 4,  // packed 4:2:2, bytes P2 Y0 P1 Y1
    kPlyxFormatPacked8 = 8,  // packed 4:2:2, bytes Y0 P2 Y1 P1
    kPlyxFormatRgb24 = 16,   // 24-bit RGB as the plug-in writes it
};

// The caller's parameter block, one per opened container. It must stay valid while the
// container is open: streams read the file path and codec folder from it again.
struct PlyxContainerParams {
    uint32_t size;            // 32
    const char* filePath;     // the container file
    const char* codecFolder;  // folder searched for codec plug-ins
    uint16_t hasVideo;        // set by opening
    uint16_t hasAudio;        // set by opening
    uint8_t reserved[12];
    PlyxContainer* container; // set by opening, cleared by closing
};

struct PlyxStreamInfo {
    uint32_t formats;        // 0x1F
    uint32_t width;
    uint32_t height;
    uint32_t thirdValue;     // the plug-in's third format value
    double seconds;          // the time of the type-6 descriptor, in seconds
    uint32_t constant;       // 0x21
    const uint8_t* videoDescriptor;  // 9 bytes: type, codec identifier, size
    uint32_t reserved[2];
};

int PlyxOpenContainer(PlyxContainerParams* params);
uint64_t PlyxGetVideoLength(PlyxContainerParams* params);
int PlyxCloseContainer(PlyxContainerParams* params);
int PlyxCreateStream(PlyxContainerParams* params, PlyxStream** stream);
// mode 1: key is a frame number; mode 0: a relative time in milliseconds.
int PlyxFindKeyFrameFrom(PlyxContainerParams* params, int mode, uint32_t key, uint32_t* keyFrame,
                         uint32_t* relativeTime, PlyxStream* stream);
int PlyxGetStreamInfo(PlyxContainerParams* params, PlyxStreamInfo* info, PlyxStream* stream);
int PlyxSetOutputFormat(PlyxContainerParams* params, uint32_t formatMask, PlyxStream* stream);
int PlyxSeekKeyFrame(PlyxContainerParams* params, uint32_t keyFrame, PlyxStream* stream);
int PlyxDecodeFrame(PlyxContainerParams* params, uint32_t frame, const uint8_t** data, uint32_t* length,
                    uint32_t* relativeTime, int* endFlag, PlyxStream* stream);
int PlyxResetDecoder(PlyxContainerParams* params, PlyxStream* stream);
int PlyxDestroyStream(PlyxContainerParams* params, PlyxStream* stream);
int PlyxFrameAtTime(PlyxContainerParams* params, PlyxStream* stream, uint32_t* relativeTime, uint32_t* frame);

// Whether a plug-in with codec identifier `plugin` can decode a file whose video codec
// identifier is `file`: equal, or differing only in bits 20-27 with the plug-in's higher.
bool PlyxCodecIdFits(uint32_t plugin, uint32_t file);

// Packs a planar 4:2:0 picture (luma, then planes P1 and P2 of (w/2) x (h/2)) into 4:2:2
// rows of 2w bytes: format 4 as P2 Y0 P1 Y1, format 8 as Y0 P2 Y1 P1. Rows go out in picture
// order when `pictureOrder`, else last picture row first. `vector` picks the SSE2 routine
// (16 pixels at a time, the rest of each row with the plain code). w and h even.
void PlyxPack422(const uint8_t* planar, uint8_t* out, uint32_t width, uint32_t height, uint32_t format,
                 bool pictureOrder, bool vector);
