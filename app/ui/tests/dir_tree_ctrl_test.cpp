// The folder tree over folders the tests make on drive letters of their own: paths selected by
// whole components in any letter case, expand buttons only where sub-folders can be seen, the
// CD drive left alone until opened, branches read once, the extra folder and its colour, and
// the identifier-list helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/ui/dir_tree_ctrl.h"
#include "app/ui/tests/ui_test_support.h"
#include "platform/kernel/drivetable.h"

namespace test = plat::gui::test;

namespace {

int g_messages = 0;
std::wstring g_lastMessage;
UINT g_lastType = 99;
int CountMessage(const wchar_t* text, UINT type)
{
    ++g_messages;
    g_lastMessage = text ? text : L"";
    g_lastType = type;
    return IDOK;
}
DWORD NoDriveList(DWORD, LPWSTR) { return 0; }

class DirTreeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = uitest::FreshFolder("dirtree");
        for (const char* dir : {"x/Proj", "x/Project/Sub", "x/Project/Sub/Deeper", "x/HiddenOnly/.secret",
                                "x/Later/inner", "x/Pictures", "x/.hidden", "c/Windows"})
            std::filesystem::create_directories(root + "/" + dir);
        uitest::WriteFile(root + "/x/Project/readme.txt", "files are not folders");
        // C and X are folders; E is an optical drive with nothing behind it.
        ASSERT_TRUE(plat::WriteDriveTable({{L'C', true, root + "/c", {}, {}},
                                           {L'X', true, root + "/x", {}, {}},
                                           {L'E', false, {}, "none", "no-such-device"}}));
        CDirTreeCtrl::s_pfnShowMessage = CountMessage;
        g_messages = 0;
        ASSERT_TRUE(host.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Folders", WS_POPUP | WS_VISIBLE, 0, 0, 360,
                                  420, nullptr, nullptr));
    }
    void TearDown() override
    {
        CDirTreeCtrl::s_pfnGetLogicalDriveStrings = GetLogicalDriveStringsW;
        if (tree.m_hWnd)
            tree.DestroyWindow();
        host.DestroyWindow();
        test::PumpMessages();
        plat::WriteDriveTable({});
    }
    void Make(const wchar_t* initial)
    {
        HWND h = CreateWindowExW(0, WC_TREEVIEWW, L"",
                                 WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                     TVS_SHOWSELALWAYS,
                                 10, 10, 330, 390, host.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(1101)),
                                 nullptr, nullptr);
        ASSERT_TRUE(tree.SetInitialPath(initial));
        ASSERT_TRUE(tree.SubclassWindow(h));
        test::PumpMessages();
    }
    HTREEITEM Child(HTREEITEM parent, const wchar_t* label)
    {
        for (HTREEITEM h = tree.GetChildItem(parent); h; h = tree.GetNextSiblingItem(h))
            if (tree.GetItemText(h) == CString(label))
                return h;
        return nullptr;
    }
    std::wstring SelectedPath() { return static_cast<LPCWSTR>(tree.GetItemPath(tree.GetSelectedItem())); }
    std::wstring X(const std::string& rel) { return uitest::Win(root + "/x" + (rel.empty() ? "" : "/" + rel)); }

    std::string root;
    CWnd host;
    CDirTreeCtrl tree;
};

