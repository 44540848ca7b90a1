// The progress window: captions and bars, the cancel flow through the Yes/No question, its
// place over the main window, and the pump that drops input meant for other windows.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/dialogs/progress_dlg.h"
#include "app/dialogs/tests/dialogs_test_support.h"
#include "app/resources/dialogs_ids.h"

using namespace dlgtest;

namespace {

// A top-level window that counts the clicks it is given.
class CClickCounter : public CWnd {
public:
    int clicks = 0;
    BOOL Make(const RECT& r)
    {
        return CreateEx(0, AfxRegisterWndClass(0), L"main", WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left,
                        r.bottom - r.top, nullptr, nullptr);
    }
    void OnLButtonDown(UINT, CPoint) { ++clicks; }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CClickCounter, CWnd)
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class ProgressTest : public DialogTest {
protected:
    std::unique_ptr<CProgressDlg> Make(BOOL twoBars)
    {
        auto dlg = std::make_unique<CProgressDlg>(nullptr);
        EXPECT_TRUE(dlg->Create(nullptr, twoBars));
        return dlg;
    }
    // Clicks Cancel; the next step picks the click up.
    static void ClickCancel(CProgressDlg& dlg) { ClickItem(dlg.m_hWnd, IDC_PROGRESS_CANCEL); }
};

TEST_F(ProgressTest, SameCaptionKeepsTheBarAndANewOneWithResetZeroesIt)
{
    auto dlg = Make(FALSE);
    dlg->SetCaption(L"書き込み中", TRUE);
    ASSERT_TRUE(dlg->StepAndPump(40));
    dlg->SetCaption(L"書き込み中", TRUE);
    EXPECT_EQ(dlg->GetPos(), 40);
    dlg->SetCaption(L"ベリファイ中", FALSE);
    EXPECT_EQ(dlg->GetPos(), 40);
    EXPECT_EQ(dlg->GetCaption(), CString(L"ベリファイ中"));
    dlg->SetCaption(L"ファイナライズ中", TRUE);
    EXPECT_EQ(dlg->GetPos(), 0);
    dlg->SetSubCaption(L"サブ");
    EXPECT_EQ(dlg->GetSubCaption(), CString(L"サブ"));
}

// Work that shows the window and sets its caption and bar without a message loop of its own
// (registering files, one after another) sees it drawn whole: frame, background, caption,
// bar, as a pump would draw it.
TEST_F(ProgressTest, ShownAndSetWithoutAPumpItIsDrawnWhole)
{
    for (BOOL twoBars : {FALSE, TRUE}) {
        auto dlg = Make(twoBars);
        dlg->ShowWindow(SW_SHOW);
        dlg->SetCaption(L"ファイルを登録しています (01 / 03)", FALSE);
        dlg->SetPos(33);
        RECT client{};
        ::GetClientRect(dlg->m_hWnd, &client);
        std::vector<uint32_t> before;
        for (int y = 0; y < client.bottom; y += 3)
            for (int x = 0; x < client.right; x += 3) before.push_back(plat::gui::test::ClientPixel(dlg->m_hWnd, x, y));
        plat::gui::test::PumpMessages();
        std::vector<uint32_t> after;
        for (int y = 0; y < client.bottom; y += 3)
            for (int x = 0; x < client.right; x += 3) after.push_back(plat::gui::test::ClientPixel(dlg->m_hWnd, x, y));
        EXPECT_EQ(before, after) << (twoBars ? "two bars" : "one bar");
        // The caption is there, in dark ink on its line of the body.
        int inked = 0;
        for (int y = 25; y < 45; ++y)
            for (int x = 20; x < 370; ++x) inked += plat::gui::test::ClientPixel(dlg->m_hWnd, x, y) < 0x808080u;
        EXPECT_GT(inked, 30) << (twoBars ? "two bars" : "one bar") << ": the caption";
        SaveWindow(dlg->m_hWnd, twoBars ? "progress_unpumped_two.png" : "progress_unpumped_one.png");
    }
}

TEST_F(ProgressTest, OneAndTwoBarWindowsShareTheTopOfTheCentredOneBarWindow)
{
    auto one = Make(FALSE);
    auto two = Make(TRUE);
    one->StepAndPump(33);
    two->StepAndPump(50);
    two->StepSubAndPump(75);
    RECT a = WindowRect(one->m_hWnd), b = WindowRect(two->m_hWnd);
    EXPECT_EQ(a.left, 112 + (800 - 390) / 2);
    EXPECT_EQ(a.top, 84 + (600 - 113) / 2);
    EXPECT_EQ(a.right - a.left, 390);
    EXPECT_EQ(a.bottom - a.top, 113);
    EXPECT_EQ(b.left, a.left);
    EXPECT_EQ(b.top, a.top);
    EXPECT_EQ(b.bottom - a.bottom, 79);
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(one->m_hWnd, IDC_PROGRESS_SUB)));
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(two->m_hWnd, IDC_PROGRESS_SUB)));
    // Cancel sits 34 pixels above the bottom, centred.
    RECT cancel = ChildRect(two->m_hWnd, IDC_PROGRESS_CANCEL);
    EXPECT_EQ(cancel.left, 147);
    EXPECT_EQ(cancel.top, 192 - 34);
    EXPECT_EQ(two->GetSubPos(), 75);
    two->ShowCancelButton(TRUE);
    two->SetCaption(L"DVDを書き込んでいます", FALSE);
    two->SetSubCaption(L"トラック 1");
    two->StepAndPump(50);
    SaveWindow(two->m_hWnd, "progress_two_bars.png");
    SaveWindow(one->m_hWnd, "progress_one_bar.png");
}

