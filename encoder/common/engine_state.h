// The state of one encoder: its engine context. Each encoder object owns one, and every run
// of the video engine, the audio engine and the multiplexer works on the context of the
// encoder that started it, so that encoders in one process run at once without sharing
// anything but the kernel slots (chosen by the processor). A run binds its context to the
// calling thread for its duration, and to every thread it starts; the engines' code reaches
// the context through that binding. Every engine entry clears the cancel flag and the error
// code; the progress forwarders of the encoder classes set the flag; a failing step stores
// its code (the last one set stands).
#pragma once

#include <atomic>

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

struct VideoContext;  // encoder/video/video_engine.h
struct AudioContext;  // encoder/audio/audio_engine.h
struct MuxRun;        // encoder/mux/mux_engine.h

struct EngineContext {
    EngineContext() = default;
    ~EngineContext();  // encoder/api/engine.cpp: frees the engines' parts
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    // Atomics: the flag may be set from a progress callback that a caller runs on another
    // thread than the one that polls it, and the worker threads of a run poll it too.
    std::atomic<int> cancel{0};
    std::atomic<int> error{0};
    // Each engine's part, made by its first use (video_context_of, audio_context_of,
    // mux_run_of) on the thread that owns the context, and kept until the context goes.
    VideoContext* video = nullptr;
    AudioContext* audio = nullptr;
    MuxRun* mux = nullptr;
};

// Makes `context` the calling thread's context until the scope ends (the one bound before
// is bound again then).
class ContextScope {
public:
    explicit ContextScope(EngineContext* context);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    EngineContext* saved_;
};
// Binds `context` to the calling thread for the rest of its life: the first step of a
// thread that a run starts.
void bind_engine_context(EngineContext* context);
// The calling thread's context; null when none is bound.
EngineContext* bound_engine_context();

// On the bound context. Without one (outside a run) there is no flag to raise or read and no
// code to keep: the setters do nothing, the readers give 0.
void engine_clear_run_state();      // cancel flag and error code back to 0
void engine_set_cancel();           // asks the running engine to stop
bool engine_cancel_requested();
void engine_set_error(int code);
int engine_error_code();

}  // namespace mpegenc
