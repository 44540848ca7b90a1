// The drawing and file tools: formatting and number tables, geometry and colour, the drawing
// helpers on memory DCs compared by pixels, paths, files, registry, resources and dialogs.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/base/tests/test_support.h"
#include "app/base/tool.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/shell/shlobj.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"

using Ferrin::CTool;
namespace fs = std::filesystem;

namespace {

// ---- Formatting and numbers ----

TEST(ToolFormat, FileSizes) {
    // The unit is picked before rounding: 1048575 bytes are just under 1024 KB, so they stay in KB
    // and print as 1024.0KB, and one byte more gives 1MB. The decimal goes when the fraction is
    // close above a whole number (1100 / 1024 = 1.07 gives 1KB) but stays when rounding climbs to
    // one (2097152000 bytes are 1.95 GB and give 2.0GB).
    struct Case {
        double bytes;
        const wchar_t* text;
    } cases[] = {
        {0, L"0KB"},          {500, L"0.5KB"},       {1100, L"1KB"},          {1536, L"1.5KB"},
        {1048575, L"1024.0KB"}, {1048576, L"1MB"}, {1990000, L"1.9MB"},     {2097152000, L"2.0GB"},
        {1099511627775.0, L"1024.0GB"},
    };
    for (const Case& c : cases) {
        // Refilled on each pass, so a call that returns TRUE without writing cannot pass on the
        // text of the case before.
        wchar_t buffer[32] = L"unchanged";
        EXPECT_TRUE(CTool::FormatFileSize(c.bytes, buffer));
        EXPECT_STREQ(buffer, c.text) << c.bytes;
    }
    // 1099511627776 is 1024 to the fourth power, the first size past the GB range. It is refused
    // and the caller's text stays as it was, so a caller must look at the result before using the
    // buffer.
    wchar_t buffer[32] = L"unchanged";
    EXPECT_FALSE(CTool::FormatFileSize(1099511627776.0, buffer));
    EXPECT_STREQ(buffer, L"unchanged");
    EXPECT_FALSE(CTool::FormatFileSize(1, nullptr));
}

TEST(ToolFormat, Times) {
    // The rate selects the last field: 0 leaves it out, -1 gives hundredths of a second, and a
    // positive rate gives a frame number. For 3723500 ms the half second becomes 0.5 * 30 = frame
    // 15. Without that field the seconds are rounded with an exact half going down, so 3.5 shows
    // as 03 while 59.6 shows as 60. With 59999 ms at 25 frames, 0.999 * 25 rounds to 25, a frame
    // number equal to the rate.
    struct Case {
        DWORD ms;
        double rate;
        const wchar_t* text;
    } cases[] = {
        {3723450, 0, L"1:02:03"},     {3723450, -1, L"1:02:03.45"}, {3723500, 0, L"1:02:03"},
        {3723500, 30, L"1:02:03.15"}, {3723500, -1, L"1:02:03.50"}, {0, 0, L"0:00:00"},
        {59600, 0, L"0:00:60"},  // rounding does not carry into the minutes
        {36000000 + 59999, 25, L"10:00:59.25"},
    };
    for (const Case& c : cases) {
        CString text;
        EXPECT_TRUE(CTool::FormatTime(text, c.ms, c.rate, 0, 65000, 0));
        EXPECT_EQ(std::wstring(text), c.text) << c.ms << " at " << c.rate;
    }
}

TEST(ToolNumbers, RoundingAndHexAndGuids) {
    // An exact half goes towards zero on both sides (2.5 gives 2, -2.5 gives -2), unlike
    // std::lround, which would give 3 and -3. Anything past the half goes to the nearer whole
    // number.
    const std::pair<double, int> rounding[] = {{2.5, 2}, {-2.5, -2}, {2.51, 3}, {-2.51, -3}, {0.49, 0},
                                               {3.0, 3}, {-0.5, 0},  {1e6 + 0.7, 1000001}};
    for (auto [x, n] : rounding) EXPECT_EQ(CTool::RoundToInt(x), n) << x;

    // The last run of hex digits gives the value: "12 34" yields 0x34 and not 0x1234, and in
    // "x1Fz" the letters around 1F are skipped, leaving 31. Text without a hex digit gives 0, so 0
    // does not tell a real zero from unusable text.
    const std::pair<const wchar_t*, DWORD> hex[] = {{L"x1Fz", 31},   {L"zz", 0},      {L"", 0},
                                                    {L"ABC", 0xABC}, {L"12 34", 0x34}, {L"0012abCD", 0x12ABCD}};
    for (auto [text, value] : hex) EXPECT_EQ(CTool::ParseHex(text), value) << text;
    EXPECT_EQ(CTool::ParseHex(nullptr), 0u);
    EXPECT_EQ(CTool::HexDigitValue(L'F'), 15);
    // -1 marks a character that is no hex digit, since 0 is the value of the digit 0.
    EXPECT_EQ(CTool::HexDigitValue(L'g'), -1);
    EXPECT_FALSE(CTool::IsHexChar(L'G'));
    EXPECT_TRUE(CTool::IsDigitChar(L'7'));
    EXPECT_FALSE(CTool::IsDigitChar(L'a'));

    // The same identifier in its two accepted spellings, with braces and dashes or as 32 bare
    // digits in either case. The memcmp below requires them to give identical bytes.
    GUID braces{}, bare{};
    ASSERT_TRUE(CTool::ParseGuid(L"{39A69812-5E41-4370-B004-50F1C1247C23}", &braces));
    ASSERT_TRUE(CTool::ParseGuid(L"39a698125e414370b00450f1c1247c23", &bare));
    EXPECT_EQ(braces.Data1, 0x39A69812u);
    EXPECT_EQ(braces.Data2, 0x5E41);
    EXPECT_EQ(braces.Data3, 0x4370);
    // The last eight bytes are kept in the order they are written, whereas Data1 to Data3 are
    // integers and are therefore compared by value.
    const BYTE tail[8] = {0xB0, 0x04, 0x50, 0xF1, 0xC1, 0x24, 0x7C, 0x23};
    EXPECT_EQ(std::memcmp(braces.Data4, tail, 8), 0);
    EXPECT_EQ(std::memcmp(&braces, &bare, sizeof(GUID)), 0);
    // A text that stops after two groups is refused rather than filled up with zeros.
    EXPECT_FALSE(CTool::ParseGuid(L"{39A69812-5E41}", &bare));
    EXPECT_FALSE(CTool::ParseGuid(nullptr, &bare));
}

TEST(ToolText, SmallStringHelpers) {
    // The count is in characters, not bytes: four katakana and three Latin letters make 7.
    EXPECT_EQ(CTool::CountChars(L"メニューabc"), 7);
    EXPECT_EQ(CTool::CountChars(nullptr), 0);
    // An empty text also gets the character. The buffer needs room for one character more plus the
    // terminator; here "C:\a" grows from 4 to 5 characters out of 8.
    wchar_t text[8] = L"";
    EXPECT_TRUE(CTool::EnsureTrailingChar(text, L'\\'));
    EXPECT_STREQ(text, L"\\");
    std::wcscpy(text, L"C:\\a");
    CTool::EnsureTrailingChar(text, L'\\');
    // The second call finds the backslash in place and adds nothing, so the helper can be applied
    // repeatedly to the same path.
    CTool::EnsureTrailingChar(text, L'\\');
    EXPECT_STREQ(text, L"C:\\a\\");
    // The pointer must start as null or as a string from an earlier call, because ReplaceString
    // takes over what it holds. Passing null as the new text sets the pointer back to null.
    LPWSTR owned = nullptr;
    EXPECT_STREQ(CTool::ReplaceString(&owned, L"first"), L"first");
    EXPECT_STREQ(CTool::ReplaceString(&owned, L"second"), L"second");
    EXPECT_EQ(CTool::ReplaceString(&owned, nullptr), nullptr);
    EXPECT_EQ(owned, nullptr);
    // The screen has 96 pixels per logical inch.
    EXPECT_EQ(CTool::PointsToHeight(12), -16);
    // A point is 1/72 inch, so 12 points are 12 * 96 / 72 = 16 pixels and 9 points are 12. The
    // height is negative because GDI font creation reads a negative value as character height and
    // a positive one as cell height.
    EXPECT_EQ(CTool::HeightToPoints(-16), 12);
    EXPECT_EQ(CTool::PointsToHeight(9), -12);
}

// ---- Geometry and colour ----

TEST(ToolGeometry, RectanglesAndPoints) {
    // The right and bottom edges belong to the rectangle here, so (30, 40) is inside and (31, 40)
    // is not. The Win32 PtInRect leaves those two edges out, so the two are not interchangeable.
    const RECT box{10, 20, 30, 40};
    for (auto [p, inside] : std::vector<std::pair<POINT, BOOL>>{
             {{10, 20}, TRUE}, {{30, 40}, TRUE}, {{31, 40}, FALSE}, {{20, 19}, FALSE}})
        EXPECT_EQ(CTool::PtInRectInclusive(&box, p), inside) << p.x << "," << p.y;
    // The edges count for overlap as well: the two rectangles share just the corner point (30, 40)
    // and still overlap, while a left edge at 31 is one pixel too far.
    const RECT touching{30, 40, 50, 60}, apart{31, 0, 50, 10};
    EXPECT_TRUE(CTool::RectsOverlap(&box, &touching));
    EXPECT_FALSE(CTool::RectsOverlap(&box, &apart));

    // Shrinking a width of 4 by 5 on both sides crosses the edges: left becomes 15 and right 9.
    // They are then swapped, leaving 9 to 15 instead of an inverted rectangle. Vertically it is a
    // plain growth by 2, to 8 and 22.
    RECT r{10, 10, 14, 20};
    EXPECT_TRUE(CTool::InflateRectNormalized(&r, -5, 2));
    EXPECT_EQ(r.left, 9);
    EXPECT_EQ(r.right, 15);
    EXPECT_EQ(r.top, 8);
    EXPECT_EQ(r.bottom, 22);

    // FitRect centres a picture of w by h in the source rectangle, keeping its proportions and
    // scaling down but not up. 40 x 20 keeps its size at (30, 15). 50 x 100 is halved to 25 x 50,
    // and the left edge (100 - 25) / 2 = 37.5 is cut to 37. 400 x 40 becomes 100 x 10 at top 20. A
    // width of 0 has no proportions, so the whole source is returned.
    const RECT source{0, 0, 100, 50};
    struct Fit {
        int w, h;
        RECT expected;
    } fits[] = {
        {200, 100, {0, 0, 100, 50}}, {40, 20, {30, 15, 70, 35}}, {50, 100, {37, 0, 62, 50}},
        {0, 10, {0, 0, 100, 50}},    {400, 40, {0, 20, 100, 30}},
    };
    for (const Fit& f : fits) {
        RECT out{};
        ASSERT_TRUE(CTool::FitRect(&source, &out, f.w, f.h));
        EXPECT_EQ(out.left, f.expected.left) << f.w << "x" << f.h;
        EXPECT_EQ(out.top, f.expected.top) << f.w << "x" << f.h;
        EXPECT_EQ(out.right, f.expected.right) << f.w << "x" << f.h;
        EXPECT_EQ(out.bottom, f.expected.bottom) << f.w << "x" << f.h;
    }
    EXPECT_FALSE(CTool::FitRect(nullptr, &r, 1, 1));
}

TEST(ToolColour, HsvScaleAndClamp) {
    // The hue is in radians and wraps round: 1.0 is 57.3 degrees, where green has risen to 57.3 /
    // 60 * 255 = 243.5, cut to 243, and -1.0 is the same as 302.7 degrees. Saturation and value
    // are limited to 0 to 1, so a value of -1 gives black and 1.5 counts as 1. With saturation 0
    // the hue has no effect.
    struct Case {
        double h, s, v;
        COLORREF expected;
    } cases[] = {
        {0, 1, 1, RGB(255, 0, 0)},         {1.0, 1, 1, RGB(255, 243, 0)},     {2.5, 0.5, 0.8, RGB(102, 204, 141)},
        {4.0, 1, 1, RGB(0, 45, 255)},      {-1.0, 1, 1, RGB(255, 0, 243)},    {3.0, 0, 0.5, RGB(127, 127, 127)},
        {5.0, 2, -1, RGB(0, 0, 0)},        {5.5, 0.25, 1.5, RGB(255, 191, 238)},
    };
    for (const Case& c : cases) EXPECT_EQ(CTool::HSVToColor(c.h, c.s, c.v), c.expected) << c.h;
    // Each channel is multiplied by its own factor and limited to a byte: 100 * 0.5 = 50, 200 * 2
    // = 400 becomes 255, and 50 * -1 becomes 0.
    EXPECT_EQ(CTool::ScaleColor(RGB(100, 200, 50), 0.5, 2.0, -1.0), RGB(50, 255, 0));
    // The top byte of a COLORREF is not a colour channel and must not come through, or comparisons
    // with RGB values would fail.
    EXPECT_EQ(CTool::ScaleColor(0xFF000000 | RGB(10, 10, 10), 1, 1, 1), RGB(10, 10, 10));
    EXPECT_EQ(CTool::MakeColor(-5, 300, 128), RGB(0, 255, 128));
}

// ---- Drawing on memory DCs ----

constexpr COLORREF kBack = RGB(0x10, 0x20, 0x30);

// A memory DC over a bitmap compatible with the screen, filled with the background colour.
struct Canvas {
    // The bitmap is made compatible with the screen and not with the memory DC: a new memory DC
    // holds a 1 x 1 monochrome bitmap, and a bitmap compatible with it would have no colours. The
    // bitmap selected before is kept for the destructor.
    Canvas(int w, int h) : width(w), height(h) {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(nullptr, screen);
        old = SelectObject(dc, bitmap);
        Fill(0, 0, w, h, kBack);
    }
    ~Canvas() {
        // The order matters: GDI does not delete a bitmap that is still selected into a DC, so the
        // first bitmap goes back in before the deletes.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // The right and bottom edges are not painted, as FillRect leaves them out; Fill(9, 5, 10, 6,
    // c) paints one pixel.
    void Fill(int l, int t, int r, int b, COLORREF c) {
        HBRUSH brush = CreateSolidBrush(c);
        RECT rc{l, t, r, b};
        FillRect(dc, &rc, brush);
        DeleteObject(brush);
    }
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
    // The canvas as rows of characters, one per pixel, through a colour legend.
    std::vector<std::string> Picture(const std::vector<std::pair<COLORREF, char>>& legend) const {
        std::vector<std::string> rows;
        for (int y = 0; y < height; ++y) {
            std::string row;
            for (int x = 0; x < width; ++x) {
                // A colour outside the legend shows as '?', so a stray blend or an unexpected
                // colour fails the comparison instead of passing as background.
                char ch = '?';
                for (auto [colour, c] : legend)
                    if (At(x, y) == colour) ch = c;
                row += ch;
            }
            rows.push_back(row);
        }
        return rows;
    }
    int width, height;
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

// A bitmap painted from a picture of characters through a colour legend.
HBITMAP MakeBitmap(const std::vector<std::string>& rows, const std::vector<std::pair<char, COLORREF>>& legend) {
    // The first row sets the width, so the other rows must be at least as long. A character
    // missing from the legend leaves its pixel unset. The caller owns the returned bitmap and
    // deletes it.
    const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (auto [c, colour] : legend)
                if (rows[y][x] == c) SetPixel(dc, x, y, colour);
    // The bitmap has to leave this DC before it is returned, since a bitmap can be selected into
    // one DC at a time and the drawing helpers select it into their own.
    SelectObject(dc, old);
    DeleteDC(dc);
    return bitmap;
}

constexpr COLORREF kLight = RGB(250, 250, 250), kDark = RGB(60, 60, 60);

TEST(ToolDrawing, ThreeDFrameKinds) {
    // A frame width of 2 on a 6 x 6 square draws two rings and leaves a 2 x 2 middle. Kind 0 has
    // light upper left sides in both rings, kind 1 reverses the inner ring, and kind 2 is kind 1
    // with light and dark swapped. The second pixel of the bottom row keeps the background in each
    // picture, so the comparison fixes that as well.
    struct Case {
        int kind;
        std::vector<std::string> picture;
    } cases[] = {
        {0, {"LLLLLD", "LLLLDD", "LL..DD", "LL..DD", "LLDDDD", "L.DDDD"}},
        {1, {"LLLLLD", "LDDDLD", "LD..LD", "LD..LD", "LDLLLD", "L.DDDD"}},
        {2, {"DDDDDL", "DLLLDL", "DL..DL", "DL..DL", "DLDDDL", "D.LLLL"}},
        {7, {"LLLLLD", "LLLLDD", "LL..DD", "LL..DD", "LLDDDD", "L.DDDD"}},  // other kinds: raised
    };
    for (const Case& c : cases) {
        Canvas canvas(6, 6);
        const RECT r{0, 0, 6, 6};
        ASSERT_TRUE(CTool::Draw3DFrame(canvas.dc, &r, 2, kLight, kDark, c.kind));
        EXPECT_EQ(canvas.Picture({{kBack, '.'}, {kLight, 'L'}, {kDark, 'D'}}), c.picture) << "kind " << c.kind;
    }
    EXPECT_FALSE(CTool::Draw3DFrame(nullptr, nullptr, 1, kLight, kDark, 0));
}

TEST(ToolDrawing, MaskedBitmapAndLines) {
    const COLORREF red = RGB(255, 0, 0), black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    // Black in the mask lets the picture through and white keeps the destination. The black right
    // half of the picture lies under white, so it shows whether the mask was applied.
    HBITMAP picture = MakeBitmap({"RRKK", "RRKK"}, {{'R', red}, {'K', black}});
    HBITMAP mask = MakeBitmap({"KKWW", "KKWW"}, {{'K', black}, {'W', white}});
    const RECT dest{1, 1, 5, 3};
    {
        Canvas canvas(6, 4);
        ASSERT_TRUE(CTool::DrawMaskedBitmap(canvas.dc, picture, &dest, mask));
        EXPECT_EQ(canvas.Picture({{kBack, '.'}, {red, 'R'}, {black, 'K'}}),
                  (std::vector<std::string>{"......", ".RR...", ".RR...", "......"}));
    }
    {
        Canvas canvas(6, 4);
        // Without a mask the whole picture is copied, and its black pixels now appear as well.
        ASSERT_TRUE(CTool::DrawMaskedBitmap(canvas.dc, picture, &dest, nullptr));
        EXPECT_EQ(canvas.Picture({{kBack, '.'}, {red, 'R'}, {black, 'K'}}),
                  (std::vector<std::string>{"......", ".RRKK.", ".RRKK.", "......"}));
    }
    {
        Canvas canvas(6, 4);
        // The line covers x = 1 to 4: the end point is left out, as with LineTo.
        ASSERT_TRUE(CTool::DrawLine(canvas.dc, 1, 1, 5, 1, red, 1, PS_SOLID));
        // A pen width of 0 means a filled rectangle and not a thin outline, so both rows turn
        // black. The temporary RECT lives until the end of the full expression, which is long
        // enough for the call that takes its address.
        ASSERT_TRUE(CTool::DrawRectangle(canvas.dc, &(const RECT&)RECT{0, 2, 6, 4}, black, 0, PS_SOLID));
        EXPECT_EQ(canvas.Picture({{kBack, '.'}, {red, 'R'}, {black, 'K'}}),
                  (std::vector<std::string>{"......", ".RRRR.", "KKKKKK", "KKKKKK"}));
    }
    {
        Canvas canvas(6, 5);
        // With a pen width of 1 the outline lies inside the rectangle, in its last column and row,
        // and the interior stays untouched.
        ASSERT_TRUE(CTool::DrawRectangle(canvas.dc, &(const RECT&)RECT{0, 0, 6, 5}, red, 1, PS_SOLID));
        EXPECT_EQ(canvas.Picture({{kBack, '.'}, {red, 'R'}}),
                  (std::vector<std::string>{"RRRRRR", "R....R", "R....R", "R....R", "RRRRRR"}));
    }
    EXPECT_FALSE(CTool::DrawMaskedBitmap(nullptr, picture, &dest, nullptr));
    DeleteObject(picture);
    DeleteObject(mask);
}

TEST(ToolDrawing, IconIntoBitmap) {
    const COLORREF red = RGB(255, 0, 0), black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    // In an icon a black mask pixel is opaque, and a white one together with a black colour pixel
    // leaves the destination as it is. The left pixel is therefore red and the right one
    // transparent.
    HBITMAP mask = MakeBitmap({"KW"}, {{'K', black}, {'W', white}});
    HBITMAP colour = MakeBitmap({"RK"}, {{'R', red}, {'K', black}});
    // TRUE makes it an icon rather than a cursor, so the two hot spot values are not used.
    // CreateIconIndirect copies both bitmaps, which is why they are still deleted separately at
    // the end.
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = CreateIconIndirect(&info);
    ASSERT_NE(icon, nullptr);
    Canvas canvas(5, 3);
    SelectObject(canvas.dc, canvas.old);  // the bitmap is drawn into while no DC holds it
    // The 2 x 1 icon is stretched to 4 x 2, so each of its pixels covers 2 x 2: columns 1 and 2
    // become red, and 3 and 4 keep the background.
    const RECT rect{1, 1, 5, 3};
    ASSERT_TRUE(CTool::DrawIconToBitmap(canvas.bitmap, icon, &rect));
    // GetPixel reads through the DC, so the bitmap has to be selected again before the picture is
    // taken.
    SelectObject(canvas.dc, canvas.bitmap);
    EXPECT_EQ(canvas.Picture({{kBack, '.'}, {red, 'R'}}), (std::vector<std::string>{".....", ".RR..", ".RR.."}));
    EXPECT_FALSE(CTool::DrawIconToBitmap(canvas.bitmap, nullptr, &rect));
    DestroyIcon(icon);
    DeleteObject(mask);
    DeleteObject(colour);
}

// A 6 × 6 frame bitmap with 2-pixel corners: every part has its own colour.
const std::vector<std::string> kFrame = {"AABBCC", "AABBCC", "DDEEFF", "DDEEFF", "GGHHII", "GGHHII"};
std::vector<std::pair<char, COLORREF>> FrameColours() {
    std::vector<std::pair<char, COLORREF>> legend;
    for (char c = 'A'; c <= 'I'; ++c) legend.push_back({c, RGB(20 * (c - 'A') + 40, 200 - 10 * (c - 'A'), 77)});
    return legend;
}
std::vector<std::pair<COLORREF, char>> Reverse(const std::vector<std::pair<char, COLORREF>>& legend) {
    // The background is added as '.', so that pixels the helper left alone can be told from
    // unexpected colours.
    std::vector<std::pair<COLORREF, char>> out{{kBack, '.'}};
    for (auto [c, colour] : legend) out.push_back({colour, c});
    return out;
}

TEST(ToolDrawing, NinePartAndTiledFrames) {
    const auto legend = FrameColours();
    HBITMAP frame = MakeBitmap(kFrame, legend);
    {
        Canvas canvas(10, 7);
        // The target is 9 x 6. The corners keep their 2 x 2 pixels, so the middle column stretches
        // from 2 to 9 - 4 = 5 pixels and the middle rows stay at 6 - 4 = 2. The centre part E is
        // painted too, unlike in DrawBitmapFrame below.
        const RECT dest{1, 1, 10, 7};
        ASSERT_TRUE(CTool::DrawStretchedFrame(canvas.dc, frame, &dest, SIZE{2, 2}, nullptr));
        EXPECT_EQ(canvas.Picture(Reverse(legend)),
                  (std::vector<std::string>{"..........", ".AABBBBBCC", ".AABBBBBCC", ".DDEEEEEFF", ".DDEEEEEFF",
                                            ".GGHHHHHII", ".GGHHHHHII"}));
    }
    {
        // Border 2 of a 6 × 6 bitmap tiles 2-pixel steps; the inside stays untouched.
        Canvas canvas(9, 8);
        // The top and bottom gaps are 9 - 4 = 5 pixels wide, not a multiple of the 2-pixel step.
        // The expected picture shows that the odd step must not spill over the right corners.
        const RECT rect{0, 0, 9, 8};
        ASSERT_TRUE(CTool::DrawBitmapFrame(canvas.dc, &rect, 2, frame));
        EXPECT_EQ(canvas.Picture(Reverse(legend)),
                  (std::vector<std::string>{"AABBBBBCC", "AABBBBBCC", "DD.....FF", "DD.....FF", "DD.....FF",
                                            "DD.....FF", "GGHHHHHII", "GGHHHHHII"}));
        // A border of 3 on both sides uses up the full 6 pixels of the bitmap and leaves no middle
        // part to tile with. The call is refused before it paints.
        Canvas untouched(9, 8);
        EXPECT_FALSE(CTool::DrawBitmapFrame(untouched.dc, &rect, 3, frame));
        EXPECT_EQ(untouched.At(0, 0), kBack);
    }
    DeleteObject(frame);
}

TEST(ToolDrawing, TilesWithAndWithoutRestriction) {
    // Both '.' and 'F' in the tile stand for the fill colour, so the tile is a single mark in its
    // upper left corner, and the marks in the result show where each copy starts.
    const COLORREF mark = RGB(255, 0, 0), fill = RGB(0, 0, 255);
    HBITMAP tile = MakeBitmap({"M.F", "FFF"}, {{'M', mark}, {'.', fill}, {'F', fill}});
    const RECT rect{1, 1, 8, 5};
    const std::vector<std::pair<COLORREF, char>> legend{{kBack, '.'}, {mark, 'M'}, {fill, 'f'}};
    // The rectangle is 7 x 4 and the tile 3 x 2, so two copies fit across and a third starts at x
    // = 7. With restrict it is cut at the right edge 8 and just its mark column shows; without it
    // the copy runs on to x = 9. Switching off across or down leaves a single column or row of
    // copies.
    struct Case {
        BOOL across, down, restrict;
        std::vector<std::string> picture;
    } cases[] = {
        {TRUE, TRUE, TRUE, {"..........", ".MffMffM..", ".fffffff..", ".MffMffM..", ".fffffff..", ".........."}},
        {TRUE, TRUE, FALSE, {"..........", ".MffMffMff", ".fffffffff", ".MffMffMff", ".fffffffff", ".........."}},
        {TRUE, FALSE, TRUE, {"..........", ".MffMffM..", ".fffffff..", "..........", "..........", ".........."}},
        {FALSE, TRUE, FALSE, {"..........", ".Mff......", ".fff......", ".Mff......", ".fff......", ".........."}},
    };
    for (const Case& c : cases) {
        Canvas canvas(10, 6);
        ASSERT_TRUE(CTool::TileBitmap(canvas.dc, &rect, tile, c.across, c.down, c.restrict));
        EXPECT_EQ(canvas.Picture(legend), c.picture) << c.across << c.down << c.restrict;
        // The clip region is put back: drawing outside the rectangle works again.
        canvas.Fill(9, 5, 10, 6, mark);
        EXPECT_EQ(canvas.At(9, 5), mark);
    }
    DeleteObject(tile);
}

TEST(ToolDrawing, BoundedRectangles) {
    const COLORREF ink = RGB(0, 200, 0);
    const std::vector<std::pair<COLORREF, char>> legend{{kBack, '.'}, {ink, '#'}};
    {
        // Cut on the left: no left side; the right side stays.
        Canvas canvas(10, 7);
        // The rectangle is both input and output: its left edge 0 is moved to the bound's 3. The
        // sides are 2 pixels thick. Leaving out the cut side shows that the box goes on beyond the
        // bound; the right side at x = 6 and 7 is a real edge and is drawn.
        RECT r{0, 1, 8, 7};
        const RECT bound{3, 0, 20, 20};
        ASSERT_TRUE(CTool::DrawBoundedRect(canvas.dc, &r, &bound, ink, FALSE));
        EXPECT_EQ(r.left, 3);
        EXPECT_EQ(canvas.Picture(legend),
                  (std::vector<std::string>{"..........", "...#####..", "...#####..", "......##..", "......##..",
                                            "...#####..", "...#####.."}));
    }
    {
        Canvas canvas(6, 4);
        // Here the bound cuts the right edge from 10 to 5, and the caller gets the reduced
        // rectangle back.
        RECT r{2, 1, 10, 3};
        const RECT bound{0, 0, 5, 4};
        ASSERT_TRUE(CTool::DrawBoundedRect(canvas.dc, &r, &bound, ink, TRUE));
        EXPECT_EQ(r.right, 5);
        EXPECT_EQ(canvas.Picture(legend), (std::vector<std::string>{"......", "..###.", "..###.", "......"}));
        // This one starts at x = 7, beyond the bound's right edge 5. Nothing is left to draw, so
        // the result is FALSE and the rectangle is not changed.
        RECT apart{7, 0, 9, 2};
        EXPECT_FALSE(CTool::DrawBoundedRect(canvas.dc, &apart, &bound, ink, TRUE));
        EXPECT_EQ(apart.left, 7);
    }
}

TEST(ToolDrawing, BitmapHeaderAndSelection) {
    HBITMAP bitmap = MakeBitmap({"AB", "CD", "EF"}, FrameColours());
    BITMAPINFO info;
    // Filling the structure with a nonzero pattern shows that GetBitmapHeader sets biSize itself
    // and does not need the caller to prepare it; 40 is the size of a BITMAPINFOHEADER.
    std::memset(&info, 0xCC, sizeof(info));
    ASSERT_TRUE(CTool::GetBitmapHeader(bitmap, &info));
    EXPECT_EQ(info.bmiHeader.biSize, 40u);
    EXPECT_EQ(info.bmiHeader.biWidth, 2);
    EXPECT_EQ(info.bmiHeader.biHeight, 3);
    // SelectBitmapIntoDC returns a new DC that the caller owns, and hands back the bitmap it
    // replaced. The caller selects that one again and deletes the DC before deleting its own
    // bitmap, as is done below.
    HGDIOBJ old = nullptr;
    BITMAPINFO header{};
    HDC dc = CTool::SelectBitmapIntoDC(bitmap, &old, &header);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(header.bmiHeader.biWidth, 2);
    // Column 1 of row 2 is the letter F, the sixth legend entry and so index 5. Reading it shows
    // that the bitmap itself, and not an empty copy, is in the DC.
    EXPECT_EQ(GetPixel(dc, 1, 2), FrameColours()[5].second);
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_EQ(CTool::SelectBitmapIntoDC(nullptr, &old, nullptr), nullptr);
    EXPECT_FALSE(CTool::GetBitmapHeader(bitmap, nullptr));
    DeleteObject(bitmap);
    // The debug helpers report success even for a null text, so their result says nothing about
    // whether anything was drawn.
    EXPECT_TRUE(CTool::DebugDrawText(nullptr, 1.5, 0, 0));
    EXPECT_TRUE(CTool::DebugDrawInt(-3, 0, 0));
}

// ---- Dialog items, windows and common dialogs ----

class ToolWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to come before the windows are created, as CreateWindowExW needs the Static and
        // Edit classes to be registered.
        plat::gui::RegisterStandardControls();
        plat::gui::SetModalIdleBound(3000);
        dialog = CreateWindowExW(0, L"Static", L"Tools", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                 nullptr, nullptr);
        ASSERT_NE(dialog, nullptr);
        // For a child window the menu argument carries the control's identifier. The number 100 is
        // what the dialog item calls in the tests use to find this edit field.
        edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD | WS_VISIBLE, 0, 0, 100, 20, dialog,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(100)), nullptr, nullptr);
        ASSERT_NE(edit, nullptr);
    }
    // Destroying the parent destroys the edit field with it, so the child needs no call of its
    // own.
    void TearDown() override { DestroyWindow(dialog); }
    HWND dialog = nullptr, edit = nullptr;
};

