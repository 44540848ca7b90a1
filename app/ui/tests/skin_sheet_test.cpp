#include "app/ui/skin_sheet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include "app/ui/file_name.h"
#include "app/ui/tests/ui_test_support.h"

namespace {

using uitest::Win;

// A 24-bit BMP file of one colour per 10x10 block (red rises with x, green with y), so every
// cut can be told from its neighbours by its pixels.
void WriteBlockBmp(const std::string& path, int w, int h)
{
    int row = (w * 3 + 3) & ~3;
    std::string data(static_cast<size_t>(row * h), '\0');
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            char* p = &data[static_cast<size_t>((h - 1 - y) * row + x * 3)];
            p[0] = 0;                                  // blue
            p[1] = static_cast<char>((y / 10) * 20);   // green
            p[2] = static_cast<char>((x / 10) * 20);   // red
        }
    std::string file = "BM";
    auto put32 = [&file](uint32_t v) { file.append(reinterpret_cast<const char*>(&v), 4); };
    auto put16 = [&file](uint16_t v) { file.append(reinterpret_cast<const char*>(&v), 2); };
    put32(54 + static_cast<uint32_t>(data.size()));
    put32(0);
    put32(54);
    put32(40);
    put32(static_cast<uint32_t>(w));
    put32(static_cast<uint32_t>(h));
    put16(1);
    put16(24);
    for (int i = 0; i < 6; ++i)
        put32(0);
    uitest::WriteFile(path, file + data);
}

COLORREF PixelOf(HBITMAP bitmap, int x, int y)
{
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(mem, bitmap);
    COLORREF c = GetPixel(mem, x, y);
    SelectObject(mem, old);
    DeleteDC(mem);
    return c;
}

SIZE SizeOf(HBITMAP bitmap)
{
    BITMAP bm{};
    GetObjectW(bitmap, sizeof(bm), &bm);
    return {bm.bmWidth, bm.bmHeight};
}

class SkinIndex : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = uitest::FreshFolder("skin_index");
        WriteBlockBmp(dir + "/sheet.bmp", 60, 40);
        bmp = Win(dir + "/sheet.bmp");
        ini = Win(dir + "/sheet.ini");
    }
    void Index(const std::string& text) { uitest::WriteFile(dir + "/sheet.ini", text); }
    std::string dir;
    std::wstring bmp, ini;
};

