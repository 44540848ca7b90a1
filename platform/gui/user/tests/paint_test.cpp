// Painting: update regions, erase and paint order, clipping of paint and window DCs, and
// the composed desktop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/gui/user/test_input.h"
#include "platform/gui/user/winuser.h"

namespace {

using namespace plat::gui;

// Checks painting by pixel colour and by message order. The windows share one procedure, which
// logs paint and erase messages and fills the client area with the colour held in the window's
// user data. Changing that colour does not itself repaint anything, so the tests change it and
// then see from the old or new colour which pixels were really painted again. The fixture owns the
// log and the windows, while the icon test at the end needs neither and draws on a memory DC.
struct Event {
    HWND hwnd;
    UINT msg;
};
// Points at the running fixture's log and is null between tests, when PaintProc records nothing.
std::vector<Event>* g_events = nullptr;
// Each window fills what it is asked to paint with the colour in its user data.
LRESULT CALLBACK PaintProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Logged before it is handled, so a WM_PAINT stands ahead of the WM_ERASEBKGND that its
    // BeginPaint sends.
    if ((msg == WM_PAINT || msg == WM_ERASEBKGND) && g_events) g_events->push_back({hwnd, msg});
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        HBRUSH brush = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)));
        FillRect(dc, &rc, brush);  // the whole client: the DC's clip keeps it in bounds
        DeleteObject(brush);
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// In the 0x00RRGGBB order of the pixel helpers. A COLORREF has red in its low byte, so RGB(255, 0,
// 0) is 0x0000FF and must not be compared with these.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

class PaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The class outlives each fixture object, and registering the same name a second time
        // would fail the assertion.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = PaintProc;
            wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            wc.lpszClassName = L"PaintTestWindow";
            ASSERT_NE(RegisterClassExW(&wc), 0);
            registered = true;
        }
        g_events = &events;
    }
    void TearDown() override {
        for (HWND h : created)
            if (IsWindow(h)) DestroyWindow(h);
        // Pumped while g_events still points at a live log; the pointer is cleared before the
        // fixture and its vector go away.
        test::PumpMessages();
        g_events = nullptr;
    }
    HWND Make(DWORD style, int x, int y, int w, int h, COLORREF color, HWND parent = nullptr) {
        HWND hwnd = CreateWindowExW(0, L"PaintTestWindow", L"", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
        // The colour is set only after creation, which is early enough because the tests paint
        // later, when they show, update or pump.
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, static_cast<LONG_PTR>(color));
        created.push_back(hwnd);
        return hwnd;
    }
    std::vector<Event> events;
    std::vector<HWND> created;
};

TEST_F(PaintTest, EraseComesBeforePaintAndParentsBeforeChildren) {
    HWND top = Make(WS_POPUP, 0, 0, 100, 100, RGB(255, 0, 0));
    // The child is marked visible, but it cannot show until its hidden parent does. The parent has
    // no WS_CLIPCHILDREN, so its red fill covers the child's area and the green at (20, 20) proves
    // that the child painted afterwards.
    HWND child = Make(WS_CHILD | WS_VISIBLE, 10, 10, 30, 30, RGB(0, 255, 0), top);
    ShowWindow(top, SW_SHOWNA);
    test::PumpMessages();
    std::vector<std::pair<HWND, UINT>> got;
    for (auto& e : events) got.push_back({e.hwnd, e.msg});
    std::vector<std::pair<HWND, UINT>> want{
        {top, WM_PAINT}, {top, WM_ERASEBKGND}, {child, WM_PAINT}, {child, WM_ERASEBKGND}};
    EXPECT_EQ(got, want);  // erase is sent from inside BeginPaint
    EXPECT_EQ(test::ClientPixel(top, 5, 5), kRed);
    EXPECT_EQ(test::ClientPixel(top, 20, 20), kGreen);
    // Nothing is left to paint.
    events.clear();
    test::PumpMessages();
    EXPECT_TRUE(events.empty());
}

