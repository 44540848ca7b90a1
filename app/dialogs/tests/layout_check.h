// Layout faults of a window a user would see: a control outside its window, a button with
// neither face nor caption, a static whose text does not fit its rectangle in the font it is
// drawn with, a bitmap over another control, a button whose face is cut, a title bar with no
// title. Faults() looks at one window's own controls as a
// template lays them out; ShownFaults() looks at a window as the program shows it, every
// window inside it against its own parent and every button by the pixels it drew; there
// also a large button without a word on it, half-width katakana where the program writes
// full-width, a text named by its class's word, controls of two windows that touch, and an
// empty plate a window paints where nothing is.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <cxxabi.h>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/ui/bmp_button.h"
#include "app/ui/static_ctrls.h"
#include "platform/base/codepage.h"
#include "platform/gui/afx/afxwin.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/accessible.h"
#include "platform/gui/user/test_input.h"

namespace layoutcheck {

struct Fault {
    int control;        // the control's id
    std::string what;   // what is wrong, for a person
    std::string where{};  // ShownFaults: the windows it lies in, from the top ("" for the top)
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

// Half-width katakana ("ｷｬﾝｾﾙ"): the program writes katakana full-width ("キャンセル").
inline bool HasHalfWidthKana(const std::wstring& text)
{
    return std::any_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0xFF61 && c <= 0xFF9F; });
}

// The words a button shows on its face: the caption a text button draws; none for a picture
// button (its window text is never drawn); the window text for any other button.
inline std::wstring FaceWords(HWND hwnd, const std::wstring& text)
{
    CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
    if (auto* captioned = dynamic_cast<CBmpMaskTextButton*>(wnd)) return captioned->GetCaption().GetString();
    if (auto* titled = dynamic_cast<CBmpMaskTopMenuButton*>(wnd)) return titled->GetTitle().GetString();
    if (dynamic_cast<CBmpButton*>(wnd)) return L"";
    return text;
}

// A button as large as a main action (a page's start button) says in words what it does:
// a picture alone does not tell writing a disc from playing a movie.
constexpr int kWordedButtonWidth = 150, kWordedButtonHeight = 50;

// A control a user works with (presses, types in, chooses from, moves): a screen reader
// must be able to say what it is.
inline bool Interactive(HWND hwnd, const std::wstring& cls, DWORD style)
{
    if (cls == L"button") return (style & BS_TYPEMASK) != BS_GROUPBOX;
    static const wchar_t* const kInteractive[] = {
        L"edit",          L"combobox",          L"comboboxex32",    L"listbox",           L"syslistview32",
        L"systreeview32", L"msctls_trackbar32", L"msctls_updown32", L"systabcontrol32",   L"richedit20w",
        L"richedit50w",   L"sysdatetimepick32", L"sysipaddress32",
    };
    for (const wchar_t* name : kInteractive)
        if (cls == name) return true;
    // The program's own controls (sliders, pickers) take the keyboard focus by tab.
    return (style & WS_TABSTOP) && ::IsWindowEnabled(hwnd) && cls != L"static";
}

// Why a control's accessible name tells a screen reader's user nothing ("" when it does):
// empty; a button's one letter or symbol ("C", "×"); a template's or a class's word left in place
// ("Static", "EDITBASE", "ActiveMovie Window"), that is Latin letters only where the
// program speaks Japanese, apart from the few Latin words its screens show.
inline std::string PlaceholderName(const std::wstring& name, const std::wstring& cls)
{
    if (name.empty()) return "has no name";
    // A button named by one letter or symbol does not say what it does (a field's one-word
    // label, "色", does say what it holds).
    if (name.size() == 1 && cls == L"button") return "is named only \"" + Narrow(name) + "\"";
    std::wstring lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return static_cast<wchar_t>(::towlower(c)); });
    static const wchar_t* const kLatinWords[] = {L"OK", L"DVD", L"BGM", L"IN", L"OUT", L"AUTO SCAN", L"CD", L"BD"};
    bool latin = true;
    for (wchar_t c : name)
        if (c > 0x7F) latin = false;
    for (const wchar_t* word : kLatinWords)
        if (name == word) latin = false;
    if (lower == cls || latin) return "is named by the stand-in \"" + Narrow(name) + "\"";
    return "";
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

