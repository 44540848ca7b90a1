// Module-wide state of the multiplexer and the helpers every stage of a run shares: the time
// record, the temporary files, the output parts and progress.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vtsauthor/mux/mux.h"

namespace vts::mux {

constexpr double kTicksPerSecond = 27000000.0;
// The disc format numbers a title set's VOB files 1 to 9.
constexpr int kMaxOutputParts = 9;
// A part is closed at the next I picture once it holds this many bytes (1 GiB less 1,260,000).
constexpr uint64_t kPartLimit = 1072481824ull;
constexpr int kDefaultDelayMs = 220;

// A 27 MHz tick count as records keep it: the 33-bit base split into bit 32 and the low 32
// bits, the extension 0..299 and a sign flag, each a 32-bit little-endian word.
struct TimeRecord {
    uint32_t high = 0;
    uint32_t low = 0;
    uint32_t extension = 0;
    uint32_t negative = 0;
};
constexpr int kTimeRecordSize = 16;
TimeRecord ToTimeRecord(double ticks);
double FromTimeRecord(const TimeRecord& t);
void PutTimeRecord(uint8_t* p, const TimeRecord& t);
TimeRecord GetTimeRecord(const uint8_t* p);

struct VideoSummary {
    int sequenceHeaders = 0;
    int records = 0;
    int pictures = 0;
    int gops = 0;
    int typeCount[4] = {};      // I, P, B, D
    double typeAverage[4] = {};  // bytes per picture of each type
    double gopAverage = 0.0;     // bytes per GOP
    int width = 0, height = 0, aspect = 0, frameRateCode = 0;
    int bitRateValue = 0, vbvBufferSize = 0, constrained = 0;
    int averageBitRate = 0;  // 400 bit/s units, a multiple of 25
    int peakBitRate = 0;     // 400 bit/s units
    int pulldown = 0;        // 0 none, 1 repeat on a later picture, 2 on temporal_reference 0
    bool mpeg2 = false;
    uint64_t totalBytes = 0;
    double frameDuration = 0.0;  // seconds; the film frame's under pulldown
    uint8_t head[256] = {};
    int headCount = 0;
};

struct AudioSummary {
    uint64_t totalBytes = 0;
    double duration = 0.0;  // seconds
    int frameCount = 0;
    int recordCount = 0;
    int frameSize = 0;
    int paddedFrameSize = 0;
    int format = 0;  // 1..3 MPEG layer code, 4 AC-3, 5 linear PCM
    // First frame's header fields. MPEG audio: protection_bit, bitrate_index,
    // sampling_frequency, mode, mode_extension, copyright and original bits, emphasis.
    // AC-3: fscod and the nominal kbit/s. Linear PCM: 192 and 1.
    int fields[8] = {};
};

struct SubpictureSummary {
    uint64_t bits = 0;
    int units = 0;
};

struct MuxState {
    std::wstring video, audio, subpicture, output;
    int error = 0;
    MuxProgressProc progress = nullptr;
    void* title = nullptr;
    int lastPercent = -1;
    int vobId = 1;
    int cellId = 1;
    int videoDelay = kDefaultDelayMs, audioDelay = kDefaultDelayMs, subpictureDelay = kDefaultDelayMs;
    bool variableBitRate = false;
    std::vector<std::wstring> parts;
    size_t partCounter = 0;
    uint64_t videoSize = 0, audioSize = 0, subpictureSize = 0;
    VideoSummary videoSummary;
    AudioSummary audioSummary;
    SubpictureSummary subpictureSummary;
};

MuxState& State();
// Clears the run state for a new entry call.
void ResetState(int vobId, int cellId, MuxProgressProc progress, void* title);
// Sets the module error code when none is set yet; always returns 0 for `return Fail(..)`.
int Fail(int code);
// Reports a whole percentage to the callback when it changed; false when the callback
// stopped the run (its answer is then the error code).
bool ReportPercent(int percent);

// A unique temporary file: "tvi", "tau" and "tsu" in the system temporary folder, "dvn" in
// the authoring temporary folder (the system one when authoring published none). The file is
// created empty; "" when no name could be made.
std::wstring MakeTempFile(const wchar_t* prefix, bool authoringFolder);
// Deletes the temporary files of a run on every path out of an entry.
class TempFiles {
public:
    ~TempFiles() { Clear(); }
    std::wstring Make(const wchar_t* prefix, bool authoringFolder = false);
    void Adopt(const std::wstring& path) { m_paths.push_back(path); }
    void Clear();

private:
    std::vector<std::wstring> m_paths;
};

// Output parts. The output path names the first part; its name gains a "00" counter when its
// extension has none.
std::wstring FirstPartName(const std::wstring& output);
// The name of the part after `name`: the two-digit counter at `counter` (where the first
// name's last "00" stood) increased by one; "" after 99.
std::wstring NextPartName(const std::wstring& name, size_t counter);
// Registers the next output part and returns its path; "" with error 17 when the title set
// would need more parts than the disc format numbers.
std::wstring BeginNextPart();

std::string NativePath(const std::wstring& path);
// Byte size of a file, or -1.
int64_t FileSize(const std::wstring& path);

}  // namespace vts::mux
