// The menu tree (an item per project object with the icon of its kind and the first line of
// its text) and the editable two-level tree (its drop rules by table and a drag by mouse).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/chapter_button.h"
#include "app/model/chapter_menu.h"
#include "app/model/decoration.h"
#include "app/model/music_menu.h"
#include "app/model/slide.h"
#include "app/model/titles.h"
#include "app/ui/dvd_menu_tree_ctrl.h"
#include "app/ui/editable_tree_ctrl.h"
#include "app/ui/tests/ui_test_support.h"

namespace test = plat::gui::test;

namespace {

class TreeHostFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Menu tree", WS_POPUP | WS_VISIBLE, 0, 0, 300,
                                  320, nullptr, nullptr));
    }
    void TearDown() override
    {
        host.DestroyWindow();
        test::PumpMessages();
    }
    template <class Tree>
    void Make(Tree& tree, DWORD style = 0)
    {
        HWND h = CreateWindowExW(0, WC_TREEVIEWW, L"",
                                 WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | style, 10,
                                 10, 280, 300, host.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(1301)),
                                 nullptr, nullptr);
        ASSERT_TRUE(tree.SubclassWindow(h));
    }
    CWnd host;
};

// A page object with its first text.
template <class Menu>
Menu* WithText(Menu* menu, const wchar_t* text)
{
    menu->SetTextCount(1);
    menu->m_texts[0] = new CDVDText;
    menu->m_texts[0]->SetText(text, FALSE);
    return menu;
}

template <class Button>
Button* WithCaption(Button* button, const wchar_t* caption)
{
    button->GetCaption()->SetText(caption, FALSE);
    return button;
}

TEST_F(TreeHostFixture, MenuTreeShowsEachObjectWithItsKindsIconAndFirstLine)
{
    CDVDMenuTreeCtrl tree;
    Make(tree);
    ASSERT_TRUE(tree.InitImageList());
    EXPECT_EQ(tree.m_imageList.GetImageCount(), 12);
    EXPECT_EQ(tree.GetImageList(TVSIL_NORMAL)->GetSafeHandle(), tree.m_imageList.GetSafeHandle());

    auto* menu = WithText(new CDVDCommonMenu, L"Top menu\r\nsecond line");
    auto* movie = WithText(new CDVDChapterMenu, L"Holiday");
    auto* chapters = WithText(new CDVDChapterMenu, L"Wedding\r\n2026");
    chapters->SetKind(DVDITEM_MOVIE_CHAPTERS);
    auto* chapter = WithCaption(new CChapterButton, L"Chapter 1\r\nthe start");
    auto* slides = WithCaption(new CDVDSlide, L"Pictures");
    auto* music = WithText(new CDVDMusicMenu, L"Songs");
    auto* entry = WithText(new CDVDMusicEntry, L"Song one\nno CR, one line");
    auto* text = new CDVDText;

    struct Case {
        CDVDItem* object;
        const char* parent;  // "root", "menu" or "chapters"
        int image;
        const wchar_t* label;
    } cases[] = {
        {menu, "root", 0, L"Top menu"},        {movie, "menu", 1, L"Holiday"},
        {chapters, "menu", 1, L"Wedding"},     {chapter, "chapters", 2, L"Chapter 1"},
        {slides, "menu", 5, L"Pictures"},      {music, "menu", 3, L"Songs"},
        {entry, "music", 4, L"Song one\nno CR, one line"},
    };
    HTREEITEM menuItem = nullptr, chaptersItem = nullptr, musicItem = nullptr;
    for (const Case& k : cases) {
        const std::string p = k.parent;
        HTREEITEM parent = p == "root" ? TVI_ROOT : p == "menu" ? menuItem : p == "chapters" ? chaptersItem : musicItem;
        HTREEITEM item = tree.InsertObject(k.object, parent, TVI_LAST);
        ASSERT_NE(item, nullptr) << k.parent;
        int image = -1, selected = -1;
        tree.GetItemImage(item, image, selected);
        EXPECT_EQ(image, k.image);
        EXPECT_EQ(selected, k.image + 6);
        EXPECT_EQ(tree.GetItemText(item), CString(k.label));
        EXPECT_EQ(tree.GetItemData(item), reinterpret_cast<DWORD_PTR>(k.object));
        // The parent opens at once, so the new item is visible.
        if (parent != TVI_ROOT) {
            EXPECT_TRUE(tree.GetItemState(parent, TVIS_EXPANDED) & TVIS_EXPANDED);
        }
        if (k.object == menu)
            menuItem = item;
        if (k.object == chapters)
            chaptersItem = item;
        if (k.object == music)
            musicItem = item;
    }
    // Objects the tree does not show (decorations, texts) get no item.
    EXPECT_EQ(tree.InsertObject(text, menuItem, TVI_LAST), nullptr);
    EXPECT_EQ(tree.InsertObject(nullptr, menuItem, TVI_LAST), nullptr);
    tree.SelectItem(chaptersItem);
    tree.SetFocus();
    test::PumpMessages();
    test::SaveWindowPng(host.m_hWnd, uitest::PngPath("menu_tree.png"));
    // The selected item shows its selected icon: some pixel of its icon differs from the normal
    // icon drawn for the unselected movie title above it.
    RECT selectedRow{}, movieRow{};
    tree.GetItemRect(chaptersItem, &selectedRow, TRUE);
    tree.GetItemRect(tree.GetChildItem(menuItem), &movieRow, TRUE);
    int differing = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            differing += test::ClientPixel(tree.m_hWnd, selectedRow.left - 19 + x, selectedRow.top + y) !=
                         test::ClientPixel(tree.m_hWnd, movieRow.left - 19 + x, movieRow.top + y);
    EXPECT_GT(differing, 0);

    tree.DestroyWindow();
    for (CDVDItem* object : std::vector<CDVDItem*>{menu, movie, chapters, chapter, slides, music, entry, text})
        delete object;
}

