// The wizard's picture page driven headless through the frame with posted clicks, drops, keys
// and scripted file and folder dialogs: its controls, the grouping taken from the picture title
// page (and the question before a change discards pictures), adds by dialog, folder browser and
// drops, deleting pictures and folders, the usage gauge by medium, interval and bundling, and
// leaving forward. PNGs for a person to look at.
#include <sys/time.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/frame/sys_settings.h"
#include "app/pictures/dib/dib.h"
#include "app/resources/wizard_ids.h"
#include "app/wizard/ez_picture_page.h"
#include "app/wizard/tests/wizard_test_support.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/gui/shell/winmem.h"
#include "platform/kernel/path.h"

using namespace wiztest;
namespace fs = std::filesystem;

namespace {

// Local noon of a day, as seconds since 1970.
time_t LocalNoon(int year, int month, int day)
{
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return mktime(&t);
}

std::vector<std::wstring> TreeTexts(CTreeCtrl& tree, HTREEITEM first, const std::wstring& indent = L"")
{
    std::vector<std::wstring> out;
    for (HTREEITEM h = first; h; h = tree.GetNextSiblingItem(h)) {
        out.push_back(indent + tree.GetItemText(h).GetString());
        for (const std::wstring& child : TreeTexts(tree, tree.GetChildItem(h), indent + L" "))
            out.push_back(child);
    }
    return out;
}

HTREEITEM FindItem(CTreeCtrl& tree, HTREEITEM first, const CString& text)
{
    for (HTREEITEM h = first; h; h = tree.GetNextSiblingItem(h)) {
        if (tree.GetItemText(h) == text) return h;
        if (HTREEITEM found = FindItem(tree, tree.GetChildItem(h), text)) return found;
    }
    return nullptr;
}

class WizardPicturePage : public WizardTest {
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        pictures_ = Dir("pictures");
        CDIB dib;
        ASSERT_TRUE(dib.Create(48, 36));
        BYTE* bits = dib.GetBits();
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 48; ++x) {
                BYTE* px = bits + (y * 48 + x) * 4;
                px[0] = static_cast<BYTE>(200 - x * 2);
                px[1] = static_cast<BYTE>(90 + y * 3);
                px[2] = static_cast<BYTE>(40 + x * 4);
            }
        ASSERT_TRUE(dib.SaveBMP24(frametest::Win(pictures_ + "/seed.bmp")));
    }
    void TearDown() override
    {
        page_ = nullptr;
        WizardTest::TearDown();
    }

    // Pictures named stem0.bmp... in `folder`, taken (modified) on a local day.
    std::vector<std::wstring> Pictures(const std::string& folder, int count, time_t when, const std::string& stem = "p")
    {
        fs::create_directories(folder);
        std::vector<std::wstring> out;
        for (int i = 0; i < count; ++i) {
            const std::string path = folder + "/" + stem + std::to_string(i) + ".bmp";
            fs::copy_file(pictures_ + "/seed.bmp", path, fs::copy_options::overwrite_existing);
            struct utimbuf times {when, when};
            utime(path.c_str(), &times);
            out.push_back(frametest::Win(path).GetString());
        }
        return out;
    }
    // Files of exactly `bytes` bytes (sparse) with a picture's name.
    std::vector<std::wstring> SizedFiles(const std::string& folder, int count, std::uintmax_t bytes)
    {
        fs::create_directories(folder);
        std::vector<std::wstring> out;
        for (int i = 0; i < count; ++i) {
            const std::string path = folder + "/s" + std::to_string(1000 + i) + ".bmp";
            { std::ofstream(path).put('B'); }
            fs::resize_file(path, bytes);
            out.push_back(frametest::Win(path).GetString());
        }
        return out;
    }

    // The picture mode up to its picture page, with the grouping chosen on the title page.
    CEZWizardPicture* OpenPage(int grouping)
    {
        StartMode(EZMODE_PICTURE);
        auto* title = dynamic_cast<CEZWizardPicTitleDlg*>(frame_->GetPageOfRole(EZPAGE_PIC_TITLE));
        EXPECT_NE(title, nullptr);
        if (!title) return nullptr;
        title->m_titleEdit.SetWindowText(L"pictures");
        ChooseGrouping(grouping);
        ClickNext();
        page_ = dynamic_cast<CEZWizardPicture*>(frame_->GetPageOfRole(EZPAGE_PICTURE));
        EXPECT_NE(page_, nullptr);
        if (page_) {
            EXPECT_TRUE(page_->IsWindowVisible());
        }
        return page_;
    }
    void ChooseGrouping(int grouping)
    {
        auto* title = dynamic_cast<CEZWizardPicTitleDlg*>(frame_->GetPageOfRole(EZPAGE_PIC_TITLE));
        ClickItem(title->m_hWnd, grouping == 0 ? IDC_EZT_BY_DATE : IDC_EZT_BY_FOLDER);
        Pump();
    }
    void ClickNext()
    {
        ClickItem(frame_->m_hWnd, IDC_EZ_NEXT);
        Pump();
    }
    void ClickBack()
    {
        ClickItem(frame_->m_hWnd, IDC_EZ_BACK);
        Pump();
    }
    void Click(int id)
    {
        ClickItem(page_->m_hWnd, id);
        Pump();
    }
    // Files dropped from outside over the middle of the tree.
    void DropOnTree(const std::vector<std::wstring>& paths)
    {
        RECT r{};
        page_->m_tree.GetWindowRect(&r);
        ASSERT_TRUE(plat::gui::DropExternalFiles(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, paths));
        Pump();
    }
    void ClickTreeItem(HTREEITEM item)
    {
        page_->m_tree.EnsureVisible(item);
        Pump();
        RECT r{};
        ASSERT_TRUE(page_->m_tree.GetItemRect(item, &r, TRUE));
        page_->m_tree.ClientToScreen(&r);
        wndtest::ClickScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Pump();
    }
    void ClickThumbnail(int row, bool twice = false)
    {
        RECT r{};
        ASSERT_TRUE(page_->m_fileList.GetItemRect(row, &r, LVIR_ICON));
        page_->m_fileList.ClientToScreen(&r);
        wndtest::ClickScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        if (twice) wndtest::ClickScreen((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        Pump();
    }
    void ChooseCombo(CComboBox& combo, int index)
    {
        combo.SetCurSel(index);
        page_->SendMessage(WM_COMMAND, MAKEWPARAM(combo.GetDlgCtrlID(), CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(combo.m_hWnd));
        Pump();
    }
    std::vector<std::wstring> PicturesOf(HTREEITEM item)
    {
        CPicListBase* list = page_->GetList();
        int n = 0;
        if (!list || list->GetPictures(item, nullptr, &n) != 0 || n == 0) return {};
        std::vector<LPCWSTR> paths(static_cast<size_t>(n));
        list->GetPictures(item, paths.data(), &n);
        return std::vector<std::wstring>(paths.begin(), paths.end());
    }
    std::vector<std::wstring> ThumbnailTexts()
    {
        std::vector<std::wstring> out;
        for (int i = 0; i < page_->m_fileList.GetItemCount(); ++i)
            out.push_back(page_->m_fileList.GetItemText(i, 0).GetString());
        return out;
    }
    // Waits (bounded) until the thumbnail loader has given every row its picture.
    void WaitForThumbnails()
    {
        for (int i = 0; i < 300; ++i) {
            bool loading = false;
            for (INT_PTR r = 0; r < page_->m_fileList.m_rows.GetSize(); ++r)
                if (page_->m_fileList.m_rows.GetAt(r).nThumbIndex == kFileListImageLoading) loading = true;
            if (!loading) break;
            Pump();
            ::Sleep(10);
        }
        Pump();
    }
    std::wstring UsageText()
    {
        CString text;
        page_->m_stcUsage.GetWindowText(text);
        return text.GetString();
    }

    std::string pictures_;
    CEZWizardPicture* page_ = nullptr;
};

// The page as it opens in date grouping, pictures dropped from outside grouped into days, a
// year and a month shown as calendar entries that open their item on a double click.
TEST_F(WizardPicturePage, OpensWithItsControlsAndBrowsesDroppedPicturesByDay)
{
    ASSERT_NE(OpenPage(0), nullptr);
    EXPECT_EQ(std::wstring(page_->m_strTitle.GetString()), Text(IDS_EZP_TITLE));
    EXPECT_EQ(std::wstring(page_->m_strGuide.GetString()), Text(IDS_EZP_GUIDE));
    EXPECT_EQ(page_->GetGrouping(), 0);
    ASSERT_NE(page_->GetDateList(), nullptr);
    EXPECT_EQ(page_->GetFolderList(), nullptr);
    ASSERT_EQ(page_->m_cmbMedia.GetCount(), 4);
    EXPECT_EQ(page_->m_cmbMedia.GetCurSel(), 1);
    CString text;
    page_->m_cmbMedia.GetLBText(3, text);
    EXPECT_EQ(std::wstring(text.GetString()), Text(IDS_EZM_DISC_CD650));
    ASSERT_EQ(page_->m_cmbInterval.GetCount(), 10);
    EXPECT_EQ(page_->m_cmbInterval.GetCurSel(), 0);
    page_->m_cmbInterval.GetLBText(9, text);
    EXPECT_EQ(std::wstring(text.GetString()), Text(IDS_EZP_INTERVAL_SECONDS, 10));
    EXPECT_EQ(UsageText(), Text(IDS_EZM_USAGE_LABEL));
    EXPECT_EQ(page_->m_btnBundle.GetToggle(), 1);
    EXPECT_TRUE(page_->BundlesPictures());
    EXPECT_EQ(CSysSettings::GetInstance()->m_nPictureBackup, 1);
    EXPECT_FALSE(page_->m_btnDeleteFolder.IsWindowEnabled()) << "date grouping has no folders to delete";
    EXPECT_FALSE(page_->m_btnDeleteFiles.IsWindowEnabled());
    SaveWindow(frame_->m_hWnd, "wizard_picture_page_empty.png");
    // Enter, Escape and Space never reach the page's controls (the page stays where it is).
    for (UINT key : std::initializer_list<UINT>{VK_RETURN, VK_ESCAPE, VK_SPACE}) {
        MSG msg = KeyDown(page_->m_tree.m_hWnd, key);
        EXPECT_TRUE(page_->PreTranslateMessage(&msg)) << key;
    }
    EXPECT_TRUE(page_->IsWindowVisible());

    std::vector<std::wstring> march = Pictures(pictures_ + "/a", 3, LocalNoon(2005, 3, 7));
    std::vector<std::wstring> january = Pictures(pictures_ + "/b", 2, LocalNoon(2006, 1, 2), "q");
    std::vector<std::wstring> dropped = {january[0], march[2], march[0], january[1], march[1]};
    DropOnTree(dropped);
    EXPECT_TRUE(page_->PicturesAdded());
    EXPECT_EQ(TreeTexts(page_->m_tree, page_->m_tree.GetRootItem()),
              (std::vector<std::wstring>{L"2005年", L" 03月", L"  07日", L"2006年", L" 01月", L"  02日"}));
    EXPECT_EQ(page_->GetTotalPictures(), 5);

    // The year shows its month, the month its day, as calendar entries.
    CTreeCtrl& tree = page_->m_tree;
    ClickTreeItem(tree.GetRootItem());
    EXPECT_EQ(ThumbnailTexts(), std::vector<std::wstring>{L"2005年03月"});
    ClickThumbnail(0, true);
    HTREEITEM month = FindItem(tree, tree.GetRootItem(), L"03月");
    EXPECT_EQ(tree.GetSelectedItem(), month);
    EXPECT_EQ(ThumbnailTexts(), std::vector<std::wstring>{L"2005年03月07日"});
    ClickThumbnail(0, true);
    HTREEITEM day = FindItem(tree, tree.GetRootItem(), L"07日");
    EXPECT_EQ(tree.GetSelectedItem(), day);
    EXPECT_EQ(PicturesOf(day), march) << "dropped names are taken in name order";
    EXPECT_EQ(ThumbnailTexts(), (std::vector<std::wstring>{L"p0.bmp", L"p1.bmp", L"p2.bmp"}));
    WaitForThumbnails();
    ClickThumbnail(1);
    EXPECT_TRUE(page_->m_btnDeleteFiles.IsWindowEnabled());
    SaveWindow(frame_->m_hWnd, "wizard_picture_page_days.png");

    // Away from the page and back: the day is still selected and its pictures show with it.
    ClickBack();
    ClickNext();
    ASSERT_TRUE(page_->IsWindowVisible());
    EXPECT_EQ(tree.GetSelectedItem(), day);
    EXPECT_EQ(ThumbnailTexts(), (std::vector<std::wstring>{L"p0.bmp", L"p1.bmp", L"p2.bmp"}));
}

// A grouping changed on the title page discards the tree only after a Yes, and asks only when
// pictures were added.
TEST_F(WizardPicturePage, GroupingChangeAsksBeforeDiscardingAddedPictures)
{
    ASSERT_NE(OpenPage(0), nullptr);
    const std::wstring question = Text(IDS_EZP_ASK_REGROUP);

    // Nothing added yet: the page follows without a question.
    ClickBack();
    ChooseGrouping(1);
    EXPECT_TRUE(NoBoxDuring([&] { ClickNext(); }));
    EXPECT_EQ(frame_->GetPageManager().GetCurrentIndex(), 1);
    EXPECT_EQ(page_->GetGrouping(), 1);
    ASSERT_NE(page_->GetFolderList(), nullptr);
    EXPECT_EQ(page_->GetDateList(), nullptr);
    EXPECT_EQ(TreeTexts(page_->m_tree, page_->m_tree.GetRootItem()), std::vector<std::wstring>{L"ルートメニュー"});
    EXPECT_TRUE(page_->m_btnDeleteFolder.IsWindowEnabled());

    Pictures(pictures_ + "/trip", 2, LocalNoon(2005, 3, 7));
    DropOnTree({frametest::Win(pictures_ + "/trip").GetString()});
    ASSERT_EQ(TreeTexts(page_->m_tree, page_->m_tree.GetRootItem()),
              (std::vector<std::wstring>{L"ルートメニュー", L" trip"}));
    ClickBack();
    ChooseGrouping(0);
    {
        BoxAnswers boxes({IDNO});
        ClickNext();
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{question});
    }
    EXPECT_EQ(frame_->GetPageManager().GetCurrentIndex(), 0) << "No keeps the wizard on the title page";
    EXPECT_EQ(page_->GetGrouping(), 1);
    EXPECT_EQ(TreeTexts(page_->m_tree, page_->m_tree.GetRootItem()).size(), 2u);
    {
        BoxAnswers boxes({IDYES});
        ClickNext();
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{question});
    }
    EXPECT_EQ(frame_->GetPageManager().GetCurrentIndex(), 1);
    EXPECT_EQ(page_->GetGrouping(), 0);
    EXPECT_EQ(page_->m_tree.GetCount(), 0u) << "the tree of the old grouping is gone";
    EXPECT_FALSE(page_->PicturesAdded());
    EXPECT_FALSE(page_->m_btnDeleteFolder.IsWindowEnabled());
}

