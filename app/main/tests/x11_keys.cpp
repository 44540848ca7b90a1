#include "app/main/tests/x11_keys.h"

#include <X11/Xlib.h>

#include <vector>

namespace e2e {

namespace {

// The code points of a UTF-8 text (malformed bytes skipped).
std::vector<unsigned long> CodePoints(const std::string& text)
{
    std::vector<unsigned long> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
            ++i;
            continue;
        }
        unsigned long cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// The key symbol of a code point: Latin-1 letters are their own symbols, the rest the
// Unicode range of symbols.
KeySym SymbolOf(unsigned long cp) { return cp < 0x100 ? static_cast<KeySym>(cp) : static_cast<KeySym>(0x01000000ul | cp); }

}  // namespace

bool BindLettersForGood(const std::string& display, const std::string& text)
{
    std::vector<KeySym> wanted;
    for (unsigned long cp : CodePoints(text))
        if (cp >= 0x80) wanted.push_back(SymbolOf(cp));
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
