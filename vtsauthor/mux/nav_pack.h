// Navigation packs: the placeholder written at the head of every VOBU, the 64-byte VOBU
// records the scheduler leaves behind, and the second pass that fills PCI and DSI in place.
#pragma once

#include <cstdint>
#include <vector>

#include "vtsauthor/mux/mux_run.h"

namespace vts::mux {

constexpr double kPackTicks = 27000000.0 * 2048.0 / 1260000.0;
constexpr int kVobuRecordSize = 64;
constexpr int kVobuSearchInfoSize = 168;
constexpr uint32_t kNoHighlightEnd = 0xFFFFFFFFu;

// What the scheduler records of one VOBU. Times are 90 kHz units.
struct VobuRecord {
    uint32_t sector = 0;     // navigation pack's sector in the VOB
    uint32_t scr = 0;        // navigation pack's SCR
    uint32_t packs = 0;      // packs after the navigation pack (vobu_ea)
    uint32_t ref[3] = {};    // relative sectors where the reference pictures end
    uint32_t start = 0, end = 0, sequenceEnd = 0;
    uint16_t vobId = 0;
    uint8_t cellId = 0;
    uint8_t elapsed[4] = {};  // c_eltm bytes: hours, minutes, seconds (BCD), rate and frames
    uint16_t firstAudio = 0;
    uint32_t highlightStart = 0, highlightEnd = 0;
    uint32_t video = 0;
    uint32_t subpictureStart = 0;
};
void StoreVobu(const VobuRecord& r, uint8_t out[kVobuRecordSize]);
VobuRecord LoadVobu(const uint8_t in[kVobuRecordSize]);

// Minimum VOBU length in 90 kHz units for a frame_rate_code.
uint32_t MinimumVobuDuration(int frameRateCode);

// The c_eltm bytes for `pictures` pictures of a cell (1 = the cell's first picture).
void CellElapsedTime(uint32_t pictures, int frameRateCode, bool pulldown, uint8_t out[4]);

// 14-byte pack header with the SCR (27 MHz ticks, rounded down).
void PutPackHeader(uint8_t* p, double scr);
// The navigation pack as first written: headers and a zero PCI and DSI.
void BuildNavigationPack(uint8_t* pack, double scr, bool audio, bool video);

// The 168-byte VOBU_SRI of record `index` among `records`.
void BuildVobuSearchInfo(const std::vector<VobuRecord>& records, size_t index, uint8_t out[kVobuSearchInfoSize]);

// Second pass: fills PCI and DSI of every navigation pack of the run's output parts from the
// VOBU table. `flags` 4 writes highlight information from `highlight`. 1 on success.
int FillNavigationPacks(MuxRun& run, const HighlightSource* highlight, int flags);

}  // namespace vts::mux
