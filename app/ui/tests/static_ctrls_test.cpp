// Statics and progress bars in headless windows, checked by pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/ui/static_ctrls.h"
#include "app/ui/tests/ui_test_support.h"

namespace test = plat::gui::test;

namespace {

// Puts statics and progress bars in a popup parent and judges them by the pixels read back from
// their client areas. The label, picture and bar controls each subclass a plain Static child,
// while CDrawProgress has no window here and works through its owner, the parent. The parent
// records button clicks and counts paints, which is how the CDrawProgress tests see what SetPos
// let through and whether it repainted. Colours are set as COLORREF (0xBBGGRR) but read back as
// 0xRRGGBB, so the two spellings of one colour are mirrored.
class CClickParent : public CWnd {
public:
    std::vector<UINT> clicked;
    int paints = 0;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_PAINT)
            ++paints;
        return CWnd::WindowProc(message, wParam, lParam);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM) override
    {
        // For a control's WM_COMMAND the high word is the notification code and the low word the
        // control id, so `clicked` holds ids in the order the clicks were handled.
        if (HIWORD(wParam) == BN_CLICKED)
            clicked.push_back(LOWORD(wParam));
        return TRUE;
    }
};

class StaticFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Statics", WS_POPUP | WS_VISIBLE, 0, 0, 420,
                                    240, nullptr, nullptr));
        test::PumpMessages();
    }
    void TearDown() override { parent.DestroyWindow(); }
    // A plain system Static that the caller then subclasses. For a child window the menu argument
    // of CreateWindowExW carries the control id, hence the cast.
    HWND MakeStatic(UINT id, int x, int y, int w, int h, LPCWSTR text = L"")
    {
        return CreateWindowExW(0, L"Static", text, WS_CHILD | WS_VISIBLE, x, y, w, h, parent.m_hWnd,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    }
    HWND MakeButton(UINT id, int x, int y)
    {
        return CreateWindowExW(0, L"Button", L"B", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, y, 60, 24,
                               parent.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    }

    // GoogleTest builds a new fixture for each test, so `clicked` starts empty and `paints` at
    // zero every time.
    CClickParent parent;
};

// The program's progress pictures: a light background, a blue bar and a red over-full bar.
constexpr UINT kBack = 15509, kBar = 15510, kOver = 15581;

TEST_F(StaticFixture, BmpProgressFillsItsShareOfTheWidth)
{
    CBmpProgress bar;
    ASSERT_TRUE(bar.SubclassWindow(MakeStatic(10, 20, 20, 350, 16)));
    ASSERT_TRUE(bar.LoadBitmaps(kBack, kBar, kBar, kOver));
    test::PumpMessages();
    // Column 0 is sampled while the bar is empty; the same pixel must change once any share is
    // filled.
    uint32_t empty = test::ClientPixel(bar.m_hWnd, 0, 8);

    bar.SetPos(33);
    EXPECT_EQ(bar.GetPos(), 33);
    uint32_t filled = test::ClientPixel(bar.m_hWnd, 0, 8);
    EXPECT_NE(filled, empty);
    // 33 * 350 / 100 is 115.5, truncated to 115: columns 0 to 114 are filled and 115 is the first
    // one left as background.
    EXPECT_EQ(test::ClientPixel(bar.m_hWnd, 114, 8), filled);  // 33 % of 350 = 115 columns
    EXPECT_NE(test::ClientPixel(bar.m_hWnd, 115, 8), filled);
    test::SaveWindowPng(parent.m_hWnd, uitest::PngPath("bmp_progress_33.png"));

    // Anything above 100 switches to the over-full picture, which spans the whole width up to the
    // last column, 349.
    bar.SetPos(101);
    uint32_t over = test::ClientPixel(bar.m_hWnd, 0, 8);
    EXPECT_NE(over, filled);
    EXPECT_EQ(test::ClientPixel(bar.m_hWnd, 349, 8), over);

    struct Case {
        int percent, width, fill;
    };
    // The share is truncated, not rounded: 1 % of 99 gives 0 and 50 % of 7 gives 3.
    for (Case c : {Case{33, 350, 115}, Case{0, 350, 0}, Case{100, 350, 350}, Case{1, 99, 0}, Case{50, 7, 3}})
        EXPECT_EQ(CBmpProgress::FillWidth(c.percent, c.width), c.fill) << c.percent << " of " << c.width;
}

TEST_F(StaticFixture, ColorStaticKeepsAtMost280CharactersAndShowsTheDisabledColour)
{
    CColorStatic label;
    ASSERT_TRUE(label.SubclassWindow(MakeStatic(20, 10, 10, 300, 30)));
    HFONT font = CreateFontW(-15, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
    label.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    label.SetDrawTextFormat(DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // 300 characters go in and the first 280 are kept; the cut is silent.
    label.SetText(CString(L'x', 300));
    CString text;
    label.GetText(text);
    EXPECT_EQ(text, CString(L'x', 280));

    label.SetTextColor(0x0000FF);  // used from the next paint
    label.SetText(L"MMMM");
    // Pixels close to a colour (glyph edges are blended with the background).
    auto countColor = [&](uint32_t color) {
        int n = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 300; ++x) {
                uint32_t p = test::ClientPixel(label.m_hWnd, x, y);
                bool near = true;
                // Each channel may differ by less than 0x30 (48). For red, 0xE02020 counts (31, 32
                // and 32 off), but the background 0xD4E8F6 does not, since its green is 232 off.
                for (int shift : {0, 8, 16})
                    near &= std::abs(int((p >> shift) & 0xFF) - int((color >> shift) & 0xFF)) < 0x30;
                n += near;
            }
        return n;
    };
    test::PumpMessages();
    // Pixel (2, 2) lies in a corner, clear of the centred text.
    EXPECT_EQ(test::ClientPixel(label.m_hWnd, 2, 2), 0xD4E8F6u);  // background 0xF6E8D4
    EXPECT_GT(countColor(0xFF0000), 0);
    label.EnableWindow(FALSE);
    test::PumpMessages();
    EXPECT_EQ(countColor(0xFF0000), 0);
    EXPECT_GT(countColor(0x808080), 0);
    label.EnableWindow(TRUE);
    test::PumpMessages();
    EXPECT_GT(countColor(0xFF0000), 0);
    // The label goes before the font does: WM_SETFONT does not hand over ownership, so the font
    // has to outlive the window that draws with it.
    label.DestroyWindow();
    DeleteObject(font);
}

// A label painted as on a display of a given resolution.
class CDpiColorStatic : public CColorStatic {
public:
    int dpi = 96;

protected:
    // Replaces the real display's resolution, so the result does not depend on the machine the
    // test runs on.
    int DisplayDpi(CDC*) override { return dpi; }
};

TEST_F(StaticFixture, ColorStaticAt120DpiPaintsLikeItsFontAt96)
{
    // The height is scaled by 96 / dpi: 15 * 96 / 120 = 12. The sign survives, which matters
    // because a negative height asks GDI for character height and a positive one for cell height.
    EXPECT_EQ(CColorStatic::ScaleFontHeight(15, 120), 12);
    EXPECT_EQ(CColorStatic::ScaleFontHeight(-15, 120), -12);
    EXPECT_EQ(CColorStatic::ScaleFontHeight(15, 96), 15);

    HFONT big = CreateFontW(-15, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
    HFONT small = CreateFontW(-12, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
    CDpiColorStatic scaled;
    CColorStatic reference;
    ASSERT_TRUE(scaled.SubclassWindow(MakeStatic(30, 10, 10, 200, 24)));
    ASSERT_TRUE(reference.SubclassWindow(MakeStatic(31, 10, 50, 200, 24)));
    scaled.dpi = 120;
    scaled.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(big), FALSE);
    reference.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(small), FALSE);
    scaled.SetText(L"Chapter 12");
    reference.SetText(L"Chapter 12");
    test::PumpMessages();
    int differing = 0, ink = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 200; ++x) {
            uint32_t a = test::ClientPixel(scaled.m_hWnd, x, y);
            differing += a != test::ClientPixel(reference.m_hWnd, x, y);
            // Counts pixels that are not background. Without it two blank labels would also
            // compare as equal.
            ink += a != 0xD4E8F6u;
        }
    EXPECT_GT(ink, 0);
    EXPECT_EQ(differing, 0);
    test::SaveWindowPng(parent.m_hWnd, uitest::PngPath("color_static_dpi.png"));
    scaled.DestroyWindow();
    reference.DestroyWindow();
    DeleteObject(big);
    DeleteObject(small);
}

TEST_F(StaticFixture, BmpStaticStretchesItsOwnCopyOverBlack)
{
    CBmpStatic picture;
    ASSERT_TRUE(picture.SubclassWindow(MakeStatic(40, 10, 10, 40, 40)));
    test::PumpMessages();
    EXPECT_EQ(test::ClientPixel(picture.m_hWnd, 20, 20), 0u);
    HDC screen = GetDC(nullptr);
    // Made from the screen DC because a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with that would lose the colours.
    HBITMAP source = CreateCompatibleBitmap(screen, 2, 2);
    ReleaseDC(nullptr, screen);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, source);
    SetPixel(dc, 0, 0, 0x0000FF);
    SetPixel(dc, 1, 0, 0x00FF00);
    SetPixel(dc, 0, 1, 0xFF0000);
    SetPixel(dc, 1, 1, 0xFFFFFF);
    // The bitmap must be out of this DC before the static can select it into another one or
    // DeleteObject can free it.
    SelectObject(dc, old);
    DeleteDC(dc);
    ASSERT_TRUE(picture.SetBitmap(source));
    DeleteObject(source);  // the static keeps its own copy
    test::PumpMessages();
    // 2 x 2 stretched to 40 x 40 gives each source pixel a 20 x 20 block; 5 and 35 fall well
    // inside the blocks, away from their borders.
    EXPECT_EQ(test::ClientPixel(picture.m_hWnd, 5, 5), 0xFF0000u);
    EXPECT_EQ(test::ClientPixel(picture.m_hWnd, 35, 5), 0x00FF00u);
    EXPECT_EQ(test::ClientPixel(picture.m_hWnd, 5, 35), 0x0000FFu);
    EXPECT_EQ(test::ClientPixel(picture.m_hWnd, 35, 35), 0xFFFFFFu);
    // Null is accepted as a request to drop the picture, so the call still reports success.
    EXPECT_TRUE(picture.SetBitmap(nullptr));
    EXPECT_EQ(picture.GetPicture(), nullptr);
}

