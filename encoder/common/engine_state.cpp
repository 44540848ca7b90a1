#include "encoder/common/engine_state.h"

#include <atomic>

namespace mpegenc {

namespace {
// Atomics: the flag may be set from a progress callback that a caller runs on another
// thread than the one that polls it.
std::atomic<int> g_cancel{0};
std::atomic<int> g_error{0};
}  // namespace

void engine_clear_run_state() {
    g_cancel.store(0);
    g_error.store(0);
}
void engine_set_cancel() { g_cancel.store(1); }
bool engine_cancel_requested() { return g_cancel.load() != 0; }
void engine_set_error(int code) { g_error.store(code); }
int engine_error_code() { return g_error.load(); }

}  // namespace mpegenc
