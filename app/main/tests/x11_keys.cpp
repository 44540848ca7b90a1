#include "app/main/tests/x11_keys.h"

#include <X11/Xlib.h>

#include <vector>

#include "platform/base/text.h"

namespace e2e {

namespace {

// The key symbol of a code point: Latin-1 letters are their own symbols, the rest the
// Unicode range of symbols.
KeySym SymbolOf(unsigned long cp) { return cp < 0x100 ? static_cast<KeySym>(cp) : static_cast<KeySym>(0x01000000ul | cp); }

}  // namespace

bool BindLettersForGood(const std::string& display, const std::string& text)
{
    std::vector<KeySym> wanted;
    for (wchar_t c : plat::Utf8ToWide(text))
        if (static_cast<unsigned long>(c) >= 0x80) wanted.push_back(SymbolOf(static_cast<unsigned long>(c)));
    if (wanted.empty()) return true;
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(dpy, &minCode, &maxCode);
    bool ok = true;
    for (KeySym symbol : wanted) {
        if (XKeysymToKeycode(dpy, symbol) != 0) continue;
        int perCode = 0;
        KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
        if (!map) {
            ok = false;
            break;
        }
        // The highest key that carries nothing.
        int free = 0;
        for (int code = maxCode; code >= minCode && !free; --code) {
            bool empty = true;
            for (int k = 0; k < perCode; ++k)
                if (map[(code - minCode) * perCode + k] != NoSymbol) empty = false;
            if (empty) free = code;
        }
        XFree(map);
        if (!free) {
            ok = false;
            break;
        }
        KeySym both[2] = {symbol, symbol};  // the same letter with or without shift
        XChangeKeyboardMapping(dpy, free, 2, both, 1);
        XSync(dpy, False);
    }
    XCloseDisplay(dpy);
    return ok;
}

}  // namespace e2e