TEST_F(ToolWindowTest, DoublesInDialogItems) {
    // With one or more decimals the number is rounded and trailing zeros are dropped: 3.75 with 1
    // gives 3.8, and with 5 still 3.75. With 0 or fewer it is cut towards zero instead, so 3.75
    // gives 3 and -7.9 gives -7.
    struct Case {
        double value;
        int decimals;
        const wchar_t* text;
    } cases[] = {
        {3.75, 5, L"3.75"}, {3.75, 1, L"3.8"}, {3.75, 0, L"3"},     {1.5, 3, L"1.5"},
        {-2.25, 4, L"-2.25"}, {7.0, 3, L"7"},  {1.23456, 3, L"1.235"}, {-7.9, -1, L"-7"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(CTool::SetDlgItemDouble(dialog, 100, c.value, c.decimals));
        wchar_t text[64] = {};
        GetDlgItemTextW(dialog, 100, text, 64);
        EXPECT_STREQ(text, c.text) << c.value << " with " << c.decimals;
    }
    SetDlgItemTextW(dialog, 100, L"12.5");
    EXPECT_DOUBLE_EQ(CTool::GetDlgItemDouble(dialog, 100), 12.5);
    // An empty field reads as 0, so the caller cannot tell it from a typed zero by the value.
    SetDlgItemTextW(dialog, 100, L"");
    EXPECT_DOUBLE_EQ(CTool::GetDlgItemDouble(dialog, 100), 0.0);
    EXPECT_FALSE(CTool::SetDlgItemDouble(nullptr, 100, 1.0, 1));
}

TEST_F(ToolWindowTest, WindowPlacementAndCaption) {
    // The desktop is 1024 × 768.
    ASSERT_TRUE(CTool::CenterWindowOn(dialog, nullptr));
    // Without a parent window the desktop is used: (1024 - 200) / 2 = 412 and (768 - 100) / 2 =
    // 334.
    RECT r{};
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, 412);
    EXPECT_EQ(r.top, 334);
    // At 2000 pixels wide the centred left edge would be (1024 - 2000) / 2 = -488. It is held at 0
    // so that the window's left part stays reachable, and the width is not reduced.
    SetWindowPos(dialog, nullptr, 0, 0, 2000, 100, SWP_NOMOVE | SWP_NOZORDER);
    CTool::CenterWindowOn(dialog, nullptr);
    GetWindowRect(dialog, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right - r.left, 2000);

    ASSERT_TRUE(CTool::RemoveCaption(dialog));
    // WS_CAPTION is made of two bits, the border and the dialog frame, so comparing with 0
    // requires both to be gone.
    EXPECT_EQ(GetWindowLongW(dialog, GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_TRUE(CTool::RedrawWindowTree(dialog));
    EXPECT_FALSE(CTool::CenterWindowOn(nullptr, nullptr));

    // The window must be visible first, because drawing through the DC of a hidden window is
    // clipped away and there would be no pixel to read back.
    ShowWindow(dialog, SW_SHOW);
    HDC dc = GetDC(dialog);
    HBRUSH brush = CreateSolidBrush(RGB(12, 34, 56));
    RECT spot{5, 5, 6, 6};
    FillRect(dc, &spot, brush);
    DeleteObject(brush);
    ReleaseDC(dialog, dc);
    EXPECT_EQ(CTool::GetWindowPixel(dialog, 5, 5), RGB(12, 34, 56));
    EXPECT_EQ(CTool::GetWindowPixel(nullptr, 0, 0), 0u);
}

TEST_F(ToolWindowTest, ColourAndFontDialogsKeepTheirRecords) {
    // PickColor blocks until its dialog closes, so the answer has to be queued before the call; it
    // then goes to the active window, which is the dialog. One answer is queued for each dialog
    // that opens.
    plat::gui::RunWhenIdle([] { SendMessageW(GetActiveWindow(), WM_COMMAND, IDCANCEL, 0); });
    // Set to the opposite of the expected result, so the check fails if PickColor does not write
    // it.
    BOOL chosen = TRUE;
    EXPECT_EQ(CTool::PickColor(dialog, RGB(1, 2, 3), &chosen), RGB(1, 2, 3));
    EXPECT_FALSE(chosen);
    // Confirming without a change returns the same colour as cancelling, so the flag is the one
    // thing that tells the two apart.
    plat::gui::RunWhenIdle([] { SendMessageW(GetActiveWindow(), WM_COMMAND, IDOK, 0); });
    EXPECT_EQ(CTool::PickColor(dialog, RGB(1, 2, 3), &chosen), RGB(1, 2, 3));
    EXPECT_TRUE(chosen);
    EXPECT_NE(CTool::GetCustomColors(), nullptr);

    plat::gui::RunWhenIdle([] { SendMessageW(GetActiveWindow(), WM_COMMAND, IDCANCEL, 0); });
    EXPECT_FALSE(CTool::PickFont(dialog));

    const int faces = CTool::GetTrueTypeFaceNames();
    EXPECT_GT(faces, 0);
    // A second call must give the same count and not append the names again; the cache size is
    // compared for the same reason.
    EXPECT_EQ(CTool::GetTrueTypeFaceNames(), faces);
    EXPECT_EQ(CTool::GetFaceNameCache().GetSize(), faces);
}

// ---- Paths, files, registry, resources ----

class ToolFileTest : public basetest::DriveX {};

TEST_F(ToolFileTest, UniquePathsAndExtensions) {
    fs::create_directories(Native("a"));
    // The names already taken: b.txt with its first numbered variants, both with and without the
    // underscore. They force the search past number 0.
    WriteBytes(Native("a/b.txt"), "");
    WriteBytes(Native("a/b_0.txt"), "");
    WriteBytes(Native("a/b0.txt"), "");
    fs::create_directories(Native("a/c_0.txt"));  // a folder does not count
    WriteBytes(Native("a/c.txt"), "");
    // A free path comes back unchanged. Otherwise the infix, a number from 0 upwards and the
    // suffix go before the extension until no file has that name. b_0.txt exists, so b_1.txt is
    // taken, but with the suffix x b_0x.txt is free at once. With a null infix the suffix is
    // dropped too, giving b1.txt.
    struct Case {
        const wchar_t* path;
        const wchar_t* infix;
        const wchar_t* suffix;
        const wchar_t* result;
    } cases[] = {
        {L"X:\\a\\b.txt", L"_", nullptr, L"X:\\a\\b_1.txt"},
        {L"X:\\a\\b.txt", nullptr, L"ignored", L"X:\\a\\b1.txt"},
        {L"X:\\a\\b.txt", L"_", L"x", L"X:\\a\\b_0x.txt"},
        {L"X:\\a\\c.txt", L"_", nullptr, L"X:\\a\\c_0.txt"},
        {L"X:\\a\\new.txt", L"_", nullptr, L"X:\\a\\new.txt"},
    };
    for (const Case& c : cases) {
        // The path is rewritten in place and can grow, so the buffer has the full MAX_PATH size
        // and not just the length of the text.
        wchar_t path[MAX_PATH];
        std::wcscpy(path, c.path);
        EXPECT_TRUE(CTool::MakeUniquePath(path, c.infix, c.suffix));
        EXPECT_STREQ(path, c.result);
    }
    // The dot before the new extension is optional. Asking for jpg on pic.JPG changes nothing,
    // since an extension that differs only in case counts as the same and keeps its spelling.
    const std::pair<const wchar_t*, const wchar_t*> extensions[] = {
        {L".bmp", L"X:\\a\\pic.bmp"}, {L"BMP", L"X:\\a\\pic.BMP"}, {L"jpg", L"X:\\a\\pic.JPG"}, {L".JPG", L"X:\\a\\pic.JPG"}};
    for (auto [extension, result] : extensions) {
        wchar_t path[MAX_PATH] = L"X:\\a\\pic.JPG";
        EXPECT_TRUE(CTool::ChangeExtension(path, extension));
        EXPECT_STREQ(path, result) << extension;
    }
    // Without an extension to replace, the new one is appended together with its dot.
    wchar_t bare[MAX_PATH] = L"X:\\a\\noext";
    CTool::ChangeExtension(bare, L"ini");
    EXPECT_STREQ(bare, L"X:\\a\\noext.ini");
    wchar_t name[MAX_PATH];
    EXPECT_TRUE(CTool::GetFileNamePart(L"X:\\a\\b.txt", name));
    EXPECT_STREQ(name, L"b.txt");
    EXPECT_FALSE(CTool::MakeUniquePath(nullptr, nullptr, nullptr));
}

TEST_F(ToolFileTest, FileTestsSizesAndTimes) {
    WriteBytes(Native("f.bin"), "12345");
    fs::create_directories(Native("d"));
    EXPECT_TRUE(CTool::FileExists(L"X:\\f.bin"));
    // The two tests exclude each other: a folder is not a file, and a file is not a folder.
    EXPECT_FALSE(CTool::FileExists(L"X:\\d"));
    EXPECT_TRUE(CTool::DirectoryExists(L"X:\\d"));
    EXPECT_FALSE(CTool::DirectoryExists(L"X:\\f.bin"));
    EXPECT_FALSE(CTool::FileExists(nullptr));
    EXPECT_EQ(CTool::GetFileSizeLow(L"X:\\f.bin"), 5u);
    EXPECT_DOUBLE_EQ(CTool::GetFileSize64(L"X:\\f.bin"), 5.0);
    // A missing file has size 0 just like an empty one, so the size cannot serve as a test for
    // existence.
    EXPECT_EQ(CTool::GetFileSizeLow(L"X:\\none"), 0u);
    EXPECT_DOUBLE_EQ(CTool::GetFileSize64(L"X:\\none"), 0.0);

    EXPECT_FALSE(CTool::IsFileInUse(L"X:\\none"));
    EXPECT_FALSE(CTool::IsFileInUse(L"X:\\f.bin"));
    // A share mode of 0 refuses further opens while the handle lives, which is what IsFileInUse
    // has to detect. A missing file counts as not in use.
    HANDLE held = CreateFileW(L"X:\\f.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CTool::IsFileInUse(L"X:\\f.bin"));
    // The handle has to be closed before the times are set, or that call would meet the same
    // refusal.
    CloseHandle(held);

    FILETIME when{0x256D4000, 0x01BF53EB};  // 1 January 2000
    ASSERT_TRUE(CTool::SetFileTimes(L"X:\\f.bin", when));
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(L"X:\\f.bin", GetFileExInfoStandard, &data));
    // Both halves are compared, so the time has to arrive unchanged to the 100 nanosecond unit of
    // a FILETIME.
    EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, when.dwHighDateTime);
    EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, when.dwLowDateTime);
    EXPECT_FALSE(CTool::SetFileTimes(L"X:\\none", when));

    BOOL ok = FALSE;
    EXPECT_GT(CTool::GetDiskFreeBytes(L"X:\\", &ok), 0.0);
    EXPECT_TRUE(ok);
    // A failed query and a full disk both give 0 bytes; the flag is what tells them apart.
    EXPECT_DOUBLE_EQ(CTool::GetDiskFreeBytes(L"X:\\missing\\", &ok), 0.0);
    EXPECT_FALSE(ok);
}

