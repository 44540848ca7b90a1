// Menus: the sub-picture unit builder, the highlight record, the button-neighbour search and
// the menu object's own checks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/media/media_tool.h"
#include "vtsauthor/menu/adjacent_button.h"
#include "vtsauthor/menu/highlight.h"
#include "vtsauthor/menu/spu_builder.h"
#include "vtsauthor/tests/mask_bmp.h"

#ifdef VTSAUTHOR_HAVE_MESSAGE_BOX
#include "platform/gui/mfc/winctrl.h"
#endif

// The next allocation through the no-throw form of new can be made to fail, as it would when
// memory runs out; every other allocation goes through the ordinary operator new.
namespace {
std::atomic<bool> g_failNextNothrowNew{false};
}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (g_failNextNothrowNew.exchange(false)) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace fs = std::filesystem;
using vtsauthor::CDVDButton;
using vtsauthor::HighlightRecord;

namespace {

struct MenuTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
    }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    std::wstring W(const std::string& name) const { return plat::Utf8ToWide(P(name)); }
    std::vector<uint8_t> Read(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
};

std::vector<uint8_t> Bytes(std::initializer_list<int> list) { return std::vector<uint8_t>(list.begin(), list.end()); }

TEST_F(MenuTest, BlankUnitIsTheDocumentedOneForBothTvSystems) {
    CSPUBuilder ntsc;
    ASSERT_EQ(ntsc.Build(nullptr, W("ntsc.sub").c_str(), 0), 1);
    std::vector<uint8_t> expected = Bytes({0x03, 0xD8, 0x03, 0xC0});
    expected.insert(expected.end(), 956, 0);
    const auto table = Bytes({0x00, 0x00, 0x03, 0xC0, 0x00, 0x03, 0x00, 0x00, 0x04, 0x00, 0x00, 0x05,
                              0x00, 0x02, 0xCF, 0x00, 0x21, 0xDF, 0x06, 0x00, 0x04, 0x01, 0xE2, 0xFF});
    expected.insert(expected.end(), table.begin(), table.end());
    EXPECT_EQ(Read("ntsc.sub"), expected);
    EXPECT_EQ(ntsc.Unit(), expected);

    // PAL: 573 rows, 287 in the top field and 286 in the bottom one.
    CSPUBuilder pal;
    ASSERT_EQ(pal.Build(nullptr, W("pal.sub").c_str(), 1), 1);
    const auto unit = Read("pal.sub");
    const int pixels = 2 * 573;
    ASSERT_EQ(unit.size(), size_t(4 + pixels + 24));
    EXPECT_EQ(unit[0] << 8 | unit[1], 4 + pixels + 24);
    EXPECT_EQ(unit[2] << 8 | unit[3], 4 + pixels);
    const uint8_t* t = unit.data() + 4 + pixels;
    EXPECT_EQ(std::vector<uint8_t>(t + 11, t + 18), Bytes({0x05, 0x00, 0x02, 0xCF, 0x00, 0x22, 0x3E}));
    EXPECT_EQ(std::vector<uint8_t>(t + 18, t + 23), Bytes({0x06, 0x00, 0x04, 0x02, 0x42}));
}

TEST(SubpictureRows, RunLengthCodes) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> runs;  // (length, code), 720 pixels in all
        std::vector<uint8_t> coded;
    } cases[] = {
        {"one run: the end-of-row code only", {{720, 2}}, Bytes({0x00, 0x02})},
        {"the last pixel changes: still the end-of-row code", {{719, 0}, {1, 3}},
         Bytes({0x03, 0xFC, 0x03, 0xFC, 0x03, 0x44, 0x00, 0x03})},
        {"600 pixels: two pieces of 255 and 90", {{600, 1}, {120, 2}}, Bytes({0x03, 0xFD, 0x03, 0xFD, 0x01, 0x69, 0x00, 0x02})},
        {"4-, 8- and 12-bit runs", {{3, 1}, {5, 2}, {20, 3}, {692, 0}}, Bytes({0xD1, 0x60, 0x53, 0x00, 0x00})},
        {"a zero nibble ends an odd row", {{1, 1}, {719, 0}}, Bytes({0x50, 0x00, 0x00})},
        {"64 pixels take 16 bits", {{64, 1}, {656, 0}}, Bytes({0x01, 0x01, 0x00, 0x00})},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> row;
        for (auto [n, code] : c.runs) row.insert(row.end(), n, static_cast<uint8_t>(code));
        ASSERT_EQ(row.size(), 720u) << c.what;
        CPXD pxd;
        pxd.Encode(row.data(), 720, 1);
        EXPECT_EQ(pxd.top, c.coded) << c.what;
        EXPECT_TRUE(pxd.bottom.empty());
    }
}

