// Dialogs from templates driven by injected keys and clicks: tab order, Enter/Esc, radio
// groups, nested modal dialogs, owner drawing, edit and combo notifications, message boxes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/gui/mfc/test_ids.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/test_input.h"
#include "platform/resources/resources.h"

using namespace plat::gui;

namespace {

struct Record {
    std::vector<std::pair<int, int>> commands;  // (id, code)
    std::vector<DRAWITEMSTRUCT> draws;
    std::vector<int> focusIds;
    std::wstring nameOnOk;
    INT_PTR inner = 0;
};

Record* g_rec = nullptr;

INT_PTR FormProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: return TRUE;
        case WM_DRAWITEM:
            if (g_rec) g_rec->draws.push_back(*reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_COMMAND:
            if (g_rec) g_rec->commands.push_back({LOWORD(wParam), HIWORD(wParam)});
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                if (g_rec && LOWORD(wParam) == IDOK) {
                    wchar_t buf[64] = {};
                    GetDlgItemTextW(h, IDC_NAME, buf, 64);
                    g_rec->nameOnOk = buf;
                }
                EndDialog(h, LOWORD(wParam));
            }
            return TRUE;
        default: return FALSE;
    }
}

void Key(UINT vk) {
    InputKey(vk, true);
    InputKey(vk, false);
}
int FocusId() { return GetDlgCtrlID(GetFocus()); }

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_rec = &rec;
        SetModalIdleBound(3000);
        ClearMessageBoxLog();
    }
    void TearDown() override { g_rec = nullptr; }
    Record rec;
};

bool HasCommand(const Record& r, int id, int code) {
    for (auto& c : r.commands)
        if (c.first == id && c.second == code) return true;
    return false;
}

// Loops of their own (a dialog re-checking a drive on a timer) read the headless bound back.
TEST_F(DialogTest, HeadlessIdleBoundReadBack) {
    EXPECT_EQ(GetModalIdleBound(), 3000u);
    SetModalIdleBound(1234);
    EXPECT_EQ(GetModalIdleBound(), 1234u);
    SetModalIdleBound(3000);
}

TEST_F(DialogTest, TabOrderFollowsTheTemplateAndEscapeCancels) {
    for (int i = 0; i < 8; ++i)
        RunWhenIdle([&] {
            rec.focusIds.push_back(FocusId());
            Key(VK_TAB);
        });
    RunWhenIdle([&] {
        rec.focusIds.push_back(FocusId());
        InputKey(VK_SHIFT, true);
        Key(VK_TAB);
    });
    RunWhenIdle([&] {
        InputKey(VK_SHIFT, false);
        rec.focusIds.push_back(FocusId());
        Key(VK_ESCAPE);
    });
    INT_PTR r = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_FORM), nullptr, FormProc, 0);
    EXPECT_EQ(r, IDCANCEL);
    // The static label has no tab stop; the group's later radio buttons have none either.
    std::vector<int> want = {IDC_NAME, IDC_NOTES, IDC_CHECK, IDC_RADIO1, IDC_COMBO,
                             IDC_OWNERDRAW, IDOK, IDCANCEL, IDC_NAME, IDCANCEL};
    EXPECT_EQ(rec.focusIds, want);
}

TEST_F(DialogTest, EnterClicksTheDefaultButtonAfterTyping) {
    RunWhenIdle([] {
        for (wchar_t c : std::wstring(L"Disc 1")) InputChar(c);
    });
    RunWhenIdle([] { Key(VK_RETURN); });
    INT_PTR r = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_FORM), nullptr, FormProc, 0);
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(rec.nameOnOk, L"Disc 1");
    EXPECT_TRUE(HasCommand(rec, IDC_NAME, EN_CHANGE));
}

