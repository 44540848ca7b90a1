// The picture grouping lists over a real tree control: accepted files, drops in name order,
// duplicates, the date tree, the folder tree from real folders, the title limit and deleting
// with pruning.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/pictures/pic_lists.h"
#include "platform/base/text.h"
#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/shell/winmem.h"
#include "platform/gui/user/test_input.h"
#include "platform/kernel/path.h"
#include "testing/test_support.h"

namespace fs = std::filesystem;

namespace {

const wchar_t kDuplicatePrefix[] = L"このファイルは挿入先にすでに登録されています。\n";
const wchar_t kLimitText[] = L"タイトルの総数が９９個以上になる為、これ以上のファイルは追加できません。";

std::wstring W(const std::string& s) { return plat::Utf8ToWide(s); }

// Local calendar time of a date, as the time callback and file times give it.
__int64 LocalTime(int y, int m, int d, int hour = 12) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    t.tm_hour = hour;
    t.tm_isdst = -1;
    return __int64(mktime(&t));
}

// Dates handed out by path for the date list's callback; other paths fail the callback.
std::map<std::wstring, __int64> g_dates;
int DateCallback(LPCWSTR path, __int64* time, int user) {
    EXPECT_EQ(user, 7);
    auto it = g_dates.find(path);
    if (it == g_dates.end()) return 1;
    *time = it->second;
    return 0;
}

class PicLists : public ::testing::Test {
protected:
    void SetUp() override {
        owner.CreateEx(0, AfxRegisterWndClass(0), L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 400, 400, nullptr, nullptr);
        ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASLINES | TVS_HASBUTTONS, CRect(0, 0, 300, 380), &owner, 10580));
        plat::gui::ClearMessageBoxLog();
        g_dates.clear();
        dir = fs::path(TestRoot()) / ("pics_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        if (owner.m_hWnd) owner.DestroyWindow();
        fs::remove_all(dir);
    }
    // An empty file (its content does not matter to the lists) with an optional file time.
    std::wstring MakeFile(const std::string& rel, __int64 mtime = 0) {
        fs::path p = dir / rel;
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "x";
        if (mtime) {
            struct utimbuf u {time_t(mtime), time_t(mtime)};
            utime(p.c_str(), &u);
        }
        return W(WinPath(p.string()));
    }
    std::wstring Folder(const std::string& rel) { return W(WinPath((dir / rel).string())); }
    std::vector<std::wstring> Pictures(CPicListBase& list, HTREEITEM item) {
        int n = -1;
        EXPECT_EQ(list.GetPictures(item, nullptr, &n), 0);
        std::vector<LPCWSTR> paths(size_t(std::max(n, 0)));
        list.GetPictures(item, paths.data(), &n);
        return std::vector<std::wstring>(paths.begin(), paths.end());
    }
    HTREEITEM Child(HTREEITEM parent, const wchar_t* text) {
        for (HTREEITEM h = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); h; h = tree.GetNextSiblingItem(h))
            if (tree.GetItemText(h) == text) return h;
        return nullptr;
    }
    std::vector<std::wstring> Texts(HTREEITEM parent) {
        std::vector<std::wstring> out;
        for (HTREEITEM h = parent ? tree.GetChildItem(parent) : tree.GetRootItem(); h; h = tree.GetNextSiblingItem(h))
            out.push_back(tree.GetItemText(h).GetString());
        return out;
    }
    int Boxes(const std::wstring& prefix) {
        int n = 0;
        for (const auto& b : plat::gui::MessageBoxLog()) n += b.text.rfind(prefix, 0) == 0;
        return n;
    }

    CWnd owner;
    CTreeCtrl tree;
    fs::path dir;
};

