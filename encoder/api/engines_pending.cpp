// The engine half that this build does not contain yet (the multiplexer). Each keeps the loaded block, so the
// settings a run hands over can be inspected, and reports kEngineNotAvailable when run.
#include "encoder/api/engine.h"
#include "encoder/common/engine_state.h"

namespace mpegenc {

namespace {
MuxParams g_muxParams;
}  // namespace

void mpeg_mux_param_apply(const MuxParams* block) { g_muxParams = *block; }
const MuxParams* mux_engine_params() { return &g_muxParams; }
int mpeg_mux_files(const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t* output,
                   EngineProgressFunc, void*) {
    engine_set_error(output ? kEngineNotAvailable : 16);
    return 0;
}

}  // namespace mpegenc
