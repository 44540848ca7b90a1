// The picture page through the wizard frame to the project on JPEG pictures made by ImageMagick
// with shooting dates written by exiftool: the pictures dropped on the page become a menu per
// year and month and titles of at most 99 slides per day at the chosen interval, and the
// backup folder mirrors the tree with copies equal to the sources (a folder named "...x"
// stays inside it); with the toggle off the backup folder is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/frame/sys_settings.h"
#include "app/wizard/ez_picture_page.h"
#include "app/wizard/tests/menu_tree_readers.h"
#include "app/wizard/tests/wizard_test_support.h"
#include "platform/base/text.h"
#include "platform/gui/shell/winmem.h"
#include "platform/kernel/path.h"

using namespace wiztest;
namespace fs = std::filesystem;

namespace {

bool OnCi() { return std::getenv("CI") && std::string(std::getenv("CI")) == "true"; }
bool Have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }
int Shell(const std::string& cmd) { return std::system(cmd.c_str()); }

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file below a folder, as paths relative to it.
std::vector<std::string> FilesBelow(const fs::path& folder)
{
    std::vector<std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), folder).string());
    std::sort(out.begin(), out.end());
    return out;
}

class WizardPicturePageTool : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        convert_ = Have("magick") ? "magick" : "/usr/bin/convert";
        for (const std::string& tool : {std::string("exiftool"), convert_})
            if (!Have(tool)) missing_ += " " + tool;
    }
    bool NeedTools()
    {
        if (missing_.empty()) return true;
        if (OnCi()) ADD_FAILURE() << "missing:" << missing_;
        return false;
    }
    // A JPEG drawn by ImageMagick with its shooting date ("YYYY:MM:DD hh:mm:ss") set by exiftool.
    bool MakeJpeg(const std::string& path, const std::string& colour, const std::string& date)
    {
        fs::create_directories(fs::path(path).parent_path());
        return Shell(convert_ + " -size 64x48 gradient:" + colour + "-white '" + path + "' >/dev/null 2>&1") == 0 &&
               Shell("exiftool -q -overwrite_original '-DateTimeOriginal=" + date + "' '" + path + "'") == 0;
    }
    // `count` copies of one dated JPEG, named name0000.jpg...
    std::vector<std::string> Copies(const std::string& source, const std::string& folder, const std::string& name,
                                    int count)
    {
        fs::create_directories(folder);
        std::vector<std::string> out;
        for (int i = 0; i < count; ++i) {
            char number[16];
            std::snprintf(number, sizeof(number), "%04d", i);
            const std::string path = folder + "/" + name + number + ".jpg";
            fs::copy_file(source, path, fs::copy_options::overwrite_existing);
            out.push_back(path);
        }
        return out;
    }
    CEZWizardPicture* OpenPage(int grouping)
    {
        StartMode(EZMODE_PICTURE);
        auto* title = dynamic_cast<CEZWizardPicTitleDlg*>(frame_->GetPageOfRole(EZPAGE_PIC_TITLE));
        if (!title) return nullptr;
        title->m_titleEdit.SetWindowText(L"holiday");
        ClickItem(title->m_hWnd, grouping == 0 ? IDC_EZT_BY_DATE : IDC_EZT_BY_FOLDER);
        Pump();
        ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
        Pump();
        return dynamic_cast<CEZWizardPicture*>(frame_->GetPageOfRole(EZPAGE_PICTURE));
    }
    void Drop(CEZWizardPicture* page, const std::vector<std::string>& paths)
    {
        std::vector<std::wstring> wide;
        for (const std::string& p : paths) wide.push_back(frametest::Win(p).GetString());
        RECT r{};
        page->m_tree.GetWindowRect(&r);
        ASSERT_TRUE(plat::gui::DropExternalFiles(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, wide));
        Pump();
    }
    fs::path BackupFolder()
    {
        return fs::path(plat::ToNativePath(std::wstring_view(CSysSettings::GetInstance()->GetPictureBackupFolder().GetString())));
    }

    std::string convert_;
    std::string missing_;
};

