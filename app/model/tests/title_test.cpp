// Movie titles: chapter frames and insertion points, chapters across pages and their names,
// numbering, the script sections of titles and chapter menus, and the page records.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/base/private_profile.h"
#include "app/model/tests/recording_owner.h"
#include "app/model/titles.h"
#include "pixel/filterinfo.h"
#include "platform/com/com.h"
#include "platform/kernel/archive.h"
#include "testing/crafted_files.h"

namespace fs = std::filesystem;

namespace {

// One second in the units of 100 ns used for durations, edit points and chapter times.
constexpr int64_t kSec = 10000000;

CString W(const fs::path& p) { return CString(p.wstring().c_str()); }

CString Get(const CPrivateProfile& p, const CString& section, const wchar_t* key) {
    CString v;
    p.GetString(section, key, L"<none>", v);
    return v;
}

CString Num(LPCWSTR format, int n) {
    CString s;
    s.Format(format, n);
    return s;
}

// Each test works in a folder of its own, named after the process and the test, so runs side by
// side do not disturb one another.
class TitleTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("model_title_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier run with the same process number is cleared first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The settings name the folder, so they come after it and before the manager that is made
        // from them.
        settings_ = modeltest::Settings(CTVStandard::NTSC, W(dir_));
        manager_ = modeltest::FreshManager(&owner_, settings_);
        manager_->m_strProjectFolder = W(dir_);
    }
    void TearDown() override {
        // The manager goes first, while the folder its project lives in still exists.
        CDVDItemManager::DestroyInstance();
        // Setting KEEP in the environment leaves the files for a look after a failure.
        if (!getenv("KEEP")) fs::remove_all(dir_);
    }
    // A title on `parent` for a movie that does not exist, with chapters at `times` (seconds).
    CDVDChapterMenu* AddTitle(CDVDMenu* parent, std::initializer_list<double> times, int64_t out = 60 * kSec) {
        // Created for its parent first and then inserted, both at the end of the buttons.
        auto* title = new CDVDChapterMenu;
        EXPECT_EQ(title->CreateForMovie(parent, parent->GetButtonCount(), W(dir_ / "movie.mpg"), 0), 1);
        EXPECT_EQ(parent->InsertButton(title, parent->GetButtonCount()), 1);
        // There is no movie to read a length from, so the duration and the out point are set by
        // hand, with the in point left at the start.
        title->m_edit.duration = title->m_edit.outPoint = out;
        for (double t : times) {
            // The last page is looked up again for each chapter, because an append to a full page
            // may have added another one.
            CDVDChapterMenu* last = title;
            while (last->GetNextPage()) last = static_cast<CDVDChapterMenu*>(last->GetNextPage());
            EXPECT_NE(last->AppendChapterButton(L"", static_cast<int64_t>(t * kSec), 0), nullptr);
        }
        return title;
    }

    fs::path dir_;
    modeltest::RecordingOwner owner_;  // the missing movies' messages go here, unshown
    CProjectSettings settings_;
    CDVDItemManager* manager_ = nullptr;
};

TEST_F(TitleTest, ChapterFramesByTvSystem) {
    // PAL counts 25 frames a second and NTSC 30000/1001, rounded to the nearest: 10 s are 299.7
    // and give 300, 20 s are 599.4 and give 599.
    struct Row {
        int64_t time;
        int64_t pal, ntsc;
    };
    const Row rows[] = {{0, 0, 0}, {1 * kSec, 25, 30}, {10 * kSec, 250, 300}, {20 * kSec, 500, 599}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.time);
        EXPECT_EQ(CChapterButton::FrameOf(r.time, CTVStandard::PAL), r.pal);
        EXPECT_EQ(CChapterButton::FrameOf(r.time, CTVStandard::NTSC), r.ntsc);
    }
    // The script's chapter list under each system, counted from the first chapter.
    for (int tv : {0, 1}) {
        // Code 0 gives NTSC and code 1 PAL, as the expected lists below show.
        settings_.tvStandard = CTVStandard::FromCode(tv);
        // A new manager takes the changed standard and makes the title number 1 again, so both
        // rounds read section Title1.
        manager_ = modeltest::FreshManager(&owner_, settings_);
        AddTitle(manager_->GetTitleRoot(), {0, 10, 20});
        manager_->Validate(0);
        CPrivateProfile script;
        ASSERT_EQ(manager_->WriteProjectSection(&script, W(dir_)), 1);
        EXPECT_EQ(Get(script, L"Title1", L"ChapterFrame"), CString(tv == 1 ? L"0,250,500" : L"0,300,599"));
        EXPECT_EQ(Get(script, L"Title1", L"Chapters"), CString(L"3"));
        EXPECT_EQ(Get(script, L"Title1", L"KindID"), CString(L"2"));
    }
}

TEST_F(TitleTest, ChapterInsertionPoints) {
    CDVDChapterMenu* empty = AddTitle(manager_->GetTitleRoot(), {});
    // With no chapter to measure from there is no place to offer, whatever the time.
    EXPECT_EQ(empty->FindChapterInsertIndex(5 * kSec), -1);
    CDVDChapterMenu* title = AddTitle(manager_->GetTitleRoot(), {0, 5, 10}, 20 * kSec);
    // The position is the index the new chapter would take, and -1 refuses it. Chapters stand at
    // 0, 5 and 10 s: 4.6 s is exactly 0.4 s before the second and is refused, 4.59 s is further
    // off and gets index 1, and 10.3 s is too close after the third.
    struct Row {
        double seconds;
        int position;
    };
    const Row rows[] = {
        {0.4, -1},   // not more than 0.4 s after the first chapter
        {0.41, 1},   {4.6, -1}, {4.59, 1}, {7, 2},
        {12, 3},     {19, -1},  // not more than 1 s before the out point after the last chapter
        {18.99, 3},  {10.3, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.seconds);
        EXPECT_EQ(title->FindChapterInsertIndex(static_cast<int64_t>(r.seconds * kSec)), r.position);
    }
    EXPECT_EQ(title->GetKind(), DVDITEM_MOVIE_CHAPTERS);
}

