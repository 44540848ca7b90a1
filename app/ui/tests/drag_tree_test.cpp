// The drag trees driven by posted mouse and key input: records that decide what moves and
// where it lands (insertion before a same-group item, the lower half of a last child
// appending), refused targets, subtree moves with their notifications, Escape in the middle
// of a drag, copy mode giving each copy its own record, objects released once, the check
// states with their table and propagation, label commits, shell files dragged over the tree,
// and pictures of a drag and of check images for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/ui/drag_tree.h"
#include "app/ui/tests/ui_test_support.h"
#include "platform/gui/shell/winmem.h"

namespace test = plat::gui::test;

namespace {

// What the parent heard: the code, the items and data of the record, its action and the
// text of itemNew.
struct Heard {
    UINT code;
    HTREEITEM item;
    LPARAM data;
    HTREEITEM old;
    UINT action;
    std::wstring text;
};

class CTreeHost : public CWnd {
public:
    std::vector<Heard> heard;
    std::wstring labelDuringChange;  // what the item showed while 1029 was handled
    CTreeCtrl* tree = nullptr;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_NOTIFY) {
            auto* h = reinterpret_cast<NMHDR*>(lParam);
            if (h->code >= TVN_SP_LABELCHANGED && h->code <= TVN_SP_CHECKCHANGED) {
                auto* nm = reinterpret_cast<NMTREEVIEWW*>(h);
                Heard one{h->code, nm->itemNew.hItem, nm->itemNew.lParam, nm->itemOld.hItem, nm->action, L""};
                if (h->code == TVN_SP_DELETEITEM) {
                    one.item = nm->itemOld.hItem;
                    one.data = nm->itemOld.lParam;
                } else if (nm->itemNew.pszText) {
                    one.text = nm->itemNew.pszText;
                }
                if (h->code == TVN_SP_LABELCHANGED && tree)
                    labelDuringChange = static_cast<LPCWSTR>(tree->GetItemText(nm->itemNew.hItem));
                heard.push_back(one);
            }
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    int Count(UINT code) const
    {
        return static_cast<int>(std::count_if(heard.begin(), heard.end(), [&](const Heard& h) { return h.code == code; }));
    }
};

// The music tree with every release written down, and the OLE answers kept.
class CWatchedMusicTree : public CDragMusicTreeCtrl {
public:
    std::vector<void*> released;
    std::vector<DROPEFFECT> oleAnswers;
    void ReleaseItemObject(HTREEITEM item, void* object) override
    {
        if (object)
            released.push_back(object);
        CDragMusicTreeCtrl::ReleaseItemObject(item, object);
    }
    DROPEFFECT OnOleDragOver(COleDataObject* data, DWORD keys, CPoint point) override
    {
        oleAnswers.push_back(CDragMusicTreeCtrl::OnOleDragOver(data, keys, point));
        return oleAnswers.back();
    }
};

constexpr BYTE kGroup = 10, kTrack = 21, kInfo = 30;

class DragTreeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Trees", WS_POPUP | WS_VISIBLE, 0, 0, 420, 360,
                                  nullptr, nullptr));
        HWND h = CreateWindowExW(0, WC_TREEVIEWW, L"",
                                 WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT |
                                     TVS_SHOWSELALWAYS,
                                 10, 10, 300, 320, host.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(1201)),
                                 nullptr, nullptr);
        ASSERT_TRUE(tree.SubclassWindow(h));
        host.tree = &tree;
        test::PumpMessages();
    }
    void TearDown() override
    {
        if (tree.m_hWnd)
            tree.DestroyWindow();
        host.DestroyWindow();
        test::PumpMessages();
    }
    HTREEITEM Group(const wchar_t* label)
    {
        HTREEITEM g = tree.InsertItem(label, TVI_ROOT, TVI_LAST);
        tree.SetItemRecord(g, TREEITEM_DRAGUNIT, kGroup, nullptr);
        return g;
    }
    HTREEITEM Track(const wchar_t* label, HTREEITEM group, BYTE kind = TREEITEM_DRAGUNIT)
    {
        HTREEITEM t = tree.InsertItem(label, group, TVI_LAST);
        auto* record = new EZMusicTrackRecord;
        record->strTitle = label;
        tree.SetItemRecord(t, kind, kTrack, record);
        objects.insert(record);
        return t;
    }
    // Disc1: A (with an info child), B, C; Disc2: D, E; all expanded.
    void Build(BYTE trackKind = TREEITEM_DRAGUNIT)
    {
        disc1 = Group(L"Disc1");
        a = Track(L"A", disc1, trackKind);
        info = tree.InsertItem(L"A-info", a, TVI_LAST);
        tree.SetItemRecord(info, 0, kInfo, nullptr);
        notes = tree.InsertItem(L"A-notes", a, TVI_LAST);
        tree.SetItemRecord(notes, 0, kInfo, nullptr);
        b = Track(L"B", disc1, trackKind);
        c = Track(L"C", disc1, trackKind);
        disc2 = Group(L"Disc2");
        d = Track(L"D", disc2, trackKind);
        e = Track(L"E", disc2, trackKind);
        tree.Expand(disc1, TVE_EXPAND);
        tree.Expand(a, TVE_EXPAND);
        tree.Expand(disc2, TVE_EXPAND);
        test::PumpMessages();
        host.heard.clear();
    }
    HTREEITEM Find(const wchar_t* label, HTREEITEM start = nullptr)
    {
        for (HTREEITEM h = start ? start : tree.GetRootItem(); h; h = tree.GetNextSiblingItem(h)) {
            if (tree.GetItemText(h) == CString(label))
                return h;
            if (HTREEITEM child = tree.GetChildItem(h))
                if (HTREEITEM found = Find(label, child))
                    return found;
        }
        return nullptr;
    }
    // "Disc1(A(A-info,A-notes),B,C) Disc2(D,E)"
    std::wstring Shape(HTREEITEM first = nullptr, bool top = true)
    {
        std::wstring out;
        for (HTREEITEM h = top ? tree.GetRootItem() : first; h; h = tree.GetNextSiblingItem(h)) {
            if (!out.empty())
                out += first && !top ? L"," : L" ";
            out += static_cast<LPCWSTR>(tree.GetItemText(h));
            if (HTREEITEM child = tree.GetChildItem(h))
                out += L"(" + Shape(child, false) + L")";
        }
        return out;
    }
    // A point on the item's label (screen), at `fraction` of the row's height.
    POINT At(HTREEITEM item, double fraction = 0.5)
    {
        RECT r{};
        tree.GetItemRect(item, &r, TRUE);
        POINT p{r.left + 4, r.top + static_cast<int>((r.bottom - r.top) * fraction)};
        ::ClientToScreen(tree.m_hWnd, &p);
        return p;
    }
    // Press on the item, move past the drag threshold, move to the point, release there.
    void DragTo(HTREEITEM from, POINT to)
    {
        const POINT start = At(from);
        plat::gui::InputMouseMove(start.x, start.y);
        plat::gui::InputMouseButton(plat::gui::MouseButton::Left, true);
        test::PumpMessages();
        plat::gui::InputMouseMove(start.x, start.y + (to.y >= start.y ? 8 : -8));
        test::PumpMessages();
        plat::gui::InputMouseMove(to.x, to.y);
        test::PumpMessages();
        plat::gui::InputMouseButton(plat::gui::MouseButton::Left, false);
        test::PumpMessages();
        // No two presses in a row make a double click.
        plat::gui::InputMouseMove(start.x + 200, start.y + 200);
        test::PumpFor(GetDoubleClickTime() + 20);
    }
    void* ObjectOf(HTREEITEM item)
    {
        void* object = nullptr;
        tree.GetItemRecord(item, nullptr, nullptr, &object);
        return object;
    }

    CTreeHost host;
    CWatchedMusicTree tree;
    std::set<void*> objects;
    HTREEITEM disc1 = nullptr, a = nullptr, info = nullptr, notes = nullptr, b = nullptr, c = nullptr, disc2 = nullptr, d = nullptr,
              e = nullptr;
};