TEST_F(DialogTest, ArrowKeysMoveAndCheckWithinARadioGroupAndSpaceToggles) {
    HWND dlg = nullptr;
    RunWhenIdle([&] {
        dlg = GetActiveWindow();
        SendMessageW(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dlg, IDC_RADIO1)), TRUE);
        Key(VK_DOWN);
    });
    RunWhenIdle([&] {
        EXPECT_EQ(FocusId(), IDC_RADIO2);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_RADIO2), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_RADIO1), BST_UNCHECKED);
        Key(VK_DOWN);
        Key(VK_DOWN);  // wraps inside the group
    });
    RunWhenIdle([&] {
        EXPECT_EQ(FocusId(), IDC_RADIO1);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_RADIO3), BST_UNCHECKED);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_RADIO1), BST_CHECKED);
        SetFocus(GetDlgItem(dlg, IDC_CHECK));
        Key(VK_SPACE);
    });
    RunWhenIdle([&] {
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_CHECK), BST_CHECKED);
        Key(VK_ESCAPE);
    });
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_FORM), nullptr, FormProc, 0), IDCANCEL);
    EXPECT_TRUE(HasCommand(rec, IDC_CHECK, BN_CLICKED));
}

TEST_F(DialogTest, ModalDialogInsideAModalDialogDisablesItsOwner) {
    HWND outer = nullptr;
    bool outerDisabledDuringInner = false, outerEnabledAfter = false;
    RunWhenIdle([&] {
        outer = GetActiveWindow();
        rec.inner = DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_FORM), outer, FormProc, 0);
    });
    RunWhenIdle([&] {
        outerDisabledDuringInner = !IsWindowEnabled(outer) && GetActiveWindow() != outer;
        Key(VK_ESCAPE);
    });
    RunWhenIdle([&] {
        outerEnabledAfter = IsWindowEnabled(outer) != FALSE;
        Key(VK_RETURN);
    });
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_FORM), nullptr, FormProc, 0), IDOK);
    EXPECT_EQ(rec.inner, IDCANCEL);
    EXPECT_TRUE(outerDisabledDuringInner);
    EXPECT_TRUE(outerEnabledAfter);
}

TEST_F(DialogTest, OwnerDrawnButtonIsDrawnByItsParentAndClickedByMouse) {
    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_FORM), nullptr, FormProc, 0);
    ASSERT_TRUE(dlg);
    ShowWindow(dlg, SW_SHOW);
    test::PumpMessages();
    ASSERT_FALSE(rec.draws.empty());
    EXPECT_EQ(rec.draws.back().CtlType, static_cast<UINT>(ODT_BUTTON));
    EXPECT_EQ(rec.draws.back().CtlID, static_cast<UINT>(IDC_OWNERDRAW));
    HWND button = GetDlgItem(dlg, IDC_OWNERDRAW);
    RECT rc;
    GetWindowRect(button, &rc);
    rec.draws.clear();
    test::MouseDown(rc.left + 5, rc.top + 5);
    bool sawSelected = false;
    for (auto& d : rec.draws) sawSelected |= (d.itemState & ODS_SELECTED) != 0;
    EXPECT_TRUE(sawSelected);
    test::MouseUp(rc.left + 5, rc.top + 5);
    EXPECT_TRUE(HasCommand(rec, IDC_OWNERDRAW, BN_CLICKED));
    DestroyWindow(dlg);
}

TEST_F(DialogTest, SetWindowTextSendsEnChangeForASingleLineEditOnly) {
    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_FORM), nullptr, FormProc, 0);
    ASSERT_TRUE(dlg);
    rec.commands.clear();
    SetDlgItemTextW(dlg, IDC_NAME, L"abc");
    EXPECT_TRUE(HasCommand(rec, IDC_NAME, EN_UPDATE));
    EXPECT_TRUE(HasCommand(rec, IDC_NAME, EN_CHANGE));
    rec.commands.clear();
    SetDlgItemTextW(dlg, IDC_NOTES, L"line\r\nline");
    EXPECT_FALSE(HasCommand(rec, IDC_NOTES, EN_CHANGE));
    EXPECT_FALSE(HasCommand(rec, IDC_NOTES, EN_UPDATE));

    // Limits, selection and the clipboard.
    HWND edit = GetDlgItem(dlg, IDC_NAME);
    SendMessageW(edit, EM_LIMITTEXT, 5, 0);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    rec.commands.clear();
    SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"123456789"));
    wchar_t buf[32] = {};
    GetWindowTextW(edit, buf, 32);
    EXPECT_STREQ(buf, L"12345");
    EXPECT_TRUE(HasCommand(rec, IDC_NAME, EN_MAXTEXT));
    EXPECT_TRUE(HasCommand(rec, IDC_NAME, EN_CHANGE));
    SendMessageW(edit, EM_SETSEL, 1, 3);
    DWORD s = 0, e = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    EXPECT_EQ(s, 1u);
    EXPECT_EQ(e, 3u);
    SendMessageW(edit, WM_CUT, 0, 0);
    EXPECT_EQ(GetClipboardText(), L"23");
    SendMessageW(edit, EM_SETSEL, 0, 0);
    SendMessageW(edit, WM_PASTE, 0, 0);
    GetWindowTextW(edit, buf, 32);
    EXPECT_STREQ(buf, L"23145");
    SetFocus(edit);
    test::PressKey(VK_END);
    test::PressKey(VK_BACK);
    GetWindowTextW(edit, buf, 32);
    EXPECT_STREQ(buf, L"2314");
    rec.commands.clear();
    SetFocus(GetDlgItem(dlg, IDC_NOTES));
    EXPECT_TRUE(HasCommand(rec, IDC_NAME, EN_KILLFOCUS));
    DestroyWindow(dlg);
}