TEST_F(TitleTest, ChaptersAcrossPagesAndTheirNames) {
    // Ten chapters on pages of six: six on the first, four on the second.
    CDVDChapterMenu* title = AddTitle(manager_->GetTitleRoot(), {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_NE(title->GetNextPage(), nullptr);
    auto* second = static_cast<CDVDChapterMenu*>(title->GetNextPage());
    EXPECT_EQ(title->GetButtonCount(), 6);
    EXPECT_EQ(second->GetButtonCount(), 4);
    EXPECT_EQ(title->GetChapterCount(), 10);
    auto* tenth = static_cast<CChapterButton*>(second->GetButton(3));
    // Indices start at 0 and run on over the pages: 6 + 3 = 9. The button number starts at 1, so
    // the same chapter is button 10 and is named Chapter10.
    EXPECT_EQ(title->GetChapterIndex(tenth), 9);
    EXPECT_EQ(title->GetChapter(9), tenth);
    // An index past the last chapter gives a null pointer.
    EXPECT_EQ(title->GetChapter(10), nullptr);
    EXPECT_EQ(tenth->GetButtonNumber(), 10);
    tenth->SetDefaultName(1);
    EXPECT_EQ(tenth->GetCaption()->m_strText, CString(L"Chapter10"));
    // A name the user typed stays through renumbering; the others follow their places.
    title->GetChapter(1)->SetName(L"Intro", FALSE, 1);
    title->RenumberChapters();
    EXPECT_EQ(title->GetChapter(1)->GetCaption()->m_strText, CString(L"Intro"));
    EXPECT_EQ(title->GetChapter(6)->GetCaption()->m_strText, CString(L"Chapter7"));
    // A chapter at position 0 takes the title's picture; the first page's last chapter moves
    // to the front of the second page.
    CChapterButton* sixth = title->GetChapter(5);
    ASSERT_NE(title->AddChapter(0, 0), nullptr);
    EXPECT_EQ(title->GetChapterCount(), 11);
    // The very same button object has moved, it is not a copy; the second page grows from four to
    // five.
    EXPECT_EQ(second->GetButton(0), sixth);
    EXPECT_EQ(second->GetButtonCount(), 5);
    // Elsewhere the chapter's picture is a frame of the movie: none here, so no chapter.
    EXPECT_EQ(title->AddChapter(3 * kSec, 3), nullptr);
    // The refused chapter leaves nothing behind: the pages hold as many as before.
    EXPECT_EQ(title->GetChapterCount(), 11);
}

// An editor action shown on a title's chapter menu sets the preview of the title's movie
// edit data up again, through the preview the program installed; its failure answers 0.
TEST_F(TitleTest, EditorActionSetsTheTitlePreviewUpAgain) {
    // Notes each title it is asked for and answers what the test sets, so both success and failure
    // can be sent back through ResetPreview.
    struct PreviewRecorder : ITitlePreview {
        int ResetPreview(CDVDChapterMenu* title) override {
            asked.push_back(title);
            return answer;
        }
        std::vector<CDVDChapterMenu*> asked;
        int answer = 1;
    } preview;
    // Takes the shared pointer back when the test ends, also when an ASSERT leaves early, since
    // the recorder lives on this function's stack. It is declared after the recorder and therefore
    // goes before it.
    struct Installed {
        explicit Installed(ITitlePreview* p) { CDVDChapterMenu::s_pTitlePreview = p; }
        ~Installed() { CDVDChapterMenu::s_pTitlePreview = nullptr; }
    } installed(&preview);

    CDVDChapterMenu* title = AddTitle(manager_->GetTitleRoot(), {0, 1, 2, 3, 4, 5, 6});
    auto* second = static_cast<CDVDChapterMenu*>(title->GetNextPage());
    ASSERT_NE(second, nullptr);
    // Without edit data there is no preview to set up.
    EXPECT_EQ(title->ResetPreview(), 1);
    EXPECT_TRUE(preview.asked.empty());

    alignas(8) unsigned char editData[8] = {};  // stands for the movie layer's object
    // A pointer that is not null is all ResetPreview needs here, as the recorder never looks into
    // the object.
    title->m_pMovieDat = reinterpret_cast<CMovieDat*>(editData);
    // The second page is made current, yet the recorder must be handed the first page, which holds
    // the movie's edit data.
    manager_->SetCurrentRoot(second);
    manager_->ForwardToCurrent(0, 1);
    EXPECT_EQ(preview.asked, std::vector<CDVDChapterMenu*>{title});  // the first page's
    preview.answer = 0;
    // The preview's failure must come back unchanged, and also when a later page is asked.
    EXPECT_EQ(second->ResetPreview(), 0);
    preview.answer = 1;
    EXPECT_EQ(title->ResetPreview(), 1);
    // One request from the forwarded action, one from the second page and one from the first; the
    // call before the edit data was set left none.
    EXPECT_EQ(preview.asked.size(), 3u);
    // Without an installed preview nothing is shown, so nothing fails.
    CDVDChapterMenu::s_pTitlePreview = nullptr;
    EXPECT_EQ(title->ResetPreview(), 1);
    // The array belongs to this function, so the title must let go of it before it ends.
    title->m_pMovieDat = nullptr;
    manager_->SetCurrentRoot(manager_->GetTitleRoot());
}

TEST_F(TitleTest, NumberingOfTitlesAndChapterMenus) {
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    // A single chapter makes no chapter menu, which is why this title counts as a title alone and
    // takes no menu number.
    CDVDChapterMenu* single = AddTitle(root, {0});
    CDVDChapterMenu* chapters = AddTitle(root, {0, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ(single->GetKind(), DVDITEM_MOVIE_SINGLE);
    EXPECT_EQ(chapters->GetKind(), DVDITEM_MOVIE_CHAPTERS);
    EXPECT_EQ(manager_->Validate(1), 0);
    EXPECT_EQ(single->GetNumber(), 1);  // title number
    // GetNumber means different things by kind: a title with chapter pages answers with the menu
    // number of the page, and its title number is asked from a chapter.
    EXPECT_EQ(chapters->GetNumber(), 2);  // menu number of its first page (the root is 1)
    EXPECT_EQ(chapters->GetNextPage()->GetNumber(), 3);
    EXPECT_EQ(chapters->GetChapter(6)->GetTitleNumber(), 2);
    EXPECT_EQ(CDVDItemManager::TitleCounter, 2);
    // The root and the two chapter pages; the single title adds none.
    EXPECT_EQ(CDVDItemManager::MenuCounter, 3);
    // A title whose movie is missing fails the check.
    single->m_bPresent = 0;
    EXPECT_EQ(manager_->Validate(1), 5);
}

TEST_F(TitleTest, SevenChaptersWriteTwoPagesWithReturnAndArrows) {
    CDVDChapterMenu* title = AddTitle(manager_->GetTitleRoot(), {0, 1, 2, 3, 4, 5, 6});
    manager_->SetContinuousPlay(TRUE, TRUE);
    manager_->Validate(0);
    CPrivateProfile script;
    ASSERT_EQ(manager_->WriteProjectSection(&script, W(dir_)), 1);
    // Read after the numbering pass; the expected links and section names are built from them
    // instead of being fixed.
    const int first = title->GetNumber(), second = title->GetNextPage()->GetNumber();
    const CString s1 = Num(L"Menu%d", first), s2 = Num(L"Menu%d", second);
    // A link is kind, number and place: "2,1,6" is chapter 6 of title 1, and "1,n,0" is menu n.
    // The first page has six chapters, return and next, so 8 buttons; the second has one chapter,
    // return and previous, so 3. Chapter places run on over the pages, so the second page begins
    // with 7.
    struct Row {
        CString section;
        const wchar_t* key;
        CString value;
    } rows[] = {
        {s1, L"Buttons", L"8"},
        {s2, L"Buttons", L"3"},
        {s1, L"BtnLinkObj1", L"2,1,1"},
        {s1, L"BtnLinkObj6", L"2,1,6"},
        {s1, L"BtnLinkObj7", L"1,1,0"},                      // the return mark to the root menu
        {s1, L"BtnLinkObj8", Num(L"1,%d,0", second)},       // the next-page arrow
        {s2, L"BtnLinkObj1", L"2,1,7"},
        {s2, L"BtnLinkObj2", L"1,1,0"},
        {s2, L"BtnLinkObj3", Num(L"1,%d,0", first)},        // the previous-page arrow
        {s2, L"SPU", W(dir_) + Num(L"\\SPU%d.bmp", second)},
        {L"Title1", L"KindID", L"2"},
        {L"Title1", L"RootMenu", Num(L"%d", first)},
        {L"Title1", L"Chapters", L"7"},
        {L"Title1", L"NextTitle", L"<none>"},  // the last title
        {L"Menu1", L"BtnLinkObj1", Num(L"1,%d,0", first)},
    };
    for (const Row& r : rows) EXPECT_EQ(Get(script, r.section, r.key), r.value) << r.section.GetString() << " " << r.key;
}

TEST_F(TitleTest, SingleChapterTitlesAndTheSecretTree) {
    CDVDChapterMenu* a = AddTitle(manager_->GetTitleRoot(), {0});
    AddTitle(manager_->GetTitleRoot(), {0});
    manager_->SetContinuousPlay(TRUE, TRUE);
    manager_->Validate(0);
    // Only the video output is filled in, so the script must have a Video key and no Audio key.
    a->m_strVideoOutput = L"v.m2v";
    CPrivateProfile script;
    ASSERT_EQ(manager_->WriteProjectSection(&script, W(dir_)), 1);
    // Single-chapter titles write kind 0, return to the root menu and have no chapter list and no
    // menu section of their own. The last one writes NextTitle as 0, where a title with chapter
    // pages leaves the key out.
    struct Row {
        const wchar_t *section, *key, *value;
    } rows[] = {
        {L"Title1", L"KindID", L"0"},    {L"Title1", L"RootMenu", L"1"}, {L"Title1", L"NextTitle", L"2"},
        {L"Title1", L"Video", L"v.m2v"}, {L"Title1", L"Audio", L"<none>"}, {L"Title1", L"ChapterFrame", L"<none>"},
        {L"Title2", L"NextTitle", L"0"}, {L"Menu2", L"Buttons", L"<none>"},
    };
    for (const Row& r : rows) EXPECT_EQ(Get(script, r.section, r.key), CString(r.value)) << r.section << " " << r.key;
    // A title of the secret tree goes nowhere after it and forbids the user operations.
    manager_ = modeltest::FreshManager(&owner_, settings_);
    manager_->SetSecretTitle(TRUE);
    AddTitle(manager_->GetSecretRoot(), {0});
    // Two ordinary titles give the secret one something it could go on to, so its NextTitle of 0
    // is not merely that of a lone last title.
    AddTitle(manager_->GetTitleRoot(), {0});
    AddTitle(manager_->GetTitleRoot(), {0});
    manager_->SetContinuousPlay(TRUE, TRUE);
    manager_->Validate(0);
    CPrivateProfile secret;
    ASSERT_EQ(manager_->WriteProjectSection(&secret, W(dir_)), 1);
    // The secret title's number depends on the order of the trees, so it is asked for and not
    // assumed.
    const int number = manager_->GetSecretRoot()->GetButton(0)->GetNumber();
    EXPECT_EQ(Get(secret, Num(L"Title%d", number), L"NextTitle"), CString(L"0"));
    EXPECT_EQ(Get(secret, Num(L"Title%d", number), L"UserOperation"), CString(L"167"));
}

TEST_F(TitleTest, ProjectFileKeepsTitlesChaptersAndEdits) {
    // Seven chapters make a second page, so the page links and the chapters behind them go through
    // the file too.
    CDVDChapterMenu* title = AddTitle(manager_->GetTitleRoot(), {0, 2, 4, 6, 8, 10, 12}, 30 * kSec);
    // The edit fields get values that differ from those a new title has, so a field that is not
    // saved or is read in the wrong order shows up.
    title->m_edit.inPoint = kSec;
    title->m_edit.outPoint = 25 * kSec;
    title->m_edit.timeValue = 7;
    title->m_edit.displayMode = 2;
    title->m_edit.fieldOrder = 1;
    std::vector<BYTE> filter(2612, 0);
    // Two bytes far apart in the record; it is compared whole after loading, so the file must
    // carry it byte for byte.
    filter[512] = 1;
    filter[2100] = 'A';
    title->m_edit.filters.push_back(filter);
    title->m_bOwnAudio = 1;
    title->m_music.m_strPath = W(dir_ / "song.mp2");
    title->GetChapter(3)->SetName(L"Middle", FALSE, 1);
    // A second title after the first shows that the first one's record is read exactly to its end.
    AddTitle(manager_->GetTitleRoot(), {0});
    const CString file = W(dir_ / "p.dfp");
    ASSERT_EQ(manager_->SaveProjectFile(file, nullptr, nullptr), 1);

    // The project is opened into an empty manager, so nothing found below can be left from the
    // titles above.
    manager_ = modeltest::FreshManager(&owner_, settings_);
    ASSERT_EQ(manager_->OpenProjectFile(file, nullptr, nullptr), 1);
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    ASSERT_EQ(root->GetButtonCount(), 2);
    auto* loaded = dynamic_cast<CDVDChapterMenu*>(root->GetButton(0));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetKind(), DVDITEM_MOVIE_CHAPTERS);
    EXPECT_EQ(loaded->GetChapterCount(), 7);
    ASSERT_NE(loaded->GetNextPage(), nullptr);
    EXPECT_EQ(loaded->GetNextPage()->GetButtonCount(), 1);
    // The seventh chapter is the one on the second page.
    EXPECT_EQ(loaded->GetChapter(6)->m_chapterTime, 12 * kSec);
    EXPECT_EQ(loaded->GetChapter(3)->GetCaption()->m_strText, CString(L"Middle"));
    // The mark is saved with the name; without it the next renumbering would replace the name.
    EXPECT_EQ(loaded->GetChapter(3)->m_bUserNamed, 1);
    EXPECT_EQ(loaded->GetMovieFilePath(), W(dir_ / "movie.mpg"));
    EXPECT_EQ(loaded->m_edit.inPoint, kSec);
    EXPECT_EQ(loaded->m_edit.outPoint, 25 * kSec);
    EXPECT_EQ(loaded->m_edit.timeValue, 7);
    EXPECT_EQ(loaded->m_edit.displayMode, 2);
    EXPECT_EQ(loaded->m_edit.fieldOrder, 1);
    ASSERT_EQ(loaded->m_edit.filters.size(), 1u);
    EXPECT_EQ(loaded->m_edit.filters[0], filter);
    EXPECT_EQ(loaded->m_bOwnAudio, 1);
    // The song does not exist either, but its path is still kept.
    EXPECT_EQ(loaded->GetMusicFilePath(), W(dir_ / "song.mp2"));
    // The movie is missing: the title stays but counts for nothing.
    EXPECT_EQ(loaded->m_bPresent, 0);
    EXPECT_EQ(loaded->GetEstimatedSize(), 0);
    EXPECT_EQ(dynamic_cast<CDVDChapterMenu*>(root->GetButton(1))->GetKind(), DVDITEM_MOVIE_SINGLE);
}

// Writes an older (format 8) page record of a one-chapter title after its kind and movie path.
void WriteOldPage(CArchive& ar, const char* face, const std::vector<BYTE>& record) {
    // The fields have no names or lengths in the file, so their order and widths are the format:
    // one value more or less here shifts all that follows.
    ar << LONG(1) << LONG(0) << LONG(0);                     // buttons, template, pattern
    ar << CString() << LONG(0) << LONG(0) << LONG(0) << CString();  // background, flags, picture
    ar << LONGLONG(0) << LONG(0) << CString();              // thumbnail time, poster
    ar << LONG(0) << CString(L"Text") << LONG(1) << CString(L"Old title");
    // The first font is the page text's and the second the button style's. Each takes 60 bytes:
    // five LONGs, eight single bytes and a face name of 32 ANSI characters, where the current
    // format has 92 bytes because its names are UTF-16.
    for (int font = 0; font < 2; ++font) {
        ar << LONG(-20) << LONG(0) << LONG(0) << LONG(0) << LONG(400);
        const BYTE b[8] = {0, 0, 0, 128, 0, 0, 0, 0};
        ar.Write(b, 8);
        char name[32] = {};
        // At most 31 characters are copied, so the last byte of the cleared array stays zero and
        // ends the name.
        std::strncpy(name, face, 31);
        ar.Write(name, 32);
        ar << DWORD(0x00FFFFFF) << LONG(1) << LONG(0);
    }
    ar << LONG(0) << CString() << LONG(0) << LONG(100);      // music
    // The duration, the in and out points and the time value; the 1 among the LONGs after them is
    // read back as the display mode.
    ar << LONGLONG(40 * kSec) << LONGLONG(0) << LONGLONG(40 * kSec) << LONGLONG(0) << LONG(0) << LONG(1) << LONG(0);
    // The number of filter records that follow.
    ar << LONG(1);
    // No size is written with the record, so the loader has to know it from the format number.
    ar.Write(record.data(), static_cast<UINT>(record.size()));
    ar << CString() << LONG(0);                             // own music
    // The one chapter announced by the button count at the front.
    ar << LONG(DVDITEM_CHAPTER) << LONGLONG(0) << LONGLONG(0) << CString(L"CHAPTER.BMP") << LONG(0)
       << CString(L"Chapter1");
    ar << LONG(0) << LONG(0);                               // no previous or next page
}

// An older 2356-byte filter record: the ANSI name in front of the settings or after them.
std::vector<BYTE> OldFilterRecord(bool nameInFront, const char* name) {
    DIGITALFILTERINFO info{};
    info.enabled = 1;
    info.kind = kFilterSharpness;
    info.sharpnessStrength = 0x21;
    info.sharpnessNeighbourhood = 1;
    // A value far along the array shows that the settings are carried over in their full length.
    info.columnValues[999] = 0xBEEF;
    uint8_t current[kFilterInfoBytes];
    WriteFilterInfo(info, current);
    // 256 bytes of ANSI name and 2100 of settings. The current record has 512 bytes of name in
    // front of the same settings, 2612 in all.
    std::vector<BYTE> record(2356, 0);
    // The name and the settings simply change places between the two layouts, at offsets 0 and 256
    // or at 2100 and 0.
    const size_t settings = nameInFront ? 256 : 0, text = nameInFront ? 0 : 2100;
    // The settings are the same bytes in old and current records, so they are taken from behind
    // the current record's 512-byte name.
    std::memcpy(record.data() + settings, current + 512, 2100);
    std::strncpy(reinterpret_cast<char*>(record.data() + text), name, 255);
    return record;
}

TEST_F(TitleTest, OlderRecordConvertsFontsAndFilters) {
    // Both layouts give one and the same current record: the name in UTF-16 at the front, every
    // setting at its own offset.
    DIGITALFILTERINFO want{};
    // These settings must stay the same as those in OldFilterRecord, or the comparison below means
    // nothing.
    want.enabled = 1;
    want.kind = kFilterSharpness;
    want.sharpnessStrength = 0x21;
    want.sharpnessNeighbourhood = 1;
    want.columnValues[999] = 0xBEEF;
    SetFilterName(&want, L"Sharpen");
    std::vector<BYTE> expected(kFilterInfoBytes);
    WriteFilterInfo(want, expected.data());
    for (bool front : {true, false}) {
        SCOPED_TRACE(front ? "name in front" : "name after the settings");
        const fs::path path = dir_ / "old.bin";
        {
            // The inner block closes the file before it is opened again for reading.
            CFile file(W(path), CFile::modeCreate | CFile::modeWrite);
            CArchive ar(&file, CArchive::store);
            WriteOldPage(ar, "Arial", OldFilterRecord(front, "Sharpen"));
            // Writes out what the archive still buffers; the file has to be open for it.
            ar.Close();
        }
        CFile file(W(path), CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        auto* title = new CDVDChapterMenu;
        // The record begins after the kind and the movie path, so the title has to be made here
        // and Load fills in the rest.
        ASSERT_EQ(title->CreateForMovie(manager_->GetTitleRoot(), 0, L"", 0), 1);
        ASSERT_EQ(manager_->GetTitleRoot()->InsertButton(title, 0), 1);
        // The 8 selects the older layout with its ANSI names and shorter filter records.
        ASSERT_EQ(title->Load(ar, W(dir_), nullptr, nullptr, 8), 1);
        EXPECT_EQ(CString(title->GetText(0)->m_font.lfFaceName), CString(L"Arial"));
        EXPECT_EQ(CString(title->m_buttonStyle.font.lfFaceName), CString(L"Arial"));
        EXPECT_EQ(title->GetCaption()->m_strText, CString(L"Old title"));
        ASSERT_EQ(title->m_edit.filters.size(), 1u);
        const std::vector<BYTE>& r = title->m_edit.filters[0];
        // Compared whole, so the converted name, the zeros behind it and all the settings have to
        // match.
        EXPECT_EQ(r, expected);
        // Read back, the enabled record makes an entry that is active at once.
        DIGITALFILTERINFO read{};
        ASSERT_TRUE(ReadFilterInfo(r.data(), r.size(), &read));
        CDigitalFilter entry(read);
        EXPECT_EQ(entry.GetName(), L"Sharpen");
        EXPECT_EQ(entry.info->active, 1);
        EXPECT_EQ(title->m_edit.displayMode, 1);
        EXPECT_EQ(title->GetChapterCount(), 1);
    }
}

// A damaged count must end the load as a failure and must not make it read or reserve without
// limit. Seven buttons are one more than a chapter page holds, 100000 filters have no data behind
// them, and -1 is no count at all.
TEST_F(TitleTest, DamagedRecordsLoadAsFailures) {
    struct Row {
        const char* name;
        LONG buttons, filters;
    } rows[] = {{"too many buttons", 7, 0}, {"filters past the end", 1, 100000}, {"negative filters", 1, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path path = dir_ / "bad.bin";
        {
            CFile file(W(path), CFile::modeCreate | CFile::modeWrite);
            CArchive ar(&file, CArchive::store);
            // Apart from the counts the fields are zero or empty, so the failure has its cause in
            // the row's count.
            ar << row.buttons << LONG(0) << LONG(0) << CString() << LONG(0) << LONG(0) << LONG(0) << CString();
            ar << LONGLONG(0) << LONG(0) << CString() << LONG(0) << CString() << LONG(0) << CString();
            for (int font = 0; font < 2; ++font) {
                // The fonts of format 9: 28 bytes of numbers and 32 UTF-16 characters of face
                // name.
                std::vector<BYTE> f(92, 0);
                ar.Write(f.data(), 92);
                ar << DWORD(0) << LONG(0) << LONG(0);
            }
            ar << LONG(0) << CString() << LONG(0) << LONG(0);
            ar << LONGLONG(0) << LONGLONG(0) << LONGLONG(0) << LONGLONG(0) << LONG(0) << LONG(0) << LONG(0);
            ar << row.filters;
            ar.Close();
        }
        CFile file(W(path), CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        CDVDChapterMenu title;
        int result = 1;
        // A load may fail in two ways, by answering 0 or by an exception such as the archive's at
        // the end of the file; both count as the same refusal.
        try {
            result = title.LoadPage(ar, W(dir_), nullptr, nullptr, 9);
        } catch (CException* e) {
            // The exception object releases itself through Delete, not through the delete
            // operator.
            e->Delete();
            result = 0;
        }
        EXPECT_EQ(result, 0);
    }
}

}  // namespace

namespace {

TEST_F(TitleTest, ThumbnailNamesAreUniqueAndReserved) {
    std::set<std::wstring> names;
    for (int i = 0; i < 50; ++i) {
        const CString name = CDVDChapterMenu::MakeThumbnailName();
        ASSERT_FALSE(name.IsEmpty());
        // The name has to start with the project folder and the Tmp prefix, not merely contain
        // them.
        EXPECT_EQ(name.Find(W(dir_) + L"\\Tmp"), 0);
        EXPECT_EQ(name.Right(4), CString(L".bmp"));
        EXPECT_TRUE(names.insert(name.GetString()).second) << "made twice within a second";
        std::wstring native = name.GetString();
        // The model's names use backslashes, which the file system here does not take as
        // separators.
        for (wchar_t& c : native)
            if (c == L'\\') c = L'/';
        EXPECT_TRUE(fs::exists(native)) << "the name is taken at once";
    }
}

TEST_F(TitleTest, OlderTitleDescription) {
    CDVDChapterMenu* title = AddTitle(manager_->GetTitleRoot(), {}, 40 * kSec);
    const fs::path path = dir_ / "extra.bin";
    {
        CFile file(W(path), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        // An older description is a text of in and out points in seconds, followed by the time of
        // the title's picture.
        ar << CString(L"1.5,-1") << 2.7;
        ar << CString(L"-1,12") << 0.0;
        ar.Close();
    }
    CFile file(W(path), CFile::modeRead);
    CArchive ar(&file, CArchive::load);
    // The codes of the first current-format files had no description.
    EXPECT_EQ(title->LoadExtra(ar, W(dir_), nullptr, nullptr, 5, L"pic.bmp", L"Old"), 0);
    ASSERT_EQ(title->LoadExtra(ar, W(dir_), nullptr, nullptr, 1, L"pic.bmp", L"Holiday"), 1);
    // The in point of 1.5 s is kept exactly, while the picture's time is cut to whole seconds, so
    // 2.7 becomes 2. An out point of -1 means none was set and leaves the title's 40 s.
    EXPECT_EQ(title->m_edit.inPoint, 15000000);
    EXPECT_EQ(title->m_edit.outPoint, 40 * kSec);
    EXPECT_EQ(title->m_itemImageTime, 2 * kSec);
    EXPECT_EQ(title->GetThumbnailSource(), W(dir_) + L"\\pic.bmp");
    EXPECT_EQ(title->GetCaption()->m_strText, CString(L"Holiday"));
    EXPECT_EQ(title->m_bUserNamed, 1);
    EXPECT_EQ(title->GetText(0)->m_strText, CString(L"Holiday"));
    // Reads the second description: here the in point is the -1, which puts it back to the start,
    // and the out point is 12 s.
    ASSERT_EQ(title->LoadExtra(ar, W(dir_), nullptr, nullptr, 0, L"pic.bmp", L"Again"), 1);
    EXPECT_EQ(title->m_edit.inPoint, 0);
    EXPECT_EQ(title->m_edit.outPoint, 12 * kSec);
}

}  // namespace

namespace {

TEST_F(TitleTest, OldArchiveMovieTitleIsImported) {
    const fs::path dap = dir_ / "old.dap";
    {
        CFile file(W(dap), CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        // The archive has no field names, so these lines have to follow the older format's order
        // exactly.
        ar << CString(L"1, 5, 0, 0") << CString(L"1") << CString(L"1") << CString(L"extra");
        ar << CString(L"Old") << CString(L"") << CString(L"") << LONG(2) << LONG(0);
        // The root page: template, caption strings, background and picture, two 60-byte fonts
        // with their colours, shadows, music, one child.
        ar << LONG(4) << LONG(1) << CString(L"Root") << CString(L"Root") << CString(L"none.bmp") << CString(L"");
        // Two fonts of 60 bytes with ANSI face names, each followed by its colour.
        for (int font = 0; font < 2; ++font) {
            ar << LONG(-20) << LONG(0) << LONG(0) << LONG(0) << LONG(400);
            const BYTE b[8] = {};
            ar.Write(b, 8);
            char name[32] = "Gothic";
            ar.Write(name, 32);
            ar << DWORD(0xFF);
        }
        ar << LONG(1) << LONG(1) << LONG(0) << CString() << LONG(1);
        // The one child: its kind, picture, caption and movie path, then the description that
        // LoadExtra reads.
        ar << LONG(1) << CString(L"pic.bmp") << CString(L"Trip") << CString(W(dir_ / "gone.mpg"));
        ar << CString(L"2,-1") << 1.0;
        ar.Close();
    }
    // The same call opens both kinds of project file; the older one becomes a tree of today's
    // titles.
    ASSERT_EQ(manager_->OpenProjectFile(W(dap), nullptr, nullptr), 1);
    CDVDCommonMenu* root = manager_->GetTitleRoot();
    ASSERT_EQ(root->GetButtonCount(), 1);
    auto* title = dynamic_cast<CDVDChapterMenu*>(root->GetButton(0));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetCaption()->m_strText, CString(L"Trip"));
    EXPECT_EQ(title->GetMovieFilePath(), W(dir_ / "gone.mpg"));
    EXPECT_EQ(title->m_bPresent, 0) << "a placeholder for the missing movie";
    // "2,-1" sets the in point to 2 s, and the 1.0 after it is the picture's time. The picture's
    // bare file name is taken as lying in the project's folder.
    EXPECT_EQ(title->m_edit.inPoint, 2 * kSec);
    EXPECT_EQ(title->m_itemImageTime, kSec);
    EXPECT_EQ(title->GetThumbnailSource(), W(dir_) + L"\\pic.bmp");
}

}  // namespace

namespace {

TEST_F(TitleTest, SourceStateFollowsTheEdit) {
    // The last two numbers are the expected answers. Trimming touches both streams; a time value
    // or an active filter touches the video alone, and own music the audio alone.
    struct Row {
        const char* name;
        int videoCompliant, audioCompliant;
        int64_t timeValue;
        bool trimmed, filter, ownMusic;
        int videoNeeds, audioNeeds;
    } rows[] = {
        {"untouched", 1, 1, 0, false, false, false, 0, 0},
        {"video not compliant", 0, 1, 0, false, false, false, 1, 0},
        {"time value set", 1, 1, 5, false, false, false, 1, 0},
        {"trimmed", 1, 1, 0, true, false, false, 1, 1},
        {"an active filter", 1, 1, 0, false, true, false, 1, 0},
        {"own music", 1, 1, 0, false, false, true, 0, 1},
        {"audio not compliant", 1, 0, 0, false, false, false, 0, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CDVDChapterMenu* title = AddTitle(manager_->GetTitleRoot(), {}, 30 * kSec);
        title->m_streams.videoCompliant = r.videoCompliant;
        title->m_streams.audioCompliant = r.audioCompliant;
        title->m_edit.timeValue = r.timeValue;
        if (r.trimmed) title->m_edit.inPoint = kSec;
        std::vector<BYTE> filter(2612, 0);
        // Setting the third byte makes the word 0x00010000, so a test that looked at its first
        // byte or first half alone would take the filter for inactive.
        filter[514] = r.filter ? 1 : 0;  // the word at byte 512
        // Every row has a filter record, so one that is merely there, without being active, must
        // not call for encoding.
        title->m_edit.filters.push_back(filter);
        title->m_bOwnAudio = r.ownMusic ? 1 : 0;
        // Every row also has a music path; the own-audio flag decides whether it counts.
        title->m_music.m_strPath = L"song.mp2";
        EXPECT_EQ(title->UpdateSourceState(), r.videoNeeds);
        EXPECT_EQ(title->m_streams.audioNeedsConversion, r.audioNeeds);
    }
}

// A movie or a song declaring a length the program cannot hold (a Matroska file of 10^15
// ms, past 64 bits in 100-ns units) is refused as a file of an invalid format: the title is
// not taken and the music has no length, so no estimate goes negative. The longest length
// the program holds is taken.
TEST_F(TitleTest, LengthsPastWhatTheProgramHoldsAreRefused) {
    CoInitialize(nullptr);
    // The two middle cases lie on either side of the largest signed 32-bit number of milliseconds,
    // 2,147,483,647.
    const struct {
        double milliseconds;
        bool taken;
    } cases[] = {{1e15, false}, {2147484000.0, false}, {2147483000.0, true}, {5000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.milliseconds << " ms");
        for (bool video : {true, false}) {
            // A movie and a song are made for each case and overwrite those of the case before.
            const fs::path file = dir_ / (video ? "movie.mkv" : "song.mkv");
            const crafted::Bytes bytes = crafted::MatroskaDeclaring(c.milliseconds, video);
            std::ofstream(file, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        const int64_t units = static_cast<int64_t>(c.milliseconds) * 10000;
        // The constructor measures the file itself; a refused movie leaves the length at 0 instead
        // of keeping the declared one.
        CDVDChapterMenu title(W(dir_ / "movie.mkv"));
        EXPECT_EQ(title.m_edit.accepted, c.taken ? 1 : 0);
        EXPECT_EQ(title.m_edit.duration, c.taken ? units : 0);
        CMusic music;
        EXPECT_EQ(music.SetFile(W(dir_ / "song.mkv")), c.taken ? 1 : 0);
        EXPECT_EQ(music.GetDuration(), c.taken ? units : 0);
        EXPECT_GE(music.EstimateDiscSize(), 0);
    }
    CoUninitialize();
}

TEST_F(TitleTest, EstimatedSizeBySourceOptionsAndPreset) {
    const fs::path movie = dir_ / "movie.mpg";
    { std::ofstream(movie, std::ios::binary) << std::string(1000000, 'x'); }
    // Size in packs of 2048 bytes: bits to bytes, then divided by the payload of one pack. It
    // works in floating point, so the result keeps its fraction.
    auto packs = [](double s, double rate, double payload) { return ((rate * s + 7) / 8 + payload - 1) / payload * 2048; };
    // The converted audio's packs are counted in integers.
    auto packsInt = [](int64_t s, int64_t rate, int64_t payload) {
        // The integer divisions cut to whole bytes and whole packs. 20 s at 256,000 bits/s are
        // 640,000 bytes, which at 2017 bytes a pack need 318 packs, or 651,264 bytes.
        return static_cast<double>(((s * rate + 7) / 8 + payload - 1) / payload * 2048);
    };
    // Both audio codes stand for 192 kbit/s in their own tables. Preset 7 counts the video at
    // 2,000,000 bits/s and preset 0 at 8,000,000. The last row shows LPCM counted as MPEG audio
    // although the stream itself is not marked for conversion.
    struct Row {
        const char* name;
        bool mpeg;
        int quality;
        int audioKind, audioCode, audioNeeds, videoNeeds;
        double expected;  // without the navigation packs
    } rows[] = {
        // A kept AC-3 track is part of the kept source file: the two cancel.
        {"AC-3 and video kept", true, 1, MEDIA_STREAM_AC3, 20, 0, 0, 1000000},
        {"MPEG audio kept without the option: LPCM, the file less its own audio", false, 1, MEDIA_STREAM_MPEG_AUDIO, 10,
         0, 0, packsInt(20, 1536000, 2010) + 1000000 - packs(20, 192000, 2017)},
        {"both converted at preset 7", true, 7, MEDIA_STREAM_MPEG_AUDIO, 10, 1, 1,
         packsInt(20, 256000, 2017) + ((2000000.0 * 20 + 7) / 8 + 2011) / 2012 * 2048},
        {"LPCM with the option counts as MPEG", true, 0, MEDIA_STREAM_LPCM, 0, 0, 1,
         packsInt(20, 256000, 2017) + ((8000000.0 * 20 + 7) / 8 + 2011) / 2012 * 2048},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The option and the preset are read from the manager when the size is asked for, so they
        // are set anew for each row.
        manager_->SetUseMpegAudio(r.mpeg);
        manager_->m_nVideoQuality = r.quality;
        CDVDChapterMenu* title = AddTitle(manager_->GetTitleRoot(), {}, 20 * kSec);
        TitleStreamState& s = title->m_streams;
        s.videoCompliant = 1;  // a source that may go onto the disc: the flag below decides
        s.audioCount = 1;
        s.audio.kind = static_cast<BYTE>(r.audioKind);
        // The bit rate code sits in a different header field for each format, so only the one of
        // the row's kind is filled in.
        if (r.audioKind == MEDIA_STREAM_AC3) s.audio.ac3.frmsizecod = static_cast<BYTE>(r.audioCode);
        if (r.audioKind == MEDIA_STREAM_MPEG_AUDIO) s.audio.audio.bitrateIndex = static_cast<DWORD>(r.audioCode);
        s.audioNeedsConversion = r.audioNeeds;
        s.videoNeedsEncode = r.videoNeeds;
        // A navigation pack for each 0.4 s and one more: 20 s add 51 packs, 104,448 bytes. The
        // first row therefore expects 1,104,448. The sum is cut to a whole number once, at the
        // very end.
        EXPECT_EQ(title->GetEstimatedSize(), static_cast<LONGLONG>(r.expected + (20 / 0.4 + 1) * 2048));
    }
    // Nothing for a title that is not on the disc, or whose kept source is gone.
    CDVDChapterMenu* title = AddTitle(manager_->GetTitleRoot(), {}, 20 * kSec);
    title->m_streams.videoCompliant = 1;
    // The movie file is still there at this point, so the flag alone has to bring the size to 0.
    title->m_bPresent = 0;
    EXPECT_EQ(title->GetEstimatedSize(), 0);
    title->m_bPresent = 1;
    // Now the flag is set and the file is gone: the size is taken from the disk at each call, not
    // remembered from an earlier one.
    fs::remove(movie);
    EXPECT_EQ(title->GetEstimatedSize(), 0);
}

}  // namespace
