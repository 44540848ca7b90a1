// The common controls driven through injected mouse and keyboard input: list view
// selection, label editing, custom drawing, sorting and drag images; tree insertion,
// expansion, hit tests and insert marks; trackbar codes; tool tips; pop-up menus and
// accelerators; image lists; the IP-address and animation controls.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/comctl/uxtheme.h"
#include "platform/gui/comctl/winmenu.h"
#include "platform/gui/user/accessible.h"
#include "platform/gui/user/test_input.h"

using namespace plat::gui;

namespace {

// Where pictures for a person to look at go: DVDSUITE_PNG_DIR, else the working folder.
std::string PngPath(const char* name) {
    // getenv returns null when the variable is unset, and then the working folder is used. The
    // folder is joined with a plain slash and is not created here, so a test that saves a picture
    // needs it to exist already.
    const char* env = std::getenv("DVDSUITE_PNG_DIR");
    return (env ? std::string(env) : std::filesystem::current_path().string()) + "/" + name;
}

// What the parent window saw.
struct Seen {
    // Written before the answer callback runs, so a notification that the test refuses is still
    // counted by Count().
    std::vector<UINT> codes;                 // WM_NOTIFY codes, in order
    std::vector<NMLISTVIEW> listChanges;     // LVN_ITEMCHANGED
    std::vector<std::pair<UINT, UINT>> scroll;  // (WM_HSCROLL/WM_VSCROLL, code)
    // Pushed together with scroll, so the same index in both vectors describes one message. It
    // holds the high word of wParam, the position sent with thumb codes.
    std::vector<int> scrollPos;
    std::vector<std::pair<int, int>> commands;  // (id, code)
    // Its return value becomes the result of WM_NOTIFY, which is how a test vetoes, accepts or
    // asks for more stages. While it is empty the parent answers 0.
    std::function<LRESULT(NMHDR*)> answer;   // reply to a notification, when set
};
// The window procedure is a free function and reaches the running fixture through this pointer. It
// is set in SetUp before the parent window is created and cleared in TearDown after that window
// has gone. While it is null, ParentProc passes every message to DefWindowProcW.
Seen* g_seen = nullptr;

// Records what the controls tell their parent and lets the test decide the reply. Scroll and
// command messages are answered with 0 here; messages of other kinds fall through to
// DefWindowProcW.
LRESULT ParentProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (g_seen) {
        switch (msg) {
            case WM_NOTIFY: {
                auto* hdr = reinterpret_cast<NMHDR*>(lp);
                g_seen->codes.push_back(hdr->code);
                // The structure belongs to the sender and is only good during the call, so it is
                // copied. The cast is valid for this code alone, because other notifications carry
                // different structures behind the same NMHDR.
                if (hdr->code == LVN_ITEMCHANGED) g_seen->listChanges.push_back(*reinterpret_cast<NMLISTVIEW*>(lp));
                if (g_seen->answer) return g_seen->answer(hdr);
                return 0;
            }
            case WM_HSCROLL:
            case WM_VSCROLL:
                g_seen->scroll.push_back({msg, LOWORD(wp)});
                // The high word is read as a signed 16-bit number, so a negative position would
                // stay negative and not turn into a large one.
                g_seen->scrollPos.push_back(static_cast<short>(HIWORD(wp)));
                return 0;
            case WM_COMMAND: g_seen->commands.push_back({LOWORD(wp), HIWORD(wp)}); return 0;
            default: break;
        }
    }
    return DefWindowProcW(h, msg, wp, lp);
}

// Gives each test a visible parent window and a fresh Seen. Tests create controls with Child,
// drive them with ClickAt, KeyWith or the test input functions, then compare the control's own
// state with what ParentProc recorded. GoogleTest builds a new fixture object per test, so
// recordings do not carry over.
class ComCtl : public ::testing::Test {
protected:
    void SetUp() override {
        INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
        ASSERT_TRUE(InitCommonControlsEx(&icc));
        // A window class stays registered for the life of the process, while SetUp runs once per
        // test. Registering the same name again would fail, so the flag is static and is set only
        // after the registration succeeded.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = ParentProc;
            // A system colour used as a class brush is passed as its index plus one, so that index
            // 0 is not mistaken for no brush.
            wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
            wc.lpszClassName = L"ComCtlTestParent";
            ASSERT_NE(RegisterClassExW(&wc), 0);
            registered = true;
        }
        // Set before CreateWindowExW, because a window procedure already receives messages while
        // its window is being created.
        g_seen = &seen;
        parent = CreateWindowExW(0, L"ComCtlTestParent", L"parent", WS_POPUP | WS_VISIBLE, 100, 100, 420, 300, nullptr,
                                 nullptr, nullptr, nullptr);
        ASSERT_TRUE(parent);
        SetActiveWindow(parent);
        SetModalIdleBound(3000);
    }
    void TearDown() override {
        // A test may have destroyed the parent itself, hence the check. Destroying the parent
        // destroys the remaining children, and g_seen is cleared only after that and after the
        // queue is drained, so late notifications still find a live Seen.
        if (IsWindow(parent)) DestroyWindow(parent);
        test::PumpMessages();
        g_seen = nullptr;
        // A test that stopped in the middle of a mouse action could leave the capture set, and the
        // next test's clicks would then go to the wrong window.
        ReleaseCapture();
    }
    // Creates a child of the parent window and pumps messages before returning, so pending
    // creation and paint messages are done when the test starts. For a child window the menu
    // argument carries the control's id; a test with more than one control passes different ids.
    HWND Child(LPCWSTR cls, DWORD style, int x, int y, int w, int h, int id = 100) {
        HWND c = CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
        EXPECT_TRUE(c);
        test::PumpMessages();
        return c;
    }
    // Screen point of a client point of a window.
    static POINT Screen(HWND h, int x, int y) {
        POINT p{x, y};
        ClientToScreen(h, &p);
        return p;
    }
    // Clicks at a client point by injecting input at the matching screen point, so the click
    // reaches whichever window lies there. The modifier key is held across both press and release,
    // and 0 means none. Messages are pumped at the end, so the caller can check the result at
    // once.
    static void ClickAt(HWND h, POINT client, UINT modifier = 0) {
        if (modifier) InputKey(modifier, true);
        POINT s = Screen(h, client.x, client.y);
        test::Click(s.x, s.y);
        if (modifier) InputKey(modifier, false);
        test::PumpMessages();
    }
    // Presses vk while modifier is down. The modifier is released before the pump, so no later
    // step of the test sees it held.
    static void KeyWith(UINT modifier, UINT vk) {
        InputKey(modifier, true);
        test::PressKey(vk);
        InputKey(modifier, false);
        test::PumpMessages();
    }
    // Counts the notifications with this code since the test began; nothing in the fixture resets
    // the list.
    int Count(UINT code) const { return static_cast<int>(std::count(seen.codes.begin(), seen.codes.end(), code)); }
    Seen seen;
    HWND parent = nullptr;
};

// ---- List view --------------------------------------------------------------------------

HWND FillReport(HWND list, int rows) {
    const wchar_t* heads[] = {L"Name", L"Size", L"Date"};
    for (int c = 0; c < 3; ++c) {
        LVCOLUMNW col{};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        col.pszText = const_cast<LPWSTR>(heads[c]);
        col.cx = c == 0 ? 120 : 80;
        col.fmt = c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT;
        // The message returns the index of the new column, or -1 on failure.
        EXPECT_EQ(SendMessageW(list, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&col)), c);
    }
    for (int i = 0; i < rows; ++i) {
        // Named strings, because the item structure needs a writable pointer that stays valid
        // until both messages below have returned.
        std::wstring name = L"Clip " + std::to_wstring(i), size = std::to_wstring((i * 7) % 10) + L" MB";
        LVITEMW it{};
        it.mask = LVIF_TEXT | LVIF_PARAM;
        it.iItem = i;
        it.pszText = name.data();
        // Ties the row to its original index, so a test can still tell the item after sorting or
        // inside a notification: item 5 reports 105.
        it.lParam = 100 + i;
        EXPECT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it)), i);
        // The same structure is reused for the size text. LVM_SETITEMTEXTW takes the row from
        // wParam and the column from iSubItem.
        it.mask = LVIF_TEXT;
        it.iSubItem = 1;
        it.pszText = size.data();
        SendMessageW(list, LVM_SETITEMTEXTW, i, reinterpret_cast<LPARAM>(&it));
    }
    return list;
}

// Collects the selected indexes in ascending order. LVM_GETNEXTITEM searches after the index it is
// given, so the loop starts at -1 to include item 0, feeds each hit back in, and stops when -1
// comes back.
std::vector<int> Selected(HWND list) {
    std::vector<int> out;
    for (int i = -1; (i = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, i, LVNI_SELECTED))) >= 0;) out.push_back(i);
    return out;
}

// A point inside row i to click on: five pixels from the left edge of the wanted part and half way
// down the row. LVM_GETITEMRECT reads the part code from the left member and then overwrites the
// whole rectangle, so the rectangle must be set up anew for each call. A row scrolled out of view
// gives a point that cannot be clicked.
POINT RowPoint(HWND list, int i, int code = LVIR_LABEL) {
    RECT r{code, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r));
    return POINT{r.left + 5, (r.top + r.bottom) / 2};
}

// Reads the text of an item or sub-item. The buffer starts zeroed, so an empty string comes back
// when the control writes nothing, and text beyond 127 characters is cut.
std::wstring ItemText(HWND list, int i, int sub = 0) {
    wchar_t buf[128] = {};
    LVITEMW it{};
    it.iSubItem = sub;
    it.pszText = buf;
    it.cchTextMax = 128;
    SendMessageW(list, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&it));
    return buf;
}

// One long sequence in which each step starts from the selection, focus and selection mark that
// the step before left. Inserting or moving a step changes the expected results after it.
TEST_F(ComCtl, ListSelectionFollowsClicksWithCtrlAndShiftAndArrowKeys) {
    HWND list = FillReport(Child(WC_LISTVIEWW, LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0, 400, 250), 8);
    ClickAt(list, RowPoint(list, 1));
    EXPECT_EQ(Selected(list), (std::vector<int>{1}));
    ClickAt(list, RowPoint(list, 3), VK_CONTROL);
    EXPECT_EQ(Selected(list), (std::vector<int>{1, 3}));
    ClickAt(list, RowPoint(list, 5), VK_SHIFT);  // from the anchor (3), others dropped
    EXPECT_EQ(Selected(list), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, -1, LVNI_FOCUSED), 5);
    // Item 4 leaves the selection, but it still takes both the focus and the selection mark, which
    // the checks below depend on.
    ClickAt(list, RowPoint(list, 4), VK_CONTROL);  // Ctrl toggles off
    EXPECT_EQ(Selected(list), (std::vector<int>{3, 5}));
    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 2);

    EXPECT_EQ(SendMessageW(list, LVM_GETSELECTIONMARK, 0, 0), 4);  // the Ctrl click's item
    // The focus moves from 4 to 5 and the range runs from mark 4 to 5. A Shift range replaces the
    // selection, so item 3 drops out.
    KeyWith(VK_SHIFT, VK_DOWN);  // from the mark to the item below the focus
    EXPECT_EQ(Selected(list), (std::vector<int>{4, 5}));
    // With the mark moved to 1 by message, the Shift click on item 3 selects 1 to 3. With the old
    // mark 4 it would have selected 3 to 4.
    SendMessageW(list, LVM_SETSELECTIONMARK, 0, 1);
    ClickAt(list, RowPoint(list, 3), VK_SHIFT);
    EXPECT_EQ(Selected(list), (std::vector<int>{1, 2, 3}));
    // A plain navigation key selects just the item it reaches and drops the range.
    test::PressKey(VK_HOME);
    EXPECT_EQ(Selected(list), (std::vector<int>{0}));
    test::PressKey(VK_DOWN);
    test::PressKey(VK_DOWN);
    EXPECT_EQ(Selected(list), (std::vector<int>{2}));
    KeyWith(VK_CONTROL, VK_DOWN);  // Ctrl moves the focus only
    EXPECT_EQ(Selected(list), (std::vector<int>{2}));
    EXPECT_EQ(SendMessageW(list, LVM_GETNEXTITEM, -1, LVNI_FOCUSED), 3);
    EXPECT_GE(Count(NM_CLICK), 4);
    // Five navigation keys have been pressed by now: Shift+Down, Home, Down twice and Ctrl+Down.
    // It is a lower bound, so reports for the modifier keys themselves do not break it.
    EXPECT_GE(Count(LVN_KEYDOWN), 5);

    // Every LVN_ITEMCHANGED reports the old and new state of one item.
    bool sawSelect5 = false;
    for (const auto& c : seen.listChanges)
        if (c.iItem == 5 && (c.uNewState & LVIS_SELECTED) && !(c.uOldState & LVIS_SELECTED) && c.uChanged == LVIF_STATE &&
            c.lParam == 105)
            sawSelect5 = true;
    EXPECT_TRUE(sawSelect5);

    // A click on empty space clears the selection.
    ClickAt(list, POINT{200, 240});
    EXPECT_TRUE(Selected(list).empty());
    // Typing the start of a name selects the item.
    test::TypeText(L"clip 6");
    EXPECT_EQ(Selected(list), (std::vector<int>{6}));
}