TEST_F(DialogTest, ComboSelectionNotificationsFromKeysAndMouse) {
    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_FORM), nullptr, FormProc, 0);
    ASSERT_TRUE(dlg);
    ShowWindow(dlg, SW_SHOW);
    HWND combo = GetDlgItem(dlg, IDC_COMBO);
    for (const wchar_t* s : {L"DVD-R", L"BD-R", L"CD-R"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    wchar_t buf[32] = {};
    SendMessageW(combo, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(buf));
    EXPECT_STREQ(buf, L"BD-R");  // CBS_SORT
    rec.commands.clear();
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    EXPECT_FALSE(HasCommand(rec, IDC_COMBO, CBN_SELCHANGE));
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 7, 0), CB_ERR);
    SendMessageW(combo, CB_SETCURSEL, 0, 0);

    SetFocus(combo);
    test::PressKey(VK_DOWN);
    EXPECT_TRUE(HasCommand(rec, IDC_COMBO, CBN_SELCHANGE));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);

    rec.commands.clear();
    RECT rc;
    GetWindowRect(combo, &rc);
    test::Click(rc.left + 5, rc.top + 5);
    EXPECT_TRUE(HasCommand(rec, IDC_COMBO, CBN_DROPDOWN));
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), TRUE);
    int itemHeight = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
    int fieldHeight = static_cast<int>(SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0)) + 6;
    test::Click(rc.left + 5, rc.top + fieldHeight + 1 + 2 * itemHeight + itemHeight / 2);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    std::vector<int> codes;
    for (auto& c : rec.commands)
        if (c.first == IDC_COMBO) codes.push_back(c.second);
    std::vector<int> want = {CBN_DROPDOWN, CBN_SELCHANGE, CBN_SELENDOK, CBN_CLOSEUP};
    EXPECT_EQ(codes, want);
    EXPECT_EQ(SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0), FALSE);
    DestroyWindow(dlg);
}

