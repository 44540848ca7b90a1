// Authoring runs on small scripts: result codes, the progress callback and the output folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "platform/base/text.h"
#include "vtsauthor/authoring/manager.h"
#include "vtsauthor/vtsauthor.h"

namespace fs = std::filesystem;

namespace {

// Gives each test its own working folder, named after the test, with the files a minimal script
// needs. Test names must therefore stay unique within this fixture, and DVDSUITE_TEST_ROOT must be
// set, because a path cannot be built from a null pointer.
struct Run : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir / "prod");
        fs::create_directories(dir / "temp");
        // These files only have to exist so that a script naming them loads. Their content is
        // plain words, so a run that passes all earlier checks ends in DVD_ERR_MULTIPLEX.
        std::ofstream(dir / "movie.m2v") << "video";
        std::ofstream(dir / "menu.mpg") << "menu";
        std::ofstream(dir / "mask.bmp") << "mask";
    }
    std::string P(const std::string& name) { return (dir / name).string(); }

    // A script with one chapter title; `extra` lines go to the end of the named sections.
    std::wstring Script(std::map<std::string, std::string> extra = {}, bool bom = true) {
        // The byte order mark is three bytes placed directly before "[Project]"; passing false for
        // `bom` leaves everything else in the script the same.
        std::string text = bom ? "\xEF\xBB\xBF" : "";
        // Extra lines come after the defaults of their section, so a case overrides a key by
        // repeating it: "Titles=100" follows "Titles=1", and the tests count on the later line
        // winning. Indexing `extra` adds an empty entry for an absent section, which is why the
        // map is taken by value.
        text += "[Project]\nTitles=1\nMenus=0\nProdFolder=" + P("prod") + "\nTempFolder=" + P("temp") +
                "\n" + extra["Project"] + "[Title1]\nKindID=2\nVideo=" + P("movie.m2v") +
                "\nChapters=2\nChapterFrame=0,30\n" + extra["Title1"];
        // rfind with position 0 is a starts-with test. It picks "Menu1" but skips "Project" and
        // "Title1", whose lines are already in the text.
        for (auto& [section, lines] : extra)
            if (section.rfind("Menu", 0) == 0) text += "[" + section + "]\n" + lines;
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before its path is returned. Every call overwrites the same file, so only the
        // latest script of a test exists.
        std::ofstream(dir / "AuthoringScript.ini", std::ios::binary) << text;
        return plat::Utf8ToWide(P("AuthoringScript.ini"));
    }
};

// One callback call, kept for later checks. Record fills it by position, so the field order must
// match its braces.
struct Report {
    int stage, count, index, percent;
    std::wstring text;
};

// `user` carries the address of the test's vector, which must outlive the run. The text is copied
// into a wstring, so it stays readable after the callback returns; the result 1 lets the run go
// on.
int Record(int stage, int count, int index, int percent, LONG_PTR user, const wchar_t* text) {
    reinterpret_cast<std::vector<Report>*>(user)->push_back({stage, count, index, percent, text});
    return 1;
}

// Returning 0 asks the run to stop. `user` is not read, so callers can pass 0 for it.
int CancelAtOnce(int, int, int, int, LONG_PTR, const wchar_t*) { return 0; }