// The add-files button: in folder grouping only with a target item; the chosen files in the
// dialog's order until the first one the list refuses; a path too long for the list's buffers
// is passed over instead of ending the run; the progress window goes afterwards.
TEST_F(WizardPicturePage, AddFilesToTheSelectedFolderItem)
{
    ASSERT_NE(OpenPage(1), nullptr);
    {
        BoxAnswers boxes({IDOK});
        Click(IDC_EZP_ADD_FILES);
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{Text(IDS_EZP_NO_TARGET)});
    }
    CTreeCtrl& tree = page_->m_tree;
    const HTREEITEM root = tree.GetRootItem();
    ClickTreeItem(root);
    ASSERT_EQ(tree.GetSelectedItem(), root);

    const std::vector<std::wstring> files = Pictures(pictures_ + "/f", 4, LocalNoon(2005, 3, 7));
    // Files of one folder, as a multiple selection gives them.
    const std::wstring tooLong =
        std::wstring(frametest::Win(pictures_ + "/f").GetString()) + L"\\" + std::wstring(kPicPathBufferChars, L'z') + L".bmp";
    const std::string text = pictures_ + "/f/note.txt";
    { std::ofstream(text) << "not a picture"; }
    struct Case {
        const char* name;
        std::vector<std::wstring> chosen;
        std::vector<std::wstring> added;
    } cases[] = {
        {"an over-long path is passed over", {files[0], tooLong, files[1]}, {files[0], files[1]}},
        {"a refused file ends the run", {files[2], frametest::Win(text).GetString(), files[3]}, {files[2]}},
    };
    std::vector<std::wstring> expected;
    for (const Case& c : cases) {
        plat::gui::ScriptFileDialogAnswer(c.chosen);
        Click(IDC_EZP_ADD_FILES);
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(PicturesOf(root), expected) << c.name;
        EXPECT_EQ(page_->m_progress.m_hWnd, nullptr) << c.name;
        EXPECT_EQ(page_->m_fileList.GetItemCount(), static_cast<int>(expected.size())) << c.name;
    }
    EXPECT_TRUE(page_->PicturesAdded());
    EXPECT_EQ(page_->GetTotalPictures(), 3);
    EXPECT_NE(page_->BuildFileFilter().Find(L"(*.bmp; *.jpg; *.jpeg)|*.bmp; *.jpg; *.jpeg|"), -1);
}

