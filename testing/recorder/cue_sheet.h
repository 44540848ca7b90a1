// The MMC cue sheet that SEND CUE SHEET carries: 8-byte entries describing the lead-in,
// each track's pre-gap and start, and the lead-out of a disc-at-once CD session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace emurec {

struct CueTrack {
    int number = 0;
    uint8_t control = 0;   // Q control nibble
    uint8_t dataForm = 0;  // data form of the track's index 1 entry
    int64_t index0 = 0;    // pre-gap start (== index1 when there is none)
    int64_t index1 = 0;    // track start
    std::string isrc;
};

struct CueSheet {
    uint8_t leadInForm = 0x01;
    int64_t leadOut = 0;  // lead-out start address
    std::vector<CueTrack> tracks;
    std::string mcn;
    // Data form in force at an address (the last position entry at or before it).
    std::vector<std::pair<int64_t, uint8_t>> forms;
    uint8_t FormAt(int64_t lba) const;
};

// Bytes the host sends per block for a data form (main data plus any sub-channel);
// -1 for a form the drive does not know.
int CueBlockSize(uint8_t dataForm);
bool CueFormIsAudio(uint8_t dataForm);

// Parses and checks a cue sheet. On failure `why` says what is wrong.
bool ParseCueSheet(const uint8_t* data, size_t size, CueSheet& out, std::string* why);

}  // namespace emurec