// A picture: a bitmap static, or one of the program's picture statics holding a picture.
inline bool IsPicture(HWND hwnd, const std::wstring& cls, DWORD style)
{
    if (cls != L"static") return false;
    const DWORD type = style & SS_TYPEMASK;
    if (type == SS_BITMAP || type == SS_ICON) return true;
    auto* picture = dynamic_cast<CBmpStatic*>(CWnd::FromHandlePermanent(hwnd));
    return picture && picture->GetPicture();
}

// Whether a button's drawn face shows nothing: inside its 3-pixel edge every row is of one
// colour (a plain or shaded plate, no caption, no symbol). Read from the top-level surface,
// so the window must have been painted. A box of check-box size shows nothing when it is
// not ticked, and is not judged.
inline bool DrawnBlank(HWND hwnd)
{
    RECT r{};
    ::GetClientRect(hwnd, &r);
    constexpr int kEdge = 3;
    if (r.right <= 16 && r.bottom <= 16) return false;
    if (r.right <= 2 * kEdge || r.bottom <= 2 * kEdge) return false;
    for (int y = kEdge; y < r.bottom - kEdge; ++y) {
        const uint32_t first = plat::gui::test::ClientPixel(hwnd, kEdge, y);
        for (int x = kEdge + 1; x < r.right - kEdge; ++x)
            if (plat::gui::test::ClientPixel(hwnd, x, y) != first) return false;
    }
    return true;
}

// Whether a top-level window shows a title bar with nothing on it: a caption bar without a
// caption, or a skinned window's drawn title strip (its top 28 rows shaded from row to row,
// as the strip bitmap is, with a close button at the strip's right end) where every column
// is alike from the left edge to the close button (no title drawn over it). Read from the
// top-level surface, so the window must be painted.
inline bool EmptyTitleBar(HWND top)
{
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(top, GWL_STYLE));
    wchar_t caption[8] = {};
    if ((style & WS_CAPTION) == WS_CAPTION) return ::GetWindowTextW(top, caption, 8) == 0;
    RECT r{};
    ::GetClientRect(top, &r);
    constexpr int kStrip = 28, kLeft = 4, kCloseRoom = 40;
    if (r.bottom < 2 * kStrip || r.right < kLeft + kCloseRoom + 16) return false;
    bool closeButton = false;
    for (HWND c = ::GetWindow(top, GW_CHILD); c && !closeButton; c = ::GetWindow(c, GW_HWNDNEXT)) {
        const RECT b = RectIn(top, c);
        closeButton = ::IsWindowVisible(c) && b.top < kStrip && b.bottom <= kStrip + 4 && b.right >= r.right - kCloseRoom;
    }
    if (!closeButton) return false;  // a picture's top, not a title strip
    std::vector<uint32_t> column;
    for (int y = 0; y < kStrip; ++y) column.push_back(plat::gui::test::ClientPixel(top, kLeft, y));
    std::vector<uint32_t> shades = column;
    std::sort(shades.begin(), shades.end());
    if (std::unique(shades.begin(), shades.end()) - shades.begin() < 6) return false;  // no shaded strip
    for (int x = kLeft + 1; x < r.right - kCloseRoom; ++x)
        for (int y = 0; y < kStrip; ++y)
            if (plat::gui::test::ClientPixel(top, x, y) != column[static_cast<size_t>(y)]) return false;
    return true;
}

// Windows the check does not look into: the platform's own controls and their parts.
inline bool IsControl(const std::wstring& cls)
{
    static const wchar_t* const kControls[] = {
        L"button",         L"static",          L"edit",           L"combobox",        L"comboboxex32",
        L"listbox",        L"scrollbar",       L"syslistview32",  L"systreeview32",   L"sysheader32",
        L"msctls_trackbar32", L"msctls_progress32", L"msctls_updown32", L"systabcontrol32", L"toolbarwindow32",
        L"richedit20w",    L"richedit50w",     L"sysdatetimepick32", L"sysipaddress32", L"tooltips_class32",
    };
    for (const wchar_t* control : kControls)
        if (cls == control) return true;
    return false;
}

