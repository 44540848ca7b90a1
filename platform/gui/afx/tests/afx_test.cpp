// The class layer driven through real windows: message maps and reflection, CDialog with
// data exchange under injected keys and clicks, nested modal dialogs, message boxes,
// CWinApp with its profile, and the GDI wrappers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/afx/afxole.h"
#include "platform/gui/afx/afxwin.h"
#include "platform/gui/afx/tests/test_ids.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/gui/shell/shlobj.h"
#include "platform/gui/user/test_input.h"
#include "platform/registry/registry.h"

using namespace plat::gui;

namespace {

// Runs the window classes on real windows with injected keys and clicks, and checks them against
// what a user would see. DoModal blocks, so a test queues callbacks with RunWhenIdle beforehand.
// They run inside the modal loop, act on the dialog and store what they saw in local variables
// that are checked after the loop has ended. Small dialog and window classes record notifications,
// drawing and commands for these checks. The DialogTest fixture sets the idle bound and empties
// the message box log before each of its tests, and later groups cover the command line, message
// maps, GDI objects, regions and OLE start-up.
void Key(UINT vk) {
    InputKey(vk, true);
    InputKey(vk, false);
}
// Aims at the middle of the control in screen coordinates and presses and releases there. The
// control must exist, because the rectangle is not checked.
void ClickItem(HWND dlg, int id) {
    RECT r;
    GetWindowRect(GetDlgItem(dlg, id), &r);
    InputMouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    InputMouseButton(MouseButton::Left, true);
    InputMouseButton(MouseButton::Left, false);
}
void TypeChars(const wchar_t* text) {
    for (; *text; ++text) InputChar(*text);
}

// ---- Dialog with data exchange ---------------------------------------------------------------

class CFormDlg : public CDialog {
public:
    CFormDlg(CWnd* parent = nullptr) : CDialog(IDD_AFX_FORM, parent) {}
    CString m_name;
    int m_count = 0;
    int m_check = 0;
    int m_radio = 0;
    int m_combo = 0;
    // -1 stands for no selection, and it comes back unchanged if the list is left alone.
    int m_list = -1;
    std::vector<int> events;  // notification codes seen, by meaning below
    std::vector<UINT> drawn;  // control ids drawn through reflection
    // Lets each test run its own code from OnInitDialog or from the Open button without deriving
    // another dialog.
    std::function<void(CFormDlg*)> onInit;
    std::function<void(CFormDlg*)> onOpen;
    int changes = 0, selchanges = 0, lbsel = 0;

    BOOL OnInitDialog() override {
        // The lists are filled before the base call, because that call moves the member values
        // into the controls. An index such as m_combo = 1 can be selected only once the entry
        // exists.
        CComboBox* combo = static_cast<CComboBox*>(GetDlgItem(IDC_AFX_COMBO));
        combo->AddString(L"Auto");
        combo->AddString(L"2x");
        combo->AddString(L"4x");
        SendDlgItemMessage(IDC_AFX_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"one"));
        SendDlgItemMessage(IDC_AFX_LIST, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"two"));
        CDialog::OnInitDialog();
        if (onInit) onInit(this);
        return TRUE;
    }
    // The same calls run in both directions, and pDX decides which. m_radio is the index within
    // the group that starts at IDC_AFX_RADIO1, so 2 means the third button.
    void DoDataExchange(CDataExchange* pDX) override {
        DDX_Text(pDX, IDC_AFX_NAME, m_name);
        DDX_Text(pDX, IDC_AFX_COUNT, m_count);
        DDX_Check(pDX, IDC_AFX_CHECK, m_check);
        DDX_Radio(pDX, IDC_AFX_RADIO1, m_radio);
        DDX_CBIndex(pDX, IDC_AFX_COMBO, m_combo);
        DDX_LBIndex(pDX, IDC_AFX_LIST, m_list);
    }
    void OnNameChange() { ++changes; }
    void OnNotesChange() { ++changes; }
    void OnComboSel() { ++selchanges; }
    void OnListSel() { ++lbsel; }
    void OnOpen() {
        if (onOpen) onOpen(this);
    }
    DECLARE_MESSAGE_MAP()
};

// Edits, combo, list and button report to the counters and to onOpen. What is not listed here,
// such as OK and Cancel, goes on to CDialog.
BEGIN_MESSAGE_MAP(CFormDlg, CDialog)
    ON_EN_CHANGE(IDC_AFX_NAME, &CFormDlg::OnNameChange)
    ON_EN_CHANGE(IDC_AFX_NOTES, &CFormDlg::OnNotesChange)
    ON_CBN_SELCHANGE(IDC_AFX_COMBO, &CFormDlg::OnComboSel)
    ON_LBN_SELCHANGE(IDC_AFX_LIST, &CFormDlg::OnListSel)
    ON_BN_CLICKED(IDC_AFX_OPEN, &CFormDlg::OnOpen)
END_MESSAGE_MAP()

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The bound and the log are shared by the whole process. Tests count the log's entries
        // exactly, so boxes left from an earlier test would break them.
        SetModalIdleBound(3000);
        ClearMessageBoxLog();
    }
};

// Follows values in and out of the dialog. Name, count, check, radio and combo start as MY_DVD, 3,
// 0, 2 and 1, and after typing, clicking and Enter they must be DISC2, 42, 1, 1 and 2. The
// untouched list stays at -1.
TEST_F(DialogTest, DataExchangeRoundTripThroughTypedKeysAndClicks) {
    CFormDlg dlg;
    dlg.m_name = L"MY_DVD";
    dlg.m_count = 3;
    dlg.m_check = 0;
    dlg.m_radio = 2;
    dlg.m_combo = 1;
    CString shownName;
    int shownRadio = -1;
    RunWhenIdle([&] {
        // Values went in on OnInitDialog.
        dlg.GetDlgItemText(IDC_AFX_NAME, shownName);
        shownRadio = dlg.GetCheckedRadioButton(IDC_AFX_RADIO1, IDC_AFX_RADIO3);
        // The first tab stop has the focus: replace the name.
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_AFX_NAME);
        // Selects the whole text, so the typed characters replace the old value and are not added
        // to it.
        SendMessageW(GetFocus(), EM_SETSEL, 0, -1);
        TypeChars(L"DISC2");
        Key(VK_TAB);
        SendMessageW(GetFocus(), EM_SETSEL, 0, -1);
        TypeChars(L"42");
        ClickItem(dlg.m_hWnd, IDC_AFX_CHECK);
        ClickItem(dlg.m_hWnd, IDC_AFX_RADIO2);
    });
    RunWhenIdle([&] {
        // The combo gets the focus directly, and one Down moves its selection from index 1 to 2.
        dlg.GetDlgItem(IDC_AFX_COMBO)->SetFocus();
        Key(VK_DOWN);
    });
    RunWhenIdle([&] { Key(VK_RETURN); });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(shownName, CString(L"MY_DVD"));
    EXPECT_EQ(shownRadio, IDC_AFX_RADIO3);
    EXPECT_EQ(dlg.m_name, CString(L"DISC2"));
    EXPECT_EQ(dlg.m_count, 42);
    EXPECT_EQ(dlg.m_check, 1);
    EXPECT_EQ(dlg.m_radio, 1);
    EXPECT_EQ(dlg.m_combo, 2);
    EXPECT_EQ(dlg.m_list, -1);
    // DoModal leaves no window handle behind, so the object no longer refers to the closed dialog.
    EXPECT_EQ(dlg.m_hWnd, nullptr);
}