TEST_F(MenuTest, MaskRowsGoToTheirFieldsAndAnOddUnitIsPadded) {
    // Row 2 (the first displayed, top field) starts with one pixel of code 1; row 3 (bottom
    // field) is code 3 from x = 360. Everything else is code 0.
    auto code = [](int x, int y) { return y == 2 && x == 0 ? 1 : y == 3 && x >= 360 ? 3 : 0; };
    menutest::WriteMask(P("mask.bmp"), 720, 480, code);
    // The same picture with a four-entry palette.
    menutest::WriteMask(P("small.bmp"), 720, 480, code, 4);
    CSPUBuilder b;
    ASSERT_EQ(b.Build(W("mask.bmp").c_str(), W("mask.sub").c_str(), 0), 1);
    const auto unit = Read("mask.sub");
    // Pixel data: top 3 + 238 x 2 bytes, bottom 6 + 238 x 2 bytes; 4 + 961 + 24 is odd.
    ASSERT_EQ(unit.size(), 990u);
    EXPECT_EQ(unit[0] << 8 | unit[1], 990);
    EXPECT_EQ(unit[2] << 8 | unit[3], 4 + 961);
    EXPECT_EQ(std::vector<uint8_t>(unit.begin() + 4, unit.begin() + 7), Bytes({0x50, 0x00, 0x00}));
    const int bottom = 4 + 3 + 238 * 2;
    EXPECT_EQ(std::vector<uint8_t>(unit.begin() + bottom, unit.begin() + bottom + 6),
              Bytes({0x03, 0xFC, 0x01, 0xA4, 0x00, 0x03}));
    EXPECT_EQ(unit[4 + 961 + 22], bottom & 0xFF) << "the bottom field's offset";
    EXPECT_EQ(unit.back(), 0xFF);
    CSPUBuilder small;
    ASSERT_EQ(small.Build(W("small.bmp").c_str(), W("small.sub").c_str(), 0), 1);
    EXPECT_EQ(Read("small.sub"), unit);
}

TEST_F(MenuTest, RefusedMasksWriteNothing) {
    auto blank = [](int, int) { return 0; };
    menutest::WriteMask(P("deep.bmp"), 720, 480, blank, 256, 24);
    menutest::WriteMask(P("short.bmp"), 720, 240, blank);
    menutest::WriteMask(P("narrow.bmp"), 704, 480, blank);
    menutest::WriteMask(P("ntsc.bmp"), 720, 480, blank);
    std::ofstream(dir / "text.bmp") << "not a picture at all, just some text";
    // Stripes of 6 pixels code to 120 bytes a row, a unit of about 57 KB: above the 53,220
    // bytes a player decodes, though its sizes still fit their 16-bit fields. Stripes of 8
    // (about 43 KB) pass.
    menutest::WriteMask(P("busy.bmp"), 720, 480, [](int x, int) { return x / 6 % 2; });
    menutest::WriteMask(P("striped.bmp"), 720, 480, [](int x, int) { return x / 8 % 2; });
    {
        CSPUBuilder b;
        ASSERT_EQ(b.Build(W("striped.bmp").c_str(), W("striped.sub").c_str(), 0), 1);
        EXPECT_GT(b.Unit().size(), 40000u);
    }
    struct Case {
        const char* mask;
        int tvSystem;
    } cases[] = {{"deep.bmp", 0}, {"short.bmp", 0}, {"narrow.bmp", 0}, {"ntsc.bmp", 1},
                 {"text.bmp", 0}, {"none.bmp", 0}, {"busy.bmp", 0}};
    for (const auto& c : cases) {
        CSPUBuilder b;
        EXPECT_EQ(b.Build(W(c.mask).c_str(), W("out.sub").c_str(), c.tvSystem), 0) << c.mask;
        EXPECT_FALSE(fs::exists(dir / "out.sub")) << c.mask;
    }
    CSPUBuilder b;
#ifdef VTSAUTHOR_HAVE_MESSAGE_BOX
    plat::gui::ClearMessageBoxLog();
#endif
    EXPECT_EQ(b.Build(W("ntsc.bmp").c_str(), W("missing/out.sub").c_str(), 0), 0);
#ifdef VTSAUTHOR_HAVE_MESSAGE_BOX
    const auto log = plat::gui::MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, L"File Open Error");
