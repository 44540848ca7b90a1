// The text message panel: its size and place over the parent (also over a parent smaller
// than itself), the label and its text, no caption buttons.
#include <gtest/gtest.h>

#include <string>

#include "app/capture/str_message_dlg.h"
#include "platform/gui/user/test_input.h"

namespace str_message_test {

std::string PngPath(const std::string& name)
{
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    const char* root = std::getenv("DVDSUITE_TEST_ROOT");
    return std::string(env ? env : (root ? root : "/tmp")) + "/" + name;
}

TEST(StrMessagePanel, CentredOverTheParentWithItsTextAndNoButtons)
{
    struct Case {
        int width, height;
        int x, y;  // expected place, in the parent's client coordinates
    };
    const Case cases[] = {
        {1014, 739, 357, 294},
        {200, 100, -50, -25},  // a parent smaller than the panel: negative offsets
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        CWnd parent;
        ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), L"parent", WS_POPUP | WS_VISIBLE,
                                    CRect(100, 50, 100 + c.width, 50 + c.height), nullptr, 0));
        auto* panel = new CStrMessageDlg(L"デバイス検索中です。\nしばらくお待ちください．．．");
        ASSERT_TRUE(panel->Create(&parent));
        panel->ShowWindow(SW_SHOW);
        plat::gui::test::PumpMessages();
        CRect box;
        panel->GetWindowRect(&box);
        parent.ScreenToClient(&box);
        EXPECT_EQ(box.left, c.x);
        EXPECT_EQ(box.top, c.y);
        EXPECT_EQ(box.Width(), CStrMessageDlg::kWidth);
        EXPECT_EQ(box.Height(), CStrMessageDlg::kHeight);
        CWnd* label = panel->GetDlgItem(CStrMessageDlg::kLabelId);
        ASSERT_NE(label, nullptr);
        CRect labelBox;
        label->GetWindowRect(&labelBox);
        panel->ScreenToClient(&labelBox);
        EXPECT_EQ(labelBox, CRect(30, 60, 280, 120));
        for (UINT id : {UINT(IDOK), UINT(IDCANCEL), UINT(IDC_ALL_PURPOSE_CLOSE)}) {
            CWnd* button = panel->GetDlgItem(id);
            EXPECT_TRUE(!button || !button->IsWindowVisible()) << id;
        }
        if (c.width > 300) {
            plat::gui::test::SaveDesktopPng(PngPath("capture_message_panel.png"));
            panel->SetText(L"チャンネル検索中です。");
            EXPECT_EQ(std::wstring(panel->GetText().GetString()), L"チャンネル検索中です。");
        }
        panel->DestroyWindow();
        delete panel;
        parent.DestroyWindow();
    }
}

}  // namespace str_message_test