TEST_F(StaticFixture, TransparentStaticDrawsItsTextOverTheParentsBackground)
{
    CTransparentStatic label;
    ASSERT_TRUE(label.SubclassWindow(MakeStatic(60, 10, 100, 200, 24, L"MMMM")));
    test::PumpMessages();
    // Taken at x = 5, left of the label, which starts at x = 10, so this is the parent's own
    // background.
    uint32_t background = test::ClientPixel(parent.m_hWnd, 5, 105);
    label.SetTextColor(0x0000FF);
    int red = 0, other = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 200; ++x) {
            uint32_t p = test::ClientPixel(label.m_hWnd, x, y);
            red += (p >> 16) > 0xC0 && (p & 0xFF) < 0x40;
            // Pixels with red above 0x40 are let through because glyph edges blend with the
            // background; a dark box behind the text would be counted.
            other += p != background && !((p >> 16) > 0x40);
        }
    EXPECT_GT(red, 0);
    EXPECT_EQ(other, 0);  // nothing but the parent's background and red glyphs
}

TEST_F(StaticFixture, DrawProgressPumpPassesOnlyPaintAndTheAllowedWindow)
{
    CDrawProgress progress;
    EXPECT_FALSE(progress.SetPos(10));  // no owner

    HWND cancel = MakeButton(50, 10, 150);
    HWND other = MakeButton(51, 100, 150);
    progress.m_pOwner = &parent;
    progress.m_hAllowedWnd = cancel;
    progress.m_nLeft = 10;
    progress.m_nTop = 10;
    progress.m_nRight = 211;
    progress.m_nBottom = 48;
    test::PumpMessages();

    // Both clicks are already waiting when SetPos runs, the allowed button's first. SetPos has to
    // deliver that one itself, as no other pump runs before the check.
    for (HWND target : {cancel, other}) {
        RECT rc{};
        GetWindowRect(target, &rc);
        // Queued, not handled: the long operation holds the thread.
        plat::gui::InputMouseMove(rc.left + 5, rc.top + 5);
        plat::gui::InputMouseButton(plat::gui::MouseButton::Left, true);
        plat::gui::InputMouseButton(plat::gui::MouseButton::Left, false);
    }
    EXPECT_TRUE(progress.SetPos(40));
    EXPECT_EQ(progress.m_nPercent, 40);
    ASSERT_EQ(parent.clicked.size(), 1u);
    EXPECT_EQ(parent.clicked[0], 50u);
    // A click merely left in the queue would reach the parent during this pump and raise the count
    // to 2.
    test::PumpMessages();
    EXPECT_EQ(parent.clicked.size(), 1u);  // the other click was dropped, not delayed

    // Drawing: 40 % of 201 columns, truncated, over the background.
    progress.m_nBarBitmap = kBar;
    progress.m_nBackBitmap = kBack;
    EXPECT_EQ(CDrawProgress::FillWidth(40, 201), 80);
    HDC screen = GetDC(nullptr);
    HBITMAP target = CreateCompatibleBitmap(screen, 260, 60);
    ReleaseDC(nullptr, screen);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, target);
    EXPECT_FALSE(progress.Draw(nullptr));
    ASSERT_TRUE(progress.Draw(CDC::FromHandle(dc)));
    COLORREF bar = GetPixel(dc, 10, 14);
    // The 80 filled columns start at the bar's left edge, 10, so 89 is the last one in the bar's
    // colour and 90 shows the background.
    EXPECT_EQ(GetPixel(dc, 89, 14), bar);
    EXPECT_NE(GetPixel(dc, 90, 14), bar);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(target);
}