#endif
}

// Mask headers whose offsets and sizes do not fit the file: refused before anything is
// allocated for them or read through them (a header size that wrapped the palette's end in
// 32 bits read 4 GiB past the data; a pixel offset near 4 GiB allocated that much).
TEST_F(MenuTest, MaskHeadersAreBoundByTheirFile) {
    auto bmp = [](uint32_t pixelOffset, uint32_t infoSize, int w, int h, size_t fileBytes) {
        std::string b = "BM";
        menutest::PutLe(b, static_cast<uint32_t>(fileBytes), 4);
        menutest::PutLe(b, 0, 4);
        menutest::PutLe(b, pixelOffset, 4);
        menutest::PutLe(b, infoSize, 4);
        menutest::PutLe(b, static_cast<uint32_t>(w), 4);
        menutest::PutLe(b, static_cast<uint32_t>(h), 4);
        menutest::PutLe(b, 1, 2);
        menutest::PutLe(b, 8, 2);
        for (int i = 0; i < 6; ++i) menutest::PutLe(b, 0, 4);
        b.resize(fileBytes, '\x40');
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
        int result;
    } cases[] = {
        {"header size wrapping the palette's end", bmp(1100, 0xFFFFFFF0u, 4, 1, 1104), 0},
        {"pixel offset near 4 GiB", bmp(0xF0000000u, 40, 4, 1, 58), 0},
        {"rows past the end", bmp(1078, 40, 8, 8, 1078 + 60), 0},
        {"sound 8x8", bmp(1078, 40, 8, 8, 1078 + 64), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / "mask.bmp", std::ios::binary) << c.bytes;
        std::vector<uint8_t> codes;
        int w = 0, h = 0;
        EXPECT_EQ(ReadMaskCodes(W("mask.bmp").c_str(), codes, &w, &h), c.result);
        if (c.result) {
            EXPECT_EQ(codes.size(), 64u);
            EXPECT_EQ(w, 8);
        }
    }
}

TEST(Highlight, ContrastsAndClampedAreas) {
    struct Contrast {
        int percent;
        int codes[4];
    } contrasts[] = {{50, {0, 3, 5, 8}}, {100, {0, 5, 10, 15}}, {0, {0, 0, 0, 0}}, {10, {0, 1, 1, 2}}};
    for (const auto& c : contrasts)
        for (int k = 0; k < 4; ++k) EXPECT_EQ(vtsauthor::HighlightContrast(c.percent, k), c.codes[k]) << c.percent << " " << k;

    struct Area {
        RECT rect;
        int tvSystem;
        uint16_t sx, sy, ex, ey;
    } areas[] = {
        {{10, 0, 110, 600}, 0, 10, 2, 109, 479},
        {{10, 0, 110, 600}, 1, 10, 2, 109, 574},
        {{600, 100, 800, 200}, 0, 600, 100, 719, 199},
        {{-20, 1, 30, 3}, 0, 0, 2, 29, 2},
        {{900, 700, 1000, 800}, 0, 719, 479, 719, 479},  // wholly outside: pinned to the corner
    };
    for (const auto& a : areas) {
        vtsauthor::HighlightButtonEntry e{};
        vtsauthor::SetHighlightArea(e, a.rect, a.tvSystem);
        EXPECT_EQ((std::vector<int>{e.startX, e.startY, e.endX, e.endY}), (std::vector<int>{a.sx, a.sy, a.ex, a.ey}))
            << a.rect.left << "," << a.rect.top;
    }
}

