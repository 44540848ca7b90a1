// The overlay window's background: near-black when created, the colour key after
// "VideoBackGround" with a non-zero wParam, near-black again after one with 0.
#include "app/movie/media/video_overlay_window.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gui/user/test_input.h"

namespace test = plat::gui::test;

namespace {

TEST(VideoOverlayWindowTest, BackgroundFollowsVideoBackGround) {
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Capture", WS_POPUP | WS_VISIBLE, 0, 0, 360, 280,
                                nullptr, nullptr));
    CVideoOverlayWindow overlay;
    EXPECT_FALSE(overlay.m_bVideoBackground);
    // The rectangle is 320 by 240, so the points checked below are its first pixel, its centre and
    // its last pixel, (319, 239).
    ASSERT_TRUE(overlay.Create(WS_CHILD | WS_VISIBLE, CRect(20, 20, 340, 260), &parent, 1001));
    test::PumpMessages();
    // Registering the same text gives the same number throughout the session, so this is the
    // message the overlay knows by that name.
    const UINT message = RegisterWindowMessageW(L"VideoBackGround");
    ASSERT_NE(message, 0u);

    auto expectColour = [&](uint32_t rgb, const char* when) {
        SCOPED_TRACE(when);
        for (POINT p : {POINT{0, 0}, POINT{160, 120}, POINT{319, 239}})
            EXPECT_EQ(test::ClientPixel(overlay.m_hWnd, p.x, p.y), rgb) << p.x << "," << p.y;
    };
    expectColour(0x050005, "created");

    struct Step {
        WPARAM wParam;
        uint32_t rgb;
        bool erase;  // through WM_ERASEBKGND alone, else a whole repaint
    };
    // The value 2 shows that any non-zero wParam switches the colour key on, not just 1. Both
    // directions are run once through a repaint and once through an erase.
    const Step steps[] = {{1, 0x100010, false}, {0, 0x050005, false}, {2, 0x100010, true}, {0, 0x050005, true}};
    // The colour still on the screen. It follows the background only after a repaint or an erase,
    // so each step first checks that the old colour has stayed.
    uint32_t shown = 0x050005;
    for (const Step& s : steps) {
        EXPECT_EQ(SendMessageW(overlay.m_hWnd, message, s.wParam, 0), 0);
        EXPECT_EQ(overlay.m_bVideoBackground, s.wParam != 0);
        test::PumpMessages();
        expectColour(shown, "the message alone repaints nothing");
        if (s.erase) {
            HDC dc = GetDC(overlay.m_hWnd);
            // The message is given a device context of the window itself, so the handler's fill
            // can be seen without any WM_PAINT.
            SendMessageW(overlay.m_hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            ReleaseDC(overlay.m_hWnd, dc);
        } else {
            // Invalidating with TRUE asks for the background to be erased, and UpdateWindow paints
            // at once instead of waiting for the queue.
            overlay.Invalidate(TRUE);
            overlay.UpdateWindow();
        }
        test::PumpMessages();
        expectColour(s.rgb, s.erase ? "erase" : "paint");
        shown = s.rgb;
    }
    // The picture is taken while both windows still exist; the child is then destroyed before its
    // parent.
    test::SaveWindowPng(parent.m_hWnd, std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/overlay.png");
    overlay.DestroyWindow();
    parent.DestroyWindow();
}

}  // namespace