// Folders join under the root whatever is selected, from the folder browser and from drops;
// dropped files join the selected folder item.
TEST_F(WizardPicturePage, FoldersJoinUnderTheRootAndFilesTheSelectedItem)
{
    ASSERT_NE(OpenPage(1), nullptr);
    Pictures(pictures_ + "/trip", 2, LocalNoon(2005, 3, 7));
    Pictures(pictures_ + "/trip/day2", 1, LocalNoon(2005, 3, 8));
    plat::gui::ScriptFolderAnswer(frametest::Win(pictures_ + "/trip").GetString());
    Click(IDC_EZP_ADD_FOLDER);
    CTreeCtrl& tree = page_->m_tree;
    EXPECT_EQ(TreeTexts(tree, tree.GetRootItem()),
              (std::vector<std::wstring>{L"ルートメニュー", L" trip", L"  day2"}));
    EXPECT_TRUE(page_->PicturesAdded());

    HTREEITEM day2 = FindItem(tree, tree.GetRootItem(), L"day2");
    ClickTreeItem(day2);
    ASSERT_EQ(tree.GetSelectedItem(), day2);
    const std::vector<std::wstring> loose = Pictures(pictures_ + "/loose", 2, LocalNoon(2005, 3, 9), "l");
    Pictures(pictures_ + "/more", 1, LocalNoon(2005, 3, 9), "m");
    DropOnTree({loose[1], frametest::Win(pictures_ + "/more").GetString(), loose[0]});
    EXPECT_EQ(TreeTexts(tree, tree.GetRootItem()),
              (std::vector<std::wstring>{L"ルートメニュー", L" trip", L"  day2", L" more"}));
    const std::vector<std::wstring> day2Pictures = PicturesOf(day2);
    ASSERT_EQ(day2Pictures.size(), 3u);
    EXPECT_EQ(std::vector<std::wstring>(day2Pictures.begin() + 1, day2Pictures.end()), loose);
    EXPECT_EQ(ThumbnailTexts(), (std::vector<std::wstring>{L"p0.bmp", L"l0.bmp", L"l1.bmp"}));
}

