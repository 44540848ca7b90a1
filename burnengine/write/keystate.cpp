/*
 * Answers key queries from a replaceable source or, when none is set, from the window layer; built
 * without that layer, keys read as not held and messages do nothing.
 */
#include "burnengine/write/keystate.h"

#include <atomic>

#ifdef BURNENGINE_HAVE_WINDOW_LAYER
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/winuser.h"
#endif

namespace {

std::atomic<bool (*)(int)> g_source{nullptr};

// The platform reports a key as held only while its diagnostics setting is on.
bool PlatformKeyHeld([[maybe_unused]] int virtualKey) {
#ifdef BURNENGINE_HAVE_WINDOW_LAYER
    // The high bit means the key is down now.
    return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
#else
    return false;
#endif
}

}  // namespace

void DiagnosticMessage([[maybe_unused]] const char* title, [[maybe_unused]] const char* text) {
#ifdef BURNENGINE_HAVE_WINDOW_LAYER
    MessageBoxA(nullptr, text, title, MB_OK);
#endif
}

bool DiagnosticKeyHeld(int virtualKey) {
    // Loaded once, so a concurrent reset cannot put null between test and call.
    bool (*source)(int) = g_source.load();
    return source ? source(virtualKey) : PlatformKeyHeld(virtualKey);
}

void SetDiagnosticKeySource(bool (*source)(int virtualKey)) { g_source = source; }
