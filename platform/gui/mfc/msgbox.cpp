// Message boxes: a dialog made on the fly, centred on its owner. Headless, the box answers
// from the keys already pressed into it, then from the script, then with its default button.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/base/codepage.h"
#include "platform/resources/resources.h"

#include "platform/gui/mfc/ctrl_internal.h"

namespace {

using namespace plat::gui::detail;

std::mutex g_lock;
std::deque<int> g_script;
std::vector<plat::gui::MessageBoxRecord> g_log;

struct BoxState {
    UINT type;
    int defaultId;
    bool hasCancel;
};

INT_PTR BoxProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* st = reinterpret_cast<BoxState*>(GetWindowLongPtrW(h, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(h, DWLP_USER, lParam);
            st = reinterpret_cast<BoxState*>(lParam);
            SetFocus(GetDlgItem(h, st->defaultId));
            SendMessageW(h, DM_SETDEFID, static_cast<WPARAM>(st->defaultId), 0);
            return FALSE;
        case WM_COMMAND: {
            int id = LOWORD(wParam);
            if (id == IDCANCEL && !st->hasCancel) {
                if ((st->type & MB_TYPEMASK) == MB_OK) EndDialog(h, IDOK);
                return TRUE;
            }
            if (id >= IDOK && id <= IDCONTINUE && GetDlgItem(h, id)) EndDialog(h, id);
            return TRUE;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            UINT icon = st ? (st->type & MB_ICONMASK) : 0;
            if (icon) {
                COLORREF color = icon == MB_ICONHAND ? RGB(200, 30, 30)
                                 : icon == MB_ICONEXCLAMATION ? RGB(230, 180, 0) : RGB(30, 80, 200);
                const wchar_t* glyph = icon == MB_ICONHAND ? L"x" : icon == MB_ICONQUESTION ? L"?"
                                       : icon == MB_ICONEXCLAMATION ? L"!" : L"i";
                HBRUSH b = CreateSolidBrush(color);
                HGDIOBJ ob = SelectObject(dc, b);
                HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
                Ellipse(dc, 12, 12, 44, 44);
                SelectObject(dc, op);
                SelectObject(dc, ob);
                DeleteObject(b);
                SetBkMode(dc, TRANSPARENT);
                SetTextColor(dc, RGB(255, 255, 255));
                RECT r{12, 12, 44, 44};
                HGDIOBJ of = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
                DrawTextW(dc, glyph, 1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
                SelectObject(dc, of);
            }
            EndPaint(h, &ps);
            return TRUE;
        }
        default: return FALSE;
    }
}

}  // namespace

namespace plat::gui {
void ScriptMessageBoxAnswer(int answer) {
    std::lock_guard lock(g_lock);
    g_script.push_back(answer);
}
std::vector<MessageBoxRecord> MessageBoxLog() {
    std::lock_guard lock(g_lock);
    return g_log;
}
void AppendMessageBoxLogFile(const std::wstring& text) {
    // Another process (a test driving this program) reads the boxes from this file.
    const char* file = std::getenv("DVDSUITE_MESSAGEBOX_LOG");
    if (!file || !*file) return;
    std::string line;
    for (char c : detail::WideToUtf8(text)) {
        if (c == '\r') continue;
        if (c == '\n') line += "\\n";
        else line += c;
    }
    std::lock_guard lock(g_lock);
    if (FILE* f = std::fopen(file, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

void ClearMessageBoxLog() {
    std::lock_guard lock(g_lock);
    g_log.clear();
}
}  // namespace plat::gui

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    if (owner && !IsWindow(owner)) owner = nullptr;
    std::wstring body = text ? text : L"";
    // The default caption and the buttons speak the language of the process's interface.
    using plat::res::UiText;
    std::wstring title = caption ? caption : UiText(L"エラー", L"Error");
    struct B { int id; const char* label; };
    const char* ok = "OK";
    const char* cancel = UiText("キャンセル", "Cancel");
    const char* yes = UiText("はい(&Y)", "&Yes");
    const char* no = UiText("いいえ(&N)", "&No");
    const char* retry = UiText("再試行(&R)", "&Retry");
    std::vector<B> buttons;
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: buttons = {{IDOK, ok}, {IDCANCEL, cancel}}; break;
        case MB_ABORTRETRYIGNORE:
            buttons = {{IDABORT, UiText("中止(&A)", "&Abort")}, {IDRETRY, retry}, {IDIGNORE, UiText("無視(&I)", "&Ignore")}};
            break;
        case MB_YESNOCANCEL: buttons = {{IDYES, yes}, {IDNO, no}, {IDCANCEL, cancel}}; break;
        case MB_YESNO: buttons = {{IDYES, yes}, {IDNO, no}}; break;
        case MB_RETRYCANCEL: buttons = {{IDRETRY, retry}, {IDCANCEL, cancel}}; break;
        case MB_CANCELTRYCONTINUE:
            buttons = {{IDCANCEL, cancel}, {IDTRYAGAIN, UiText("再実行(&T)", "&Try Again")},
                       {IDCONTINUE, UiText("続行(&C)", "&Continue")}};
            break;
        default: buttons = {{IDOK, ok}}; break;
    }
    size_t defIndex = std::min<size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);
    BoxState st{type, buttons[defIndex].id, false};
    for (auto& b : buttons)
        if (b.id == IDCANCEL) st.hasCancel = true;