TEST_F(PaintTest, InvalidationIsClippedToTheUpdateRegionAndChildren) {
    HWND top = Make(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 100, 100, RGB(255, 0, 0));
    HWND child = Make(WS_CHILD | WS_VISIBLE, 50, 50, 40, 40, RGB(0, 255, 0), top);
    test::PumpMessages();
    // The parent's colour changes, but only a strip is repainted, and never over the child.
    SetWindowLongPtrW(top, GWLP_USERDATA, RGB(0, 0, 255));
    // The strip overlaps the child's top rows, 50 to 59, so (55, 55) lies in both and tests the
    // clipping, while (5, 70) lies below the strip.
    RECT strip{0, 0, 100, 60};
    InvalidateRect(top, &strip, TRUE);
    RECT upd;
    EXPECT_TRUE(GetUpdateRect(top, &upd, FALSE));
    EXPECT_EQ(upd.bottom, 60);
    // Drops the first paints of both windows; the child's would otherwise fail the loop below.
    events.clear();
    test::PumpMessages();
    EXPECT_EQ(test::ClientPixel(top, 5, 5), kBlue);
    EXPECT_EQ(test::ClientPixel(top, 5, 70), kRed);    // outside the update region
    EXPECT_EQ(test::ClientPixel(top, 55, 55), kGreen); // the child is clipped out
    for (auto& e : events) {
        EXPECT_NE(e.hwnd, child);  // WS_CLIPCHILDREN: the child is not invalidated
    }

    // Validation takes the request back.
    InvalidateRect(child, nullptr, FALSE);
    ValidateRect(child, nullptr);
    EXPECT_FALSE(GetUpdateRect(child, nullptr, FALSE));
    events.clear();
    test::PumpMessages();
    EXPECT_TRUE(events.empty());

    // Without WS_CLIPCHILDREN, invalidating the parent invalidates the children under it.
    SetWindowLongPtrW(top, GWL_STYLE, GetWindowLongPtrW(top, GWL_STYLE) & ~WS_CLIPCHILDREN);
    InvalidateRect(top, nullptr, TRUE);
    EXPECT_TRUE(GetUpdateRect(child, nullptr, FALSE));
    // Paints at once, without a pump. The parent's blue fill now crosses the child, so green at
    // (55, 55) means the child was painted again after it.
    UpdateWindow(top);
    EXPECT_FALSE(GetUpdateRect(child, nullptr, FALSE));
    EXPECT_EQ(test::ClientPixel(top, 55, 55), kGreen);
}

TEST_F(PaintTest, WindowDCsAreClippedToWhatIsVisible) {
    HWND top = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, RGB(255, 255, 255));
    HWND under = Make(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 10, 10, 50, 50, RGB(255, 255, 255), top);
    HWND over = Make(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 30, 30, 50, 50, RGB(0, 255, 0), top);
    // The siblings overlap from 30 to 59 in the parent. Raising this one makes it the part that
    // WS_CLIPSIBLINGS cuts out of the lower window's DC.
    SetWindowPos(over, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    test::PumpMessages();
    // Drawing outside WM_PAINT on the lower sibling stays out of the upper one.
    HDC dc = GetDC(under);
    ASSERT_NE(dc, nullptr);
    // Larger than the window on purpose, so that only the DC's clip limits the fill.
    RECT all{0, 0, 200, 200};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(dc, &all, red);
    DeleteObject(red);
    EXPECT_EQ(WindowFromDC(dc), under);
    EXPECT_EQ(ReleaseDC(under, dc), 1);
    EXPECT_EQ(ReleaseDC(under, dc), 0);  // released already
    EXPECT_EQ(test::ClientPixel(under, 5, 5), kRed);
    // This is (35, 35) in the parent, inside the lower sibling's rectangle, so it would be red
    // without the clipping.
    EXPECT_EQ(test::ClientPixel(over, 5, 5), kGreen);
    EXPECT_EQ(test::ClientPixel(top, 5, 5), kWhite);  // the parent's area beside it

    // XOR drawing (a drag rectangle) twice leaves the pixels as they were.
    dc = GetDC(top);
    // R2_NOT inverts the destination and ignores the pen's colour: white turns black on the first
    // pass and white again on the second.
    SetROP2(dc, R2_NOT);
    for (int i = 0; i < 2; ++i) {
        MoveToEx(dc, 2, 2, nullptr);
        LineTo(dc, 2, 90);
        if (i == 0) {
            EXPECT_NE(test::ClientPixel(top, 2, 5), kWhite);
        }
    }
    ReleaseDC(top, dc);
    EXPECT_EQ(test::ClientPixel(top, 2, 5), kWhite);
}

