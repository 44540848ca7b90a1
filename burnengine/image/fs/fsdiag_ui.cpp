// The platform's key state and message boxes for the layouts' diagnostics, installed as the
// program (or the library that has the window layer) loads.
#include "burnengine/image/fs/fsdiag.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/winuser.h"

namespace {

bool KeyHeld(int virtualKey) { return (GetAsyncKeyState(virtualKey) & 0x8000) != 0; }

int Box(const wchar_t* text, const wchar_t* title, unsigned type) { return MessageBoxW(nullptr, text, title, type); }

const fs::DiagnosticUi kPlatformUi{KeyHeld, Box};
const bool kInstalled = (fs::SetDiagnosticUi(&kPlatformUi), true);

}  // namespace
