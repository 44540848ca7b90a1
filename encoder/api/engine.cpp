#include "encoder/api/engine.h"

#include "encoder/common/engine_state.h"

namespace mpegenc {

int mpeg_video_encode(MpegVideoParam* block, const wchar_t* output, int64_t first, int64_t last,
                      VideoPullFunc pull, EngineProgressFunc progress, void* user) {
    engine_clear_run_state();
    // An invalid block fails before anything runs; the error code stays 0.
    if (!block || !check_video_params(block)) return 0;
    if (!output) {
        engine_set_error(kEngineCannotCreate);
        return 0;
    }
    load_video_params(block);
    return mpeg_video_run(output, first, last, pull, progress, user);
}

int mpeg_audio_encode(MpegAudioParam* block, const wchar_t* output, int64_t first, int64_t last,
                      AudioPullFunc pull, EngineProgressFunc progress, void* user) {
    engine_clear_run_state();
    if (!block) return 0;
    if (!output) {
        engine_set_error(kEngineCannotCreate);
        return 0;
    }
    load_audio_params(block);
    return mpeg_audio_run(output, first, last, pull, progress, user);
}

int mpeg_mux_run(MuxParams* block, const wchar_t* output, const wchar_t* video,
                 const wchar_t* audio, const wchar_t* audio2, EngineProgressFunc progress,
                 void* user) {
    engine_clear_run_state();
    if (!block) {
        engine_set_error(kEngineOutOfMemory);
        return 0;
    }
    mpeg_mux_param_apply(block);
    return mpeg_mux_files(video, audio, audio2, output, progress, user);
}

void mpeg_engine_cancel() { engine_set_cancel(); }
int mpeg_engine_error() { return engine_error_code(); }

int encode_err_from_engine(int code) {
    if (code == kEngineCancelled) return 1;
    if (code == kEngineOutOfMemory) return 2;
    if (code >= 4 && code <= 9) return 3;
    return 4;
}

}  // namespace mpegenc
