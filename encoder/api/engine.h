// Entry points of the three engines and the callback types they use. Each entry clears the
// shared cancel flag and error code, copies its parameter block into the engine and runs it.
// 1 on success; 0 on failure with the reason in the engine error code.
#pragma once

#include <cstdint>

#include "encoder/api/params.h"
#include "encoder/mux/mux_params.h"

namespace mpegenc {

// Video pull callback: delivers frame `frame` (32-bit BGRx pixels, bottom row first) through
// *data with its row stride in *stride; 0 when delivered, anything else when not. Frames are
// asked for in increasing order within a pass, one call at a time; the first of each pass on
// the caller's thread, the later ones, when the engine runs on several threads, on its frame
// reader's thread, up to four frames ahead of the coding. *data must stay valid until the
// next call.
typedef int (*VideoPullFunc)(unsigned frame, unsigned* stride, unsigned char** data, void* user);
// Audio pull callback: delivers the next PCM buffer; 0 when delivered.
typedef int (*AudioPullFunc)(unsigned first, unsigned* samples, unsigned* bytes,
                             unsigned char** data, void* user);
// Progress hook of every engine. A request to stop goes through the cancel flag.
typedef void (*EngineProgressFunc)(const wchar_t* text, int percent, void* user);

int mpeg_video_encode(MpegVideoParam* block, const wchar_t* output, int64_t first, int64_t last,
                      VideoPullFunc pull, EngineProgressFunc progress, void* user);
int mpeg_audio_encode(MpegAudioParam* block, const wchar_t* output, int64_t first, int64_t last,
                      AudioPullFunc pull, EngineProgressFunc progress, void* user);
int mpeg_mux_run(MuxParams* block, const wchar_t* output, const wchar_t* video,
                 const wchar_t* audio, const wchar_t* audio2, EngineProgressFunc progress,
                 void* user);

// The two hooks the encoder classes use: ask the running engine to stop; read its error.
void mpeg_engine_cancel();
int mpeg_engine_error();

// Engine error code -> the encoder classes' result (tag_ENCODE_ERR): 2 -> 1 (cancelled),
// 3 -> 2 (out of memory), 4..9 -> 3 (file error), anything else -> 4.
int encode_err_from_engine(int engineCode);

// The engine halves behind the entries. Until an engine is built its run reports
// kEngineNotAvailable; the loaded copy of the block stays readable for inspection.
int check_video_params(MpegVideoParam* block);
void load_video_params(const MpegVideoParam* block);
const MpegVideoParam* video_engine_params();
int mpeg_video_run(const wchar_t* output, int64_t first, int64_t last, VideoPullFunc pull,
                   EngineProgressFunc progress, void* user);

void load_audio_params(const MpegAudioParam* block);
const MpegAudioParam* audio_engine_params();
int mpeg_audio_run(const wchar_t* output, int64_t first, int64_t last, AudioPullFunc pull,
                   EngineProgressFunc progress, void* user);

void mpeg_mux_param_apply(const MuxParams* block);
const MuxParams* mux_engine_params();
int mpeg_mux_files(const wchar_t* video, const wchar_t* audio, const wchar_t* audio2,
                   const wchar_t* output, EngineProgressFunc progress, void* user);

}  // namespace mpegenc