TEST_F(SkinIndex, EntriesFollowTheIndexAndCutLazily)
{
    Index("[General]\nLASTBMPNUM=2\n[BMP0]\nSRC=10,0,20,10\n[BMP2]\nSRC= 30, 20 ,10,10,99\n");
    CSkinBitmapSheet sheet;
    ASSERT_TRUE(sheet.Load(bmp.c_str(), ini.c_str()));
    ASSERT_EQ(sheet.GetCount(), 3u);
    EXPECT_EQ(sheet.GetEntry(0)->image, nullptr);   // nothing is cut before it is asked for
    HBITMAP first = sheet.GetImage(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(sheet.GetImage(0), first);             // cut once and kept
    EXPECT_EQ(SizeOf(first).cx, 20);
    EXPECT_EQ(SizeOf(first).cy, 10);
    EXPECT_EQ(PixelOf(first, 0, 0), RGB(20, 0, 0));
    EXPECT_EQ(PixelOf(first, 19, 9), RGB(40, 0, 0));
    HBITMAP third = sheet.GetImage(2);
    ASSERT_TRUE(third);
    EXPECT_EQ(PixelOf(third, 5, 5), RGB(60, 40, 0));
    const CSkinBitmapSheet::Entry* missing = sheet.GetEntry(1);
    EXPECT_EQ(missing->width, 0);
    EXPECT_EQ(missing->height, 0);
    EXPECT_EQ(sheet.GetImage(1), nullptr);   // an empty rectangle has no image
    EXPECT_EQ(sheet.GetImage(3), nullptr);
    EXPECT_EQ(sheet.GetImage(0xFFFFFFFFu), nullptr);
    sheet.Free();
    EXPECT_EQ(sheet.GetCount(), 0u);
    EXPECT_EQ(sheet.GetImage(0), nullptr);
}

// Sections are found by their names in any order and case, the first of a repeated name
// counting, however large LASTBMPNUM is next to the sections the file holds.
TEST_F(SkinIndex, SectionsAreFoundByNameWhateverTheLastNumber)
{
    Index("[General]\nLASTBMPNUM=60000\n[bmp3]\nSRC=0,0,5,5\n[BMP1]\nSRC=1,1,2,2\n[BMP1]\nSRC=9,9,9,9\n"
          "[BMP05]\nSRC=0,0,7,7\n[ BMP7 ]\nSRC=0,0,3,3\n[BMP59999]\nSRC=0,0,4,4\n[BMP60001]\nSRC=0,0,1,1\n"
          "[BMP+8]\nSRC=0,0,6,6\n");
    CSkinBitmapSheet sheet;
    ASSERT_TRUE(sheet.Load(bmp.c_str(), ini.c_str()));
    ASSERT_EQ(sheet.GetCount(), 60001u);
    const struct {
        UINT number;
        int width;
    } cases[] = {{3, 5}, {1, 2}, {5, 0}, {7, 3}, {59999, 4}, {8, 0}, {0, 0}, {60000, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(sheet.GetEntry(c.number)->width, c.width) << c.number;
    EXPECT_EQ(sheet.GetEntry(60001), nullptr);
}

TEST_F(SkinIndex, IncompleteOrOutsideRectanglesGiveNoImage)
{
    Index("[General]\nLASTBMPNUM=4\n[BMP0]\nSRC=0,0,10\n[BMP1]\nSRC=50,30,20,20\n[BMP2]\nSRC=x,0,5,5\n"
          "[BMP3]\nSRC=-5,0,10,10\n[BMP4]\nSRC=0,0,60,40\n");
    CSkinBitmapSheet sheet;
    ASSERT_TRUE(sheet.Load(bmp.c_str(), ini.c_str()));
    EXPECT_EQ(sheet.GetEntry(0)->width, 0);   // three numbers leave the entry empty
    EXPECT_EQ(sheet.GetImage(0), nullptr);
    EXPECT_EQ(sheet.GetEntry(1)->width, 20);
    EXPECT_EQ(sheet.GetImage(1), nullptr);    // reaches outside the 60x40 sheet
    EXPECT_EQ(sheet.GetImage(2), nullptr);
    EXPECT_EQ(sheet.GetImage(3), nullptr);
    EXPECT_TRUE(sheet.GetImage(4));           // the whole sheet
}

TEST_F(SkinIndex, LoadRefusesBadIndexesAndFiles)
{
    CSkinBitmapSheet sheet;
    EXPECT_FALSE(sheet.Load(nullptr, ini.c_str()));
    EXPECT_FALSE(sheet.Load(bmp.c_str(), nullptr));
    const char* bad[] = {"[General]\nLASTBMPNUM=0\n", "[Other]\nX=1\n", "[General]\nLASTBMPNUM=70000\n",
                         "[General]\nLASTBMPNUM=-1\n"};
    for (const char* text : bad) {
        Index(text);
        EXPECT_FALSE(sheet.Load(bmp.c_str(), ini.c_str())) << text;
        EXPECT_EQ(sheet.GetCount(), 0u);
    }
    Index("[General]\nLASTBMPNUM=1\n[BMP1]\nSRC=0,0,5,5\n");
    EXPECT_FALSE(sheet.Load(Win(dir + "/none.bmp").c_str(), ini.c_str()));
    uitest::WriteFile(dir + "/junk.bmp", "not a bitmap");
    EXPECT_FALSE(sheet.Load(Win(dir + "/junk.bmp").c_str(), ini.c_str()));
    EXPECT_TRUE(sheet.Load(bmp.c_str(), ini.c_str()));
}

// ---- the asset pack ---------------------------------------------------------------------

// The rows the generator wrote into the ui resource rows: id -> file.
std::map<int, std::string> ResourceRows()
{
    std::map<int, std::string> rows;
    std::ifstream in(APP_UI_SOURCE_DIR "/app/resources/ui_bitmaps.inc");
    std::string line;
    std::regex row(R"re(\{(\d+), "([^"]+)"\},)re");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, row))
            rows[std::stoi(m[1])] = m[2];
    return rows;
}

TEST(SkinAssets, EveryBitmapLoadsAtItsStatedSize)
{
    std::map<int, std::string> rows = ResourceRows();
    ASSERT_GT(rows.size(), 100u);
    // Sizes the windows rely on.
    const std::map<int, SIZE> stated = {
        {15185, {274, 558}}, {28288, {233, 170}}, {15764, {1, 13}},   {15765, {16, 13}},  {15766, {16, 13}},
        {15767, {17, 496}},  {15768, {16, 496}},  {15769, {1, 8}},    {15770, {16, 14}},  {15771, {16, 14}},
        {15830, {19, 13}},   {15831, {19, 13}},   {15833, {19, 13}},  {15837, {19, 13}},  {15832, {1, 13}},
        {15836, {1, 13}},    {15834, {19, 240}},  {15835, {19, 240}}, {15757, {152, 18}}, {15758, {302, 31}},
        {15759, {130, 15}},  {15803, {91, 17}},   {15569, {460, 310}}, {15018, {300, 56}}, {15584, {88, 87}},
        {15441, {30, 29}},   {15484, {56, 42}},   {15485, {56, 42}},  {15486, {56, 42}},  {28343, {56, 42}},
        {15449, {95, 24}},   {15448, {95, 24}},   {15678, {18, 28}},  {15313, {15, 14}},  {15813, {174, 58}},
    };
    for (int id = 15173; id <= 15184; ++id)
        EXPECT_TRUE(rows.count(id)) << id;
    for (const auto& [id, file] : rows) {
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.LoadBitmap(static_cast<UINT>(id))) << id << " " << file;
        BITMAP bm{};
        bitmap.GetBitmap(&bm);
        auto it = stated.find(id);
        if (it != stated.end()) {
            EXPECT_EQ(bm.bmWidth, it->second.cx) << id;
            EXPECT_EQ(bm.bmHeight, it->second.cy) << id;
        }
    }
    for (const auto& [id, size] : stated)
        EXPECT_TRUE(rows.count(id)) << id;
    // Digit strips: green marks what is transparent; masks are black outside, white inside.
    CBitmap strip, mask;
    ASSERT_TRUE(strip.LoadBitmap(15803));
    EXPECT_EQ(PixelOf(strip, 0, 0), RGB(0, 255, 0));
    ASSERT_TRUE(mask.LoadBitmap(15448));
    EXPECT_EQ(PixelOf(mask, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(PixelOf(mask, 47, 12), RGB(255, 255, 255));
}

// Bitmaps that are drawn in parts or over one another must fit together: the writer dialog's
// bar (15800 left end, 15802 the middle column tiled between, 15801 right end) joins without
// stripes, its progress fill 15805 stands out from the groove 15804 under it, and the volume
// pop-up's channel and strip are a light panel like the panes it opens over.
TEST(SkinAssets, PiecesDrawnTogetherFitTogether)
{
    auto load = [](UINT id, CBitmap& bitmap) {
        EXPECT_TRUE(bitmap.LoadBitmap(id)) << id;
        BITMAP bm{};
        bitmap.GetBitmap(&bm);
        return SIZE{bm.bmWidth, bm.bmHeight};
    };
    auto distance = [](COLORREF a, COLORREF b) {
        return std::abs(GetRValue(a) - GetRValue(b)) + std::abs(GetGValue(a) - GetGValue(b)) +
               std::abs(GetBValue(a) - GetBValue(b));
    };
    CBitmap left, middle, right;
    const SIZE l = load(15800, left), m = load(15802, middle), r = load(15801, right);
    EXPECT_EQ(m.cx, 1) << "the middle column is tiled";
    EXPECT_EQ(l.cy, m.cy);
    EXPECT_EQ(r.cy, m.cy);
    EXPECT_EQ(l.cx, r.cx);
    // Every row of the middle continues the ends' inner column, so the bar reads as one piece.
    for (int y = 0; y < m.cy; ++y) {
        EXPECT_EQ(PixelOf(middle, 0, y), PixelOf(left, l.cx - 1, y)) << y;
        EXPECT_EQ(PixelOf(middle, 0, y), PixelOf(right, 0, y)) << y;
    }
    // The ends close the bar on their own side only.
    EXPECT_GT(distance(PixelOf(left, 0, m.cy / 2), PixelOf(middle, 0, m.cy / 2)), 96);
    EXPECT_GT(distance(PixelOf(right, r.cx - 1, m.cy / 2), PixelOf(middle, 0, m.cy / 2)), 96);

    CBitmap back, fill;
    const SIZE b = load(15804, back), f = load(15805, fill);
    ASSERT_EQ(b.cy, f.cy);
    for (int y : {2, b.cy / 2, b.cy - 3})
        EXPECT_GT(distance(PixelOf(back, 0, y), PixelOf(fill, 0, y)), 100) << y;

    for (UINT id : {15493u, 15494u}) {
        CBitmap part;
        const SIZE size = load(id, part);
        int light = 0;
        for (int y = 0; y < size.cy; ++y)
            for (int x = 0; x < size.cx; ++x) {
                const COLORREF c = PixelOf(part, x, y);
                light += GetRValue(c) + GetGValue(c) + GetBValue(c) > 3 * 0xA0;
            }
        EXPECT_GT(light * 2, size.cx * size.cy) << id << ": mostly light";
    }
}

TEST(SkinAssets, TheRealSheetLoadsAndEveryEntryCuts)
{
    std::wstring bmp = Win(APP_UI_ASSETS_OUT "/authorstudio2_res.bmp");
    std::wstring ini = Win(APP_UI_ASSETS_OUT "/authorstudio2_res.ini");
    CSkinBitmapSheet sheet;
    ASSERT_TRUE(sheet.Load(bmp.c_str(), ini.c_str()));
    // 83 to 87: the wizard writing page's small button; 96 to 98: the wizard pages' top
    // corners and background pattern.
    std::set<UINT> wanted = {9, 83, 84, 85, 86, 87, 96, 97, 98};
    for (UINT n = 200; n <= 230; ++n)
        wanted.insert(n);
    for (UINT n = 236; n <= 269; ++n)
        wanted.insert(n);
    // The bottom-bar buttons (help, settings, the wizard's project button, back, next) and
    // their masks.
    for (UINT n = 10; n <= 30; ++n)
        wanted.insert(n);
    // 66 to 74: the wizard picture page's round add and delete buttons and their shape.
    for (UINT n = 66; n <= 74; ++n)
        wanted.insert(n);
    ASSERT_GE(sheet.GetCount(), 270u);
    size_t cut = 0;
    for (UINT n = 0; n < sheet.GetCount(); ++n) {
        const CSkinBitmapSheet::Entry* e = sheet.GetEntry(n);
        if (e->width == 0) {
            EXPECT_FALSE(wanted.count(n)) << n;
            continue;
        }
        HBITMAP image = sheet.GetImage(n);
        ASSERT_TRUE(image) << n;
        EXPECT_EQ(SizeOf(image).cx, e->width);
        ++cut;
    }
    EXPECT_EQ(cut, wanted.size());
    // The round buttons' faces are the size of their shape, so the shape covers each face.
    for (UINT n = 67; n <= 74; ++n) {
        EXPECT_EQ(sheet.GetEntry(n)->width, sheet.GetEntry(66)->width) << n;
        EXPECT_EQ(sheet.GetEntry(n)->height, sheet.GetEntry(66)->height) << n;
    }
    // The start page's banner faces (200-227) and their mask 228 are one size, wide and tall
    // enough for the title and description the banner writes up to (606, 47); its picture 230
    // at (21, 313) stays left of the headings' rules at x 360 and inside the 694-pixel page.
    const CSkinBitmapSheet::Entry* mask = sheet.GetEntry(228);
    EXPECT_GE(mask->width, 607);
    EXPECT_GE(mask->height, 48);
    for (UINT n = 200; n <= 227; ++n) {
        EXPECT_EQ(sheet.GetEntry(n)->width, mask->width) << n;
        EXPECT_EQ(sheet.GetEntry(n)->height, mask->height) << n;
    }
    const CSkinBitmapSheet::Entry* picture = sheet.GetEntry(230);
    EXPECT_LE(21 + picture->width, 360);
    EXPECT_LE(313 + picture->height, 694);
    // The program finds the same files beside itself.
    WCHAR folder[MAX_PATH];
    ASSERT_TRUE(GetProgramFolder(folder, MAX_PATH));
    EXPECT_TRUE(FileExists((std::wstring(folder) + L"\\authorstudio2_res.bmp").c_str()));
    EXPECT_TRUE(FileExists((std::wstring(folder) + L"\\authorstudio2_res.ini").c_str()));
}

TEST(SkinAssets, GeneratorRunsGiveIdenticalBytes)
{
    std::string out = uitest::FreshFolder("skin_regen");
    std::string command = std::string(APP_UI_PYTHON) + " " APP_UI_SKIN_SCRIPT " --out " + out + " --inc " + out +
                          "/ui_bitmaps.inc";
    ASSERT_EQ(std::system(command.c_str()), 0);
    size_t compared = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(out)) {
        if (!e.is_regular_file())
            continue;
        std::string rel = std::filesystem::relative(e.path(), out).string();
        std::string other = rel == "ui_bitmaps.inc" ? std::string(APP_UI_SOURCE_DIR "/app/resources/ui_bitmaps.inc")
                                                    : std::string(APP_UI_ASSETS_OUT "/") + rel;
        ASSERT_TRUE(std::filesystem::exists(other)) << rel;
        EXPECT_TRUE(uitest::ReadFile(e.path().string()) == uitest::ReadFile(other)) << rel;
        ++compared;
    }
    EXPECT_EQ(compared, ResourceRows().size() + 3);   // bitmaps, the sheet, its index, the rows
}

TEST(SkinAssets, ContactSheetOfEveryBitmap)
{
    std::map<int, std::string> rows = ResourceRows();
    auto surface = std::make_shared<plat::gui::Surface>();
    surface->width = 1400;
    surface->height = 1500;
    surface->pixels.assign(static_cast<size_t>(surface->width * surface->height), 0x808080);
    HDC hdc = plat::gui::CreateSurfaceDC(surface, {0, 0}, nullptr);
    CDC dc;
    dc.Attach(hdc);
    int x = 4, y = 4, rowHeight = 0;
    int drawn = 0;
    for (const auto& [id, file] : rows) {
        CBitmap bitmap;
        if (!bitmap.LoadBitmap(static_cast<UINT>(id)))
            continue;
        BITMAP bm{};
        bitmap.GetBitmap(&bm);
        int w = std::min<int>(bm.bmWidth, 470), h = std::min<int>(bm.bmHeight, 600);
        if (x + w > surface->width - 4) {
            x = 4;
            y += rowHeight + 6;
            rowHeight = 0;
        }
        DrawBitmapAt(&dc, bitmap, x, y, w, h, FALSE, SRCCOPY);
        x += w + 6;
        rowHeight = std::max(rowHeight, h);
        ++drawn;
    }
    dc.Detach();
    DeleteDC(hdc);
    EXPECT_EQ(drawn, static_cast<int>(rows.size()));
    EXPECT_TRUE(plat::gui::SavePng(*surface, uitest::PngPath("skin_contact_sheet.png")));
}

// ---- drawing tools in a headless window -------------------------------------------------------

LRESULT PaintPane(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg != WM_PAINT)
        return DefWindowProcW(hwnd, msg, wp, lp);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(hwnd, &ps);
    CDC dc;
    dc.Attach(hdc);
    CMenwrDrawTools tools;
    dc.FillSolidRect(0, 0, 600, 600, RGB(255, 255, 255));
    tools.DrawPaneBackground(&dc, {0, 0});
    RECT header = {290, 10, 590, 80};
    tools.DrawHeaderPanel(&dc, &header);
    RECT box = {290, 90, 590, 200};
    tools.DrawFramedBox(&dc, &box);
    RECT video = {290, 210, 590, 380};
    tools.DrawVideoFrame(&dc, &video);
    RECT panel = {290, 390, 590, 560};
    tools.DrawPanelFrame(&dc, &panel);
    RECT white = {20, 20, 120, 60};
    tools.DrawWhiteBox(&dc, &white);
    RECT colour = {20, 70, 120, 110};
    tools.DrawColorFrame(&dc, &colour);
    CBitmap first, middle, last;
    first.LoadBitmap(15778);
    middle.LoadBitmap(15779);
    last.LoadBitmap(15780);
    RECT bar = {20, 120, 250, 170};   // taller than the caps: the bar sits on the bottom edge
    DrawThreePartBitmap(&dc, &bar, first, middle, last, TRUE, FALSE);
    CBitmap digits;
    digits.LoadBitmap(15758);
    tools.DrawBitmap(&dc, digits, 20, 300);
    RECT text = {20, 240, 250, 280};
    DrawTextColored(&dc, L"Skin\nsheet", &text, RGB(0, 0, 128), TRANSPARENT, DT_LEFT);
    dc.Detach();
    EndPaint(hwnd, &ps);
    return 0;
}

TEST(SkinDrawing, PanelsBarsAndFramesInAHeadlessWindow)
{
    WNDCLASSW wc{};
    wc.lpszClassName = L"SkinDrawingTest";
    wc.lpfnWndProc = PaintPane;
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, L"SkinDrawingTest", L"", WS_POPUP | WS_VISIBLE, 0, 0, 600, 600, nullptr, nullptr,
                                nullptr, nullptr);
    ASSERT_TRUE(hwnd);
    UpdateWindow(hwnd);
    plat::gui::test::PumpMessages();
    using plat::gui::test::ClientPixel;
    auto rgb = [](COLORREF c) { return static_cast<uint32_t>(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c)); };
    // Header panel: dark band on top of the light fill.
    EXPECT_EQ(ClientPixel(hwnd, 400, 15), rgb(0x555555));
    EXPECT_EQ(ClientPixel(hwnd, 400, 29), rgb(0x555555));
    EXPECT_EQ(ClientPixel(hwnd, 400, 30), rgb(0xEBEBEB));
    EXPECT_EQ(ClientPixel(hwnd, 400, 79), rgb(0xEBEBEB));
    // Framed box: outline, white inside below the header line.
    EXPECT_EQ(ClientPixel(hwnd, 290, 150), rgb(0x555555));
    EXPECT_EQ(ClientPixel(hwnd, 400, 111), rgb(0x555555));
    EXPECT_EQ(ClientPixel(hwnd, 400, 150), 0xFFFFFFu);
    // White box and colour frame.
    EXPECT_EQ(ClientPixel(hwnd, 20, 40), rgb(0x353537));
    EXPECT_EQ(ClientPixel(hwnd, 60, 40), 0xFFFFFFu);
    EXPECT_EQ(ClientPixel(hwnd, 20, 90), rgb(0x4080A9));
    EXPECT_EQ(ClientPixel(hwnd, 119, 90), rgb(0x4080A9));
    // Three-part bar against the bottom edge: the pane shows above it, caps at both ends.
    CBitmap cap, pane;
    cap.LoadBitmap(15778);
    pane.LoadBitmap(15185);
    EXPECT_EQ(ClientPixel(hwnd, 100, 125), rgb(PixelOf(pane, 100, 125)));
    EXPECT_EQ(ClientPixel(hwnd, 20, 169), rgb(PixelOf(cap, 0, 28)));
    EXPECT_EQ(ClientPixel(hwnd, 24, 150), rgb(PixelOf(cap, 4, 9)));
    EXPECT_EQ(ClientPixel(hwnd, 24, 140), rgb(PixelOf(pane, 24, 140)));
    EXPECT_EQ(ClientPixel(hwnd, 249, 169), rgb(PixelOf(cap, 7, 28)));
    // Frames: corners come from their bitmaps, the inside stays white.
    CBitmap corner, panelCorner;
    corner.LoadBitmap(15770);
    panelCorner.LoadBitmap(15833);
    EXPECT_EQ(ClientPixel(hwnd, 290, 210), rgb(PixelOf(corner, 0, 0)));
    EXPECT_EQ(ClientPixel(hwnd, 296, 215), rgb(PixelOf(corner, 6, 5)));
    EXPECT_EQ(ClientPixel(hwnd, 440, 300), 0xFFFFFFu);
    EXPECT_EQ(ClientPixel(hwnd, 589, 559), rgb(PixelOf(panelCorner, 18, 12)));
    // The pane background fills its 274 x 558.
    EXPECT_EQ(ClientPixel(hwnd, 273, 557), rgb(PixelOf(pane, 273, 557)));
    EXPECT_EQ(ClientPixel(hwnd, 274, 557), 0xFFFFFFu);
    plat::gui::test::SaveWindowPng(hwnd, uitest::PngPath("skin_drawing_tools.png"));
    DestroyWindow(hwnd);
}

TEST(SkinDrawing, TextBlocksAndImageListPadding)
{
    HDC screen = GetDC(nullptr);
    CDC dc;
    dc.Attach(CreateCompatibleDC(screen));
    HBITMAP surface = CreateCompatibleBitmap(screen, 100, 100);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, surface);
    LOGFONTW lf{};
    lf.lfHeight = -12;
    wcscpy(lf.lfFaceName, L"Arial");
    SIZE one{}, three{}, empty{};
    ASSERT_TRUE(MeasureTextBlock(&dc, &lf, L"Wide line here", 0, &one));
    ASSERT_TRUE(MeasureTextBlock(&dc, &lf, L"a\nWide line here\nb", 3, &three));
    EXPECT_EQ(three.cx, one.cx + 6);
    EXPECT_EQ(three.cy, 3 * one.cy + 6);
    ASSERT_TRUE(MeasureTextBlock(&dc, &lf, L"", 5, &empty));
    EXPECT_EQ(empty.cx, 0);
    EXPECT_FALSE(MeasureTextBlock(&dc, &lf, nullptr, 0, &empty));

    // Lines go down one line height + 1 at a time; the line crossing the bottom is cut there
    // and nothing follows it.
    dc.FillSolidRect(0, 0, 100, 100, RGB(255, 255, 255));
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SIZE line{};
    GetTextExtentPoint32W(dc, L"M", 1, &line);
    RECT area = {0, 0, 100, line.cy + 1 + line.cy / 2};
    ASSERT_TRUE(DrawTextLines(&dc, L"MMMM\nMMMM\nMMMM", &area, DT_LEFT | DT_TOP));
    auto inked = [&](int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 100; ++x)
                n += dc.GetPixel(x, y) != RGB(255, 255, 255);
        return n;
    };
    EXPECT_GT(inked(0, line.cy), 0);
    EXPECT_GT(inked(line.cy + 1, area.bottom), 0);
    EXPECT_EQ(inked(area.bottom, 100), 0);
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentWithFont(&dc, nullptr, L"MMMM", &extent));
    EXPECT_EQ(extent.cy, line.cy);
    SelectObject(dc, oldFont);
    DeleteObject(font);

    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR24 | ILC_MASK, 2, 2);
    CBitmap icons;
    ASSERT_TRUE(icons.LoadBitmap(15173));
    ASSERT_EQ(ImageList_AddMasked(list, icons, RGB(255, 255, 255)), 0);
    ASSERT_TRUE(RebuildImageListOnColor(&dc, list, 0, 3, 22, 16, RGB(0, 255, 0)));
    int cx = 0, cy = 0;
    ImageList_GetIconSize(list, &cx, &cy);
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 22);
    EXPECT_EQ(ImageList_GetImageCount(list), 1);
    dc.FillSolidRect(0, 0, 100, 100, RGB(1, 2, 3));
    ImageList_Draw(list, 0, dc, 0, 0, ILD_NORMAL);
    EXPECT_EQ(dc.GetPixel(8, 1), RGB(1, 2, 3));                                 // padding is transparent
    EXPECT_EQ(dc.GetPixel(8, 3 + 10), PixelOf(icons, 8, 10));                  // the icon moved down by 3
    ImageList_Destroy(list);
    SelectObject(dc, old);
    DeleteObject(surface);
}

}  // namespace