TEST_F(DragTreeFixture, ItemsLandBeforeTheirTargetOrAtTheEndOfTheParentWithoutNumbers)
{
    Build();
    // A label with a colon keeps it through every move.
    tree.SetItemText(b, L"B:side");
    struct Case {
        const char* name;
        const wchar_t* dragged;
        const wchar_t* target;
        double fraction;
        const wchar_t* shape;
    } cases[] = {
        {"upper half of a child: before it", L"C", L"A", 0.2, L"Disc1(C,A(A-info,A-notes),B:side) Disc2(D,E)"},
        {"lower half of a middle child: still before it", L"B:side", L"A", 0.8, L"Disc1(C,B:side,A(A-info,A-notes)) Disc2(D,E)"},
        {"lower half of the last child: at the end", L"C", L"A", 0.8, L"Disc1(B:side,A(A-info,A-notes),C) Disc2(D,E)"},
        {"a same-group item under another parent", L"C", L"E", 0.3, L"Disc1(B:side,A(A-info,A-notes)) Disc2(D,C,E)"},
        {"a drag starting on a child without the drag bit moves its unit", L"A-info", L"D", 0.3,
         L"Disc1(B:side) Disc2(A(A-info,A-notes),D,C,E)"},
    };
    for (const Case& k : cases) {
        host.heard.clear();
        tree.released.clear();
        HTREEITEM source = Find(k.dragged);
        HTREEITEM unit = source == Find(L"A-info") ? Find(L"A") : source;
        void* object = ObjectOf(unit);
        DragTo(source, At(Find(k.target), k.fraction));
        EXPECT_EQ(Shape(), k.shape) << k.name;
        // One move notification for the new top item, whose record kept its object.
        ASSERT_EQ(host.Count(TVN_SP_ITEMMOVED), 1) << k.name;
        const Heard moved = *std::find_if(host.heard.begin(), host.heard.end(),
                                          [](const Heard& h) { return h.code == TVN_SP_ITEMMOVED; });
        EXPECT_EQ(ObjectOf(moved.item), object) << k.name;
        // 1030 for the source and for each moved descendant.
        int unitItems = 1;
        for (HTREEITEM child = tree.GetChildItem(moved.item); child; child = tree.GetNextSiblingItem(child))
            ++unitItems;
        EXPECT_EQ(host.Count(TVN_SP_DELETEITEM), unitItems) << k.name;
        EXPECT_EQ(tree.GetSelectedItem(), moved.item) << k.name;
        // The source (and each moved descendant) went with cleared data; nothing was released.
        for (const Heard& h : host.heard) {
            if (h.code == TVN_SP_DELETEITEM) {
                EXPECT_EQ(h.data, 0) << k.name;
            }
        }
        EXPECT_TRUE(tree.released.empty()) << k.name;
        EXPECT_EQ(tree.m_pDragImage, nullptr) << k.name;
        EXPECT_EQ(::GetCapture(), nullptr) << k.name;
        EXPECT_EQ(tree.GetDropHilightItem(), nullptr) << k.name;
    }
    // The unit with a child: 1030 for the source and its child, the child's record kept.
    HTREEITEM movedA = Find(L"A");
    BYTE kind = 9, sub = 0;
    ASSERT_TRUE(tree.GetItemRecord(tree.GetChildItem(movedA), &kind, &sub, nullptr));
    EXPECT_EQ(sub, kInfo);

    // Every object is released exactly once when the tree empties.
    tree.DeleteAllItems();
    EXPECT_EQ(std::set<void*>(tree.released.begin(), tree.released.end()), objects);
    EXPECT_EQ(tree.released.size(), objects.size());
}

