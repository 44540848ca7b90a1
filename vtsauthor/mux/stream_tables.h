// The multiplexer's stream tables: one record per video picture, audio frame and sub-picture
// unit, written to temporary files by one pass over each input. Times are 27 MHz ticks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vtsauthor/mux/mux_state.h"

namespace vts::mux {

// Flags of a picture record.
enum { kPictureSequenceHeader = 1, kPictureGopHeader = 2, kPictureSequenceEnd = 4 };

// One video picture, in decode order (76 bytes when stored).
struct PictureRecord {
    uint32_t size = 0;         // bytes, with the headers in front of the picture
    uint16_t type = 0;         // picture_coding_type
    uint16_t flags = 0;
    uint16_t headerOffset = 0; // bytes from the headers' start to the picture start code
    uint32_t gopDelay = 0;     // display delay of a GOP's first picture, in ticks
    uint32_t temporalReference = 0;
    double dts = 0, pts = 0, end = 0;
    uint32_t cellStart = 0;
    uint8_t repeated = 0;      // a repeated still: no payload
};
constexpr int kPictureRecordSize = 76;
void StorePicture(const PictureRecord& r, uint8_t out[kPictureRecordSize]);
PictureRecord LoadPicture(const uint8_t in[kPictureRecordSize]);

struct AudioRecord {
    uint32_t size = 0;
    double pts = 0;
};
constexpr int kAudioRecordSize = 20;
void StoreAudio(const AudioRecord& r, uint8_t out[kAudioRecordSize]);
AudioRecord LoadAudio(const uint8_t in[kAudioRecordSize]);

struct SubpictureRecord {
    uint32_t size = 0;
    double start = 0;
    double end = 0;  // 0: no end
};
constexpr int kSubpictureRecordSize = 36;
void StoreSubpicture(const SubpictureRecord& r, uint8_t out[kSubpictureRecordSize]);
SubpictureRecord LoadSubpicture(const uint8_t in[kSubpictureRecordSize]);

// Frame rate of a frame_rate_code (25 for codes outside 1..8).
double FrameRate(int frameRateCode);

// The pulldown mode of a video stream from its first GOP: 0, 1 or 2. Fills the summary's
// opening bytes. 0 with error 17 when the stream does not begin with a sequence header.
bool PrescanVideo(const std::wstring& video, VideoSummary& summary);

// Result of the video analysis.
struct VideoTableResult {
    int pictures = 0;
    double smallestPts = 0;
};
// Writes the picture table of `video` to `table`, retimed by the timing file when one of
// more than 16 bytes is given. Fills the module's video summary and its variable-bit-rate
// flag. 0 with the module error set on failure (the table is then deleted).
int AnalyzeVideo(const std::wstring& video, const std::wstring& timing, const std::wstring& table,
                 VideoTableResult* result);

// Sets the cell-start mark of the first I picture shown at or after each listed picture
// number (display order).
int MarkChapters(const std::wstring& table, const int* frames, int count);

// Replaces the picture table by one where every still is shown for its share of `seconds`
// (`holdIndex` -1: no hold). `pictures` is the still count in, the expanded count out.
int ExpandStills(std::wstring& table, int* pictures, double seconds, int holdIndex, int holdFrames,
                 TempFiles& temps);

struct AudioTableResult {
    int records = 0;
};
// Writes the audio frame table; times start at `startTicks`.
int AnalyzeAudio(const std::wstring& audio, const std::wstring& timing, double startTicks,
                 const std::wstring& table, AudioTableResult* result);

// Writes the sub-picture table for units shown `seconds` each.
int BuildSubpictureTable(const std::wstring& subpicture, double seconds, int holdIndex, int holdFrames,
                         const std::wstring& table, int* units);

// Reads a whole table back (for the run and for checks).
bool ReadPictureTable(const std::wstring& table, std::vector<PictureRecord>& out);
bool ReadAudioTable(const std::wstring& table, std::vector<AudioRecord>& out);
bool ReadSubpictureTable(const std::wstring& table, std::vector<SubpictureRecord>& out);

}  // namespace vts::mux
