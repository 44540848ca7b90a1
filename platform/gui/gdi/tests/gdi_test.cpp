// Drawing, blits, bitmaps, regions and DCs, checked on pixel values.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include "platform/base/errors.h"
#include "platform/base/geometry.h"
#include "platform/gui/gdi/desktop_setting.h"
#include "platform/gui/gdi/gdi.h"

using plat::gui::Surface;

namespace {

constexpr COLORREF kBack = RGB(0x20, 0x40, 0x60);

// A surface DC over a small surface filled with one colour.
class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        surface = std::make_shared<Surface>();
        surface->width = 64;
        surface->height = 48;
        surface->pixels.assign(64 * 48, Pix(kBack));
        dc = plat::gui::CreateSurfaceDC(surface, POINT{0, 0}, nullptr);
        ASSERT_NE(dc, nullptr);
    }
    void TearDown() override { DeleteDC(dc); }

    static uint32_t Pix(COLORREF c) { return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c); }
    COLORREF At(int x, int y) const {
        uint32_t p = surface->pixels[y * surface->width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // The bounds of every pixel that differs from the background colour.
    RECT Ink(COLORREF back = kBack) const {
        RECT r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int y = 0; y < surface->height; ++y)
            for (int x = 0; x < surface->width; ++x)
                if (At(x, y) != back) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }
    void Fill(int l, int t, int r, int b, COLORREF c) {
        HBRUSH br = CreateSolidBrush(c);
        RECT rc{l, t, r, b};
        FillRect(dc, &rc, br);
        DeleteObject(br);
    }

    std::shared_ptr<Surface> surface;
    HDC dc = nullptr;
};

// A memory DC holding a fresh 32-bit DIB section, filled with one colour.
struct MemBitmap {
    HDC dc = nullptr;
    HBITMAP bmp = nullptr, old = nullptr;
    uint32_t* bits = nullptr;
    MemBitmap(int w, int h, COLORREF fill) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        dc = CreateCompatibleDC(nullptr);
        old = static_cast<HBITMAP>(SelectObject(dc, bmp));
        uint32_t v = (GetRValue(fill) << 16) | (GetGValue(fill) << 8) | GetBValue(fill);
        for (int i = 0; i < w * h; ++i) bits[i] = v;
    }
    ~MemBitmap() {
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
};

TEST_F(SurfaceTest, EveryRasterOperationCombinesPatternSourceAndDestination) {
    const COLORREF P = RGB(0xF0, 0x0F, 0x55), S = RGB(0xCC, 0xAA, 0x33), D = RGB(0x99, 0x3C, 0xF0);
    struct Case {
        const char* name;
        DWORD rop;
        std::function<uint32_t(uint32_t, uint32_t, uint32_t)> f;
    } cases[] = {
        {"SRCCOPY", SRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return s; }},
        {"SRCAND", SRCAND, [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
        {"SRCPAINT", SRCPAINT, [](uint32_t, uint32_t s, uint32_t d) { return s | d; }},
        {"SRCINVERT", SRCINVERT, [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }},
        {"SRCERASE", SRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return s & ~d; }},
        {"NOTSRCCOPY", NOTSRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return ~s; }},
        {"NOTSRCERASE", NOTSRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return ~(s | d); }},
        {"MERGECOPY", MERGECOPY, [](uint32_t p, uint32_t s, uint32_t) { return p & s; }},
        {"MERGEPAINT", MERGEPAINT, [](uint32_t, uint32_t s, uint32_t d) { return ~s | d; }},
        {"PATCOPY", PATCOPY, [](uint32_t p, uint32_t, uint32_t) { return p; }},
        {"PATPAINT", PATPAINT, [](uint32_t p, uint32_t s, uint32_t d) { return p | ~s | d; }},
        {"PATINVERT", PATINVERT, [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }},
        {"DSTINVERT", DSTINVERT, [](uint32_t, uint32_t, uint32_t d) { return ~d; }},
        {"BLACKNESS", BLACKNESS, [](uint32_t, uint32_t, uint32_t) { return 0u; }},
        {"WHITENESS", WHITENESS, [](uint32_t, uint32_t, uint32_t) { return ~0u; }},
    };
    MemBitmap src(8, 8, S);
    HBRUSH brush = CreateSolidBrush(P);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    for (const Case& c : cases) {
        Fill(0, 0, 64, 48, D);
        ASSERT_TRUE(BitBlt(dc, 4, 4, 8, 8, src.dc, 0, 0, c.rop)) << c.name;
        COLORREF want = c.f(P, S, D) & 0xFFFFFF;
        EXPECT_EQ(At(4, 4), want) << c.name;
        EXPECT_EQ(At(11, 11), want) << c.name;
        EXPECT_EQ(At(12, 12), D) << c.name << ": outside the blit";
    }
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

TEST_F(SurfaceTest, MaskedSpriteWithSrcAndThenSrcPaint) {
    // The mask: white (1) where the background shows, black (0) on the sprite's 4x4 centre.
    WORD rows[8];
    for (int y = 0; y < 8; ++y) rows[y] = (y >= 2 && y < 6) ? 0xC3FF : 0xFFFF;  // bits 2..5 clear
    for (auto& r : rows) r = static_cast<WORD>((r >> 8) | (r << 8));             // MSB first in memory
    HBITMAP mask = CreateBitmap(8, 8, 1, 1, rows);
    ASSERT_NE(mask, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObject(mask, sizeof(bm), &bm), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(bm.bmBitsPixel, 1);
    HDC maskDc = CreateCompatibleDC(dc);
    HGDIOBJ oldMask = SelectObject(maskDc, mask);
    // The sprite: red on its centre, black where the mask lets the background through.
    MemBitmap sprite(8, 8, RGB(0, 0, 0));
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x) sprite.bits[y * 8 + x] = 0xFF0000;

    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    ASSERT_TRUE(BitBlt(dc, 10, 10, 8, 8, maskDc, 0, 0, SRCAND));
    EXPECT_EQ(At(10, 10), kBack);
    EXPECT_EQ(At(13, 13), RGB(0, 0, 0));
    ASSERT_TRUE(BitBlt(dc, 10, 10, 8, 8, sprite.dc, 0, 0, SRCPAINT));
    EXPECT_EQ(At(10, 10), kBack);
    EXPECT_EQ(At(17, 17), kBack);
    EXPECT_EQ(At(12, 12), RGB(255, 0, 0));
    EXPECT_EQ(At(15, 15), RGB(255, 0, 0));

    // Colour to monochrome: the source's background colour becomes white, all else black.
    SetBkColor(sprite.dc, RGB(0, 0, 0));
    ASSERT_TRUE(BitBlt(maskDc, 0, 0, 8, 8, sprite.dc, 0, 0, SRCCOPY));
    SetTextColor(dc, RGB(0, 0, 255));
    SetBkColor(dc, RGB(0, 255, 0));
    ASSERT_TRUE(BitBlt(dc, 30, 10, 8, 8, maskDc, 0, 0, SRCCOPY));
    EXPECT_EQ(At(30, 10), RGB(0, 255, 0));  // white bit: the destination's background colour
    EXPECT_EQ(At(33, 13), RGB(0, 0, 255));  // black bit: the destination's text colour

    SelectObject(maskDc, oldMask);
    DeleteDC(maskDc);
    DeleteObject(mask);
}

