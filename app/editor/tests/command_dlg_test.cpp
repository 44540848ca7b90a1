// The secret command panel: codes from buttons and arrow keys, the 16-code limit, the remaining
// label, clearing, the disabled panel, and leaving it with fewer than two codes.
#include <cstring>
#include <vector>

#include "app/editor/command_dlg.h"
#include "app/editor/tests/panes_test_support.h"
#include "app/resources/resource_ids.h"

namespace {

using namespace panetest;

class CommandDlgTest : public PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        std::vector<WORD> none(16, 0);
        manager_->SetSecretCommand(none.data());
        manager_->SetModified(FALSE);
    }
    void Open()
    {
        ASSERT_TRUE(panel_.Create(&host_));
        panel_.MoveWindow(13 + kPaneX, 331 + kPaneY, 248, 214);
        panel_.ShowWindow(SW_SHOW);
        panel_.SetEnabled(TRUE);
        Pump();
        panel_.SetFocus();
        Pump();
    }
    std::vector<WORD> Stored() const
    {
        const WORD* codes = manager_->GetSecretCommand();
        return std::vector<WORD>(codes, codes + 16);
    }
    static std::vector<WORD> Codes(const char* text)
    {
        std::vector<WORD> codes(16, 0);
        for (size_t i = 0; text[i] && i < 16; ++i) codes[i] = static_cast<WORD>(text[i]);
        return codes;
    }
    CString Label() const
    {
        CString text;
        panel_.m_stcRemaining.GetWindowText(text);
        return text;
    }
    void TearDown() override
    {
        if (panel_.m_hWnd) panel_.DestroyWindow();
        PaneTest::TearDown();
    }
    CCommandDlg panel_;
};

// Up, up, left from the keyboard: three glyphs, 13 remaining, '8' '8' '4' stored at once.
TEST_F(CommandDlgTest, ArrowKeysAppendCodesAndStoreThemAtOnce)
{
    Open();
    EXPECT_EQ(panel_.GetCount(), 0);
    EXPECT_EQ(std::wstring(Label().GetString()), L"コマンド残り：16");
    Key(VK_UP);
    Key(VK_UP);
    Key(VK_LEFT);
    EXPECT_EQ(panel_.GetCount(), 3);
    EXPECT_EQ(Stored(), Codes("884"));
    EXPECT_TRUE(manager_->IsModified());
    EXPECT_EQ(std::wstring(Label().GetString()), L"コマンド残り：13");
    EXPECT_TRUE(panel_.HasFocusFrame());
    SavePng(host_.m_hWnd, "command_dlg_three_codes.png");
    // The focus frame is blue along the panel's edge; the glyphs stand in the white field.
    EXPECT_EQ(plat::gui::test::ClientPixel(panel_.m_hWnd, 0, 100), 0x0000FFu);
    // (the field sits at (8, 29); glyph i at (10 + 13 i, 3) in it)
    EXPECT_NE(plat::gui::test::ClientPixel(panel_.m_hWnd, 8 + 10 + 6, 29 + 3 + 6), 0xFFFFFFu);
    EXPECT_NE(plat::gui::test::ClientPixel(panel_.m_hWnd, 8 + 10 + 26 + 6, 29 + 3 + 6), 0xFFFFFFu);
    EXPECT_EQ(plat::gui::test::ClientPixel(panel_.m_hWnd, 8 + 10 + 13 * 5, 29 + 3 + 6), 0xFFFFFFu);

    // The buttons do the same; Delete clears.
    ClickControl(panel_.m_hWnd, IDC_CMD_RIGHT);
    ClickControl(panel_.m_hWnd, IDC_CMD_DOWN);
    EXPECT_EQ(Stored(), Codes("88462"));
    Key(VK_DELETE);
    EXPECT_EQ(panel_.GetCount(), 0);
    EXPECT_EQ(Stored(), Codes(""));
}

// A full sequence reads "at its longest" once painted and takes no 17th code; disabled, the
// panel takes no arrow key at all.
TEST_F(CommandDlgTest, SixteenCodesAreTheLimitAndADisabledPanelTakesNoKeys)
{
    const std::vector<WORD> full = Codes("8888222244446666");
    manager_->SetSecretCommand(full.data());
    Open();
    ::UpdateWindow(panel_.m_hWnd);
    Pump();
    EXPECT_EQ(panel_.GetCount(), 16);
    EXPECT_EQ(std::wstring(Label().GetString()), L"コマンドは最大長です");
    Key(VK_UP);
    ClickControl(panel_.m_hWnd, IDC_CMD_LEFT);
    EXPECT_EQ(panel_.GetCount(), 16);
    EXPECT_EQ(Stored(), full);
    SavePng(host_.m_hWnd, "command_dlg_full.png");

    panel_.SetEnabled(FALSE);
    panel_.SetFocus();
    Pump();
    Key(VK_DELETE);
    Key(VK_RIGHT);
    EXPECT_EQ(Stored(), full);
    EXPECT_FALSE(panel_.m_btnUp.IsWindowEnabled());
    SavePng(host_.m_hWnd, "command_dlg_disabled.png");
}

// Leaving with one code shows 31669 and takes the focus back; with two the frame goes.
// Clearing by its button keeps the focus in the panel.
TEST_F(CommandDlgTest, LeavingWithFewerThanTwoCodesAsksForMore)
{
    Open();
    CEdit other;
    ASSERT_TRUE(other.Create(WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(20, 20, 200, 44), &host_, 999));
    Key(VK_UP);
    const auto boxes = BoxesDuring([&] {
        other.SetFocus();
        Pump();
    });
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], Text(IDS_PANE_SECRET_TOO_SHORT));
    EXPECT_EQ(::GetFocus(), panel_.m_hWnd);

    ClickControl(panel_.m_hWnd, IDC_CMD_CLEAR);
    EXPECT_EQ(panel_.GetCount(), 0);
    EXPECT_EQ(::GetFocus(), panel_.m_hWnd);
    Key(VK_DOWN);
    Key(VK_DOWN);
    const auto none = BoxesDuring([&] {
        other.SetFocus();
        Pump();
    }, 0);
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(panel_.HasFocusFrame());
    EXPECT_EQ(::GetFocus(), other.m_hWnd);
    other.DestroyWindow();
}

}  // namespace
