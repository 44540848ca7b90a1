// One template folder: presence of its pictures, its definition file and its patterns.
#include <chrono>
#include <functional>

#include "app/model/template.h"
#include "app/model/tests/template_fixture.h"
#include "platform/base/codepage.h"
#include "platform/registry/privprofile.h"
#include "testing/locale_guard.h"

namespace {

using modeltest::IniText;
using modeltest::TemplateTest;
using modeltest::Win;
namespace fs = std::filesystem;

// Loads one complete menu template and reads back a value of each sort: name, version, index,
// colours, rectangle, text styles, positions and picture paths. The later tests change one thing
// at a time from such a template.
TEST_F(TemplateTest, MenuTemplateLoadsEveryValue) {
    const fs::path dir = MakeTemplate(root_ / "t", TEMPLATE_TYPE_MENU, 4);
    CTemplate t;
    // The folder goes in with two trailing backslashes and must come out with exactly one, since a
    // file name such as LeftArrow.bmp is joined straight onto it.
    ASSERT_TRUE(t.Load(TEMPLATE_TYPE_MENU, (Win(dir) + L"\\\\").c_str()));
    EXPECT_EQ(t.GetFolder(), Win(dir) + L"\\");
    EXPECT_EQ(t.GetName(), L"テンプレート4");
    EXPECT_DOUBLE_EQ(t.GetVersion(), 1.5);
    EXPECT_EQ(t.m_nIndex, 4);
    EXPECT_EQ(t.GetSelectColor(), 0x800000FFu);  // red low, 128 in the top byte
    // Green 255 fills bits 8 to 15 and the fourth component, also 255, fills the top byte.
    EXPECT_EQ(t.GetActionColor(), 0xFF00FF00u);
    EXPECT_EQ(t.IsMovieMenu(), 1);
    EXPECT_EQ(t.GetPatternCount(), 3);
    EXPECT_EQ(t.GetLoadedPatternCount(), 3);
    const RECT rc = t.GetContentRect();
    EXPECT_EQ(rc.left, 8);
    EXPECT_EQ(rc.bottom, 88);
    const TEMPLATE_TEXT_STYLE& title = t.GetTextStyle(TEMPLATE_TEXT_MENUTITLE);
    // 16777215 is 0xFFFFFF, white, with nothing in the top byte.
    EXPECT_EQ(title.color, 16777215u);
    EXPECT_STREQ(title.font.lfFaceName, L"ＭＳ Ｐゴシック");
    // GDI takes a negative height as the character height and a positive one as the cell height,
    // so the sign has to survive the load.
    EXPECT_EQ(title.font.lfHeight, -32);
    EXPECT_EQ(title.font.lfWeight, 700);
    EXPECT_EQ(title.font.lfCharSet, 128);
    EXPECT_EQ(title.font.lfQuality, 4);
    EXPECT_EQ(title.font.lfPitchAndFamily, 34);
    EXPECT_EQ(title.alignment, 2);
    EXPECT_EQ(title.shadow, 1);
    EXPECT_EQ(t.GetTextStyle(TEMPLATE_TEXT_BUTTONTITLE).color, 255u);
    // The first pattern is current.
    POINT pt{};
    // The title's x names its pattern: 301 here is pattern 1, and the dropped-pattern test below
    // sees 303 for pattern 3.
    ASSERT_TRUE(t.GetMenuTitlePos(pt));
    EXPECT_EQ(pt.x, 301);
    ASSERT_TRUE(t.GetButtonPos(pt, 0, 1));
    EXPECT_EQ(pt.x, 1010);
    std::wstring path;
    ASSERT_TRUE(t.GetPicturePath(TEMPLATE_PIC_LEFTARROW, path));
    EXPECT_EQ(path, Win(dir) + L"\\LeftArrow.bmp");  // a path, whether the file exists or not
    // A menu template has no music positions, so the call answers FALSE instead of handing out a
    // point.
    EXPECT_FALSE(t.GetMusicPos(MUSICPOS_MEMO, pt));
}

// A definition of 99 patterns padded to 1 MB is parsed once for the whole load, however
// many keys the load reads (it had been read and parsed again for each of them).
TEST_F(TemplateTest, LargeDefinitionIsParsedOncePerLoad) {
    IniText ini = modeltest::BaseIni(TEMPLATE_TYPE_MENU, 1, TEMPLATE_MAX_PATTERNS);
    // 2000 lines of 240 characters are 480,000 characters, or 960,000 bytes at two bytes each; key
    // names and the patterns carry the file past the million checked below.
    for (int i = 0; i < 2000; ++i) ini.Set(L"Notes", L"Line" + std::to_wstring(i), std::wstring(240, L'x'));
    const fs::path dir = MakeTemplate(root_ / "big", TEMPLATE_TYPE_MENU, ini, TEMPLATE_MAX_PATTERNS);
    // Stops the test if the padding ever shrinks, as the parse count would then say nothing about
    // a large file.
    ASSERT_GT(fs::file_size(dir / "Template.ini"), 1000000u);
    // The counter keeps running from earlier loads in the same process, so only its difference
    // across this load is checked.
    const uint64_t before = plat::ProfileFileParses();
    CTemplate t;
    ASSERT_TRUE(t.Load(TEMPLATE_TYPE_MENU, Win(dir).c_str()));
    // Shows that the single parse counted below really served every pattern and was not the result
    // of an early stop.
    EXPECT_EQ(t.GetLoadedPatternCount(), TEMPLATE_MAX_PATTERNS);
    EXPECT_EQ(plat::ProfileFileParses() - before, 1u);
}

// Covers the two types that have no numbered patterns: music keeps one pattern of its own,
// calendar none.
TEST_F(TemplateTest, MusicAndCalendarTemplatesLoad) {
    CTemplate music;
    ASSERT_TRUE(music.Load(TEMPLATE_TYPE_MUSIC, Win(MakeTemplate(root_ / "m", TEMPLATE_TYPE_MUSIC, 0)).c_str()));
    EXPECT_EQ(music.GetPatternCount(), 0);
    EXPECT_EQ(music.IsMovieMenu(), 0);
    ASSERT_NE(music.GetMusicPattern(), nullptr);
    // 65280 is 0x00FF00, pure green.
    EXPECT_EQ(music.GetTextStyle(TEMPLATE_TEXT_MUSICNAME).color, 65280u);
    EXPECT_EQ(music.GetTextStyle(TEMPLATE_TEXT_OTHERTEXT).font.lfHeight, -20);
    POINT pt{};
    // The call that reads a menu template's current pattern also answers for a music template,
    // although its pattern count is 0.
    ASSERT_TRUE(music.GetButtonPos(pt, 11, 12));
    EXPECT_EQ(pt.x, 131);
    ASSERT_TRUE(music.GetMusicPos(MUSICPOS_LEFTARROW, pt));
    EXPECT_EQ(pt.x, 64);

    // A calendar template reads neither Pattern_num nor MovieMenu and carries no pattern.
    IniText ini = modeltest::BaseIni(TEMPLATE_TYPE_CALENDAR, 0, 0);
    CTemplate calendar;
    ASSERT_TRUE(calendar.Load(TEMPLATE_TYPE_CALENDAR, Win(MakeTemplate(root_ / "c", TEMPLATE_TYPE_CALENDAR, ini, 0)).c_str()));
    EXPECT_EQ(calendar.GetLoadedPatternCount(), 0);
    // With no pattern loaded there is nothing to take a position from, and the call reports FALSE.
    EXPECT_FALSE(calendar.GetMenuTitlePos(pt));
}

// One row of the table below. The type is used both to build the folder and to load it, and `ok`
// is whether Load must succeed.
struct LoadCase {
    const char* what;
    int type;
    // Runs before the definition is written; an edit made later would never reach the disk.
    std::function<void(IniText&)> change;  // on the definition
    std::function<void(const fs::path&)> files;  // on the folder, after it is written
    bool ok;
};

// For rows that leave the definition or the folder as the fixture makes it.
void None(IniText&) {}
void NoFiles(const fs::path&) {}

// Each row makes one change to an otherwise complete template, so its result rests on that change
// alone. The rows expected to load mark where the checks stop: a value has to be present, but
// letters in a numeric field do not reject the template.
TEST_F(TemplateTest, EachFaultRejectsTheTemplate) {
    const int menu = TEMPLATE_TYPE_MENU, music = TEMPLATE_TYPE_MUSIC;
    // Some rows work as pairs around a limit: Index -1 is refused and 0 accepted; an empty
    // Pattern_num is harmless for music, while a menu needs one above 0. Losing all three pattern
    // pictures rejects the template, whereas losing one only drops that pattern, as a later test
    // shows. The junk row passes its byte count of 14 because its first byte is 0, where a plain C
    // string would end.
    const LoadCase cases[] = {
        {"menu complete", menu, None, NoFiles, true},
        {"no Frame.bmp", menu, None, [](const fs::path& d) { fs::remove(d / "Frame.bmp"); }, false},
        {"no IconMiddle.bmp", menu, None, [](const fs::path& d) { fs::remove(d / "IconMiddle.bmp"); }, false},
        {"Frame.bmp is a folder", menu, None,
         [](const fs::path& d) { fs::remove(d / "Frame.bmp"); fs::create_directory(d / "Frame.bmp"); }, true},
        {"no Template.ini", menu, None, [](const fs::path& d) { fs::remove(d / "Template.ini"); }, false},
        {"menu template offered as music", music, None,
         [](const fs::path& d) { fs::remove(d / "EntryReturn.bmp"); }, false},
        {"music without RightArrowSelectMask.bmp", music, None,
         [](const fs::path& d) { fs::remove(d / "RightArrowSelectMask.bmp"); }, false},
        {"binary junk definition", menu, None,
         [](const fs::path& d) { modeltest::WriteBytes(d / "Template.ini", std::string("\x00\x01\xFE\x9F[\xFF]\x00=\x80\n\x1A\x02", 14)); },
         false},
        {"empty Name", menu, [](IniText& i) { i.Set(L"Template", L"Name", L""); }, NoFiles, false},
        {"empty Version", menu, [](IniText& i) { i.Set(L"Template", L"Version", L""); }, NoFiles, false},
        {"Version of letters", menu, [](IniText& i) { i.Set(L"Template", L"Version", L"abc"); }, NoFiles, true},
        {"no Index", menu, [](IniText& i) { i.Remove(L"Template", L"Index"); }, NoFiles, false},
        {"empty Index", menu, [](IniText& i) { i.Set(L"Template", L"Index", L""); }, NoFiles, false},
        {"Index -1", menu, [](IniText& i) { i.Set(L"Template", L"Index", L"-1"); }, NoFiles, false},
        {"Index 0", menu, [](IniText& i) { i.Set(L"Template", L"Index", L"0"); }, NoFiles, true},
        {"huge negative Index", menu, [](IniText& i) { i.Set(L"Template", L"Index", L"-99999999999"); }, NoFiles, false},
        {"SelectColor of three", menu, [](IniText& i) { i.Set(L"General", L"SelectColor", L"1,2,3"); }, NoFiles, false},
        {"no ActionColor", menu, [](IniText& i) { i.Remove(L"General", L"ActionColor"); }, NoFiles, false},
        {"no Pattern_num", menu, [](IniText& i) { i.Remove(L"General", L"Pattern_num"); }, NoFiles, false},
        {"no MovieMenu", menu, [](IniText& i) { i.Remove(L"General", L"MovieMenu"); }, NoFiles, false},
        {"Pattern_num 0", menu, [](IniText& i) { i.Set(L"General", L"Pattern_num", L"0"); }, NoFiles, false},
        {"huge Pattern_num", menu, [](IniText& i) { i.Set(L"General", L"Pattern_num", L"99999999999"); }, NoFiles, false},
        {"every pattern fails", menu, None,
         [](const fs::path& d) { for (int n = 1; n <= 3; ++n) fs::remove(d / ("Pattern" + std::to_string(n) + ".bmp")); },
         false},
        {"empty FontFaceName", menu, [](IniText& i) { i.Set(L"MenuTitle", L"FontFaceName", L""); }, NoFiles, false},
        {"no ButtonTitle Shadow", menu, [](IniText& i) { i.Remove(L"ButtonTitle", L"Shadow"); }, NoFiles, false},
        {"ContentRect of three", menu, [](IniText& i) { i.Set(L"ButtonTitle", L"ContentRect", L"1,2,3"); }, NoFiles, false},
        {"menu without music styles", menu, [](IniText& i) { i.RemoveSection(L"MusicName"); }, NoFiles, true},
        {"music complete", music, None, NoFiles, true},
        {"music without MusicName", music, [](IniText& i) { i.RemoveSection(L"MusicName"); }, NoFiles, false},
        {"music without OtherText Alignment", music, [](IniText& i) { i.Remove(L"OtherText", L"Alignment"); }, NoFiles, false},
        {"music pattern broken", music, [](IniText& i) { i.Remove(L"MusicButtonInfo", L"LeftArrowPos"); }, NoFiles, false},
        {"music never reads Pattern_num", music, [](IniText& i) { i.Set(L"General", L"Pattern_num", L""); }, NoFiles, true},
        {"letters as numbers", menu,
         [](IniText& i) { i.Set(L"MenuTitle", L"FontHeight", L"big"); i.Set(L"ButtonTitle", L"FontWeight", L"7x"); },
         NoFiles, true},
    };
    for (const auto& c : cases) {
        // Every row reuses the folder "t", so a file or directory left by the row before could
        // change this one's result.
        fs::remove_all(root_);
        IniText ini = modeltest::BaseIni(c.type, 3, 3);
        c.change(ini);
        // A music template's folder gets all eighteen pictures, a menu template's its nine.
        const fs::path dir = MakeTemplate(root_ / "t", c.type, ini, c.type == TEMPLATE_TYPE_MENU ? 3 : 0);
        // Comes after the folder is written, since these steps delete or replace files that have
        // to exist first.
        c.files(dir);
        CTemplate t;
        const auto start = std::chrono::steady_clock::now();
        // Comparing with FALSE turns the Windows BOOL into a bool that can be matched with `ok`.
        EXPECT_EQ(t.Load(c.type, Win(dir).c_str()) != FALSE, c.ok) << c.what;
        // Bounds the time as well as the answer, so a row such as the huge Pattern_num cannot pass
        // after a very long loop. Building the folder is not counted.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << c.what;
    }
}

// Pins down what becomes of values too large for their field. Byte fields keep the low eight bits:
// 384 is 0x180 and gives 128, 257 is 0x101 and gives 1. The 36-character face name is cut to 31,
// leaving room for the terminator in LOGFONT's 32. The height stops at INT_MAX instead of
// wrapping.
TEST_F(TemplateTest, ByteFieldsAndColoursKeepTheirLowBits) {
    struct {
        const wchar_t* key;
        const wchar_t* value;
        std::function<void(const CTemplate&)> check;
    } cases[] = {
        {L"FontCharSet", L"384", [](const CTemplate& t) { EXPECT_EQ(t.GetTextStyle(0).font.lfCharSet, 128); }},
        {L"FontItalic", L"257", [](const CTemplate& t) { EXPECT_EQ(t.GetTextStyle(0).font.lfItalic, 1); }},
        {L"FontFaceName", L"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
         [](const CTemplate& t) { EXPECT_STREQ(t.GetTextStyle(0).font.lfFaceName, L"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"); }},
        {L"FontHeight", L"99999999999", [](const CTemplate& t) { EXPECT_EQ(t.GetTextStyle(0).font.lfHeight, INT_MAX); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(root_);
        IniText ini = modeltest::BaseIni(TEMPLATE_TYPE_MENU, 0, 1);
        // The edit goes into the MenuTitle section, and the checks above read it back as text
        // style 0.
        ini.Set(L"MenuTitle", c.key, c.value);
        CTemplate t;
        ASSERT_TRUE(t.Load(TEMPLATE_TYPE_MENU, Win(MakeTemplate(root_ / "t", TEMPLATE_TYPE_MENU, ini, 1)).c_str())) << c.key;
        c.check(t);
    }

    // The four numbers land at bits 0, 8, 16 and 24 without being cut to a byte first. So 256 in
    // the first place spills into the second (0x100), 256 in the third reaches bit 24
    // (0x01000000), 256 in the fourth leaves the 32 bits and gives 0, and -1 sets every bit.
    struct {
        const wchar_t* value;
        COLORREF colour;
    } colours[] = {
        {L"256,0,0,0", 0x100}, {L"0,1,0,0", 0x100},     {L"255,0,0,128", 0x800000FF},
        {L"0,0,256,0", 0x01000000}, {L"0,0,0,256", 0}, {L"-1,0,0,0", 0xFFFFFFFF},
    };
    for (const auto& c : colours) {
        fs::remove_all(root_);
        IniText ini = modeltest::BaseIni(TEMPLATE_TYPE_MENU, 0, 1);
        ini.Set(L"General", L"SelectColor", c.value);
        CTemplate t;
        ASSERT_TRUE(t.Load(TEMPLATE_TYPE_MENU, Win(MakeTemplate(root_ / "t", TEMPLATE_TYPE_MENU, ini, 1)).c_str()));
        EXPECT_EQ(t.GetSelectColor(), c.colour) << c.value;
    }
}

// A pattern that cannot be read is left out and the later ones close the gap, so a position in the
// loaded list is not a pattern number. Pattern n can be recognised by its title x of 300 + n and
// its button y of n.
TEST_F(TemplateTest, DroppedPatternMovesTheLaterOnesUp) {
    const struct {
        const char* what;
        std::function<void(const fs::path&, IniText&)> drop;  // drops pattern 2
    } causes[] = {
        {"no Pattern2.bmp", [](const fs::path& d, IniText&) { fs::remove(d / "Pattern2.bmp"); }},
        {"no ButtonPos_06", [](const fs::path&, IniText& i) { i.Remove(L"ButtonInfo2", L"ButtonPos_06"); }},
        {"empty ReturnPos", [](const fs::path&, IniText& i) { i.Set(L"ButtonInfo2", L"ReturnPos", L""); }},
    };
    for (const auto& cause : causes) {
        fs::remove_all(root_);
        IniText ini = modeltest::BaseIni(TEMPLATE_TYPE_MENU, 0, 3);
        const fs::path dir = root_ / "t";
        fs::create_directories(dir);
        // The drop runs twice because a cause may act on the definition or on the folder. This
        // first call must precede the writing so that an edited definition reaches the disk;
        // removing a picture that is not there yet does nothing.
        cause.drop(dir, ini);
        MakeTemplate(dir, TEMPLATE_TYPE_MENU, ini, 3);
        // The second call removes the picture just written; for the other causes it only touches
        // the copy in memory, which is no longer used.
        cause.drop(dir, ini);
        CTemplate t;
        ASSERT_TRUE(t.Load(TEMPLATE_TYPE_MENU, Win(dir).c_str())) << cause.what;
        EXPECT_EQ(t.GetPatternCount(), 3) << cause.what;  // as read, not as loaded
        ASSERT_EQ(t.GetLoadedPatternCount(), 2) << cause.what;
        POINT pt{};
        t.SelectPattern(1);
        ASSERT_TRUE(t.GetMenuTitlePos(pt));
        EXPECT_EQ(pt.x, 303) << cause.what;  // position 1 is pattern 3
        t.SelectPattern(2);                  // beyond the patterns that read: pattern 3 stays
        ASSERT_TRUE(t.GetButtonPos(pt, 0, 1));
        EXPECT_EQ(pt.y, 3) << cause.what;
        // A negative position is ignored too, and the current pattern stays.
        t.SelectPattern(-1);
        ASSERT_TRUE(t.GetButtonPos(pt, 0, 1));
        EXPECT_EQ(pt.y, 3) << cause.what;
        // Going back to 0 shows that the refused selections left the list usable: y changes from 3
        // to 1.
        t.SelectPattern(0);
        ASSERT_TRUE(t.GetButtonPos(pt, 0, 1));
        EXPECT_EQ(pt.y, 1) << cause.what;
    }
}

// Reading a definition and accepting a template are separate steps: zero patterns is a valid read
// here, while Load refuses the same value in the table above. The test writes no pictures, as this
// step does not ask for them.
TEST_F(TemplateTest, ReadDefinitionAnswersTrueForPatternNumZero) {
    IniText ini = modeltest::BaseIni(TEMPLATE_TYPE_MENU, 0, 0);
    modeltest::WriteUtf16(root_ / "Template.ini", ini.Text());
    CTemplate t;
    EXPECT_TRUE(t.ReadDefinition(Win(root_ / "Template.ini").c_str()));
    EXPECT_EQ(t.GetLoadedPatternCount(), 0);
    EXPECT_FALSE(t.ReadDefinition(L""));
}

// The same text in three encodings must give the same names. Both byte forms are read under code
// page 932, so the reader has to tell UTF-8 from it.
TEST_F(TemplateTest, EncodingsReadAlike) {
    IniText ini = modeltest::BaseIni(TEMPLATE_TYPE_MENU, 0, 1);
    ini.Set(L"Template", L"Name", L"さくら並木").Set(L"ButtonTitle", L"FontFaceName", L"ＭＳ 明朝");
    const std::wstring text = ini.Text();

    testsupport::ScopedLocale japanese("ja_JP.UTF-8");
    // The code page file can only be decoded as Japanese while the active code page is 932, so the
    // test stops here if the locale did not take effect.
    ASSERT_EQ(GetACP(), 932u);
    // With no output buffer the call only returns the size in bytes. The text length is given
    // explicitly, so no terminator is counted or written.
    const int n = WideCharToMultiByte(932, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    ASSERT_GT(n, 0);
    std::string cp932(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(932, 0, text.c_str(), static_cast<int>(text.size()), cp932.data(), n, nullptr, nullptr);

    const struct {
        const char* what;
        std::function<void(const fs::path&)> write;
    } encodings[] = {
        {"UTF-16 with BOM", [&](const fs::path& p) { modeltest::WriteUtf16(p, text); }},
        {"code page 932", [&](const fs::path& p) { modeltest::WriteBytes(p, cp932); }},
        {"UTF-8", [&](const fs::path& p) { modeltest::WriteBytes(p, modeltest::Utf8(text)); }},
    };
    for (const auto& e : encodings) {
        fs::remove_all(root_);
        const fs::path dir = MakeTemplate(root_ / "t", TEMPLATE_TYPE_MENU, ini, 1);
        // Replaces the definition that MakeTemplate has just written; the pictures beside it stay.
        e.write(dir / "Template.ini");
        CTemplate t;
        ASSERT_TRUE(t.Load(TEMPLATE_TYPE_MENU, Win(dir).c_str())) << e.what;
        EXPECT_EQ(t.GetName(), L"さくら並木") << e.what;
        EXPECT_STREQ(t.GetTextStyle(TEMPLATE_TEXT_BUTTONTITLE).font.lfFaceName, L"ＭＳ 明朝") << e.what;
        EXPECT_EQ(t.GetTextStyle(TEMPLATE_TEXT_MENUTITLE).font.lfCharSet, 128) << e.what;
    }
}

TEST_F(TemplateTest, SectionAndKeyNamesIgnoreCase) {
    std::wstring text = modeltest::BaseIni(TEMPLATE_TYPE_MENU, 0, 1).Text();
    // Lowers A to Z throughout the text, values included, which is why only the load and the
    // pattern count are checked afterwards and no name is compared.
    for (auto& c : text)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    const fs::path dir = MakeTemplate(root_ / "t", TEMPLATE_TYPE_MENU, 0, 1);
    // Written over the fixture's own definition, whose pictures the load still needs.
    modeltest::WriteUtf16(dir / "Template.ini", text);
    CTemplate t;
    ASSERT_TRUE(t.Load(TEMPLATE_TYPE_MENU, Win(dir).c_str()));
    EXPECT_EQ(t.GetLoadedPatternCount(), 1);
}

TEST(TemplateNames, EveryPictureHasItsFileName) {
    // The order has to match the picture constants, because each constant is used as an index into
    // this list. IconMiddle.bmp is not among them, although Load refuses a folder without it.
    const wchar_t* names[] = {L"Background.bmp", L"Frame.bmp", L"FrameMask.bmp", L"ShapeMask.bmp", L"SelectMask.bmp",
                              L"Return.bmp", L"ReturnMask.bmp", L"ReturnSelectMask.bmp", L"EntryReturn.bmp",
                              L"EntryReturnMask.bmp", L"EntryReturnSelectMask.bmp", L"LeftArrow.bmp",
                              L"LeftArrowMask.bmp", L"LeftArrowSelectMask.bmp", L"RightArrow.bmp",
                              L"RightArrowMask.bmp", L"RightArrowSelectMask.bmp"};
    static_assert(sizeof(names) / sizeof(names[0]) == TEMPLATE_PIC_COUNT);
    for (int i = 0; i < TEMPLATE_PIC_COUNT; ++i) EXPECT_STREQ(CTemplate::GetPictureFileName(i), names[i]);
    // One past the end and -1 are the nearest indexes outside the range, and both give a null
    // pointer instead of a name.
    EXPECT_EQ(CTemplate::GetPictureFileName(TEMPLATE_PIC_COUNT), nullptr);
    EXPECT_EQ(CTemplate::GetPictureFileName(-1), nullptr);
}

}  // namespace