TEST_F(DragTreeFixture, RefusedTargetsAndDropsOutsideChangeNothing)
{
    Build();
    const std::wstring before = Shape();
    RECT outside{};
    host.GetWindowRect(&outside);
    struct Case {
        const char* name;
        HTREEITEM dragged;
        POINT to;
    } cases[] = {
        {"onto itself", b, At(b, 0.3)},
        {"a group onto its own child", disc1, At(b, 0.3)},
        {"a group over a child's child", disc1, At(info, 0.3)},
        {"released outside the tree", c, POINT{outside.right - 20, At(c).y}},
    };
    for (const Case& k : cases) {
        host.heard.clear();
        DragTo(k.dragged, k.to);
        EXPECT_EQ(Shape(), before) << k.name;
        EXPECT_EQ(host.Count(TVN_SP_ITEMMOVED) + host.Count(TVN_SP_ITEMCOPIED), 0) << k.name;
        EXPECT_FALSE(tree.m_bDragging) << k.name;
        EXPECT_TRUE(tree.m_bCursorInside) << k.name;
        EXPECT_EQ(::GetCapture(), nullptr) << k.name;
    }
    // Released over empty space inside the tree: it lands on the last item passed over.
    RECT client{};
    tree.GetClientRect(&client);
    const POINT last = At(d, 0.3);
    POINT empty{last.x, 0};
    {
        POINT bottom{40, client.bottom - 10};
        ::ClientToScreen(tree.m_hWnd, &bottom);
        empty.y = bottom.y;
    }
    const POINT start = At(b);
    plat::gui::InputMouseMove(start.x, start.y);
    plat::gui::InputMouseButton(plat::gui::MouseButton::Left, true);
    plat::gui::InputMouseMove(start.x, start.y + 12);
    plat::gui::InputMouseMove(last.x, last.y);
    plat::gui::InputMouseMove(empty.x, empty.y);
    plat::gui::InputMouseButton(plat::gui::MouseButton::Left, false);
    test::PumpMessages();
    EXPECT_EQ(Shape(), L"Disc1(A(A-info,A-notes),C) Disc2(B,D,E)");
}

TEST_F(DragTreeFixture, AnItemBoundToItsParentKeepsThePreviousTargetOverAnotherParent)
{
    Build(TREEITEM_DRAGUNIT | TREEITEM_SAMEPARENT);
    // C passes over A (its own parent's child), then over D under the other disc: the target
    // and the mark stay on A, and C lands before A.
    const POINT start = At(c), overA = At(a, 0.3), overD = At(d, 0.3);
    plat::gui::InputMouseMove(start.x, start.y);
    plat::gui::InputMouseButton(plat::gui::MouseButton::Left, true);
    plat::gui::InputMouseMove(start.x, start.y - 12);
    plat::gui::InputMouseMove(overA.x, overA.y);
    plat::gui::InputMouseMove(overD.x, overD.y);
    test::PumpMessages();
    EXPECT_EQ(tree.m_hDropTarget, a);
    EXPECT_EQ(tree.m_hLastTarget, a);
    EXPECT_EQ(tree.GetDropHilightItem(), a);
    plat::gui::InputMouseButton(plat::gui::MouseButton::Left, false);
    test::PumpMessages();
    EXPECT_EQ(Shape(), L"Disc1(C,A(A-info,A-notes),B) Disc2(D,E)");
}

