// The skinned dialog base through the build confirmation, the new-drive notice with its
// profile values, the about box at two display resolutions and the start page's buttons.
#include <algorithm>
#include <map>
#include <vector>

#include "app/base/registered_messages.h"
#include "app/dialogs/confirm_build_dlg.h"
#include "app/dialogs/drive_detection_dlg.h"
#include "app/dialogs/tests/dialogs_test_support.h"
#include "app/dialogs/version_info_dlg.h"
#include "app/dialogs/wizard_main_dlg.h"
#include "app/resources/dialogs_ids.h"
#include "platform/gui/user/accessible.h"

using namespace dlgtest;

namespace {

// ---- skinned dialog base and build confirmation -------------------------------------------

class SmallDialogs : public DialogTest {};

TEST_F(SmallDialogs, BaseLaysOutOkCancelAndCloseFromAThreeThirtyByTwoTwentyClient)
{
    CConfirmBuildDlg dlg;
    dlg.SetDefaultTitle(L"確認");
    dlg.SetDefaultTitle(L"別のタイトル");
    RECT window{}, ok{}, cancel{}, close{};
    CString title;
    plat::gui::RunWhenIdle([&] {
        window = WindowRect(dlg.m_hWnd);
        ok = ChildRect(dlg.m_hWnd, IDOK);
        cancel = ChildRect(dlg.m_hWnd, IDCANCEL);
        close = ChildRect(dlg.m_hWnd, IDC_ALL_PURPOSE_CLOSE);
        dlg.GetDlgItemText(IDC_ALL_PURPOSE_TITLE, title);
        SaveWindow(dlg.m_hWnd, "confirm_build.png");
        Key(VK_ESCAPE);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(title, CString(L"確認"));
    EXPECT_EQ(dlg.GetTitle(), CString(L"確認"));
    EXPECT_EQ(window.right - window.left, 330);
    EXPECT_EQ(window.bottom - window.top, 220);
    EXPECT_EQ(window.left, 112 + (800 - 330) / 2);
    EXPECT_EQ(window.top, 84 + (600 - 220) / 2);
    EXPECT_EQ(ok.left, 60);
    EXPECT_EQ(ok.top, 166);
    EXPECT_EQ(ok.right - ok.left, 95);
    EXPECT_EQ(cancel.left, 165);
    EXPECT_EQ(cancel.top, 166);
    EXPECT_EQ(close.left, 297);
    EXPECT_EQ(close.top, 0);
    EXPECT_EQ(CAllPurposeDlg::GetBkColor(), RGB(244, 244, 242));
}

TEST_F(SmallDialogs, BuildConfirmationAnswers)
{
    enum Act { kOkAtOnce, kFirstThenOk, kCancel, kClose };
    struct Case {
        Act act;
        INT_PTR result;
        BOOL writeExisting;
    };
    for (const Case& c : {Case{kOkAtOnce, IDOK, FALSE}, Case{kFirstThenOk, IDOK, TRUE}, Case{kCancel, IDCANCEL, FALSE},
                          Case{kClose, IDCANCEL, FALSE}}) {
        SCOPED_TRACE(c.act);
        CConfirmBuildDlg dlg;
        std::wstring closeName;
        plat::gui::RunWhenIdle([&] {
            switch (c.act) {
            case kOkAtOnce: ClickItem(dlg.m_hWnd, IDOK); break;
            case kFirstThenOk:
                ClickItem(dlg.m_hWnd, 20);
                ClickItem(dlg.m_hWnd, IDOK);
                break;
            case kCancel: ClickItem(dlg.m_hWnd, IDCANCEL); break;
            case kClose:
                // Named for a screen reader by its tool tip, not by the template's "Button1".
                closeName = plat::gui::WindowAccessibleName(::GetDlgItem(dlg.m_hWnd, IDC_ALL_PURPOSE_CLOSE));
                ClickItem(dlg.m_hWnd, IDC_ALL_PURPOSE_CLOSE);
                break;
            }
        });
        EXPECT_EQ(dlg.DoModal(), c.result);
        EXPECT_EQ(dlg.IsWriteExistingChosen(), c.writeExisting);
        EXPECT_EQ(dlg.m_grpChoice.GetCheckedIndex(), c.writeExisting ? 0 : 1);
        if (c.act == kClose) {
            CString tip;
            tip.LoadString(13567);
            EXPECT_FALSE(tip.IsEmpty());
            EXPECT_EQ(closeName, std::wstring(tip.GetString()));
        }
    }
}

// Which choice is chosen shows at a glance: the chosen radio button has a dark dot in its
// middle, the other none, and a click on the other moves the dot. Both keep the 14 x 14 the
// dialog places them at.
TEST_F(SmallDialogs, BuildConfirmationShowsTheChosenChoice)
{
    CConfirmBuildDlg dlg;
    // Dark pixels in the middle 6 x 6 of a radio button.
    auto dot = [&](int id) {
        const RECT r = ChildRect(dlg.m_hWnd, id);
        const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        int dark = 0;
        for (int y = cy - 3; y < cy + 3; ++y)
            for (int x = cx - 3; x < cx + 3; ++x) {
                const uint32_t p = plat::gui::test::ClientPixel(dlg.m_hWnd, x, y);
                dark += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) < 3 * 128;
            }
        return dark;
    };
    std::map<int, int> atStart, afterClick;
    RECT first{}, second{};
    plat::gui::RunWhenIdle([&] {
        dlg.UpdateWindow();
        first = ChildRect(dlg.m_hWnd, 20);
        second = ChildRect(dlg.m_hWnd, 21);
        atStart = {{20, dot(20)}, {21, dot(21)}};
        SaveWindow(dlg.m_hWnd, "confirm_build_default.png");
        ClickItem(dlg.m_hWnd, 20);
    });
    plat::gui::RunWhenIdle([&] {
        dlg.UpdateWindow();
        afterClick = {{20, dot(20)}, {21, dot(21)}};
        SaveWindow(dlg.m_hWnd, "confirm_build_first_chosen.png");
        Key(VK_ESCAPE);
    });
    dlg.DoModal();
    EXPECT_EQ(first.right - first.left, 14);
    EXPECT_EQ(first.bottom - first.top, 14);
    EXPECT_EQ(second.right - second.left, 14);
    EXPECT_GE(atStart[21], 16) << "the chosen button shows no dot";
    EXPECT_EQ(atStart[20], 0) << "the other button shows a dot";
    EXPECT_GE(afterClick[20], 16);
    EXPECT_EQ(afterClick[21], 0);
}

TEST_F(SmallDialogs, BaseDialogIsDraggedByItsBody)
{
    CConfirmBuildDlg dlg;
    RECT before{}, after{};
    plat::gui::RunWhenIdle([&] {
        before = WindowRect(dlg.m_hWnd);
        plat::gui::test::Drag(before.left + 300, before.top + 80, before.left + 250, before.top + 100);
        after = WindowRect(dlg.m_hWnd);
        Key(VK_ESCAPE);
    });
    dlg.DoModal();
    EXPECT_EQ(after.left - before.left, -50);
    EXPECT_EQ(after.top - before.top, 20);
}

// ---- new-drive notice ----------------------------------------------------------------------

class DriveNotice : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        app_ = std::make_unique<CWinApp>(L"authorstudio");
        app_->SetRegistryKey(L"HALVERN");
    }
    void TearDown() override
    {
        app_.reset();
        DialogTest::TearDown();
    }
    int Stored(int position)
    {
        CString key;
        key.Format(L"NotShow%d", position);
        return static_cast<int>(app_->GetProfileInt<LPCWSTR>(L"DriveDetiction", key, -1));
    }
    // Shows the notice for a position, ticks (or not) the box and leaves with Close or Esc.
    INT_PTR Run(int position, bool tick, bool close, BOOL* shown = nullptr, CString* text = nullptr)
    {
        NDriveDitection notice;
        BOOL should = notice.ShouldShow(position);
        if (shown) *shown = should;
        if (!should) return 0;
        notice.SetMessage(L"下記のドライブは未対応です。\r(E): VENDOR PRODUCT 1.00");
        plat::gui::RunWhenIdle([&] {
            if (text) notice.GetDlgItemText(IDC_DRIVE_DETECTION_MESSAGE, *text);
            if (tick) ClickItem(notice.m_hWnd, IDC_DRIVE_DETECTION_HIDE);
            if (position == 0) SaveWindow(notice.m_hWnd, "drive_notice.png");
        });
        plat::gui::RunWhenIdle([&] {
            if (close) ClickItem(notice.m_hWnd, IDOK);
            else Key(VK_ESCAPE);
        });
        return notice.DoModal();
    }
    std::unique_ptr<CWinApp> app_;
};