TEST_F(ProgressTest, ThePercentageIsWrittenOverTheFirstBarWhileSwitchedOn)
{
    auto dlg = Make(TRUE);
    // The dark pixels over a bar (its bitmaps hold only light and middle greys) and where they
    // lie across it.
    struct Ink {
        int count = 0, left = 1000, right = -1;
        std::vector<int> at;
    };
    auto ink = [&](int top) {
        Ink found;
        for (int y = top; y < top + 19; ++y)
            for (int x = 20; x < 370; ++x) {
                const uint32_t p = plat::gui::test::ClientPixel(dlg->m_hWnd, x, y);
                if (((p >> 16) & 0xFF) < 0x50 && ((p >> 8) & 0xFF) < 0x50 && (p & 0xFF) < 0x50) {
                    ++found.count;
                    found.left = std::min(found.left, x);
                    found.right = std::max(found.right, x);
                    found.at.push_back(y * 400 + x);
                }
            }
        return found;
    };
    ASSERT_TRUE(dlg->StepAndPump(42));
    ASSERT_TRUE(dlg->StepSubAndPump(42));
    EXPECT_EQ(ink(50).count, 0) << "no text until it is switched on";
    dlg->SetShowPercent(TRUE);
    const Ink at42 = ink(50);
    EXPECT_GT(at42.count, 20);
    EXPECT_NEAR((at42.left + at42.right) / 2, 195, 8) << "centred over the bar";
    EXPECT_EQ(ink(109).count, 0) << "the second bar carries no text";
    SaveWindow(dlg->m_hWnd, "progress_percent.png");
    // The text follows the position.
    ASSERT_TRUE(dlg->StepAndPump(100));
    const Ink at100 = ink(50);
    EXPECT_GT(at100.count, 20);
    EXPECT_NE(at100.at, at42.at);
    EXPECT_GT(at100.right - at100.left, at42.right - at42.left) << "three digits are wider than two";
    dlg->SetShowPercent(FALSE);
    EXPECT_EQ(ink(50).count, 0) << "switched off again";
}