// Deleting pictures asks first, takes the selected ones out of the item and, with the last one,
// the item and its emptied parents; the button follows the thumbnail selection.
TEST_F(WizardPicturePage, DeletingPicturesEmptiesAndPrunesTheTree)
{
    ASSERT_NE(OpenPage(0), nullptr);
    const std::vector<std::wstring> pictures = Pictures(pictures_ + "/d", 3, LocalNoon(2005, 3, 7));
    DropOnTree(pictures);
    CTreeCtrl& tree = page_->m_tree;
    HTREEITEM day = FindItem(tree, tree.GetRootItem(), L"07日");
    ASSERT_NE(day, nullptr);
    tree.Expand(tree.GetRootItem(), TVE_EXPAND);
    tree.Expand(tree.GetChildItem(tree.GetRootItem()), TVE_EXPAND);
    Pump();
    ClickTreeItem(day);
    ASSERT_EQ(page_->m_fileList.GetItemCount(), 3);
    EXPECT_FALSE(page_->m_btnDeleteFiles.IsWindowEnabled()) << "no thumbnail selected";
    ClickThumbnail(1);
    ASSERT_TRUE(page_->m_btnDeleteFiles.IsWindowEnabled());
    const std::wstring question = Text(IDS_EZP_ASK_DELETE_PICTURES);
    {
        BoxAnswers boxes({IDNO});
        Click(IDC_EZP_DELETE_FILES);
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{question});
        EXPECT_EQ(PicturesOf(day), pictures);
    }
    {
        BoxAnswers boxes({IDYES});
        Click(IDC_EZP_DELETE_FILES);
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{question});
    }
    EXPECT_EQ(PicturesOf(day), (std::vector<std::wstring>{pictures[0], pictures[2]}));
    EXPECT_EQ(ThumbnailTexts(), (std::vector<std::wstring>{L"p0.bmp", L"p2.bmp"}));
    EXPECT_EQ(page_->GetTotalPictures(), 2);
    EXPECT_TRUE(page_->PicturesAdded()) << "deleting leaves the flag";

    // The Delete key on the thumbnails, with all of them selected, takes the day and its
    // emptied month and year.
    for (int i = 0; i < 2; ++i) page_->m_fileList.SetItemState(i, LVIS_SELECTED, LVIS_SELECTED);
    page_->m_fileList.SetFocus();
    {
        BoxAnswers boxes({IDYES});
        wndtest::Key(VK_DELETE);
        Pump();
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{question});
    }
    EXPECT_EQ(tree.GetCount(), 0u);
    EXPECT_EQ(page_->m_fileList.GetItemCount(), 0);

    // An empty date tree cannot go forward.
    {
        BoxAnswers boxes({IDOK});
        ClickNext();
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{Text(IDS_EZP_EMPTY)});
    }
    EXPECT_EQ(frame_->GetPageManager().GetCurrentIndex(), 1);
    EXPECT_EQ(frame_->m_bContentCommitted, 0);
}