TEST_F(DirTreeFixture, PathsSelectTheSameFolderInAnyCaseAndOnlyByWholeComponents)
{
    Make(L"X:\\Project\\Sub");
    EXPECT_EQ(g_messages, 0);
    ASSERT_NE(tree.m_hRootItem, nullptr);
    EXPECT_EQ(tree.GetItemText(tree.m_hRootItem), CString(L"Desktop"));
    const std::wstring sub = L"X:\\Project\\Sub";
    EXPECT_EQ(SelectedPath(), sub);
    const HTREEITEM exact = tree.GetSelectedItem();
    struct Case {
        const wchar_t* path;
        const wchar_t* selected;
    } cases[] = {
        {L"x:\\project\\SUB", L"X:\\Project\\Sub"},
        {L"X:\\Project\\Sub\\", L"X:\\Project\\Sub"},
        {L"X:\\PROJECT\\sub\\\\", L"X:\\Project\\Sub"},
        {L"X:\\Proj", L"X:\\Proj"},                       // not the longer "Project"
        {L"X:\\Project", L"X:\\Project"},                 // not "Proj", its prefix
        {L"X:\\Project\\Missing\\Deep", L"X:\\Project"},  // the deepest existing folder
        {L"x:\\", L"X:\\"},
    };
    for (const Case& k : cases) {
        tree.SelectFolder(k.path);
        EXPECT_EQ(SelectedPath(), std::wstring(k.selected)) << static_cast<const void*>(k.path);
    }
    tree.SelectFolder(L"X:\\project\\sub");
    EXPECT_EQ(tree.GetSelectedItem(), exact);
    EXPECT_EQ(tree.SelectPath(L"X:\\Project\\Sub\\", tree.GetParentItem(tree.GetParentItem(exact))), exact);
}

TEST_F(DirTreeFixture, ExpandButtonsOnlyWhereSubFoldersCanBeSeenAndTheCdDriveIsLeftAlone)
{
    Make(L"X:\\Project");
    const HTREEITEM computer = tree.GetParentItem(tree.GetParentItem(tree.GetSelectedItem()));
    ASSERT_NE(computer, nullptr);
    // Only the optical drive is recorded as not fixed.
    ASSERT_EQ(tree.m_driveTypes.size(), 1u);
    EXPECT_EQ(tree.m_driveTypes.begin()->first, L"E:\\");
    EXPECT_EQ(tree.m_driveTypes.begin()->second, static_cast<UINT>(DRIVE_CDROM));

    const HTREEITEM xDrive = tree.GetParentItem(tree.GetSelectedItem());
    // Hidden folders neither appear nor give their parent an expand button; files are no items.
    EXPECT_EQ(Child(xDrive, L".hidden"), nullptr);
    const HTREEITEM hiddenOnly = Child(xDrive, L"HiddenOnly");
    ASSERT_NE(hiddenOnly, nullptr);
    EXPECT_FALSE(tree.ItemHasChildren(hiddenOnly));
    // The selected folder itself is read when it is opened.
    tree.Expand(tree.GetSelectedItem(), TVE_EXPAND);
    EXPECT_EQ(Child(tree.GetSelectedItem(), L"readme.txt"), nullptr);
    ASSERT_NE(Child(tree.GetSelectedItem(), L"Sub"), nullptr);
    EXPECT_TRUE(tree.ItemHasChildren(Child(tree.GetSelectedItem(), L"Sub")));

    // The CD drive has its expand button without being asked; opened, it turns out empty.
    HTREEITEM cd = nullptr;
    for (HTREEITEM h = tree.GetChildItem(computer); h; h = tree.GetNextSiblingItem(h))
        if (tree.GetItemPath(h) == CString(L"E:\\"))
            cd = h;
    ASSERT_NE(cd, nullptr);
    ASSERT_TRUE(tree.ItemHasChildren(cd));
    EXPECT_EQ(tree.GetItemText(tree.GetChildItem(cd)), CString(L""));
    tree.Expand(cd, TVE_EXPAND);
    EXPECT_EQ(tree.GetChildItem(cd), nullptr);
    EXPECT_FALSE(tree.ItemHasChildren(cd));

    // A placeholder whose folder lost its sub-folders meanwhile: no button after opening.
    const HTREEITEM later = Child(xDrive, L"Later");
    ASSERT_TRUE(later && tree.ItemHasChildren(later));
    std::filesystem::remove_all(root + "/x/Later/inner");
    tree.Expand(later, TVE_EXPAND);
    EXPECT_FALSE(tree.ItemHasChildren(later));

    // A branch is read once: a folder made after it was opened is not shown again.
    std::filesystem::create_directories(root + "/x/Project/Made later");
    const HTREEITEM project = tree.GetSelectedItem();
    tree.Expand(project, TVE_COLLAPSE);
    tree.Expand(project, TVE_EXPAND);
    EXPECT_EQ(Child(project, L"Made later"), nullptr);
}

