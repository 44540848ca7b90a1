// The picture page's build: a grouping list's tree becomes menus and slide-show titles through
// the wizard frame (99 slides a title, "<day>_NN" for the further ones), the disc estimate of a
// tree, and the picture backup that mirrors the tree inside its folder.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/model/tests/recording_owner.h"
#include "app/model/titles.h"
#include "app/pictures/dib/dib.h"
#include "app/wizard/ez_picture_build.h"
#include "app/wizard/tests/menu_tree_readers.h"
#include "app/wizard/tests/wizard_test_support.h"
#include "platform/base/text.h"

using namespace wiztest;
namespace fs = std::filesystem;

namespace {

// Builds wizard menus from small generated picture sets and compares the result with short text
// shapes. The fixture keeps one hidden tree control and one seed bitmap; a test fills the tree
// through a day list or a folder list, and Built then estimates it, builds it into the frame and
// reads the root menu back as text. The list must be made and reset before its items are used,
// because both kinds of list work on the same tree_. The remaining tests call the estimate, the
// backup and the folder naming directly.
class WizardPictureBuild : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        manager_ = modeltest::FreshManager(&owner_, modeltest::Settings(CTVStandard::NTSC, frametest::Win(temp_)));
        StartMode(EZMODE_PICTURE);
        ASSERT_TRUE(tree_.Create(WS_CHILD | TVS_HASLINES, CRect(0, 0, 200, 200), &main_, 10580));
        // One small picture that the numbered pictures copy.
        CDIB dib;
        ASSERT_TRUE(dib.Create(32, 24));
        ASSERT_TRUE(dib.SaveBMP24(frametest::Win(temp_ + "/seed.bmp")));
    }
    void TearDown() override
    {
        // The lists hold a pointer to tree_, so they go before the control is destroyed.
        date_.reset();
        dir_.reset();
        // TearDown also runs after a failed assertion in SetUp, when the tree may not have been
        // created yet.
        if (tree_.m_hWnd) tree_.DestroyWindow();
        WizardTest::TearDown();
    }
    // `count` distinct pictures in `folder`, as Windows paths.
    std::vector<std::wstring> Pictures(const std::string& folder, int count, const std::string& stem = "p")
    {
        fs::create_directories(folder);
        std::vector<std::wstring> out;
        for (int i = 0; i < count; ++i) {
            // Counting from 1000 keeps the numbers equally wide, so name order equals number
            // order: p1000.bmp, p1001.bmp and so on.
            const std::string path = folder + "/" + stem + std::to_string(1000 + i) + ".bmp";
            fs::copy_file(temp_ + "/seed.bmp", path, fs::copy_options::overwrite_existing);
            out.push_back(frametest::Win(path).GetString());
        }
        return out;
    }
    CPicDateList* DateList()
    {
        // The new list is constructed before the assignment destroys the previous one; Reset runs
        // last, when the old list can no longer touch the tree.
        date_ = std::make_unique<CPicDateList>(&tree_);
        date_->Reset();
        return date_.get();
    }
    CPicDirList* DirList()
    {
        dir_ = std::make_unique<CPicDirList>(&tree_);
        dir_->Reset();
        return dir_.get();
    }
    // Estimates, builds and returns the shape of the root menu. In a shape, "name[n]" is a title
    // with n slides and "name{...}" a menu with its contents. `interval` is in seconds.
    std::string Built(CPicListBase* list, int interval = 1)
    {
        int total = 0;
        // The byte result is ignored here; the call is made for the picture count, which BuildTree
        // takes as its total.
        CEZPictureBuild::EstimateItemBytes(list, tree_.GetRootItem(), interval, FALSE, &total);
        CEZPictureBuild build(frame_.get(), list, nullptr);
        EXPECT_TRUE(build.BuildTree(total, interval));
        // Building leaves the done count at 0. The backup test below expects BackupPictures to
        // raise it, by one for each picture.
        EXPECT_EQ(build.m_nProgressDone, 0);
        return Shape(frame_->GetRootMenu());
    }

    modeltest::RecordingOwner owner_;
    CDVDItemManager* manager_ = nullptr;
    CTreeCtrl tree_;
    // Making a folder list does not destroy the date list, so both can point to tree_ at once; a
    // test should go on with the one it reset last.
    std::unique_ptr<CPicDateList> date_;
    std::unique_ptr<CPicDirList> dir_;
};

// The first title keeps the plain day name and the further ones count from _01: 250 pictures give
// 99 + 99 + 52 slides in 07日, 07日_01 and 07日_02.
TEST_F(WizardPictureBuild, DayItemsSplitIntoTitlesOf99Slides)
{
    struct Case {
        int pictures;
        std::string shape;
    } cases[] = {
        {99, "2005年{03月{07日[99]}}"},
        {150, "2005年{03月{07日[99] 07日_01[51]}}"},
        {250, "2005年{03月{07日[99] 07日_01[99] 07日_02[52]}}"},
    };
    // All cases build into the same frame, and each expected shape holds just its own pictures, so
    // a build must not add to the menus of the one before.
    for (const Case& c : cases) {
        CPicDateList* list = DateList();
        HTREEITEM day = list->FindOrCreateDay(2005, 3, 7);
        for (const std::wstring& p : Pictures(temp_ + "/day" + std::to_string(c.pictures), c.pictures))
            ASSERT_EQ(list->AddPicture(day, p.c_str()), 0);
        EXPECT_EQ(Built(list), c.shape) << c.pictures;
    }
}