TEST_F(Run, ResultCodesOfScriptsAndFolders) {
    std::ofstream(dir / "afile") << "x";
    // The picture and mask lines every complete menu needs; the "menu without mask" case writes
    // its own PIC line instead.
    const std::string menu = "PIC=" + P("menu.mpg") + "\nSPU=" + P("mask.bmp") + "\n";
    struct Case {
        const char* what;
        std::map<std::string, std::string> extra;
        int expected;
    };
    // The code shows how far each script gets. "ChapterFrame=0,30,60" lists three frames against
    // Chapters=2 and fails while loading, whereas "0,11" loads and is only refused by the title's
    // spacing check, since 11 is below 12.
    const Case cases[] = {
        {"titles 100", {{"Project", "Titles=100\n"}}, DVD_ERR_LOAD_SCRIPT},
        {"production folder is a file", {{"Project", "ProdFolder=" + P("afile") + "\n"}}, DVD_ERR_DIR_PRODUCTION},
        {"production folder missing", {{"Project", "ProdFolder=" + P("nowhere") + "\n"}}, DVD_ERR_LOAD_SCRIPT},
        {"temporary folder is a file", {{"Project", "TempFolder=" + P("afile") + "\n"}}, DVD_ERR_DIR_TEMPORARY},
        {"unknown title kind", {{"Title1", "KindID=9\n"}}, DVD_ERR_LOAD_SCRIPT},
        {"missing video", {{"Title1", "Video=" + P("none.m2v") + "\n"}}, DVD_ERR_LOAD_SCRIPT},
        {"too many chapter frames", {{"Title1", "ChapterFrame=0,30,60\n"}}, DVD_ERR_LOAD_SCRIPT},
        {"first chapter not at 0", {{"Title1", "ChapterFrame=5,30\n"}}, DVD_ERR_LOAD_SCRIPT},
        {"empty chapter frames", {{"Title1", "ChapterFrame= \n"}}, DVD_ERR_LOAD_SCRIPT},
        {"chapters too close", {{"Title1", "ChapterFrame=0,11\n"}}, DVD_ERR_TITLE_ITEM},
        {"more menus than a disc can number", {{"Project", "Menus=2147483647\n"}}, DVD_ERR_LOAD_SCRIPT},
        {"37 buttons", {{"Project", "Menus=1\n"}, {"Menu1", menu + "Buttons=37\n"}}, DVD_ERR_LOAD_SCRIPT},
        {"button without rectangle", {{"Project", "Menus=1\n"}, {"Menu1", menu + "Buttons=1\n"}}, DVD_ERR_LOAD_SCRIPT},
        {"menu without mask", {{"Project", "Menus=1\n"}, {"Menu1", "PIC=" + P("menu.mpg") + "\n"}}, DVD_ERR_LOAD_SCRIPT},
        {"a title the multiplexer refuses", {{"Project", "Menus=1\n"}, {"Menu1", menu}}, DVD_ERR_MULTIPLEX},
        {"video that is no MPEG stream", {}, DVD_ERR_MULTIPLEX},
    };
    // All cases share one folder and rewrite one script file, so `what` in the failure message is
    // needed to tell which row went wrong.
    for (const auto& c : cases) {
        auto script = Script(c.extra);
        EXPECT_EQ(AuthoringDVDFiles(script.c_str(), nullptr, 0), c.expected) << c.what;
    }
    EXPECT_EQ(AuthoringDVDFiles(nullptr, nullptr, 0), DVD_ERR_LOAD_SCRIPT);
    EXPECT_EQ(AuthoringDVDFiles(L"/no/such/script.ini", nullptr, 0), DVD_ERR_LOAD_SCRIPT);
}

TEST_F(Run, ScriptWithoutByteOrderMarkLosesItsProjectHeader) {
    // The same script with the mark gets as far as the multiplexer, so the load error here comes
    // from the three missing bytes alone.
    auto script = Script({}, false);
    EXPECT_EQ(AuthoringDVDFiles(script.c_str(), nullptr, 0), DVD_ERR_LOAD_SCRIPT);
}

TEST_F(Run, OldDiscIsRemovedAndFoldersThisRunMadeAreRemovedAgain) {
    auto script = Script();
    // First run: neither folder exists; the failed run removes both again.
    EXPECT_EQ(AuthoringDVDFiles(script.c_str(), nullptr, 0), DVD_ERR_MULTIPLEX);
    EXPECT_FALSE(fs::exists(dir / "prod" / "VIDEO_TS"));
    EXPECT_FALSE(fs::exists(dir / "prod" / "AUDIO_TS"));
    // An earlier disc's files are deleted; folders that existed before stay.
    fs::create_directories(dir / "prod" / "VIDEO_TS");
    // The first and the next three names show what counts as disc output: VOBs 0-9 of a set, and
    // IFO or BUP numbered 0. The others just miss: set 00 is no title set, an IFO numbered 1 is no
    // set file, and VOB 10 is past the last part.
    for (const char* name : {"VTS_01_1.VOB", "VTS_03_9.VOB", "VTS_99_0.BUP", "VIDEO_TS.IFO", "KEEP.TXT", "VTS_00_1.VOB",
                             "VTS_01_1.IFO", "VTS_01_10.VOB"})
        std::ofstream(dir / "prod" / "VIDEO_TS" / name) << "old";
    EXPECT_EQ(AuthoringDVDFiles(script.c_str(), nullptr, 0), DVD_ERR_MULTIPLEX);
    EXPECT_TRUE(fs::exists(dir / "prod" / "VIDEO_TS"));
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(dir / "prod" / "VIDEO_TS")) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"KEEP.TXT", "VTS_00_1.VOB", "VTS_01_1.IFO", "VTS_01_10.VOB"}));
    // AUDIO_TS did not exist before this run, so it is removed again, while VIDEO_TS was created
    // by the test and stays.
    EXPECT_FALSE(fs::exists(dir / "prod" / "AUDIO_TS"));
}