TEST_F(SurfaceTest, MaskBltAndTransparentBltLeaveTheMaskedPixels) {
    MemBitmap src(4, 4, RGB(255, 0, 255));
    src.bits[5] = 0x00FF00;  // (1,1) green
    ASSERT_TRUE(TransparentBlt(dc, 0, 0, 8, 8, src.dc, 0, 0, 4, 4, RGB(255, 0, 255)));
    EXPECT_EQ(At(0, 0), kBack);
    EXPECT_EQ(At(2, 2), RGB(0, 255, 0));
    EXPECT_EQ(At(3, 3), RGB(0, 255, 0));
    EXPECT_EQ(At(4, 4), kBack);

    BYTE bits[4 * 2] = {0x80, 0, 0, 0, 0, 0, 0, 0};  // only (0,0) set
    HBITMAP mask = CreateBitmap(4, 4, 1, 1, bits);
    ASSERT_TRUE(MaskBlt(dc, 20, 20, 4, 4, src.dc, 0, 0, mask, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029u)));
    EXPECT_EQ(At(20, 20), RGB(255, 0, 255));
    EXPECT_EQ(At(21, 21), kBack);
    DeleteObject(mask);
}

TEST_F(SurfaceTest, StretchModesNearestHalftoneAndMirror) {
    // A 4x4 checkerboard of black and white pixels.
    MemBitmap src(4, 4, RGB(0, 0, 0));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if ((x + y) & 1) src.bits[y * 4 + x] = 0xFFFFFF;
    SetStretchBltMode(dc, HALFTONE);
    ASSERT_TRUE(StretchBlt(dc, 0, 0, 2, 2, src.dc, 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(At(0, 0), RGB(127, 127, 127));
    EXPECT_EQ(At(1, 1), RGB(127, 127, 127));

    EXPECT_EQ(SetStretchBltMode(dc, COLORONCOLOR), HALFTONE);
    ASSERT_TRUE(StretchBlt(dc, 10, 0, 8, 8, src.dc, 0, 0, 4, 4, SRCCOPY));
    EXPECT_EQ(At(10, 0), RGB(0, 0, 0));
    EXPECT_EQ(At(11, 1), RGB(0, 0, 0));
    EXPECT_EQ(At(12, 0), RGB(255, 255, 255));
    EXPECT_EQ(At(17, 7), RGB(0, 0, 0));

    // A negative destination width mirrors.
    MemBitmap row(3, 1, RGB(0, 0, 0));
    row.bits[0] = 0xFF0000;
    row.bits[2] = 0x0000FF;
    ASSERT_TRUE(StretchBlt(dc, 32, 20, -3, 1, row.dc, 0, 0, 3, 1, SRCCOPY));
    EXPECT_EQ(At(29, 20), RGB(0, 0, 255));
    EXPECT_EQ(At(31, 20), RGB(255, 0, 0));
    EXPECT_EQ(At(32, 20), kBack);
}

// A blit at the source's own size copies each pixel from the one under it, inside the clip
// and only where the source rectangle lies on the source; a source DC's origin counts.
TEST_F(SurfaceTest, SameSizeBlitsCopyPixelsInsideClipAndSource) {
    MemBitmap src(8, 6, 0);
    const auto pattern = [](int x, int y) { return static_cast<uint32_t>((x * 30) << 16 | (y * 40) << 8 | 7); };
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) src.bits[y * 8 + x] = pattern(x, y);
    ExcludeClipRect(dc, 12, 6, 14, 8);
    struct Case {
        const char* name;
        int x, y, sx, sy;
        bool stretch;
        POINT origin;  // the source DC's window origin
    } cases[] = {{"inside", 40, 30, 0, 0, false, {0, 0}},
                 {"hanging off the left and bottom", 10, 5, -2, 3, false, {0, 0}},
                 {"hanging off the right and top", 30, 20, 3, -4, true, {0, 0}},
                 {"source origin", 2, 30, 1, 1, false, {-1, 0}}};
    for (const Case& c : cases) {
        Fill(0, 0, 64, 48, kBack);
        SetWindowOrgEx(src.dc, c.origin.x, c.origin.y, nullptr);
        ASSERT_TRUE(c.stretch ? StretchBlt(dc, c.x, c.y, 8, 6, src.dc, c.sx, c.sy, 8, 6, SRCCOPY)
                              : BitBlt(dc, c.x, c.y, 8, 6, src.dc, c.sx, c.sy, SRCCOPY))
            << c.name;
        SetWindowOrgEx(src.dc, 0, 0, nullptr);
        int wrong = 0, copied = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const int u = x - c.x + c.sx - c.origin.x, v = y - c.y + c.sy - c.origin.y;
                const bool inBlit = x >= c.x && x < c.x + 8 && y >= c.y && y < c.y + 6;
                const bool hole = x >= 12 && x < 14 && y >= 6 && y < 8;
                const bool onSource = u >= 0 && u < 8 && v >= 0 && v < 6;
                const uint32_t p = inBlit && !hole && onSource ? pattern(u, v) : Pix(kBack);
                const uint32_t got = surface->pixels[y * 64 + x] & 0xFFFFFF;
                wrong += got != p;
                copied += inBlit && !hole && onSource;
            }
        EXPECT_EQ(wrong, 0) << c.name;
        EXPECT_GE(copied, 10) << c.name;
    }
}