TEST_F(PaintTest, DesktopComposesWindowsInZOrderWithRegions) {
    // Changes state that outlives the test, so the last line sets the size again for the tests
    // that follow.
    SetDesktopSize(400, 300);
    HWND back = Make(WS_POPUP | WS_VISIBLE, 20, 20, 100, 100, RGB(255, 0, 0));
    HWND front = Make(WS_POPUP | WS_VISIBLE, 60, 60, 100, 100, RGB(0, 0, 255));
    test::PumpMessages();
    // The windows cover 20 to 119 and 60 to 159 on both axes, so (30, 30) belongs to the back one
    // alone and (80, 80) to whichever is higher.
    EXPECT_EQ(test::DesktopPixel(30, 30), kRed);
    EXPECT_EQ(test::DesktopPixel(80, 80), kBlue);
    SetActiveWindow(back);  // activation raises it
    EXPECT_EQ(test::DesktopPixel(80, 80), kRed);
    // A round window: the corners show what is beneath.
    SetWindowRgn(front, CreateEllipticRgn(0, 0, 100, 100), TRUE);
    // The activation above left the other window on top, so the round one has to be raised before
    // its corners can reveal anything.
    SetWindowPos(front, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    test::PumpMessages();
    EXPECT_EQ(test::DesktopPixel(110, 110), kBlue);
    // The circle has radius 50 around (110, 110). This point is 48 away on each axis, about 68 in
    // all, so it falls outside and shows the red window.
    EXPECT_EQ(test::DesktopPixel(62, 62), kRed);
    ShowWindow(front, SW_HIDE);
    // With the round window hidden, (130, 130) is past the red one's last pixel at 119. The
    // expected background is sampled from the far corner, which neither window covers.
    EXPECT_EQ(test::DesktopPixel(130, 130), GetSysColor(COLOR_BACKGROUND) == 0 ? 0u : test::DesktopPixel(399, 299));

    // The directory comes from the environment, so the variable must be set and the directory must
    // exist before this test runs.
    auto dir = std::filesystem::path(std::getenv("DVDSUITE_TEST_ROOT"));
    EXPECT_TRUE(test::SaveDesktopPng((dir / "desktop.png").string()));
    EXPECT_TRUE(test::SaveWindowPng(back, (dir / "window.png").string()));
    EXPECT_GT(std::filesystem::file_size(dir / "desktop.png"), 100u);
    EXPECT_FALSE(test::SaveWindowPng(reinterpret_cast<HWND>(0x42), (dir / "none.png").string()));
    SetDesktopSize(1024, 768);
}

TEST_F(PaintTest, ResizingRepaintsAndScrollingExposesAStrip) {
    HWND top = Make(WS_POPUP | WS_VISIBLE, 0, 0, 60, 60, RGB(255, 0, 0));
    test::PumpMessages();
    // Does not invalidate anything, so the green seen below comes from the repaint that the resize
    // causes.
    SetWindowLongPtrW(top, GWLP_USERDATA, RGB(0, 255, 0));
    SetWindowPos(top, nullptr, 0, 0, 80, 80, SWP_NOMOVE | SWP_NOZORDER);
    test::PumpMessages();
    // This point did not exist at the old size of 60 by 60.
    EXPECT_EQ(test::ClientPixel(top, 75, 75), kGreen);
    SetWindowLongPtrW(top, GWLP_USERDATA, RGB(0, 0, 255));
    ScrollWindowEx(top, 0, -10, nullptr, nullptr, nullptr, nullptr, SW_INVALIDATE);
    RECT upd;
    ASSERT_TRUE(GetUpdateRect(top, &upd, FALSE));
    // Moving an 80-pixel-high client up by 10 uncovers rows 70 to 79, and only they await
    // painting.
    EXPECT_EQ(upd.top, 70);
    test::PumpMessages();
    EXPECT_EQ(test::ClientPixel(top, 5, 75), kBlue);
    // The pixel moved here from (5, 15) and was not painted again, so it keeps the green from
    // before the colour change.
    EXPECT_EQ(test::ClientPixel(top, 5, 5), kGreen);
}

}  // namespace