TEST_F(PicLists, PictureExtensionsAreBmpJpgJpegInAnyCase) {
    CPicDirList list(&tree);
    struct Case {
        const wchar_t* path;
        BOOL accepted;
    } cases[] = {{L"a.jpg", TRUE},  {L"a.JPG", TRUE},    {L"a.Jpeg", TRUE}, {L"a.bmp", TRUE},  {L"a.png", FALSE},
                 {L"a.gif", FALSE}, {L"jpg", FALSE},     {L"a.jpg.txt", FALSE}, {L"x.y\\a", FALSE}};
    for (const Case& c : cases) EXPECT_EQ(list.HasPictureExtension(c.path), c.accepted) << c.path;
    // A file with another extension is not added; AddPath reports 1, with no message.
    std::wstring png = MakeFile("a.png");
    EXPECT_EQ(list.AddPath(png.c_str(), tree.GetRootItem()), kPicAddRejected);
    EXPECT_EQ(list.AddPath(nullptr, tree.GetRootItem()), kPicAddRejected);
    std::wstring jpg = MakeFile("b.JPG");
    EXPECT_EQ(list.AddPath(jpg.c_str(), tree.GetRootItem()), kPicAddHandled);
    EXPECT_EQ(Pictures(list, tree.GetRootItem()), std::vector<std::wstring>{jpg});
    EXPECT_TRUE(plat::gui::MessageBoxLog().empty());
}

TEST_F(PicLists, DroppedFilesAreAddedInCaseInsensitiveNameOrderAndLongPathsAreSkipped) {
    CPicDirList list(&tree);
    std::wstring b = MakeFile("b.jpg"), a = MakeFile("A.jpg"), c = MakeFile("c.bmp");
    std::wstring longPath = L"C:\\" + std::wstring(kPicPathBufferChars, L'z') + L".jpg";
    HGLOBAL drop = plat::gui::MakeDropFiles({b, longPath, a, c}, POINT{0, 0});
    EXPECT_EQ(list.AddDroppedFiles(static_cast<HDROP>(drop), nullptr), 0);
    ::GlobalFree(drop);
    EXPECT_EQ(Pictures(list, tree.GetRootItem()), (std::vector<std::wstring>{a, b, c}));
}

TEST_F(PicLists, DuplicatesAreRefusedWithinOneItemOnly) {
    CPicDirList list(&tree);
    HTREEITEM root = tree.GetRootItem();
    std::wstring a = MakeFile("one/a.jpg");
    ASSERT_EQ(list.AddPath(Folder("one").c_str(), nullptr), kPicAddHandled);
    HTREEITEM one = Child(root, L"one");
    ASSERT_TRUE(one);
    EXPECT_EQ(list.AddPicture(root, a.c_str()), 0);
    EXPECT_EQ(list.AddPicture(root, a.c_str()), 1);
    EXPECT_EQ(Pictures(list, root), std::vector<std::wstring>{a});
    EXPECT_EQ(Pictures(list, one), std::vector<std::wstring>{a});
    ASSERT_EQ(plat::gui::MessageBoxLog().size(), 1u);
    // The message names the file by its file-system path.
    EXPECT_EQ(plat::gui::MessageBoxLog()[0].text, std::wstring(kDuplicatePrefix) + plat::Utf8ToWide(plat::ToNativePath(a)));
    EXPECT_EQ(plat::gui::MessageBoxLog()[0].type & 0xF, UINT(MB_OK));
    // Exact text comparison: the same file in another case is another path.
    std::wstring upper = a;
    upper.back() = L'G';
    EXPECT_EQ(list.AddPicture(root, upper.c_str()), 0);
}