// With LVS_SINGLESEL the Ctrl and Shift clicks act like plain ones, so the last click wins. The
// second half refuses a selection from the parent.
TEST_F(ComCtl, SingleSelectionListKeepsOneItemAndChangingCanBeRefused) {
    HWND list = FillReport(Child(WC_LISTVIEWW, LVS_REPORT | LVS_SINGLESEL, 0, 0, 400, 250), 5);
    ClickAt(list, RowPoint(list, 1));
    ClickAt(list, RowPoint(list, 3), VK_CONTROL);
    ClickAt(list, RowPoint(list, 4), VK_SHIFT);
    EXPECT_EQ(Selected(list), (std::vector<int>{4}));
    // A nonzero reply to LVN_ITEMCHANGING stops the change. The code is tested first, so the list
    // view fields are read only when the notification really carries them. Just the selecting of
    // item 2 is refused.
    seen.answer = [](NMHDR* h) -> LRESULT {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(h);
        return h->code == LVN_ITEMCHANGING && nm->iItem == 2 && (nm->uNewState & LVIS_SELECTED);
    };
    ClickAt(list, RowPoint(list, 2));
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMSTATE, 2, LVIS_SELECTED), 0);
}

// Checks that the list keeps its first visible row and its reported scroll values in step for each
// kind of scroll request.
TEST_F(ComCtl, ReportListScrollsByMessagesAndShowsItsScrollValues) {
    HWND list = FillReport(Child(WC_LISTVIEWW, LVS_REPORT, 0, 0, 400, 200), 30);
    const int page = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
    ASSERT_LT(page, 30);
    SCROLLINFO si{sizeof(si), SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &si));
    EXPECT_EQ(si.nMin, 0);
    // The range counts rows, from 0 to the last index. The largest position is nMax - nPage + 1,
    // which is 30 - page and the limit used in the table below.
    EXPECT_EQ(si.nMax, 29);
    EXPECT_EQ(static_cast<int>(si.nPage), page);
    EXPECT_EQ(si.nPos, 0);
    // The requests run in order and each starts where the one before ended: 0, 1, 2, 1, then a
    // page further. The value 1 + page holds only while it does not exceed 30 - page, so the list
    // must show at most 14 rows. SB_LINEDOWN at the bottom and SB_LINEUP at the top must leave the
    // position alone.
    struct Case {
        WPARAM request;
        int top;
    } cases[] = {{SB_LINEDOWN, 1},
                 {SB_LINEDOWN, 2},
                 {SB_LINEUP, 1},
                 {SB_PAGEDOWN, 1 + page},
                 {SB_BOTTOM, 30 - page},
                 {SB_LINEDOWN, 30 - page},
                 {MAKEWPARAM(SB_THUMBPOSITION, 4), 4},
                 {SB_TOP, 0},
                 {SB_LINEUP, 0}};
    for (const Case& c : cases) {
        // A thumb request carries the wanted row in the high word of wParam, so the position 4
        // comes from the request itself and not from a stored thumb.
        SendMessageW(list, WM_VSCROLL, c.request, 0);
        EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), c.top) << c.request;
        EXPECT_EQ(GetScrollPos(list, SB_VERT), c.top) << c.request;
    }
}

TEST_F(ComCtl, DestroyedListDeletesItsItemsWithNotifications) {
    HWND list = FillReport(Child(WC_LISTVIEWW, LVS_REPORT, 0, 0, 400, 250), 3);
    std::vector<LPARAM> deleted;
    // The zero reply matters: a nonzero answer to LVN_DELETEALLITEMS would tell the list to leave
    // out the notifications for the single items.
    seen.answer = [&](NMHDR* h) -> LRESULT {
        if (h->code == LVN_DELETEITEM) deleted.push_back(reinterpret_cast<NMLISTVIEW*>(h)->lParam);
        return 0;
    };
    for (int i = 0; i < 3; ++i) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = i;
        item.lParam = 100 + i;
        SendMessageW(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // The list is destroyed inside the test, while the callback and the vector it writes to are
    // still alive. One LVN_DELETEALLITEMS is expected, followed by one LVN_DELETEITEM per item in
    // index order.
    DestroyWindow(list);
    EXPECT_EQ(Count(LVN_DELETEALLITEMS), 1);
    EXPECT_EQ(deleted, (std::vector<LPARAM>{100, 101, 102}));
}

// Runs three edits started by message, which are kept, cancelled and refused by the parent, and
// then one started with the mouse. The accept variable is shared with the callback, so the test
// changes the parent's answer between edits.
TEST_F(ComCtl, LabelEditingEndsWithEnterOrEscape) {
    HWND list = FillReport(Child(WC_LISTVIEWW, LVS_REPORT | LVS_EDITLABELS, 0, 0, 400, 250), 4);
    std::vector<std::wstring> ended;
    bool accept = true;
    seen.answer = [&](NMHDR* h) -> LRESULT {
        // The zero reply for other codes also lets editing begin, since a nonzero reply to
        // LVN_BEGINLABELEDITW would prevent it.
        if (h->code != LVN_ENDLABELEDITW) return 0;
        auto* di = reinterpret_cast<NMLVDISPINFOW*>(h);
        EXPECT_EQ(di->item.mask, static_cast<UINT>(LVIF_TEXT));
        // A cancelled edit sends a null text pointer. It must not be used to build a string, so a
        // marker is recorded for it.
        ended.push_back(di->item.pszText ? di->item.pszText : L"<null>");
        // A nonzero result makes the list take over the new text; zero keeps the old label.
        return accept;
    };
    HWND edit = reinterpret_cast<HWND>(SendMessageW(list, LVM_EDITLABELW, 2, 0));
    ASSERT_TRUE(edit);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0)), edit);
    EXPECT_EQ(GetFocus(), edit);
    // The typed text replaces the whole label and is not added to "Clip 2", because the edit
    // control opens with its text selected.
    test::TypeText(L"Opening");
    test::PressKey(VK_RETURN);
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(ItemText(list, 2), L"Opening");

    // Escape still sends the end notification, with no text, and the label stays as it was even
    // though accept is true.
    SendMessageW(list, LVM_EDITLABELW, 1, 0);
    test::TypeText(L"Never");
    test::PressKey(VK_ESCAPE);
    EXPECT_EQ(ItemText(list, 1), L"Clip 1");

    accept = false;  // the parent refuses the new text
    SendMessageW(list, LVM_EDITLABELW, 0, 0);
    test::TypeText(L"Refused");
    test::PressKey(VK_RETURN);
    EXPECT_EQ(ItemText(list, 0), L"Clip 0");
    EXPECT_EQ(ended, (std::vector<std::wstring>{L"Opening", L"<null>", L"Refused"}));
    EXPECT_EQ(Count(LVN_BEGINLABELEDITW), 3);

    // A second click on the focused item's label starts editing after the double-click time.
    accept = true;
    // This first click gives item 3 the focus. Only a click on an item that already has it can
    // start an edit.
    ClickAt(list, RowPoint(list, 3));
    test::PumpFor(GetDoubleClickTime() + 50);  // two clicks, not a double click
    ClickAt(list, RowPoint(list, 3));
    // The list holds back the edit until it is sure that no double click follows, so the test must
    // wait longer than that time before it asks for the edit control.
    test::PumpFor(GetDoubleClickTime() + 150);
    HWND edit2 = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETEDITCONTROL, 0, 0));
    ASSERT_TRUE(edit2);
    test::TypeText(L"Ending");
    test::PressKey(VK_RETURN);
    EXPECT_EQ(ItemText(list, 3), L"Ending");
}

// Records each drawing stage the list reports during one paint and compares the whole sequence.
// The replies are what opens the finer stages, so the callback and the expected list below must be
// changed together.
TEST_F(ComCtl, CustomDrawGoesThroughPaintItemAndSubItemStages) {
    HWND list = FillReport(Child(WC_LISTVIEWW, LVS_REPORT, 0, 0, 400, 250), 2);
    std::vector<std::tuple<DWORD, int, int>> stages;
    seen.answer = [&](NMHDR* h) -> LRESULT {
        if (h->code != NM_CUSTOMDRAW) return 0;
        auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(h);
        DWORD stage = cd->nmcd.dwDrawStage;
        stages.push_back({stage, static_cast<int>(cd->nmcd.dwItemSpec), cd->iSubItem});
        switch (stage) {
            // Asks for a notification per item and one at the end of the paint. Without these
            // flags the list would report only this first stage.
            case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW | CDRF_NOTIFYPOSTPAINT;
            case CDDS_ITEMPREPAINT: return CDRF_NOTIFYSUBITEMDRAW | CDRF_NOTIFYPOSTPAINT;
            case CDDS_ITEMPREPAINT | CDDS_SUBITEM:
                // The colour is handed back through the structure. It is set for column 1 alone
                // and is checked as a pixel at the end of the test.
                if (cd->iSubItem == 1) cd->clrTextBk = RGB(255, 0, 0);
                // For column 2 the default drawing is skipped and no post-paint stage is asked
                // for, so the expected list has a pre-paint entry for it and no matching
                // post-paint entry.
                return cd->iSubItem == 2 ? CDRF_SKIPDEFAULT : CDRF_NOTIFYPOSTPAINT;
            default: return CDRF_DODEFAULT;
        }
    };
    // Marks the whole list for painting and paints it at once, so the notifications come from a
    // single complete paint. Pumping messages or repainting between setting the callback and the
    // comparison would add entries.
    InvalidateRect(list, nullptr, TRUE);
    UpdateWindow(list);
    using S = std::tuple<DWORD, int, int>;
    // One opening entry, seven for each of the two rows and one closing entry make 16. Within a
    // row the columns come in order, and the item's own post-paint follows its last column.
    std::vector<S> want = {{CDDS_PREPAINT, 0, 0}};
    for (int i = 0; i < 2; ++i) {
        want.push_back({CDDS_ITEMPREPAINT, i, 0});
        want.push_back({CDDS_ITEMPREPAINT | CDDS_SUBITEM, i, 0});
        want.push_back({CDDS_ITEMPOSTPAINT | CDDS_SUBITEM, i, 0});
        want.push_back({CDDS_ITEMPREPAINT | CDDS_SUBITEM, i, 1});
        want.push_back({CDDS_ITEMPOSTPAINT | CDDS_SUBITEM, i, 1});
        want.push_back({CDDS_ITEMPREPAINT | CDDS_SUBITEM, i, 2});
        want.push_back({CDDS_ITEMPOSTPAINT, i, 0});
    }
    want.push_back({CDDS_POSTPAINT, 0, 0});
    EXPECT_EQ(stages, want);
    // The sub-item's colour from the handler fills its cell.
    RECT cell{LVIR_BOUNDS, 1, 0, 0};
    cell.top = 1;
    SendMessageW(list, LVM_GETSUBITEMRECT, 0, reinterpret_cast<LPARAM>(&cell));
    // ClientPixel gives red in the high byte, 0xRRGGBB, while a COLORREF keeps red in the low
    // byte. The sample lies two pixels inside the cell, clear of its edge.
    EXPECT_EQ(test::ClientPixel(list, cell.left + 2, cell.top + 2), 0xFF0000u);
}