// An owner that reads its rows back while it draws them, as owner-drawn lists do.
INT_PTR ReadingOwnerProc(HWND, UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message != WM_DRAWITEM) return FALSE;
    auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    if (g_rec) g_rec->draws.push_back(*dis);
    const bool combo = dis->CtlType == ODT_COMBOBOX;
    HWND c = dis->hwndItem;
    const WPARAM row = dis->itemID;
    wchar_t text[32] = {};
    SendMessageW(c, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    SendMessageW(c, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
    SendMessageW(c, combo ? CB_GETITEMHEIGHT : LB_GETITEMHEIGHT, 0, 0);
    SendMessageW(c, combo ? CB_GETITEMDATA : LB_GETITEMDATA, row, 0);
    SendMessageW(c, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, row, 0);
    SendMessageW(c, combo ? CB_GETLBTEXT : LB_GETTEXT, row, reinterpret_cast<LPARAM>(text));
    SendMessageW(c, combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(text));
    FillRect(dis->hDC, &dis->rcItem, GetSysColorBrush(COLOR_WINDOW));
    DrawTextW(dis->hDC, text, -1, &dis->rcItem, DT_SINGLELINE | DT_VCENTER);
    return TRUE;
}

// Reading a list's rows changes nothing shown, so it asks for no paint: one invalidation of an
// owner-drawn combo box and list box draws each row once and the queue then runs dry.
TEST_F(DialogTest, OwnerReadingRowsWhileDrawingPaintsOnce) {
    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_FORM), nullptr, ReadingOwnerProc, 0);
    ASSERT_TRUE(dlg);
    const int comboId = 2001, listId = 2002;
    HWND combo = CreateWindowExW(0, L"ComboBox", L"",
                                 WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS, 10,
                                 10, 120, 100, dlg, reinterpret_cast<HMENU>(static_cast<INT_PTR>(comboId)), nullptr,
                                 nullptr);
    HWND list = CreateWindowExW(0, L"ListBox", L"", WS_CHILD | WS_VISIBLE | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS, 140,
                                10, 120, 100, dlg, reinterpret_cast<HMENU>(static_cast<INT_PTR>(listId)), nullptr,
                                nullptr);
    ASSERT_TRUE(combo);
    ASSERT_TRUE(list);
    for (const wchar_t* s : {L"Gothic", L"Mincho", L"Serif"}) {
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    }
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    ShowWindow(dlg, SW_SHOW);
    test::PumpMessages();
    auto drawsOf = [&](int id) {
        int n = 0;
        for (const auto& d : rec.draws) n += static_cast<int>(d.CtlID) == id;
        return n;
    };
    EXPECT_GE(drawsOf(comboId), 1);
    EXPECT_GE(drawsOf(listId), 3);

    rec.draws.clear();
    InvalidateRect(combo, nullptr, TRUE);
    InvalidateRect(list, nullptr, TRUE);
    test::PumpMessages();
    EXPECT_EQ(drawsOf(comboId), 1) << "the selection field, once";
    EXPECT_EQ(drawsOf(listId), 3) << "each row, once";
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE)) << "nothing is left to paint";

    // Changing the rows still repaints.
    rec.draws.clear();
    SendMessageW(combo, CB_SETCURSEL, 2, 0);
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Script"));
    test::PumpMessages();
    ASSERT_EQ(drawsOf(comboId), 1);
    for (const auto& d : rec.draws) {
        if (static_cast<int>(d.CtlID) == comboId) {
            EXPECT_EQ(d.itemID, 2u);
        }
    }
    EXPECT_EQ(drawsOf(listId), 4);
    DestroyWindow(dlg);
}