TEST(Highlight, MenuRecordBytes) {
    CDVDManager m;
    m.SetTVSystem(0);
    auto* title = m.CreateTitle(2);
    m.CreateMenu();
    auto* menu = static_cast<CDVDNormalMenu*>(m.CreateMenu());
    const BYTE yellow[4] = {255, 255, 0, 50}, cyan[4] = {0, 255, 255, 100};
    for (int set = 1; set <= 3; ++set) {
        ASSERT_EQ(menu->SetColor(yellow, 1, set), 1);
        ASSERT_EQ(menu->SetColor(cyan, 0, set), 1);
    }
    const RECT rects[3] = {{100, 100, 200, 150}, {300, 100, 400, 150}, {500, 100, 600, 150}};
    for (int i = 0; i < 3; ++i) {
        CDVDButton* b = menu->AddButton();
        b->SetRect(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom);
        b->SetColorSet(i + 1);
    }
    menu->GetButton(0)->SetLink(title);
    menu->GetButton(1)->SetAutoAction(1);  // no link: no command
    menu->GetButton(2)->SetLink(m.GetMenu(0));
    ASSERT_EQ(menu->SetPictureAndMask(L"pic", L"mask"), 1);
    ASSERT_EQ(menu->Validate(), 1);
    HighlightRecord record;
    menu->FillHighlight(record);
    uint8_t bytes[HighlightRecord::kSize];
    record.Store(bytes);

    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 6), Bytes({0, 0, 3, 3, 0, 0}));
    // Set 2: selection palette index 3 with contrasts 0, 3, 5, 8; action index 4 with 0, 5, 10, 15.
    EXPECT_EQ(std::vector<uint8_t>(bytes + 22, bytes + 38),
              Bytes({3, 0, 3, 3, 3, 5, 3, 8, 4, 0, 4, 5, 4, 10, 4, 15}));
    const uint8_t* e1 = bytes + 56;
    EXPECT_EQ(std::vector<uint8_t>(e1, e1 + 28),
              Bytes({1, 0, 100, 0, 100, 0, 199, 0, 149, 0,  // set, auto action, area
                     2, 0, 2, 0, 3, 0, 2, 0, 0, 0,           // up, down, left, right, reserved
                     0x06, 0x00, 0x04, 0x71, 0x05, 0x00, 0x01, 0x00}))  // GPRM 6 = 1, link PGC 2 + 2 + 1
        << "button 1 leads to title 1 through the menu's button program";
    const uint8_t* e2 = bytes + 56 + 28;
    EXPECT_EQ(e2[0], 2);
    EXPECT_EQ(e2[1], 1);
    EXPECT_EQ(std::vector<uint8_t>(e2 + 20, e2 + 28), std::vector<uint8_t>(8, 0));
    const uint8_t* e3 = bytes + 56 + 56;
    EXPECT_EQ(std::vector<uint8_t>(e3 + 20, e3 + 28), Bytes({0x06, 0x00, 0x04, 0x71, 0x05, 0x00, 0x03, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(bytes + 56 + 3 * 28, bytes + HighlightRecord::kSize),
              std::vector<uint8_t>(HighlightRecord::kSize - 56 - 3 * 28, 0));
    HighlightRecord back = HighlightRecord::Load(bytes);
    uint8_t again[HighlightRecord::kSize];
    back.Store(again);
    EXPECT_EQ(std::vector<uint8_t>(again, again + sizeof again), std::vector<uint8_t>(bytes, bytes + sizeof bytes));
}

// Neighbour numbers (up, down, left, right) of each button; 0 for an empty slot.
using Links = std::vector<std::array<int, 4>>;

struct Layout {
    const char* what;
    std::vector<std::pair<int, int>> centres;
    std::vector<std::array<int, 3>> given;  // (button, direction, neighbour), 1-based
    Links expected;
};

TEST(Neighbours, Layouts) {
    const Layout layouts[] = {
        {"a lone button", {{360, 240}}, {}, {{0, 0, 0, 0}}},
        {"two side by side", {{100, 100}, {300, 100}}, {}, {{2, 2, 2, 2}, {1, 1, 1, 1}}},
        {"a row of three", {{100, 100}, {300, 100}, {500, 100}}, {}, {{2, 2, 3, 2}, {1, 1, 1, 3}, {2, 2, 2, 1}}},
        {"a column of three", {{100, 100}, {100, 200}, {100, 300}}, {}, {{3, 2, 2, 2}, {1, 3, 1, 1}, {2, 1, 2, 2}}},
        {"a grid of two by two", {{100, 100}, {300, 100}, {100, 300}, {300, 300}}, {},
         {{3, 3, 2, 2}, {4, 4, 1, 1}, {1, 1, 4, 4}, {2, 2, 3, 3}}},
        {"button 1 given only a left neighbour", {{100, 100}, {300, 100}, {500, 100}}, {{1, 3, 2}},
         {{0, 0, 2, 0}, {1, 1, 1, 3}, {2, 2, 2, 1}}},
        // Buttons 1 and 2 lead only to each other: button 3 is reached by taking over the
        // right-hand link of button 1, whose old target keeps other links.
        {"an unreachable button is repaired", {{100, 100}, {300, 100}, {500, 100}}, {{1, 4, 2}, {2, 3, 1}},
         {{0, 0, 0, 3}, {0, 0, 1, 0}, {2, 2, 2, 1}}},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.what);
        CDVDManager m;
        vtsauthor::CDVDMenu* menu = m.CreateMenu();
        for (auto [x, y] : l.centres) menu->AddButton()->SetRect(x - 40, y - 20, x + 40, y + 20);
        for (auto [b, d, n] : l.given) menu->GetButton(b - 1)->SetNeighbour(menu->GetButton(n - 1), d);
        menu->ComputeAdjacentButtons();
        Links got;
        for (int i = 0; i < menu->GetButtonCount(); ++i) {
            std::array<int, 4> row{};
            for (int d = CDVDButton::kUp; d <= CDVDButton::kRight; ++d)
                row[d - 1] = menu->GetButtonIndex(menu->GetButton(i)->GetNeighbour(d)) + 1;
            got.push_back(row);
        }
        EXPECT_EQ(got, l.expected);
    }
}