// A negative result puts a first. For a = 100 and b = 103 the result is 3, so 103 comes first. The
// subtraction suits the small lParam values used here.
int CALLBACK ByParamDescending(LPARAM a, LPARAM b, LPARAM) { return static_cast<int>(b - a); }
// BySizeText needs the list to look up texts, and a plain callback function cannot capture it. It
// must be set before LVM_SORTITEMSEX is sent.
HWND g_sortList = nullptr;
// With LVM_SORTITEMSEX the first two arguments are current item indexes, not lParam values. The
// size texts are compared as strings, which gives number order only while the sizes have one
// digit, as FillReport makes them: "10 MB" would come before "2 MB".
int CALLBACK BySizeText(LPARAM a, LPARAM b, LPARAM) {
    std::wstring x = ItemText(g_sortList, static_cast<int>(a), 1), y = ItemText(g_sortList, static_cast<int>(b), 1);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Covers the three ways a list gets its order: by the items' lParam, by their current index, and
// by the sort style as each item is inserted.
TEST_F(ComCtl, SortingByParameterByIndexAndOnInsert) {
    HWND list = FillReport(Child(WC_LISTVIEWW, LVS_REPORT, 0, 0, 400, 250), 4);
    LVITEMW state{};
    state.state = state.stateMask = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    // The rows turn from 0, 1, 2, 3 into 3, 2, 1, 0, so the item selected at index 1 must
    // afterwards be at index 2.
    ASSERT_TRUE(SendMessageW(list, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(ByParamDescending)));
    EXPECT_EQ(ItemText(list, 0), L"Clip 3");
    EXPECT_EQ(ItemText(list, 3), L"Clip 0");
    EXPECT_EQ(Selected(list), (std::vector<int>{2}));  // the state moved with the item

    g_sortList = list;  // sizes: 0, 7, 4, 1 MB
    // After the first sort the rows hold 1, 4, 7 and 0 MB from top to bottom, so this sort has
    // real work to do.
    ASSERT_TRUE(SendMessageW(list, LVM_SORTITEMSEX, 0, reinterpret_cast<LPARAM>(BySizeText)));
    EXPECT_EQ(ItemText(list, 0, 1), L"0 MB");
    EXPECT_EQ(ItemText(list, 1, 1), L"1 MB");
    EXPECT_EQ(ItemText(list, 3, 1), L"7 MB");

    HWND sorted = Child(WC_LISTVIEWW, LVS_LIST | LVS_SORTASCENDING, 0, 0, 400, 250, 101);
    for (const wchar_t* s : {L"delta", L"Alpha", L"charlie", L"Bravo"}) {
        LVITEMW it{};
        it.mask = LVIF_TEXT;
        // The index lies far past the end and has no say: with LVS_SORTASCENDING the text decides
        // where the item goes.
        it.iItem = 99;
        it.pszText = const_cast<LPWSTR>(s);
        SendMessageW(sorted, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
    EXPECT_EQ(ItemText(sorted, 0), L"Alpha");
    EXPECT_EQ(ItemText(sorted, 1), L"Bravo");
    EXPECT_EQ(ItemText(sorted, 3), L"delta");
}

// The callback runs in the middle of test::Drag, when the list reports the drag. It starts the
// image drag there and notes the window that shows the image, and the checks follow after the
// mouse button has been released.
TEST_F(ComCtl, DraggingAnItemStartsADragWithItsImage) {
    HWND list = FillReport(Child(WC_LISTVIEWW, LVS_REPORT, 0, 0, 400, 250), 4);
    UpdateWindow(list);
    NMLISTVIEW begin{};
    HWND shown = nullptr;
    RECT shownRect{};
    seen.answer = [&](NMHDR* h) -> LRESULT {
        if (h->code != LVN_BEGINDRAG) return 0;
        // Copied because the structure is gone once the notification returns, while its fields are
        // checked later.
        begin = *reinterpret_cast<NMLISTVIEW*>(h);
        POINT origin{};
        // The message creates a one-image list that belongs to the caller and fills origin with
        // the image's top left corner. The press point minus that corner is the hot spot, so the
        // image keeps its place under the pointer.
        HIMAGELIST il = reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_CREATEDRAGIMAGE, begin.iItem, reinterpret_cast<LPARAM>(&origin)));
        EXPECT_TRUE(il);
        EXPECT_EQ(ImageList_GetImageCount(il), 1);
        EXPECT_TRUE(ImageList_BeginDrag(il, 0, begin.ptAction.x - origin.x, begin.ptAction.y - origin.y));
        ImageList_Destroy(il);  // the drag keeps its own copy
        EXPECT_TRUE(ImageList_DragEnter(list, begin.ptAction.x, begin.ptAction.y + 30));
        shown = DragImageWindow();
        if (shown) GetWindowRect(shown, &shownRect);
        EXPECT_TRUE(test::SaveDesktopPng(PngPath("drag_image_demo.png")));
        return 0;
    };
    // The press is on the label of row 2, and 40 pixels each way is far enough to count as a drag
    // and not as an unsteady click.
    POINT a = Screen(list, RowPoint(list, 2).x, RowPoint(list, 2).y);
    test::Drag(a.x, a.y, a.x + 40, a.y + 40);
    EXPECT_EQ(Count(LVN_BEGINDRAG), 1);
    EXPECT_EQ(begin.iItem, 2);
    EXPECT_EQ(begin.lParam, 102);
    // Stops here when no image window was seen, since the checks below read its rectangle.
    ASSERT_TRUE(shown);
    // The image's hot spot sits at the drag point, 30 pixels lower than the press.
    RECT lr;
    GetWindowRect(list, &lr);
    RECT label{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&label));
    // The hot spot cancels out: the image top is the drag point less the offset of the press
    // within the row, so it equals the row's top plus 30. This also relies on the list having no
    // border, so that its window and client corners are the same point.
    EXPECT_EQ(shownRect.top, lr.top + label.top + 30);
    EXPECT_GT(shownRect.right - shownRect.left, 20);
    // The image is still there after the mouse button went up; it stays until ImageList_EndDrag
    // removes it.
    EXPECT_TRUE(ImageList_DragMove(10, 10));
    RECT moved;
    GetWindowRect(shown, &moved);
    EXPECT_NE(moved.top, shownRect.top);
    ImageList_EndDrag();
    EXPECT_FALSE(DragImageWindow());
    EXPECT_FALSE(IsWindow(shown));
    EXPECT_EQ(Count(NM_CLICK), 0);  // a drag is no click
}

// The top of the first row (below the header).
int r1Top(HWND list) {
    RECT r{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0)),
                 reinterpret_cast<LPARAM>(&r));
    return r.top;
}

// Walks through one list of 30 rows that cannot all be seen. The list is scrolled back to the top
// between the parts, because the rectangles and hit tests that follow assume it starts there.
TEST_F(ComCtl, GeometryHitTestsScrollingAndInsertMark) {
    HWND list = FillReport(Child(WC_LISTVIEWW, LVS_REPORT, 0, 0, 400, 150), 30);
    int perPage = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
    EXPECT_GT(perPage, 3);
    EXPECT_LT(perPage, 30);
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 0);
    SendMessageW(list, LVM_ENSUREVISIBLE, 20, FALSE);
    // The list scrolls just far enough to make row 20 the last whole row. With 7 rows to a page
    // the first row would be 14.
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 20 - perPage + 1);
    RECT row{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row));
    int rowH = row.bottom - row.top;
    // In report view the distance is given in pixels, so two row heights upwards take the first
    // row from 20 - perPage + 1 to 20 - perPage - 1.
    SendMessageW(list, LVM_SCROLL, 0, -2 * rowH);
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 20 - perPage - 1);
    SendMessageW(list, LVM_ENSUREVISIBLE, 0, FALSE);

    // The scroll bar at the right edge: the down arrow steps a row, the track a page, the
    // thumb drags to the end.
    RECT client;
    GetClientRect(list, &client);
    // Eight pixels from the right edge is the middle of the 16-pixel bar. Five pixels above the
    // bottom hits the down arrow, and the next click, 24 above, hits the track just over it.
    ClickAt(list, POINT{client.right - 8, client.bottom - 5});
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 1);
    ClickAt(list, POINT{client.right - 8, client.bottom - 24});
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 1 + perPage);
    LVHITTESTINFO onBar{};
    onBar.pt = POINT{client.right - 8, client.bottom - 40};
    // The bar lies inside the client rectangle, so the hit test itself has to leave it out;
    // otherwise a press on the bar would also select a row.
    EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&onBar)), -1);
    // The next press must not pair with the last click into a double click.
    test::PumpFor(GetDoubleClickTime() + 50);
    SendMessageW(list, LVM_ENSUREVISIBLE, 0, FALSE);
    UpdateWindow(list);
    int header = r1Top(list);
    // The bar begins below the header. Its up arrow takes 16 pixels, and three more reach into the
    // thumb, which is at the top because row 0 is first.
    POINT thumb = Screen(list, client.right - 8, header + 16 + 3);
    test::Drag(thumb.x, thumb.y, thumb.x, thumb.y + 200, 5);
    // The drag of 200 pixels goes past the end of the track, so the position must stop at the last
    // one that still fills the page.
    EXPECT_EQ(SendMessageW(list, LVM_GETTOPINDEX, 0, 0), 30 - perPage);
    SendMessageW(list, LVM_ENSUREVISIBLE, 0, FALSE);

    LVHITTESTINFO hit{};
    RECT sub{LVIR_BOUNDS, 2, 0, 0};
    sub.top = 2;
    ASSERT_TRUE(SendMessageW(list, LVM_GETSUBITEMRECT, 3, reinterpret_cast<LPARAM>(&sub)));
    // Column 2 starts after the 120 and 80 pixels of the first two columns.
    EXPECT_EQ(sub.left, 200);
    hit.pt = POINT{sub.left + 5, sub.top + 2};
    EXPECT_EQ(SendMessageW(list, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit)), 3);
    EXPECT_EQ(hit.iSubItem, 2);
    // Rows fill the view down to its last pixel line, so even a row that is partly cut off must be
    // hit.
    hit.pt = POINT{10, 149};
    SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    EXPECT_TRUE(hit.flags & LVHT_ONITEM);
    // The list is 150 pixels high, so this point is below the whole control and not just below the
    // rows.
    hit.pt = POINT{10, 200};
    EXPECT_EQ(SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), -1);
    EXPECT_EQ(hit.flags, static_cast<UINT>(LVHT_BELOW));

    // The column order array reorders the columns on screen.
    int order[3] = {2, 0, 1};
    ASSERT_TRUE(SendMessageW(list, LVM_SETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order)));
    int back[3] = {};
    SendMessageW(list, LVM_GETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(back));
    EXPECT_EQ(back[0], 2);
    RECT name{LVIR_LABEL, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&name));
    EXPECT_GE(name.left, 80);

    LVINSERTMARK mark{sizeof(mark), LVIM_AFTER, 1, 0};
    ASSERT_TRUE(SendMessageW(list, LVM_SETINSERTMARK, 0, reinterpret_cast<LPARAM>(&mark)));
    // The size must be filled in before the call, and the index starts at -1 so that an untouched
    // structure cannot pass for the right answer.
    LVINSERTMARK got{sizeof(got), 0, -1, 0};
    SendMessageW(list, LVM_GETINSERTMARK, 0, reinterpret_cast<LPARAM>(&got));
    EXPECT_EQ(got.iItem, 1);
    EXPECT_EQ(got.dwFlags, static_cast<DWORD>(LVIM_AFTER));
    UpdateWindow(list);
    RECT r1{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r1));
    // No colour was set for the mark, so it is expected in the window text colour, on the last
    // pixel line of row 1. The COLORREF is turned round into the 0xRRGGBB form that ClientPixel
    // returns.
    COLORREF ink = GetSysColor(COLOR_WINDOWTEXT);
    EXPECT_EQ(test::ClientPixel(list, 100, r1.bottom - 1),
              (static_cast<uint32_t>(GetRValue(ink)) << 16) | (GetGValue(ink) << 8) | GetBValue(ink));
}