TEST_F(DialogTest, MessageBoxAnswersFromAKeyThenTheScriptThenTheDefault) {
    RunWhenIdle([] { Key('Y'); });
    EXPECT_EQ(MessageBoxW(nullptr, L"Overwrite the disc?", L"Writer", MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION),
              IDYES);
    ScriptMessageBoxAnswer(IDRETRY);
    EXPECT_EQ(MessageBoxW(nullptr, L"Drive not ready.", L"Writer", MB_RETRYCANCEL), IDRETRY);
    EXPECT_EQ(MessageBoxW(nullptr, L"Keep?", L"Writer", MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(MessageBoxA(nullptr, "Done.", nullptr, MB_OK), IDOK);
    RunWhenIdle([] { Key(VK_ESCAPE); });
    EXPECT_EQ(MessageBoxW(nullptr, L"Stop?", L"Writer", MB_OKCANCEL), IDCANCEL);
    auto log = MessageBoxLog();
    ASSERT_EQ(log.size(), 5u);
    EXPECT_EQ(log[0].text, L"Overwrite the disc?");
    EXPECT_EQ(log[0].answer, IDYES);
    EXPECT_EQ(log[3].caption, L"Error");
}

// A message box speaks the language of the process's interface, whatever the locale: its
// buttons and its default caption. The boxes are saved as PNGs for a person to look at.
TEST_F(DialogTest, MessageBoxSpeaksTheInterfaceLanguage) {
    const struct {
        const wchar_t* language;
        const char* png;
        const wchar_t* text;
        const wchar_t* caption;
        std::vector<std::pair<int, std::wstring>> buttons;
    } cases[] = {
        {L"ja-JP", "message_box_ja.png", L"ディスクを上書きしますか？", L"エラー",
         {{IDYES, L"はい(&Y)"}, {IDNO, L"いいえ(&N)"}, {IDCANCEL, L"キャンセル"}}},
        {L"en-US", "message_box_en.png", L"Overwrite the disc?", L"Error", {{IDYES, L"&Yes"}, {IDNO, L"&No"}, {IDCANCEL, L"Cancel"}}},
    };
    const char* pngDir = std::getenv("DVDSUITE_PNG_DIR");
    for (const auto& c : cases) {
        const std::wstring list = std::wstring(c.language) + L'\0';
        ASSERT_TRUE(SetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, list.c_str(), nullptr));
        std::vector<std::pair<int, std::wstring>> shown;
        RunWhenIdle([&] {
            HWND box = GetActiveWindow();
            for (const auto& b : c.buttons) {
                wchar_t text[64] = {};
                GetDlgItemTextW(box, b.first, text, 64);
                shown.push_back({b.first, text});
            }
            if (pngDir) {
                test::PumpMessages();
                test::SaveWindowPng(box, std::string(pngDir) + "/" + c.png);
            }
            Key(VK_ESCAPE);
        });
        EXPECT_EQ(MessageBoxW(nullptr, c.text, nullptr, MB_YESNOCANCEL | MB_ICONQUESTION), IDCANCEL);
        EXPECT_EQ(shown, c.buttons);
        ASSERT_FALSE(MessageBoxLog().empty());
        EXPECT_EQ(MessageBoxLog().back().caption, c.caption);
    }
    SetProcessPreferredUILanguages(MUI_LANGUAGE_NAME, nullptr, nullptr);
}

TEST_F(DialogTest, BadTemplatesWindowsAndIdsFailAsTheSystemDoes) {
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(999), nullptr, FormProc, 0), -1);
    EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_FORM), reinterpret_cast<HWND>(0x1234), FormProc, 0),
              nullptr);
    EXPECT_FALSE(EndDialog(reinterpret_cast<HWND>(0x1234), 1));
    RECT r{0, 0, 4, 8};
    EXPECT_FALSE(MapDialogRect(nullptr, &r));
    EXPECT_FALSE(CheckDlgButton(nullptr, 5, BST_CHECKED));
    BOOL ok = TRUE;
    EXPECT_EQ(GetDlgItemInt(nullptr, 5, &ok, TRUE), 0u);
    EXPECT_FALSE(ok);
}

TEST_F(DialogTest, DialogUnitsFollowTheTemplateFont) {
    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_FORM), nullptr, FormProc, 0);
    ASSERT_TRUE(dlg);
    RECT r{0, 0, 160, 120};
    ASSERT_TRUE(MapDialogRect(dlg, &r));
    RECT client;
    GetClientRect(dlg, &client);
    EXPECT_EQ(client.right, r.right);
    EXPECT_EQ(client.bottom, r.bottom);
    RECT edit;
    GetWindowRect(GetDlgItem(dlg, IDC_NAME), &edit);
    RECT du{50, 7, 150, 19};
    MapDialogRect(dlg, &du);
    POINT p{edit.left, edit.top};
    ScreenToClient(dlg, &p);
    EXPECT_EQ(p.x, du.left);
    EXPECT_EQ(p.y, du.top);
    SetDlgItemInt(dlg, IDC_NAME, static_cast<UINT>(-42), TRUE);
    BOOL ok = FALSE;
    EXPECT_EQ(static_cast<int>(GetDlgItemInt(dlg, IDC_NAME, &ok, TRUE)), -42);
    EXPECT_TRUE(ok);
    CheckRadioButton(dlg, IDC_RADIO1, IDC_RADIO3, IDC_RADIO2);
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_RADIO2), BST_CHECKED);
    DestroyWindow(dlg);
}