TEST_F(MenuTest, MenuLimitsAndRefusedAuthoring) {
    CDVDManager m;
    ASSERT_EQ(m.SetTempFolder(W("").c_str()), 1);
    vtsauthor::CDVDMenu* menu = m.CreateMenu();
    for (int i = 0; i < 36; ++i) ASSERT_NE(menu->AddButton(), nullptr);
    EXPECT_EQ(menu->AddButton(), nullptr);
    EXPECT_EQ(menu->GetButtonCount(), 36);
    int code = 0;
    m.GetError(&code, nullptr);
    EXPECT_EQ(code, DVD_ERR_OVER_MAX_BUTTON);
    const BYTE colour[4] = {1, 2, 3, 4};
    EXPECT_EQ(menu->SetColor(colour, 1, 0), 0);
    EXPECT_EQ(menu->SetColor(colour, 0, 4), 0);

    m.ClearError();
    menutest::WriteMask(P("deep.bmp"), 720, 480, [](int, int) { return 0; }, 256, 24);
    std::ofstream(dir / "pic.m2v") << "picture";
    ASSERT_EQ(menu->SetPictureAndMask(W("pic.m2v"), W("deep.bmp")), 1);
    for (int cell : {100, -1}) {
        EXPECT_EQ(menu->Author(1, cell, nullptr), 0);
        m.GetError(&code, nullptr);
        EXPECT_EQ(code, 0) << "refused without a code";
    }
    // A mask that is not 8 bits per pixel: 10, and no sub-picture file or VOB is left.
    EXPECT_EQ(menu->Author(1, 1, nullptr), 0);
    void* detail = nullptr;
    m.GetError(&code, &detail);
    EXPECT_EQ(code, DVD_ERR_CREATE_MENUVOB);
    EXPECT_EQ(detail, menu);
    EXPECT_TRUE(menu->VOBPath().empty());
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"deep.bmp", "pic.m2v"}));
}