TEST_F(SurfaceTest, AlphaBlendConstantAndPerPixel) {
    Fill(0, 0, 64, 48, RGB(0, 0, 0));
    MemBitmap white(4, 4, RGB(255, 255, 255));
    BLENDFUNCTION half{AC_SRC_OVER, 0, 128, 0};
    ASSERT_TRUE(AlphaBlend(dc, 0, 0, 4, 4, white.dc, 0, 0, 4, 4, half));
    EXPECT_EQ(At(0, 0), RGB(128, 128, 128));

    // Premultiplied source: (64, 0, 0) at alpha 64 over white.
    Fill(10, 0, 14, 4, RGB(255, 255, 255));
    MemBitmap px(4, 4, 0);
    for (int i = 0; i < 16; ++i) px.bits[i] = 0x40400000;
    BLENDFUNCTION perPixel{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ASSERT_TRUE(AlphaBlend(dc, 10, 0, 4, 4, px.dc, 0, 0, 4, 4, perPixel));
    EXPECT_EQ(At(10, 0), RGB(64 + 191, 191, 191));

    // A source rectangle past the source fails.
    SetLastError(0);
    EXPECT_FALSE(AlphaBlend(dc, 0, 0, 4, 4, white.dc, 2, 2, 4, 4, half));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(SurfaceTest, ClipRegionsKeepDrawingInside) {
    HRGN ellipse = CreateEllipticRgn(0, 0, 40, 40);
    ASSERT_EQ(SelectClipRgn(dc, ellipse), COMPLEXREGION);
    Fill(0, 0, 64, 48, RGB(255, 0, 0));
    EXPECT_EQ(At(20, 20), RGB(255, 0, 0));
    EXPECT_EQ(At(1, 1), kBack);
    EXPECT_EQ(At(39, 39), kBack);
    EXPECT_EQ(At(50, 20), kBack);
    RECT box;
    EXPECT_EQ(GetClipBox(dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 40);

    // ExcludeClipRect cuts a hole; IntersectClipRect narrows further.
    ExcludeClipRect(dc, 15, 15, 25, 25);
    Fill(0, 0, 64, 48, RGB(0, 255, 0));
    EXPECT_EQ(At(20, 20), RGB(255, 0, 0));
    EXPECT_EQ(At(10, 20), RGB(0, 255, 0));
    IntersectClipRect(dc, 0, 0, 12, 48);
    Fill(0, 0, 64, 48, RGB(0, 0, 255));
    EXPECT_EQ(At(10, 20), RGB(0, 0, 255));
    EXPECT_EQ(At(30, 20), RGB(0, 255, 0));

    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(dc, copy), 1);
    EXPECT_FALSE(PtInRegion(copy, 20, 20));
    EXPECT_TRUE(PtInRegion(copy, 10, 20));
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(GetClipRgn(dc, copy), 0);
    Fill(60, 40, 64, 48, RGB(1, 2, 3));
    EXPECT_EQ(At(63, 47), RGB(1, 2, 3));
    DeleteObject(copy);
    DeleteObject(ellipse);
}

TEST_F(SurfaceTest, SurfaceDcOriginAndBoundClip) {
    HRGN bound = CreateRectRgn(10, 10, 30, 30);
    HDC win = plat::gui::CreateSurfaceDC(surface, POINT{10, 10}, bound);
    ASSERT_NE(win, nullptr);
    EXPECT_EQ(plat::gui::SurfaceOfDC(win), surface);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    RECT all{-100, -100, 100, 100};
    FillRect(win, &all, red);
    EXPECT_EQ(At(10, 10), RGB(255, 0, 0));
    EXPECT_EQ(At(29, 29), RGB(255, 0, 0));
    EXPECT_EQ(At(9, 9), kBack);
    EXPECT_EQ(At(30, 30), kBack);
    RECT box;
    GetClipBox(win, &box);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 20);
    EXPECT_EQ(GetPixel(win, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(win, 25, 25), CLR_INVALID);

    // The viewport origin moves logical coordinates further.
    SetViewportOrgEx(win, 5, 5, nullptr);
    EXPECT_EQ(SetPixel(win, 0, 0, RGB(0, 0, 255)), RGB(0, 0, 255));
    EXPECT_EQ(At(15, 15), RGB(0, 0, 255));
    SetWindowOrgEx(win, 5, 5, nullptr);
    SetPixel(win, 0, 0, RGB(0, 255, 0));
    EXPECT_EQ(At(10, 10), RGB(0, 255, 0));

    // A new bound clip replaces the old.
    HRGN wider = CreateRectRgn(0, 0, 64, 48);
    ASSERT_TRUE(plat::gui::SetSurfaceDCClip(win, wider));
    SetViewportOrgEx(win, 0, 0, nullptr);
    SetWindowOrgEx(win, 0, 0, nullptr);
    FillRect(win, &all, red);
    EXPECT_EQ(At(63, 47), RGB(255, 0, 0));
    EXPECT_EQ(At(0, 0), RGB(255, 0, 0));  // the new bound covers the whole surface
    DeleteObject(wider);
    DeleteObject(red);
    DeleteObject(bound);
    DeleteDC(win);
}

TEST(Regions, CombineModesAndQueries) {
    struct Case {
        int mode, type;
        RECT box;
        POINT in, out;
    } cases[] = {
        {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, {7, 7}, {2, 2}},
        {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}, {12, 12}, {12, 2}},
        {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}, {2, 2}, {7, 7}},
        {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}, {2, 2}, {7, 7}},
        {RGN_COPY, SIMPLEREGION, {0, 0, 10, 10}, {7, 7}, {12, 12}},
    };
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
    for (const Case& c : cases) {
        EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.type) << c.mode;
        RECT box;
        EXPECT_EQ(GetRgnBox(d, &box), c.type);
        EXPECT_EQ(box.left, c.box.left) << c.mode;
        EXPECT_EQ(box.top, c.box.top) << c.mode;
        EXPECT_EQ(box.right, c.box.right) << c.mode;
        EXPECT_EQ(box.bottom, c.box.bottom) << c.mode;
        EXPECT_TRUE(PtInRegion(d, c.in.x, c.in.y)) << c.mode;
        EXPECT_FALSE(PtInRegion(d, c.out.x, c.out.y)) << c.mode;
    }
    // Same area built two ways compares equal; XOR with itself is empty.
    HRGN left = CreateRectRgn(0, 0, 5, 10), right = CreateRectRgn(5, 0, 10, 10);
    CombineRgn(d, left, right, RGN_OR);
    EXPECT_TRUE(EqualRgn(d, a));
    EXPECT_EQ(CombineRgn(d, a, a, RGN_XOR), NULLREGION);
    EXPECT_EQ(OffsetRgn(a, 100, 50), SIMPLEREGION);
    EXPECT_TRUE(PtInRegion(a, 100, 50));
    RECT probe{104, 54, 200, 200};
    EXPECT_TRUE(RectInRegion(a, &probe));

    // Shaped regions: a round rectangle misses its corners; a triangle its far half.
    HRGN round = CreateRoundRectRgn(0, 0, 40, 20, 10, 10);
    EXPECT_FALSE(PtInRegion(round, 0, 0));
    EXPECT_TRUE(PtInRegion(round, 5, 0));
    EXPECT_TRUE(PtInRegion(round, 0, 10));
    POINT tri[3] = {{0, 0}, {20, 0}, {0, 20}};
    HRGN poly = CreatePolygonRgn(tri, 3, ALTERNATE);
    EXPECT_TRUE(PtInRegion(poly, 2, 2));
    EXPECT_FALSE(PtInRegion(poly, 15, 15));
    for (HRGN r : {a, b, d, left, right, round, poly}) EXPECT_TRUE(DeleteObject(r));
}