TEST_F(ProgressTest, CancelThenNoGoesOnAndTheNextStepAsksNothing)
{
    auto dlg = Make(FALSE);
    dlg->ShowCancelButton(TRUE);
    ASSERT_TRUE(dlg->StepAndPump(10));
    ClickCancel(*dlg);
    ASSERT_TRUE(dlg->StepAndPump(20));   // the click is handled in this step's pump
    EXPECT_EQ(dlg->m_bCancelRequested, 1);
    int asked = 0;
    plat::gui::RunWhenIdle([&] {
        ++asked;
        ClickItem(::GetActiveWindow(), IDNO);
    });
    EXPECT_TRUE(dlg->StepAndPump(30));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(dlg->m_bCancelRequested, 0);
    EXPECT_EQ(dlg->GetPos(), 30);
    // Nothing is asked now: an unexpected question would be answered Yes and end the work.
    // The idle actions are a queue, so the unused action stays queued for the next modal loop
    // (another test's): switched off here, it then does nothing, and never touches `asked`,
    // gone with this test.
    auto live = std::make_shared<bool>(true);
    plat::gui::RunWhenIdle([&asked, live] {
        if (!*live) return;
        ++asked;
        Key(VK_RETURN);
    });
    EXPECT_TRUE(dlg->StepAndPump(40));
    EXPECT_EQ(asked, 1);
    *live = false;
}

TEST_F(ProgressTest, CancelThenYesStopsTheWork)
{
    auto dlg = Make(TRUE);
    dlg->ShowCancelButton(TRUE);
    dlg->StepAndPump(10);
    ClickCancel(*dlg);
    dlg->StepSubAndPump(10);
    plat::gui::RunWhenIdle([] { ClickItem(::GetActiveWindow(), IDYES); });
    EXPECT_FALSE(dlg->StepSubAndPump(20));
    EXPECT_EQ(dlg->m_bCancelRequested, 1);   // the request stays set
}

TEST_F(ProgressTest, PollCancelSeesAClickOneStepLateAndOnce)
{
    auto dlg = Make(FALSE);
    dlg->ShowCancelButton(TRUE);
    dlg->StepAndPump(1);
    EXPECT_FALSE(dlg->PollCancel());
    ClickCancel(*dlg);
    plat::gui::test::PumpMessages();
    EXPECT_FALSE(dlg->PollCancel());   // latched now, reported next time
    EXPECT_TRUE(dlg->PollCancel());
    dlg->m_bCancelRequested = 0;        // as an answered question leaves it
    EXPECT_TRUE(dlg->PollCancel());     // the latch still holds the earlier request
    EXPECT_FALSE(dlg->PollCancel());
}

TEST_F(ProgressTest, InputForOtherWindowsIsDroppedAndEscAndSpaceDoNotClose)
{
    CClickCounter main;
    ASSERT_TRUE(main.Make(kMainRect));
    auto dlg = Make(FALSE);
    dlg->StepAndPump(5);
    ClickScreen(kMainRect.left + 20, kMainRect.top + 20);   // outside the progress window
    EXPECT_TRUE(dlg->StepAndPump(6));
    plat::gui::test::PumpMessages();                         // dropped, not deferred
    EXPECT_EQ(main.clicks, 0);

    ::SetFocus(dlg->m_hWnd);
    for (UINT vk : {UINT(VK_ESCAPE), UINT(VK_SPACE)}) {
        MSG msg{dlg->m_hWnd, WM_KEYDOWN, vk, 0, 0, {0, 0}};
        EXPECT_TRUE(dlg->PreTranslateMessage(&msg));
        Key(vk);
        EXPECT_TRUE(dlg->StepAndPump(7));
    }
    EXPECT_TRUE(::IsWindow(dlg->m_hWnd));
    EXPECT_TRUE(::IsWindowVisible(dlg->m_hWnd));
    EXPECT_EQ(dlg->m_bCancelRequested, 0);
    main.DestroyWindow();
}

TEST_F(ProgressTest, WritingVariantClearsBothCancelFlagsOnCreate)
{
    CWritingProgressDlg dlg;
    dlg.m_bCancelRequested = 1;
    dlg.m_bCancelLatched = 1;
    ASSERT_TRUE(dlg.Create(nullptr, FALSE));
    EXPECT_EQ(dlg.m_bCancelRequested, 0);
    EXPECT_EQ(dlg.m_bCancelLatched, 0);
    EXPECT_TRUE(dlg.StepAndPump(50));
    EXPECT_EQ(WindowRect(dlg.m_hWnd).bottom - WindowRect(dlg.m_hWnd).top, 113);
}

}  // namespace