// Presses the mouse on `a`, holds the pointer below the tree until the tree has scrolled, takes
// a picture, then presses Escape: the drag ends with everything as before.
TEST_F(DragTreeFixture, EscapeDuringADragOutsideRestoresCursorTimerCaptureFocusAndItems)
{
    Build();
    for (int i = 0; i < 30; ++i)
        Track((L"Extra " + std::to_wstring(i)).c_str(), disc2);
    tree.Expand(disc2, TVE_EXPAND);
    host.heard.clear();
    const std::wstring before = Shape();
    ASSERT_EQ(tree.GetFirstVisibleItem(), disc1);

    const POINT start = At(c), over = At(d, 0.3);
    RECT window{};
    tree.GetWindowRect(&window);
    plat::gui::InputMouseMove(start.x, start.y);
    plat::gui::InputMouseButton(plat::gui::MouseButton::Left, true);
    plat::gui::InputMouseMove(start.x, start.y + 12);
    plat::gui::InputMouseMove(over.x, over.y);
    test::PumpMessages();
    ASSERT_TRUE(tree.m_bDragging);
    EXPECT_NE(tree.m_pDragImage, nullptr);
    EXPECT_EQ(::GetCapture(), tree.m_hWnd);
    EXPECT_EQ(tree.SendMessage(WM_GETDLGCODE), static_cast<LRESULT>(DLGC_WANTALLKEYS));
    const HCURSOR saved = tree.m_hSavedCursor;
    test::SaveDesktopPng(uitest::PngPath("drag_tree_insert_mark.png"));

    // Below the tree: the no-drop cursor, and the tree scrolls one line per tick.
    plat::gui::InputMouseMove(over.x, window.bottom + 15);
    test::PumpFor(450);
    EXPECT_FALSE(tree.m_bCursorInside);
    EXPECT_EQ(::GetCursor(), ::LoadCursorW(nullptr, IDC_NO));
    EXPECT_NE(tree.GetFirstVisibleItem(), disc1);

    // Escape (the key goes to the tree, which has the focus during the drag).
    plat::gui::InputKey(VK_ESCAPE, true);
    plat::gui::InputKey(VK_ESCAPE, false);
    test::PumpMessages();
    EXPECT_FALSE(tree.m_bDragging);
    EXPECT_TRUE(tree.m_bCursorInside);
    EXPECT_EQ(::GetCursor(), saved);
    EXPECT_EQ(::GetCapture(), nullptr);
    EXPECT_EQ(tree.m_pDragImage, nullptr);
    EXPECT_EQ(tree.GetDropHilightItem(), nullptr);
    // No more scrolling: the timer is gone.
    const HTREEITEM top = tree.GetFirstVisibleItem();
    test::PumpFor(300);
    EXPECT_EQ(tree.GetFirstVisibleItem(), top);
    plat::gui::InputMouseButton(plat::gui::MouseButton::Left, false);
    test::PumpMessages();
    EXPECT_EQ(Shape(), before);
    EXPECT_EQ(host.Count(TVN_SP_ITEMMOVED), 0);
    // The focus is back where it was when the drag began (the pressed tree).
    EXPECT_EQ(::GetFocus(), tree.m_hWnd);
}

TEST_F(DragTreeFixture, CopyModeGivesEachCopyItsOwnRecordAndRestoresTheSourceLabel)
{
    Build();
    tree.m_bDropMove = FALSE;
    void* original = ObjectOf(a);
    // A (with its child) copied before E under the other disc.
    DragTo(a, At(e, 0.3));
    EXPECT_EQ(Shape(), L"Disc1(A(A-info,A-notes),B,C) Disc2(D,A(A-info,A-notes),E)");
    ASSERT_EQ(host.Count(TVN_SP_ITEMCOPIED), 1);
    const Heard copied = *std::find_if(host.heard.begin(), host.heard.end(),
                                       [](const Heard& h) { return h.code == TVN_SP_ITEMCOPIED; });
    EXPECT_EQ(copied.old, a);
    void* copy = ObjectOf(copied.item);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, original);
    EXPECT_EQ(static_cast<EZMusicTrackRecord*>(copy)->strTitle, CString(L"A"));
    EXPECT_NE(tree.GetItemData(copied.item), tree.GetItemData(a));
    EXPECT_NE(tree.GetItemData(tree.GetChildItem(copied.item)), tree.GetItemData(info));
    objects.insert(copy);

    tree.DeleteAllItems();
    EXPECT_EQ(tree.released.size(), objects.size());
    EXPECT_EQ(std::set<void*>(tree.released.begin(), tree.released.end()), objects);
}

TEST_F(DragTreeFixture, CopyModeIsRefusedWhenTheOwnerCannotCopyAnObject)
{
    // A tree whose objects the owner cannot copy: the copy is taken back.
    CTreeHost otherHost;
    ASSERT_TRUE(otherHost.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Plain", WS_POPUP | WS_VISIBLE, 430, 0, 300,
                                   300, nullptr, nullptr));
    CDragTreeCtrl plain;
    HWND h = CreateWindowExW(0, WC_TREEVIEWW, L"", WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, 0, 0,
                             280, 280, otherHost.m_hWnd, nullptr, nullptr, nullptr);
    ASSERT_TRUE(plain.SubclassWindow(h));
    int payload[2] = {1, 2};
    HTREEITEM x = plain.InsertItem(L"X", TVI_ROOT, TVI_LAST);
    HTREEITEM y = plain.InsertItem(L"Y", TVI_ROOT, TVI_LAST);
    plain.SetItemRecord(x, TREEITEM_DRAGUNIT, 1, &payload[0]);
    plain.SetItemRecord(y, TREEITEM_DRAGUNIT, 1, &payload[1]);
    plain.m_bDropMove = FALSE;
    plain.m_bAppend = FALSE;
    HTREEITEM made = nullptr;
    EXPECT_FALSE(plain.MoveItemBefore(y, x, &made, FALSE));
    EXPECT_EQ(plain.GetCount(), 2u);
    EXPECT_EQ(plain.GetItemText(plain.GetRootItem()), CString(L"X"));
    EXPECT_EQ(plain.GetItemText(plain.GetNextSiblingItem(plain.GetRootItem())), CString(L"Y"));
    EXPECT_EQ(otherHost.Count(TVN_SP_ITEMCOPIED), 0);
    // A record without an object copies.
    HTREEITEM z = plain.InsertItem(L"Z", TVI_ROOT, TVI_LAST);
    plain.SetItemRecord(z, TREEITEM_DRAGUNIT, 1, nullptr);
    EXPECT_TRUE(plain.MoveItemBefore(z, x, &made, FALSE));
    EXPECT_EQ(plain.GetItemText(plain.GetRootItem()), CString(L"Z"));
    EXPECT_NE(plain.GetItemData(made), plain.GetItemData(z));
    plain.DestroyWindow();
    otherHost.DestroyWindow();
}

