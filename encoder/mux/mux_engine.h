// The multiplexer engine: analysis of the two elementary streams into access-unit record
// files, and the packet loop that writes one pack per sector from those records. A run's
// state is the MuxRun of its context; failures leave their code in the context's engine
// error.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "encoder/api/engine.h"
#include "encoder/mux/mux_params.h"

namespace mpegenc {

// Engine error codes of the multiplexer beyond the shared ones.
enum MuxError : int {
    kMuxReadFailed = 6,     // a read from a stream or a record file failed
    kMuxWriteFailed = 7,    // a record or a sector could not be written
    kMuxNoSize = 8,         // the size of an input file cannot be read
    kMuxBadStream = 15,     // the stream is not what it claims to be
    kMuxNoOutput = 16,      // no output file name
};

inline constexpr double kTicksPerSecond = 27000000.0;  // 27 MHz system clock
inline constexpr int kLpcmFrameBytes = 320;            // 80 stereo samples at 48 kHz
inline constexpr double kLpcmFrameTicks = 45000.0;
inline constexpr int kMaxSavedHeader = 256;

// A time written into the stream: 90 kHz base, 27 MHz extension, sign of the input.
struct Timecode {
    uint64_t base = 0;
    int extension = 0;
    bool negative = false;
};
Timecode mux_timecode(double ticks, bool mpeg2);
double timecode_ticks(const Timecode& t);

// One picture of the video stream, stored in the record file as 40 little-endian bytes.
struct VideoAccessUnit {
    uint32_t length = 0;
    double dts = 0, pts = 0;
    uint16_t type = 0;           // 1 I, 2 P, 3 B, 4 D
    uint16_t flags = 0;          // bit 0: sequence header in front; bit 1: GOP header in front
    uint32_t headerBytes = 0;    // bytes from that header to the picture start code
    uint32_t firstPictureOffset = 0;
};
inline constexpr int kVideoRecordSize = 40;
// One audio frame, 16 bytes.
struct AudioAccessUnit {
    uint32_t length = 0;
    double pts = 0;
};
inline constexpr int kAudioRecordSize = 16;

void mux_pack_video_record(const VideoAccessUnit& unit, uint8_t out[kVideoRecordSize]);
VideoAccessUnit mux_unpack_video_record(const uint8_t in[kVideoRecordSize]);
void mux_pack_audio_record(const AudioAccessUnit& unit, uint8_t out[kAudioRecordSize]);
AudioAccessUnit mux_unpack_audio_record(const uint8_t in[kAudioRecordSize]);

struct VideoStreamInfo {
    double length = 0;                 // bytes up to the end of the last record
    int sequenceHeaders = 0, sequenceEnds = 0, pictures = 0, gops = 0;
    int typeCount[5] = {};             // indexed by picture type 1..4
    double typeAverage[5] = {};
    int width = 0, height = 0, aspect = 0, frameRateCode = 0;
    int headerBitRate = 0, averageBitRate = 0, peakBitRate = 0;  // units of 400 bit/s
    int vbvBufferSize = 0, constrained = 0;
    int pulldown = 0;                  // detected 0, 1 or 2
    int savedHeaderLength = 0;
    uint8_t savedHeader[kMaxSavedHeader] = {};
    double largestPts = 0;
    bool mpeg2 = false, vbr = false;
    int pulldownInForce = 0;
};

struct AudioStreamInfo {
    double length = 0;
    int frames = 0, framesUnpadded = 0, framesPadded = 0;
    int frameLength = 0, frameLengthPadded = 0;
    int layer = 0;                     // 3 Layer I, 2 Layer II, 0 LPCM
    int protection = 0, bitRateIndex = 0, samplingIndex = 0, mode = 0, modeExtension = 0;
    int copyright = 0, original = 0, emphasis = 0;
    int bitRateKbps = 0;
    double samplingKHz = 0;
    int samplesPerFrame = 0;
};

// State shared by the analyses and the packet loop of one run.
struct MuxRun {
    MuxParams p{};
    std::wstring videoName, audioName, outputName;
    int streams = 0;                  // bit 1 video, bit 2 audio
    EngineProgressFunc progress = nullptr;
    void* owner = nullptr;
    int lastPercent = -1;
    double videoSize = 0, audioSize = 0;
    uint32_t audioFirst12 = 0;
    VideoStreamInfo video;
    AudioStreamInfo audio;
    double audioStart = 0;            // ticks; the smallest presentation time of the video
    std::FILE* videoRecords = nullptr;
    std::FILE* audioRecords = nullptr;
    std::string videoRecordPath, audioRecordPath;
    int64_t videoRecordCount = 0, audioRecordCount = 0;
};
// The multiplexer's part of an encoder's context, made by the first use on the thread that
// owns the context; null when memory is short.
MuxRun* mux_run_of(EngineContext& context);
// What the context's last run found (null before its first).
const MuxRun* mux_run_state(const EngineContext& context);

void mux_report(MuxRun& run, int percent);
// The inputs' sizes, the video's first 32 bits (a sequence start code, else engine error 15)
// and the audio's first 12 bits. 1, or 0 with the engine error set.
int mpeg_mux_check_inputs(MuxRun& run);
// Saved copy of the first sequence header (up to the first GOP) and, for MPEG-2, the
// pulldown pattern of the first GOP. 1, or 0 with the engine error set.
int mpeg_mux_read_sequence_header(const MuxRun& run, VideoStreamInfo* v);
// Analyses; each returns the number of records, or -1 with the engine error set (its record
// file is then deleted).
int64_t mpeg_mux_scan_video(MuxRun& run);
int64_t mpeg_mux_scan_audio(MuxRun& run);
// A fresh record file in the temporary folder; removed by mux_close_records.
std::FILE* mux_create_record_file(const char* prefix, std::string* path);
void mux_close_records(MuxRun& run);
int mpeg_mux_output_stream(MuxRun& run);

// Sector pieces, exposed for the tests.
int mpeg_mux_write_timecode(uint8_t* out, int prefix, uint64_t value);
int mpeg_mux_build_pack_header(uint8_t* out, bool mpeg2, double scr, int rate);

}  // namespace mpegenc