// Uses three lists one after the other at the same place: icons in rows, icons in columns, and a
// report list with check boxes.
TEST_F(ComCtl, IconViewPositionsAndCheckBoxes) {
    HWND list = Child(WC_LISTVIEWW, LVS_ICON | LVS_AUTOARRANGE, 0, 0, 400, 250);
    for (int i = 0; i < 6; ++i) {
        std::wstring t = L"Slide " + std::to_wstring(i);
        LVITEMW it{};
        it.mask = LVIF_TEXT;
        it.iItem = i;
        it.pszText = t.data();
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
    POINT p0{}, p1{};
    SendMessageW(list, LVM_GETITEMPOSITION, 0, reinterpret_cast<LPARAM>(&p0));
    SendMessageW(list, LVM_GETITEMPOSITION, 1, reinterpret_cast<LPARAM>(&p1));
    EXPECT_EQ(p0.y, p1.y);
    EXPECT_GT(p1.x, p0.x);
    POINT to{300, 150};
    // The item is expected at exactly this point although the list has LVS_AUTOARRANGE.
    SendMessageW(list, LVM_SETITEMPOSITION32, 5, reinterpret_cast<LPARAM>(&to));
    POINT p5{};
    SendMessageW(list, LVM_GETITEMPOSITION, 5, reinterpret_cast<LPARAM>(&p5));
    EXPECT_EQ(p5.x, 300);
    EXPECT_EQ(p5.y, 150);

    DestroyWindow(list);
    HWND column = Child(WC_LISTVIEWW, LVS_ICON | LVS_AUTOARRANGE | LVS_ALIGNLEFT, 0, 0, 400, 250, 103);
    for (int i = 0; i < 2; ++i) {
        LVITEMW it{};
        it.mask = LVIF_TEXT;
        it.iItem = i;
        it.pszText = const_cast<LPWSTR>(L"Slide");
        SendMessageW(column, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    }
    SendMessageW(column, LVM_GETITEMPOSITION, 0, reinterpret_cast<LPARAM>(&p0));
    SendMessageW(column, LVM_GETITEMPOSITION, 1, reinterpret_cast<LPARAM>(&p1));
    EXPECT_EQ(p0.x, p1.x);  // aligned left: down a column
    EXPECT_GT(p1.y, p0.y);
    // The earlier lists are destroyed before the last one is made, so nothing else lies under the
    // click on its check box.
    DestroyWindow(column);
    HWND checks = FillReport(Child(WC_LISTVIEWW, LVS_REPORT, 0, 0, 400, 250, 102), 3);
    // The first argument says which style bits to change and the second gives their new values;
    // other extended styles are left alone.
    SendMessageW(checks, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                 LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    // A check box is kept as a state image: 1 is an empty box and 2 a ticked one. Turning the
    // style on must give existing items state 1.
    EXPECT_EQ(SendMessageW(checks, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
    RECT icon{LVIR_BOUNDS, 0, 0, 0};
    SendMessageW(checks, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&icon));
    // Eight pixels from the row's left edge lies on the check box and not on the label, so the
    // click changes the box.
    ClickAt(checks, POINT{icon.left + 8, (icon.top + icon.bottom) / 2});
    EXPECT_EQ(SendMessageW(checks, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(2));
    test::PressKey(VK_SPACE);  // the focused item toggles back
    EXPECT_EQ(SendMessageW(checks, LVM_GETITEMSTATE, 1, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
}

// A selected row of a full-row report list is highlighted behind its check box, which stays
// drawn: the box's face is not the highlight's colour.
TEST_F(ComCtl, FullRowSelectionLeavesTheCheckBoxSeen) {
    HWND list = FillReport(Child(WC_LISTVIEWW, LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0, 400, 250), 3);
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                 LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&state));
    // Paints at once, so the pixels read below already show the selection.
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    test::PumpMessages();
    const COLORREF h = GetSysColor(COLOR_HIGHLIGHT);
    // Brought into the 0xRRGGBB order of ClientPixel, so the two can be compared directly.
    const uint32_t highlight = (uint32_t(GetRValue(h)) << 16) | (uint32_t(GetGValue(h)) << 8) | GetBValue(h);
    // The pixels of the check box's place at the front of a row that are not the highlight.
    const auto box = [&](int row) {
        RECT r{LVIR_BOUNDS, 0, 0, 0};
        SendMessageW(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&r));
        int other = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.left + 18; ++x) other += test::ClientPixel(list, x, y) != highlight;
        return std::pair<int, int>(other, (r.bottom - r.top) * 18);
    };
    // The unselected row is the control sample: if no pixel there has the highlight colour, the
    // box is not drawn in that colour, and what remains in row 1 must come from the box.
    const auto [unselectedBox, all] = box(0);
    ASSERT_EQ(unselectedBox, all) << "a row not selected has no highlight";
    const int selectedBox = box(1).first;
    // More than a quarter must differ from the highlight. For a row 16 pixels high that is more
    // than 72 of 288 pixels; a mere stray line would not be enough.
    EXPECT_GT(selectedBox, all / 4) << "the highlight covers the check box";
    EXPECT_LT(selectedBox, all) << "the row is highlighted behind the box";
    DestroyWindow(list);
}

// In icon view a selected item's label is centred under its icon, and so is the highlight
// behind it (a highlight from the label's left edge left centred text partly on white).
TEST_F(ComCtl, IconViewHighlightsTheCentredLabelOfASelectedItem) {
    HWND list = Child(WC_LISTVIEWW, LVS_ICON | LVS_SHOWSELALWAYS, 0, 0, 400, 250);
    LVITEMW it{};
    it.mask = LVIF_TEXT;
    // A short text, so the label's place is much wider than the highlight and both ends can be
    // sampled outside it.
    it.pszText = const_cast<LPWSTR>(L"Ab");
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
    RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    test::PumpMessages();
    RECT label{LVIR_LABEL, 0, 0, 0};
    SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&label));
    ASSERT_GT(label.right - label.left, 40) << "a label much wider than its text";
    // The sample is the background at the left end. The checks compare it with the centre and the
    // right end, not with a fixed colour, so they do not depend on the colour scheme.
    const uint32_t white = test::ClientPixel(list, label.left + 1, label.top + 1);
    const uint32_t centre = test::ClientPixel(list, (label.left + label.right) / 2, label.top + 1);
    EXPECT_NE(centre, white) << "the highlight lies under the centred text";
    EXPECT_EQ(white, test::ClientPixel(list, label.right - 2, label.top + 1)) << "and leaves both ends";
    DestroyWindow(list);
}

// With LVS_OWNERDATA the list stores only a count and asks the parent for text when it needs some.
// The selection must work all the same.
TEST_F(ComCtl, CallbackTextComesFromTheParent) {
    HWND list = Child(WC_LISTVIEWW, LVS_REPORT | LVS_OWNERDATA, 0, 0, 400, 250);
    LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 100, const_cast<LPWSTR>(L"Title"), 0, 0, 0, 0};
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
    // Sets the number of rows without inserting any.
    SendMessageW(list, LVM_SETITEMCOUNT, 1000, 0);
    EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 1000);
    seen.answer = [](NMHDR* h) -> LRESULT {
        if (h->code == LVN_GETDISPINFOW) {
            auto* di = reinterpret_cast<NMLVDISPINFOW*>(h);
            // The text is written into the buffer the list supplies, within its stated size, and
            // only when the mask asks for text. Index 499 gives "Title 500".
            if (di->item.mask & LVIF_TEXT)
                swprintf(di->item.pszText, di->item.cchTextMax, L"Title %d", di->item.iItem + 1);
        }
        return 0;
    };
    EXPECT_EQ(ItemText(list, 499), L"Title 500");
    // Row 999 has to be scrolled into view first, because a click at its position would otherwise
    // land outside the list.
    SendMessageW(list, LVM_ENSUREVISIBLE, 999, FALSE);
    ClickAt(list, RowPoint(list, 999));
    EXPECT_EQ(Selected(list), (std::vector<int>{999}));
}

// ---- Header -----------------------------------------------------------------------------

TEST_F(ComCtl, HeaderDividerDragChangesTheWidthAndClicksReportColumns) {
    HWND list = FillReport(Child(WC_LISTVIEWW, LVS_REPORT, 0, 0, 400, 250), 2);
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    ASSERT_TRUE(header);
    RECT r;
    SendMessageW(header, HDM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&r));
    // The right edge of column 0 is the divider. Dragging it 30 pixels to the right takes the
    // width from 120 to 150.
    POINT a = Screen(header, r.right, 5);
    test::Drag(a.x, a.y, a.x + 30, a.y);
    EXPECT_EQ(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0), 150);
    EXPECT_EQ(Count(HDN_BEGINTRACKW), 1);
    EXPECT_EQ(Count(HDN_ENDTRACKW), 1);
    EXPECT_GE(Count(HDN_ITEMCHANGEDW), 1);
    // r still holds the edge from before the drag, 120. The click at 160 is thus in column 1,
    // which now begins at 150, and is clear of the divider.
    ClickAt(header, POINT{r.right + 40, 5});
    EXPECT_EQ(Count(LVN_COLUMNCLICK), 1);
    SendMessageW(list, LVM_SETCOLUMNWIDTH, 1, LVSCW_AUTOSIZE_USEHEADER);
    EXPECT_GT(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0), 20);

    // With header drag and drop, the last column dragged to the front comes first.
    SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_HEADERDRAGDROP, LVS_EX_HEADERDRAGDROP);
    // Keeps the coming press from being taken as the second half of a double click.
    test::PumpFor(GetDoubleClickTime() + 50);
    RECT last;
    SendMessageW(header, HDM_GETITEMRECT, 2, reinterpret_cast<LPARAM>(&last));
    // Dropped on the left part of the first column, which means in front of it.
    POINT from = Screen(header, (last.left + last.right) / 2, 5), to = Screen(header, 5, 5);
    test::Drag(from.x, from.y, to.x, to.y, 5);
    int order[3] = {};
    SendMessageW(list, LVM_GETCOLUMNORDERARRAY, 3, reinterpret_cast<LPARAM>(order));
    EXPECT_EQ(std::vector<int>(order, order + 3), (std::vector<int>{2, 0, 1}));
    EXPECT_EQ(Count(HDN_BEGINDRAG), 1);
    EXPECT_EQ(Count(HDN_ENDDRAG), 1);
    EXPECT_EQ(Count(LVN_COLUMNCLICK), 1);  // a drag is no click
}

// ---- Tree view --------------------------------------------------------------------------

HTREEITEM Insert(HWND tree, HTREEITEM parent, HTREEITEM after, const wchar_t* text, int children = 0, LPARAM lp = 0) {
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = after;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | (children ? TVIF_CHILDREN : 0);
    ins.item.pszText = const_cast<LPWSTR>(text);
    ins.item.cChildren = children;
    ins.item.lParam = lp;
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}
// Reads an item's text through a 64-character buffer, so longer names come back cut.
std::wstring TreeText(HWND tree, HTREEITEM item) {
    wchar_t buf[64] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = buf;
    it.cchTextMax = 64;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return buf;
}
// Steps through the tree by a TVGN code. For codes that do not start from an item, such as the
// root, the caret or the drop highlight, a null item is passed.
HTREEITEM NextItem(HWND tree, HTREEITEM item, UINT code) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}
// Lists the texts of the direct children in display order, or of the top-level items when parent
// is null. Items deeper down are not included.
std::vector<std::wstring> Children(HWND tree, HTREEITEM parent) {
    std::vector<std::wstring> out;
    HTREEITEM c = parent ? NextItem(tree, parent, TVGN_CHILD) : NextItem(tree, nullptr, TVGN_ROOT);
    for (; c; c = NextItem(tree, c, TVGN_NEXT)) out.push_back(TreeText(tree, c));
    return out;
}
// Returns the rectangle of the label alone when label is TRUE, or of the whole row when FALSE.
// memcpy puts the handle's bytes at the start of the RECT without treating its memory as another
// type.
RECT ItemRect(HWND tree, HTREEITEM item, BOOL label) {
    RECT r{};
    std::memcpy(&r, &item, sizeof(item));  // the item handle goes in, the rectangle comes out
    SendMessageW(tree, TVM_GETITEMRECT, label, reinterpret_cast<LPARAM>(&r));
    return r;
}

TEST_F(ComCtl, TreeInsertionOrders) {
    HWND tree = Child(WC_TREEVIEWW, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 0, 0, 300, 250);
    HTREEITEM root = Insert(tree, TVI_ROOT, TVI_LAST, L"Disc");
    // The sort ignores case. Ordered by plain character codes, "Banana" and "Cherry" would both
    // come before "apple".
    for (const wchar_t* s : {L"Cherry", L"apple", L"Banana", L"banana2"}) Insert(tree, root, TVI_SORT, s);
    EXPECT_EQ(Children(tree, root), (std::vector<std::wstring>{L"apple", L"Banana", L"banana2", L"Cherry"}));
    Insert(tree, root, TVI_FIRST, L"zz first");
    // The children now begin with "zz first" and "apple", so two steps from the first child reach
    // "Banana".
    HTREEITEM banana = NextItem(tree, NextItem(tree, NextItem(tree, root, TVGN_CHILD), TVGN_NEXT), TVGN_NEXT);
    Insert(tree, root, banana, L"after Banana");
    Insert(tree, root, TVI_LAST, L"aa last");
    EXPECT_EQ(Children(tree, root), (std::vector<std::wstring>{L"zz first", L"apple", L"Banana", L"after Banana",
                                                                L"banana2", L"Cherry", L"aa last"}));
    // Seven children and the root.
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 8);
    // This comparison calls all items equal, so only the success of the message is checked. The
    // sort by name that follows must bring "aa last" from the end to the front.
    TVSORTCB sort{root, [](LPARAM, LPARAM, LPARAM) { return 0; }, 0};
    EXPECT_TRUE(SendMessageW(tree, TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(&sort)));
    SendMessageW(tree, TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(root));
    EXPECT_EQ(Children(tree, root).front(), L"aa last");
    // Deleting a parent reports every item it held, children first.
    SendMessageW(tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(root));
    // Seven children and the root each report their deletion, although only the root was named in
    // the request.
    EXPECT_EQ(Count(TVN_DELETEITEMW), 8);
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 0);
}

// An item inserted above the first visible one: shown while every item fits, and a scrolled
// view keeps its first item.
TEST_F(ComCtl, TreeItemsInsertedAboveTheViewStayReachable) {
    HWND tree = Child(WC_TREEVIEWW, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 0, 0, 300, 250);
    auto first = [&] {
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
    };
    HTREEITEM later = Insert(tree, TVI_ROOT, TVI_SORT, L"2006");
    // The second item sorts in above the one that was first visible, and the view must move up to
    // show it, since both fit.
    HTREEITEM earlier = Insert(tree, TVI_ROOT, TVI_SORT, L"2005");
    EXPECT_EQ(first(), earlier);
    EXPECT_NE(first(), later);
    // Thirty more items do not fit into 250 pixels, so the view can be scrolled away from the top
    // for the second half.
    for (int i = 0; i < 30; ++i) Insert(tree, TVI_ROOT, TVI_LAST, (L"item " + std::to_wstring(i)).c_str());
    SendMessageW(tree, WM_VSCROLL, SB_BOTTOM, 0);
    HTREEITEM bottomView = first();
    ASSERT_NE(bottomView, earlier);
    // The new item goes above everything while the view is at the bottom, and the first visible
    // item must stay the same.
    Insert(tree, TVI_ROOT, TVI_FIRST, L"0000");
    EXPECT_EQ(first(), bottomView);
}