struct CountedPicture : PictureTreeRecord {
    static inline int freed = 0;
    ~CountedPicture() override { ++freed; }
};

TEST_F(DragTreeFixture, ThePictureTreeReleasesItsRecordsAndCopiesThemForCopies)
{
    CountedPicture::freed = 0;
    CTreeHost pictureHost;
    ASSERT_TRUE(pictureHost.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Pictures", WS_POPUP | WS_VISIBLE, 430, 0,
                                     300, 300, nullptr, nullptr));
    CDragPictureTreeCtrl pictures;
    HWND h = CreateWindowExW(0, WC_TREEVIEWW, L"", WS_CHILD | WS_VISIBLE | TVS_LINESATROOT, 0, 0, 280, 280,
                             pictureHost.m_hWnd, nullptr, nullptr, nullptr);
    ASSERT_TRUE(pictures.SubclassWindow(h));
    HTREEITEM day = pictures.InsertItem(L"2026-12-15", TVI_ROOT, TVI_LAST);
    pictures.SetItemRecord(day, TREEITEM_DRAGUNIT, 5, nullptr);
    HTREEITEM shots[2] = {};
    for (int i = 0; i < 2; ++i) {
        shots[i] = pictures.InsertItem(i ? L"b.jpg" : L"a.jpg", day, TVI_LAST);
        auto* record = new CountedPicture;
        record->strPath = i ? L"X:\\pics\\b.jpg" : L"X:\\pics\\a.jpg";
        pictures.SetItemRecord(shots[i], TREEITEM_DRAGUNIT, 6, record);
    }
    // b copied before a: the copy has a record and a picture record of its own.
    pictures.m_bAppend = FALSE;
    HTREEITEM copy = nullptr;
    ASSERT_TRUE(pictures.MoveItemBefore(shots[1], shots[0], &copy, FALSE));
    void* original = nullptr;
    void* copied = nullptr;
    pictures.GetItemRecord(shots[1], nullptr, nullptr, &original);
    pictures.GetItemRecord(copy, nullptr, nullptr, &copied);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied, original);
    EXPECT_EQ(static_cast<PictureTreeRecord*>(copied)->strPath, CString(L"X:\\pics\\b.jpg"));
    EXPECT_EQ(pictures.GetItemText(pictures.GetChildItem(day)), CString(L"b.jpg"));
    EXPECT_EQ(pictures.GetItemText(shots[1]), CString(L"b.jpg"));
    EXPECT_EQ(pictureHost.Count(TVN_SP_ITEMCOPIED), 1);
    // The window going releases both originals (and the copy, which the leak check sees).
    pictures.DestroyWindow();
    EXPECT_EQ(CountedPicture::freed, 2);
    pictureHost.DestroyWindow();
}

TEST_F(DragTreeFixture, DeleteItemAnnouncesTheDeletionAndEveryRecordIsFreedOnce)
{
    Build();
    // Made before anything is freed, so no address comes back.
    auto* replacement = new EZMusicTrackRecord;
    objects.insert(replacement);
    EXPECT_FALSE(tree.DeleteItem(nullptr));
    EXPECT_TRUE(tree.DeleteItem(a));
    ASSERT_GE(host.heard.size(), 3u);
    EXPECT_EQ(host.heard[0].code, static_cast<UINT>(TVN_SP_DELETINGITEM));
    EXPECT_EQ(host.heard[0].item, a);
    EXPECT_EQ(host.heard[0].text, L"A");
    // The record is still attached while the parent hears 1030.
    EXPECT_EQ(host.Count(TVN_SP_DELETEITEM), 3);  // A and its two children
    for (const Heard& h : host.heard) {
        if (h.code == TVN_SP_DELETEITEM) {
            EXPECT_NE(h.data, 0);
        }
    }
    EXPECT_EQ(tree.released.size(), 1u);

    // SetItemRecord over a record frees the old one first.
    void* old = ObjectOf(b);
    tree.SetItemRecord(b, TREEITEM_DRAGUNIT, kTrack, replacement);
    EXPECT_EQ(tree.released.back(), old);
    EXPECT_FALSE(tree.GetItemRecord(nullptr, nullptr, nullptr, nullptr));

    // The window going frees the rest through the tree.
    tree.DestroyWindow();
    EXPECT_EQ(tree.released.size(), objects.size());
    EXPECT_EQ(std::set<void*>(tree.released.begin(), tree.released.end()), objects);
}

