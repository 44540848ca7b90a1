// The run state that the video engine, the audio engine and the multiplexer share: one
// cancel flag and one engine error code per process. Every engine entry clears both; the
// progress forwarders of the encoder classes set the flag; a failing step stores its code
// (the last one set stands).
#pragma once

namespace mpegenc {

// Engine error codes common to all engines. Each engine adds its own higher codes.
enum EngineError : int {
    kEngineOk = 0,
    kEngineCancelled = 2,       // stopped through the cancel flag
    kEngineOutOfMemory = 3,
    kEngineCannotCreate = 4,    // cannot create the output (or a temporary) file
    kEngineCannotOpen = 5,      // cannot open an input file
    kEngineEmptyInput = 6,      // an input file holds nothing to read
    // A run reached an engine that this build does not contain.
    kEngineNotAvailable = 99,
};

void engine_clear_run_state();      // cancel flag and error code back to 0
void engine_set_cancel();           // asks the running engine to stop
bool engine_cancel_requested();
void engine_set_error(int code);
int engine_error_code();

}  // namespace mpegenc