TEST_F(TreeHostFixture, EditableTreeMovesEntriesAndGroupsByItsDropRules)
{
    CEditableTreeCtrl tree;
    Make(tree);
    auto build = [&] {
        tree.DeleteAllItems();
        HTREEITEM g1 = tree.AddGroup(L"G1");
        tree.AddEntry(L"a", g1);
        tree.AddEntry(L"b", g1);
        HTREEITEM g2 = tree.AddGroup(L"G2");
        tree.AddEntry(L"c", g2);
        tree.AddEntry(L"", g2);
        tree.Expand(g1, TVE_EXPAND);
        tree.Expand(g2, TVE_EXPAND);
    };
    auto find = [&](const wchar_t* label) -> HTREEITEM {
        for (HTREEITEM g = tree.GetRootItem(); g; g = tree.GetNextSiblingItem(g)) {
            if (tree.GetItemText(g) == CString(label))
                return g;
            for (HTREEITEM e = tree.GetChildItem(g); e; e = tree.GetNextSiblingItem(e))
                if (tree.GetItemText(e) == CString(label))
                    return e;
        }
        return nullptr;
    };
    auto shape = [&] {
        std::wstring out;
        for (HTREEITEM g = tree.GetRootItem(); g; g = tree.GetNextSiblingItem(g)) {
            int image = -1, selected = -1;
            tree.GetItemImage(g, image, selected);
            out += std::wstring(out.empty() ? L"" : L" ") + static_cast<LPCWSTR>(tree.GetItemText(g)) +
                   (image == 2 ? L"*" : L"");
            std::wstring kids;
            for (HTREEITEM e = tree.GetChildItem(g); e; e = tree.GetNextSiblingItem(e))
                kids += std::wstring(kids.empty() ? L"" : L",") + static_cast<LPCWSTR>(tree.GetItemText(e));
            if (!kids.empty())
                out += L"(" + kids + L")";
        }
        return out;
    };
    build();
    ASSERT_EQ(shape(), L"G1(a,b) G2(c,)");
    struct Case {
        const wchar_t* dragged;
        const wchar_t* target;  // null: over no item
        BOOL moved;
        const wchar_t* shape;
    } cases[] = {
        {L"a", L"G2", TRUE, L"G1(b) G2(c,,a)"},
        {L"a", L"c", TRUE, L"G1(b) G2(c,a,)"},
        {L"a", nullptr, TRUE, L"G1(b) G2(c,) a*"},
        {L"a", L"a", FALSE, L"G1(a,b) G2(c,)"},
        {L"G1", L"G2", TRUE, L"G2(c,) G1(a,b)"},
        {L"G1", L"c", FALSE, L"G1(a,b) G2(c,)"},
        {L"G1", nullptr, FALSE, L"G1(a,b) G2(c,)"},
        {L"", L"G1", FALSE, L"G1(a,b) G2(c,)"},
    };
    for (const Case& k : cases) {
        build();
        EXPECT_EQ(tree.MoveEntry(find(k.dragged), k.target ? find(k.target) : nullptr), k.moved)
            << static_cast<const void*>(k.dragged);
        EXPECT_EQ(shape(), k.shape);
    }
    build();
    EXPECT_EQ(tree.AddEntryToGroup(L"x", L"g2"), TVI_ROOT);
    EXPECT_EQ(shape(), L"G1(a,b) G2(c,)");
    EXPECT_NE(tree.AddEntryToGroup(L"x", L"G2"), TVI_ROOT);
    EXPECT_EQ(shape(), L"G1(a,b) G2(c,,x)");

    // By mouse: "b" pressed and dragged onto "c" lands after it; the parent hears no selection
    // change.
    build();
    RECT from{}, to{};
    tree.GetItemRect(find(L"b"), &from, TRUE);
    tree.GetItemRect(find(L"c"), &to, TRUE);
    POINT a{from.left + 4, (from.top + from.bottom) / 2}, b{to.left + 4, (to.top + to.bottom) / 2};
    ::ClientToScreen(tree.m_hWnd, &a);
    ::ClientToScreen(tree.m_hWnd, &b);
    test::Drag(a.x, a.y, b.x, b.y, 5);
    EXPECT_EQ(shape(), L"G1(a) G2(c,b,)");
    EXPECT_FALSE(tree.m_bDragging);
    tree.DestroyWindow();
}

}  // namespace