TEST_F(Run, ReadOnlyOldFileStopsTheRunBeforeAnyTitle) {
    fs::create_directories(dir / "prod" / "VIDEO_TS");
    std::ofstream(dir / "prod" / "VIDEO_TS" / "VTS_03_1.VOB") << "old";
    // POSIX decides deletion by the folder's permissions, not the file's, so a plain delete would
    // succeed here. The expected error depends on the file's own mode being respected.
    chmod((dir / "prod" / "VIDEO_TS" / "VTS_03_1.VOB").c_str(), 0444);
    std::vector<Report> reports;
    EXPECT_EQ(AuthoringDVDFiles(Script().c_str(), Record, reinterpret_cast<LONG_PTR>(&reports)),
              DVD_ERR_FILE_ACCESS);
    // No report means the old disc is cleared before any title is multiplexed.
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(fs::exists(dir / "prod" / "VIDEO_TS"));
}

TEST_F(Run, EarlierDiscIsDeletedInSetOrderUpToAFileThatStays) {
    // Title sets in number order, each set's VOBs 0-9, its IFO and BUP, then the video
    // manager's files: what comes before the read-only file is gone, the rest stays.
    const fs::path videoTs = dir / "prod" / "VIDEO_TS";
    fs::create_directories(videoTs);
    // Everything visited before VTS_03_1.VOB: sets 1 and 2 completely, and VOB 0 of set 3.
    const std::vector<std::string> before = {"VTS_01_1.VOB", "VTS_01_0.IFO", "VTS_01_0.BUP", "VTS_02_9.VOB",
                                             "VTS_02_0.BUP", "VTS_03_0.VOB"};
    // Kept in ascending name order because it is compared directly with the sorted listing.
    // VTS_03_0.IFO and .BUP belong here although their names sort before the read-only VOB, since
    // a set's VOBs are deleted first.
    const std::vector<std::string> after = {"VIDEO_TS.BUP", "VIDEO_TS.IFO", "VIDEO_TS.VOB", "VTS_03_0.BUP",
                                            "VTS_03_0.IFO", "VTS_03_1.VOB", "VTS_03_2.VOB", "VTS_04_0.VOB",
                                            "VTS_10_1.VOB", "VTS_99_0.BUP"};
    for (const auto& name : after) std::ofstream(videoTs / name) << "old";
    for (const auto& name : before) std::ofstream(videoTs / name) << "old";
    // The mode is changed only after the file is written, as a read-only file could not be opened
    // for writing.
    chmod((videoTs / "VTS_03_1.VOB").c_str(), 0444);
    EXPECT_EQ(AuthoringDVDFiles(Script().c_str(), nullptr, 0), DVD_ERR_FILE_ACCESS);
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(videoTs)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, after);
}

TEST_F(Run, FolderThatCannotBeCreated) {
    // The production folder itself is fine, so the error is DVD_ERR_DIR_CREATE and not
    // DVD_ERR_DIR_PRODUCTION: a regular file already holds the name the run needs for its folder.
    std::ofstream(dir / "prod" / "VIDEO_TS") << "a file in the way";
    EXPECT_EQ(AuthoringDVDFiles(Script().c_str(), nullptr, 0), DVD_ERR_DIR_CREATE);
}