// A dialog made while another window of the program has the focus (a start-up picture before
// the main window) keeps the activation it takes when shown: the focus it saves for its next
// activation is one of its own controls, never the window that had the focus before it. So a
// click on it goes whole to its button even when the other window ends between the press and
// the release (the picture's timer), instead of the dialog's activation handing the focus to
// the dying window and taking it from the pressed button.
TEST_F(DialogTest, ADialogMadeWhileAnotherWindowHasTheFocusKeepsItsActivationAndItsClicks) {
    constexpr int kStart = 1100;
    static constexpr plat::res::DialogControl kStartPage[] = {
        {-1, "Static", "Welcome", WS_CHILD | WS_VISIBLE, 0, {7, 7, 60, 8}},
        {kStart, "Button", "Start", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, {7, 20, 60, 14}}};
    static constexpr plat::res::Dialog kNoTabStop = {0, DS_SETFONT | WS_POPUP | WS_CAPTION, 0, {0, 0, 120, 60},
                                                     "MS UI Gothic", 9, "Main", kStartPage};
    struct Case {
        const char* name;
        bool form;   // the form, whose controls take the focus; else a page where none does
        int button;  // the button clicked
    };
    for (const Case& c : {Case{"no control takes the focus", false, kStart}, Case{"a form", true, IDC_CHECK}}) {
        SCOPED_TRACE(c.name);
        rec.commands.clear();
        HWND other = CreateWindowExW(0, L"Static", L"picture", WS_POPUP | WS_VISIBLE, 500, 400, 200, 100, nullptr,
                                     nullptr, nullptr, nullptr);
        ASSERT_TRUE(other);
        SetFocus(other);
        ASSERT_EQ(GetFocus(), other);
        HWND dlg = c.form ? CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_FORM), nullptr, FormProc, 0)
                          : CreateDialogIndirectParamW(nullptr, &kNoTabStop, nullptr, FormProc, 0);
        ASSERT_TRUE(dlg);
        SetWindowPos(dlg, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(dlg, SW_SHOW);
        test::PumpMessages();
        EXPECT_EQ(GetActiveWindow(), dlg);
        EXPECT_NE(GetFocus(), other);

        HWND button = GetDlgItem(dlg, c.button);
        RECT r{};
        GetWindowRect(button, &r);
        const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        test::MoveMouse(x, y);
        test::MouseDown(x, y);
        test::PumpMessages();
        DestroyWindow(other);
        test::MouseUp(x, y);
        test::PumpMessages();
        EXPECT_TRUE(HasCommand(rec, c.button, BN_CLICKED)) << "the click reached the button";
        EXPECT_EQ(GetActiveWindow(), dlg) << "the other window's end leaves the dialog active";
        EXPECT_EQ(GetFocus(), button);
        DestroyWindow(dlg);
    }
}

TEST_F(DialogTest, DemoDialogWithEveryControlSavesAsPng) {
    HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCEW(IDD_DEMO), nullptr, FormProc, 0);
    ASSERT_TRUE(dlg);
    HWND list = GetDlgItem(dlg, IDC_LIST);
    for (const wchar_t* s : {L"VIDEO_TS", L"AUDIO_TS", L"JACKET_P"}) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageW(list, LB_SETCURSEL, 1, 0);
    HWND combo = GetDlgItem(dlg, IDC_COMBO);
    for (const wchar_t* s : {L"4x", L"8x", L"16x"}) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
    SendMessageW(combo, CB_SETCURSEL, 1, 0);
    SetScrollRange(GetDlgItem(dlg, IDC_SCROLL), SB_CTL, 0, 10, FALSE);
    SetScrollPos(GetDlgItem(dlg, IDC_SCROLL), SB_CTL, 3, TRUE);
    CheckDlgButton(dlg, IDC_CHECK, BST_CHECKED);
    CheckRadioButton(dlg, IDC_RADIO1, IDC_RADIO2, IDC_RADIO1);
    ShowWindow(dlg, SW_SHOW);
    SetFocus(GetDlgItem(dlg, IDC_NAME));
    SendDlgItemMessageW(dlg, IDC_NAME, EM_SETSEL, 0, 2);
    test::PumpMessages();
    std::string dir = std::getenv("DVDSUITE_PNG_DIR") ? std::getenv("DVDSUITE_PNG_DIR")
                                                      : std::string(std::getenv("DVDSUITE_TEST_ROOT"));
    std::string path = dir + "/controls_demo.png";
    ASSERT_TRUE(test::SaveWindowPng(dlg, path));
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    // The dialog face is the button face colour; the list's selected row is highlighted.
    RECT item;
    SendMessageW(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&item));
    uint32_t px = test::ClientPixel(list, item.right - 3, (item.top + item.bottom) / 2);
    COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
    EXPECT_EQ(px, (static_cast<uint32_t>(GetRValue(hl)) << 16) | (GetGValue(hl) << 8) | GetBValue(hl));
    DestroyWindow(dlg);
}

}  // namespace