TEST_F(PicLists, DateListGroupsByYearMonthAndDayInCalendarOrder) {
    CPicDateList list(&tree);
    list.Reset();
    list.SetTimeCallback(DateCallback, 7);
    std::wstring p1 = MakeFile("p1.jpg"), p2 = MakeFile("p2.jpg"), p3 = MakeFile("p3.jpg"), p4 = MakeFile("p4.jpg");
    std::wstring fromFile = MakeFile("f.bmp", LocalTime(2003, 12, 24));  // the callback fails: file time
    std::wstring outOfRange = MakeFile("far.jpg");
    g_dates[p1] = LocalTime(2005, 3, 7);
    g_dates[p2] = LocalTime(2005, 3, 7, 23);
    g_dates[p3] = LocalTime(2005, 1, 31);
    g_dates[p4] = LocalTime(2004, 11, 2);
    g_dates[outOfRange] = LocalTime(9999, 1, 1);
    for (const std::wstring& p : {p1, p2, p3, p4, fromFile, outOfRange})
        EXPECT_EQ(list.AddPath(p.c_str(), nullptr), kPicAddHandled) << p;
    EXPECT_EQ(Texts(nullptr), (std::vector<std::wstring>{L"2003年", L"2004年", L"2005年"}));
    HTREEITEM y2005 = Child(nullptr, L"2005年");
    EXPECT_EQ(Texts(y2005), (std::vector<std::wstring>{L"01月", L"03月"}));
    HTREEITEM day = Child(Child(y2005, L"03月"), L"07日");
    ASSERT_TRUE(day);
    EXPECT_EQ(Pictures(list, day), (std::vector<std::wstring>{p1, p2}));
    EXPECT_EQ(Pictures(list, Child(Child(Child(nullptr, L"2003年"), L"12月"), L"24日")),
              std::vector<std::wstring>{fromFile});
    // Years and months hold no pictures.
    EXPECT_TRUE(Pictures(list, y2005).empty());
    // Four days, four months with children and three years with children.
    EXPECT_EQ(list.CountTitles(tree.GetRootItem()), 4 + 4 + 3);
}

TEST_F(PicLists, DateListWalksFoldersByFileTime) {
    CPicDateList list(&tree);
    list.Reset();
    std::wstring a = MakeFile("trip/a.jpg", LocalTime(2010, 6, 1));
    std::wstring b = MakeFile("trip/more/b.jpeg", LocalTime(2010, 6, 1));
    std::wstring c = MakeFile("trip/more/c.bmp", LocalTime(2011, 2, 3));
    MakeFile("trip/notes.txt", LocalTime(2012, 1, 1));
    EXPECT_EQ(list.AddPath((Folder("trip") + L"\\\\").c_str(), nullptr), kPicAddHandled);
    EXPECT_EQ(Texts(nullptr), (std::vector<std::wstring>{L"2010年", L"2011年"}));
    std::vector<std::wstring> june = Pictures(list, Child(Child(Child(nullptr, L"2010年"), L"06月"), L"01日"));
    std::sort(june.begin(), june.end());
    EXPECT_EQ(june, (std::vector<std::wstring>{a, b}));
    EXPECT_EQ(Pictures(list, Child(Child(Child(nullptr, L"2011年"), L"02月"), L"03日")), std::vector<std::wstring>{c});
}

