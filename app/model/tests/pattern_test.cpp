// Menu and music patterns read from Template.ini.
#include <functional>

#include "app/model/pattern.h"
#include "app/model/tests/template_fixture.h"

namespace {

using modeltest::IniText;
using modeltest::TemplateTest;
using modeltest::Win;
namespace fs = std::filesystem;

// Each test writes a Template.ini into root_ and reads it back through CPattern or CMusicPattern.
// Write returns the ini's path in the form Win produces, which is what Read takes.
class PatternTest : public TemplateTest {
protected:
    // Writes `ini` and the pictures Pattern1..pictures beside it; returns the ini's path.
    std::wstring Write(const IniText& ini, int pictures) {
        // The pictures are empty files, so a pattern that reads successfully here shows that Read
        // needs Pattern<n>.bmp to exist but not to hold an image. With 0 pictures the loop writes
        // none.
        for (int n = 1; n <= pictures; ++n)
            modeltest::WriteBytes(root_ / ("Pattern" + std::to_string(n) + ".bmp"), "");
        modeltest::WriteUtf16(root_ / "Template.ini", ini.Text());
        return Win(root_ / "Template.ini");
    }
};

TEST_F(PatternTest, MenuPatternReadsEveryValue) {
    IniText ini;
    modeltest::AddButtonInfo(ini, 2, 6);
    // These two Set calls must follow AddButtonInfo, which fills in the section they alter.
    ini.Set(L"ButtonInfo2", L"ReturnPos", L"510, 420");  // a blank after the comma
    ini.Set(L"ButtonInfo2", L"ButtonPos_03", L"1,2,3,4,5,6,7,8,9,10");  // five points for row 3
    const std::wstring path = Write(ini, 2);
    CPattern pattern;
    // The index counts from zero while the sections count from one: index 1 reads [ButtonInfo2].
    ASSERT_TRUE(pattern.Read(TEMPLATE_TYPE_MENU, 1, path.c_str()));
    EXPECT_EQ(pattern.GetFolder(), Win(root_) + L"\\");
    EXPECT_EQ(pattern.GetRowCount(), 6);
    EXPECT_EQ(pattern.GetMenuTitlePos().x, 302);
    EXPECT_EQ(pattern.GetButtonTitlePos().y, 102);
    EXPECT_EQ(pattern.GetMenuTitleBasePos(), 2);
    EXPECT_EQ(pattern.GetButtonTitleBasePos(), 3);
    EXPECT_EQ(pattern.GetReturnPos().x, 510);
    EXPECT_EQ(pattern.GetReturnPos().y, 420);
    POINT pt{};
    ASSERT_TRUE(pattern.GetButtonPos(pt, 5, 6));
    EXPECT_EQ(pt.x, 2065);
    EXPECT_EQ(pt.y, 2);
    // Arguments are column, then row number. Row 3 has columns 0 to 2, so column 2 of
    // 1,2,3,4,5,6,... is the third pair, (5, 6); the surplus pairs do not make the row fail.
    ASSERT_TRUE(pattern.GetButtonPos(pt, 2, 3));  // the first three of the five points
    EXPECT_EQ(pt.x, 5);
    EXPECT_EQ(pt.y, 6);
}

TEST_F(PatternTest, ButtonPositionsOutsideTheRowTableHaveNoPoint) {
    IniText ini;
    modeltest::AddButtonInfo(ini, 1, 6);
    CPattern pattern;
    ASSERT_TRUE(pattern.Read(TEMPLATE_TYPE_MENU, 0, Write(ini, 1).c_str()));
    // Row n has n points, so a valid column runs from 0 to n - 1: row 1 has no column 1 and row 6
    // no column 6. Rows 0, 7 and 16 lie outside the six that were read.
    const int cases[][2] = {{0, 0}, {0, 7}, {1, 1}, {-1, 3}, {6, 6}, {0, 16}};  // column, row
    for (const auto& c : cases) {
        // The -5 marks the point as untouched: a failed lookup must leave the caller's value
        // alone.
        POINT pt{-5, -5};
        EXPECT_FALSE(pattern.GetButtonPos(pt, c[0], c[1])) << c[0] << "," << c[1];
        EXPECT_EQ(pt.x, -5);
    }
}

// One variation on a complete six-row ini: change edits the text before it is written, and ok says
// whether Read should accept the result.
struct MenuPatternCase {
    const char* what;
    int type;
    int pictures;
    std::function<void(IniText&)> change;
    bool ok;
};

TEST_F(PatternTest, MenuPatternRejections) {
    // A row needs two numbers per point, so seven numbers for row 4 are one short of the eight
    // required.
    const MenuPatternCase cases[] = {
        {"complete", TEMPLATE_TYPE_MENU, 1, [](IniText&) {}, true},
        {"no picture", TEMPLATE_TYPE_MENU, 0, [](IniText&) {}, false},
        {"no ButtonPos_06", TEMPLATE_TYPE_MENU, 1, [](IniText& i) { i.Remove(L"ButtonInfo1", L"ButtonPos_06"); }, false},
        {"empty ReturnPos", TEMPLATE_TYPE_MENU, 1, [](IniText& i) { i.Set(L"ButtonInfo1", L"ReturnPos", L""); }, false},
        {"row too short", TEMPLATE_TYPE_MENU, 1, [](IniText& i) { i.Set(L"ButtonInfo1", L"ButtonPos_04", L"1,2,3,4,5,6,7"); }, false},
        {"point without comma", TEMPLATE_TYPE_MENU, 1, [](IniText& i) { i.Set(L"ButtonInfo1", L"MenuTitlePos", L"300"); }, false},
        {"no base code", TEMPLATE_TYPE_MENU, 1, [](IniText& i) { i.Remove(L"ButtonInfo1", L"ButtonTitleBasePos"); }, false},
        {"type 1 needs sixteen rows", TEMPLATE_TYPE_MUSIC, 1, [](IniText&) {}, false},
        {"type 1 with sixteen rows", TEMPLATE_TYPE_MUSIC, 1, [](IniText& i) { modeltest::AddButtonInfo(i, 1, 16); }, true},
    };
    for (const auto& c : cases) {
        // Write never deletes pictures, so without a fresh folder the Pattern1.bmp of an earlier
        // case would let "no picture" succeed.
        fs::remove_all(root_);
        fs::create_directories(root_);
        IniText ini;
        modeltest::AddButtonInfo(ini, 1, 6);
        c.change(ini);
        CPattern pattern;
        // The path is a temporary that lives until the end of this full expression, long enough
        // for Read.
        EXPECT_EQ(pattern.Read(c.type, 0, Write(ini, c.pictures).c_str()) != FALSE, c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(pattern.GetRowCount(), c.type == TEMPLATE_TYPE_MUSIC ? 16 : 6) << c.what;
        }
    }
}

TEST_F(PatternTest, MusicPatternReadsBothSections) {
    IniText ini = modeltest::BaseIni(TEMPLATE_TYPE_MUSIC, 0, 0);
    const std::wstring path = Write(ini, 0);  // a music pattern has no picture
    CMusicPattern pattern;
    ASSERT_TRUE(pattern.Read(path.c_str()));
    EXPECT_EQ(pattern.GetRowCount(), 16);
    POINT pt{};
    ASSERT_TRUE(pattern.GetButtonPos(pt, 15, 16));
    EXPECT_EQ(pt.x, 175);
    EXPECT_FALSE(pattern.GetButtonPos(pt, 0, 17));
    EXPECT_EQ(pattern.GetMusicPos(MUSICPOS_ARTISTNAME).y, 200);
    EXPECT_EQ(pattern.GetMusicPos(MUSICPOS_RIGHTARROW).x, 480);
    // The music page has a return position of its own, separate from the menu page's one checked
    // below.
    EXPECT_EQ(pattern.GetMusicPos(MUSICPOS_RETURN).x, 536);
    EXPECT_EQ(pattern.GetBaseTextPos(MUSICTEXT_MUSICLENGTH), 6);
    EXPECT_EQ(pattern.GetBaseTextPos(MUSICTEXT_MEMO), 7);
    EXPECT_EQ(pattern.GetReturnPos().x, 500);  // [ButtonInfo] ReturnPos of the menu page

    const struct {
        const wchar_t* section;
        const wchar_t* key;
    } missing[] = {{L"ButtonInfo", L"ButtonPos_16"}, {L"MusicButtonInfo", L"MemoBaseTextPos"},
                   {L"MusicButtonInfo", L"ReturnPos"}, {L"ButtonInfo", L"MenuTitlePos"}};
    for (const auto& m : missing) {
        // Starting again from the full ini leaves exactly one key missing, so a failure can be put
        // down to that key.
        IniText broken = modeltest::BaseIni(TEMPLATE_TYPE_MUSIC, 0, 0);
        broken.Remove(m.section, m.key);
        CMusicPattern bad;
        EXPECT_FALSE(bad.Read(Write(broken, 0).c_str())) << m.key;
    }
    // An empty path must be refused as well.
    CMusicPattern none;
    EXPECT_FALSE(none.Read(L""));
}

}  // namespace