// Whether a control is out of sight: wholly under a shown window (a dialog, a panel; not a
// control) that lies above it or above one of the windows it is in. The program's filter
// dialogs, for one, stand over their owner's controls while they are open.
inline bool Covered(HWND control)
{
    RECT place{};
    ::GetWindowRect(control, &place);
    for (HWND in = control; in && (::GetWindowLongW(in, GWL_STYLE) & WS_CHILD); in = ::GetParent(in))
        for (HWND above = ::GetWindow(in, GW_HWNDPREV); above; above = ::GetWindow(above, GW_HWNDPREV)) {
            if (!::IsWindowVisible(above) || IsControl(ClassOf(above))) continue;
            RECT cover{};
            ::GetWindowRect(above, &cover);
            if (cover.left <= place.left && cover.top <= place.top && cover.right >= place.right &&
                cover.bottom >= place.bottom)
                return true;
        }
    return false;
}

// The faults of one window's own shown controls. `drawn`: the window is on screen and
// painted, so a button is judged by what it drew rather than by its style.
inline std::vector<Fault> ChildFaults(HWND window, bool drawn)
{
    std::vector<Fault> faults;
    RECT client{};
    ::GetClientRect(window, &client);
    std::vector<HWND> controls;
    for (HWND c = ::GetWindow(window, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT))
        if (Shown(c)) controls.push_back(c);
    for (HWND c : controls) {
        if (drawn && Covered(c)) continue;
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
            if (drawn) {
                if ((push || drawnByOwner) && ::IsWindowVisible(c) && DrawnBlank(c))
                    faults.push_back({id, "is a button with neither face nor caption (drawn blank)"});
            } else if (push && !drawnByOwner && !picture && text.empty()) {
                faults.push_back({id, "is a button with neither face nor caption"});
            }
            // A caption drawn by the button itself must be the program's own words.
            if (!drawnByOwner && !picture && type != BS_GROUPBOX && StandInCaption(text))
                faults.push_back({id, "shows the stand-in caption \"" + Narrow(text) +
                                          "\" in place of a face or a caption of its own"});
        }
        // A button drawn from a face bitmap shows the whole face: a window smaller than the
        // face cuts it (a switch shown at a place's size that is not the face's).
        if (drawn && cls == L"button" && ::IsWindowVisible(c)) {
            if (auto* face = dynamic_cast<CBmpButton*>(CWnd::FromHandlePermanent(c))) {
                const SIZE need = face->GetFaceSize();
                RECT box{};
                ::GetClientRect(c, &box);
                if (need.cx > box.right || need.cy > box.bottom)
                    faults.push_back({id, "cuts its face: " + std::to_string(need.cx) + " x " + std::to_string(need.cy) +
                                              " shown in " + std::to_string(box.right) + " x " +
                                              std::to_string(box.bottom)});
            }
        }
        if (drawn && cls == L"button" && ::IsWindowVisible(c)) {
            const DWORD type = style & BS_TYPEMASK;
            const bool push = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW ||
                              (style & BS_PUSHLIKE);
            RECT box{};
            ::GetClientRect(c, &box);
            if (push && box.right >= kWordedButtonWidth && box.bottom >= kWordedButtonHeight &&
                FaceWords(c, text).empty())
                faults.push_back({id, "is a " + std::to_string(box.right) + " x " + std::to_string(box.bottom) +
                                          " button without a word on it"});
        }
        // Katakana as the program writes it, full-width, in what a control shows and says.
        if (drawn && ::IsWindowVisible(c) && (cls == L"button" || cls == L"static")) {
            std::wstring shown = cls == L"button" ? FaceWords(c, text) : text;
            if (auto* label = dynamic_cast<CColorStatic*>(CWnd::FromHandlePermanent(c))) {
                CString own;
                label->GetText(own);
                shown = own.GetString();
            }
            for (const std::wstring& words : {shown, text, plat::gui::WindowAccessibleName(c)})
                if (HasHalfWidthKana(words)) {
                    faults.push_back({id, "writes half-width katakana \"" + Narrow(words) + "\""});
                    break;
                }
        }
        // A text a screen reader reads: not its template's word ("Static") where it shows
        // another text of its own.
        if (drawn && ::IsWindowVisible(c) && cls == L"static") {
            std::wstring lower = plat::gui::WindowAccessibleName(c);
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](wchar_t ch) { return static_cast<wchar_t>(::towlower(ch)); });
            if (lower == cls) faults.push_back({id, "(static) is named by the stand-in \"Static\" for a screen reader"});
        }
        if (drawn && ::IsWindowVisible(c) && Interactive(c, cls, style)) {
            const std::string why = PlaceholderName(plat::gui::WindowAccessibleName(c), cls);
            if (!why.empty()) faults.push_back({id, "(" + Narrow(cls) + ") " + why + " for a screen reader"});
        }
        // A window that holds others or shows a picture of its own (a pane, a video) says
        // what it is for where it has a name: not a template's or a class's word ("EDITBASE",
        // "ActiveMovie Window").
        if (drawn && ::IsWindowVisible(c) && !IsControl(cls)) {
            const std::wstring name = plat::gui::WindowAccessibleName(c);
            const bool word = std::any_of(name.begin(), name.end(), [](wchar_t ch) { return ::iswalpha(ch) && ch < 0x80; });
            const std::string why = word ? PlaceholderName(name, cls) : std::string();
            if (!why.empty()) faults.push_back({id, "(window) " + why + " for a screen reader"});
        }
        // A drop-down list's face shows its chosen row whole (a device's name, a country).
        if (drawn && combo && ::IsWindowVisible(c)) {
            const LRESULT chosen = ::SendMessageW(c, CB_GETCURSEL, 0, 0);
            const LRESULT length = chosen >= 0 ? ::SendMessageW(c, CB_GETLBTEXTLEN, chosen, 0) : 0;
            if (length > 0) {
                std::wstring row(static_cast<size_t>(length) + 1, L'\0');
                ::SendMessageW(c, CB_GETLBTEXT, chosen, reinterpret_cast<LPARAM>(row.data()));
                row.resize(static_cast<size_t>(length));
                while (!row.empty() && row.back() == L' ') row.pop_back();
                RECT box{};
                ::GetClientRect(c, &box);
                // The face less its arrow button (16 wide at most) and the margins around the text.
                const int room = static_cast<int>(box.right) - 16 - 5;
                const SIZE need = TextNeed(c, row, 10000, false);
                if (need.cx > room)
                    faults.push_back({id, "cuts its chosen row \"" + Narrow(row) + "\": it needs " + std::to_string(need.cx) +
                                              ", has " + std::to_string(room)});
            }
        }
        // A list's rows can be told apart: no two read alike.
        if (drawn && combo && ::IsWindowVisible(c)) {
            std::vector<std::wstring> rows;
            const LRESULT count = ::SendMessageW(c, CB_GETCOUNT, 0, 0);
            for (LRESULT i = 0; i < count; ++i) {
                const LRESULT length = ::SendMessageW(c, CB_GETLBTEXTLEN, i, 0);
                std::wstring row(static_cast<size_t>(std::max<LRESULT>(length, 0)) + 1, L'\0');
                ::SendMessageW(c, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(row.data()));
                row.resize(static_cast<size_t>(std::max<LRESULT>(length, 0)));
                while (!row.empty() && row.back() == L' ') row.pop_back();
                if (!row.empty() && std::find(rows.begin(), rows.end(), row) != rows.end())
                    faults.push_back({id, "lists \"" + Narrow(row) + "\" twice"});
                rows.push_back(row);
            }
        }
        if (cls == L"static") {
            const DWORD type = style & SS_TYPEMASK;
            // A label over a control a user works with hides part of it: where its text
            // reaches the control, or where it lies above a control that leaves its
            // siblings' places unpainted.
            if (drawn && !IsPicture(c, cls, style) && type <= SS_RIGHT && !text.empty()) {
                RECT box{};
                ::GetClientRect(c, &box);
                const SIZE need = TextNeed(c, text, box.right, type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
                RECT ink = r;
                const int width = std::min<int>(need.cx, box.right);
                if (type == SS_RIGHT) ink.left = r.right - width;
                else if (type == SS_CENTER) ink.left = r.left + (box.right - width) / 2;
                ink.right = ink.left + width;
                ink.bottom = std::min<LONG>(r.bottom, r.top + need.cy);
                bool above = false;  // the label is above the controls after it in the Z-order
                for (HWND other : controls) {
                    if (other == c) {
                        above = true;
                        continue;
                    }
                    const DWORD otherStyle = static_cast<DWORD>(::GetWindowLongW(other, GWL_STYLE));
                    const RECT place = RectIn(window, other);
                    const bool hides = Overlap(ink, place) || (above && (otherStyle & WS_CLIPSIBLINGS) && Overlap(r, place));
                    if (Interactive(other, ClassOf(other), otherStyle) && hides)
                        faults.push_back({id, "is a label over control " + std::to_string(::GetDlgCtrlID(other))});
                }
            }
            if (IsPicture(c, cls, style)) {
                for (HWND other : controls) {
                    if (other == c) continue;
                    if (Overlap(r, RectIn(window, other)))
                        faults.push_back({id, "is a picture over control " + std::to_string(::GetDlgCtrlID(other))});
                }
            } else if (type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT || type == SS_LEFTNOWORDWRAP ||
                       type == SS_SIMPLE) {
                // The program's coloured labels draw a text of their own in their own format.
                std::wstring shown = text;
                bool wraps = type != SS_LEFTNOWORDWRAP && type != SS_SIMPLE;
                if (auto* label = dynamic_cast<CColorStatic*>(CWnd::FromHandlePermanent(c))) {
                    CString own;
                    label->GetText(own);
                    shown = own.GetString();
                    wraps = (label->GetDrawTextFormat() & DT_WORDBREAK) != 0;
                }
                RECT box{};
                ::GetClientRect(c, &box);
                const SIZE need = shown.empty() ? SIZE{0, 0} : TextNeed(c, shown, box.right, wraps);
                if (need.cx > box.right || need.cy > box.bottom) {
                    faults.push_back({id, "cuts its text \"" + Narrow(shown) + "\": it needs " + std::to_string(need.cx) +
                                              " x " + std::to_string(need.cy) + ", has " + std::to_string(box.right) +
                                              " x " + std::to_string(box.bottom)});
                }
            }
        }
    }
    return faults;
}

