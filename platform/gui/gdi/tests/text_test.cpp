// Fonts and text: the face map, metrics, glyph outlines and where DrawText puts its ink.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "platform/base/geometry.h"
#include "platform/gui/gdi/gdi.h"

using plat::gui::Surface;

namespace {

constexpr COLORREF kPaper = RGB(255, 255, 255);

class TextTest : public ::testing::Test {
protected:
    void SetUp() override {
        surface = std::make_shared<Surface>();
        surface->width = 320;
        surface->height = 200;
        Clear();
        dc = plat::gui::CreateSurfaceDC(surface, POINT{0, 0}, nullptr);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(0, 0, 0));
    }
    void TearDown() override {
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        for (HFONT f : fonts) DeleteObject(f);
        DeleteDC(dc);
    }
    void Clear() { surface->pixels.assign(static_cast<size_t>(surface->width) * surface->height, 0xFFFFFF); }
    HFONT Use(const wchar_t* face, int height, int weight = FW_NORMAL, DWORD quality = DEFAULT_QUALITY,
              DWORD underline = FALSE) {
        HFONT f = CreateFont(height, 0, 0, 0, weight, FALSE, underline, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, quality, DEFAULT_PITCH, face);
        fonts.push_back(f);
        SelectObject(dc, f);
        return f;
    }
    RECT Ink() const {
        RECT r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int y = 0; y < surface->height; ++y)
            for (int x = 0; x < surface->width; ++x)
                if (surface->pixels[y * surface->width + x] != 0xFFFFFF) {
                    r.left = std::min<LONG>(r.left, x);
                    r.top = std::min<LONG>(r.top, y);
                    r.right = std::max<LONG>(r.right, x + 1);
                    r.bottom = std::max<LONG>(r.bottom, y + 1);
                }
        return r;
    }
    int InkCount() const {
        int n = 0;
        for (uint32_t p : surface->pixels) n += p != 0xFFFFFF;
        return n;
    }
    static bool Inside(const RECT& inner, const RECT& outer) {
        return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
               inner.bottom <= outer.bottom;
    }

    std::shared_ptr<Surface> surface;
    HDC dc = nullptr;
    std::vector<HFONT> fonts;
};

TEST(FaceMap, WindowsFacesMapToInstalledFonts) {
    struct Case {
        const wchar_t* face;
        const char* file;  // a piece of the expected file name, lower case
    } cases[] = {
        {L"ＭＳ Ｐゴシック", "ipag"}, {L"MS Pゴシック", "ipag"}, {L"ＭＳ ゴシック", "ipag"}, {L"MS UI Gothic", "ipag"},
        {L"ＭＳ 明朝", "ipam"},       {L"ＭＳ Ｐ明朝", "ipam"},  {L"メイリオ", "ipag"},      {L"Arial", "liberationsans"},
        {L"Times New Roman", "liberationserif"}, {L"Courier New", "liberationmono"}, {L"Tahoma", "liberationsans"},
    };
    for (const Case& c : cases) {
        std::string file = plat::gui::FontFileForFace(c.face, false);
        for (auto& ch : file) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
        file.erase(std::remove(file.begin(), file.end(), '-'), file.end());
        EXPECT_NE(file.find(c.file), std::string::npos) << file;
    }
    // An unknown face still finds a font; Liberation's bold face is a file of its own.
    EXPECT_FALSE(plat::gui::FontFileForFace(L"No Such Face", false).empty());
    EXPECT_NE(plat::gui::FontFileForFace(L"Arial", true), plat::gui::FontFileForFace(L"Arial", false));
}