TEST_F(SurfaceTest, XorDrawingTwiceRestoresThePixels) {
    for (int i = 0; i < 64 * 48; ++i) surface->pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    std::vector<uint32_t> before = surface->pixels;
    RECT focus{3, 4, 40, 30};
    ASSERT_TRUE(DrawFocusRect(dc, &focus));
    EXPECT_NE(surface->pixels, before);
    DrawFocusRect(dc, &focus);
    EXPECT_EQ(surface->pixels, before);

    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x5A, 0xA5, 0x3C));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    for (int rop : {R2_XORPEN, R2_NOT, R2_NOTXORPEN}) {
        SetROP2(dc, rop);
        for (int pass = 0; pass < 2; ++pass) {
            MoveToEx(dc, 2, 2, nullptr);
            LineTo(dc, 60, 40);
            LineTo(dc, 5, 45);
            Rectangle(dc, 10, 10, 30, 20);
        }
        EXPECT_EQ(surface->pixels, before) << rop;
    }
    SetROP2(dc, R2_COPYPEN);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

TEST_F(SurfaceTest, ShapesFramedByThePenAndFilledByTheBrush) {
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(dc, pen);
    SelectObject(dc, brush);
    ASSERT_TRUE(Rectangle(dc, 2, 2, 12, 10));
    EXPECT_EQ(At(2, 2), RGB(255, 0, 0));
    EXPECT_EQ(At(11, 9), RGB(255, 0, 0));
    EXPECT_EQ(At(6, 6), RGB(0, 0, 255));
    EXPECT_EQ(At(12, 10), kBack);

    ASSERT_TRUE(Ellipse(dc, 20, 2, 40, 22));
    EXPECT_EQ(At(30, 12), RGB(0, 0, 255));
    EXPECT_EQ(At(20, 2), kBack);
    EXPECT_EQ(At(30, 2), RGB(255, 0, 0));
    EXPECT_EQ(At(39, 21), kBack);

    POINT tri[3] = {{44, 2}, {62, 2}, {44, 20}};
    ASSERT_TRUE(Polygon(dc, tri, 3));
    EXPECT_EQ(At(46, 5), RGB(0, 0, 255));
    EXPECT_EQ(At(60, 18), kBack);

    // With the null pen the brush covers the box less its last row and column.
    SelectObject(dc, GetStockObject(NULL_PEN));
    ASSERT_TRUE(Rectangle(dc, 2, 30, 12, 40));
    EXPECT_EQ(At(2, 30), RGB(0, 0, 255));
    EXPECT_EQ(At(10, 38), RGB(0, 0, 255));
    EXPECT_EQ(At(11, 39), kBack);

    // A pen of width 3 frames inside the box.
    HPEN wide = CreatePen(PS_SOLID, 3, RGB(0, 255, 0));
    SelectObject(dc, wide);
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    ASSERT_TRUE(Rectangle(dc, 20, 30, 40, 46));
    EXPECT_EQ(At(22, 35), RGB(0, 255, 0));
    EXPECT_EQ(At(23, 35), kBack);
    MoveToEx(dc, 50, 40, nullptr);
    LineTo(dc, 60, 40);
    EXPECT_EQ(At(55, 39), RGB(0, 255, 0));
    EXPECT_EQ(At(55, 41), RGB(0, 255, 0));
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    for (HGDIOBJ o : {HGDIOBJ(pen), HGDIOBJ(brush), HGDIOBJ(wide)}) DeleteObject(o);
}