// The children are made by the parent at the moment a folder opens, which is how a tree can show
// folders without reading them first.
TEST_F(ComCtl, TreeExpandNotificationsFillChildrenOnDemand) {
    HWND tree = Child(WC_TREEVIEWW, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, 0, 0, 300, 250);
    HTREEITEM folder = Insert(tree, TVI_ROOT, TVI_LAST, L"Videos", 1);
    HTREEITEM locked = Insert(tree, TVI_ROOT, TVI_LAST, L"Locked", 1);
    std::vector<UINT> actions;
    seen.answer = [&](NMHDR* h) -> LRESULT {
        auto* nm = reinterpret_cast<NMTREEVIEWW*>(h);
        if (h->code == TVN_ITEMEXPANDINGW) {
            actions.push_back(nm->action);
            // The refusal comes after the action was recorded, so the attempt still shows up in
            // the list compared below.
            if (nm->itemNew.hItem == locked) return TRUE;  // refused
            // Children are added only when the item is opening and has none. Without the second
            // test each new opening would add the two files again.
            if (nm->action == TVE_EXPAND && !NextItem(tree, nm->itemNew.hItem, TVGN_CHILD)) {
                Insert(tree, nm->itemNew.hItem, TVI_LAST, L"a.mpg");
                Insert(tree, nm->itemNew.hItem, TVI_LAST, L"b.mpg");
            }
        }
        return 0;
    };
    RECT r = ItemRect(tree, folder, FALSE);
    RECT label = ItemRect(tree, folder, TRUE);
    TVHITTESTINFO hit{};
    // The height is what counts here; the loop below replaces x and tries each column from the
    // left until the hit test reports the button.
    hit.pt = POINT{label.left - 30, (r.top + r.bottom) / 2};
    for (int x = 0; x < label.left; ++x) {
        hit.pt.x = x;
        SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
        if (hit.flags & TVHT_ONITEMBUTTON) break;
    }
    // Guards against the loop having run to the label without finding a button.
    ASSERT_TRUE(hit.flags & TVHT_ONITEMBUTTON);
    ClickAt(tree, hit.pt);
    EXPECT_EQ(Children(tree, folder), (std::vector<std::wstring>{L"a.mpg", L"b.mpg"}));
    EXPECT_TRUE(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(folder), TVIS_EXPANDED));
    EXPECT_EQ(Count(TVN_ITEMEXPANDEDW), 1);
    // The locked item refuses to open.
    RECT lr = ItemRect(tree, locked, FALSE);
    // Both folders are on the top level, so their buttons lie at the same x.
    ClickAt(tree, POINT{hit.pt.x, (lr.top + lr.bottom) / 2});
    EXPECT_FALSE(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(locked), TVIS_EXPANDED));
    // Keyboard: select the folder and collapse it with Left.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(folder));
    SetFocus(tree);
    test::PressKey(VK_LEFT);
    EXPECT_FALSE(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(folder), TVIS_EXPANDED));
    // The three entries are the opened folder, the refused attempt on the locked one and the
    // collapse by the Left key.
    EXPECT_EQ(actions, (std::vector<UINT>{TVE_EXPAND, TVE_EXPAND, TVE_COLLAPSE}));
    // TVM_EXPAND notifies only the first expansion.
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(folder));
    EXPECT_EQ(actions.size(), 3u);
    EXPECT_TRUE(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(folder), TVIS_EXPANDED));
}

// One tree is taken through hit tests, selection, dragging, the drop highlight, the insert mark
// and editing. Later parts rely on t2 being the caret item after the Down key.
TEST_F(ComCtl, TreeHitTestsSelectionDragAndInsertMark) {
    HWND tree = Child(WC_TREEVIEWW, TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_EDITLABELS, 0, 0, 300, 250);
    HTREEITEM menu = Insert(tree, TVI_ROOT, TVI_LAST, L"Main menu", 0, 1);
    HTREEITEM t1 = Insert(tree, menu, TVI_LAST, L"Title 1", 0, 2);
    HTREEITEM t2 = Insert(tree, menu, TVI_LAST, L"Title 2", 0, 3);
    // The children need to be shown before their rectangles can be asked for.
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(menu));
    RECT l1 = ItemRect(tree, t1, TRUE), row1 = ItemRect(tree, t1, FALSE);
    TVHITTESTINFO hit{};
    hit.pt = POINT{l1.left + 2, l1.top + 2};
    EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit))), t1);
    EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_ONITEMLABEL));
    // Right of the text but still in the row, then near the left edge where a child item has only
    // its indentation, then below the three rows.
    hit.pt = POINT{l1.right + 20, l1.top + 2};
    SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_ONITEMRIGHT));
    hit.pt = POINT{2, l1.top + 2};
    SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_ONITEMINDENT));
    hit.pt = POINT{5, 240};
    EXPECT_FALSE(SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    EXPECT_EQ(hit.flags, static_cast<UINT>(TVHT_NOWHERE));
    // Rows follow one another without a gap, so no point between them can miss both.
    EXPECT_EQ(row1.bottom, ItemRect(tree, t2, FALSE).top);

    std::vector<std::pair<UINT, UINT>> sel;  // (code, action)
    NMTREEVIEWW drag{};
    seen.answer = [&](NMHDR* h) -> LRESULT {
        auto* nm = reinterpret_cast<NMTREEVIEWW*>(h);
        if (h->code == TVN_SELCHANGINGW || h->code == TVN_SELCHANGEDW) sel.push_back({h->code, nm->action});
        // Copied, because the structure is only valid while the notification is handled. The
        // nonzero reply in the next line makes the tree keep an edited label.
        if (h->code == TVN_BEGINDRAGW) drag = *nm;
        if (h->code == TVN_ENDLABELEDITW) return TRUE;
        return 0;
    };
    ClickAt(tree, POINT{l1.left + 3, l1.top + 3});
    EXPECT_EQ(NextItem(tree, nullptr, TVGN_CARET), t1);
    test::PressKey(VK_DOWN);
    EXPECT_EQ(NextItem(tree, nullptr, TVGN_CARET), t2);
    // Each selection change reports twice, before and after, and says whether the mouse or the
    // keyboard caused it.
    EXPECT_EQ(sel, (std::vector<std::pair<UINT, UINT>>{{TVN_SELCHANGINGW, TVC_BYMOUSE}, {TVN_SELCHANGEDW, TVC_BYMOUSE},
                                                        {TVN_SELCHANGINGW, TVC_BYKEYBOARD}, {TVN_SELCHANGEDW, TVC_BYKEYBOARD}}));
    test::PumpFor(GetDoubleClickTime() + 50);  // the press below is no double click
    POINT a = Screen(tree, l1.left + 5, l1.top + 4);
    test::Drag(a.x, a.y, a.x, a.y + 40);
    EXPECT_EQ(drag.itemNew.hItem, t1);
    // The lParam given to Insert for t1 comes back with the drag.
    EXPECT_EQ(drag.itemNew.lParam, 2);
    // The returned image list belongs to the caller and is destroyed below.
    HIMAGELIST il = reinterpret_cast<HIMAGELIST>(SendMessageW(tree, TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(t1)));
    ASSERT_TRUE(il);
    int cx = 0, cy = 0;
    ImageList_GetIconSize(il, &cx, &cy);
    EXPECT_GE(cx, l1.right - l1.left - 2);
    ImageList_Destroy(il);

    // Drop highlight and insert mark.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_DROPHILITE, reinterpret_cast<LPARAM>(t2));
    EXPECT_EQ(NextItem(tree, nullptr, TVGN_DROPHILITE), t2);
    EXPECT_TRUE(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(t2), TVIS_DROPHILITED));
    SendMessageW(tree, TVM_SELECTITEM, TVGN_DROPHILITE, 0);
    EXPECT_FALSE(SendMessageW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(t2), TVIS_DROPHILITED));
    SendMessageW(tree, TVM_SETINSERTMARKCOLOR, 0, RGB(0, 0, 255));
    // FALSE places the mark before t2, so its line is expected at the top of that label. The blue
    // set as RGB(0, 0, 255) reads as 0x0000FF from ClientPixel.
    SendMessageW(tree, TVM_SETINSERTMARK, FALSE, reinterpret_cast<LPARAM>(t2));
    UpdateWindow(tree);
    RECT l2 = ItemRect(tree, t2, TRUE);
    EXPECT_EQ(test::ClientPixel(tree, l2.left + 10, l2.top), 0x0000FFu);

    // Label editing through F2.
    test::PressKey(VK_F2);
    HWND edit = reinterpret_cast<HWND>(SendMessageW(tree, TVM_GETEDITCONTROL, 0, 0));
    ASSERT_TRUE(edit);
    EXPECT_EQ(GetFocus(), edit);
    test::TypeText(L"Bonus");
    wchar_t typed[32] = {};
    // Read before Enter is pressed, since ending the edit removes the control.
    GetWindowTextW(edit, typed, 32);
    EXPECT_STREQ(typed, L"Bonus");
    test::PressKey(VK_RETURN);
    EXPECT_EQ(TreeText(tree, t2), L"Bonus");
}

// Twenty items in a tree 120 pixels high, with data 10 to 29. After the label edits and the
// scrolling, the tree is destroyed while the callback can still record its deletions.
TEST_F(ComCtl, TreeLabelEndsScrollRequestsAndItemsDeletedWithTheWindow) {
    HWND tree = Child(WC_TREEVIEWW, TVS_HASBUTTONS | TVS_LINESATROOT | TVS_EDITLABELS, 0, 0, 300, 120);
    std::vector<HTREEITEM> items;
    for (int i = 0; i < 20; ++i) {
        items.push_back(Insert(tree, TVI_ROOT, TVI_LAST, (L"Item " + std::to_wstring(i)).c_str(), 0, 10 + i));
    }
    // The end of a label edit carries the text flag alone: the text when kept, none when
    // cancelled; the item and its data come with it.
    struct Ended {
        UINT mask;
        std::wstring text;
        HTREEITEM item;
        LPARAM data;
    };
    std::vector<Ended> ended;
    std::vector<LPARAM> deleted;
    seen.answer = [&](NMHDR* h) -> LRESULT {
        if (h->code == TVN_ENDLABELEDITW) {
            auto* di = reinterpret_cast<NMTVDISPINFOW*>(h);
            // A null text marks a cancelled edit and is replaced before a string is built from it.
            ended.push_back({di->item.mask, di->item.pszText ? di->item.pszText : L"<null>", di->item.hItem,
                             di->item.lParam});
            return TRUE;
        }
        if (h->code == TVN_DELETEITEMW) deleted.push_back(reinterpret_cast<NMTREEVIEWW*>(h)->itemOld.lParam);
        return 0;
    };
    SendMessageW(tree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(items[1]));
    test::TypeText(L"Kept");
    test::PressKey(VK_RETURN);
    SendMessageW(tree, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(items[2]));
    test::TypeText(L"Dropped");
    test::PressKey(VK_ESCAPE);
    // Stops the test here if a notification is missing, since the next lines index both entries.
    ASSERT_EQ(ended.size(), 2u);
    EXPECT_EQ(ended[0].mask, static_cast<UINT>(TVIF_TEXT));
    EXPECT_EQ(ended[0].text, L"Kept");
    EXPECT_EQ(ended[0].item, items[1]);
    EXPECT_EQ(ended[0].data, 11);
    EXPECT_EQ(ended[1].mask, static_cast<UINT>(TVIF_TEXT));
    EXPECT_EQ(ended[1].text, L"<null>");
    EXPECT_EQ(TreeText(tree, items[1]), L"Kept");
    EXPECT_EQ(TreeText(tree, items[2]), L"Item 2");

    // Scroll requests move the first visible item, within the items.
    auto first = [&] {
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
    };
    const int page = static_cast<int>(SendMessageW(tree, TVM_GETVISIBLECOUNT, 0, 0));
    ASSERT_GT(page, 1);
    ASSERT_LT(page, 20);
    // Each request continues from the item the last one left first. SB_PAGEDOWN from item 1
    // reaches 1 + page only while that is at most 20 - page, so the page must not be larger than
    // 9. The thumb request carries its position, 3, in the high word.
    struct Step {
        WPARAM request;
        int first;
    } steps[] = {{SB_LINEDOWN, 1}, {SB_LINEDOWN, 2}, {SB_LINEUP, 1}, {SB_PAGEDOWN, 1 + page},
                 {SB_TOP, 0},      {SB_LINEUP, 0},   {SB_BOTTOM, 20 - page}, {SB_LINEDOWN, 20 - page},
                 {MAKEWPARAM(SB_THUMBPOSITION, 3), 3}};
    for (const Step& s : steps) {
        SendMessageW(tree, WM_VSCROLL, s.request, 0);
        EXPECT_EQ(first(), items[static_cast<size_t>(s.first)]) << s.request;
    }

    // A tree that goes deletes its items with their notifications while the parent listens.
    DestroyWindow(tree);
    EXPECT_EQ(deleted.size(), 20u);
    EXPECT_NE(std::find(deleted.begin(), deleted.end(), 10), deleted.end());
}

