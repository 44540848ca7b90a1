// The engine halves that this build does not contain yet (audio and multiplexer). Each keeps the loaded block, so the
// settings a run hands over can be inspected, and reports kEngineNotAvailable when run.
#include "encoder/api/engine.h"
#include "encoder/common/engine_state.h"

namespace mpegenc {

namespace {
MpegAudioParam g_audioParams;
MuxParams g_muxParams;
}  // namespace

void load_audio_params(const MpegAudioParam* block) { g_audioParams = *block; }
const MpegAudioParam* audio_engine_params() { return &g_audioParams; }
int mpeg_audio_run(const wchar_t*, int64_t, int64_t, AudioPullFunc, EngineProgressFunc, void*) {
    engine_set_error(kEngineNotAvailable);
    return 0;
}

void mpeg_mux_param_apply(const MuxParams* block) { g_muxParams = *block; }
const MuxParams* mux_engine_params() { return &g_muxParams; }
int mpeg_mux_files(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t* output,
                   EngineProgressFunc, void*) {
    engine_set_error(output ? kEngineNotAvailable : 16);
    return 0;
}

}  // namespace mpegenc