TEST_F(SurfaceTest, PieFillsTheSliceCounterClockwiseBetweenItsRadials) {
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    SelectObject(dc, GetStockObject(NULL_PEN));
    SelectObject(dc, brush);
    const COLORREF in = RGB(0, 0, 255);
    // Quadrant sample points of a 40 x 40 box at the origin: top-right, top-left,
    // bottom-left, bottom-right.
    const POINT quads[4] = {{30, 10}, {10, 10}, {10, 30}, {30, 30}};
    const struct {
        POINT from, to;
        bool filled[4];
    } cases[] = {
        {{40, 20}, {20, 0}, {true, false, false, false}},  // right to top: one quarter
        {{20, 0}, {40, 20}, {false, true, true, true}},    // top to right: the other three
        {{0, 20}, {40, 20}, {false, false, true, true}},   // left to right: the lower half
        {{40, 20}, {60, 20}, {true, true, true, true}},    // one direction: the whole ellipse
    };
    for (const auto& c : cases) {
        Fill(0, 0, 64, 48, kBack);
        ASSERT_TRUE(Pie(dc, 0, 0, 40, 40, c.from.x, c.from.y, c.to.x, c.to.y));
        for (int q = 0; q < 4; ++q)
            EXPECT_EQ(At(quads[q].x, quads[q].y) == in, c.filled[q]) << "quarter " << q << " from " << c.from.x;
        EXPECT_EQ(At(1, 1), kBack);  // outside the ellipse
    }
    // The pen frames the arc and both radials.
    Fill(0, 0, 64, 48, kBack);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    SelectObject(dc, pen);
    ASSERT_TRUE(Pie(dc, 0, 0, 40, 40, 40, 20, 20, 0));
    EXPECT_EQ(At(30, 20), RGB(255, 0, 0));  // the radial to the right
    EXPECT_EQ(At(20, 10), RGB(255, 0, 0));  // the radial upwards
    EXPECT_EQ(At(20, 0), RGB(255, 0, 0));   // the arc's top
    EXPECT_EQ(At(27, 13), in);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST_F(SurfaceTest, DrawEdgeUsesTheClassicColours) {
    RECT r{4, 4, 24, 20};
    ASSERT_TRUE(DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST));
    EXPECT_EQ(At(4, 4), GetSysColor(COLOR_3DLIGHT));
    EXPECT_EQ(At(5, 5), GetSysColor(COLOR_3DHILIGHT));
    EXPECT_EQ(At(23, 19), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(At(22, 18), GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(At(23, 4), GetSysColor(COLOR_3DDKSHADOW));  // the bottom-right lines own the corners
    EXPECT_EQ(At(10, 10), GetSysColor(COLOR_3DFACE));
    EXPECT_EQ(r.left, 6);
    EXPECT_EQ(r.bottom, 18);

    RECT s{30, 4, 50, 20};
    DrawEdge(dc, &s, EDGE_SUNKEN, BF_LEFT | BF_TOP);
    EXPECT_EQ(At(30, 10), GetSysColor(COLOR_3DSHADOW));
    EXPECT_EQ(At(31, 10), GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(At(49, 19), kBack);

    // FrameRect and a system colour index in place of a brush.
    RECT f{2, 30, 10, 40};
    FrameRect(dc, &f, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOWTEXT + 1)));
    EXPECT_EQ(At(2, 30), RGB(0, 0, 0));
    EXPECT_EQ(At(9, 39), RGB(0, 0, 0));
    EXPECT_EQ(At(5, 35), kBack);
}

TEST_F(SurfaceTest, BrushesHatchAndPatternFollowTheBrushOrigin) {
    // A monochrome 8x8 pattern: the left half black (text colour), right half white (background).
    WORD rows[8];
    for (auto& r : rows) r = 0x000F;  // first byte 0x0F: columns 4..7 set
    HBITMAP bits = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH pattern = CreatePatternBrush(bits);
    DeleteObject(bits);  // the brush keeps its own copy
    SetTextColor(dc, RGB(255, 0, 0));
    SetBkColor(dc, RGB(0, 255, 0));
    RECT r{0, 0, 16, 8};
    FillRect(dc, &r, pattern);
    EXPECT_EQ(At(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(At(4, 0), RGB(0, 255, 0));
    EXPECT_EQ(At(8, 3), RGB(255, 0, 0));
    SetBrushOrgEx(dc, 4, 0, nullptr);
    RECT r2{0, 10, 8, 11};
    FillRect(dc, &r2, pattern);
    EXPECT_EQ(At(0, 10), RGB(0, 255, 0));
    EXPECT_EQ(At(4, 10), RGB(255, 0, 0));

    HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 0, 255));
    RECT r3{20, 0, 36, 16};
    FillRect(dc, &r3, hatch);
    int hatched = 0;
    for (int x = 20; x < 36; ++x) hatched += At(x, 7) == RGB(0, 0, 255);
    EXPECT_EQ(hatched, 16);  // row 7 of the cross hatch is a full line
    EXPECT_EQ(At(21, 1), RGB(0, 255, 0));
    DeleteObject(pattern);
    DeleteObject(hatch);
}

TEST_F(SurfaceTest, SaveDcRestoresAttributesObjectsAndClip) {
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    int level = SaveDC(dc);
    EXPECT_EQ(level, 1);
    SelectObject(dc, pen);
    SetTextColor(dc, RGB(9, 9, 9));
    SetBkMode(dc, TRANSPARENT);
    IntersectClipRect(dc, 0, 0, 5, 5);
    EXPECT_EQ(SaveDC(dc), 2);
    SetBkColor(dc, RGB(7, 7, 7));
    ASSERT_TRUE(RestoreDC(dc, 1));
    EXPECT_EQ(GetCurrentObject(dc, OBJ_PEN), GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
    EXPECT_EQ(GetBkMode(dc), OPAQUE);
    EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
    HRGN probe = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(GetClipRgn(dc, probe), 0);
    EXPECT_FALSE(RestoreDC(dc, -1));  // nothing left to restore
    SaveDC(dc);
    SetTextColor(dc, RGB(5, 5, 5));
    EXPECT_TRUE(RestoreDC(dc, -1));
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
    DeleteObject(probe);
    DeleteObject(pen);
}

TEST(Bitmaps, CompatibleBitmapsFollowTheSelectedBitmap) {
    HDC mem = CreateCompatibleDC(nullptr);
    // A fresh memory DC holds a 1x1 monochrome bitmap, so "compatible" means monochrome.
    HBITMAP mono = CreateCompatibleBitmap(mem, 10, 10);
    BITMAP bm{};
    GetObject(mono, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    HDC screen = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(screen, nullptr);
    HBITMAP colour = CreateCompatibleBitmap(screen, 10, 10);
    GetObject(colour, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);
    EXPECT_EQ(bm.bmWidth, 10);
    HGDIOBJ old = SelectObject(mem, colour);
    EXPECT_EQ(GetObjectType(old), static_cast<DWORD>(OBJ_BITMAP));
    EXPECT_EQ(GetObjectType(mem), static_cast<DWORD>(OBJ_MEMDC));
    SetPixel(mem, 3, 4, RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(mem, 3, 4), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(mem, 10, 0), CLR_INVALID);
    // Drawing colour onto a monochrome bitmap picks black or white.
    SelectObject(mem, mono);
    SetPixel(mem, 0, 0, RGB(200, 200, 200));
    SetPixel(mem, 1, 0, RGB(30, 30, 30));
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(mem, 1, 0), RGB(0, 0, 0));
    SelectObject(mem, old);
    DeleteObject(mono);
    DeleteObject(colour);
    DeleteDC(mem);
    DeleteDC(screen);
}

TEST(Bitmaps, DibSectionsShareTheirBitsWithDrawing) {
    for (int height : {4, -4}) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = 3;
        bi.bmiHeader.biHeight = height;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 24;
        void* p = nullptr;
        HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        ASSERT_NE(dib, nullptr);
        uint8_t* bits = static_cast<uint8_t*>(p);
        HDC mem = CreateCompatibleDC(nullptr);
        SelectObject(mem, dib);
        SetPixel(mem, 0, 0, RGB(0x11, 0x22, 0x33));
        // Rows are 12 bytes (9 of pixels, padded); the top row is last when bottom-up.
        size_t top = height > 0 ? 3 * 12 : 0;
        EXPECT_EQ(bits[top + 0], 0x33) << height;
        EXPECT_EQ(bits[top + 1], 0x22) << height;
        EXPECT_EQ(bits[top + 2], 0x11) << height;
        // Bits written directly show through GDI.
        size_t bottom = height > 0 ? 0 : 3 * 12;
        bits[bottom + 6] = 0xFF;  // (2, 3) blue
        EXPECT_EQ(GetPixel(mem, 2, 3), RGB(0, 0, 0xFF)) << height;
        DIBSECTION ds{};
        EXPECT_EQ(GetObject(dib, sizeof(ds), &ds), static_cast<int>(sizeof(DIBSECTION)));
        EXPECT_EQ(ds.dsBm.bmBits, p);
        EXPECT_EQ(ds.dsBmih.biBitCount, 24);
        DeleteDC(mem);
        DeleteObject(dib);
    }
}

TEST(Bitmaps, DibTransfersKeepRowOrder) {
    HDC screen = plat::gui::CreateScreenDC();
    HBITMAP bmp = CreateCompatibleBitmap(screen, 2, 2);
    // Bottom-up 32-bit bits: the first row in memory is the bottom one.
    uint32_t bits[4] = {0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF};
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = 2;
    bi.bmiHeader.biHeight = 2;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    EXPECT_EQ(SetDIBits(screen, bmp, 0, 2, bits, &bi, DIB_RGB_COLORS), 2);
    HDC mem = CreateCompatibleDC(screen);
    SelectObject(mem, bmp);
    EXPECT_EQ(GetPixel(mem, 0, 1), RGB(0, 0, 0xFF));
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(0xFF, 0, 0));
    SelectObject(mem, GetStockObject(DEFAULT_GUI_FONT));
    DeleteDC(mem);

    // Read back top-down at 24 bits.
    uint8_t out[2 * 8] = {};
    BITMAPINFO q{};
    q.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    EXPECT_NE(GetDIBits(screen, bmp, 0, 0, nullptr, &q, DIB_RGB_COLORS), 0);
    EXPECT_EQ(q.bmiHeader.biWidth, 2);
    EXPECT_EQ(q.bmiHeader.biBitCount, 32);
    q.bmiHeader.biHeight = -2;
    q.bmiHeader.biBitCount = 24;
    EXPECT_EQ(GetDIBits(screen, bmp, 0, 2, out, &q, DIB_RGB_COLORS), 2);
    EXPECT_EQ(out[2], 0xFF);      // (0,0) red
    EXPECT_EQ(out[8 + 0], 0xFF);  // (0,1) blue, row two starts at byte 8

    // SetDIBitsToDevice and StretchDIBits draw the same DIB the right way up.
    auto surface = std::make_shared<Surface>();
    surface->width = 8;
    surface->height = 8;
    surface->pixels.assign(64, 0);
    HDC sdc = plat::gui::CreateSurfaceDC(surface, POINT{0, 0}, nullptr);
    EXPECT_EQ(SetDIBitsToDevice(sdc, 0, 0, 2, 2, 0, 0, 0, 2, bits, &bi, DIB_RGB_COLORS), 2);
    EXPECT_EQ(surface->pixels[0], 0xFF0000u);
    EXPECT_EQ(surface->pixels[8], 0x0000FFu);
    EXPECT_NE(StretchDIBits(sdc, 4, 4, 4, 4, 0, 0, 2, 2, bits, &bi, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(surface->pixels[4 * 8 + 4], 0xFF0000u);
    EXPECT_EQ(surface->pixels[7 * 8 + 7], 0x00FF00u);
    DeleteDC(sdc);
    DeleteObject(bmp);
    DeleteDC(screen);
}

// A BMP file image: 24-bit bottom-up, or 1-bit with a black/white palette.
std::vector<uint8_t> MakeBmp(int w, int h, int bpp, const std::function<uint32_t(int, int)>& pixel) {
    size_t rowBytes = ((w * bpp + 31) / 32) * 4;
    size_t colors = bpp == 1 ? 2 : 0;
    size_t off = 14 + 40 + colors * 4;
    std::vector<uint8_t> b(off + rowBytes * h, 0);
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, static_cast<uint32_t>(off));
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    put32(22, static_cast<uint32_t>(h));
    b[26] = 1;
    b[28] = static_cast<uint8_t>(bpp);
    if (bpp == 1) put32(54 + 4, 0x00FFFFFF);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* row = &b[off + (h - 1 - y) * rowBytes];
            uint32_t p = pixel(x, y);
            if (bpp == 24) {
                row[x * 3] = p & 0xFF;
                row[x * 3 + 1] = (p >> 8) & 0xFF;
                row[x * 3 + 2] = (p >> 16) & 0xFF;
            } else if (p) {
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
            }
        }
    return b;
}