// A folder deep in a narrow tree: its name runs past the view's right edge, so a scroll
// bar along the bottom reaches it (by its arrow, by scroll requests, by selecting the folder);
// a tree made without one (TVS_NOHSCROLL) keeps its view, and a view that fits shows none.
TEST_F(ComCtl, TreeScrollsAcrossToTheEndOfALongName) {
    const DWORD style = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS;
    // The same tree is built twice, with and without a horizontal bar. The second pass ends at the
    // continue statement, after checking that the view did not move and that rows fill the full
    // height.
    for (bool across : {true, false}) {
        SCOPED_TRACE(across ? "horizontal bar" : "TVS_NOHSCROLL");
        HWND tree = Child(WC_TREEVIEWW, style | (across ? 0 : TVS_NOHSCROLL), 10, 10, 160, 180, across ? 101 : 102);
        HTREEITEM item = Insert(tree, TVI_ROOT, TVI_LAST, L"C:");
        for (const wchar_t* name : {L"Users", L"me", L"Videos", L"2006"}) {
            HTREEITEM sub = Insert(tree, item, TVI_LAST, name);
            // Expanded after the child was inserted, because an item without children has nothing
            // to open. The loop then goes one level down, so the long name ends up five levels
            // below the root.
            SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
            item = sub;
        }
        HTREEITEM deep = Insert(tree, item, TVI_LAST, L"Sports day filmed with the camcorder");
        SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
        HTREEITEM root = NextItem(tree, nullptr, TVGN_ROOT);
        RECT client;
        GetClientRect(tree, &client);
        const RECT start = ItemRect(tree, deep, TRUE);
        // The rest of the test has no meaning unless the name really runs past the edge.
        ASSERT_GT(start.right, client.right) << "the name is wider than the view";

        SendMessageW(tree, WM_HSCROLL, SB_RIGHT, 0);
        RECT now = ItemRect(tree, deep, TRUE);
        if (!across) {
            EXPECT_EQ(now.left, start.left);
            EXPECT_EQ(SendMessageW(tree, TVM_GETVISIBLECOUNT, 0, 0), client.bottom / SendMessageW(tree, TVM_GETITEMHEIGHT, 0, 0));
            DestroyWindow(tree);
            continue;
        }
        EXPECT_LT(now.left, start.left);
        EXPECT_LE(now.right, client.right) << "scrolled to the end, the whole name shows";
        // Together with the check above, this sets the end of the scroll range: the name's right
        // edge is inside the view and less than 20 pixels from its edge.
        EXPECT_GT(now.right, client.right - 20);
        UpdateWindow(tree);
        EXPECT_TRUE(test::SaveWindowPng(tree, PngPath("tree_scrolled_across.png")));
        // The bar takes the bottom of the view: a row less shows, and a press there is on no item.
        const int rowH = static_cast<int>(SendMessageW(tree, TVM_GETITEMHEIGHT, 0, 0));
        // The bar is 16 pixels high and drawn inside the client area. With rows of 16 pixels, a
        // 180-pixel view would show 10 whole rows in place of 11.
        EXPECT_EQ(SendMessageW(tree, TVM_GETVISIBLECOUNT, 0, 0), (client.bottom - 16) / rowH);
        TVHITTESTINFO hit{};
        hit.pt = POINT{40, client.bottom - 4};
        EXPECT_FALSE(SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));

        SendMessageW(tree, WM_HSCROLL, SB_LEFT, 0);
        EXPECT_EQ(ItemRect(tree, deep, TRUE).left, start.left);
        // The bar's right arrow steps the view to the right.
        ClickAt(tree, POINT{client.right - 6, client.bottom - 6});
        EXPECT_LT(ItemRect(tree, deep, TRUE).left, start.left);
        SendMessageW(tree, WM_HSCROLL, SB_LEFT, 0);
        // Selecting the folder brings its name into view, as the file dialog does with the
        // folder it opens in: a name wider than the view shows from its start.
        SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(deep));
        now = ItemRect(tree, deep, TRUE);
        // Only a name wider than the view has to choose which end to show; the left edge at 0
        // proves that its start was chosen.
        ASSERT_GT(now.right - now.left, client.right);
        EXPECT_EQ(now.left, 0);
        // Collapsed again, every name fits: no bar, the view back at its left edge.
        SendMessageW(tree, TVM_EXPAND, TVE_COLLAPSE, reinterpret_cast<LPARAM>(root));
        // start was measured with the view at its left edge, and the deep folder lies five levels
        // below the root. Five indents to the left is therefore where the root's label stands when
        // nothing is scrolled.
        EXPECT_EQ(ItemRect(tree, root, TRUE).left, start.left - 5 * static_cast<int>(SendMessageW(tree, TVM_GETINDENT, 0, 0)));
        EXPECT_EQ(SendMessageW(tree, TVM_GETVISIBLECOUNT, 0, 0), client.bottom / rowH);
        DestroyWindow(tree);
    }
}

// ---- Trackbar and progress bar -----------------------------------------------------------

TEST_F(ComCtl, TrackbarKeysAndMouseSendScrollCodes) {
    HWND slider = Child(TRACKBAR_CLASSW, TBS_HORZ | TBS_AUTOTICKS, 10, 10, 220, 30);
    SendMessageW(slider, TBM_SETRANGE, TRUE, MAKELPARAM(0, 100));
    // Nobody set a page size, so it follows the range: a fifth of 100 is 20.
    EXPECT_EQ(SendMessageW(slider, TBM_GETPAGESIZE, 0, 0), 20);
    SetFocus(slider);
    // Starting at 0, the keys lead to 1, 21, 100, 99 and back to 0. On a trackbar Up means one
    // step less, so it sends TB_LINEUP.
    test::PressKey(VK_RIGHT);
    test::PressKey(VK_NEXT);
    test::PressKey(VK_END);
    test::PressKey(VK_UP);
    test::PressKey(VK_HOME);
    using P = std::pair<UINT, UINT>;
    // Each key gives its own code and then TB_ENDTRACK when it is released.
    std::vector<P> want = {{WM_HSCROLL, TB_LINEDOWN}, {WM_HSCROLL, TB_ENDTRACK}, {WM_HSCROLL, TB_PAGEDOWN},
                           {WM_HSCROLL, TB_ENDTRACK}, {WM_HSCROLL, TB_BOTTOM},   {WM_HSCROLL, TB_ENDTRACK},
                           {WM_HSCROLL, TB_LINEUP},   {WM_HSCROLL, TB_ENDTRACK}, {WM_HSCROLL, TB_TOP},
                           {WM_HSCROLL, TB_ENDTRACK}};
    EXPECT_EQ(seen.scroll, want);
    EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), 0);

    SendMessageW(slider, TBM_SETPOS, TRUE, 50);
    RECT thumb{}, channel{};
    SendMessageW(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    SendMessageW(slider, TBM_GETCHANNELRECT, 0, reinterpret_cast<LPARAM>(&channel));
    // Position 50 is the middle of the range, so the thumb's centre must be the channel's centre,
    // give or take two pixels for rounding.
    EXPECT_NEAR((thumb.left + thumb.right) / 2, (channel.left + channel.right) / 2, 2);
    seen.scroll.clear();
    seen.scrollPos.clear();
    // A short press in the channel right of the thumb moves one page towards it, from 50 to 70,
    // and does not jump to the pointer.
    ClickAt(slider, POINT{channel.right - 3, (thumb.top + thumb.bottom) / 2});
    EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), 70);
    ASSERT_GE(seen.scroll.size(), 2u);
    EXPECT_EQ(seen.scroll.front().second, static_cast<UINT>(TB_PAGEDOWN));
    EXPECT_EQ(seen.scroll.back().second, static_cast<UINT>(TB_ENDTRACK));

    // Cleared together, because the two vectors are read by the same index below.
    seen.scroll.clear();
    seen.scrollPos.clear();
    SendMessageW(slider, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    int width = channel.right - channel.left;
    POINT a = Screen(slider, (thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2);
    // The channel's width stands for the whole range of 100, so half of it takes the thumb from 70
    // to 20.
    test::Drag(a.x, a.y, a.x - width / 2, a.y, 5);  // 50 positions to the left
    EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), 20);
    ASSERT_GE(seen.scroll.size(), 3u);
    EXPECT_EQ(seen.scroll[0].second, static_cast<UINT>(TB_THUMBTRACK));
    // The last entry is TB_ENDTRACK, so the final thumb position is the one before it, with the
    // position 20 in its message.
    EXPECT_EQ(seen.scroll[seen.scroll.size() - 2].second, static_cast<UINT>(TB_THUMBPOSITION));
    EXPECT_EQ(seen.scrollPos[seen.scroll.size() - 2], 20);
    EXPECT_EQ(seen.scroll.back().second, static_cast<UINT>(TB_ENDTRACK));

    // A vertical slider reports through WM_VSCROLL; the selection range is kept.
    HWND vert = Child(TRACKBAR_CLASSW, TBS_VERT | TBS_ENABLESELRANGE, 250, 10, 30, 150, 101);
    // The low word is the start and the high word the end of the selection.
    SendMessageW(vert, TBM_SETSEL, FALSE, MAKELPARAM(10, 40));
    EXPECT_EQ(SendMessageW(vert, TBM_GETSELSTART, 0, 0), 10);
    EXPECT_EQ(SendMessageW(vert, TBM_GETSELEND, 0, 0), 40);
    SetFocus(vert);
    seen.scroll.clear();
    test::PressKey(VK_DOWN);
    EXPECT_EQ(seen.scroll.front(), (P{WM_VSCROLL, TB_LINEDOWN}));
}

TEST_F(ComCtl, ProgressRangeStepAndWrap) {
    HWND bar = Child(PROGRESS_CLASSW, PBS_SMOOTH, 10, 10, 200, 20);
    // The message returns the range that was set before, which shows the default of 0 to 100:
    // lower limit in the low word, upper limit in the high word.
    EXPECT_EQ(SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 50)), MAKELONG(0, 100));
    SendMessageW(bar, PBM_SETSTEP, 20, 0);
    SendMessageW(bar, PBM_STEPIT, 0, 0);
    SendMessageW(bar, PBM_STEPIT, 0, 0);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 40);
    // 40 + 20 is 60, which is 10 past the upper limit of 50. The excess is carried over from the
    // start, so the position becomes 10 and not 0.
    SendMessageW(bar, PBM_STEPIT, 0, 0);  // past the end: starts over
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 10);
    // Setting a position returns the old one, 10. The new value 500 is cut to the upper limit, as
    // the next line shows.
    EXPECT_EQ(SendMessageW(bar, PBM_SETPOS, 500, 0), 10);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 50);
    // Half of the range fills half of the 200 pixels, so x = 50 lies in the bar's colour and x =
    // 150 outside it. PBS_SMOOTH avoids gaps between blocks, which could fall on the sample.
    SendMessageW(bar, PBM_SETPOS, 25, 0);
    SendMessageW(bar, PBM_SETBARCOLOR, 0, RGB(0, 160, 0));
    UpdateWindow(bar);
    EXPECT_EQ(test::ClientPixel(bar, 50, 10), 0x00A000u);
    EXPECT_NE(test::ClientPixel(bar, 150, 10), 0x00A000u);
}

// ---- Tool tips ----------------------------------------------------------------------------

TEST_F(ComCtl, ToolTipShowsAfterTheDelayAndHidesOnAPress) {
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, parent,
                               nullptr, nullptr, nullptr);
    ASSERT_TRUE(tip);
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    // The tip watches the parent's mouse messages by itself, so the test does not have to relay
    // them. Without TTF_IDISHWND the tool is the rectangle below, and uId is just a number that
    // tells it from other tools.
    ti.uFlags = TTF_SUBCLASS;
    ti.hwnd = parent;
    ti.uId = 7;
    ti.rect = RECT{10, 10, 110, 60};
    // The tip has no text of its own and asks the tool's window for it with TTN_GETDISPINFOW, so
    // the parent's callback must supply it before the tip can show.
    ti.lpszText = LPSTR_TEXTCALLBACKW;
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    // A short delay, so that the 200 milliseconds of pumping further down are enough for the tip
    // to appear.
    SendMessageW(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 50);
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    seen.answer = [](NMHDR* h) -> LRESULT {
        if (h->code == TTN_GETDISPINFOW) wcscpy(reinterpret_cast<NMTTDISPINFOW*>(h)->szText, L"Add a title");
        return 0;
    };
    POINT p = Screen(parent, 50, 30);
    // The point (50, 30) is inside the tool's rectangle.
    test::MoveMouse(p.x, p.y);
    test::PumpFor(200);
    EXPECT_TRUE(IsWindowVisible(tip));
    EXPECT_EQ(Count(TTN_SHOW), 1);
    EXPECT_TRUE(test::SaveDesktopPng(PngPath("tooltip_demo.png")));
    wchar_t text[80] = {};
    // The same structure now names the buffer that receives the text, while its window and uId
    // still select the tool. The 80 is the size of that buffer.
    ti.lpszText = text;
    SendMessageW(tip, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&ti));
    EXPECT_STREQ(text, L"Add a title");
    RECT tr;
    GetWindowRect(tip, &tr);
    // The tip must open below the pointer and not cover the point it describes.
    EXPECT_GT(tr.top, p.y);
    test::MouseDown(p.x, p.y);
    test::MouseUp(p.x, p.y);
    test::PumpMessages();
    EXPECT_FALSE(IsWindowVisible(tip));
    // Off the tool nothing shows.
    POINT off = Screen(parent, 300, 200);
    test::MoveMouse(off.x, off.y);
    test::PumpFor(200);
    EXPECT_FALSE(IsWindowVisible(tip));
    DestroyWindow(tip);
}