TEST(ToolRegistry, ValuesRoundTrip) {
    const wchar_t* key = L"Software\\HALVERN\\ToolTest";
    ASSERT_TRUE(CTool::RegWriteDword(0x1234, L"Number", key, HKEY_CURRENT_USER));
    ASSERT_TRUE(CTool::RegWriteString(L"テキスト", L"Text", key, HKEY_CURRENT_USER));
    DWORD number = 0;
    EXPECT_TRUE(CTool::RegReadDword(&number, L"Number", key, HKEY_CURRENT_USER));
    EXPECT_EQ(number, 0x1234u);
    EXPECT_FALSE(CTool::RegReadDword(&number, L"Text", key, HKEY_CURRENT_USER));  // not a DWORD
    EXPECT_FALSE(CTool::RegReadDword(&number, L"Number", L"Software\\None", HKEY_CURRENT_USER));
    wchar_t text[16] = {};
    // The string is read back through the binary reader, so the size is given in bytes and not in
    // characters. The buffer starts as zeros, which ends the text even if the stored value brought
    // no terminator.
    EXPECT_TRUE(CTool::RegReadBinary(text, sizeof(text), L"Text", key, HKEY_CURRENT_USER));
    EXPECT_STREQ(text, L"テキスト");
    EXPECT_FALSE(CTool::RegReadBinary(text, sizeof(text), L"Missing", key, HKEY_CURRENT_USER));
    EXPECT_FALSE(CTool::RegWriteString(nullptr, L"Text", key, HKEY_CURRENT_USER));
}