// The delete-folder button refuses the root and deletes another folder item with its
// sub-tree after a Yes.
TEST_F(WizardPicturePage, DeletingFoldersKeepsTheRoot)
{
    ASSERT_NE(OpenPage(1), nullptr);
    Pictures(pictures_ + "/trip", 2, LocalNoon(2005, 3, 7));
    Pictures(pictures_ + "/trip/day2", 1, LocalNoon(2005, 3, 8));
    Pictures(pictures_ + "/home", 1, LocalNoon(2005, 3, 8));
    DropOnTree({frametest::Win(pictures_ + "/trip").GetString(), frametest::Win(pictures_ + "/home").GetString()});
    CTreeCtrl& tree = page_->m_tree;
    ASSERT_EQ(TreeTexts(tree, tree.GetRootItem()),
              (std::vector<std::wstring>{L"ルートメニュー", L" home", L" trip", L"  day2"}));
    ClickTreeItem(tree.GetRootItem());
    {
        BoxAnswers boxes({IDOK});
        Click(IDC_EZP_DELETE_FOLDER);
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{Text(IDS_EZP_ROOT_UNDELETABLE)});
    }
    ClickTreeItem(FindItem(tree, tree.GetRootItem(), L"trip"));
    const int before = page_->GetTotalPictures();
    {
        BoxAnswers boxes({IDYES});
        Click(IDC_EZP_DELETE_FOLDER);
        EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{Text(IDS_EZP_ASK_DELETE_FOLDER)});
    }
    EXPECT_EQ(TreeTexts(tree, tree.GetRootItem()), (std::vector<std::wstring>{L"ルートメニュー", L" home"}));
    EXPECT_EQ(before, 4);
    EXPECT_EQ(page_->GetTotalPictures(), 1);
}

