// An engine context bound to the test's thread, with every engine's part made: tests that
// reach the engines' inner steps, or run the engines through the entries, do so on it as an
// encoder object's run would on its own.
#pragma once

#include "encoder/audio/audio_engine.h"
#include "encoder/common/engine_state.h"
#include "encoder/mux/mux_engine.h"
#include "encoder/video/video_engine.h"

namespace enctest {

struct BoundEngine {
    mpegenc::EngineContext context;
    mpegenc::ContextScope scope{&context};
    BoundEngine() {
        mpegenc::video_context_of(context);
        mpegenc::audio_context_of(context);
        mpegenc::mux_run_of(context);
    }
};

// The context bound to the calling thread (a BoundEngine's).
inline mpegenc::EngineContext& TestContext() { return *mpegenc::bound_engine_context(); }

}  // namespace enctest