TEST_F(WizardPictureBuild, DateAndFolderTreesBecomeMenusAndTitles)
{
    {
        // Two days of one month and a day of another year; the interval index 4 is 5 seconds.
        CPicDateList* list = DateList();
        list->AddPicture(list->FindOrCreateDay(2005, 3, 7), Pictures(temp_ + "/a", 1)[0].c_str());
        list->AddPicture(list->FindOrCreateDay(2005, 3, 9), Pictures(temp_ + "/b", 1)[0].c_str());
        // Two files are made but just the second is added, hence 31日[1]. This year is added last
        // and still expected first, so the tree has to order its years.
        list->AddPicture(list->FindOrCreateDay(2004, 12, 31), Pictures(temp_ + "/c", 2)[1].c_str());
        EXPECT_EQ(Built(list, 4 + 1), "2004年{12月{31日[1]}} 2005年{03月{07日[1] 09日[1]}}");
        std::vector<int> times;
        SlideTimes(frame_->GetRootMenu(), &times);
        // Three titles with one slide each give three entries, all with the 5 seconds passed to
        // Built.
        EXPECT_EQ(times, std::vector<int>({5, 5, 5}));
    }
    {
        // A folder root with pictures and no sub-folders is one title in the root menu.
        CPicDirList* list = DirList();
        for (const std::wstring& p : Pictures(temp_ + "/r", 3)) list->AddPicture(tree_.GetRootItem(), p.c_str());
        EXPECT_EQ(Built(list), "ルートメニュー[3]");
    }
    {
        // A root without pictures becomes a sub-menu "ルートメニュー"; a folder with sub-folders and
        // pictures a menu holding its own title.
        CPicDirList* list = DirList();
        // These calls just put files on disk; the pictures enter the tree through AddPath below.
        // day1 is never added by itself and has to come in with its parent, trip.
        Pictures(temp_ + "/tree/trip", 2);
        Pictures(temp_ + "/tree/trip/day1", 1);
        Pictures(temp_ + "/tree/zoo", 1);
        ASSERT_EQ(list->AddPath(frametest::Win(temp_ + "/tree/trip").GetString(), nullptr), 0);
        ASSERT_EQ(list->AddPath(frametest::Win(temp_ + "/tree/zoo").GetString(), nullptr), 0);
        EXPECT_EQ(Built(list), "ルートメニュー{trip{trip[2] day1[1]} zoo[1]}");
        // With pictures in the root too, the root's title and its children share the root menu.
        list->AddPicture(tree_.GetRootItem(), Pictures(temp_ + "/r2", 1)[0].c_str());
        // The same list is built a second time. One picture in the root is enough to drop the
        // enclosing ルートメニュー{...} level.
        EXPECT_EQ(Built(list), "ルートメニュー[1] trip{trip[2] day1[1]} zoo[1]");
    }
}

TEST_F(WizardPictureBuild, EstimateCountsPicturesIntervalAndBundledFiles)
{
    CPicDirList* list = DirList();
    HTREEITEM root = tree_.GetRootItem();
    int total = 0;
    // A root without pictures is still estimated at 210,944 bytes while the count stays 0. The
    // cases below are exact multiples of the cost per picture, so this amount is not added on top
    // of pictures.
    EXPECT_EQ(CEZPictureBuild::EstimateItemBytes(list, root, 1, FALSE, &total), 210944);
    EXPECT_EQ(total, 0);
    fs::create_directories(temp_ + "/big");
    for (int i = 0; i < 10; ++i) {
        const std::string path = temp_ + "/big/" + std::to_string(i) + ".jpg";
        // The estimate needs the file size, not a readable image, so filler bytes will do. The
        // temporary stream closes at the end of the statement, so all 100,000 bytes are written
        // before the picture is added.
        std::ofstream(path, std::ios::binary) << std::string(100000, 'x');
        list->AddPicture(root, frametest::Win(path).GetString());
    }
    list->AddPicture(root, L"C:\\gone\\away.jpg");  // counts as a picture, its file as 0 bytes
    struct Case {
        int interval;
        BOOL bundle;
        __int64 bytes;
    } cases[] = {
        {1, FALSE, 11 * 214016},
        {1, TRUE, 11 * 214016 + 10 * 101023},
        {10, FALSE, 11 * __int64((10 / 0.4 + 1) * 2048 + 206848)},
    };
    // At 1 second a picture costs (1 / 0.4 + 1) x 2048 + 206848 = 214,016 bytes; at 10 seconds 26
    // x 2048 + 206848 = 260,096. Bundling adds 100,000 + 1023 for each of the ten real files and
    // nothing for the vanished one, not even the 1023.
    for (const Case& c : cases) {
        // Cleared before each call, so that the 11 expected below is the count of a single run.
        total = 0;
        EXPECT_EQ(CEZPictureBuild::EstimateItemBytes(list, root, c.interval, c.bundle, &total), c.bytes) << c.interval;
        EXPECT_EQ(total, 11);
    }
    // Ten pictures of one second: 2,140,160 bytes, 2 MB, 0 % of DVD 4.7 GB.
    EXPECT_EQ(CEZPictureBuild::UsagePercent(10 * 214016, 4198.4), 0);
    EXPECT_EQ(CEZPictureBuild::UsagePercent(__int64(700) * 1024 * 1024, 700.0), 100);
    // 351 of 700 MB is 50.14 %, reported as 50.
    EXPECT_EQ(CEZPictureBuild::UsagePercent(__int64(351) * 1024 * 1024, 700.0), 50);
}

