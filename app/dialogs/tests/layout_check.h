// Layout faults of a window a user would see: a control outside its window, a button with
// neither face nor caption, a static whose text does not fit its rectangle in the font it is
// drawn with, a bitmap over another control. Used over every dialog template of the program
// and over windows as the program shows them.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/gui/afx/afxwin.h"
#include "platform/gui/mfc/winctrl.h"

namespace layoutcheck {

struct Fault {
    int control;        // the control's id
    std::string what;   // what is wrong, for a person
};

inline std::string Narrow(const std::wstring& text) { return plat::WideToCodePage(65001, text); }

inline std::wstring ClassOf(HWND hwnd)
{
    wchar_t name[64] = {};
    ::GetClassNameW(hwnd, name, 64);
    std::wstring s(name);
    std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(::towlower(c)); });
    return s;
}

inline std::wstring TextOf(HWND hwnd)
{
    wchar_t text[1024] = {};
    ::GetWindowTextW(hwnd, text, 1024);
    return text;
}

inline RECT RectIn(HWND parent, HWND child)
{
    RECT r{};
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

inline bool Overlap(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// A caption that is no word of the program's language: Latin letters and digits only, as a
// template's stand-in ("STT", "Button1") left where a face or a Japanese caption belongs.
// "OK" is the one Latin caption the program's screens show.
inline bool StandInCaption(const std::wstring& text)
{
    bool letter = false;
    for (wchar_t c : text) {
        if ((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'))
            letter = true;
        else if (!(c >= L'0' && c <= L'9') && c != L' ' && c != L'&')
            return false;
    }
    return letter && text != L"OK";
}

// Whether a control is meant to be seen: its own visible style (the window may not be shown).
inline bool Shown(HWND hwnd) { return (::GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0; }

// The size a static's text needs, in the static's font, laid out as the static lays it out.
inline SIZE TextNeed(HWND control, const std::wstring& text, int width, bool wraps)
{
    HDC dc = ::GetDC(control);
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = ::SelectObject(dc, font ? font : ::GetStockObject(DEFAULT_GUI_FONT));
    RECT need = {0, 0, width, 0};
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need,
                DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (wraps ? DT_WORDBREAK : 0));
    ::SelectObject(dc, old);
    ::ReleaseDC(control, dc);
    return {need.right - need.left, need.bottom - need.top};
}

inline std::vector<Fault> Faults(HWND window)
{
    std::vector<Fault> faults;
    RECT client{};
    ::GetClientRect(window, &client);
    std::vector<HWND> controls;
    for (HWND c = ::GetWindow(window, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        if (Shown(c)) controls.push_back(c);
    for (HWND c : controls) {
        const int id = ::GetDlgCtrlID(c);
        const DWORD style = static_cast<DWORD>(::GetWindowLongW(c, GWL_STYLE));
        const std::wstring cls = ClassOf(c);
        const std::wstring text = TextOf(c);
        RECT r = RectIn(window, c);
        // A combo box's window takes in its drop-down list, which may open past the window.
        const bool combo = cls == L"combobox";
        if (r.left < client.left || r.right > client.right || r.top < client.top ||
            (!combo && r.bottom > client.bottom) || (combo && r.top >= client.bottom)) {
            faults.push_back({id, "lies outside its " + std::to_string(client.right) + " x " +
                                      std::to_string(client.bottom) + " window at (" + std::to_string(r.left) + ", " +
                                      std::to_string(r.top) + ")-(" + std::to_string(r.right) + ", " +
                                      std::to_string(r.bottom) + ")"});
        }
        if (cls == L"button") {
            const DWORD type = style & BS_TYPEMASK;
            const bool drawnByOwner = type == BS_OWNERDRAW;
            const bool picture = (style & (BS_BITMAP | BS_ICON)) != 0;
            // Check boxes and radio buttons always draw their box; a push button (or a box
            // drawn as one) shows nothing without a caption unless it draws itself or carries
            // a picture.
            const bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || (style & BS_PUSHLIKE);
            if (push && !drawnByOwner && !picture && text.empty())
                faults.push_back({id, "is a button with neither face nor caption"});
            // A caption drawn by the button itself must be the program's own words.
            if (!drawnByOwner && !picture && type != BS_GROUPBOX && StandInCaption(text))
                faults.push_back({id, "shows the stand-in caption \"" + Narrow(text) +
                                          "\" in place of a face or a caption of its own"});
        }
        if (cls == L"static") {
            const DWORD type = style & SS_TYPEMASK;
            if (type == SS_BITMAP || type == SS_ICON) {
                for (HWND other : controls) {
                    if (other == c) continue;
                    if (Overlap(r, RectIn(window, other)))
                        faults.push_back({id, "is a picture over control " + std::to_string(::GetDlgCtrlID(other))});
                }
            } else if ((type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP ||
                        type == SS_SIMPLE) &&
                       !text.empty()) {
                RECT box{};
                ::GetClientRect(c, &box);
                const bool wraps = type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE;
                const SIZE need = TextNeed(c, text, box.right, wraps);
                if (need.cx > box.right || need.cy > box.bottom) {
                    faults.push_back({id, "cuts its text \"" + Narrow(text) + "\": it needs " + std::to_string(need.cx) +
                                              " x " + std::to_string(need.cy) + ", has " + std::to_string(box.right) +
                                              " x " + std::to_string(box.bottom)});
                }
            }
        }
    }
    return faults;
}

}  // namespace layoutcheck