// What a screen reader names a control by: its caption without mnemonic marks; a button
// without text (a bitmap face) is named by a tool tip that covers it, as long as the tool
// lives; a name the program gives comes before both. The window map carries the names.
TEST_F(ComCtl, ControlsAreNamedByCaptionToolTipOrGivenName) {
    // Places the buttons 40 pixels apart with a width of 36, so they do not overlap and each tool
    // tip covers one of them.
    auto button = [&](const wchar_t* text, int id) {
        return CreateWindowExW(0, L"Button", text, WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 10 + id * 40, 10, 36, 24,
                               parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    };
    // Holds both cases of the mark: the single one is dropped, and the doubled one stands for one
    // real character.
    HWND captioned = button(L"保存(&S) && 閉じる", 1);
    HWND bitmap = button(L"", 2);
    HWND named = button(L"", 3);
    HWND callback = button(L"", 4);
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, parent,
                               nullptr, nullptr, nullptr);
    ASSERT_TRUE(captioned && bitmap && named && callback && tip);
    auto addTool = [&](HWND target, const wchar_t* text) {
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof(ti);
        // With TTF_IDISHWND the uId is the handle of the window that is the tool, which links the
        // tip's text to a button.
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = parent;
        ti.uId = reinterpret_cast<UINT_PTR>(target);
        ti.lpszText = const_cast<LPWSTR>(text);
        return SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)) != 0;
    };
    ASSERT_TRUE(addTool(bitmap, L"メディアへ書き込む"));
    ASSERT_TRUE(addTool(named, L"tip"));
    // This tool has no stored text, and no callback is set in this test to supply one, so the
    // button is expected to stay without a name.
    ASSERT_TRUE(addTool(callback, LPSTR_TEXTCALLBACKW));
    // This button has the tool text "tip" as well, which shows that the given name comes first.
    SetWindowAccessibleName(named, L"書き込み開始");
    EXPECT_EQ(WindowAccessibleName(captioned), L"保存(S) & 閉じる");
    EXPECT_EQ(WindowAccessibleName(bitmap), L"メディアへ書き込む");
    EXPECT_EQ(WindowAccessibleName(named), L"書き込み開始");
    EXPECT_EQ(WindowAccessibleName(callback), L"");

    // The map's last field is the name.
    const std::string map = WindowMapText();
    ASSERT_NE(map.find("\tfocused\tname\n"), std::string::npos);
    // The search text takes in the field before the name, the focus flag with the value 0, and the
    // line end after it, so the name has to be the last field of its line.
    EXPECT_NE(map.find("\t0\tメディアへ書き込む\n"), std::string::npos) << map;

    // A new text for the tool renames the button; the tool's removal takes its name away.
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.uFlags = TTF_IDISHWND;
    ti.hwnd = parent;
    ti.uId = reinterpret_cast<UINT_PTR>(bitmap);
    ti.lpszText = const_cast<LPWSTR>(L"戻る");
    SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(WindowAccessibleName(bitmap), L"戻る");
    SendMessageW(tip, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(WindowAccessibleName(bitmap), L"");
    DestroyWindow(tip);
    // Destroying the tip takes its tool texts away but not a name set by the program; an empty
    // name given afterwards removes that one too.
    EXPECT_EQ(WindowAccessibleName(named), L"書き込み開始");
    SetWindowAccessibleName(named, L"");
    EXPECT_EQ(WindowAccessibleName(named), L"");
    for (HWND h : {captioned, bitmap, named, callback}) DestroyWindow(h);
}

// A control whose text is its value (an edit, a combo box, a list) is named by the label just
// before it, not by what was typed; a box drawn apart from its caption by the label after it;
// a button its owner draws by its tool tip ahead of the word its template left in it.
TEST_F(ComCtl, ControlsWithoutCaptionsAreNamedByTheirLabels) {
    // Makes a control without an id. Labels and controls are created in the order in which they
    // belong together and are placed side by side; keep both when adding one, since naming depends
    // on which label is next to a control.
    auto make = [&](const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w, int h) {
        return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, nullptr, nullptr,
                               nullptr);
    };
    make(L"Static", L"ファイル名(&N):", SS_LEFT, 10, 10, 80, 16);
    HWND edit = make(L"Edit", L"movie.mpg", WS_BORDER, 100, 10, 120, 20);
    // A static control that shows a picture and has no text, put before the combo box to show that
    // it does not count as a label.
    make(L"Static", L"", SS_BITMAP, 10, 40, 16, 16);
    HWND combo = make(L"ComboBox", L"", CBS_DROPDOWNLIST, 100, 40, 120, 80);
    HWND box = make(L"Button", L"", BS_OWNERDRAW, 10, 70, 14, 14);
    make(L"Static", L"ベリファイ", SS_LEFT, 28, 70, 60, 16);
    // Has both a caption and a tool tip. The tip's text must win while the tip exists, and the
    // caption must come back when it is destroyed.
    HWND face = make(L"Button", L"INOUT", BS_OWNERDRAW, 10, 100, 60, 30);
    HWND named = make(L"Edit", L"", WS_BORDER, 100, 100, 120, 20);
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, parent,
                               nullptr, nullptr, nullptr);
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.uFlags = TTF_IDISHWND;
    ti.hwnd = parent;
    ti.uId = reinterpret_cast<UINT_PTR>(face);
    ti.lpszText = const_cast<LPWSTR>(L"自動取り込み");
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
    SetWindowAccessibleName(named, L"プロジェクト名");
    // The label's mnemonic mark and closing colon are dropped, and the edit's own text "movie.mpg"
    // is not used.
    EXPECT_EQ(WindowAccessibleName(edit), L"ファイル名(N)");
    EXPECT_EQ(WindowAccessibleName(combo), L"") << "a picture is no label";
    EXPECT_EQ(WindowAccessibleName(box), L"ベリファイ");
    EXPECT_EQ(WindowAccessibleName(face), L"自動取り込み");
    EXPECT_EQ(WindowAccessibleName(named), L"プロジェクト名");
    DestroyWindow(tip);
    EXPECT_EQ(WindowAccessibleName(face), L"INOUT");
}

// ---- Menus and accelerators ----------------------------------------------------------------

// A menu opened from a button at the bottom of the screen opens above the button, whole on
// the screen; one that fits opens below its point; at the right edge it opens to the left,
// and so does a submenu with no room on the right of its menu.
TEST_F(ComCtl, PopupMenusOpenWholeOnTheScreenClearOfTheirButton) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 11, L"ヘルプの目次");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, 12, L"バージョン情報");
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 21, L"Large icons");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"&View");
    const SIZE desk = GetDesktopSize();
    // Opens the menu at a point and returns where it, or its submenu, was placed. TrackPopupMenuEx
    // does not return while the menu is open, so the rectangles are read in idle callbacks that
    // run inside its loop. The callbacks refer to local variables, which is sound because they run
    // before the call returns.
    auto shown = [&](UINT flags, int x, int y, const RECT* button, bool openSub = false) {
        RECT placed{}, subPlaced{};
        auto escape = [] {
            InputKey(VK_ESCAPE, true);
            InputKey(VK_ESCAPE, false);
        };
        RunWhenIdle([&] {
            GetWindowRect(ActivePopupMenuWindow(), &placed);
            // V is the mnemonic of the "&View" item and opens its submenu. Its rectangle is read
            // in the next idle callback, after the menu loop has handled the character.
            if (openSub) InputChar(L'v');
            else escape();
        });
        if (openSub) {
            RunWhenIdle([&] {
                GetWindowRect(ActivePopupMenuWindow(), &subPlaced);
                escape();
            });
            // Escape closes one level at a time, so with a submenu open a second one is needed to
            // end the main menu.
            RunWhenIdle(escape);
        }
        // The structure carries a rectangle that the menu must not cover. It is passed only when a
        // button is given.
        TPMPARAMS params{sizeof(TPMPARAMS), button ? *button : RECT{}};
        // With TPM_RETURNCMD the result is the chosen command, and 0 means that the menu was
        // cancelled.
        EXPECT_EQ(TrackPopupMenuEx(menu, flags | TPM_RETURNCMD, x, y, parent, button ? &params : nullptr), 0);
        return openSub ? subPlaced : placed;
    };
    auto onScreen = [&](const RECT& r) {
        return r.left >= 0 && r.top >= 0 && r.right <= desk.cx && r.bottom <= desk.cy && r.right > r.left;
    };
    // Room below: the menu opens at its point.
    RECT r = shown(TPM_LEFTALIGN, 150, 150, nullptr);
    EXPECT_EQ(r.left, 150);
    EXPECT_EQ(r.top, 150);
    // A button at the bottom of the screen (as the main window's Help): above it, clear of it.
    const RECT button{13, desk.cy - 40, 133, desk.cy - 5};
    r = shown(TPM_LEFTALIGN | TPM_VERTICAL, button.left, button.bottom, &button);
    EXPECT_TRUE(onScreen(r));
    EXPECT_EQ(r.bottom, button.top) << "just above the button";
    EXPECT_EQ(r.left, button.left);
    // No button given: above the point, whole on the screen.
    r = shown(TPM_LEFTALIGN, 40, desk.cy - 10, nullptr);
    EXPECT_TRUE(onScreen(r));
    // Without a rectangle to keep clear of, the menu ends at the requested point itself.
    EXPECT_EQ(r.bottom, desk.cy - 10);
    // At the right edge: left of the point; its submenu left of the menu.
    r = shown(TPM_LEFTALIGN, desk.cx - 5, 100, nullptr);
    EXPECT_TRUE(onScreen(r));
    EXPECT_EQ(r.right, desk.cx - 5);
    const RECT menuPlace = r;
    // The same place as before, but the rectangle returned is now the submenu's, to be compared
    // with the menu's from the last call.
    r = shown(TPM_LEFTALIGN, desk.cx - 5, 100, nullptr, true);
    EXPECT_TRUE(onScreen(r));
    EXPECT_EQ(r.right, menuPlace.left) << "the submenu opens on the left of its menu";
    DestroyMenu(menu);
}

TEST_F(ComCtl, PopupMenuChoiceByClickKeysOrScript) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 11, L"&Open");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 12, L"&Delete");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_CHECKED, 13, L"&Properties\tAlt+Enter");
    HMENU sub = CreatePopupMenu();
    AppendMenuW(sub, MF_STRING, 21, L"Large icons");
    AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), L"&View");
    EXPECT_EQ(GetMenuItemCount(menu), 5);
    // An item that opens a submenu has no command id, and the function reports this with -1.
    EXPECT_EQ(GetMenuItemID(menu, 4), static_cast<UINT>(-1));
    EXPECT_EQ(GetSubMenu(menu, 4), sub);
    EXPECT_EQ(GetMenuState(menu, 13, MF_BYCOMMAND) & MF_CHECKED, static_cast<UINT>(MF_CHECKED));
    // The call returns the state from before the change, so the item was checked and is unchecked
    // from here on.
    EXPECT_EQ(CheckMenuItem(menu, 13, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));

    // A click on the first item posts WM_COMMAND to the owner.
    RunWhenIdle([] {
        RECT r;
        // Items are counted by position, and the separator counts too, so 3 is "Properties" and 0
        // is "Open".
        ASSERT_TRUE(GetPopupMenuItemRect(3, &r));
        test::MoveMouse((r.left + r.right) / 2, (r.top + r.bottom) / 2);  // hovered: highlighted
        EXPECT_TRUE(test::SaveDesktopPng(PngPath("popup_menu_demo.png")));
        ASSERT_TRUE(GetPopupMenuItemRect(0, &r));
        test::Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    });
    // Without TPM_RETURNCMD the return value only tells success and the command is posted to the
    // owner, so messages must be pumped before it can be seen.
    EXPECT_TRUE(TrackPopupMenu(menu, TPM_LEFTALIGN, 150, 150, 0, parent, nullptr));
    test::PumpMessages();
    EXPECT_EQ(seen.commands, (std::vector<std::pair<int, int>>{{11, 0}}));
    EXPECT_EQ(ActivePopupMenuWindow(), nullptr);

    // Keys: Down skips the grayed item and the separator; the command comes back.
    RunWhenIdle([] {
        InputKey(VK_DOWN, true);
        InputKey(VK_DOWN, false);
        InputKey(VK_DOWN, true);
        InputKey(VK_DOWN, false);
        InputKey(VK_DOWN, true);
        InputKey(VK_DOWN, false);
        InputKey(VK_RETURN, true);
        InputKey(VK_RETURN, false);
    });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 150, 150, 0, parent, nullptr), 13);
    // Submenu through Right, then Escape twice cancels.
    RunWhenIdle([] {
        // V opens the submenu of "&View". The click is in a separate idle callback, because the
        // submenu must be open before the position of its first item can be asked for.
        InputChar(L'v');
    });
    RunWhenIdle([] {
        RECT r;
        ASSERT_TRUE(GetPopupMenuItemRect(0, &r));  // the submenu's first item
        test::Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 150, 150, 0, parent, nullptr), 21);
    RunWhenIdle([] {
        InputKey(VK_ESCAPE, true);  // keys are injected and left to the menu's loop
        InputKey(VK_ESCAPE, false);
    });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 150, 150, 0, parent, nullptr), 0);
    // A press outside the menu cancels it.
    RunWhenIdle([] { test::Click(5, 5); });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 150, 150, 0, parent, nullptr), 0);
    ScriptPopupMenuChoice(12);  // grayed: no choice
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, parent, nullptr), 0);
    // The choice is made without input, and a command inside a submenu can be chosen directly by
    // its id.
    ScriptPopupMenuChoice(21);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, parent, nullptr), 21);
    EXPECT_TRUE(DestroyMenu(menu));
    // Destroying a menu also destroys the submenus attached to it, so sub must not be destroyed
    // separately.
    EXPECT_FALSE(IsMenu(sub));
}