TEST_F(DirTreeFixture, AnUnreadableDriveListIsToldAndTheTreeStillShowsTheShellsFolders)
{
    CDirTreeCtrl::s_pfnGetLogicalDriveStrings = NoDriveList;
    Make(L"X:\\Project");
    EXPECT_EQ(g_messages, 1);
    EXPECT_EQ(g_lastMessage, L"Error Getting Logical DriveStrings!");
    EXPECT_EQ(g_lastType, static_cast<UINT>(MB_OK));
    EXPECT_TRUE(tree.m_driveTypes.empty());
    // The desktop and the computer are there, and the path is still found.
    ASSERT_NE(tree.m_hRootItem, nullptr);
    EXPECT_EQ(tree.GetItemText(tree.GetChildItem(tree.m_hRootItem)), CString(L"My Computer"));
    EXPECT_EQ(SelectedPath(), X("Project"));
}

TEST_F(DirTreeFixture, TheExtraFolderIsDrawnInItsOwnColourAndReplacedInPlace)
{
    Make(L"X:\\Project");
    const UINT before = tree.GetCount();
    tree.SetExtraFolder(L"X:\\Pictures");
    ASSERT_NE(tree.m_hExtraItem, nullptr);
    EXPECT_EQ(tree.GetParentItem(tree.m_hExtraItem), tree.m_hRootItem);
    EXPECT_EQ(tree.GetNextSiblingItem(tree.m_hExtraItem), nullptr);
    EXPECT_EQ(tree.GetItemPath(tree.m_hExtraItem), CString(X("Pictures").c_str()));
    const UINT withExtra = tree.GetCount();
    EXPECT_EQ(withExtra, before + 1);
    tree.EnsureVisible(tree.m_hExtraItem);
    tree.SelectItem(tree.GetRootItem());
    tree.UpdateWindow();
    test::PumpMessages();

    // Some label pixels take the folder's colour on white.
    RECT label{};
    ASSERT_TRUE(tree.GetItemRect(tree.m_hExtraItem, &label, TRUE));
    int coloured = 0, white = 0;
    for (int y = label.top; y < label.bottom; ++y)
        for (int x = label.left; x < label.right; ++x) {
            const uint32_t pixel = test::ClientPixel(tree.m_hWnd, x, y);
            coloured += pixel == 0x00C880u;
            white += pixel == 0xFFFFFFu;
        }
    EXPECT_GT(coloured, 10);
    EXPECT_GT(white, coloured);
    test::SaveWindowPng(host.m_hWnd, uitest::PngPath("dir_tree_extra_folder.png"));

    // Selected, it is drawn on the highlight colour.
    tree.SelectItem(tree.m_hExtraItem);
    tree.UpdateWindow();
    test::PumpMessages();
    const uint32_t highlight = ::GetSysColor(COLOR_HIGHLIGHT);
    const uint32_t highlightPixel =
        ((highlight & 0xFF) << 16) | (highlight & 0xFF00) | ((highlight >> 16) & 0xFF);
    EXPECT_EQ(test::ClientPixel(tree.m_hWnd, label.right - 2, label.bottom - 2), highlightPixel);

    // Scrolled out of view, nothing is drawn in its colour.
    tree.SelectItem(tree.GetRootItem());
    tree.SetItemHeight(60);
    tree.SelectSetFirstVisible(tree.GetRootItem());
    tree.UpdateWindow();
    test::PumpMessages();
    RECT client{};
    tree.GetClientRect(&client);
    ASSERT_FALSE(tree.GetItemRect(tree.m_hExtraItem, &label, TRUE) && label.top < client.bottom);
    int stray = 0;
    for (int y = 0; y < client.bottom; y += 1)
        for (int x = 0; x < client.right; x += 2)
            stray += test::ClientPixel(tree.m_hWnd, x, y) == 0x00C880u;
    EXPECT_EQ(stray, 0);
    tree.SetItemHeight(-1);
    // Replacing it deletes the old item first; a hidden folder leaves none.
    tree.SetExtraFolder(L"X:\\Proj");
    EXPECT_EQ(tree.GetCount(), withExtra);
    EXPECT_EQ(tree.GetItemText(tree.m_hExtraItem), CString(L"Proj"));
    tree.SetExtraFolder(L"X:\\.hidden");
    EXPECT_EQ(tree.m_hExtraItem, nullptr);
    EXPECT_EQ(tree.GetCount(), before);
    tree.SetExtraFolder(L"X:\\Nowhere");
    EXPECT_EQ(tree.m_hExtraItem, nullptr);
}