    // Size the text in dialog units from its pixel extent.
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontW(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"MS UI Gothic");
    HGDIOBJ of = SelectObject(dc, font);
    RECT tr{0, 0, 360, 0};
    DrawTextW(dc, body.c_str(), -1, &tr, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SIZE ext{};
    GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &ext);
    SelectObject(dc, of);
    DeleteObject(font);
    DeleteDC(dc);
    int cx = std::max(1, static_cast<int>((ext.cx / 26 + 1) / 2)), cy = std::max(1, static_cast<int>(tm.tmHeight));
    auto du_x = [&](int px) { return static_cast<short>((px * 4 + cx - 1) / cx); };
    auto du_y = [&](int px) { return static_cast<short>((px * 8 + cy - 1) / cy); };
    short textX = (type & MB_ICONMASK) ? du_x(56) : du_x(12);
    short textW = du_x(tr.right + 4), textH = du_y(std::max<int>(tr.bottom, 32));
    short bw = 50, bh = 14, gap = 6;
    short rowW = static_cast<short>(buttons.size() * bw + (buttons.size() - 1) * gap);
    short width = std::max<short>(static_cast<short>(textX + textW + 10), static_cast<short>(rowW + 20));
    short height = static_cast<short>(10 + textH + 10 + bh + 8);

    std::string bodyUtf8 = WideToUtf8(body), titleUtf8 = WideToUtf8(title);
    std::vector<plat::res::DialogControl> controls;
    controls.push_back({-1, "Static", bodyUtf8.c_str(), WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0,
                        {textX, 10, textW, textH}});
    short x = static_cast<short>((width - rowW) / 2);
    for (size_t i = 0; i < buttons.size(); ++i) {
        DWORD s = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == defIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) |
                  (i == 0 ? WS_GROUP : 0);
        controls.push_back({buttons[i].id, "Button", buttons[i].label, s, 0,
                            {static_cast<short>(x + i * (bw + gap)), static_cast<short>(height - bh - 8), bw, bh}});
    }
    plat::res::Dialog tmpl{};
    tmpl.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
    tmpl.rect = {0, 0, width, height};
    tmpl.fontName = "MS UI Gothic";
    tmpl.fontSize = 9;
    tmpl.caption = titleUtf8.c_str();
    tmpl.controls.rows = controls.data();
    tmpl.controls.count = controls.size();

    MessageBeep(type & MB_ICONMASK);
    HWND dlg = CreateDialogFromTemplate(nullptr, &tmpl, owner, BoxProc, reinterpret_cast<LPARAM>(&st));
    int answer = st.defaultId;
    if (dlg) {
        // The box is owned by the owner's top-level window, and disables that window and the
        // windows that own it (a child window passed as the owner would leave the rest of its
        // window clickable, a pop-up the main window).
        const std::vector<HWND> disabled = DisableModalOwners(dlg);
        if (plat::gui::PresenterIsHeadless()) {
            // Answer from what is already queued (a key pressed into the box), then from the
            // script, then with the default button; never wait for a user who is not there.
            int scripted = 0;
            {
                std::lock_guard lock(g_lock);
                if (!g_script.empty()) {
                    scripted = g_script.front();
                    g_script.pop_front();
                }
            }
            ShowWindow(dlg, SW_SHOWNORMAL);
            MSG msg;
            for (int guard = 0; guard < 100000 && !DialogEnded(dlg) && IsWindow(dlg); ++guard) {
                if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    if (RunOneIdleAction()) continue;
                    break;
                }
                if (msg.message == WM_QUIT) {
                    PostQuitMessage(static_cast<int>(msg.wParam));
                    break;
                }
                if (!IsDialogMessageW(dlg, &msg)) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
            }
            if (!DialogEnded(dlg) && IsWindow(dlg)) EndDialog(dlg, scripted ? scripted : st.defaultId);
            answer = static_cast<int>(RunModalLoop(dlg, nullptr));
        } else {
            answer = static_cast<int>(RunModalLoop(dlg, nullptr));
        }
        EnableModalOwners(disabled);
        if (IsWindow(dlg)) DestroyWindow(dlg);
    }
    if (plat::gui::HeadlessReport() && plat::gui::PresenterIsHeadless()) {
        static const char* const kAnswers[] = {"none", "OK", "Cancel", "Abort", "Retry", "Ignore",
                                               "Yes", "No", "Close", "Help", "Try Again", "Continue"};
        std::string line = bodyUtf8;
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        std::fprintf(stderr, "headless: message box \"%s\": %s -> %s\n", titleUtf8.c_str(), line.c_str(),
                     answer >= 0 && answer <= 11 ? kAnswers[answer] : "?");
    }
    {
        std::lock_guard lock(g_lock);
        g_log.push_back({body, title, type, answer});
    }
    plat::gui::AppendMessageBoxLogFile(body);
    return answer;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    std::wstring t = text ? plat::AnsiToWide(text) : L"", c = caption ? plat::AnsiToWide(caption) : L"";
    return MessageBoxW(owner, text ? t.c_str() : nullptr, caption ? c.c_str() : nullptr, type);
}