TEST_F(WizardPictureBuild, BackupMirrorsTheTreeInsideItsFolder)
{
    CPicDirList list(&tree_);
    list.Reset();
    // Item names lose the part from the last dot on, so a.1 and a.2 both become "a" and collide.
    // Different file stems show which source folder ended up where.
    Pictures(temp_ + "/src/...x", 1, "dots");
    Pictures(temp_ + "/src/a.1", 1, "first");
    Pictures(temp_ + "/src/a.2/inner", 2, "deep");
    for (const char* name : {"...x", "a.1", "a.2"})
        ASSERT_EQ(list.AddPath(frametest::Win(temp_ + "/src/" + name).GetString(), nullptr), 0);
    const std::string backup = temp_ + "/work/PictureBackUp";
    // A leftover from an earlier backup: old.jpg is absent from the expected files, so
    // BackupPictures has to empty the folder first.
    fs::create_directories(backup + "/stale");
    std::ofstream(backup + "/stale/old.jpg") << "old";
    CEZPictureBuild build(frame_.get(), &list, nullptr);
    // Set by hand because BuildTree does not run here: 1 + 1 + 2 pictures.
    build.m_nProgressTotal = 4;
    ASSERT_TRUE(build.BackupPictures(frametest::Win(backup) + L"\\"));
    std::vector<std::string> files;
    // The walk starts one level above the backup folder, so a file written beside that folder
    // would show up as well.
    for (const auto& e : fs::recursive_directory_iterator(temp_ + "/work"))
        if (e.is_regular_file()) files.push_back(fs::relative(e.path(), temp_ + "/work").string());
    // Directory iteration has no fixed order. In byte order "a (2)" comes before "a/", since a
    // space sorts below a slash.
    std::sort(files.begin(), files.end());
    // "...x" names its item "..", which becomes "_" on disk; the two "a" items stay apart.
    EXPECT_EQ(files, std::vector<std::string>({
                         "PictureBackUp/ルートメニュー/_/dots1000.bmp",
                         "PictureBackUp/ルートメニュー/a (2)/inner/deep1000.bmp",
                         "PictureBackUp/ルートメニュー/a (2)/inner/deep1001.bmp",
                         "PictureBackUp/ルートメニュー/a/first1000.bmp",
                     }));
    EXPECT_EQ(build.m_nProgressDone, 4);
    // A vanished picture fails the backup.
    list.AddPicture(tree_.GetRootItem(), L"C:\\gone\\away.jpg");
    EXPECT_FALSE(build.BackupPictures(frametest::Win(backup)));
}

TEST_F(WizardPictureBuild, BackupFolderNamesStayInsideTheirParent)
{
    // Names made up of nothing or of one or two dots become "_", since they would otherwise point
    // to the parent folder or above it. Dots inside a longer name may stay once the separators are
    // replaced: a\..\b becomes a_.._b. A null set turns off the check for duplicates.
    struct Case {
        const wchar_t* text;
        const wchar_t* name;
    } cases[] = {{L"", L"_"}, {L".", L"_"}, {L"..", L"_"}, {L"a\\..\\b", L"a_.._b"}, {L"x:y/z", L"x_y_z"},
                 {L"07日", L"07日"}};
    for (const Case& c : cases) EXPECT_EQ(CEZPictureBuild::BackupFolderName(c.text, nullptr), CString(c.name)) << c.text;
    std::set<CString> taken;
    EXPECT_EQ(CEZPictureBuild::BackupFolderName(L"a", &taken), CString(L"a"));
    // The comparison ignores case, as Windows file names do, but the result keeps the case it was
    // given. The function records each name it returns, so the next "a" finds both "a" and "A (2)"
    // taken and gets 3.
    EXPECT_EQ(CEZPictureBuild::BackupFolderName(L"A", &taken), CString(L"A (2)"));
    EXPECT_EQ(CEZPictureBuild::BackupFolderName(L"a", &taken), CString(L"a (3)"));
    EXPECT_EQ(CEZPictureBuild::BackupFolderName(L"..", &taken), CString(L"_"));
    // Duplicates are judged after replacement: ".." has already taken "_", so the empty name gets
    // a number.
    EXPECT_EQ(CEZPictureBuild::BackupFolderName(L"", &taken), CString(L"_ (2)"));
}

}  // namespace