TEST_F(ToolFileTest, ProgramPathsResourcesVersionsAndShortcuts) {
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    ASSERT_TRUE(CTool::GetProgramFolder(folder));
    // The folder ends in a backslash, and the checks below rely on that by appending names
    // directly to it.
    EXPECT_EQ(folder[std::wcslen(folder) - 1], L'\\');
    // A null name stands for the program's own file name and a null extension for ini; given
    // values replace them.
    ASSERT_TRUE(CTool::GetProgramIniPath(path, nullptr, nullptr));
    EXPECT_EQ(std::wstring(path), std::wstring(folder) + L"app_base_tests.ini");
    ASSERT_TRUE(CTool::GetProgramIniPath(path, L"skin", L"dat"));
    EXPECT_EQ(std::wstring(path), std::wstring(folder) + L"skin.dat");
    ASSERT_TRUE(CTool::GetProgramFilePath(L"x.dll", path));
    EXPECT_EQ(std::wstring(path), std::wstring(folder) + L"x.dll");
    ASSERT_TRUE(CTool::GetTempFilePath(L"x.tmp", path));
    // Where the temporary folder lies depends on the machine, so just the last 6 characters, the
    // backslash and the name, are compared.
    EXPECT_EQ(std::wstring(path).substr(std::wcslen(path) - 6), L"\\x.tmp");
    // The call reports TRUE and yet gives an empty path, so a caller has to look at the text as
    // well as the result.
    ASSERT_TRUE(CTool::GetSpecialFolder(path, 0x7FFF));
    EXPECT_STREQ(path, L"");

    // The test program reads its own version resource, so the expected text depends on the version
    // block linked into this executable.
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    wchar_t version[MAX_PATH];
    ASSERT_TRUE(CTool::GetProductVersion(own, version));
    EXPECT_STREQ(version, L"2, 3, 0, 0");
    EXPECT_FALSE(CTool::GetProductVersion(L"X:\\none.dll", version));

    // The program's version block written to a file, byte for byte; as a text it ends at its
    // first zero byte.
    ASSERT_TRUE(CTool::ExtractResourceToFile(L"X:\\version.bin", nullptr, MAKEINTRESOURCEW(1), RT_VERSION));
    // The resource is looked up again through the system calls, which gives the expected bytes
    // independently of CTool. The length comes from SizeofResource, because the block contains
    // zero bytes and cannot be measured as a string.
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_VERSION);
    ASSERT_NE(found, nullptr);
    const std::string bytes(static_cast<const char*>(LockResource(LoadResource(nullptr, found))),
                            SizeofResource(nullptr, found));
    EXPECT_EQ(ReadBytes(Native("version.bin")), bytes);
    CStringA block;
    ASSERT_TRUE(CTool::LoadTextResource(block, nullptr, MAKEINTRESOURCEW(1), RT_VERSION));
    // GetString is read as a C string and so stops at the first zero; the expected bytes are cut
    // at the same place.
    EXPECT_EQ(std::string(block.GetString()), bytes.substr(0, bytes.find('\0')));
    EXPECT_FALSE(CTool::LoadTextResource(block, nullptr, MAKEINTRESOURCEW(77), RT_VERSION));
    EXPECT_FALSE(CTool::ExtractResourceToFile(L"X:\\none.bin", nullptr, MAKEINTRESOURCEW(77), RT_VERSION));
    // A resource that is not found must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(Native("none.bin")));

    // A shortcut made through the shell link object resolves to its target.
    WriteBytes(Native("target.txt"), "t");
    // COM has to be initialised before the link object is used and stays so until both interfaces
    // are released.
    CoInitialize(nullptr);
    IShellLinkW* link = plat::gui::CreateShellLink();
    ASSERT_NE(link, nullptr);
    link->SetPath(L"X:\\target.txt");
    IPersistFile* file = nullptr;
    // QueryInterface adds a reference to the same object, so file and link are released
    // separately.
    ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
    ASSERT_EQ(file->Save(L"X:\\target.lnk", TRUE), S_OK);
    file->Release();
    link->Release();
    CoUninitialize();
    // The test has already closed its own use of COM here, so ResolveShortcut works without the
    // caller having initialised it.
    ASSERT_TRUE(CTool::ResolveShortcut(L"X:\\target.lnk", path));
    EXPECT_STREQ(path, L"X:\\target.txt");
    EXPECT_FALSE(CTool::ResolveShortcut(L"X:\\none.lnk", path));
    EXPECT_TRUE(CTool::IsWindowsNT());

    // The call returns the previous setting through the pointer: TRUE before the change and FALSE
    // on the second call, which also puts the setting back for the rest of the process.
    BOOL old = FALSE;
    ASSERT_TRUE(CTool::SetPowerOffActive(FALSE, &old));
    EXPECT_TRUE(old);
    ASSERT_TRUE(CTool::SetPowerOffActive(TRUE, &old));
    EXPECT_FALSE(old);
    EXPECT_FALSE(CTool::SetPowerOffActive(TRUE, nullptr));
}

}  // namespace