// The usage of the whole tree: (interval / 0.4 + 1) x 2048 + 206848 bytes a picture, its file
// size + 1023 more when bundled, whole megabytes against the chosen medium.
TEST_F(WizardPicturePage, UsageFollowsMediumIntervalAndBundling)
{
    ASSERT_NE(OpenPage(1), nullptr);
    ClickTreeItem(page_->m_tree.GetRootItem());
    // The toggle off: the estimate leaves the files out and the setting follows.
    Click(IDC_EZP_BUNDLE);
    EXPECT_EQ(page_->m_btnBundle.GetToggle(), 0);
    EXPECT_FALSE(page_->BundlesPictures());
    EXPECT_EQ(CSysSettings::GetInstance()->m_nPictureBackup, 0);

    // Ten pictures of 100,000 bytes on a 4.7 GB disc at 1 s: 2,140,160 bytes, 2 MB, 0 %.
    plat::gui::ScriptFileDialogAnswer(SizedFiles(pictures_ + "/ten", 10, 100000));
    Click(IDC_EZP_ADD_FILES);
    EXPECT_EQ(page_->GetTotalPictures(), 10);
    EXPECT_EQ(page_->GetUsagePercent(), 0);
    EXPECT_EQ(UsageText(), Text(IDS_EZ_USAGE, 0));

    // 200 more: 210 pictures of 100,000 bytes.
    plat::gui::ScriptFileDialogAnswer(SizedFiles(pictures_ + "/many", 200, 100000));
    Click(IDC_EZP_ADD_FILES);
    ASSERT_EQ(page_->GetTotalPictures(), 210);
    struct Case {
        int medium;
        int interval;  // combo index
        bool bundle;
        int percent;
    } cases[] = {
        // 210 x 214016 = 44,943,360 bytes: 42 MB.
        {2, 0, false, 6},   // 4200 / 700
        {3, 0, false, 6},   // 4200 / 650
        {1, 0, false, 1},   // 4200 / 4198.4
        {0, 0, false, 0},   // 4200 / 7884.8
        // 210 x 260096 = 54,620,160 bytes: 52 MB.
        {2, 9, false, 7},   // 5200 / 700
        // 210 x (260096 + 101023) = 75,834,990 bytes: 72 MB.
        {2, 9, true, 10},   // 7200 / 700
        // 210 x (234496 + 101023) = 70,458,990 bytes: 67 MB.
        {3, 4, true, 10},   // 6700 / 650
        {1, 4, true, 1},    // 6700 / 4198.4
    };
    for (const Case& c : cases) {
        if (page_->BundlesPictures() != c.bundle) Click(IDC_EZP_BUNDLE);
        ChooseCombo(page_->m_cmbMedia, c.medium);
        ChooseCombo(page_->m_cmbInterval, c.interval);
        EXPECT_EQ(page_->GetUsagePercent(), c.percent) << c.medium << " " << c.interval << " " << c.bundle;
        EXPECT_EQ(page_->GetUsageRatio(), c.percent);
        EXPECT_EQ(CSysSettings::GetInstance()->m_nPictureBackup, c.bundle ? 1 : 0);
    }
    SaveWindow(frame_->m_hWnd, "wizard_picture_page_usage.png");
}