// 150 pictures of one day and one of another year, dropped as a folder and a file, built at an
// interval of 5 s (entry 4); the backup holds equal copies in year/month/day folders.
TEST_F(WizardPicturePageTool, DatedPicturesBecomeMenusTitlesAndABackup)
{
    if (!NeedTools()) GTEST_SKIP() << "missing:" << missing_;
    const std::string root = Dir("dated");
    ASSERT_TRUE(MakeJpeg(root + "/src/march.jpg", "orange", "2005:03:07 10:30:00"));
    ASSERT_TRUE(MakeJpeg(root + "/src/january.jpg", "skyblue", "2006:01:02 09:00:00"));
    const std::vector<std::string> march = Copies(root + "/src/march.jpg", root + "/trip", "holiday_picture_", 150);
    CEZWizardPicture* page = OpenPage(0);
    ASSERT_NE(page, nullptr);
    Drop(page, {root + "/trip", root + "/src/january.jpg"});
    page->m_cmbInterval.SetCurSel(4);
    page->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EZP_INTERVAL, CBN_SELCHANGE),
                      reinterpret_cast<LPARAM>(page->m_cmbInterval.m_hWnd));
    EXPECT_EQ(page->GetTotalPictures(), 151);
    SaveWindow(frame_->m_hWnd, "wizard_picture_page_dated.png");

    ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
    Pump();
    EXPECT_EQ(frame_->GetPageManager().GetCurrentIndex(), 2);
    EXPECT_EQ(frame_->m_bContentCommitted, 1);
    EXPECT_EQ(Shape(frame_->GetRootMenu()), "2005年{03月{07日[99] 07日_01[51]}} 2006年{01月{02日[1]}}");
    std::vector<int> times;
    SlideTimes(frame_->GetRootMenu(), &times);
    EXPECT_EQ(times, std::vector<int>(3, 5));
    EXPECT_EQ(CSysSettings::GetInstance()->m_nPictureBackup, 1);

    const fs::path backup = BackupFolder();
    const std::vector<std::string> files = FilesBelow(backup);
    ASSERT_EQ(files.size(), 151u);
    EXPECT_EQ(files.front(), "2005年/03月/07日/holiday_picture_0000.jpg");
    EXPECT_EQ(files.back(), "2006年/01月/02日/january.jpg");
    EXPECT_EQ(Bytes(backup / "2005年/03月/07日/holiday_picture_0149.jpg"), Bytes(march.back()));
    EXPECT_EQ(Shell("identify -format '%m %wx%h' '" + (backup / "2006年/01月/02日/january.jpg").string() +
                    "' > '" + root + "/identify.txt'"),
              0);
    EXPECT_EQ(Bytes(root + "/identify.txt"), "JPEG 64x48");
}

// Folder grouping: folders named "...x" and, inside it, "...y" (whose items are both named "..")
// are backed up inside the backup folder, not beside it; with the toggle off the backup folder
// and what it holds stay as they were.
TEST_F(WizardPicturePageTool, FolderBackupStaysInsideAndTheToggleOffLeavesIt)
{
    if (!NeedTools()) GTEST_SKIP() << "missing:" << missing_;
    const std::string root = Dir("folders");
    ASSERT_TRUE(MakeJpeg(root + "/src/one.jpg", "green", "2005:03:07 10:30:00"));
    Copies(root + "/src/one.jpg", root + "/album/...x", "odd", 2);
    Copies(root + "/src/one.jpg", root + "/album/...x/...y", "deep", 1);
    Copies(root + "/src/one.jpg", root + "/album/trip.2005", "trip", 3);
    CEZWizardPicture* page = OpenPage(1);
    ASSERT_NE(page, nullptr);
    Drop(page, {root + "/album/...x", root + "/album/trip.2005", root + "/src/one.jpg"});

    const fs::path backup = BackupFolder();
    ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
    Pump();
    ASSERT_EQ(frame_->GetPageManager().GetCurrentIndex(), 2);
    EXPECT_EQ(Shape(frame_->GetRootMenu()), "ルートメニュー[1] ..{..[2] ..[1]} trip[3]");
    const std::vector<std::string> files = FilesBelow(backup);
    EXPECT_EQ(files, (std::vector<std::string>{"ルートメニュー/_/_/deep0000.jpg", "ルートメニュー/_/odd0000.jpg",
                                               "ルートメニュー/_/odd0001.jpg", "ルートメニュー/one.jpg",
                                               "ルートメニュー/trip/trip0000.jpg", "ルートメニュー/trip/trip0001.jpg",
                                               "ルートメニュー/trip/trip0002.jpg"}));
    // No picture landed beside the backup folder.
    for (const std::string& f : FilesBelow(backup.parent_path())) {
        if (fs::path(f).extension() == ".jpg") {
            EXPECT_EQ(f.rfind(backup.filename().string() + "/", 0), 0u) << f;
        }
    }

    // Back, the toggle off, forward again: the backup stays as it was, the setting is off.
    ClickItem(frame_->m_hWnd, IDC_EZ_BACK);
    Pump();
    ASSERT_EQ(frame_->GetPageManager().GetCurrentIndex(), 1);
    { std::ofstream(backup / "marker.txt") << "kept"; }
    ClickItem(page->m_hWnd, IDC_EZP_BUNDLE);
    Pump();
    ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
    Pump();
    ASSERT_EQ(frame_->GetPageManager().GetCurrentIndex(), 2);
    EXPECT_EQ(CSysSettings::GetInstance()->m_nPictureBackup, 0);
    EXPECT_EQ(FilesBelow(backup).size(), files.size() + 1);
    EXPECT_EQ(Bytes(backup / "marker.txt"), "kept");
}

}  // namespace