namespace {

// Icons on a memory DC: the mask keeps the background where it is white, the colour bitmap
// shows where it is black; the icon keeps its own copies of both bitmaps.
TEST(Icons, DrawnThroughTheirMaskAndStretched) {
    const COLORREF back = RGB(10, 20, 30), red = RGB(255, 0, 0), black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    HDC screen = GetDC(nullptr);
    // Builds a bitmap from a string of 0s and 1s, row after row. The old bitmap is selected back
    // before the DC is deleted, so the returned one is free to be selected or deleted by the
    // caller.
    auto make = [&](int w, int h, const char* rows, COLORREF one, COLORREF zero) {
        HBITMAP b = CreateCompatibleBitmap(screen, w, h);
        HDC dc = CreateCompatibleDC(screen);
        HGDIOBJ old = SelectObject(dc, b);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) SetPixel(dc, x, y, rows[y * w + x] == '1' ? one : zero);
        SelectObject(dc, old);
        DeleteDC(dc);
        return b;
    };
    // The left pixel has a black mask and a red colour, so it is drawn; the right one has a white
    // mask and a black colour, so the background stays.
    ICONINFO info{TRUE, 0, 0, make(2, 1, "01", white, black), make(2, 1, "10", red, black)};
    HICON icon = CreateIconIndirect(&info);
    ASSERT_NE(icon, nullptr);
    DeleteObject(info.hbmMask);
    DeleteObject(info.hbmColor);

    HDC dc = CreateCompatibleDC(screen);
    HBITMAP target = CreateCompatibleBitmap(screen, 6, 2);
    HGDIOBJ old = SelectObject(dc, target);
    HBRUSH brush = CreateSolidBrush(back);
    RECT all{0, 0, 6, 2};
    FillRect(dc, &all, brush);
    // Zero sizes without DI_DEFAULTSIZE mean the icon's own 2 by 1, so row 1 stays untouched.
    ASSERT_TRUE(DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    // Stretched from 2 by 1 to 4 by 2, each source pixel covers a 2 by 2 block: columns 2 and 3
    // turn red, 4 and 5 keep the background.
    ASSERT_TRUE(DrawIconEx(dc, 2, 0, icon, 4, 2, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetPixel(dc, 0, 0), red);
    EXPECT_EQ(GetPixel(dc, 1, 0), back);
    EXPECT_EQ(GetPixel(dc, 0, 1), back);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(GetPixel(dc, 2, y), red);
        EXPECT_EQ(GetPixel(dc, 3, y), red);
        EXPECT_EQ(GetPixel(dc, 4, y), back);
        EXPECT_EQ(GetPixel(dc, 5, y), back);
    }
    // DI_IMAGE leaves the mask out, so the right pixel's black now shows where DI_NORMAL kept the
    // background.
    ASSERT_TRUE(DrawIconEx(dc, 0, 1, icon, 0, 0, 0, nullptr, DI_IMAGE));
    EXPECT_EQ(GetPixel(dc, 1, 1), black);

    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
    EXPECT_FALSE(DrawIconEx(dc, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_FALSE(DrawIcon(dc, 0, 0, LoadIconW(nullptr, MAKEINTRESOURCEW(32512))));
    ICONINFO none{};
    EXPECT_EQ(CreateIconIndirect(&none), nullptr);
    // The target must leave the DC before it is deleted, because GDI does not delete a bitmap that
    // is still selected.
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteObject(brush);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}

}  // namespace