TEST_F(DriveNotice, TickedCloseHidesThatPositionAndEscStoresNothing)
{
    BOOL shown = FALSE;
    CString text;
    EXPECT_EQ(Run(0, true, true, &shown, &text), IDOK);
    EXPECT_TRUE(shown);
    EXPECT_EQ(text, CString(L"下記のドライブは未対応です。\r(E): VENDOR PRODUCT 1.00"));
    EXPECT_EQ(Stored(1), 1);

    // Position 1 (key "NotShow2"): Esc with the box ticked stores nothing; Close with the box
    // clear stores 0 and the notice stays on.
    EXPECT_EQ(Run(1, true, false), IDCANCEL);
    EXPECT_EQ(Stored(2), -1);
    EXPECT_EQ(Run(1, false, true), IDOK);
    EXPECT_EQ(Stored(2), 0);

    // The next enumeration: position 0 is hidden, position 1 still shown.
    Run(0, false, true, &shown);
    EXPECT_FALSE(shown);
    Run(1, false, false, &shown);
    EXPECT_TRUE(shown);
    // Esc leaves the earlier stored value as it was.
    app_->WriteProfileInt<LPCWSTR>(L"DriveDetiction", L"NotShow3", 1);
    NDriveDitection notice;
    EXPECT_FALSE(notice.ShouldShow(2));
    EXPECT_EQ(notice.GetKeyName(), CString(L"NotShow3"));
}