TEST_F(PicLists, FolderListMirrorsFoldersUnderItsRoot) {
    CPicDirList list(&tree);
    list.Reset();
    EXPECT_TRUE(tree.GetStyle() & TVS_LINESATROOT);
    HTREEITEM root = tree.GetRootItem();
    ASSERT_TRUE(root);
    EXPECT_EQ(tree.GetItemText(root), CString(L"ルートメニュー"));
    std::wstring top = MakeFile("holiday.2005/top.jpg");
    std::wstring deep = MakeFile("holiday.2005/beach/sea.bmp");
    MakeFile("holiday.2005/beach/skip.png");
    MakeFile("...x/odd.jpg");
    // A folder joins under the root even when another item is named.
    ASSERT_EQ(list.AddPath(Folder("holiday.2005").c_str(), nullptr), kPicAddHandled);
    HTREEITEM holiday = Child(root, L"holiday");
    ASSERT_TRUE(holiday);
    ASSERT_EQ(list.AddPath(Folder("...x").c_str(), holiday), kPicAddHandled);
    EXPECT_EQ(Texts(root), (std::vector<std::wstring>{L"holiday", L".."}));
    EXPECT_EQ(Pictures(list, holiday), std::vector<std::wstring>{top});
    HTREEITEM beach = Child(holiday, L"beach");
    EXPECT_EQ(Pictures(list, beach), std::vector<std::wstring>{deep});
    int image = -1, selected = -1;
    tree.GetItemImage(beach, image, selected);
    EXPECT_EQ(image, list.ClosedFolderImage());
    EXPECT_EQ(selected, list.OpenFolderImage());
    EXPECT_NE(list.ClosedFolderImage(), list.OpenFolderImage());
    EXPECT_EQ(tree.GetImageList(TVSIL_NORMAL)->GetImageCount(), 2);
    // A picture without an item is accepted and dropped.
    EXPECT_EQ(list.AddPath(top.c_str(), nullptr), kPicAddHandled);
    EXPECT_EQ(list.CountTitles(root), 1 + 1 + 1 + 1 + 1);  // root has children; holiday has; beach; ...x
    // The tree as the page shows it, for a person to look at.
    tree.Expand(root, TVE_EXPAND);
    tree.Expand(holiday, TVE_EXPAND);
    tree.SelectItem(beach);
    plat::gui::test::PumpMessages();
    const char* pngDir = std::getenv("DVDSUITE_PNG_DIR");
    EXPECT_TRUE(plat::gui::test::SaveWindowPng(owner.m_hWnd, std::string(pngDir ? pngDir : TestRoot()) +
                                                                 "/pic_lists_folder_tree.png"));
}

TEST_F(PicLists, TitleLimitStopsEveryFurtherAdd) {
    CPicDirList list(&tree);
    HTREEITEM root = tree.GetRootItem();
    PictureFolderRecord* record = list.GetRecord(root);
    ASSERT_TRUE(record);
    // 98 full titles of 99 pictures in the root.
    for (int i = 0; i < 98 * 99; ++i) {
        record->entries.push_back(std::make_unique<PictureEntry>());
        record->entries.back()->strPath.Format(L"C:\\none\\%d.jpg", i);
    }
    EXPECT_EQ(list.CountTitles(root), 98);
    std::wstring a = MakeFile("a.jpg"), b = MakeFile("b.jpg"), c = MakeFile("c.jpg");
    EXPECT_EQ(list.AddPath(a.c_str(), root), kPicAddHandled);  // 98 counted: still accepted
    EXPECT_EQ(list.CountTitles(root), 99);
    EXPECT_EQ(list.AddPath(b.c_str(), root), kPicAddLimit);
    EXPECT_EQ(list.AddPath(c.c_str(), root), kPicAddLimit);
    EXPECT_EQ(Boxes(kLimitText), 2);
    // A drop stops at the first refusal: one more message, nothing added.
    HGLOBAL drop = plat::gui::MakeDropFiles({b, c}, POINT{0, 0});
    list.AddDroppedFiles(static_cast<HDROP>(drop), root);
    ::GlobalFree(drop);
    EXPECT_EQ(Boxes(kLimitText), 3);
    EXPECT_EQ(list.CountTitles(root), 99);
}

TEST_F(PicLists, CountTitlesRoundsUpPer99PicturesAndCountsParents) {
    CPicDirList list(&tree);
    HTREEITEM root = tree.GetRootItem();
    struct Case {
        int pictures;
        bool child;
        int titles;
    } cases[] = {{0, false, 0}, {1, false, 1}, {99, false, 1}, {100, false, 2}, {100, true, 3}, {0, true, 1}};
    for (const Case& c : cases) {
        list.Reset();
        root = tree.GetRootItem();
        PictureFolderRecord* record = list.GetRecord(root);
        for (int i = 0; i < c.pictures; ++i) record->entries.push_back(std::make_unique<PictureEntry>());
        if (c.child) {
            MakeFile("sub/empty.txt");
            list.AddPath(Folder("sub").c_str(), nullptr);
        }
        EXPECT_EQ(list.CountTitles(root), c.titles) << c.pictures << " " << c.child;
    }
}