// OK reads the fields, and "12x" is no integer, so a message box opens inside the click's
// handling. The second callback answers that box. The third finds the dialog still open with the
// focus on the faulty field and enters a good value.
TEST_F(DialogTest, BadIntegerFailsValidationAndKeepsTheDialogOpen) {
    CFormDlg dlg;
    bool stillOpen = false;
    int focusAfterFail = 0;
    HWND box = nullptr;
    RunWhenIdle([&] {
        dlg.SetDlgItemText(IDC_AFX_COUNT, L"12x");
        ClickItem(dlg.m_hWnd, IDOK);
    });
    // Runs inside the validation message box: answer it.
    RunWhenIdle([&] {
        box = GetActiveWindow();
        Key(VK_RETURN);
    });
    RunWhenIdle([&] {
        stillOpen = IsWindowVisible(dlg.m_hWnd) != FALSE;
        focusAfterFail = GetDlgCtrlID(GetFocus());
        // Blanks around the number are accepted: " -7 " is read as -7. The log holds a single
        // entry at the end, so this value raised no second box.
        dlg.SetDlgItemText(IDC_AFX_COUNT, L" -7 ");
        Key(VK_RETURN);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_NE(box, nullptr);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(focusAfterFail, IDC_AFX_COUNT);
    EXPECT_EQ(dlg.m_count, -7);
    auto log = MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, L"Please enter an integer.");
}

TEST_F(DialogTest, NotificationsReachTheMapForSetTextAndKeys) {
    CFormDlg dlg;
    int afterSingle = -1, afterMulti = -1, afterType = -1;
    RunWhenIdle([&] {
        // Filling the dialog may already have changed the edit fields, so counting starts from
        // zero here.
        dlg.changes = 0;
        dlg.GetDlgItem(IDC_AFX_NAME)->SetWindowText(L"abc");
        afterSingle = dlg.changes;
        dlg.GetDlgItem(IDC_AFX_NOTES)->SetWindowText(L"line");
        afterMulti = dlg.changes;
        dlg.GetDlgItem(IDC_AFX_NOTES)->SetFocus();
        TypeChars(L"x");
    });
    RunWhenIdle([&] {
        // Read one callback later, when the character typed into the notes field has been handled.
        afterType = dlg.changes;
        dlg.GetDlgItem(IDC_AFX_COMBO)->SetFocus();
        // Two steps down from index 0 select 1 and then 2, which makes the two notifications
        // expected in selchanges.
        Key(VK_DOWN);
        Key(VK_DOWN);
    });
    RunWhenIdle([&] {
        dlg.SendDlgItemMessage(IDC_AFX_COMBO, CB_SETCURSEL, 0);  // no notification from a program's change
        dlg.GetDlgItem(IDC_AFX_LIST)->SetFocus();
        Key(VK_DOWN);
    });
    RunWhenIdle([&] { Key(VK_ESCAPE); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(afterSingle, 1);  // single-line: WM_SETTEXT notifies
    EXPECT_EQ(afterMulti, 1);   // multi-line: it does not
    EXPECT_EQ(afterType, 2);    // typed text does, on either
    EXPECT_EQ(dlg.selchanges, 2);
    EXPECT_EQ(dlg.lbsel, 1);
    EXPECT_EQ(dlg.m_combo, 0);  // cancelled: no data taken back
}

// An owner-drawn button subclass attached with DDX_Control gets the parent's WM_DRAWITEM.
class CSwatchButton : public CButton {
public:
    std::vector<DRAWITEMSTRUCT> draws;
    COLORREF colour = RGB(200, 30, 40);
    void DrawItem(LPDRAWITEMSTRUCT dis) override {
        // Keeps a copy, because the structure belongs to the message and is gone when the handler
        // returns.
        draws.push_back(*dis);
        // A temporary wrapper is enough here. It does not own the DC, which belongs to whoever
        // sent the message.
        CDC* dc = CDC::FromHandle(dis->hDC);
        CBrush brush(colour);
        dc->FillRect(&dis->rcItem, &brush);
    }
};

class CSwatchDlg : public CFormDlg {
public:
    CSwatchButton m_swatch;
    int parentDraws = 0;
    void DoDataExchange(CDataExchange* pDX) override {
        // Ties m_swatch to the control before the other fields are exchanged, so the button's own
        // DrawItem is in place when it is painted.
        DDX_Control(pDX, IDC_AFX_OWNERDRAW, m_swatch);
        CFormDlg::DoDataExchange(pDX);
    }
    // Counts draw messages that the dialog itself handles. The test expects 0, because the button
    // takes them first.
    void OnDrawItem(int, LPDRAWITEMSTRUCT) { ++parentDraws; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CSwatchDlg, CFormDlg)
    ON_WM_DRAWITEM()
END_MESSAGE_MAP()

TEST_F(DialogTest, DrawItemIsReflectedToTheOwnerDrawnButton) {
    CSwatchDlg dlg;
    uint32_t pixel = 0;
    bool kindOk = false;
    RunWhenIdle([&] {
        // Forces the painting to happen now, so the button has been drawn before its pixel is
        // read.
        UpdateWindow(dlg.m_hWnd);
        test::PumpMessages();
        RECT r;
        dlg.m_swatch.GetClientRect(&r);
        // ClientPixel gives red in the high byte: RGB(200, 30, 40) is C8, 1E, 28 in hex, hence
        // 0xC81E28. As a COLORREF the same colour would be 0x281EC8.
        pixel = test::ClientPixel(dlg.m_swatch.m_hWnd, r.right / 2, r.bottom / 2);
        // The handle must lead to the member itself, not to a temporary object. CSwatchButton
        // declares no runtime class of its own, so it counts as a CButton, and it must not pass
        // for a CDialog.
        kindOk = CWnd::FromHandle(dlg.m_swatch.m_hWnd) == &dlg.m_swatch &&
                 dlg.m_swatch.IsKindOf(RUNTIME_CLASS(CButton)) && !dlg.m_swatch.IsKindOf(RUNTIME_CLASS(CDialog));
        dlg.EndDialog(IDCANCEL);
    });
    dlg.DoModal();
    ASSERT_FALSE(dlg.m_swatch.draws.empty());
    EXPECT_EQ(dlg.m_swatch.draws[0].CtlType, (UINT)ODT_BUTTON);
    EXPECT_EQ(dlg.m_swatch.draws[0].CtlID, (UINT)IDC_AFX_OWNERDRAW);
    EXPECT_EQ(dlg.parentDraws, 0);
    EXPECT_EQ(pixel, 0xC81E28u);
    EXPECT_TRUE(kindOk);
    EXPECT_EQ(dlg.m_swatch.m_hWnd, nullptr);  // detached when the dialog went
}

class CInnerDlg : public CDialog {
public:
    explicit CInnerDlg(CWnd* parent) : CDialog(IDD_AFX_INNER, parent) {}
    CString m_text;
    void DoDataExchange(CDataExchange* pDX) override { DDX_Text(pDX, IDC_AFX_NAME, m_text); }
};

// The inner dialog runs its own modal loop inside the outer dialog's button handler. The outer
// dialog must be disabled while the inner one is up and enabled again once its DoModal has
// returned.
TEST_F(DialogTest, ModalDialogRunsInsideAnotherDialogsHandler) {
    CFormDlg outer;
    INT_PTR innerResult = 0;
    CString innerText;
    // Both start with the wrong answer, so the test also fails if the callback or the handler
    // never runs.
    BOOL ownerEnabledDuring = TRUE, ownerEnabledAfter = FALSE;
    outer.onOpen = [&](CFormDlg* self) {
        CInnerDlg inner(self);
        // Queued before inner.DoModal, so it runs in the inner loop, and the keys go to the inner
        // dialog's text field.
        RunWhenIdle([&] {
            ownerEnabledDuring = self->IsWindowEnabled();
            TypeChars(L"nested");
            Key(VK_RETURN);
        });
        innerResult = inner.DoModal();
        innerText = inner.m_text;
        ownerEnabledAfter = self->IsWindowEnabled();
        // The handler is about to return to the outer loop, and this Escape then closes the outer
        // dialog.
        RunWhenIdle([&] { Key(VK_ESCAPE); });
    };
    RunWhenIdle([&] {
        outer.GetDlgItem(IDC_AFX_OPEN)->SetFocus();
        // Space presses the focused button, which starts onOpen through the message map.
        Key(VK_SPACE);
    });
    EXPECT_EQ(outer.DoModal(), IDCANCEL);
    EXPECT_EQ(innerResult, IDOK);
    EXPECT_EQ(innerText, CString(L"nested"));
    EXPECT_FALSE(ownerEnabledDuring);
    EXPECT_TRUE(ownerEnabledAfter);
}

// A modal box opened without a parent while a dialog of the main window is up belongs to
// that dialog: it disables it, and when Enter closes the box the dialog's control has the
// focus again, so Escape closes the dialog (not the main window).
TEST_F(DialogTest, ABoxWithoutParentBelongsToTheDialogActiveLast) {
    CWinApp app(L"AfxFocusTest");
    CFormDlg main;
    // Makes the first dialog the application's main window. It is the wrong owner that the box
    // could fall back on, while the right one is the dialog active last.
    app.m_pMainWnd = &main;
    INT_PTR saveResult = 0, boxResult = 0;
    HWND save = nullptr, boxOwner = nullptr, focusBefore = nullptr, focusAfter = nullptr;
    BOOL saveEnabledDuringBox = TRUE, mainOpenAfterSave = FALSE;
    main.onOpen = [&](CFormDlg* self) {
        CInnerDlg saveDlg(self);
        // Three loops are nested here: main, the save dialog and the box. This callback runs in
        // the save dialog's loop and blocks in box.DoModal until the callback inside it presses
        // Enter.
        RunWhenIdle([&] {
            save = saveDlg.m_hWnd;
            focusBefore = GetFocus();
            CInnerDlg box(nullptr);
            RunWhenIdle([&] {
                // Asks the system for the owner of the active window, here the box, to check the
                // real window relation and not just the objects.
                boxOwner = ::GetWindow(GetActiveWindow(), GW_OWNER);
                saveEnabledDuringBox = ::IsWindowEnabled(save);
                Key(VK_RETURN);
            });
            boxResult = box.DoModal();
            // Taken right after the box has closed and compared with focusBefore: the same control
            // must have the focus, or the Escape below would go to another window.
            focusAfter = GetFocus();
            RunWhenIdle([&] { Key(VK_ESCAPE); });
        });
        saveResult = saveDlg.DoModal();
        mainOpenAfterSave = ::IsWindow(self->m_hWnd);
        RunWhenIdle([&] {
            app.m_pMainWnd = nullptr;  // its end would end the program (a quit message)
            Key(VK_ESCAPE);
        });
    };
    RunWhenIdle([&] {
        main.GetDlgItem(IDC_AFX_OPEN)->SetFocus();
        Key(VK_SPACE);
    });
    EXPECT_EQ(main.DoModal(), IDCANCEL);
    EXPECT_EQ(boxResult, IDOK);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(boxOwner, save);
    EXPECT_FALSE(saveEnabledDuringBox);
    EXPECT_NE(focusBefore, nullptr);
    EXPECT_EQ(focusAfter, focusBefore);
    EXPECT_EQ(saveResult, IDCANCEL);
    EXPECT_TRUE(mainOpenAfterSave);
}

// A dialog whose template does not centre it still opens centred, on its owner or without
// one on the screen, unless its OnInitDialog placed it.
TEST_F(DialogTest, ModalDialogsOpenCentredUnlessTheyPlaceThemselves) {
    class CPlacedDlg : public CDialog {
    public:
        explicit CPlacedDlg(CWnd* parent) : CDialog(IDD_AFX_PLACED, parent) {}
        // A negative x means that the dialog does not move itself and centring is expected.
        POINT moveTo{-1, -1};
        RECT shown{};
        BOOL OnInitDialog() override {
            CDialog::OnInitDialog();
            // Moves after the base call, as a program would. SWP_NOSIZE makes the two zero sizes
            // irrelevant.
            if (moveTo.x >= 0) SetWindowPos(nullptr, moveTo.x, moveTo.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            return TRUE;
        }
    };
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, (LPCWSTR) nullptr, L"owner", WS_POPUP | WS_VISIBLE, 500, 300, 400, 300, nullptr,
                               nullptr));
    const SIZE desk = GetDesktopSize();
    // The owner lies at 500, 300 and measures 400 by 300, so its centre is 500 + 200 = 700 and 300
    // + 150 = 450. The last case places itself at 30, 40, and its centre is not looked at.
    struct Case {
        CWnd* parent;
        POINT moveTo;
        POINT centre;  // where the dialog's centre must be (+-1)
    } cases[] = {
        {nullptr, {-1, -1}, {desk.cx / 2, desk.cy / 2}},
        {&owner, {-1, -1}, {700, 450}},
        {&owner, {30, 40}, {-1, -1}},
    };
    for (const Case& c : cases) {
        CPlacedDlg dlg(c.parent);
        dlg.moveTo = c.moveTo;
        RunWhenIdle([&] {
            // The rectangle has to be read while the dialog is open, since no window is left after
            // DoModal.
            dlg.GetWindowRect(&dlg.shown);
            dlg.EndDialog(IDOK);
        });
        ASSERT_EQ(dlg.DoModal(), IDOK);
        const RECT& r = dlg.shown;
        if (c.moveTo.x >= 0) {
            EXPECT_EQ(r.left, c.moveTo.x);
            EXPECT_EQ(r.top, c.moveTo.y);
        } else {
            // One pixel of tolerance, because an odd size cannot be halved evenly in whole
            // numbers.
            EXPECT_NEAR((r.left + r.right) / 2, c.centre.x, 1) << (c.parent ? "owner" : "screen");
            EXPECT_NEAR((r.top + r.bottom) / 2, c.centre.y, 1) << (c.parent ? "owner" : "screen");
        }
    }
    owner.DestroyWindow();
}

TEST_F(DialogTest, MissingTemplateAndBadInputFailWithoutHarm) {
    CDialog missing(999u);
    // A template that cannot be found gives -1, which differs from IDOK and IDCANCEL, and leaves
    // no window behind.
    EXPECT_EQ(missing.DoModal(), -1);
    EXPECT_EQ(missing.m_hWnd, nullptr);
    CWnd w;
    // A number that is no window's handle must be refused by SubclassWindow and must not get a
    // temporary object from FromHandle.
    EXPECT_FALSE(w.SubclassWindow(reinterpret_cast<HWND>(0x1234)));
    EXPECT_FALSE(w.SubclassDlgItem(5, nullptr));
    EXPECT_EQ(CWnd::FromHandle(reinterpret_cast<HWND>(0x1234)), nullptr);
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
    EXPECT_FALSE(w.DestroyWindow());
}

// ---- Modal boxes block the window behind them ------------------------------------------------

class CClickCounter : public CWnd {
public:
    int clicks = 0;
    // A button sends its click to its direct parent, so each of the three windows counts its own
    // button. The base call keeps the normal routing.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (HIWORD(wParam) == BN_CLICKED) ++clicks;
        return CWnd::OnCommand(wParam, lParam);
    }
};

INT_PTR CALLBACK PlainBoxProc(HWND h, UINT message, WPARAM wParam, LPARAM) {
    // Closes on Cancel as well as OK, although the template has just an OK button, because the
    // test ends each box by posting IDCANCEL.
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(h, LOWORD(wParam));
        return TRUE;
    }
    // TRUE for WM_INITDIALOG lets the dialog manager set the focus. For other messages FALSE asks
    // for the default handling.
    return message == WM_INITDIALOG;
}

// Every kind of modal box blocks the main window behind it, whoever owns it: a child window of
// the main window (as a page of the program hands itself), a modeless pop-up of the main window
// (as the progress window is while a file is registered), or nobody given while that pop-up is
// the window active last. Clicks on the main window's controls, the page's and the pop-up's go
// nowhere while the box is up, the box stays above the main window when something brings the
// main window to the top, and the clicks reach all three again after the box.
TEST_F(DialogTest, EveryKindOfModalBoxBlocksClicksOnTheWindowBehind) {
    CWinApp app(L"AfxModalTest");
    CClickCounter frame, page, popup;
    ASSERT_TRUE(frame.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Behind", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10,
                               10, 1000, 700, nullptr, nullptr));
    app.m_pMainWnd = &frame;
    // The page starts 60 pixels down, which leaves a strip at the top for the main window's own
    // button.
    ASSERT_TRUE(page.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"", WS_CHILD | WS_VISIBLE, 0, 60, 980, 580,
                              frame.m_hWnd, reinterpret_cast<HMENU>(50)));
    // The pop-up lies over the middle of the main window, clear of its two buttons.
    ASSERT_TRUE(popup.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"", WS_POPUP | WS_BORDER | WS_VISIBLE, 150, 120, 800,
                               420, page.m_hWnd, nullptr));
    // A child window cannot own a pop-up, so the system uses the page's top-level window. The
    // later cases rely on this relation.
    ASSERT_EQ(::GetWindow(popup.m_hWnd, GW_OWNER), frame.m_hWnd);
    HWND frameButton = CreateWindowExW(0, L"Button", L"Settings", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24, frame.m_hWnd,
                                       reinterpret_cast<HMENU>(51), nullptr, nullptr);
    // Its top edge is 60 + 520 = 580 down in the main window, which itself starts at 10, so it
    // lies below the pop-up's lower edge at 120 + 420 = 540.
    HWND pageButton = CreateWindowExW(0, L"Button", L"+", WS_CHILD | WS_VISIBLE, 880, 520, 60, 24, page.m_hWnd,
                                      reinterpret_cast<HMENU>(52), nullptr, nullptr);
    // Sits in the lower right corner of the pop-up, away from the middle, where the boxes open.
    HWND popupButton = CreateWindowExW(0, L"Button", L"Stop", WS_CHILD | WS_VISIBLE, 700, 380, 80, 24, popup.m_hWnd,
                                       reinterpret_cast<HMENU>(53), nullptr, nullptr);
    ASSERT_TRUE(frameButton && pageButton && popupButton);
    const auto centre = [](HWND h) {
        RECT r;
        GetWindowRect(h, &r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    // Where a window stands in the Z-order of the top-level windows (0 on top).
    const auto depth = [](HWND h) {
        int n = 0;
        for (HWND w = GetTopWindow(nullptr); w && w != h; w = GetWindow(w, GW_HWNDNEXT)) ++n;
        return n;
    };

    static const plat::res::DialogControl kControls[] = {
        {IDOK, "Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {40, 30, 50, 14}},
    };
    static const plat::res::Dialog kPlainBox = {0, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION,
                                                0, {0, 0, 130, 50}, "MS UI Gothic", 9, "Box", kControls};
    // Each row is one way to ask for a box: the owner as a handle and as a CWnd, the window made
    // active first, and whether the pop-up is visible.
    const struct {
        const char* name;
        HWND owner;        // the owner handed to the box (or to no box: see `active`)
        CWnd* parentWnd;   // the same for CDialog
        HWND active;       // the window active when the box is asked for
        bool popupShown;
    } owners[] = {
        {"owned by a page of the main window", page.m_hWnd, &page, frame.m_hWnd, false},
        {"owned by a pop-up of the main window", popup.m_hWnd, &popup, popup.m_hWnd, true},
        {"no owner given, a pop-up of the main window active", nullptr, nullptr, popup.m_hWnd, true},
    };
    for (const auto& by : owners) {
        SCOPED_TRACE(by.name);
        // SW_SHOWNA shows the pop-up without activating it. Which window is active is decided just
        // before each box.
        popup.ShowWindow(by.popupShown ? SW_SHOWNA : SW_HIDE);
        const HWND owner = by.owner;
        wchar_t file[MAX_PATH] = {};
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = owner;
        ofn.lpstrFilter = L"All files\0*.*\0";
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        // Keeps the dialog from changing the process's current folder, which other tests share.
        ofn.Flags = OFN_NOCHANGEDIR;
        COLORREF custom[16] = {};
        CHOOSECOLORW cc{};
        cc.lStructSize = sizeof cc;
        cc.hwndOwner = owner;
        cc.lpCustColors = custom;
        LOGFONTW font{};
        CHOOSEFONTW cf{};
        cf.lStructSize = sizeof cf;
        cf.hwndOwner = owner;
        cf.lpLogFont = &font;
        BROWSEINFOW bi{};
        bi.hwndOwner = owner;
        // The order of the entries matters: findsItsOwner below refers to them by index.
        const struct {
            const char* kind;
            std::function<void()> run;
        } boxes[] = {
            {"MessageBox", [&] { MessageBoxW(owner, L"Behind?", L"Box", MB_OK); }},
            {"AfxMessageBox", [&] { AfxMessageBox(L"Behind?"); }},
            {"DialogBox", [&] { DialogBoxIndirectParamW(nullptr, &kPlainBox, owner, PlainBoxProc, 0); }},
            {"CDialog", [&] { CInnerDlg(by.parentWnd).DoModal(); }},
            {"GetOpenFileName", [&] { GetOpenFileNameW(&ofn); }},
            {"ChooseColor", [&] { ChooseColorW(&cc); }},
            {"ChooseFont", [&] { ChooseFontW(&cf); }},
            {"SHBrowseForFolder", [&] { CoTaskMemFree(SHBrowseForFolderW(&bi)); }},
        };
        // A box given no owner with a pop-up active: the framework's box and a dialog without
        // a parent find their owner themselves; the system's boxes take none.
        const bool findsItsOwner[] = {false, true, false, true, false, false, false, false};
        std::vector<HWND> buttons = {frameButton, pageButton};
        if (by.popupShown) buttons.push_back(popupButton);
        for (size_t i = 0; i < std::size(boxes); ++i) {
            const auto& box = boxes[i];
            // Entries 1 and 3, AfxMessageBox and CDialog, look for an owner themselves. So the row
            // without an owner runs 2 boxes and the other two rows 8 each, 18 in all.
            if (!by.owner && !findsItsOwner[i]) continue;
            SCOPED_TRACE(box.kind);
            frame.clicks = page.clicks = popup.clicks = 0;
            ::SetActiveWindow(by.active);
            HWND shown = nullptr;
            // These start with the failing answer, except coveredBehind, which collects hits. A
            // callback that does not run therefore cannot pass for success.
            bool enabledDuring = true, popupEnabledDuring = true, coveredBehind = false, aboveFrame = false;
            RunWhenIdle([&] {
                // The callback runs in the box's own loop, so the active window is the box
                // whatever kind it is.
                shown = GetActiveWindow();
                enabledDuring = frame.IsWindowEnabled();  // the owner's top-level window
                popupEnabledDuring = popup.IsWindowEnabled();
                RECT r;
                GetWindowRect(shown, &r);
                for (HWND button : buttons) {
                    const POINT p = centre(button);
                    // A click that lands on the box itself would prove nothing about blocking, so
                    // the test records whether the box covers a button.
                    coveredBehind = coveredBehind || PtInRect(&r, p);
                    InputMouseMove(p.x, p.y);
                    InputMouseButton(MouseButton::Left, true);
                    InputMouseButton(MouseButton::Left, false);
                }
                // The main window brought to the top takes what it owns along, the box above
                // whatever owns it.
                ::BringWindowToTop(frame.m_hWnd);
                // The box must be above the main window and, if the pop-up is shown, above that
                // too, even after the main window was brought to the top.
                aboveFrame = depth(shown) < depth(frame.m_hWnd) &&
                             (!by.popupShown || depth(shown) < depth(popup.m_hWnd));
                // Once the clicks are handled, the box is closed.
                RunWhenIdle([&] { PostMessageW(shown, WM_COMMAND, IDCANCEL, 0); });
            });
            // Blocks until the inner callback has posted IDCANCEL to the box.
            box.run();
            // Makes sure a box was really open: otherwise the active window would be one of the
            // test's own.
            EXPECT_NE(shown, frame.m_hWnd);
            EXPECT_NE(shown, popup.m_hWnd);
            EXPECT_FALSE(coveredBehind) << "the box lies over the buttons it is to block";
            EXPECT_FALSE(enabledDuring);
            if (by.popupShown) {
                EXPECT_FALSE(popupEnabledDuring);
            }
            EXPECT_TRUE(aboveFrame) << "the box sank behind the main window";
            EXPECT_EQ(frame.clicks, 0);
            EXPECT_EQ(page.clicks, 0);
            EXPECT_EQ(popup.clicks, 0);
            // Closing the box must enable the windows again, the hidden pop-up included.
            EXPECT_TRUE(frame.IsWindowEnabled());
            EXPECT_TRUE(popup.IsWindowEnabled());
            // With the box gone the same clicks reach them.
            for (HWND button : buttons) {
                const POINT p = centre(button);
                test::Click(p.x, p.y);
            }
            // Exactly one click each: the new one arrives, and the clicks made while the box was
            // up were dropped, not held back for later.
            EXPECT_EQ(frame.clicks, 1);
            EXPECT_EQ(page.clicks, 1);
            EXPECT_EQ(popup.clicks, by.popupShown ? 1 : 0);
        }
    }
    popup.DestroyWindow();
    // Cleared before the frame is destroyed, because the end of the main window would end the
    // program with a quit message and disturb later tests.
    app.m_pMainWnd = nullptr;
    frame.DestroyWindow();
}

// ---- Message boxes and the application ------------------------------------------------------

TEST_F(DialogTest, AfxMessageBoxAnswersYesFromAKey) {
    RunWhenIdle([] { Key('Y'); });
    // The default button is No, so IDYES shows that the Y key chose the answer and not the
    // default.
    EXPECT_EQ(AfxMessageBox(IDS_AFX_QUESTION, MB_YESNO | MB_DEFBUTTON2), IDYES);
    EXPECT_EQ(AfxMessageBox(L"Done."), IDOK);
    auto log = MessageBoxLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].text, L"Write the disc now?");
    // Neither call asks for an icon. The yes/no box gets the question mark and the plain OK box
    // the exclamation mark.
    EXPECT_EQ(log[0].type & MB_ICONMASK, (UINT)MB_ICONQUESTION);
    EXPECT_EQ(log[1].type & MB_ICONMASK, (UINT)MB_ICONEXCLAMATION);
}