// A long operation reports progress thousands of times; the owner paints the bar again only
// when a column of it changes or the bar moved.
TEST_F(StaticFixture, DrawProgressRepaintsOnlyWhenTheBarChanges)
{
    CDrawProgress progress;
    progress.m_pOwner = &parent;
    progress.m_nLeft = 10;
    progress.m_nTop = 10;
    progress.m_nRight = 211;  // 201 columns: 1 % is two columns
    progress.m_nBottom = 48;
    // Paints still pending from window creation are handled here; otherwise they could be mistaken
    // for a repaint caused by SetPos.
    test::PumpMessages();
    struct Step {
        int percent;
        bool repaint;
    };
    // The first 0 paints because nothing was shown yet, and repeats do not. On 201 columns, 1 %
    // fills 2, 2 % fills 4 and 100 % all 201, so each new percentage here changes the bar.
    const Step steps[] = {{0, true}, {0, false}, {0, false}, {1, true}, {1, false}, {2, true}, {2, false}, {100, true}};
    for (const Step& step : steps) {
        const int before = parent.paints;
        ASSERT_TRUE(progress.SetPos(step.percent));
        EXPECT_EQ(progress.m_nPercent, step.percent);
        // The count is read straight after SetPos with no pump in between, so the repaint must
        // happen within the call.
        EXPECT_EQ(parent.paints > before, step.repaint) << "SetPos(" << step.percent << ")";
    }
    // The bar moved: painted again at the same percentage.
    progress.m_nTop = 60;
    progress.m_nBottom = 98;
    // The bar keeps its width of 201 and height of 38, and the percentage stays at 100, so only
    // the new position can cause this repaint.
    const int before = parent.paints;
    ASSERT_TRUE(progress.SetPos(100));
    EXPECT_GT(parent.paints, before);
}

}  // namespace