namespace {

TEST(ToolArguments, NullPointersAndHandlesGiveFalse) {
    RECT r{0, 0, 4, 4};
    wchar_t buffer[MAX_PATH];
    DWORD value = 0;
    GUID guid{};
    // The bitmap and the canvas are real, so in the calls that use them a FALSE comes from the
    // null argument beside them.
    HBITMAP bitmap = MakeBitmap({"AB"}, FrameColours());
    Canvas canvas(4, 4);
    EXPECT_FALSE(CTool::DrawLine(nullptr, 0, 0, 1, 1, 0, 1, PS_SOLID));
    EXPECT_FALSE(CTool::DrawStretchedFrame(canvas.dc, nullptr, &r, SIZE{1, 1}, nullptr));
    EXPECT_FALSE(CTool::DrawStretchedFrame(canvas.dc, bitmap, nullptr, SIZE{1, 1}, nullptr));
    EXPECT_FALSE(CTool::DrawBitmapFrame(canvas.dc, &r, 1, nullptr));
    EXPECT_FALSE(CTool::TileBitmap(canvas.dc, nullptr, bitmap, TRUE, TRUE, TRUE));
    EXPECT_FALSE(CTool::DrawRectangle(nullptr, &r, 0, 1, PS_SOLID));
    EXPECT_FALSE(CTool::DrawBoundedRect(canvas.dc, nullptr, &r, 0, TRUE));
    EXPECT_FALSE(CTool::DrawIconToBitmap(nullptr, nullptr, &r));
    EXPECT_FALSE(CTool::PtInRectInclusive(nullptr, POINT{0, 0}));
    EXPECT_FALSE(CTool::RectsOverlap(&r, nullptr));
    EXPECT_FALSE(CTool::InflateRectNormalized(nullptr, 1, 1));
    // The text is valid, so the refusal is due to the missing output pointer alone.
    EXPECT_FALSE(CTool::ParseGuid(L"39a698125e414370b00450f1c1247c23", nullptr));
    EXPECT_FALSE(CTool::EnsureTrailingChar(nullptr, L'\\'));
    EXPECT_FALSE(CTool::GetFileNamePart(nullptr, buffer));
    EXPECT_FALSE(CTool::GetProgramFolder(nullptr));
    EXPECT_FALSE(CTool::GetTempFilePath(nullptr, buffer));
    // The buffer has not been given any text, so the null extension has to be refused before the
    // path is read.
    EXPECT_FALSE(CTool::ChangeExtension(buffer, nullptr));
    EXPECT_FALSE(CTool::RegReadDword(nullptr, L"v", L"Software", HKEY_CURRENT_USER));
    EXPECT_FALSE(CTool::RegReadBinary(&value, 4, L"v", nullptr, HKEY_CURRENT_USER));
    EXPECT_FALSE(CTool::RegWriteDword(1, L"v", nullptr, HKEY_CURRENT_USER));
    EXPECT_FALSE(CTool::DirectoryExists(nullptr));
    EXPECT_FALSE(CTool::IsFileInUse(nullptr));
    EXPECT_EQ(CTool::GetFileSizeLow(nullptr), 0u);
    // Starts as TRUE so that the check shows GetDiskFreeBytes clears the flag for a null path too,
    // instead of returning early without writing it.
    BOOL ok = TRUE;
    EXPECT_DOUBLE_EQ(CTool::GetDiskFreeBytes(nullptr, &ok), 0.0);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(CTool::ExtractResourceToFile(nullptr, nullptr, MAKEINTRESOURCEW(1), RT_VERSION));
    CStringA text;
    EXPECT_FALSE(CTool::LoadTextResource(text, nullptr, nullptr, RT_VERSION));
    EXPECT_FALSE(CTool::GetProductVersion(nullptr, buffer));
    EXPECT_FALSE(CTool::ResolveShortcut(nullptr, buffer));
    EXPECT_FALSE(CTool::RedrawWindowTree(nullptr));
    EXPECT_FALSE(CTool::RemoveCaption(nullptr));
    EXPECT_EQ(CTool::GetDlgItemDouble(nullptr, 1), 0.0);
    EXPECT_EQ(guid.Data1, 0u);
    DeleteObject(bitmap);
}

}  // namespace