// A dialog template's window: its own controls.
inline std::vector<Fault> Faults(HWND window) { return ChildFaults(window, false); }

// A window for a person: the program's class of it where it has one, else its window class,
// and its control id.
inline std::string NameOf(HWND hwnd)
{
    std::string name = Narrow(ClassOf(hwnd));
    if (CWnd* wnd = CWnd::FromHandlePermanent(hwnd)) {
        int status = 0;
        char* readable = abi::__cxa_demangle(typeid(*wnd).name(), nullptr, nullptr, &status);
        if (status == 0 && readable) name = readable;
        std::free(readable);
    }
    return name + " " + std::to_string(::GetDlgCtrlID(hwnd));
}

// A shown window as the program shows it: the top window's controls, then every shown window
// inside it that holds windows of its own, each against its own parent. Call once the windows
// are painted (a message pump after showing them).
// The shown controls a user works with in `window` and every shown window inside it that is
// not itself a control, with their places on the screen.
inline void InteractiveControls(HWND window, std::vector<HWND>& out)
{
    for (HWND c = ::GetWindow(window, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(c) || Covered(c)) continue;
        const std::wstring cls = ClassOf(c);
        if (Interactive(c, cls, static_cast<DWORD>(::GetWindowLongW(c, GWL_STYLE)))) out.push_back(c);
        else if (!IsControl(cls)) InteractiveControls(c, out);
    }
}