// ---- about box -------------------------------------------------------------------------------

TEST_F(SmallDialogs, VersionTagIsShortened)
{
    struct Case {
        const wchar_t* tag;
        const wchar_t* text;
    };
    for (const Case& c : {Case{L"2, 3, 0, 0U", L"2.300 "}, Case{L"10, 1, 2, 3U", L"1.123 "}, Case{L"7U", L"7 "},
                          Case{L"", L""}}) {
        EXPECT_EQ(CVersionInfoDlg::ShortenVersionTag(c.tag), CString(c.text)) << c.tag;
    }
}

TEST_F(SmallDialogs, AboutBoxTakesThePictureSizeKeepsTwelvePixelTextAndClosesOnAClick)
{
    for (int dpi : {96, 120}) {
        SCOPED_TRACE(dpi);
        plat::gui::SetScreenDpi(dpi);
        CVersionInfoDlg dlg(IDB_VERSION_PICTURE);
        RECT window{};
        LOGFONTW lf{};
        plat::gui::RunWhenIdle([&] {
            window = WindowRect(dlg.m_hWnd);
            dlg.GetTextFont().GetLogFont(&lf);
            SaveWindow(dlg.m_hWnd, dpi == 96 ? "about_96dpi.png" : "about_120dpi.png");
            // A click on the version text closes the box at once.
            ClickScreen(window.left + 320, window.top + 280);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(window.right - window.left, 460);
        EXPECT_EQ(window.bottom - window.top, 310);
        EXPECT_EQ((window.left + window.right) / 2, (112 + 912) / 2);
        EXPECT_EQ((window.top + window.bottom) / 2, (84 + 684) / 2);
        EXPECT_EQ(lf.lfHeight, -12);
        EXPECT_EQ(dlg.GetVersionLine(), CString(L"Version 2.300 "));
        EXPECT_EQ(dlg.GetEncoderCredit().Right(1), CString(L"\n"));
        EXPECT_FALSE(dlg.GetNoticeLine().IsEmpty());
        // The notice and the credit speak the program's language, as every other text of it.
        const auto japanese = [](const CString& text) {
            const std::wstring s = text.GetString();
            return std::any_of(s.begin(), s.end(), [](wchar_t c) { return c >= 0x3000 && c <= 0x9FFF; });
        };
        EXPECT_TRUE(japanese(dlg.GetNoticeLine())) << CStringA(dlg.GetNoticeLine()).GetString();
        EXPECT_TRUE(japanese(dlg.GetEncoderCredit())) << CStringA(dlg.GetEncoderCredit()).GetString();
    }
    plat::gui::SetScreenDpi(96);
}

// ---- start page ---------------------------------------------------------------------------------

class CMainStandIn : public CWnd {
public:
    std::vector<std::pair<UINT, WPARAM>> received;
    BOOL Make()
    {
        return CreateEx(0, AfxRegisterWndClass(0), L"main", WS_POPUP | WS_VISIBLE, 0, 0, 1010, 700, nullptr, nullptr);
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message >= 0xC000 && message <= 0xFFFF) {
            received.push_back({message, wParam});
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

// A start-page button as a user sees it: the size of its skin face, wide enough for the title
// and description rectangles its drawing uses, with white writing in both and the face
// (not the page behind it) at its right end.
void ExpectBannerShowsItsTexts(HWND button)
{
    const CSkinBitmapSheet::Entry* face = g_skinSheet.GetEntry(CWizardMainDlg::kButtons[0].normalImage);
    ASSERT_TRUE(face);
    RECT r = WindowRect(button);
    EXPECT_EQ(r.right - r.left, face->width);
    EXPECT_EQ(r.bottom - r.top, face->height);
    EXPECT_GE(face->width, 607);   // the description ends at x 606
    EXPECT_GE(face->height, 48);   // both texts end at y 47
    auto whiteIn = [button](int left, int top, int right, int bottom) {
        int count = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                count += plat::gui::test::ClientPixel(button, x, y) == 0xFFFFFFu;
        return count;
    };
    EXPECT_GT(whiteIn(84, 12, 306, 47), 20) << "title";
    EXPECT_GT(whiteIn(314, 12, 606, 47), 20) << "description";
    // Nothing is written outside the two rectangles on the face's dark part.
    EXPECT_EQ(whiteIn(84, 48, 606, face->height - 2), 0);
    const uint32_t page = (CWizardMainDlg::kBackground & 0xFF) << 16 | (CWizardMainDlg::kBackground & 0xFF00) |
                          (CWizardMainDlg::kBackground >> 16 & 0xFF);
    EXPECT_NE(plat::gui::test::ClientPixel(button, face->width - 12, face->height / 2), page);
}

TEST_F(SmallDialogs, StartPageShowsSixButtonsThatSendTheirMessages)
{
    CMainStandIn main;
    ASSERT_TRUE(main.Make());
    CWizardMainDlg page;
    ASSERT_TRUE(page.Create(&main));
    page.MoveWindow(0, 0, 1010, 700);
    page.ShowWindow(SW_SHOW);
    plat::gui::test::PumpMessages();
    SaveWindow(main.m_hWnd, "start_page.png");

    struct Expect {
        UINT id;
        UINT message;
        WPARAM wParam;
        int y;
    };
    const Expect expected[] = {
        {IDC_WIZ_NEW_TITLE, UWM_WIZARD_NEW_TITLE, 0, 67},   {IDC_WIZ_OPEN_TITLE, UWM_WIZARD_OPEN_TITLE, 0, 138},
        {IDC_WIZ_EZ_MOVIE, UWM_EZWIZARD_MOVIE, 0, 264},     {IDC_WIZ_EZ_MUSIC, UWM_EZWIZARD_MUSIC, 1, 335},
        {IDC_WIZ_EZ_PICTURE, UWM_EZWIZARD_PICTURE, 1, 406}, {IDC_WIZ_CAPTURE, UWM_WIZARD_CAPTURE, 1, 532},
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.id);
        HWND button = ::GetDlgItem(page.m_hWnd, e.id);
        ASSERT_TRUE(::IsWindowVisible(button));
        RECT r = ChildRect(page.m_hWnd, e.id);
        EXPECT_EQ(r.left, 370);
        EXPECT_EQ(r.top, e.y);
        ExpectBannerShowsItsTexts(button);
        main.received.clear();
        // The middle of the button's left part (inside any shape the mask gives it).
        RECT s = WindowRect(button);
        ClickScreen(s.left + (s.right - s.left) / 2, s.top + (s.bottom - s.top) / 2);
        plat::gui::test::PumpMessages();
        ASSERT_EQ(main.received.size(), 1u);
        EXPECT_EQ(main.received[0].first, e.message);
        EXPECT_EQ(main.received[0].second, e.wParam);
    }
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(page.m_hWnd, IDC_WIZ_DVCAP)));

    // Enter and Space on the focused button press nothing.
    main.received.clear();
    ::SetFocus(::GetDlgItem(page.m_hWnd, IDC_WIZ_NEW_TITLE));
    for (UINT vk : {UINT(VK_RETURN), UINT(VK_SPACE), UINT(VK_ESCAPE)}) {
        MSG msg{::GetFocus(), WM_KEYDOWN, vk, 0, 0, {0, 0}};
        EXPECT_TRUE(page.PreTranslateMessage(&msg));
        // As the program's message loop runs them: offered to the windows' PreTranslateMessage
        // first.
        Key(vk);
        MSG queued;
        while (::PeekMessageW(&queued, nullptr, 0, 0, PM_REMOVE)) {
            if (AfxPreTranslateTree(nullptr, &queued)) continue;
            ::TranslateMessage(&queued);
            ::DispatchMessageW(&queued);
        }
    }
    EXPECT_TRUE(main.received.empty());
    page.DestroyWindow();
    main.DestroyWindow();
}

}  // namespace