TEST(MenuAllocation, ObjectsThatCannotBeAllocated) {
    CDVDManager m;
    int code = -1;
    void* detail = nullptr;
    // A title: null and no code (the script reader records its own).
    g_failNextNothrowNew = true;
    EXPECT_EQ(m.CreateTitle(2), nullptr);
    m.GetError(&code, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(m.GetTitleCount(), 0);
    // A menu: null and 21.
    g_failNextNothrowNew = true;
    EXPECT_EQ(m.CreateMenu(), nullptr);
    m.GetError(&code, nullptr);
    EXPECT_EQ(code, DVD_ERR_MEMORY_ALLOC);
    EXPECT_EQ(m.GetMenuCount(), 0);
    // A button: null and 21 with the menu as detail; the next one is made.
    m.ClearError();
    vtsauthor::CDVDMenu* menu = m.CreateMenu();
    ASSERT_NE(menu, nullptr);
    g_failNextNothrowNew = true;
    EXPECT_EQ(menu->AddButton(), nullptr);
    m.GetError(&code, &detail);
    EXPECT_EQ(code, DVD_ERR_MEMORY_ALLOC);
    EXPECT_EQ(detail, menu);
    EXPECT_EQ(menu->GetButtonCount(), 0);
    EXPECT_NE(menu->AddButton(), nullptr);
    EXPECT_EQ(menu->GetButtonCount(), 1);
    // A music page and a page button: null and 21, with the title and the page as detail.
    m.ClearError();
    auto* music = static_cast<CDVDTitleMusic*>(m.CreateTitle(3));
    ASSERT_NE(music, nullptr);
    g_failNextNothrowNew = true;
    EXPECT_EQ(music->AddPage(L"a.mp2", L"p.m2v", L"m.bmp"), nullptr);
    m.GetError(&code, &detail);
    EXPECT_EQ(code, DVD_ERR_MEMORY_ALLOC);
    EXPECT_EQ(detail, music);
    EXPECT_EQ(music->GetPageCount(), 0);
    m.ClearError();
    CDVDMusic* page = music->AddPage(L"a.mp2", L"p.m2v", L"m.bmp");
    ASSERT_NE(page, nullptr);
    g_failNextNothrowNew = true;
    EXPECT_EQ(music->AddPageButton(0, 0), nullptr);
    m.GetError(&code, &detail);
    EXPECT_EQ(code, DVD_ERR_MEMORY_ALLOC);
    EXPECT_EQ(detail, page);
    EXPECT_EQ(page->GetButtonCount(), 0);
    EXPECT_NE(music->AddPageButton(0, 0), nullptr);
    // A chapter point: null and 21 with the title as detail.
    m.ClearError();
    auto* chapter = static_cast<CDVDTitleChapter*>(m.CreateTitle(2));
    ASSERT_NE(chapter, nullptr);
    g_failNextNothrowNew = true;
    EXPECT_EQ(chapter->AddPoint(0, CDVDChapter::kChapterPoint), nullptr);
    m.GetError(&code, &detail);
    EXPECT_EQ(code, DVD_ERR_MEMORY_ALLOC);
    EXPECT_EQ(detail, chapter);
    EXPECT_EQ(chapter->GetPointCount(), 0);
    EXPECT_NE(chapter->AddPoint(0, CDVDChapter::kChapterPoint), nullptr);
    // A slide-show picture: 0 and 21 with the title as detail.
    m.ClearError();
    auto* slides = static_cast<CDVDTitleSlide*>(m.CreateTitle(1));
    ASSERT_NE(slides, nullptr);
    g_failNextNothrowNew = true;
    EXPECT_EQ(slides->AddPicture(L"p.m2v"), 0);
    m.GetError(&code, &detail);
    EXPECT_EQ(code, DVD_ERR_MEMORY_ALLOC);
    EXPECT_EQ(detail, slides);
    EXPECT_EQ(slides->GetPictureCount(), 0);
    EXPECT_EQ(slides->AddPicture(L"p.m2v"), 1);
    // A navigation command: 0 and nothing added.
    CPGCI pgc;
    g_failNextNothrowNew = true;
    EXPECT_EQ(AddNaviCmd(&pgc, 2, 1, 0), 0);
    EXPECT_TRUE(pgc.commands.pre.empty());
    EXPECT_EQ(AddNaviCmd(&pgc, 2, 1, 0), 1);
    // A cell record of the VOB analysis: the scan fails; the next scan makes it.
    std::string pack(2048, '\0');
    pack[2] = 1, pack[3] = '\xBA', pack[16] = 1, pack[17] = '\xBB';
    const fs::path vob = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "one_pack.vob";
    std::ofstream(vob, std::ios::binary) << pack;
    CAnalyzeVOB analysis;
    ASSERT_EQ(analysis.AddFile(plat::Utf8ToWide(vob.string()).c_str()), 1);
    g_failNextNothrowNew = true;
    EXPECT_EQ(analysis.Scan(nullptr, nullptr), 0);
    EXPECT_EQ(analysis.GetCellCount(), 0);
    EXPECT_EQ(analysis.Scan(nullptr, nullptr), 1);
    EXPECT_EQ(analysis.GetCellCount(), 1);
    // A stream object of the media probe: the probe fails and lists nothing.
    const fs::path ac3 = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "head.ac3";
    std::ofstream(ac3, std::ios::binary) << std::string("\x0B\x77\0\0\x1C\x40\xE1\0\0\0", 10);
    vts::CDVDMediaTool tool;
    g_failNextNothrowNew = true;
    EXPECT_EQ(tool.Open(plat::Utf8ToWide(ac3.string()).c_str()), 0);
    EXPECT_EQ(tool.AudioCount(), 0);
    EXPECT_EQ(tool.Open(plat::Utf8ToWide(ac3.string()).c_str()), 1);
    EXPECT_EQ(tool.AudioCount(), 1);
}

}  // namespace
