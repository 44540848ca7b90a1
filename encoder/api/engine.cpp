/*
 * Provides the entry points that run a video encode, an audio encode or a multiplex on a caller's
 * engine context. Each binds the context, clears the state of the last run, loads the parameter
 * block and hands over to the matching runner. A result of 0 means failure, with the reason left
 * in the context's error code.
 */
#include "encoder/api/engine.h"

#include "encoder/audio/audio_engine.h"
#include "encoder/common/engine_state.h"
#include "encoder/mux/mux_engine.h"
#include "encoder/video/video_engine.h"

namespace mpegenc {

EngineContext::~EngineContext() {
    video_context_free(video);
    delete audio;
    // The records are closed while the mux state that holds them still exists.
    if (mux) mux_close_records(*mux);
    delete mux;
}

int mpeg_video_encode(EngineContext& context, MpegVideoParam* block, const wchar_t* output, int64_t first,
                      int64_t last, VideoPullFunc pull, EngineProgressFunc progress, void* user) {
    ContextScope bind(&context);
    engine_clear_run_state();
    // An invalid block fails before anything runs; the error code stays 0.
    if (!block || !check_video_params(block)) return 0;
    if (!output) {
        engine_set_error(kEngineCannotCreate);
        return 0;
    }
    if (!load_video_params(block)) return 0;
    return mpeg_video_run(output, first, last, pull, progress, user);
}

int mpeg_audio_encode(EngineContext& context, MpegAudioParam* block, const wchar_t* output, int64_t first,
                      int64_t last, AudioPullFunc pull, EngineProgressFunc progress, void* user) {
    ContextScope bind(&context);
    engine_clear_run_state();
    if (!block) return 0;
    if (!output) {
        engine_set_error(kEngineCannotCreate);
        return 0;
    }
    if (!load_audio_params(block)) return 0;
    return mpeg_audio_run(output, first, last, pull, progress, user);
}

int mpeg_mux_run(EngineContext& context, MuxParams* block, const wchar_t* output, const wchar_t* video,
                 const wchar_t* audio, const wchar_t* audio2, EngineProgressFunc progress, void* user) {
    ContextScope bind(&context);
    engine_clear_run_state();
    if (!block) {
        engine_set_error(kEngineOutOfMemory);
        return 0;
    }
    if (!mpeg_mux_param_apply(block)) return 0;
    // The output path comes after the inputs here but before them in this function's own
    // parameters; all are the same type, so a mix-up would compile.
    return mpeg_mux_files(video, audio, audio2, output, progress, user);
}

// This only raises a flag and does not wait for the run to stop.
void mpeg_engine_cancel(EngineContext& context) { context.cancel.store(1); }
int mpeg_engine_error(const EngineContext& context) { return context.error.load(); }

int encode_err_from_engine(int code) {
    // The two named codes are tested before the range, so they take precedence. A code left at 0,
    // as by an invalid video block, ends up as 4.
    if (code == kEngineCancelled) return 1;
    if (code == kEngineOutOfMemory) return 2;
    if (code >= 4 && code <= 9) return 3;
    return 4;
}

}  // namespace mpegenc