TEST_F(DirTreeFixture, IdentifierListsAndPathHelpers)
{
    Make(L"");
    LPITEMIDLIST project = tree.PathToPidl(L"X:\\Project");
    LPITEMIDLIST sub = tree.PathToPidl(L"X:\\Project\\Sub");
    ASSERT_TRUE(project && sub);
    EXPECT_EQ(tree.PathToPidl(L""), nullptr);
    EXPECT_EQ(tree.PathToPidl(L"X:\\Nowhere"), nullptr);
    EXPECT_TRUE(tree.HasSubFolders(project));
    LPITEMIDLIST pictures = tree.PathToPidl(L"X:\\Pictures");
    EXPECT_FALSE(tree.HasSubFolders(pictures));
    tree.m_pMalloc->Free(pictures);
    // The last identifier of Sub joined to Project's list is Sub's list.
    LPITEMIDLIST last = sub;
    for (LPITEMIDLIST next = CDirTreeCtrl::GetNextItemId(sub); next; next = CDirTreeCtrl::GetNextItemId(next))
        last = next;
    LPITEMIDLIST lastOnly = tree.CopyItemId(last);
    EXPECT_EQ(CDirTreeCtrl::GetPidlSize(lastOnly), static_cast<UINT>(last->mkid.cb + 2));
    LPITEMIDLIST joined = tree.ConcatPidls(project, lastOnly);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(CDirTreeCtrl::GetPidlSize(joined), CDirTreeCtrl::GetPidlSize(sub));
    EXPECT_EQ(std::memcmp(joined, sub, CDirTreeCtrl::GetPidlSize(sub)), 0);
    EXPECT_EQ(CDirTreeCtrl::GetPidlSize(nullptr), 2u);
    EXPECT_EQ(tree.ConcatPidls(nullptr, sub), nullptr);
    for (LPITEMIDLIST p : {project, sub, lastOnly, joined})
        tree.m_pMalloc->Free(p);

    struct Case {
        const wchar_t* path;
        const wchar_t* last;
    } cases[] = {{L"X:\\a\\b", L"b"}, {L"X:\\a\\b\\", L"b"}, {L"X:\\", L"X:"}, {L"name", L"name"}, {L"", L""}};
    for (const Case& k : cases)
        EXPECT_STREQ(CDirTreeCtrl::GetLastPathComponent(k.path), k.last);
    EXPECT_FALSE(tree.SetInitialPath(nullptr));

    HTREEITEM top = tree.InsertPathItem(TVI_ROOT, L"X:\\Project\\");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(tree.GetItemText(top), CString(L"X:\\Project"));
    HTREEITEM below = tree.InsertPathItem(top, L"X:\\Project\\Sub\\");
    EXPECT_EQ(tree.GetItemText(below), CString(L"Sub"));
}

}  // namespace