TEST_F(DragTreeFixture, ItemHelpersWalkSiblingsSubtreesAndVisibleItems)
{
    Build();
    EXPECT_TRUE(tree.IsItemInSubtree(info, disc1));
    EXPECT_TRUE(tree.IsItemInSubtree(a, a));
    EXPECT_FALSE(tree.IsItemInSubtree(disc1, a));
    EXPECT_FALSE(tree.IsItemInSubtree(a, nullptr));
    EXPECT_EQ(tree.GetNextSiblingN(a, 0), a);
    EXPECT_EQ(tree.GetNextSiblingN(a, 2), c);
    EXPECT_EQ(tree.GetNextSiblingN(a, 3), nullptr);
    int index = 77;
    EXPECT_TRUE(tree.GetSiblingIndex(a, c, &index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(tree.GetSiblingIndex(b, a, &index));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(tree.GetChildCount(disc1), 3);
    EXPECT_EQ(tree.GetChildCount(nullptr), 2);
    EXPECT_EQ(tree.GetVisibleInSubtree(disc1, a, 0), info);
    EXPECT_EQ(tree.GetVisibleInSubtree(disc1, a, -1), c);
    EXPECT_EQ(tree.GetVisibleInSubtree(disc1, c, 0), nullptr);
    EXPECT_EQ(tree.GetVisibleInSubtree(disc1, c, -1), c);
    EXPECT_EQ(tree.GetVisibleInSubtree(nullptr, disc1, -1), e);
    EXPECT_TRUE(tree.ItemExists(info));
    EXPECT_EQ(tree.GetItemDataChecked(a), tree.GetItemData(a));
    EXPECT_EQ(tree.GetItemDataChecked(reinterpret_cast<HTREEITEM>(&index)), 0u);
    EXPECT_EQ(tree.FindGroupAncestor(info, kTrack), a);
    EXPECT_EQ(tree.FindGroupAncestor(info, kGroup), disc1);
    EXPECT_EQ(tree.FindGroupAncestor(disc1, kTrack), nullptr);
    EXPECT_TRUE(tree.DeleteChildren(a));
    EXPECT_FALSE(tree.DeleteChildren(a));
    EXPECT_FALSE(tree.SetItemHasChildren(nullptr, TRUE));
    EXPECT_FALSE(tree.LimitEditText(10));
}

// ---- check states ------------------------------------------------------------------------

TEST_F(DragTreeFixture, SetCheckFollowsItsTableAndNotifiesEveryWrite)
{
    HTREEITEM item = tree.InsertItem(L"Item", TVI_ROOT, TVI_LAST);
    HTREEITEM child = tree.InsertItem(L"Child", item, TVI_LAST);
    struct Case {
        int op;
        int from;
        int to;
        bool notified;
        int childState;  // for the refresh
    } cases[] = {
        {0, 1, 4, true, 0},  {0, 2, 4, true, 0},  {0, 5, 6, true, 0},  {0, 4, 4, false, 0}, {0, 6, 6, false, 0},
        {0, 0, 0, true, 0},  {0, 3, 3, true, 0},  {1, 2, 1, true, 0},  {1, 4, 1, true, 0},  {1, 6, 5, true, 0},
        {1, 1, 1, false, 0}, {1, 5, 5, false, 0}, {1, 3, 3, true, 0},  {2, 1, 4, true, 0},  {2, 2, 4, true, 0},
        {2, 4, 1, true, 0},  {2, 5, 6, true, 0},  {2, 6, 5, true, 0},  {2, 0, 0, true, 0},  {3, 2, 4, true, 4},
        {3, 1, 3, true, 2},  {3, 4, 4, true, 4},  {3, 4, 2, true, 1},  {3, 3, 1, true, 0},  {3, 2, 2, true, 1},
    };
    for (const Case& k : cases) {
        tree.SetCheckState(child, k.childState);
        tree.SetCheckState(item, k.from);
        host.heard.clear();
        EXPECT_TRUE(tree.SetCheck(item, k.op)) << k.op << " from " << k.from;
        EXPECT_EQ(tree.GetCheckState(item), k.to) << k.op << " from " << k.from;
        ASSERT_EQ(host.heard.size(), k.notified ? 2u : 0u) << k.op << " from " << k.from;
        if (k.notified) {
            EXPECT_EQ(host.heard[0].code, static_cast<UINT>(TVN_SP_CHECKCHANGING));
            EXPECT_EQ(host.heard[0].action, static_cast<UINT>(k.from));
            EXPECT_EQ(host.heard[1].code, static_cast<UINT>(TVN_SP_CHECKCHANGED));
            EXPECT_EQ(host.heard[1].action, static_cast<UINT>(k.to));
        }
    }
    EXPECT_FALSE(tree.SetCheck(item, 4));
    EXPECT_FALSE(tree.SetCheck(nullptr, 0));
    EXPECT_TRUE(CDragTree::IsChecked(6) && CDragTree::IsChecked(2) && !CDragTree::IsChecked(1));
    EXPECT_TRUE(CDragTree::IsCheckable(2) && !CDragTree::IsCheckable(6) && !CDragTree::IsCheckable(0));
}

TEST_F(DragTreeFixture, ChecksPropagateDownAndSumUpToParents)
{
    // The check images: an owner's bitmaps (index 0 unused), 12 pixels high, centred in rows.
    ASSERT_TRUE(tree.m_stateImages.Create(13, 12, ILC_COLOR32 | ILC_MASK, 7, 1));
    const COLORREF colours[7] = {0xFFFFFF, RGB(200, 200, 200), RGB(255, 170, 0), RGB(90, 90, 90),
                                 RGB(0, 150, 60),  RGB(120, 120, 220), RGB(0, 90, 200)};
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    for (COLORREF colour : colours) {
        // A framed box of the state's colour.
        HBITMAP cell = ::CreateCompatibleBitmap(screen, 13, 12);
        HGDIOBJ old = ::SelectObject(mem, cell);
        RECT all{0, 0, 13, 12}, inner{1, 1, 12, 11};
        HBRUSH frame = ::CreateSolidBrush(RGB(48, 48, 48));
        HBRUSH fill = ::CreateSolidBrush(colour);
        ::FillRect(mem, &all, frame);
        ::FillRect(mem, &inner, fill);
        ::DeleteObject(frame);
        ::DeleteObject(fill);
        ::SelectObject(mem, old);
        ImageList_Add(tree.m_stateImages, cell, nullptr);
        ::DeleteObject(cell);
    }
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    ASSERT_EQ(tree.m_stateImages.GetImageCount(), 7);
    ASSERT_TRUE(tree.InstallStateImages());
    int cx = 0, cy = 0;
    tree.m_stateImages.GetImageSize(&cx, &cy);
    EXPECT_EQ(cy, tree.GetItemHeight());

    HTREEITEM top = tree.InsertItem(L"All songs", TVI_ROOT, TVI_LAST);
    HTREEITEM side1 = tree.InsertItem(L"Side 1", top, TVI_LAST);
    HTREEITEM s1 = tree.InsertItem(L"Song 1", side1, TVI_LAST);
    HTREEITEM s2 = tree.InsertItem(L"Song 2", side1, TVI_LAST);
    HTREEITEM side2 = tree.InsertItem(L"Side 2", top, TVI_LAST);
    HTREEITEM s3 = tree.InsertItem(L"Song 3", side2, TVI_LAST);
    HTREEITEM fixed = tree.InsertItem(L"Song 4 (no box)", side2, TVI_LAST);
    for (HTREEITEM h : {top, side1, s1, s2, side2, s3})
        tree.SetCheckState(h, TREECHECK_UNCHECKED);
    tree.ExpandLevels(top, TVE_EXPAND, -1);

    // Space on a song: it is checked and its side becomes partly checked, so does the top.
    tree.SelectItem(s1);
    tree.SetFocus();
    test::PressKey(VK_SPACE);
    EXPECT_EQ(tree.GetCheckState(s1), 4);
    EXPECT_EQ(tree.GetCheckState(side1), 2);
    EXPECT_EQ(tree.GetCheckState(top), 2);
    // A click on the second song's box: the side is fully checked, the top still partly.
    host.heard.clear();
    RECT row{};
    tree.GetItemRect(s2, &row, TRUE);
    EXPECT_TRUE(tree.OnClickStateIcon(0, CPoint(row.left - 8, (row.top + row.bottom) / 2)));
    ASSERT_FALSE(host.heard.empty());
    EXPECT_EQ(host.heard.front().code, static_cast<UINT>(TVN_SP_CHECKCLICKING));
    EXPECT_EQ(host.heard.front().action, 1u);
    EXPECT_EQ(host.heard.back().code, static_cast<UINT>(TVN_SP_CHECKCLICKED));
    EXPECT_EQ(host.heard.back().action, 4u);
    EXPECT_EQ(tree.GetCheckState(side1), 4);
    EXPECT_EQ(tree.GetCheckState(top), 2);
    EXPECT_FALSE(tree.OnClickStateIcon(0, CPoint(row.left + 4, (row.top + row.bottom) / 2)));
    test::PumpMessages();
    test::SaveWindowPng(host.m_hWnd, uitest::PngPath("drag_tree_check_states.png"));

    // Checking the top checks every checkable item below it; the one without a box stays.
    tree.SelectItem(top);
    test::PressKey(VK_SPACE);
    for (HTREEITEM h : {top, side1, s1, s2, side2, s3})
        EXPECT_EQ(tree.GetCheckState(h), 4) << static_cast<LPCWSTR>(tree.GetItemText(h));
    EXPECT_EQ(tree.GetCheckState(fixed), 0);
    // Unchecking two levels down (the songs only): the sides and the top follow from them.
    tree.SetCheckLevels(top, TREECHECK_OP_UNCHECK, 2);
    EXPECT_EQ(tree.GetCheckState(s1), 1);
    EXPECT_EQ(tree.GetCheckState(s3), 1);
    EXPECT_EQ(tree.GetCheckState(side1), 1);
    EXPECT_EQ(tree.GetCheckState(top), 1);
    // Levels: depth 1 works on the sides only, depth 0 on the given row and its siblings.
    auto expanded = [&](HTREEITEM h) { return (tree.GetItemState(h, TVIS_EXPANDED) & TVIS_EXPANDED) != 0; };
    tree.ExpandLevels(top, TVE_COLLAPSE, 1);
    EXPECT_TRUE(expanded(top));
    EXPECT_FALSE(expanded(side1));
    EXPECT_FALSE(expanded(side2));
    tree.ExpandLevels(top, TVE_EXPAND, -1);
    EXPECT_TRUE(expanded(top) && expanded(side1) && expanded(side2));
    tree.ExpandLevels(side1, TVE_COLLAPSE, 0);
    EXPECT_TRUE(expanded(top));
    EXPECT_FALSE(expanded(side1));
    EXPECT_FALSE(expanded(side2));
    tree.ExpandLevels(top, TVE_EXPAND, -1);
    // Space does nothing to checks when the keys are off.
    tree.m_bCheckKeys = FALSE;
    tree.SelectItem(s3);
    test::PressKey(VK_SPACE);
    EXPECT_EQ(tree.GetCheckState(s3), 1);
}

// ---- label commits ----------------------------------------------------------------------------

class CRefusingTree : public CDragTreeCtrl {
public:
    BOOL allow = TRUE;
    int asked = 0;
    BOOL CanChangeLabel(NMTVDISPINFOW*) override
    {
        ++asked;
        return allow;
    }
};

TEST_F(DragTreeFixture, LabelCommitsNotifyOnlyRealChangesAndARefusalReopensTheEditor)
{
    CRefusingTree labels;
    HWND h = CreateWindowExW(0, WC_TREEVIEWW, L"", WS_CHILD | WS_VISIBLE | TVS_EDITLABELS, 320, 10, 90, 200,
                             host.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(1202)), nullptr, nullptr);
    ASSERT_TRUE(labels.SubclassWindow(h));
    host.tree = &labels;
    HTREEITEM item = labels.InsertItem(L"Old", TVI_ROOT, TVI_LAST);
    struct Case {
        const char* name;
        const wchar_t* typed;
        UINT key;
        BOOL allow;
        int notes;
        const wchar_t* label;
        bool reopened;
    } cases[] = {
        {"same text", L"Old", VK_RETURN, TRUE, 0, L"Old", false},
        {"cancelled", L"Other", VK_ESCAPE, TRUE, 0, L"Old", false},
        {"refused", L"Bad", VK_RETURN, FALSE, 0, L"Old", true},
        {"accepted", L"New", VK_RETURN, TRUE, 1, L"New", false},
    };
    for (const Case& k : cases) {
        host.heard.clear();
        labels.allow = k.allow;
        CEdit* edit = labels.EditLabel(item);
        ASSERT_NE(edit, nullptr) << k.name;
        EXPECT_TRUE(labels.LimitEditText(40)) << k.name;
        edit->SetWindowText(k.typed);
        // The key reaches the editor through the tree's message filter.
        MSG msg{edit->m_hWnd, WM_KEYDOWN, k.key, 0, 0, {0, 0}};
        EXPECT_TRUE(labels.PreTranslateMessage(&msg)) << k.name;
        test::PumpMessages();
        EXPECT_TRUE(labels.m_bEditEndedByKey) << k.name;
        EXPECT_EQ(host.Count(TVN_SP_LABELCHANGED), k.notes) << k.name;
        EXPECT_EQ(labels.GetItemText(item), CString(k.label)) << k.name;
        const HWND reopened = reinterpret_cast<HWND>(labels.SendMessage(TVM_GETEDITCONTROL));
        EXPECT_EQ(reopened != nullptr, k.reopened) << k.name;
        if (reopened) {
            wchar_t text[64] = {};
            ::GetWindowTextW(reopened, text, 64);
            EXPECT_STREQ(text, k.typed) << k.name;
            labels.EndEditLabelNow(TRUE);
            test::PumpMessages();
        }
        if (k.notes) {
            EXPECT_EQ(host.heard.back().text, k.typed);
            EXPECT_EQ(host.labelDuringChange, L"Old");
        }
    }
    // The remembered label of an edit an owner binds.
    labels.RememberLabel(L"Start");
    NMTVDISPINFOW info{};
    wchar_t typed[] = L"Typed";
    info.item.pszText = typed;
    CString out;
    EXPECT_TRUE(labels.GetEditedLabel(&info, out));
    EXPECT_EQ(out, CString(L"Typed"));
    info.item.pszText = nullptr;
    EXPECT_TRUE(labels.GetEditedLabel(&info, out));
    EXPECT_EQ(out, CString(L""));
    labels.DestroyWindow();
    host.tree = &tree;
}

// ---- shell files dragged over the tree ------------------------------------------------------------

TEST_F(DragTreeFixture, ShellFilesAreWelcomeOnlyOverAnItem)
{
    Build();
    ASSERT_TRUE(tree.RegisterDropTarget());
    EXPECT_FALSE(tree.RegisterDropTarget());
    ASSERT_TRUE(plat::gui::DropExternalFiles(At(b), {L"X:\\music\\song.wav"}));
    test::PumpMessages();
    ASSERT_FALSE(tree.oleAnswers.empty());
    EXPECT_EQ(tree.oleAnswers.back(), static_cast<DROPEFFECT>(DROPEFFECT_MOVE));
    EXPECT_EQ(tree.m_hOleHoverItem, b);
    // The drop only takes the highlight away.
    EXPECT_EQ(tree.GetDropHilightItem(), nullptr);
    EXPECT_EQ(Shape(), L"Disc1(A(A-info,A-notes),B,C) Disc2(D,E)");
    // Far right of a row is no place for files.
    RECT client{};
    tree.GetClientRect(&client);
    POINT right{client.right - 20, At(b).y};
    ::ScreenToClient(tree.m_hWnd, &right);
    right.x = client.right - 20;
    ::ClientToScreen(tree.m_hWnd, &right);
    tree.oleAnswers.clear();
    plat::gui::DropExternalFiles(right, {L"X:\\music\\song.wav"});
    test::PumpMessages();
    ASSERT_FALSE(tree.oleAnswers.empty());
    EXPECT_EQ(tree.oleAnswers.back(), static_cast<DROPEFFECT>(DROPEFFECT_NONE));
    EXPECT_EQ(tree.m_hOleHoverItem, nullptr);
    // Over a closed item's expand button the item opens.
    tree.Expand(a, TVE_COLLAPSE);
    RECT label{};
    tree.GetItemRect(a, &label, TRUE);
    POINT button{-1, (label.top + label.bottom) / 2};
    for (int x = 0; x < label.left && button.x < 0; ++x) {
        UINT flags = 0;
        if (tree.HitTest(CPoint(x, button.y), &flags) == a && (flags & TVHT_ONITEMBUTTON))
            button.x = x;
    }
    ASSERT_GE(button.x, 0);
    ::ClientToScreen(tree.m_hWnd, &button);
    tree.oleAnswers.clear();
    plat::gui::DropExternalFiles(button, {L"X:\\music\\song.wav"});
    test::PumpMessages();
    EXPECT_TRUE(tree.GetItemState(a, TVIS_EXPANDED) & TVIS_EXPANDED);
    ASSERT_FALSE(tree.oleAnswers.empty());
    EXPECT_EQ(tree.oleAnswers.front(), static_cast<DROPEFFECT>(DROPEFFECT_NONE));
}

}  // namespace