TEST_F(Run, ProgressReportsAndCancel) {
    // The title reports through the multiplexer alone: a video the multiplexer refuses at
    // once gives no report at all; one that opens with a sequence header, a GOP and an I
    // picture gets as far as the multiplexer's first report.
    std::vector<Report> reports;
    EXPECT_EQ(AuthoringDVDFiles(Script().c_str(), Record, reinterpret_cast<LONG_PTR>(&reports)), DVD_ERR_MULTIPLEX);
    EXPECT_TRUE(reports.empty());
    // The length 51 must match the literal exactly. The data starts with zero bytes, so without a
    // length the string would end up empty; the same goes for the 4 below.
    std::string video("\x00\x00\x01\xB3\x2D\x01\xE0\x24\x13\x88\x23\x80\x00\x00\x01\xB5\x14\x8A\x00\x01"
                      "\x00\x00\x00\x00\x01\xB8\x00\x08\x00\x00\x00\x00\x01\x00\x00\x0F\xFF\xF8\x00\x00"
                      "\x01\xB5\x8F\xFF\xF3\x01\x80\x00\x00\x01\x01",
                      51);
    video += std::string(100, '\x55') + std::string("\x00\x00\x01\xB7", 4);
    // Replaces the placeholder video, so every later run in this test gets past the point where
    // the first one was refused.
    std::ofstream(dir / "movie.m2v", std::ios::binary) << video;
    // The result is left unchecked because only the reports matter here.
    AuthoringDVDFiles(Script({{"Project", "Titles=1\n"}}).c_str(), Record, reinterpret_cast<LONG_PTR>(&reports));
    // An ASSERT, so the test stops before reports[0] is read from an empty vector.
    ASSERT_GE(reports.size(), 1u);
    EXPECT_EQ(reports[0].stage, 3);
    EXPECT_EQ(reports[0].count, 2) << "titles + 1";
    EXPECT_EQ(reports[0].index, 1);
    EXPECT_LT(reports[0].percent, 80) << "inside the multiplexing step";
    EXPECT_NE(reports[0].text.find(L"VTS_01_X.VOB"), std::wstring::npos);
    // A layer capacity adds the layer step to the items.
    reports.clear();
    AuthoringDVDFiles(Script({{"Project", "LayerBlockCount=2000000\n"}}).c_str(), Record,
                      reinterpret_cast<LONG_PTR>(&reports));
    ASSERT_GE(reports.size(), 1u);
    // One title, plus 1 as before, plus the layer step gives 3.
    EXPECT_EQ(reports[0].count, 3);
    // Cancelling at the first report always gives 3 and removes the folders made.
    EXPECT_EQ(AuthoringDVDFiles(Script().c_str(), CancelAtOnce, 0), DVD_ERR_ABORT);
    EXPECT_FALSE(fs::exists(dir / "prod" / "VIDEO_TS"));
}

TEST(Manager, FactoryLimitsAndChecks) {
    CDVDManager m;
    for (int i = 0; i < 99; ++i) ASSERT_NE(m.CreateTitle(2), nullptr);
    // The hundredth title is refused with null, and the reason is fetched separately through
    // GetError, whose second argument may be null when only the code is wanted.
    EXPECT_EQ(m.CreateTitle(2), nullptr);
    int code = 0;
    m.GetError(&code, nullptr);
    EXPECT_EQ(code, DVD_ERR_OVER_MAX_TITLE);
    EXPECT_EQ(m.CreateTitle(0), nullptr);
    EXPECT_EQ(m.CreateTitle(4), nullptr);

    CDVDManager other;
    auto* foreignMenu = other.CreateMenu();
    // Menus and titles can only be linked within the manager that created them; one from `other`
    // is refused with 0.
    EXPECT_EQ(m.SetTitleMenu(foreignMenu), 0);
    CDVDTitle* t1 = m.GetTitle(0);
    EXPECT_EQ(t1->SetNextTitle(other.CreateTitle(2)), 0);
    EXPECT_EQ(t1->SetNextTitle(m.GetTitle(1)), 1);
    // Null is a valid argument that clears the link, so it returns 1 and not 0.
    EXPECT_EQ(t1->SetNextTitle(nullptr), 1);
    // Indexes start at 0 but title numbers at 1, so index 98 is title 99. That leaves 0 free to
    // mean "not a title of this manager".
    EXPECT_EQ(m.GetTitleNumber(m.GetTitle(98)), 99);
    EXPECT_EQ(m.GetTitleNumber(foreignMenu), 0);

    m.SetLanguageType(2);
    EXPECT_EQ(m.GetLanguageCode(), 0x656E);
    m.SetLanguageType(7);
    EXPECT_EQ(m.GetLanguageCode(), 0x6A70);
    // 3 is not taken over as a TV system; the getter gives 0 afterwards.
    m.SetTVSystem(3);
    EXPECT_EQ(m.GetTVSystem(), 0);

    // A menu that fails its own check gives 24; a title without a video gives 23.
    CDVDManager v;
    // static_cast checks nothing at run time, so this is only valid because kind 2 creates a
    // CDVDTitleChapter.
    auto* chapter = static_cast<CDVDTitleChapter*>(v.CreateTitle(2));
    // The title gets a video and a point at frame 0 so that it passes, leaving the bare menu as
    // the cause of the error.
    chapter->SetVideoFile(L"C:\\movie.m2v");
    chapter->AddPoint(0, CDVDChapter::kChapterPoint);
    v.CreateMenu();
    EXPECT_EQ(v.Validate(), 0);
    v.GetError(&code, nullptr);
    EXPECT_EQ(code, DVD_ERR_MENU_ITEM);
    CDVDManager w;
    w.CreateTitle(2);
    EXPECT_EQ(w.Validate(), 0);
    w.GetError(&code, nullptr);
    EXPECT_EQ(code, DVD_ERR_TITLE_ITEM);
}