TEST_F(PicLists, DeletingTheLastDayPrunesItsMonthAndYear) {
    CPicDateList list(&tree);
    list.Reset();
    list.SetTimeCallback(DateCallback, 7);
    std::wstring p1 = MakeFile("p1.jpg"), p2 = MakeFile("p2.jpg"), p3 = MakeFile("p3.jpg");
    g_dates[p1] = LocalTime(2005, 3, 7);
    g_dates[p2] = LocalTime(2005, 4, 1);
    g_dates[p3] = LocalTime(2006, 1, 1);
    for (const std::wstring& p : {p1, p2, p3}) list.AddPath(p.c_str(), nullptr);
    HTREEITEM y2005 = Child(nullptr, L"2005年");
    list.DeleteItem(Child(Child(y2005, L"03月"), L"07日"), FALSE, TRUE);
    EXPECT_EQ(Texts(y2005), std::vector<std::wstring>{L"04月"});
    list.DeleteItem(Child(Child(y2005, L"04月"), L"01日"), FALSE, TRUE);
    EXPECT_EQ(Texts(nullptr), std::vector<std::wstring>{L"2006年"});
    EXPECT_TRUE(list.CanDeleteItem(tree.GetRootItem()));
    // A parent that still holds pictures stays: put one on the month, then delete its day.
    HTREEITEM jan = Child(Child(nullptr, L"2006年"), L"01月");
    list.AddPicture(jan, p1.c_str());
    list.DeleteItem(Child(jan, L"01日"), FALSE, TRUE);
    EXPECT_EQ(Texts(Child(nullptr, L"2006年")), std::vector<std::wstring>{L"01月"});
    list.DeleteAllItems();
    EXPECT_EQ(tree.GetCount(), 0u);
}

TEST_F(PicLists, FolderRootSurvivesDeletesAndPruning) {
    CPicDirList list(&tree);
    HTREEITEM root = tree.GetRootItem();
    MakeFile("a/b/x.jpg");
    list.AddPath(Folder("a").c_str(), nullptr);
    HTREEITEM a = Child(root, L"a");
    HTREEITEM b = Child(a, L"b");
    EXPECT_FALSE(list.CanDeleteItem(root));
    EXPECT_TRUE(list.CanDeleteItem(b));
    list.DeleteItem(b, FALSE, TRUE);  // a is empty now: pruned, the root stays
    EXPECT_EQ(tree.GetRootItem(), root);
    EXPECT_EQ(tree.GetCount(), 1u);
    list.DeleteItem(root, TRUE, TRUE);
    EXPECT_EQ(tree.GetCount(), 1u);
    EXPECT_EQ(tree.GetItemText(tree.GetRootItem()), CString(L"ルートメニュー"));
}

TEST_F(PicLists, RemovePictureAndNullRecords) {
    CPicDirList list(&tree);
    HTREEITEM root = tree.GetRootItem();
    std::wstring a = MakeFile("a.jpg"), b = MakeFile("b.jpg");
    list.AddPicture(root, a.c_str());
    list.AddPicture(root, b.c_str());
    EXPECT_EQ(list.RemovePicture(root, 2), 0);  // equal to the count: nothing removed
    EXPECT_EQ(Pictures(list, root).size(), 2u);
    EXPECT_EQ(list.RemovePicture(root, 0), 0);
    EXPECT_EQ(Pictures(list, root), std::vector<std::wstring>{b});
    EXPECT_EQ(list.GetPictures(root, nullptr, nullptr), 1);
    list.FreeItemRecord(root);
    EXPECT_EQ(tree.GetItemData(root), DWORD_PTR(0));
    int n = 5;
    EXPECT_EQ(list.GetPictures(root, nullptr, &n), 1);
    EXPECT_EQ(list.RemovePicture(root, 0), 1);
    EXPECT_EQ(list.AddPicture(root, a.c_str()), 1);
    EXPECT_EQ(list.CountTitles(root), 0);
}

}  // namespace
