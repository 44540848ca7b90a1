// The information window: its text over the painted body.
#include <gtest/gtest.h>

#include <string>

#include "app/dialogs/tests/window_test_support.h"
#include "app/editor/infomation_dlg.h"
#include "platform/gui/user/test_input.h"

namespace {

// The information window: a visible popup painted with its body colour, the frames, the
// title band and its text.
TEST(InfomationDlgTest, ShowsItsTextOverThePaintedBody)
{
    CInfomationDlg info(L"プロジェクトを読み込んでいます...");
    ASSERT_TRUE(info.Create(nullptr));
    EXPECT_TRUE(info.IsWindowVisible());
    EXPECT_EQ(std::wstring(info.GetText().GetString()), L"プロジェクトを読み込んでいます...");
    ::UpdateWindow(info.m_hWnd);
    info.RedrawWindow(nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW);
    CRect rc;
    info.GetClientRect(&rc);
    const uint32_t body = plat::gui::test::ClientPixel(info.m_hWnd, rc.Width() / 2, rc.Height() - 20);
    EXPECT_EQ(body & 0xFFFFFF, 0xF4F4F2u & 0xFFFFFF) << std::hex << body;
    EXPECT_EQ(plat::gui::test::ClientPixel(info.m_hWnd, 0, rc.Height() / 2) & 0xFFFFFF, 0u);  // the outer frame
    // Some text pixel is dark inside the text row.
    bool dark = false;
    for (int x = 63; x < rc.Width() - 73 && !dark; ++x)
        for (int y = 52; y < 66 && !dark; ++y)
            dark = (plat::gui::test::ClientPixel(info.m_hWnd, x, y) & 0xFF) < 0x60;
    EXPECT_TRUE(dark);
    wndtest::SaveWindow(info.m_hWnd, "infomation_dlg.png");
    info.DestroyWindow();
}

}  // namespace