TEST_F(TextTest, JapaneseTextRendersInMappedAndFallbackFaces) {
    for (const wchar_t* face : {L"ＭＳ Ｐゴシック", L"Arial"}) {
        Clear();
        Use(face, -16);
        ASSERT_TRUE(TextOut(dc, 10, 10, L"日本語", 3));
        RECT ink = Ink();
        EXPECT_GT(InkCount(), 60);
        SIZE size;
        ASSERT_TRUE(GetTextExtentPoint32(dc, L"日本語", 3, &size));
        EXPECT_GE(size.cx, 40);  // three full-width characters of 16 pixels
        EXPECT_TRUE(Inside(ink, RECT{10, 10, 10 + size.cx + 1, 10 + size.cy})) << ink.left << "," << ink.right;
    }
}

TEST_F(TextTest, MetricsFollowTheRequestedHeight) {
    TEXTMETRIC tm{};
    Use(L"Arial", -20);
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 20);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    Use(L"ＭＳ Ｐゴシック", 24);
    ASSERT_TRUE(GetTextMetrics(dc, &tm));
    EXPECT_NEAR(tm.tmHeight, 24, 1);
    EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
    TEXTMETRICW tmw{};
    EXPECT_TRUE(GetTextMetricsW(dc, &tmw));
    EXPECT_EQ(tmw.tmHeight, tm.tmHeight);

    // Point sizes go through 96 dots per inch: 9 points are 12 pixels.
    HFONT nine = CreatePointFontW(90, L"MS UI Gothic", dc);
    LOGFONTW lf{};
    ASSERT_EQ(GetObjectW(nine, sizeof(lf), &lf), static_cast<int>(sizeof(LOGFONTW)));
    EXPECT_EQ(lf.lfHeight, -12);
    EXPECT_EQ(std::wstring(lf.lfFaceName), L"MS UI Gothic");
    LOGFONTA lfa{};
    ASSERT_EQ(GetObjectA(nine, sizeof(lfa), &lfa), static_cast<int>(sizeof(LOGFONTA)));
    EXPECT_STREQ(lfa.lfFaceName, "MS UI Gothic");
    DeleteObject(nine);

    // Widths agree between the calls that report them.
    Use(L"Arial", -16);
    INT w = 0;
    ASSERT_TRUE(GetCharWidth32W(dc, L'W', L'W', &w));
    SIZE size;
    GetTextExtentPoint32(dc, L"WW", 2, &size);
    EXPECT_EQ(size.cx, 2 * w);
    ABC abc{};
    ASSERT_TRUE(GetCharABCWidthsW(dc, L'W', L'W', &abc));
    EXPECT_EQ(abc.abcA + static_cast<int>(abc.abcB) + abc.abcC, w);
    INT fit = 0, dx[4];
    GetTextExtentExPointW(dc, L"WWWW", 4, 2 * w + 1, &fit, dx, &size);
    EXPECT_EQ(fit, 2);
    EXPECT_EQ(dx[3], 4 * w);
}

TEST_F(TextTest, GlyphOutlineGray8LevelsAndMetrics) {
    Use(L"ＭＳ Ｐゴシック", -24);
    MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS gm{};
    DWORD need = GetGlyphOutlineW(dc, L'あ', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity);
    ASSERT_NE(need, GDI_ERROR);
    ASSERT_GT(gm.gmBlackBoxX, 4u);
    size_t rowBytes = (gm.gmBlackBoxX + 3) / 4 * 4;
    EXPECT_EQ(need, rowBytes * gm.gmBlackBoxY);
    std::vector<uint8_t> buf(need);
    ASSERT_EQ(GetGlyphOutlineW(dc, L'あ', GGO_GRAY8_BITMAP, &gm, need, buf.data(), &identity), need);
    std::set<int> levels(buf.begin(), buf.end());
    EXPECT_LE(*levels.rbegin(), 64);
    EXPECT_EQ(*levels.rbegin(), 64);
    EXPECT_GT(levels.size(), 3u);  // grey edges
    EXPECT_GT(gm.gmptGlyphOrigin.y, 0);

    GLYPHMETRICS metrics{};
    EXPECT_NE(GetGlyphOutlineW(dc, L'あ', GGO_METRICS, &metrics, 0, nullptr, &identity), GDI_ERROR);
    INT width = 0;
    GetCharWidth32W(dc, L'あ', L'あ', &width);
    EXPECT_EQ(metrics.gmCellIncX, width);
    EXPECT_EQ(GetGlyphOutlineW(dc, L' ', GGO_GRAY8_BITMAP, &gm, 0, nullptr, &identity), 0u);
    EXPECT_EQ(gm.gmBlackBoxX, 1u);
    EXPECT_EQ(GetGlyphOutlineW(dc, L'あ', GGO_GRAY8_BITMAP, &gm, 4, buf.data(), &identity), GDI_ERROR);
    EXPECT_EQ(GetGlyphOutlineW(dc, L'あ', GGO_NATIVE, &gm, 0, nullptr, &identity), GDI_ERROR);
}

