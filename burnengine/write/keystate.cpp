#include "burnengine/write/keystate.h"

#include <dlfcn.h>

#include <atomic>

#include "platform/base/types.h"

namespace {

std::atomic<bool (*)(int)> g_source{nullptr};

// The window layer's GetAsyncKeyState, looked up in the running program so the library
// does not pull the window layer in.
bool PlatformKeyHeld(int virtualKey) {
    using KeyStateFn = SHORT (*)(int);
    static KeyStateFn fn = reinterpret_cast<KeyStateFn>(dlsym(RTLD_DEFAULT, "_Z16GetAsyncKeyStatei"));
    return fn && (fn(virtualKey) & 0x8000) != 0;
}

}  // namespace

void DiagnosticMessage(const char* title, const char* text) {
    using MessageBoxFn = int (*)(void*, const char*, const char*, unsigned);
    static MessageBoxFn fn = reinterpret_cast<MessageBoxFn>(dlsym(RTLD_DEFAULT, "_Z11MessageBoxAP6HWND__PKcS2_j"));
    if (fn) fn(nullptr, text, title, 0);
}

bool DiagnosticKeyHeld(int virtualKey) {
    bool (*source)(int) = g_source.load();
    return source ? source(virtualKey) : PlatformKeyHeld(virtualKey);
}

void SetDiagnosticKeySource(bool (*source)(int virtualKey)) { g_source = source; }