// A backup that cannot be made keeps the page: both messages, the setting cleared, the frame's
// controls and the page enabled again.
TEST_F(WizardPicturePage, FailedBackupKeepsThePage)
{
    ASSERT_NE(OpenPage(0), nullptr);
    DropOnTree(Pictures(pictures_ + "/b", 2, LocalNoon(2005, 3, 7)));
    // A file where the backup folder goes: it can be neither deleted as a folder nor made.
    const std::string backup =
        plat::ToNativePath(std::wstring_view(CSysSettings::GetInstance()->GetPictureBackupFolder().GetString()));
    fs::remove_all(backup);
    fs::create_directories(fs::path(backup).parent_path());
    { std::ofstream(backup) << "in the way"; }
    {
        BoxAnswers boxes({IDOK, IDOK});
        ClickNext();
        EXPECT_EQ(boxes.Texts(),
                  (std::vector<std::wstring>{L"バックアップ用フォルダが作成できません。", Text(IDS_EZP_BACKUP_FAILED)}));
    }
    EXPECT_EQ(frame_->GetPageManager().GetCurrentIndex(), 1);
    EXPECT_EQ(frame_->m_bContentCommitted, 0);
    EXPECT_EQ(CSysSettings::GetInstance()->m_nPictureBackup, 0);
    EXPECT_TRUE(page_->IsWindowEnabled());
    EXPECT_TRUE(frame_->m_btnNext.IsWindowEnabled());
    EXPECT_FALSE(page_->m_progress.m_hWnd && page_->m_progress.IsWindowVisible());
    // The titles built before the backup stay until the next build empties the menu again.
    fs::remove(backup);
    ClickNext();
    EXPECT_EQ(frame_->GetPageManager().GetCurrentIndex(), 2);
    EXPECT_TRUE(fs::is_regular_file(fs::path(backup) / "2005年" / "03月" / "07日" / "p1.bmp"));
    fs::remove_all(backup);
}

// In folder grouping the root always exists, so the page goes forward without pictures: the
// root becomes a sub-menu of the disc's top menu.
TEST_F(WizardPicturePage, EmptyFolderRootStillGoesForward)
{
    ASSERT_NE(OpenPage(1), nullptr);
    Click(IDC_EZP_BUNDLE);  // nothing to back up
    EXPECT_TRUE(NoBoxDuring([&] { ClickNext(); }));
    EXPECT_EQ(frame_->GetPageManager().GetCurrentIndex(), 2);
    EXPECT_EQ(frame_->m_bContentCommitted, 1);
    CDVDCommonMenu* root = frame_->GetRootMenu();
    ASSERT_EQ(root->GetButtonCount(), 1);
    auto* menu = dynamic_cast<CDVDMenu*>(root->GetButton(0));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetCaption()->m_strText, CString(L"ルートメニュー"));
    // Back on the page, the project's titles are taken out again.
    ClickBack();
    EXPECT_EQ(frame_->GetPageManager().GetCurrentIndex(), 1);
    EXPECT_EQ(frame_->GetRootMenu()->GetButtonCount(), 0);
}

}  // namespace