TEST(ChapterTitle, PointsAndSpacing) {
    CDVDManager m;
    auto* t = static_cast<CDVDTitleChapter*>(m.CreateTitle(2));
    ASSERT_NE(t->AddPoint(0, CDVDChapter::kChapterPoint), nullptr);
    EXPECT_EQ(t->AddPoint(0, CDVDChapter::kChapterPoint), nullptr) << "same bit twice";
    // A second flag on frame 0 is merged into the existing point, so the count stays 1; only a
    // flag already set there is refused.
    EXPECT_NE(t->AddPoint(0, CDVDChapter::kLayerBoundary), nullptr) << "bits combine";
    EXPECT_EQ(t->GetPointCount(), 1);
    EXPECT_EQ(t->AddPoint(-1, 1), nullptr);
    // Together with frame 0 this makes 99 points, the last at 98 * 12 = 1176. The next one, at
    // 1188, is the hundredth and is refused.
    for (int i = 1; i < 99; ++i) ASSERT_NE(t->AddPoint(i * 12, 1), nullptr);
    EXPECT_EQ(t->AddPoint(99 * 12, 1), nullptr);
    int code = 0;
    m.GetError(&code, nullptr);
    EXPECT_EQ(code, DVD_ERR_OVER_MAX_CHAPTER);
    // No file is written at this path, yet Validate passes below: it needs a video to be named,
    // not to be readable.
    t->SetVideoFile(L"C:\\m.m2v");
    m.SetTVSystem(0);
    EXPECT_EQ(t->Validate(), 1) << "12 frames apart passes NTSC";
    EXPECT_EQ(t->GetChapter(98)->frame, 98 * 12);
}

}  // namespace

namespace {

TEST(ChapterTitle, SpacingAfterSortingAndNextTitle) {
    // 12 frames apart for NTSC, 10 for PAL, checked after the points are sorted.
    struct Case {
        // `b` is 0 in each row, so `a` is the distance. 11 fails and 12 passes for NTSC (0); 9
        // fails and 10 passes for PAL (1).
        int tv, a, b, expected;
    } cases[] = {{0, 11, 0, 0}, {0, 12, 0, 1}, {1, 10, 0, 1}, {1, 9, 0, 0}};
    CDVDManager m;
    auto* title = m.CreateTitle(2);
    for (const auto& c : cases) {
        // A new manager for each row gives a title without points left over from the previous one.
        CDVDManager other;
        other.SetTVSystem(c.tv);
        auto* t = static_cast<CDVDTitleChapter*>(other.CreateTitle(2));
        t->SetVideoFile(L"/movie.m2v");
        // The later frame is added first, so the points start out of order; GetPoint(0) gives
        // frame 0 only after Validate has sorted them.
        t->AddPoint(c.a, CDVDChapter::kChapterPoint);
        t->AddPoint(c.b, CDVDChapter::kChapterPoint);
        EXPECT_EQ(t->Validate(), c.expected) << c.tv << " " << c.a;
        EXPECT_EQ(t->GetPoint(0)->frame, 0) << "sorted";
        // A title of another manager is no next title.
        EXPECT_EQ(title->SetNextTitle(t), 0);
    }
    // With both titles from `m` the link is accepted, and null then removes it again.
    auto* second = m.CreateTitle(2);
    EXPECT_EQ(title->SetNextTitle(second), 1);
    EXPECT_EQ(title->GetNextTitle(), second);
    EXPECT_EQ(title->SetNextTitle(nullptr), 1);
    EXPECT_EQ(title->GetNextTitle(), nullptr);
}

}  // namespace