TEST_F(ComCtl, MenusAndAcceleratorsFromResources) {
    // The menu 300 and the accelerator table 310 must be among the resources linked into the test
    // program, because a null module means the program itself.
    HMENU bar = LoadMenuW(nullptr, MAKEINTRESOURCEW(300));
    ASSERT_TRUE(bar);
    HMENU edit = GetSubMenu(bar, 0);
    ASSERT_TRUE(edit);
    EXPECT_EQ(GetMenuItemCount(edit), 4);
    EXPECT_EQ(GetMenuState(edit, 202, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
    wchar_t text[32] = {};
    GetMenuStringW(edit, 0, text, 32, MF_BYPOSITION);
    EXPECT_STREQ(text, L"&Copy\tCtrl+C");
    // This also ends the edit menu, which belongs to the bar; its text has already been copied.
    DestroyMenu(bar);

    HACCEL accel = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(310));
    ASSERT_TRUE(accel);
    // With no target buffer the function only returns the number of entries.
    EXPECT_EQ(CopyAcceleratorTableW(accel, nullptr, 0), 3);
    MSG msg{parent, WM_KEYDOWN, 'C', 0, 0, {}};
    EXPECT_FALSE(TranslateAcceleratorW(parent, accel, &msg));  // Ctrl not held
    InputKey(VK_CONTROL, true);
    // The message for C says nothing about Ctrl. The translation looks at the keyboard state, so
    // the injected key has to be processed before the next call.
    test::PumpMessages();
    EXPECT_TRUE(TranslateAcceleratorW(parent, accel, &msg));
    InputKey(VK_SHIFT, true);
    test::PumpMessages();
    msg.wParam = 'S';
    EXPECT_TRUE(TranslateAcceleratorW(parent, accel, &msg));
    // Both keys are released and the releases processed before F2, whose entry is meant for the
    // key alone; held modifiers would keep it from matching.
    InputKey(VK_SHIFT, false);
    InputKey(VK_CONTROL, false);
    test::PumpMessages();
    msg.wParam = VK_F2;
    EXPECT_TRUE(TranslateAcceleratorW(parent, accel, &msg));
    // The high word 1 marks a command that came from an accelerator. The menu click in the test
    // above came with 0.
    EXPECT_EQ(seen.commands, (std::vector<std::pair<int, int>>{{201, 1}, {204, 1}, {203, 1}}));
    EXPECT_TRUE(DestroyAcceleratorTable(accel));
}

// ---- Image lists, IP address, animation ------------------------------------------------

// A screen-compatible bitmap of one colour, selected into a memory DC while the canvas lives
// (or until Deselect).
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    // The screen's device context is needed only to choose a matching pixel format and is released
    // at once. The new context's own bitmap is remembered in old, so that it can be put back
    // later.
    Canvas(int w, int h, COLORREF fill) {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, w, h);
        ReleaseDC(nullptr, screen);
        old = SelectObject(dc, bitmap);
        RECT all{0, 0, w, h};
        HBRUSH brush = CreateSolidBrush(fill);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    // Puts the original bitmap back, so that other functions may read the canvas bitmap, which
    // should not be selected anywhere while an image list takes it in. A second call does nothing,
    // which lets the destructor call it again.
    void Deselect() {
        if (old) SelectObject(dc, old);
        old = nullptr;
    }
    ~Canvas() {
        // A bitmap cannot be deleted while it is selected, so this has to come before
        // DeleteObject.
        Deselect();
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

TEST_F(ComCtl, ImageListMasksAndDrawing) {
    DWORD px[8 * 4];
    // Column 0 gets the key colour 0xFF00FF, columns 1 to 3 green and columns 4 to 7 blue. The
    // values are 0xRRGGBB, unlike the COLORREF values that GetPixel returns.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) px[y * 8 + x] = x < 4 ? (x == 0 ? 0xFF00FF : 0x00FF00) : 0x0000FF;
    HIMAGELIST one = ImageList_FromPixels(8, 4, px, 0xFF00FF);
    ASSERT_TRUE(one);
    Canvas canvas(8, 4, RGB(255, 255, 255));
    HDC dc = canvas.dc;
    ImageList_Draw(one, 0, dc, 0, 0, ILD_TRANSPARENT);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255));  // transparent
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 5, 0), RGB(0, 0, 255));
    // The bitmap is given to ImageList_AddMasked next and must not be selected at that time.
    canvas.Deselect();
    // A strip of two 4x4 images.
    HIMAGELIST strip = ImageList_Create(4, 4, ILC_COLOR32 | ILC_MASK, 2, 2);
    // The bitmap is 8 pixels wide and the list's images 4, so it is cut into two images. The
    // result is the index of the first one.
    EXPECT_EQ(ImageList_AddMasked(strip, canvas.bitmap, RGB(255, 255, 255)), 0);
    EXPECT_EQ(ImageList_GetImageCount(strip), 2);
    EXPECT_TRUE(ImageList_Remove(strip, 0));
    EXPECT_EQ(ImageList_GetImageCount(strip), 1);
    // After the removal only index 0 is left, so drawing index 1 must fail.
    EXPECT_FALSE(ImageList_Draw(strip, 1, dc, 0, 0, ILD_NORMAL));
    ImageList_Destroy(strip);
    ImageList_Destroy(one);
}

// Images from a 24-bit bottom-up DIB section (rows padded to four bytes) and a monochrome
// mask keep their pixels, rows and transparency.
TEST_F(ComCtl, ImageListTakesDibSectionsOfOtherDepths) {
    HDC screen = GetDC(nullptr);
    BITMAPINFO bi{};
    // Three pixels across, two rows, 24 bits. The positive height means that the bottom row comes
    // first in memory. A row has 9 bytes of colour and is padded to 12.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP image = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(image);
    auto* b = static_cast<uint8_t*>(bits);  // bottom row first, 12 bytes per row
    const uint8_t bottom[9] = {255, 0, 0, 0, 255, 0, 0, 0, 255};   // blue, green, red
    // The bytes are in the order blue, green, red, so 10, 20, 30 must come out as RGB(30, 20, 10).
    const uint8_t top[9] = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    std::memcpy(b, bottom, 9);
    std::memcpy(b + 12, top, 9);
    // CreateBitmap expects rows padded to two bytes, top row first, with the leftmost pixel in the
    // highest bit. 0x40 is 0100 0000, so the second pixel is set, and a set bit means transparent.
    const uint8_t maskBits[] = {0x40, 0, 0x00, 0};   // top row: the middle pixel is transparent
    HBITMAP mask = CreateBitmap(3, 2, 1, 1, maskBits);
    HIMAGELIST il = ImageList_Create(3, 2, ILC_COLOR32 | ILC_MASK, 1, 1);
    ReleaseDC(nullptr, screen);
    ASSERT_EQ(ImageList_Add(il, image, mask), 0);
    // A fill colour found nowhere in the image, so a pixel that lets it through can be told from a
    // drawn one.
    Canvas canvas(3, 2, RGB(1, 2, 3));
    HDC dc = canvas.dc;
    ASSERT_TRUE(ImageList_Draw(il, 0, dc, 0, 0, ILD_TRANSPARENT));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(30, 20, 10));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(1, 2, 3));     // masked out
    EXPECT_EQ(GetPixel(dc, 2, 0), RGB(90, 80, 70));
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 2, 1), RGB(255, 0, 0));
    DeleteObject(image);
    DeleteObject(mask);
    ImageList_Destroy(il);
}

// A worker thread adds pictures to a list while this thread draws every image of it: every
// image arrives whole and drawing never sees a half-added one.
TEST_F(ComCtl, ImagesAddedOnAnotherThreadWhileTheListIsDrawn) {
    // Starts without room for images and grows by 8, so the 300 additions make the list grow many
    // times while it is being drawn.
    HIMAGELIST il = ImageList_Create(6, 4, ILC_COLOR32 | ILC_MASK, 0, 8);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP target = CreateCompatibleBitmap(screen, 6, 4);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, target);
    constexpr int kImages = 300;
    // The worker uses device objects of its own and shares only the image list handle with this
    // thread.
    std::thread worker([il] {
        HDC wdc = CreateCompatibleDC(nullptr);
        HBITMAP bm = CreateBitmap(6, 4, 1, 32, nullptr);
        HGDIOBJ wold = SelectObject(wdc, bm);
        RECT all{0, 0, 6, 4};
        HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
        FillRect(wdc, &all, red);
        // Taken out of the device context before the bitmap is handed to the image list.
        SelectObject(wdc, wold);
        // White does not occur in the red picture, so no pixel becomes transparent.
        for (int i = 0; i < kImages; ++i) ImageList_AddMasked(il, bm, RGB(255, 255, 255));
        DeleteObject(red);
        DeleteObject(bm);
        DeleteDC(wdc);
    });
    int count = 0;
    // Goes on until all 300 images have been seen. The limit on the rounds lets the test end if
    // the worker makes no progress.
    for (int round = 0; round < 1000000 && count < kImages; ++round) {
        count = ImageList_GetImageCount(il);
        for (int i = 0; i < count; ++i) ASSERT_TRUE(ImageList_Draw(il, i, dc, 0, 0, ILD_NORMAL));
        // Nothing has been drawn before the first image arrives, so the pixel is read only when
        // there was one. It shows the last image drawn in this round.
        if (count > 0) {
            EXPECT_EQ(GetPixel(dc, 3, 2), RGB(200, 0, 0));
        }
    }
    // The final count and the clean-up must wait until the worker has stopped using the list.
    worker.join();
    EXPECT_EQ(ImageList_GetImageCount(il), kImages);
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    ImageList_Destroy(il);
}

TEST_F(ComCtl, VisualStyleIsRemovedOnlyByTwoEmptyNames) {
    HWND bar = Child(PROGRESS_CLASSW, 0, 10, 10, 150, 16);
    ASSERT_NE(GetWindowTheme(bar), nullptr);
    // The cases run in order on one window, so each also starts from the last result: the theme is
    // removed, brought back by two nulls, kept with one empty name and a null, kept with a name,
    // and removed again.
    const struct {
        LPCWSTR app, ids;
        bool themed;
    } cases[] = {
        {L"", L"", false}, {nullptr, nullptr, true}, {L"", nullptr, true}, {L"Explorer", nullptr, true}, {L"", L"", false},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(SetWindowTheme(bar, c.app, c.ids), S_OK);
        EXPECT_EQ(GetWindowTheme(bar) != nullptr, c.themed) << (c.app ? "app" : "null") << (c.ids ? " ids" : " null");
    }
    DestroyWindow(bar);
    // The window no longer exists, so setting a theme must report an invalid argument and asking
    // for one must give null.
    EXPECT_EQ(SetWindowTheme(bar, L"", L""), E_INVALIDARG);
    EXPECT_EQ(GetWindowTheme(bar), nullptr);
}

TEST_F(ComCtl, IpAddressTypingAndAnimationStartStop) {
    HWND ip = Child(WC_IPADDRESSW, WS_BORDER, 10, 10, 150, 22);
    SetFocus(ip);
    // The dots move the typing on to the next field, so one string fills all four.
    test::TypeText(L"192.168.1.20");
    DWORD addr = 0;
    // The result is the number of fields that are filled in, and the address is written through
    // the pointer.
    EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&addr)), 4);
    EXPECT_EQ(addr, static_cast<DWORD>(MAKEIPADDRESS(192, 168, 1, 20)));
    EXPECT_GE(Count(IPN_FIELDCHANGED), 3);
    SendMessageW(ip, IPM_CLEARADDRESS, 0, 0);
    EXPECT_TRUE(SendMessageW(ip, IPM_ISBLANK, 0, 0));
    SendMessageW(ip, IPM_SETADDRESS, 0, MAKEIPADDRESS(10, 0, 0, 1));
    EXPECT_EQ(SendMessageW(ip, IPM_GETADDRESS, 0, reinterpret_cast<LPARAM>(&addr)), 4);
    EXPECT_EQ(addr, static_cast<DWORD>(MAKEIPADDRESS(10, 0, 0, 1)));

    HWND anim = Child(ANIMATE_CLASSW, ACS_CENTER, 200, 10, 40, 40, 101);
    // A file that cannot be opened gives FALSE, and playing must then fail as well, because no
    // clip is loaded. The play request asks for endless repeats from frame 0 to the last.
    EXPECT_FALSE(SendMessageW(anim, ACM_OPENW, 0, reinterpret_cast<LPARAM>(L"no-such-clip.avi")));
    EXPECT_FALSE(SendMessageW(anim, ACM_PLAY, static_cast<WPARAM>(-1), MAKELONG(0, 0xFFFF)));
}

}  // namespace