TEST_F(TextTest, DrawTextAlignmentFlagsPlaceTheInk) {
    Use(L"Arial", -16);
    const RECT box{20, 20, 300, 120};
    SIZE size;
    GetTextExtentPoint32(dc, L"Hello", 5, &size);
    struct Case {
        UINT format;
        int expectLeft, expectTop;  // where the text cell should start
    } cases[] = {
        {DT_LEFT | DT_TOP, 20, 20},
        {DT_CENTER, 20 + (280 - size.cx) / 2, 20},
        {DT_RIGHT, 300 - size.cx, 20},
        {DT_SINGLELINE | DT_VCENTER | DT_CENTER, 20 + (280 - size.cx) / 2, 20 + (100 - size.cy) / 2},
        {DT_SINGLELINE | DT_BOTTOM | DT_RIGHT, 300 - size.cx, 120 - size.cy},
    };
    for (const Case& c : cases) {
        Clear();
        RECT r = box;
        int h = DrawText(dc, L"Hello", -1, &r, c.format);
        EXPECT_GT(h, 0);
        RECT cell{c.expectLeft, c.expectTop, c.expectLeft + size.cx + 1, c.expectTop + size.cy};
        RECT ink = Ink();
        EXPECT_TRUE(Inside(ink, cell)) << std::hex << c.format << std::dec << ": ink " << ink.left << "," << ink.top
                                       << "-" << ink.right << "," << ink.bottom << " cell " << cell.left << ","
                                       << cell.top;
        EXPECT_LT(ink.left - cell.left, 4) << std::hex << c.format;
    }
}

TEST_F(TextTest, CalcRectMatchesTheInkAndWordBreakWraps) {
    Use(L"ＭＳ Ｐゴシック", -14);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    struct Case {
        const wchar_t* text;
        UINT format;
        int width;
        int lines;
    } cases[] = {
        {L"Plain single line", DT_SINGLELINE, 300, 1},
        {L"two\nlines", 0, 300, 2},
        {L"the quick brown fox jumps over the lazy dog", DT_WORDBREAK, 90, 0},
        {L"日本語の文章は単語の間に空白がなくても折り返されます。", DT_WORDBREAK, 80, 0},
    };
    for (const Case& c : cases) {
        Clear();
        RECT calc{10, 10, 10 + c.width, 10};
        int h = DrawText(dc, c.text, -1, &calc, c.format | DT_CALCRECT);
        EXPECT_EQ(h, calc.bottom - calc.top);
        EXPECT_EQ(h % tm.tmHeight, 0);
        if (c.lines) {
            EXPECT_EQ(h / tm.tmHeight, c.lines);
        }
        if (c.format & DT_WORDBREAK) {
            EXPECT_GT(h / tm.tmHeight, 1);
            EXPECT_LE(calc.right - calc.left, c.width);
        }
        EXPECT_EQ(InkCount(), 0);  // DT_CALCRECT draws nothing
        RECT draw{10, 10, 10 + c.width, 10 + h};
        DrawText(dc, c.text, -1, &draw, c.format | DT_NOCLIP);
        RECT ink = Ink();
        // A glyph's negative left bearing ("j" starting a line) may reach one pixel left.
        EXPECT_TRUE(Inside(ink, RECT{calc.left - 1, calc.top, calc.right + 1, calc.bottom}))
            << ink.left << "," << ink.top << "-" << ink.right << "," << ink.bottom << " calc " << calc.right << ","
            << calc.bottom << " " << c.format;
        EXPECT_GT(ink.right, calc.right - 4);
    }
    // A closing mark may not start a line: where "あいうえ" just fits, "。" takes "え" with it.
    SIZE four, three;
    GetTextExtentPoint32(dc, L"あいうえ", 4, &four);
    GetTextExtentPoint32(dc, L"あいう", 3, &three);
    Clear();
    RECT r{0, 0, four.cx, 100};
    DrawText(dc, L"あいうえ。かきくけこ", -1, &r, DT_WORDBREAK);
    int firstLineRight = 0;
    for (int y = 0; y < tm.tmHeight; ++y)
        for (int x = 0; x < surface->width; ++x)
            if (surface->pixels[y * surface->width + x] != 0xFFFFFF) firstLineRight = std::max(firstLineRight, x + 1);
    EXPECT_LE(firstLineRight, three.cx + 1);
}