class CTestApp : public CWinApp {
public:
    CTestApp() : CWinApp(L"AfxTestApp") {}
    INT_PTR dialogResult = 0;
    CString name;
    CCommandLineInfo cmd;
    BOOL InitInstance() override {
        // Has to come before the profile calls, because it sets the registry key under which they
        // read and write.
        SetRegistryKey(IDS_AFX_COMPANY);
        ParseCommandLine(cmd);
        CFormDlg dlg;
        m_pMainWnd = &dlg;
        dlg.m_name = GetProfileString(L"Settings", L"Name", L"first");
        RunWhenIdle([] {
            // The name field has the focus when the dialog opens. Selecting its text first makes
            // "saved" replace the value read from the profile.
            SendMessageW(GetFocus(), EM_SETSEL, 0, -1);
            TypeChars(L"saved");
            Key(VK_RETURN);
        });
        dialogResult = dlg.DoModal();
        WriteProfileString(L"Settings", L"Name", dlg.m_name.GetString());
        // The default of 0 makes the first run store 1, which the test reads back from the
        // registry.
        WriteProfileInt(L"Settings", L"Runs", static_cast<int>(GetProfileInt(L"Settings", L"Runs", 0)) + 1);
        // FALSE ends the program after the dialog, without entering the main message loop.
        return FALSE;
    }
};

