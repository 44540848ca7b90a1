/*
 * Keeps one context pointer per thread and routes the cancel flag and error code through it; a new
 * thread starts with null, so it must bind a context before its calls reach a run.
 */
#include "encoder/common/engine_state.h"

namespace mpegenc {

namespace {
thread_local EngineContext* t_context = nullptr;
}  // namespace

// Saving the previous pointer lets scopes nest, provided they end in reverse order on the same
// thread.
ContextScope::ContextScope(EngineContext* context) : saved_(t_context) { t_context = context; }
ContextScope::~ContextScope() { t_context = saved_; }

void bind_engine_context(EngineContext* context) { t_context = context; }
EngineContext* bound_engine_context() { return t_context; }

void engine_clear_run_state() {
    if (EngineContext* c = t_context) {
        c->cancel.store(0);
        c->error.store(0);
    }
}
void engine_set_cancel() {
    if (EngineContext* c = t_context) c->cancel.store(1);
}
bool engine_cancel_requested() {
    const EngineContext* c = t_context;
    return c && c->cancel.load() != 0;
}
void engine_set_error(int code) {
    if (EngineContext* c = t_context) c->error.store(code);
}
int engine_error_code() {
    const EngineContext* c = t_context;
    return c ? c->error.load() : 0;
}

}  // namespace mpegenc