TEST(Bitmaps, BmpBytesAndFilesLoad) {
    auto colour = MakeBmp(3, 2, 24, [](int x, int y) { return x == 0 && y == 0 ? 0xFF0000u : 0x00FF00u; });
    HBITMAP bmp = plat::gui::CreateBitmapFromBmpBytes(colour.data(), colour.size());
    ASSERT_NE(bmp, nullptr);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, bmp);
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(mem, 2, 1), RGB(0, 255, 0));
    SelectObject(mem, old);

    // Without the file header (as resources come) it loads the same.
    HBITMAP bare = plat::gui::CreateBitmapFromBmpBytes(colour.data() + 14, colour.size() - 14);
    ASSERT_NE(bare, nullptr);
    SelectObject(mem, bare);
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(255, 0, 0));
    SelectObject(mem, old);

    auto mono = MakeBmp(9, 2, 1, [](int x, int) { return x % 2 ? 1u : 0u; });
    HBITMAP m = plat::gui::CreateBitmapFromBmpBytes(mono.data(), mono.size());
    BITMAP bm{};
    GetObject(m, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    EXPECT_EQ(bm.bmWidth, 9);

    // Truncated or foreign bytes fail.
    EXPECT_EQ(plat::gui::CreateBitmapFromBmpBytes(colour.data(), 40), nullptr);
    EXPECT_EQ(plat::gui::CreateBitmapFromBmpBytes("GIF89a", 6), nullptr);
    EXPECT_EQ(plat::gui::CreateBitmapFromBmpBytes(nullptr, 0), nullptr);

    std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/skin.bmp";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(colour.data()), colour.size());
    HBITMAP loaded = static_cast<HBITMAP>(LoadImage(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    ASSERT_NE(loaded, nullptr);
    GetObject(loaded, sizeof(bm), &bm);
    EXPECT_EQ(bm.bmWidth, 3);
    EXPECT_EQ(bm.bmHeight, 2);
    HBITMAP section = static_cast<HBITMAP>(
        LoadImage(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    DIBSECTION ds{};
    EXPECT_EQ(GetObject(section, sizeof(ds), &ds), static_cast<int>(sizeof(DIBSECTION)));
    EXPECT_EQ(ds.dsBmih.biBitCount, 24);
    EXPECT_EQ(LoadImage(nullptr, (path + ".missing").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
    for (HBITMAP h : {bmp, bare, m, loaded, section}) DeleteObject(h);
    DeleteDC(mem);
}

// Damaged headers as an attacker's file would carry them: each either loads with the
// colours the file holds or fails cleanly, through the BMP loader and through a
// BITMAPINFO handed to the DIB calls.
TEST(Bitmaps, DamagedBmpHeadersLoadSafelyOrFail) {
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    // A 1-bit picture counting 16 colours: only the two a bit can index are used.
    auto manyColours = MakeBmp(8, 1, 1, [](int x, int) { return x & 1 ? 1u : 0u; });
    {
        std::vector<uint8_t> b(manyColours.begin(), manyColours.begin() + 54);
        put32(b, 46, 16);  // biClrUsed
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t c = i == 0 ? 0x0000FF : i == 1 ? 0xFF0000 : 0x00FF00;
            b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0});
        }
        put32(b, 10, static_cast<uint32_t>(b.size()));
        b.insert(b.end(), manyColours.end() - 4, manyColours.end());
        manyColours = b;
    }
    // BI_BITFIELDS with a 44-byte header and the file ending right after it.
    std::vector<uint8_t> shortMasks(14 + 44, 0);
    shortMasks[0] = 'B', shortMasks[1] = 'M';
    put32(shortMasks, 14, 44);
    put32(shortMasks, 18, 1);
    put32(shortMasks, 22, 1);
    shortMasks[26] = 1, shortMasks[28] = 32;
    put32(shortMasks, 30, BI_BITFIELDS);
    // The same with its masks (red and green swapped) and one pixel after the header.
    std::vector<uint8_t> masksAfter = shortMasks;
    for (uint32_t v : {0x0000FF00u, 0x00FF0000u, 0x000000FFu, 0x00FF0000u})
        masksAfter.insert(masksAfter.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    auto minHeight = MakeBmp(2, 1, 24, [](int, int) { return 0u; });
    put32(minHeight, 22, 0x80000000u);

    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        bool loads;
        COLORREF first, second;  // pixels (0,0) and (1,0) when it loads
    } cases[] = {
        {"palette larger than the depth", &manyColours, true, RGB(0, 0, 255), RGB(255, 0, 0)},
        {"masks cut off", &shortMasks, false, 0, 0},
        {"masks after a 44-byte header", &masksAfter, true, RGB(0, 255, 0), 0},
        {"height INT_MIN", &minHeight, false, 0, 0},
    };
    HDC mem = CreateCompatibleDC(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (UINT flags : {0u, static_cast<UINT>(LR_CREATEDIBSECTION)}) {
            std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/damaged.bmp";
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(c.bytes->data()), c.bytes->size());
            HBITMAP h = static_cast<HBITMAP>(LoadImage(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | flags));
            ASSERT_EQ(h != nullptr, c.loads);
            // A 32-bit DIB section keeps its bits as stored; the device bitmap shows the colours.
            if (!h || flags) {
                if (h) DeleteObject(h);
                continue;
            }
            HGDIOBJ old = SelectObject(mem, h);
            EXPECT_EQ(GetPixel(mem, 0, 0), c.first);
            if (c.second) {
                EXPECT_EQ(GetPixel(mem, 1, 0), c.second);
            }
            SelectObject(mem, old);
            DeleteObject(h);
        }
        // The same header handed over as a BITMAPINFO.
        if (c.bytes->size() >= 14 + 40 + 16) {
            std::vector<uint8_t> info(c.bytes->begin() + 14, c.bytes->end());
            info.resize(std::max<size_t>(info.size(), 40 + 256 * 4), 0);
            void* bits = nullptr;
            HBITMAP section = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(info.data()),
                                               DIB_RGB_COLORS, &bits, nullptr, 0);
            EXPECT_EQ(section != nullptr, c.loads);
            if (section) DeleteObject(section);
        }
    }
    DeleteDC(mem);
}

TEST(Objects, BadHandlesFailWithoutHarm) {
    HDC bogusDc = reinterpret_cast<HDC>(0x7777);
    HGDIOBJ bogus = reinterpret_cast<HGDIOBJ>(0x7778);
    RECT r{0, 0, 4, 4};
    SetLastError(0);
    EXPECT_EQ(SelectObject(bogusDc, GetStockObject(BLACK_PEN)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(BitBlt(bogusDc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
    EXPECT_FALSE(PatBlt(bogusDc, 0, 0, 1, 1, PATCOPY));
    EXPECT_EQ(FillRect(bogusDc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    EXPECT_EQ(GetPixel(bogusDc, 0, 0), CLR_INVALID);
    EXPECT_EQ(SetTextColor(bogusDc, 0), CLR_INVALID);
    EXPECT_FALSE(DeleteDC(bogusDc));
    EXPECT_FALSE(DeleteObject(bogus));
    EXPECT_FALSE(DeleteObject(nullptr));
    EXPECT_EQ(GetObjectType(bogus), 0u);
    EXPECT_EQ(GetObject(bogus, 0, nullptr), 0);
    EXPECT_EQ(CombineRgn(static_cast<HRGN>(bogus), nullptr, nullptr, RGN_OR), ERROR);
    EXPECT_EQ(GetStockObject(99), nullptr);

    HDC mem = CreateCompatibleDC(nullptr);
    // Objects of the wrong kind are refused.
    EXPECT_EQ(FillRect(mem, &r, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_PEN))), 0);
    EXPECT_FALSE(DeleteObject(mem));  // a DC is deleted with DeleteDC
    EXPECT_FALSE(BitBlt(mem, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
    EXPECT_EQ(CreateBitmap(-1, 5, 1, 32, nullptr), nullptr);
    EXPECT_EQ(CreateBitmap(5, 5, 1, 7, nullptr), nullptr);
    EXPECT_FALSE(RestoreDC(mem, 3));

    // An object selected into a DC is not deleted; once deselected it is, and its handle
    // goes stale.
    HBITMAP bmp = CreateBitmap(4, 4, 1, 32, nullptr);
    HGDIOBJ first = SelectObject(mem, bmp);
    EXPECT_FALSE(DeleteObject(bmp));
    EXPECT_TRUE(PatBlt(mem, 0, 0, 4, 4, WHITENESS));
    EXPECT_EQ(GetPixel(mem, 1, 1), RGB(255, 255, 255));
    SelectObject(mem, first);
    EXPECT_TRUE(DeleteObject(bmp));
    EXPECT_EQ(GetObjectType(bmp), 0u);
    EXPECT_EQ(SelectObject(mem, bmp), nullptr);
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));  // stock objects stay
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
    EXPECT_TRUE(DeleteDC(mem));
    EXPECT_FALSE(DeleteDC(mem));
}

TEST(Screen, DesktopSizeDrivesMetricsAndCaps) {
    auto desk = std::make_shared<Surface>();
    desk->width = 800;
    desk->height = 600;
    desk->pixels.assign(800 * 600, 0);
    plat::gui::SetDesktopSurface(desk);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 600);
    EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 16);
    EXPECT_EQ(GetSystemMetrics(SM_CXEDGE), 2);
    HDC screen = CreateDC(L"DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 800);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    EXPECT_TRUE(GetDeviceCaps(screen, RASTERCAPS) & RC_STRETCHBLT);
    SetPixel(screen, 799, 599, RGB(1, 2, 3));
    EXPECT_EQ(desk->pixels.back(), 0x010203u);
    EXPECT_EQ(CreateDC(L"PRINTER", nullptr, nullptr, nullptr), nullptr);

    std::string path = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/desk.png";
    ASSERT_TRUE(plat::gui::SavePng(*desk, path));
    std::ifstream in(path, std::ios::binary);
    char sig[8] = {};
    in.read(sig, 8);
    EXPECT_EQ(std::memcmp(sig, "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_FALSE(plat::gui::SavePng(Surface{}, path));
    DeleteDC(screen);
    plat::gui::SetDesktopSurface(nullptr);
}

// The desktop's size and depth come from display.ini in the settings root; display DCs
// report the depth, memory DCs stay 32-bit.
TEST(Desktop, SizeAndDepthFromTheSettingsRoot) {
    const std::string path = std::string(std::getenv("DVDSUITE_SETTINGS_ROOT")) + "/display.ini";
    struct Case {
        const char* text;
        int width, height, depth;
    };
    const Case cases[] = {
        {"[Desktop]\r\nWidth=1023\r\nHeight=768\r\nDepth=8\r\n", 1023, 768, 8},
        {"[Other]\nWidth=640\n[desktop]\n height = 600\nDepth=16\n", 1024, 600, 16},
        {"[Desktop]\nWidth=0\nHeight=-5\nDepth=x\n", 1024, 768, 32},
        {"", 1024, 768, 32},
    };
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary) << c.text;
        const plat::gui::DesktopSetting setting = plat::gui::ReadDesktopSetting();
        EXPECT_EQ(setting.width, c.width) << c.text;
        EXPECT_EQ(setting.height, c.height) << c.text;
        EXPECT_EQ(setting.depth, c.depth) << c.text;
    }
    std::remove(path.c_str());
    const plat::gui::DesktopSetting none = plat::gui::ReadDesktopSetting();
    EXPECT_EQ(none.width, 1024);
    EXPECT_EQ(none.depth, 32);

    HDC screen = CreateDC(L"DISPLAY", nullptr, nullptr, nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 4, 4);
    HGDIOBJ old = SelectObject(memory, bitmap);
    plat::gui::SetDesktopDepth(8);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
    EXPECT_EQ(GetDeviceCaps(memory, BITSPIXEL), 32);
    plat::gui::SetDesktopDepth(32);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    DeleteDC(screen);
}

}  // namespace

#ifdef DVDSUITE_GDI_HAVE_IMAGING
#include "platform/imaging/drawdib.h"

namespace {

TEST_F(SurfaceTest, DrawDibDrawsThroughTheDcOriginAndClip) {
    HRGN bound = CreateRectRgn(5, 5, 7, 7);
    HDC win = plat::gui::CreateSurfaceDC(surface, POINT{5, 5}, bound);
    struct {
        BITMAPINFOHEADER h;
        uint32_t px[3 * 3];
    } dib{};
    dib.h.biSize = sizeof(BITMAPINFOHEADER);
    dib.h.biWidth = 3;
    dib.h.biHeight = -3;
    dib.h.biPlanes = 1;
    dib.h.biBitCount = 32;
    for (auto& p : dib.px) p = 0xFF00FF00;
    HDRAWDIB dd = DrawDibOpen();
    ASSERT_TRUE(DrawDibDraw(dd, win, 0, 0, 3, 3, &dib.h, dib.px, 0, 0, 3, 3, 0));
    EXPECT_EQ(At(5, 5), RGB(0, 255, 0));
    EXPECT_EQ(At(6, 6), RGB(0, 255, 0));
    EXPECT_EQ(At(7, 7), kBack);  // outside the DC's bound clip
    EXPECT_EQ(At(4, 4), kBack);
    DrawDibClose(dd);
    DeleteDC(win);
    DeleteObject(bound);
}

}  // namespace
#endif