TEST_F(DialogTest, WinAppRunsAModalDialogAndStoresItsProfileUnderTheRegistryKey) {
    {
        // The inner block limits the life of the application object, so that AfxGetApp can be
        // checked for null after its end.
        CTestApp app;
        EXPECT_EQ(AfxGetApp(), &app);
        // Real arrays and not literals, because argv takes pointers to characters that may be
        // written to.
        char arg0[] = "afxtest", arg1[] = "/dde", arg2[] = "my project.dvp";
        char* argv[] = {arg0, arg1, arg2};
        AfxWinMain(3, argv);
        EXPECT_EQ(app.dialogResult, IDOK);
        EXPECT_EQ(app.cmd.m_nShellCommand, (int)CCommandLineInfo::FileDDE);
        EXPECT_EQ(app.cmd.m_strFileName, CString(L"my project.dvp"));
        EXPECT_FALSE(app.cmd.m_bShowSplash);
        EXPECT_STREQ(app.m_pszRegistryKey, L"Dvdsuite Test Co");
        EXPECT_STREQ(app.m_pszProfileName, L"AfxTestApp");
        EXPECT_EQ(AfxGetMainWnd(), nullptr);  // the main window went with the dialog
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
    HKEY key = nullptr;
    // Opens the key directly, so the path of company, application and section is checked
    // independently of the profile methods that wrote it.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Dvdsuite Test Co\\AfxTestApp\\Settings", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    wchar_t buf[64] = {};
    DWORD size = sizeof(buf), type = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Name", nullptr, &type, reinterpret_cast<LPBYTE>(buf), &size), ERROR_SUCCESS);
    EXPECT_STREQ(buf, L"saved");
    DWORD runs = 0;
    // The query overwrites size with the length it returned, so it is set again for the number.
    size = sizeof(runs);
    EXPECT_EQ(RegQueryValueExW(key, L"Runs", nullptr, &type, reinterpret_cast<LPBYTE>(&runs), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_DWORD);
    // Expects that no earlier run left a value, since a stored 1 would have become 2.
    EXPECT_EQ(runs, 1u);
    RegCloseKey(key);
}

TEST(CommandLineInfo, StandardSwitchesAndFileName) {
    struct Case {
        // The flag tells a switch, with its mark already removed, from a plain argument. After PT
        // the first plain argument is the file and the second the printer. The mixed upper and
        // lower case shows that case does not matter. An empty list makes no call at all and must
        // leave FileNew.
        std::vector<std::pair<const wchar_t*, bool>> args;
        int command;
        const wchar_t* file;
        const wchar_t* printer;
    };
    const Case cases[] = {
        {{}, CCommandLineInfo::FileNew, L"", L""},
        {{{L"a.dvp", false}}, CCommandLineInfo::FileOpen, L"a.dvp", L""},
        {{{L"p", true}, {L"a.dvp", false}}, CCommandLineInfo::FilePrint, L"a.dvp", L""},
        {{{L"PT", true}, {L"a.dvp", false}, {L"Printer", false}}, CCommandLineInfo::FilePrintTo, L"a.dvp", L"Printer"},
        {{{L"unregserver", true}}, CCommandLineInfo::AppUnregister, L"", L""},
        {{{L"Register", true}}, CCommandLineInfo::AppRegister, L"", L""},
    };
    for (const auto& c : cases) {
        CCommandLineInfo info;
        for (size_t i = 0; i < c.args.size(); ++i)
            info.ParseParam(c.args[i].first, c.args[i].second, i + 1 == c.args.size());
        EXPECT_EQ(info.m_nShellCommand, c.command);
        EXPECT_EQ(info.m_strFileName, CString(c.file));
        EXPECT_EQ(info.m_strPrinterName, CString(c.printer));
    }
    CCommandLineInfo embedded;
    // Uses the narrow-character overload, which must reach the same parsing as the wide one.
    embedded.ParseParam("Embedding", TRUE, TRUE);
    EXPECT_TRUE(embedded.m_bRunEmbedded);
    EXPECT_FALSE(embedded.m_bShowSplash);
}

// The application's splitting tells the parser which mark made each switch, so a program can
// take "/home/me/disc.dfp" for a path while "-p" stays a switch.
TEST(CommandLineInfo, ParseCommandLineReportsEachSwitchMark) {
    struct Recorder : CCommandLineInfo {
        std::vector<std::pair<std::wstring, wchar_t>> seen;
        using CCommandLineInfo::ParseParam;
        void ParseParam(const wchar_t* p, BOOL bFlag, BOOL bLast) override {
            // The mark has to be read during the call, because it is 0 again once the line has
            // been parsed.
            seen.emplace_back(p, m_chSwitchMark);
            CCommandLineInfo::ParseParam(p, bFlag, bLast);
        }
    };
    struct LineApp : CWinApp {
        explicit LineApp(const wchar_t* line) : CWinApp(L"LineApp") { m_cmdLine = line; }
    };
    // The quotes keep the path with its blank in one piece. Its leading slash is still taken for a
    // switch mark, so it arrives as "home/me/my disc.dfp" with the mark '/', from which a program
    // can rebuild the path.
    LineApp app(L"-p \"/home/me/my disc.dfp\" /EZD plain.dfp");
    Recorder info;
    app.ParseCommandLine(info);
    const std::vector<std::pair<std::wstring, wchar_t>> expected = {
        {L"p", L'-'}, {L"home/me/my disc.dfp", L'/'}, {L"EZD", L'/'}, {L"plain.dfp", 0}};
    EXPECT_EQ(info.seen, expected);
    EXPECT_EQ(info.m_chSwitchMark, 0);
}

// ---- Windows of the class layer's own ---------------------------------------------------------

const UINT kPing = RegisterWindowMessageW(L"AfxTestPing");

class CCanvas : public CWnd {
    DECLARE_DYNCREATE(CCanvas)
public:
    std::vector<std::string> log;
    std::vector<UINT> commands;
    bool* deleted = nullptr;
    int OnCreate(LPCREATESTRUCT cs) {
        log.push_back("create");
        // The base result is passed on, since -1 from here would stop the window from being
        // created.
        return CWnd::OnCreate(cs);
    }
    void OnSize(UINT, int cx, int cy) { log.push_back("size " + std::to_string(cx) + "x" + std::to_string(cy)); }
    void OnLButtonDown(UINT, CPoint p) { log.push_back("down " + std::to_string(p.x) + "," + std::to_string(p.y)); }
    void OnTimer(UINT_PTR id) {
        log.push_back("timer " + std::to_string(id));
        // Stops the timer at its first tick, so the log does not fill up while the test pumps
        // messages.
        KillTimer(id);
    }
    LRESULT OnUser(WPARAM w, LPARAM l) { return static_cast<LRESULT>(w + l); }
    LRESULT OnPing(WPARAM, LPARAM) { return 77; }
    void OnRange(UINT id) { commands.push_back(id); }
    void OnDestroy() {
        log.push_back("destroy");
        CWnd::OnDestroy();
    }
    void PostNcDestroy() override {
        // The last call the object gets for its window. It sets a flag instead of deleting the
        // object, because the test keeps it on the stack.
        if (deleted) *deleted = true;
    }
    DECLARE_MESSAGE_MAP()
};
// Gives the class a runtime class that can create objects, which the test uses through
// CreateObject.
IMPLEMENT_DYNCREATE(CCanvas, CWnd)
BEGIN_MESSAGE_MAP(CCanvas, CWnd)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_LBUTTONDOWN()
    ON_WM_TIMER()
    ON_WM_DESTROY()
    ON_MESSAGE(WM_USER + 5, &CCanvas::OnUser)
    ON_REGISTERED_MESSAGE(kPing, &CCanvas::OnPing)
    ON_COMMAND_RANGE(300, 309, &CCanvas::OnRange)
END_MESSAGE_MAP()

TEST(AfxWindow, MessageMapHandlesWindowMessagesCommandsAndRegisteredMessages) {
    bool deleted = false;
    CCanvas w;
    w.deleted = &deleted;
    ASSERT_TRUE(w.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Canvas", WS_POPUP | WS_VISIBLE, 100, 100, 200, 150,
                           nullptr, nullptr));
    EXPECT_EQ(CWnd::FromHandlePermanent(w.m_hWnd), &w);
    ASSERT_FALSE(w.log.empty());
    EXPECT_EQ(w.log[0], "create");
    w.MoveWindow(100, 100, 120, 90);
    // The handler returns the sum of both parameters, 2 + 3 = 5, so this checks that they and the
    // result pass through the map unchanged.
    EXPECT_EQ(w.SendMessage(WM_USER + 5, 2, 3), 5);
    EXPECT_EQ(w.SendMessage(kPing), 77);
    // 305 lies within the mapped range of 300 to 309. The high word is 0 and there is no control
    // handle, as with a menu command.
    w.SendMessage(WM_COMMAND, 305);
    w.SendMessage(WM_COMMAND, 310);  // outside the range
    w.SetTimer(9, 10);
    // The window is at 100, 100 and has no border, so this screen point is 10, 20 in its client
    // area.
    test::Click(110, 120);
    // 80 milliseconds leave ample time for the 10 millisecond timer to fire.
    test::PumpFor(80);
    EXPECT_EQ(w.commands, std::vector<UINT>{305});
    auto has = [&](const std::string& e) { return std::find(w.log.begin(), w.log.end(), e) != w.log.end(); };
    EXPECT_TRUE(has("down 10,20"));
    EXPECT_TRUE(has("timer 9"));
    RECT rc;
    w.GetClientRect(&rc);
    EXPECT_TRUE(has("size " + std::to_string(rc.right) + "x" + std::to_string(rc.bottom)));
    EXPECT_TRUE(w.IsKindOf(RUNTIME_CLASS(CWnd)));
    // CreateObject makes the object on the heap and leaves it to the caller, hence the unique_ptr.
    std::unique_ptr<CObject> made(RUNTIME_CLASS(CCanvas)->CreateObject());
    EXPECT_NE(dynamic_cast<CCanvas*>(made.get()), nullptr);
    // Kept aside because the member is null after DestroyWindow, and the handle is needed to check
    // that the map has forgotten it.
    HWND h = w.m_hWnd;
    EXPECT_TRUE(w.DestroyWindow());
    EXPECT_TRUE(has("destroy"));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(w.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
}

// A plain control subclassed after creation, with a reflected notification of its own.
class CCountingButton : public CButton {
public:
    int clicks = 0;
    bool parentToo = false;
    BOOL OnClicked() {
        ++clicks;
        // TRUE ends the notification here. FALSE lets it go on to the parent's message map as
        // well.
        return parentToo ? FALSE : TRUE;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CCountingButton, CButton)
    ON_CONTROL_REFLECT_EX(BN_CLICKED, &CCountingButton::OnClicked)
END_MESSAGE_MAP()

class CHost : public CWnd {
public:
    int parentClicks = 0;
    void OnButton() { ++parentClicks; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CHost, CWnd)
    ON_BN_CLICKED(400, &CHost::OnButton)
END_MESSAGE_MAP()

TEST(AfxWindow, SubclassedControlReflectsAndTemporaryObjectsComeAndGo) {
    CHost host;
    ASSERT_TRUE(host.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Host", WS_POPUP | WS_VISIBLE, 300, 300, 200, 100,
                              nullptr, nullptr));
    HWND raw = CreateWindowExW(0, L"Button", L"Go", WS_CHILD | WS_VISIBLE, 10, 10, 60, 24, host.m_hWnd,
                               reinterpret_cast<HMENU>(400), nullptr, nullptr);
    // A window without an object of its own gets a temporary one, which does not appear among the
    // permanent objects.
    CWnd* temp = CWnd::FromHandle(raw);
    ASSERT_NE(temp, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
    EXPECT_EQ(temp->GetParent(), &host);

    CCountingButton button;
    ASSERT_TRUE(button.SubclassDlgItem(400, &host));
    // After subclassing, the same handle must lead to the real object instead of the temporary
    // one.
    EXPECT_EQ(CWnd::FromHandle(raw), &button);
    button.Click();
    EXPECT_EQ(button.clicks, 1);
    EXPECT_EQ(host.parentClicks, 0);  // taken by the reflect entry
    button.parentToo = true;
    // The middle of the button: 300 + 10 + 30 = 340 across and 300 + 10 + 12 = 322 down. With
    // parentToo set, both counters go up.
    test::Click(340, 322);
    EXPECT_EQ(button.clicks, 2);
    EXPECT_EQ(host.parentClicks, 1);

    EXPECT_EQ(button.UnsubclassWindow(), raw);
    SendMessageW(raw, BM_CLICK, 0, 0);  // no object any more: the parent alone hears it
    EXPECT_EQ(button.clicks, 2);
    EXPECT_EQ(host.parentClicks, 2);
    CString text;
    CWnd::FromHandle(raw)->GetWindowText(text);
    EXPECT_EQ(text, CString(L"Go"));
    // Destroying the host takes the child button along, although no object is attached to it any
    // more.
    host.DestroyWindow();
    EXPECT_FALSE(IsWindow(raw));
}

// ---- GDI wrappers ----------------------------------------------------------------------------

TEST(AfxGdi, SelectObjectHandsBackTheOldObjectsAndImageListsDrawTheirModes) {
    CDC mem;
    ASSERT_TRUE(mem.CreateCompatibleDC(nullptr));
    CBitmap canvas;
    // The bitmap is made to match the screen. A new memory DC holds a monochrome bitmap, so one
    // made to match that would have no colours.
    CClientDC screen(nullptr);
    ASSERT_TRUE(canvas.CreateCompatibleBitmap(&screen, 32, 16));
    CBitmap* oldBitmap = mem.SelectObject(&canvas);
    ASSERT_NE(oldBitmap, nullptr);
    CPen red(PS_SOLID, 1, RGB(255, 0, 0));
    CPen* oldPen = mem.SelectObject(&red);
    ASSERT_NE(oldPen, nullptr);
    // Compares handles, because SelectObject returns a temporary wrapper and not the object red
    // itself.
    EXPECT_EQ(mem.SelectObject(oldPen)->GetSafeHandle(), red.GetSafeHandle());
    mem.FillSolidRect(0, 0, 32, 16, RGB(0, 0, 255));
    EXPECT_EQ(mem.GetPixel(5, 5), RGB(0, 0, 255));

    // A 2-image strip: image 0 green with a magenta (transparent) corner, image 1 black.
    CDC src;
    src.CreateCompatibleDC(nullptr);
    CBitmap strip;
    strip.CreateCompatibleBitmap(&screen, 8, 4);
    CBitmap* prev = src.SelectObject(&strip);
    src.FillSolidRect(0, 0, 4, 4, RGB(0, 255, 0));
    src.SetPixel(0, 0, RGB(255, 0, 255));
    src.FillSolidRect(4, 0, 4, 4, RGB(0, 0, 0));
    // The strip has to leave the DC before it is added, as a bitmap selected into a DC cannot be
    // used by the image list.
    src.SelectObject(prev);

    CImageList images;
    ASSERT_TRUE(images.Create(4, 4, ILC_COLOR32 | ILC_MASK, 2, 2));
    // The strip is 8 pixels wide and an image 4, so one call adds two images and returns the index
    // of the first.
    EXPECT_EQ(images.Add(&strip, RGB(255, 0, 255)), 0);
    EXPECT_EQ(images.GetImageCount(), 2);
    EXPECT_TRUE(images.Draw(&mem, 0, CPoint(0, 0), ILD_NORMAL));
    EXPECT_EQ(mem.GetPixel(0, 0), RGB(0, 0, 255));  // transparent: background kept
    EXPECT_EQ(mem.GetPixel(1, 1), RGB(0, 255, 0));
    // Drawing the mask gives white where the image is transparent, at 8, 0, and black where it is
    // solid, at 9, 1.
    EXPECT_TRUE(images.Draw(&mem, 0, CPoint(8, 0), ILD_MASK));
    EXPECT_EQ(mem.GetPixel(8, 0), RGB(255, 255, 255));
    EXPECT_EQ(mem.GetPixel(9, 1), RGB(0, 0, 0));
    // Image 1 is black, so an even blend with the highlight colour leaves half of each of its
    // components.
    EXPECT_TRUE(images.Draw(&mem, 1, CPoint(16, 0), ILD_BLEND50));
    COLORREF hl = GetSysColor(COLOR_HIGHLIGHT);
    EXPECT_EQ(mem.GetPixel(17, 1), RGB(GetRValue(hl) / 2, GetGValue(hl) / 2, GetBValue(hl) / 2));
    // The list holds images 0 and 1, so index 2 must fail.
    EXPECT_FALSE(images.Draw(&mem, 2, CPoint(0, 0), ILD_NORMAL));
    // Selects the old bitmap back, because canvas is destroyed before mem and must not be selected
    // in a DC at that time.
    mem.SelectObject(oldBitmap);
}

// Without a region both redraw the whole window, and neither touches the missing object.
TEST(WindowRegions, RedrawAndInvalidateWithoutARegionCoverTheWholeWindow) {
    CWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, AfxRegisterWndClass(0), L"r", WS_POPUP | WS_VISIBLE, 10, 10, 60, 40, nullptr, nullptr));
    // RDW_UPDATENOW paints at once, so no update area may be left for the next check.
    EXPECT_TRUE(wnd.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW));
    RECT update{};
    EXPECT_FALSE(::GetUpdateRect(wnd.m_hWnd, &update, FALSE));
    wnd.InvalidateRgn(nullptr, FALSE);
    EXPECT_TRUE(::GetUpdateRect(wnd.m_hWnd, &update, FALSE));
    // The window has no border, so its client area is the full 60 by 40 and the update area must
    // match it.
    EXPECT_EQ(update.right - update.left, 60);
    EXPECT_EQ(update.bottom - update.top, 40);
    wnd.DestroyWindow();
}

}  // namespace

TEST(OleInit, AfxOleInitIsRememberedPerThread) {
    // A thread that has not called AfxOleInit says so; after it, it does; other threads don't.
    bool before = true, after = false;
    // A new thread starts with the flag unset, whatever earlier tests did on the main thread.
    std::thread first([&] {
        before = AfxOleInitDone() != FALSE;
        if (AfxOleInit()) after = AfxOleInitDone() != FALSE;
        // Balances AfxOleInit on the thread that called it.
        OleUninitialize();
    });
    // Waits for the thread before its results are read, and makes sure that OLE was initialised
    // there before the second thread asks.
    first.join();
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
    bool other = true;
    std::thread second([&] { other = AfxOleInitDone() != FALSE; });
    second.join();
    EXPECT_FALSE(other);
}