TEST_F(TextTest, EllipsisPrefixAndTabs) {
    Use(L"Arial", -14);
    const wchar_t* longText = L"A rather long line of text that will never fit";
    RECT r{10, 10, 110, 40};
    DrawText(dc, longText, -1, &r, DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOCLIP);
    RECT ink = Ink();
    EXPECT_LE(ink.right, 111);
    Clear();
    DrawText(dc, longText, -1, &r, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_GT(Ink().right, 200);
    Clear();
    DrawText(dc, longText, -1, &r, DT_SINGLELINE);
    EXPECT_LE(Ink().right, 110);  // clipped to the rectangle
    Clear();
    DrawText(dc, L"C:\\Program Files\\Some Folder\\deep\\file.txt", -1, &r,
             DT_SINGLELINE | DT_PATH_ELLIPSIS | DT_NOCLIP);
    EXPECT_LE(Ink().right, 111);

    // "&File": the ampersand is not drawn, the F is underlined; "&&" is one ampersand.
    SIZE file, amp;
    GetTextExtentPoint32(dc, L"File", 4, &file);
    GetTextExtentPoint32(dc, L"&", 1, &amp);
    RECT c{0, 0, 300, 0};
    DrawText(dc, L"&File", -1, &c, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(c.right, file.cx);
    c = RECT{0, 0, 300, 0};
    DrawText(dc, L"&File", -1, &c, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    EXPECT_EQ(c.right, file.cx + amp.cx);
    c = RECT{0, 0, 300, 0};
    DrawText(dc, L"a&&b", -1, &c, DT_CALCRECT | DT_SINGLELINE);
    SIZE ab;
    GetTextExtentPoint32(dc, L"a&b", 3, &ab);
    EXPECT_EQ(c.right, ab.cx);
    Clear();
    RECT plain{10, 60, 200, 100};
    DrawText(dc, L"File", -1, &plain, DT_SINGLELINE);
    int without = InkCount();
    Clear();
    DrawText(dc, L"&File", -1, &plain, DT_SINGLELINE);
    EXPECT_GT(InkCount(), without);  // the underline

    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    c = RECT{0, 0, 300, 0};
    DrawText(dc, L"a\tb", -1, &c, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS);
    EXPECT_GE(c.right, 8 * tm.tmAveCharWidth);
}

TEST_F(TextTest, WeightUnderlineQualityAndBackground) {
    Use(L"ＭＳ Ｐゴシック", -20);
    TextOut(dc, 10, 10, L"日本", 2);
    int regular = InkCount();
    Clear();
    Use(L"ＭＳ Ｐゴシック", -20, FW_BOLD);
    TextOut(dc, 10, 10, L"日本", 2);
    EXPECT_GT(InkCount(), regular);  // emboldened: the IPA fonts have no bold face

    // Anti-aliased text has grey edges; non-antialiased text only the two colours.
    auto colours = [&] {
        std::set<uint32_t> s(surface->pixels.begin(), surface->pixels.end());
        return s.size();
    };
    Clear();
    Use(L"Arial", -20);
    TextOut(dc, 10, 10, L"Sample", 6);
    EXPECT_GT(colours(), 2u);
    Clear();
    Use(L"Arial", -20, FW_NORMAL, NONANTIALIASED_QUALITY);
    TextOut(dc, 10, 10, L"Sample", 6);
    EXPECT_EQ(colours(), 2u);

    // An underlined font draws a line below the baseline across the whole run.
    Clear();
    Use(L"Arial", -20, FW_NORMAL, DEFAULT_QUALITY, TRUE);
    TextOut(dc, 10, 10, L"ii", 2);
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    RECT ink = Ink();
    EXPECT_GT(ink.bottom, 10 + tm.tmAscent);

    // Opaque background fills the text cell; ETO_OPAQUE fills the rectangle.
    Clear();
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(255, 0, 0));
    TextOut(dc, 10, 10, L"x", 1);
    EXPECT_EQ(surface->pixels[10 * 320 + 10], 0xFF0000u);
    SetBkMode(dc, TRANSPARENT);
    Clear();
    RECT opaque{100, 100, 150, 150};
    ExtTextOut(dc, 100, 100, ETO_OPAQUE | ETO_CLIPPED, &opaque, L"WWWWWWWWWW", 10, nullptr);
    EXPECT_EQ(surface->pixels[149 * 320 + 149] & 0xFFFFFF, 0xFF0000u);
    RECT all = Ink();
    EXPECT_EQ(all.right, 150);  // clipped glyphs stay inside

    // Text alignment: TA_RIGHT ends at x, TA_BASELINE sits on y.
    Clear();
    Use(L"Arial", -20);
    SetTextAlign(dc, TA_RIGHT | TA_BASELINE);
    TextOut(dc, 200, 100, L"Edit", 4);
    ink = Ink();
    EXPECT_LE(ink.right, 201);
    EXPECT_GT(ink.right, 190);
    EXPECT_LE(ink.bottom, 101);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
}

TEST_F(TextTest, EnumerationListsTheMappedFamilies) {
    std::set<std::wstring> names;
    LOGFONTW want{};
    want.lfCharSet = DEFAULT_CHARSET;
    auto collect = [](const LOGFONTW* lf, const TEXTMETRICW* tm, DWORD type, LPARAM p) -> int {
        EXPECT_EQ(type, static_cast<DWORD>(TRUETYPE_FONTTYPE));
        EXPECT_GT(tm->tmHeight, 0);
        reinterpret_cast<std::set<std::wstring>*>(p)->insert(lf->lfFaceName);
        return 1;
    };
    EXPECT_EQ(EnumFontFamiliesExW(dc, &want, collect, reinterpret_cast<LPARAM>(&names), 0), 1);
    EXPECT_TRUE(names.count(L"ＭＳ Ｐゴシック"));
    EXPECT_TRUE(names.count(L"Arial"));
    names.clear();
    want.lfCharSet = SHIFTJIS_CHARSET;
    EnumFontFamiliesExW(dc, &want, collect, reinterpret_cast<LPARAM>(&names), 0);
    EXPECT_FALSE(names.count(L"Arial"));

    // The narrow form reports faces in the ANSI code page; a named family lists only itself.
    std::vector<std::string> narrow;
    auto collectA = [](const LOGFONTA* lf, const TEXTMETRICA*, DWORD, LPARAM p) -> int {
        reinterpret_cast<std::vector<std::string>*>(p)->push_back(lf->lfFaceName);
        return 1;
    };
    EnumFontFamilies(dc, "Arial", collectA, reinterpret_cast<LPARAM>(&narrow));
    EXPECT_EQ(narrow, std::vector<std::string>{"Arial"});
    EXPECT_EQ(AddFontResourceExW(L"whatever.ttf", FR_PRIVATE, nullptr), 1);
}

// Font records read from files may hold any 32-bit height and width: the font is made at the
// largest size the layer draws (2048 pixels), without arithmetic overflow on the way.
TEST_F(TextTest, ExtremeHeightsAndWidthsGiveBoundedFonts) {
    struct Case {
        LONG height, width;
    } cases[] = {{INT_MIN, 0}, {INT_MAX, 0}, {-20, INT_MAX}, {1751346793, 1751346793}, {INT_MIN, INT_MAX}, {-20, -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.height << " x " << c.width);
        HFONT f = CreateFont(c.height, c.width, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial");
        ASSERT_NE(f, nullptr);
        fonts.push_back(f);
        SelectObject(dc, f);
        TEXTMETRIC tm{};
        ASSERT_TRUE(GetTextMetrics(dc, &tm));
        EXPECT_GT(tm.tmHeight, 0);
        EXPECT_LE(tm.tmHeight - tm.tmInternalLeading, 2048);
        SIZE size{};
        EXPECT_TRUE(GetTextExtentPoint32(dc, L"Wi", 2, &size));
        EXPECT_LE(size.cx, 2 * 2 * 2048);
    }
}

TEST_F(TextTest, TextCallsRefuseBadArguments) {
    HDC bogus = reinterpret_cast<HDC>(0x9999);
    RECT r{0, 0, 10, 10};
    SIZE s;
    TEXTMETRIC tm;
    MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    GLYPHMETRICS gm;
    EXPECT_FALSE(TextOut(bogus, 0, 0, L"x", 1));
    EXPECT_EQ(DrawText(bogus, L"x", 1, &r, 0), 0);
    EXPECT_EQ(DrawText(dc, L"x", 1, nullptr, 0), 0);
    EXPECT_FALSE(GetTextExtentPoint32(bogus, L"x", 1, &s));
    EXPECT_FALSE(GetTextMetrics(bogus, &tm));
    EXPECT_EQ(GetGlyphOutlineW(bogus, L'x', GGO_METRICS, &gm, 0, nullptr, &identity), GDI_ERROR);
    EXPECT_EQ(CreateFontIndirect(static_cast<const LOGFONTW*>(nullptr)), nullptr);
    EXPECT_FALSE(TextOut(dc, 0, 0, static_cast<const wchar_t*>(nullptr), 3));
    // Narrow text is in the ANSI code page.
    EXPECT_TRUE(TextOutA(dc, 0, 0, "abc", 3));
    SIZE narrow, wide;
    GetTextExtentPoint32A(dc, "abc", 3, &narrow);
    GetTextExtentPoint32W(dc, L"abc", 3, &wide);
    EXPECT_EQ(narrow.cx, wide.cx);
}

// Point sizes follow the display's resolution: 12 points are 16 pixels at 96 dpi and 20 at
// 120 dpi, for fonts made without a DC and on a display DC alike.
TEST(ScreenDpi, PointFontsAndDeviceCapsFollowTheDisplayResolution) {
    for (int dpi : {96, 120}) {
        plat::gui::SetScreenDpi(dpi);
        HDC screen = plat::gui::CreateScreenDC();
        EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), dpi);
        EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), dpi);
        for (HDC dc : {HDC(nullptr), screen}) {
            HFONT font = CreatePointFontW(120, L"MS UI Gothic", dc);
            LOGFONTW lf{};
            ASSERT_TRUE(GetObjectW(font, sizeof(lf), &lf));
            EXPECT_EQ(lf.lfHeight, -(12 * dpi / 72)) << dpi;
            DeleteObject(font);
        }
        DeleteDC(screen);
    }
    plat::gui::SetScreenDpi(96);
}

}  // namespace
