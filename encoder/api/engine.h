// Entry points of the three engines and the callback types they use. Each entry runs on the
// context it is given (an encoder's own, see encoder/common/engine_state.h): it binds it to
// the calling thread, clears its cancel flag and error code, copies its parameter block into
// it and runs the engine. 1 on success; 0 on failure with the reason in the context's error
// code.
#pragma once

#include <cstdint>

#include "encoder/api/params.h"
#include "encoder/common/engine_state.h"
#include "encoder/mux/mux_params.h"

namespace mpegenc {

// Video pull callback: delivers frame `frame` (32-bit BGRx pixels, bottom row first) through
// *data with its row stride in *stride; 0 when delivered, anything else when not. Frames are
// asked for in increasing order within a pass, one call at a time; the first of each pass on
// the caller's thread, the later ones, when the engine runs on several threads, on its frame
// reader's thread, up to four frames ahead of the coding. *data must stay valid until the
// next call.
typedef int (*VideoPullFunc)(unsigned frame, unsigned* stride, unsigned char** data, void* user);
// Video pull by exchange, for planar pictures that fill the coded picture: puts the frame's
// luminance, Cb and Cr planes (width x height samples, then half that width and height each,
// blocks of aligned_alloc_16) in place of the three blocks of those sizes in `planes`, which
// the callback keeps and may fill with a later frame; 0 when delivered. `planes` change only
// then. Called where the pull would be.
typedef int (*VideoExchangeFunc)(unsigned frame, unsigned char* planes[3], void* user);
// Audio pull callback: delivers the next PCM buffer; 0 when delivered.
typedef int (*AudioPullFunc)(unsigned first, unsigned* samples, unsigned* bytes,
                             unsigned char** data, void* user);
// Progress hook of every engine. A request to stop goes through the cancel flag.
typedef void (*EngineProgressFunc)(const wchar_t* text, int percent, void* user);

int mpeg_video_encode(EngineContext& context, MpegVideoParam* block, const wchar_t* output, int64_t first,
                      int64_t last, VideoPullFunc pull, EngineProgressFunc progress, void* user);
int mpeg_audio_encode(EngineContext& context, MpegAudioParam* block, const wchar_t* output, int64_t first,
                      int64_t last, AudioPullFunc pull, EngineProgressFunc progress, void* user);
int mpeg_mux_run(EngineContext& context, MuxParams* block, const wchar_t* output, const wchar_t* video,
                 const wchar_t* audio, const wchar_t* audio2, EngineProgressFunc progress, void* user);

// The two hooks the encoder classes use: ask the engine running on a context to stop (from
// any thread); read the context's error.
void mpeg_engine_cancel(EngineContext& context);
int mpeg_engine_error(const EngineContext& context);

// Engine error code -> the encoder classes' result (tag_ENCODE_ERR): 2 -> 1 (cancelled),
// 3 -> 2 (out of memory), 4..9 -> 3 (file error), anything else -> 4.
int encode_err_from_engine(int engineCode);

// The engine halves behind the entries, on the calling thread's bound context (the loads
// and runs fail with kEngineOutOfMemory when its engine part cannot be made). The loaded copy
// of a block stays readable for inspection: the readers give a context's copy, null when the
// context has no such part.
int check_video_params(MpegVideoParam* block);
int load_video_params(const MpegVideoParam* block);
const MpegVideoParam* video_engine_params(const EngineContext& context);
int mpeg_video_run(const wchar_t* output, int64_t first, int64_t last, VideoPullFunc pull,
                   EngineProgressFunc progress, void* user);

int load_audio_params(const MpegAudioParam* block);
const MpegAudioParam* audio_engine_params(const EngineContext& context);
int mpeg_audio_run(const wchar_t* output, int64_t first, int64_t last, AudioPullFunc pull,
                   EngineProgressFunc progress, void* user);

int mpeg_mux_param_apply(const MuxParams* block);
const MuxParams* mux_engine_params(const EngineContext& context);
int mpeg_mux_files(const wchar_t* video, const wchar_t* audio, const wchar_t* audio2,
                   const wchar_t* output, EngineProgressFunc progress, void* user);

}  // namespace mpegenc
