// The dialog manager: dialogs from templates, DefDlgProc, modal loops, keyboard navigation
// (IsDialogMessage) and the dialog-item helpers.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwctype>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "platform/base/codepage.h"
#include "platform/gui/mfc/ctrl_internal.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"

namespace plat::gui::detail {
namespace {

// State kept for each dialog. It is held by shared_ptr, so a caller that got it from FindDlg can
// still read ended and result after WM_NCDESTROY has dropped the map entry. RunModalLoop relies on
// this.
struct DlgData {
    DLGPROC proc = nullptr;
    HFONT font = nullptr;
    bool ownFont = false;
    // Base units in pixels: a horizontal dialog unit is cxChar/4 and a vertical one cyChar/8. With
    // 6 and 13, a 50 by 14 unit button becomes 75 by 23 pixels.
    int cxChar = 6, cyChar = 13;
    // Set by EndDialog, by WM_QUIT in the modal loop, or when the headless idle bound runs out.
    // Once set, the modal loop stops and creation no longer shows the dialog.
    bool ended = false;
    INT_PTR result = 0;
    // Can name a control that has since been destroyed, so read it through SavedFocus, which
    // checks it with IsChild.
    HWND focusSave = nullptr;
    // The id Enter sends when the focus is not on a push button. Creation takes it from the
    // template's default button; DM_SETDEFID changes it later.
    int defId = IDOK;
};

// Guards the map only, not the fields of a DlgData. It is released before a message is sent or a
// dialog procedure is called, because those come back into FindDlg and would deadlock.
std::mutex& DlgLock() {
    static std::mutex m;
    return m;
}
std::map<HWND, std::shared_ptr<DlgData>>& Dialogs() {
    static std::map<HWND, std::shared_ptr<DlgData>> map;
    return map;
}
// The control the dialog gives the focus back to when it is activated again: the one it
// saved, while that is still one of its own windows.
HWND SavedFocus(HWND dialog, const DlgData& d) {
    return d.focusSave && IsChild(dialog, d.focusSave) ? d.focusSave : nullptr;
}

std::shared_ptr<DlgData> FindDlg(HWND hwnd) {
    std::lock_guard lock(DlgLock());
    auto it = Dialogs().find(hwnd);
    return it == Dialogs().end() ? nullptr : it->second;
}
// Carries the new dialog's data into DefDlgProcW while CreateWindowExW is still running, so the
// dialog procedure already receives the messages sent during creation. Those arrive on the
// creating thread, so a thread-local keeps two threads that create dialogs apart.
thread_local std::shared_ptr<DlgData> t_pending;

std::mutex& IdleLock() {
    static std::mutex m;
    return m;
}
std::deque<std::function<void()>>& IdleActions() {
    static std::deque<std::function<void()>> q;
    return q;
}
// In milliseconds: by default a headless modal dialog is cancelled after ten seconds without a
// message or an idle action.
DWORD g_idleBound = 10000;

// Moves the action out under the lock and leaves running it to the caller, so an action may itself
// call RunWhenIdle without deadlocking.
bool TakeIdleAction(std::function<void()>& action) {
    std::lock_guard lock(IdleLock());
    if (IdleActions().empty()) return false;
    action = std::move(IdleActions().front());
    IdleActions().pop_front();
    return true;
}

CreationHook g_creationHook = nullptr;

// Reads the control's own style bits because IsWindowVisible would reject every control while the
// dialog is still hidden, as it is during WM_INITDIALOG. WS_TABSTOP is left to the caller: arrow
// keys and mnemonics also reach controls without it.
bool IsTabCandidate(HWND h) {
    LONG style = GetWindowLongW(h, GWL_STYLE);
    return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// With a message, the control can answer for that very key; without one it describes itself in
// general.
UINT DlgCode(HWND h, MSG* msg = nullptr) {
    return static_cast<UINT>(SendMessageW(h, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg)));
}

// Selects the whole text of a control that reports DLGC_HASSETSEL, so typing replaces it. Null is
// accepted, so callers can pass on the result of a search that found nothing.
void DlgSetFocus(HWND ctl) {
    if (!ctl) return;
    if (DlgCode(ctl) & DLGC_HASSETSEL) SendMessageW(ctl, EM_SETSEL, 0, -1);
    SetFocus(ctl);
}

// The direct child of `dialog` that holds `hwnd` (hwnd itself or an ancestor).
HWND DirectChild(HWND dialog, HWND hwnd) {
    while (hwnd && GetParent(hwnd) != dialog) {
        // GetParent returns the owner of a pop-up, so without this test the climb could leave a
        // pop-up and go on through its owner. For the edit inside a combo box the climb ends at
        // the combo box, which is the window the tab and group searches know.
        if (!(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) return nullptr;
        hwnd = GetParent(hwnd);
    }
    return hwnd;
}

// A null button still sends the command, with a null lParam, so Enter and Esc work in a dialog
// that has no such button. A disabled button swallows it.
void ClickButton(HWND dialog, HWND button, int id) {
    if (button && !IsWindowEnabled(button)) return;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Tries the controls in Z order and stops at the first whose mnemonic matches. Only the first
// single ampersand of a text counts, and a doubled one is a literal character: in "Save && &Exit"
// the pair is skipped and E is the mnemonic.
bool HandleMnemonic(HWND dialog, wchar_t ch) {
    ch = static_cast<wchar_t>(std::towlower(ch));
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsTabCandidate(c)) continue;
        std::wstring text = WindowText(c);
        for (size_t i = 0; i + 1 < text.size(); ++i) {
            if (text[i] != L'&') continue;
            if (text[i + 1] == L'&') { ++i; continue; }
            if (static_cast<wchar_t>(std::towlower(text[i + 1])) != ch) break;
            UINT code = DlgCode(c);
            if (code & DLGC_STATIC) {
                // A label gives the focus to the next control that takes it.
                HWND next = GetNextDlgTabItem(dialog, c, FALSE);
                DlgSetFocus(next);
            } else if (code & DLGC_BUTTON) {
                // The focus moves before the click, so the command handler already finds it on the
                // button.
                SetFocus(c);
                SendMessageW(c, BM_CLICK, 0, 0);
            } else {
                DlgSetFocus(c);
            }
            return true;
        }
    }
    return false;
}

// Returns FALSE only for a message that does not belong to the dialog or its children. Any other
// message is finished here, either acted on or translated and dispatched at the end, so a caller
// that gets TRUE must not dispatch it again.
BOOL DialogKeyHook(HWND dialog, LPMSG msg) {
    if (!dialog || !msg || !IsWindow(dialog)) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    HWND focus = GetFocus();
    // Focus outside this dialog counts as none: Tab then starts at the first or last tab stop, and
    // Enter goes to the default button.
    if (focus && focus != dialog && !IsChild(dialog, focus)) focus = nullptr;
    if (msg->message == WM_KEYDOWN) {
        UINT code = focus ? DlgCode(focus, msg) : 0;
        bool ctrlDown = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        switch (msg->wParam) {
            case VK_TAB:
                // Leaving the switch hands the key to the normal dispatch below, so the control
                // that asked for it receives it. Ctrl+Tab takes the same way.
                if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) break;
                if (ctrlDown) break;
                {
                    bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
                    HWND next = GetNextDlgTabItem(dialog, focus ? DirectChild(dialog, focus) : nullptr, back);
                    DlgSetFocus(next);
                }
                return TRUE;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN: {
                if (code & (DLGC_WANTARROWS | DLGC_WANTALLKEYS)) break;
                bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
                HWND next = GetNextDlgGroupItem(dialog, focus ? DirectChild(dialog, focus) : nullptr, back);
                // The group search returns its starting control when there is nowhere else to go;
                // that must not count as a move, or the same button would be clicked again.
                if (next && next != focus) {
                    DlgSetFocus(next);
                    UINT nextCode = DlgCode(next);
                    // An arrow key onto an auto radio button also clicks it, so the choice follows
                    // the focus. A plain radio button only gets the focus.
                    if ((nextCode & DLGC_RADIOBUTTON) &&
                        (GetWindowLongW(next, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                        SendMessageW(next, BM_CLICK, 0, 0);
                }
                return TRUE;
            }
            case VK_RETURN: {
                if (code & DLGC_WANTALLKEYS) break;
                // A focused push button takes Enter ahead of the dialog's default button.
                if (focus && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) && IsWindowEnabled(focus)) {
                    ClickButton(dialog, focus, GetDlgCtrlID(focus));
                    return TRUE;
                }
                // The answer holds the id in the low word and DC_HASDEFID in the high word. Any
                // other high word, such as in the 0 a window without dialog data returns, falls
                // back to IDOK.
                LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
                int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
                HWND button = GetDlgItem(dialog, id);
                if (button && !IsWindowEnabled(button)) {
                    MessageBeep(0);
                    return TRUE;
                }
                ClickButton(dialog, button, id);
                return TRUE;
            }
            case VK_ESCAPE: {
                if (code & DLGC_WANTALLKEYS) break;
                HWND button = GetDlgItem(dialog, IDCANCEL);
                ClickButton(dialog, button, IDCANCEL);
                return TRUE;
            }
            default: break;
        }
    } else if (msg->message == WM_CHAR) {
        UINT code = focus ? DlgCode(focus, msg) : 0;
        wchar_t ch = static_cast<wchar_t>(msg->wParam);
        if (ch >= 0x20 && !(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS)) && HandleMnemonic(dialog, ch))
            return TRUE;
        // These characters are delivered only to a control that wants all keys; for the others
        // they end here.
        if (ch == L'\t' || ch == L'\r' || ch == 0x1B) {
            if (!(code & DLGC_WANTALLKEYS)) return TRUE;
        }
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

// Average width of the font's letters, rounded, and its height: the dialog base units.
void BaseUnits(HFONT font, int& cx, int& cy) {
    HDC dc = CreateCompatibleDC(nullptr);
    // Without a font the system font is measured, which is also what GetDialogBaseUnits reports.
    HGDIOBJ old = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    static const wchar_t kLetters[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size{};
    GetTextExtentPoint32W(dc, kLetters, 52, &size);
    // The text has 52 letters, so dividing by 26 gives twice the average width, and adding 1
    // before halving rounds it. A width of 338 gives 13, then 7; 322 gives 12, then 6. If nothing
    // could be measured, the font's own average is used, then 6.
    cx = size.cx > 0 ? (size.cx / 26 + 1) / 2 : (tm.tmAveCharWidth > 0 ? tm.tmAveCharWidth : 6);
    cy = tm.tmHeight > 0 ? tm.tmHeight : 13;
    SelectObject(dc, old);
    DeleteDC(dc);
}

bool EqualNoCase(const std::wstring& a, const wchar_t* b) {
    size_t i = 0;
    for (; i < a.size() && b[i]; ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    // Both must end together, so "butt" does not match "button".
    return i == a.size() && !b[i];
}

}  // namespace

std::wstring Utf8ToWide(const char* text) { return text ? plat::CodePageToWide(65001, text) : std::wstring(); }
std::string WideToUtf8(const std::wstring& text) { return plat::WideToCodePage(65001, text); }
std::wstring WindowText(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    std::wstring s(static_cast<size_t>(n > 0 ? n : 0) + 1, L'\0');
    int got = GetWindowTextW(hwnd, s.data(), n + 1);
    // The reported length can be larger than the text really copied, so the string is cut to the
    // count GetWindowTextW returned. This also drops the terminator.
    s.resize(static_cast<size_t>(got > 0 ? got : 0));
    return s;
}

// The notification is sent, not posted: the parent's handler has finished when this returns, and
// it may have destroyed the control. Callers should check before they touch the window again.
void NotifyParent(HWND control, UINT code) {
    HWND parent = GetParent(control);
    if (!parent) return;
    SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

HBRUSH ControlColor(HWND control, HDC dc, UINT message) {
    HWND parent = GetParent(control);
    HBRUSH brush = nullptr;
    if (parent) brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, message, reinterpret_cast<WPARAM>(dc),
                                                             reinterpret_cast<LPARAM>(control)));
    if (!brush) brush = reinterpret_cast<HBRUSH>(DefWindowProcW(control, message, reinterpret_cast<WPARAM>(dc),
                                                               reinterpret_cast<LPARAM>(control)));
    return brush;
}

HFONT ControlFont(HWND control) {
    HFONT f = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    return f ? f : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

void Draw3dRect(HDC dc, const RECT& rc, bool sunken) {
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
    HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ old = SelectObject(dc, sunken ? dark : light);
    // LineTo leaves out its end point, so each line begins on the pixel the one before left open.
    // The top right corner therefore gets the second pen's colour, while the bottom left keeps the
    // first's.
    MoveToEx(dc, rc.left, rc.bottom - 1, nullptr);
    LineTo(dc, rc.left, rc.top);
    LineTo(dc, rc.right - 1, rc.top);
    SelectObject(dc, sunken ? light : dark);
    LineTo(dc, rc.right - 1, rc.bottom - 1);
    LineTo(dc, rc.left, rc.bottom - 1);
    // The pens must be out of the DC before they are deleted, as a selected pen must not be.
    SelectObject(dc, old);
    DeleteObject(light);
    DeleteObject(dark);
}

// A window without dialog data, such as one already destroyed, counts as ended, so a loop that
// polls this stops.
bool DialogEnded(HWND dialog) {
    auto d = FindDlg(dialog);
    return !d || d->ended;
}

// Builds the hidden window, then its controls, then sends WM_INITDIALOG, sets the focus and shows
// the dialog last if the template asks for it. The order matters: the base units depend on the
// font, every position depends on the base units, and WM_INITDIALOG must find all controls in
// place.
HWND CreateDialogFromTemplate(HINSTANCE instance, const plat::res::Dialog* t, HWND parent, DLGPROC proc,
                              LPARAM param) {
    RegisterStandardControls();
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    if (parent && !IsWindow(parent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    DWORD style = t->style;
    DWORD ex = t->exStyle;
    if (style & DS_MODALFRAME) ex |= WS_EX_DLGMODALFRAME;
    // DS_CONTROL makes the dialog a page inside its parent, so it loses the caption and pop-up
    // styles and becomes a child. It then needs a parent, which is checked next.
    if (style & DS_CONTROL) {
        style = (style & ~(WS_CAPTION | WS_SYSMENU | WS_POPUP)) | WS_CHILD;
        ex |= WS_EX_CONTROLPARENT;
    }
    const bool child = (style & WS_CHILD) != 0;
    if (child && !parent) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    HWND owner = parent;
    // Only a top-level window can be an owner. Passing a control or a view as parent therefore
    // selects the window around it, which is then the one to centre on and to disable for a modal
    // box.
    if (!child && owner) {
        HWND root = GetAncestor(owner, GA_ROOT);
        if (root) owner = root;
    }

    auto data = std::make_shared<DlgData>();
    data->proc = proc;
    if ((style & DS_SETFONT) || t->fontName) {
        std::wstring face = Utf8ToWide(t->fontName ? t->fontName : "MS Shell Dlg");
        HDC screen = GetDC(nullptr);
        // Points to pixels: 8 points at 96 dpi give 10.67, rounded to 11. CreateFontW takes it
        // negated, which means character height without the internal leading.
        int px = MulDivInt(t->fontSize ? t->fontSize : 8, GetDeviceCaps(screen, LOGPIXELSY), 72);
        ReleaseDC(nullptr, screen);
        data->font = CreateFontW(-px, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
        data->ownFont = data->font != nullptr;
    }
    BaseUnits(data->font, data->cxChar, data->cyChar);
    auto mapX = [&](int v) { return MulDivInt(v, data->cxChar, 4); };
    auto mapY = [&](int v) { return MulDivInt(v, data->cyChar, 8); };

    RECT rc{0, 0, mapX(t->rect.cx), mapY(t->rect.cy)};
    // The template gives the size of the client area, so the frame is added around it. x and y
    // stay the position of the outer window.
    AdjustWindowRectEx(&rc, style & ~WS_VISIBLE, FALSE, ex);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    int x = mapX(t->rect.x), y = mapY(t->rect.y);
    if (!child) {
        if (style & DS_CENTER) {
            RECT area{0, 0, GetDesktopSize().cx, GetDesktopSize().cy};
            if (owner) GetWindowRect(owner, &area);
            x = area.left + (area.right - area.left - w) / 2;
            y = area.top + (area.bottom - area.top - h) / 2;
            SIZE desk = GetDesktopSize();
            // The right and bottom edges are pulled in first and the left and top last, so a
            // dialog larger than the desktop keeps its top left corner visible. A width of 900 on
            // a desktop of 800 gives x = -100, then 0.
            if (x + w > desk.cx) x = desk.cx - w;
            if (y + h > desk.cy) y = desk.cy - h;
            if (x < 0) x = 0;
            if (y < 0) y = 0;
        } else if (owner && !(style & DS_ABSALIGN)) {
            // Template positions count from the owner's client area, but a top-level window needs
            // screen coordinates. A child skips this, since its position is already relative to
            // its parent.
            POINT p{x, y};
            ClientToScreen(owner, &p);
            x = p.x;
            y = p.y;
        }
    }
    std::wstring cls = t->className ? Utf8ToWide(t->className) : L"#32770";
    std::wstring caption = Utf8ToWide(t->caption);
    t_pending = data;
    // Created without WS_VISIBLE so the dialog does not appear before its controls exist and
    // WM_INITDIALOG has run.
    HWND dlg = CreateWindowExW(ex, cls.c_str(), caption.c_str(), style & ~WS_VISIBLE, x, y, w, h,
                               owner, nullptr, instance, reinterpret_cast<LPVOID>(param));
    if (t_pending == data) {
        // A class of the program's own that does not come through DefDlgProc's creation.
        if (dlg) {
            std::lock_guard lock(DlgLock());
            Dialogs()[dlg] = data;
        }
        // Left set, the data would be claimed by the next dialog window this thread creates.
        t_pending.reset();
    }
    if (!dlg) {
        if (data->ownFont) DeleteObject(data->font);
        return nullptr;
    }
    if (data->font) SendMessageW(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(data->font), FALSE);

    for (const auto& c : t->controls) {
        std::wstring ccls = Utf8ToWide(c.className);
        std::wstring text = Utf8ToWide(c.text);
        // The id is cut to 16 bits, so -1 becomes 65535. WS_EX_NOPARENTNOTIFY spares the dialog a
        // WM_PARENTNOTIFY for each control.
        HWND hc = CreateWindowExW(c.exStyle | WS_EX_NOPARENTNOTIFY, ccls.c_str(), text.c_str(), c.style | WS_CHILD,
                                  mapX(c.rect.x), mapY(c.rect.y), mapX(c.rect.cx), mapY(c.rect.cy), dlg,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(static_cast<WORD>(c.id))), instance,
                                  nullptr);
        if (!hc) {
            // With DS_NOFAILCREATE a control that cannot be created is skipped; otherwise the
            // whole dialog fails. The error is set after DestroyWindow, because the messages that
            // call sends may change it.
            if (!(style & DS_NOFAILCREATE)) {
                DestroyWindow(dlg);
                SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
                return nullptr;
            }
            continue;
        }
        if (data->font) SendMessageW(hc, WM_SETFONT, reinterpret_cast<WPARAM>(data->font), FALSE);
        // The class has to be checked too: the same low style bit means centred text in an edit or
        // static control. If several buttons are marked as default, the last one counts.
        if ((c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && EqualNoCase(ccls, L"button")) data->defId = c.id;
    }
    HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    LRESULT focus = SendMessageW(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
    // The dialog procedure may destroy the dialog while it handles WM_INITDIALOG.
    if (!IsWindow(dlg)) return nullptr;
    if (focus) {
        // Searched again instead of using first, because the handler may have hidden, disabled or
        // added controls. A zero answer means the handler has placed the focus itself, so it is
        // left alone.
        HWND f = GetNextDlgTabItem(dlg, nullptr, FALSE);
        if (f) DlgSetFocus(f);
        // Only a control of the dialog is saved: with none to take the focus, the window that
        // had it (another top-level window) keeps it until the dialog is activated, and the
        // dialog's activation must not hand it back there.
        HWND now = GetFocus();
        if (now && IsChild(dlg, now)) data->focusSave = now;
    }
    if ((t->style & WS_VISIBLE) && !data->ended) ShowWindow(dlg, SW_SHOWNORMAL);
    return dlg;
}

// Each turn takes one message if there is one. Only with an empty queue does it send WM_ENTERIDLE,
// run one idle action, check the headless bound, and then sleep. Returns -1 for a window without
// dialog data, and 0 if the dialog is destroyed without EndDialog.
INT_PTR RunModalLoop(HWND dialog, const std::function<bool(MSG*)>& filter) {
    auto d = FindDlg(dialog);
    if (!d) return -1;
    if (!d->ended) {
        ShowWindow(dialog, SW_SHOWNORMAL);
        // Focus already inside the dialog is kept, so a choice made in WM_INITDIALOG survives.
        if (!GetFocus() || (GetFocus() != dialog && !IsChild(dialog, GetFocus()))) {
            HWND f = SavedFocus(dialog, *d) ? d->focusSave : GetNextDlgTabItem(dialog, nullptr, FALSE);
            if (f) SetFocus(f);
        }
    }
    HWND owner = GetWindow(dialog, GW_OWNER);
    const bool headless = PresenterIsHeadless();
    auto idleSince = std::chrono::steady_clock::now();
    while (!d->ended && IsWindow(dialog)) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // PeekMessageW has removed WM_QUIT, so it is posted again for the loops outside
                // this one; without that only the dialog would end and the program would run on.
                // An EndDialog result already recorded is not overwritten.
                PostQuitMessage(static_cast<int>(msg.wParam));
                if (!d->ended) {
                    d->ended = true;
                    d->result = IDCANCEL;
                }
                break;
            }
            // A filter takes the place of IsDialogMessageW, so it must call that itself if Tab,
            // Enter and Esc are to work.
            bool handled = filter ? filter(&msg) : IsDialogMessageW(dialog, &msg);
            if (!handled) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            idleSince = std::chrono::steady_clock::now();
            continue;
        }
        if (owner && IsWindow(owner) && !(GetWindowLongW(dialog, GWL_STYLE) & DS_NOIDLEMSG))
            SendMessageW(owner, WM_ENTERIDLE, 0 /* MSGF_DIALOGBOX */, reinterpret_cast<LPARAM>(dialog));
        std::function<void()> action;
        // One action per turn, so the messages it causes are handled before the next action runs.
        if (TakeIdleAction(action)) {
            action();
            idleSince = std::chrono::steady_clock::now();
            continue;
        }
        if (headless && std::chrono::steady_clock::now() - idleSince > std::chrono::milliseconds(g_idleBound)) {
            if (plat::gui::HeadlessReport()) {
                wchar_t title[256] = {};
                GetWindowTextW(dialog, title, 256);
                std::fprintf(stderr, "headless: no input for %u s: window \"%s\" closed (cancel)\n",
                             static_cast<unsigned>(g_idleBound / 1000), WideToUtf8(title).c_str());
            }
            // Ends the loop directly without sending an IDCANCEL command, so the dialog
            // procedure's cancel handler does not run.
            d->ended = true;
            d->result = IDCANCEL;
            break;
        }
        // Shown on a display, the loop sleeps until input, a message, a paint or a due timer
        // wakes it (the timer service wakes the owner); the bound is only a safety net.
        // Headless, it looks every 10 ms for the idle actions tests queue.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, headless ? 10 : 500, QS_ALLINPUT);
    }
    return d->result;
}

// Owners that are already disabled are passed over and not recorded. If an outer box has blocked
// the main window, an inner box that ends does not unblock it too early. The depth limit keeps the
// walk finite.
std::vector<HWND> DisableModalOwners(HWND box) {
    std::vector<HWND> disabled;
    HWND owner = GetWindow(box, GW_OWNER);
    for (int depth = 0; owner && depth < 64; ++depth, owner = GetWindow(owner, GW_OWNER)) {
        if (!IsWindowEnabled(owner)) continue;
        EnableWindow(owner, FALSE);
        disabled.push_back(owner);
    }
    return disabled;
}

void EnableModalOwners(const std::vector<HWND>& disabled) {
    for (HWND owner : disabled)
        if (IsWindow(owner)) EnableWindow(owner, TRUE);
}

bool RunOneIdleAction() {
    std::function<void()> action;
    if (!TakeIdleAction(action)) return false;
    action();
    return true;
}

DWORD ModalIdleBound() { return g_idleBound; }

}  // namespace plat::gui::detail

using namespace plat::gui::detail;

namespace plat::gui {

// Queueing does not wake a sleeping modal loop. It finds the action when its wait runs out, after
// at most 10 ms headless or 500 ms on a display. The queue is shared by all threads, so whichever
// idle loop comes first runs the action.
void RunWhenIdle(std::function<void()> action) {
    std::lock_guard lock(IdleLock());
    IdleActions().push_back(std::move(action));
}
void SetModalIdleBound(DWORD ms) { g_idleBound = ms; }
namespace {
std::atomic<bool> g_headlessReport{false};
}
void SetHeadlessReport(bool on) { g_headlessReport = on; }
bool HeadlessReport() { return g_headlessReport; }
DWORD GetModalIdleBound() { return g_idleBound; }
void SetCreationHook(CreationHook hook) { g_creationHook = hook; }
void CallCreationHook(HWND hwnd) {
    if (g_creationHook) g_creationHook(hwnd);
}

}  // namespace plat::gui

// The dialog procedure sees each message first, and a nonzero answer ends the handling for nearly
// all of them. What it leaves gets the default behaviour below, including the focus, default
// button and font state kept in DlgData.
LRESULT DefDlgProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        // The first window that reaches this point claims the pending data. It happens before the
        // FindDlg below, so the dialog procedure receives even WM_NCCREATE.
        if (t_pending) {
            std::lock_guard lock(DlgLock());
            Dialogs()[hwnd] = t_pending;
            t_pending.reset();
        }
        plat::gui::CallCreationHook(hwnd);
    }
    auto d = FindDlg(hwnd);
    if (d && d->proc) {
        // Cleared so that a handler which returns TRUE without setting a result yields 0, not the
        // value of an earlier message. A message sent to the same dialog from inside a handler
        // clears it too, so a handler should set its result last.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 0);
        INT_PTR r = d->proc(hwnd, message, wParam, lParam);
        switch (message) {
            case WM_INITDIALOG:
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
            case WM_COMPAREITEM:
            case WM_VKEYTOITEM:
            case WM_CHARTOITEM:
            case WM_QUERYDRAGICON:
                // For these messages the procedure's return value is itself the result, such as a
                // brush, and not a handled flag. Zero asks for the default, except for
                // WM_INITDIALOG, where it tells the creator to leave the focus alone.
                if (r || message == WM_INITDIALOG) return r;
                break;
            default:
                if (r) return GetWindowLongPtrW(hwnd, DWLP_MSGRESULT);
        }
    }
    switch (message) {
        case WM_INITDIALOG: return 0;
        case WM_CLOSE: {
            // Closing only sends the cancel command; whether the dialog ends is up to the
            // procedure that handles IDCANCEL. A disabled Cancel button therefore also blocks the
            // close box.
            HWND cancel = GetDlgItem(hwnd, IDCANCEL);
            if (cancel && !IsWindowEnabled(cancel)) {
                MessageBeep(0);
                return 0;
            }
            SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return 0;
        }
        case WM_ERASEBKGND: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            // Sent to the dialog itself, so its procedure can choose the background brush.
            HBRUSH brush = reinterpret_cast<HBRUSH>(
                SendMessageW(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
            if (!brush) brush = GetSysColorBrush(COLOR_BTNFACE);
            RECT rc;
            GetClientRect(hwnd, &rc);
            FillRect(dc, &rc, brush);
            return 1;
        }
        case WM_SETFONT:
            // Only the handle is stored: the base units stay as measured at creation, and the
            // controls are not told.
            if (d) d->font = reinterpret_cast<HFONT>(wParam);
            return 0;
        case WM_GETFONT: return d ? reinterpret_cast<LRESULT>(d->font) : 0;
        case DM_GETDEFID: return d ? MAKELONG(d->defId, DC_HASDEFID) : 0;
        case DM_SETDEFID:
            if (d) {
                // The old default button is redrawn as a plain one before the new one gets the
                // thick frame. Both are restyled only if they report themselves as push buttons,
                // so an id that belongs to another kind of control changes nothing but defId.
                HWND old = GetDlgItem(hwnd, d->defId);
                if (old && (SendMessageW(old, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
                    SendMessageW(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
                d->defId = static_cast<int>(wParam);
                HWND now = GetDlgItem(hwnd, d->defId);
                if (now && (SendMessageW(now, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON))
                    SendMessageW(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            }
            return TRUE;
        case WM_NEXTDLGCTL: {
            // A nonzero low word of lParam means wParam is the control to focus. Otherwise wParam
            // is a direction: zero for the next tab stop, nonzero for the previous one.
            HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                         : GetNextDlgTabItem(hwnd, DirectChild(hwnd, GetFocus()), wParam != 0);
            DlgSetFocus(target);
            return 0;
        }
        case WM_ACTIVATE:
            if (d) {
                if (LOWORD(wParam) == WA_INACTIVE) {
                    // Saved on deactivation and restored on activation, so switching to another
                    // window and back returns to the same control.
                    HWND f = GetFocus();
                    if (f && IsChild(hwnd, f)) d->focusSave = f;
                } else if (HWND saved = SavedFocus(hwnd, *d)) {
                    SetFocus(saved);
                }
            }
            return 0;
        case WM_SETFOCUS: {
            // The dialog window does not keep the focus while it has a control to pass it to.
            HWND f = d && SavedFocus(hwnd, *d) ? d->focusSave : GetNextDlgTabItem(hwnd, nullptr, FALSE);
            if (f) SetFocus(f);
            return 0;
        }
        case WM_NCDESTROY: {
            // The default handling runs first, so the dialog's data can still be found until its
            // last message is done.
            LRESULT r = DefWindowProcW(hwnd, message, wParam, lParam);
            std::shared_ptr<DlgData> gone;
            {
                std::lock_guard lock(DlgLock());
                auto it = Dialogs().find(hwnd);
                if (it != Dialogs().end()) {
                    gone = it->second;
                    Dialogs().erase(it);
                }
            }
            if (gone && gone->ownFont) DeleteObject(gone->font);
            return r;
        }
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, const plat::res::Dialog* tmpl, HWND parent, DLGPROC proc,
                                LPARAM param) {
    return CreateDialogFromTemplate(instance, tmpl, parent, proc, param);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    plat::res::ResName rn;
    std::string narrow;
    // The name may be a number stored in the pointer, which must not be read as text.
    if (IS_INTRESOURCE(name)) {
        rn = plat::res::ResName(static_cast<int>(reinterpret_cast<UINT_PTR>(name)));
    } else {
        narrow = WideToUtf8(name);
        // narrow is declared outside this branch, so the text lives until the search is over.
        rn = plat::res::ResName(narrow.c_str());
    }
    return CreateDialogFromTemplate(instance, plat::res::FindDialog(instance, rn), parent, proc, param);
}

HWND CreateDialogParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    if (IS_INTRESOURCE(name)) return CreateDialogParamW(instance, reinterpret_cast<LPCWSTR>(name), parent, proc, param);
    std::wstring w = plat::AnsiToWide(name);
    return CreateDialogParamW(instance, w.c_str(), parent, proc, param);
}

namespace {
INT_PTR RunBox(HWND dlg, HWND parent) {
    if (!dlg) return -1;
    HWND owner = GetWindow(dlg, GW_OWNER);
    (void)parent;
    const std::vector<HWND> disabled = DisableModalOwners(dlg);
    INT_PTR r = RunModalLoop(dlg, nullptr);
    // The owners are enabled before the dialog is destroyed. Windows cannot activate a disabled
    // owner and would otherwise bring some other window to the front.
    EnableModalOwners(disabled);
    if (IsWindow(dlg)) {
        if (owner && IsWindow(owner) && GetActiveWindow() == dlg) SetActiveWindow(owner);
        DestroyWindow(dlg);
    }
    return r;
}
}  // namespace

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, const plat::res::Dialog* tmpl, HWND parent, DLGPROC proc,
                                LPARAM param) {
    return RunBox(CreateDialogFromTemplate(instance, tmpl, parent, proc, param), parent);
}
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    return RunBox(CreateDialogParamW(instance, name, parent, proc, param), parent);
}
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR name, HWND parent, DLGPROC proc, LPARAM param) {
    return RunBox(CreateDialogParamA(instance, name, parent, proc, param), parent);
}

// Only records the result; it does not destroy the window. RunBox does that after the loop
// returns. A call during WM_INITDIALOG is enough to keep the loop from starting, and the last
// result set before the loop leaves is the one returned.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    auto d = FindDlg(dialog);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    d->ended = true;
    d->result = result;
    // The modal loop sees the flag at its next turn; wake it.
    PostMessageW(dialog, WM_NULL, 0, 0);
    return TRUE;
}

namespace {
// The dialog's child windows in Z order.
std::vector<HWND> ChildrenOf(HWND dialog) {
    std::vector<HWND> all;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) all.push_back(c);
    return all;
}
}  // namespace

// Walks the direct children in a circle and comes back to the control itself last. If nothing
// fits, it returns the control unchanged, which may be null or disabled.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    if (!IsWindow(dialog)) return nullptr;
    std::vector<HWND> all = ChildrenOf(dialog);
    if (all.empty()) return nullptr;
    size_t n = all.size();
    size_t start = n;
    for (size_t i = 0; i < n; ++i)
        if (all[i] == control) start = i;
    for (size_t k = 1; k <= n; ++k) {
        size_t i;
        // start == n means the control is null or no direct child, so the walk begins at the first
        // or the last child. Otherwise adding n keeps the index from going negative: with 4
        // children, going back from 1 visits 0, 3, 2, 1.
        if (start == n) i = previous ? n - k : k - 1;
        else i = previous ? (start + n - k) % n : (start + k) % n;
        HWND c = all[i];
        if (IsTabCandidate(c) && (GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP)) return c;
    }
    return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    if (!IsWindow(dialog)) return nullptr;
    std::vector<HWND> all = ChildrenOf(dialog);
    if (all.empty()) return nullptr;
    size_t at = 0;
    bool found = false;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == control) { at = i; found = true; }
    // Without a starting point there is no group, so the first or last tab stop is taken.
    if (!found) return GetNextDlgTabItem(dialog, nullptr, previous);
    size_t first = at;
    while (first > 0 && !(GetWindowLongW(all[first], GWL_STYLE) & WS_GROUP)) --first;
    // Starts behind the control, because its own WS_GROUP opens the group and does not end it.
    size_t last = at + 1;
    while (last < all.size() && !(GetWindowLongW(all[last], GWL_STYLE) & WS_GROUP)) ++last;
    size_t n = last - first;
    for (size_t k = 1; k < n; ++k) {
        // Wraps inside the group. With WS_GROUP on children 2 and 5, the group is 2 to 4: next
        // from 4 gives 2 + (2 + 1) % 3 = 2, and previous from 2 gives 2 + (0 + 3 - 1) % 3 = 4.
        size_t i = first + (previous ? (at - first + n - k) % n : (at - first + k) % n);
        if (IsTabCandidate(all[i])) return all[i];
    }
    return control;
}

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    auto d = FindDlg(dialog);
    if (!d || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Uses the units measured at creation, so controls placed by code line up with those from the
    // template.
    rect->left = MulDivInt(rect->left, d->cxChar, 4);
    rect->right = MulDivInt(rect->right, d->cxChar, 4);
    rect->top = MulDivInt(rect->top, d->cyChar, 8);
    rect->bottom = MulDivInt(rect->bottom, d->cyChar, 8);
    return TRUE;
}

LONG GetDialogBaseUnits() {
    int cx, cy;
    BaseUnits(nullptr, cx, cy);
    return MAKELONG(cx, cy);
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND b = GetDlgItem(dialog, id);
    if (!b) return FALSE;
    SendMessageW(b, BM_SETCHECK, check, 0);
    return TRUE;
}
UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND b = GetDlgItem(dialog, id);
    // A missing control also gives 0, the same as an unchecked button.
    return b ? static_cast<UINT>(SendMessageW(b, BM_GETCHECK, 0, 0)) : 0;
}
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    if (!IsWindow(dialog)) return FALSE;
    // Clears every other button in the id range and skips ids without a control. A check id
    // outside the range leaves all of them unchecked.
    for (int id = first; id <= last; ++id) {
        HWND b = GetDlgItem(dialog, id);
        if (b) SendMessageW(b, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    wchar_t buf[32];
    if (isSigned) swprintf(buf, 32, L"%d", static_cast<int>(value));
    else swprintf(buf, 32, L"%u", value);
    return SetDlgItemTextW(dialog, id, buf);
}
// Accepts spaces, a minus sign if signed, digits and trailing spaces; anything else fails. Failure
// returns 0 just like the text "0", so only translated tells them apart.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    HWND c = GetDlgItem(dialog, id);
    if (!c) return 0;
    std::wstring text = WindowText(c);
    size_t i = 0;
    while (i < text.size() && text[i] == L' ') ++i;
    bool neg = false;
    if (isSigned && i < text.size() && text[i] == L'-') { neg = true; ++i; }
    if (i >= text.size() || !std::iswdigit(text[i])) return 0;
    unsigned long long v = 0;
    for (; i < text.size() && std::iswdigit(text[i]); ++i) {
        v = v * 10 + static_cast<unsigned>(text[i] - L'0');
        // Checked after each digit, so even a very long number stops before it can overflow the
        // 64-bit value.
        if (v > 0xFFFFFFFFull) return 0;
    }
    while (i < text.size() && text[i] == L' ') ++i;
    if (i != text.size()) return 0;
    // The negative range reaches one further: -2147483648 is accepted, 2147483648 is not.
    if (isSigned && v > (neg ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
    if (translated) *translated = TRUE;
    // Negated in 64 bits, where 2147483648 still fits. The result is the bit pattern of the signed
    // number, so -1 comes back as 0xFFFFFFFF.
    return neg ? static_cast<UINT>(-static_cast<long long>(v)) : static_cast<UINT>(v);
}

namespace plat::gui {

void RegisterStandardControls() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The classes and the dialog key hook outlive any unload: pin this library so a
        // FreeLibrary of whatever loaded it cannot leave them pointing at unmapped code.
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCWSTR>(&RegisterStandardControls), &self);
        struct Cls {
            const wchar_t* name;
            WNDPROC proc;
            UINT style;
            int extra;
            HCURSOR cursor;
        };
        const Cls classes[] = {
            {L"Button", ButtonProc, CS_DBLCLKS | CS_PARENTDC, sizeof(void*), LoadCursorW(nullptr, IDC_ARROW)},
            {L"Static", StaticProc, CS_DBLCLKS | CS_PARENTDC, sizeof(void*), LoadCursorW(nullptr, IDC_ARROW)},
            {L"Edit", EditProc, CS_DBLCLKS | CS_PARENTDC, sizeof(void*), LoadCursorW(nullptr, IDC_IBEAM)},
            {L"ListBox", ListBoxProc, CS_DBLCLKS | CS_PARENTDC, sizeof(void*), LoadCursorW(nullptr, IDC_ARROW)},
            {L"ComboLBox", ListBoxProc, CS_DBLCLKS | CS_SAVEBITS, sizeof(void*), LoadCursorW(nullptr, IDC_ARROW)},
            {L"ComboBox", ComboBoxProc, CS_DBLCLKS | CS_PARENTDC, sizeof(void*), LoadCursorW(nullptr, IDC_ARROW)},
            {L"ScrollBar", ScrollBarProc, CS_DBLCLKS | CS_PARENTDC, sizeof(void*), LoadCursorW(nullptr, IDC_ARROW)},
            {L"#32770", DefDlgProcW, CS_SAVEBITS | CS_DBLCLKS, DLGWINDOWEXTRA, LoadCursorW(nullptr, IDC_ARROW)},
        };
        for (const auto& c : classes) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            // CS_GLOBALCLASS lets a window created with another module's instance handle find
            // these classes.
            wc.style = c.style | CS_GLOBALCLASS;
            wc.lpfnWndProc = c.proc;
            wc.cbWndExtra = c.extra;
            wc.hCursor = c.cursor;
            wc.lpszClassName = c.name;
            RegisterClassExW(&wc);
        }
        SetDialogMessageHook(detail::DialogKeyHook);
    });
}

}  // namespace plat::gui

namespace {
// Registers the classes while the library's static objects are built, so a program can create a
// Button or Edit directly without first creating a dialog. Later calls do nothing, thanks to
// call_once.
struct AutoRegister {
    AutoRegister() { plat::gui::RegisterStandardControls(); }
} g_autoRegister;
}  // namespace