// Whether two rectangles touch: they share part of an edge with no gap between them.
inline bool Touch(const RECT& a, const RECT& b)
{
    const bool rows = a.top < b.bottom && b.top < a.bottom, columns = a.left < b.right && b.left < a.right;
    return (rows && (a.right == b.left || b.right == a.left)) || (columns && (a.bottom == b.top || b.bottom == a.top));
}

// Plates a window paints itself where no window of its lies, with nothing on them: a raised
// rectangle the size of a button or a field (40 to 400 wide, 12 to 60 high), its frame lighter
// above and to the left and darker below and to the right, whose every row inside the frame
// is of one colour. Such a plate looks like a button and does nothing. (A sunken or flat
// field left empty, a display with nothing to show yet, is not one.) Returns their rectangles
// in the window's client coordinates.
inline std::vector<RECT> EmptyPlates(HWND window)
{
    int width = 0, height = 0;
    const std::vector<uint32_t> pixels = plat::gui::test::ClientPixels(window, &width, &height);
    if (pixels.empty()) return {};
    // Where the window's own painting shows: not under a shown window inside it, nor under a
    // shown window above it or above one of the windows it lies in.
    std::vector<char> own(pixels.size(), 1);
    auto cover = [&](HWND other) {
        if (!::IsWindowVisible(other)) return;
        const RECT r = RectIn(window, other);
        for (int y = std::max<int>(0, r.top); y < std::min<int>(height, r.bottom); ++y)
            for (int x = std::max<int>(0, r.left); x < std::min<int>(width, r.right); ++x)
                own[static_cast<size_t>(y) * width + x] = 0;
    };
    for (HWND c = ::GetWindow(window, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) cover(c);
    for (HWND in = window; in && (::GetWindowLongW(in, GWL_STYLE) & WS_CHILD); in = ::GetParent(in))
        for (HWND above = ::GetWindow(in, GW_HWNDPREV); above; above = ::GetWindow(above, GW_HWNDPREV)) cover(above);
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; };
    auto mine = [&](int x, int y) { return x >= 0 && y >= 0 && x < width && y < height && own[static_cast<size_t>(y) * width + x]; };
    constexpr int kMinWidth = 40, kMaxWidth = 400, kMinHeight = 12, kMaxHeight = 60;
    // Each row's runs of one colour between two pixels of another colour, by their ends.
    struct Run {
        int y;
        uint32_t colour;
    };
    std::map<std::pair<int, int>, std::vector<Run>> runs;
    for (int y = 1; y + 1 < height; ++y) {
        for (int x = 1; x + 1 < width;) {
            if (!mine(x, y) || !mine(x - 1, y) || at(x - 1, y) == at(x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < width && mine(end, y) && at(end, y) == at(x, y)) ++end;
            const int length = end - x;
            if (length >= kMinWidth && length <= kMaxWidth && mine(end, y) && at(end, y) != at(x, y))
                runs[{x, end}].push_back({y, at(x, y)});
            x = end;
        }
    }
    std::vector<RECT> plates;
    for (const auto& [ends, rows] : runs) {
        // Rows of the same ends one below the other, framed on its four sides by lines of one
        // colour each (its corners may be rounded) that are not of the rows' colours.
        for (size_t i = 0; i < rows.size();) {
            size_t j = i + 1;
            while (j < rows.size() && rows[j].y == rows[j - 1].y + 1) ++j;
            const int top = rows[i].y, bottom = rows[j - 1].y + 1;
            auto line = [&](int x0, int y0, int dx, int dy, int count, uint32_t unlike) {
                for (int k = 0; k < count; ++k) {
                    const int x = x0 + k * dx, y = y0 + k * dy;
                    if (!mine(x, y) || at(x, y) != at(x0, y0) || at(x, y) == unlike) return false;
                }
                return true;
            };
            const int width = ends.second - ends.first, height = bottom - top;
            auto light = [](uint32_t p) { return (p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF); };
            const int middle = top + height / 2;
            const bool raised = light(at(ends.first + 2, top - 1)) > light(rows[i].colour) &&
                                light(at(ends.first - 1, middle)) > light(at(ends.first, middle)) &&
                                light(at(ends.first + 2, bottom)) < light(rows[j - 1].colour) &&
                                light(at(ends.second, middle)) < light(at(ends.first, middle));
            if (raised && height >= kMinHeight && height <= kMaxHeight &&
                line(ends.first + 2, top - 1, 1, 0, width - 4, rows[i].colour) &&
                line(ends.first + 2, bottom, 1, 0, width - 4, rows[j - 1].colour) &&
                line(ends.first - 1, top + 2, 0, 1, height - 4, at(ends.first, top + 2)) &&
                line(ends.second, top + 2, 0, 1, height - 4, at(ends.first, top + 2)))
                plates.push_back({ends.first, top, ends.second, bottom});
            i = j;
        }
    }
    return plates;
}

inline std::vector<Fault> ShownFaults(HWND top, const std::string& where = "")
{
    std::vector<Fault> faults = ChildFaults(top, true);
    for (Fault& f : faults) f.where = where;
    // A window (a dialog, a panel) that overlaps a sibling window below it: the sibling must
    // clip it out of what it paints, or its background covers the part that lies on it.
    for (HWND upper = ::GetWindow(top, GW_CHILD); upper; upper = ::GetWindow(upper, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(upper) || IsControl(ClassOf(upper))) continue;
        RECT u{};
        ::GetWindowRect(upper, &u);
        for (HWND lower = ::GetWindow(upper, GW_HWNDNEXT); lower; lower = ::GetWindow(lower, GW_HWNDNEXT)) {
            RECT l{};
            ::GetWindowRect(lower, &l);
            if (::IsWindowVisible(lower) && !IsControl(ClassOf(lower)) && Overlap(u, l) &&
                !(::GetWindowLongW(lower, GWL_STYLE) & WS_CLIPSIBLINGS))
                faults.push_back({::GetDlgCtrlID(lower), NameOf(lower) + " paints over " + NameOf(upper) +
                                                             ", which lies above it", where});
        }
    }
    for (const RECT& r : EmptyPlates(top))
        faults.push_back({0,
                          "an empty plate painted at (" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" +
                              std::to_string(r.right) + ", " + std::to_string(r.bottom) + ") with nothing on it",
                          where});
    for (HWND c = ::GetWindow(top, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        if (!::IsWindowVisible(c) || IsControl(ClassOf(c)) || !::GetWindow(c, GW_CHILD)) continue;
        const std::string inner = (where.empty() ? "" : where + " > ") + NameOf(c);
        for (Fault& f : ShownFaults(c, inner)) faults.push_back(std::move(f));
    }
    // A title bar that names nothing.
    if (where.empty() && !(::GetWindowLongW(top, GWL_STYLE) & WS_CHILD) && EmptyTitleBar(top))
        faults.push_back({0, "has a title bar with no title", ""});
    // Controls of different windows (a panel's button and its owner's) that lie over each
    // other: one hides a part of the other. Looked at once, from the top window.
    if (where.empty()) {
        std::vector<HWND> controls;
        InteractiveControls(top, controls);
        for (size_t i = 0; i < controls.size(); ++i)
            for (size_t j = i + 1; j < controls.size(); ++j) {
                if (::GetParent(controls[i]) == ::GetParent(controls[j])) continue;
                RECT a{}, b{};
                ::GetWindowRect(controls[i], &a);
                ::GetWindowRect(controls[j], &b);
                if (Overlap(a, b))
                    faults.push_back({::GetDlgCtrlID(controls[i]), "lies over control " + std::to_string(::GetDlgCtrlID(controls[j])) +
                                                                       " of " + NameOf(::GetParent(controls[j])),
                                      NameOf(::GetParent(controls[i]))});
                // Laid out apart, by two windows: side by side with no gap they read as one.
                else if (Touch(a, b))
                    faults.push_back({::GetDlgCtrlID(controls[i]), "touches control " + std::to_string(::GetDlgCtrlID(controls[j])) +
                                                                       " of " + NameOf(::GetParent(controls[j])),
                                      NameOf(::GetParent(controls[i]))});
            }
    }
    return faults;
}

// One line per fault, for a test's message.
inline std::string Describe(const std::vector<Fault>& faults)
{
    std::string out;
    for (const Fault& f : faults)
        out += (f.where.empty() ? "" : f.where + ": ") + "control " + std::to_string(f.control) + " " + f.what + "\n";
    return out;
}

}  // namespace layoutcheck
