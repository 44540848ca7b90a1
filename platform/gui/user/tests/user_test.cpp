// Window tree, messages, input routing, timers and threads of the window manager.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/gui/user/accessible.h"
#include "platform/gui/user/program_state.h"
#include "platform/gui/user/test_input.h"
#include "platform/base/wintime.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

namespace {

using namespace plat::gui;

// Records every message a window gets, by name, for order checks.
std::vector<std::pair<HWND, UINT>>* g_log = nullptr;
// Tests plug in their own handling here. Setting *handled makes LogProc return the hook's result;
// otherwise that result is dropped and default handling runs. It is a plain function pointer, so a
// test's lambda cannot capture and keeps its state in statics or globals.
LRESULT (*g_handler)(HWND, UINT, WPARAM, LPARAM, bool*) = nullptr;

// The window procedure behind the test class: it logs first, then offers the message to g_handler,
// then falls back to DefWindowProcW. A hook that leaves *handled false can therefore observe a
// message without changing what the window does.
LRESULT CALLBACK LogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Logged before any handling, so messages sent from inside the handling land after the one
    // that caused them. The order checks depend on this.
    if (g_log) g_log->push_back({hwnd, msg});
    if (g_handler) {
        bool handled = false;
        LRESULT r = g_handler(hwnd, msg, wp, lp, &handled);
        if (handled) return r;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Gives each test a fresh log and a list of its windows, and shares one window class among them
// all. Tests create windows with Make, clear the log just before the step they care about, and
// read it back with MessagesOf.
class UserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The class registration outlives the fixture object, so it is done once per process. The
        // flag is set after the assertion, so a failed registration is tried again by the next
        // test.
        static bool registered = false;
        if (!registered) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = LogProc;
            // Reserves the extra bytes a dialog would have, so that DWLP_USER and DWLP_MSGRESULT
            // are valid offsets on these ordinary windows.
            wc.cbWndExtra = DLGWINDOWEXTRA;
            // Win32 takes a system colour index plus one in place of a brush handle, which leaves
            // zero free to mean no brush.
            wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
            wc.lpszClassName = L"UserTestWindow";
            ASSERT_NE(RegisterClassExW(&wc), 0);
            registered = true;
        }
        // The log is a member of the fixture, so this pointer is good for one test and TearDown
        // clears it again.
        g_log = &log;
        g_handler = nullptr;
    }
    // Windows are destroyed while the log and the hook are still in place, because destruction
    // sends messages through LogProc. Both are cleared before the fixture, which owns the log,
    // goes away.
    void TearDown() override {
        // The list may hold windows the test destroyed itself, children that went with their
        // parent, and null from a refused creation. IsWindow filters all of these out.
        for (HWND h : created)
            if (IsWindow(h)) DestroyWindow(h);
        // Handles what the test or the destruction left in the queue, so that it does not reach
        // the next test.
        test::PumpMessages();
        g_log = nullptr;
        g_handler = nullptr;
        ReleaseCapture();
    }
    // Creates a window titled "test" and records it for TearDown. The result is recorded and
    // returned even when creation fails, so callers can check for null.
    HWND Make(DWORD style, int x, int y, int w, int h, HWND parent = nullptr, int id = 0, DWORD ex = 0) {
        // For a child window the menu argument carries the control id, hence the cast from int.
        // GetDlgItem and GetDlgCtrlID read it back.
        HWND hwnd = CreateWindowExW(ex, L"UserTestWindow", L"test", style, x, y, w, h, parent,
                                    reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
        created.push_back(hwnd);
        return hwnd;
    }
    // Picks one window's messages out of the log, limited to the given kinds. Order and repeats
    // are kept, so a test can compare a whole sequence or just take the size as a count.
    std::vector<UINT> MessagesOf(HWND hwnd, std::initializer_list<UINT> interesting) {
        std::vector<UINT> out;
        for (auto& [h, m] : log)
            if (h == hwnd && std::find(interesting.begin(), interesting.end(), m) != interesting.end()) out.push_back(m);
        return out;
    }
    std::vector<std::pair<HWND, UINT>> log;
    std::vector<HWND> created;
};

TEST_F(UserTest, ClassesRegisterOnceAndCannotGoWhileWindowsLive) {
    // Same class name as the fixture's apart from case, so this must collide with the registration
    // made in SetUp.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = LogProc;
    wc.lpszClassName = L"usertestwindow";  // names compare without case
    EXPECT_EQ(RegisterClassExW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    WNDCLASSEXA info{};
    // Registered through the wide call and queried through the narrow one: both see the same
    // class, with the style and extra bytes from SetUp.
    ASSERT_TRUE(GetClassInfoExA(nullptr, "UserTestWindow", &info));
    EXPECT_EQ(info.style, static_cast<UINT>(CS_DBLCLKS));
    EXPECT_EQ(info.cbWndExtra, DLGWINDOWEXTRA);

    HWND w = Make(WS_POPUP, 0, 0, 10, 10);
    // The refusal also keeps later tests working: SetUp registers the class once per process, so
    // it has to survive this test.
    EXPECT_FALSE(UnregisterClassW(L"UserTestWindow", nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(w);

    EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    // A child needs a parent. This has its own error code, distinct from the unknown class above.
    EXPECT_EQ(CreateWindowExW(0, L"UserTestWindow", L"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

TEST_F(UserTest, CreationAndDestructionSendTheirMessagesInOrder) {
    HWND parent = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 150);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 5, 5, 50, 50, parent, 7);
    // WS_POPUP without WS_CHILD turns the parent argument into an owner: the window stays
    // top-level but is destroyed together with its owner.
    HWND owned = Make(WS_POPUP, 0, 0, 20, 20, parent);
    ASSERT_TRUE(parent && child && owned);
    EXPECT_EQ(MessagesOf(child, {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}),
              (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetParent(owned), parent);  // a popup's owner
    EXPECT_EQ(GetWindow(owned, GW_OWNER), parent);
    EXPECT_EQ(GetAncestor(child, GA_ROOT), parent);
    EXPECT_EQ(GetDlgItem(parent, 7), child);
    EXPECT_EQ(GetDlgCtrlID(child), 7);

    // Drops the creation messages, so that what follows is the destruction alone.
    log.clear();
    ASSERT_TRUE(DestroyWindow(parent));
    // Collected across all three windows rather than with MessagesOf, since the point is how their
    // messages interleave.
    std::vector<std::pair<HWND, UINT>> order;
    for (auto& e : log)
        if (e.second == WM_DESTROY || e.second == WM_NCDESTROY) order.push_back(e);
    // Owned windows go first; then the window before its children for WM_DESTROY, and
    // children before the window for WM_NCDESTROY.
    std::vector<std::pair<HWND, UINT>> want{{owned, WM_DESTROY},  {owned, WM_NCDESTROY}, {parent, WM_DESTROY},
                                            {child, WM_DESTROY},  {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(order, want);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(owned));
}

TEST_F(UserTest, CreateFailsWhenTheProcedureRefuses) {
    // Answering WM_CREATE with -1 refuses the window. Other messages leave *handled false and so
    // get their default handling, which creation needs to reach WM_CREATE at all.
    g_handler = [](HWND, UINT msg, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (msg == WM_CREATE) {
            *handled = true;
            return -1;
        }
        return 0;
    };
    EXPECT_EQ(Make(WS_POPUP, 0, 0, 10, 10), nullptr);
    // The caller gets null, yet the half-made window must still be taken down. WM_NCDESTROY in the
    // log shows that its procedure got the chance to release what it holds.
    bool destroyed = false;
    for (auto& e : log) destroyed |= e.second == WM_NCDESTROY;
    EXPECT_TRUE(destroyed);
}

TEST_F(UserTest, BadAndDestroyedWindowsFail) {
    HWND gone = Make(WS_POPUP, 0, 0, 10, 10);
    DestroyWindow(gone);
    // Three kinds of bad handle: one that used to be valid, one that was never given out, and
    // null.
    for (HWND bad : {gone, reinterpret_cast<HWND>(0x1234), static_cast<HWND>(nullptr)}) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(bad));
        RECT r;
        // Cleared first, so the code read below must come from this GetWindowRect call and not
        // from the previous round.
        SetLastError(0);
        EXPECT_FALSE(GetWindowRect(bad, &r));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
        EXPECT_FALSE(SetWindowPos(bad, nullptr, 0, 0, 1, 1, 0));
        EXPECT_FALSE(ShowWindow(bad, SW_SHOW));
        EXPECT_FALSE(DestroyWindow(bad));
        EXPECT_EQ(SendMessageW(bad, WM_USER, 0, 0), 0);
        // Posting to null addresses the calling thread's own queue and may succeed, so the result
        // counts against the call just for the non-null handles.
        EXPECT_FALSE(PostMessageW(bad, WM_USER, 0, 0) && bad);
        EXPECT_EQ(GetWindowLongPtrW(bad, GWL_STYLE), 0);
        EXPECT_FALSE(SetWindowTextW(bad, L"x"));
        EXPECT_EQ(GetDlgItem(bad, 1), nullptr);
        // SetCapture returns the previous capture window, which is null here in any case. The
        // GetCapture check after it shows that the bad handle did not become the capture window.
        EXPECT_EQ(SetCapture(bad), nullptr);
        EXPECT_EQ(GetCapture(), nullptr);
        PAINTSTRUCT ps;
        EXPECT_EQ(BeginPaint(bad, &ps), nullptr);
        if (bad) {  // null means the calling thread, the desktop or the screen here
            EXPECT_EQ(SetTimer(bad, 1, 10, nullptr), 0u);
            EXPECT_FALSE(InvalidateRect(bad, nullptr, TRUE));
            EXPECT_EQ(GetDC(bad), nullptr);
        }
    }
    // From here the window is good and the other arguments are bad: null output pointers, null
    // messages and an impossible index.
    HWND w = Make(WS_POPUP, 0, 0, 10, 10);
    EXPECT_EQ(BeginPaint(w, nullptr), nullptr);
    EXPECT_FALSE(GetWindowRect(w, nullptr));
    EXPECT_FALSE(GetCursorPos(nullptr));
    EXPECT_EQ(TranslateMessage(nullptr), FALSE);
    EXPECT_EQ(DispatchMessageW(nullptr), 0);
    // This offset is neither one of the predefined negative ones nor inside the DLGWINDOWEXTRA
    // bytes of the class.
    EXPECT_EQ(GetWindowLongPtrW(w, 4096), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
}

// Stands in front of the window's former procedure, which it finds through the "old" property on
// the window. It adds 100 to the answer for WM_USER + 1, so a test can tell that both procedures
// ran.
LRESULT CALLBACK SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_USER + 1) return 100 + CallWindowProcW(reinterpret_cast<WNDPROC>(GetPropW(hwnd, L"old")), hwnd, msg, wp, lp);
    return CallWindowProcW(reinterpret_cast<WNDPROC>(GetPropW(hwnd, L"old")), hwnd, msg, wp, lp);
}

TEST_F(UserTest, WindowLongsSubclassingAndProperties) {
    // Claims WM_USER + 1 alone. The 5 is the answer for that message and is ignored for the
    // others.
    g_handler = [](HWND, UINT msg, WPARAM, LPARAM, bool* handled) -> LRESULT {
        *handled = msg == WM_USER + 1;
        return 5;
    };
    HWND w = Make(WS_POPUP, 0, 0, 10, 10);
    // Swapping the procedure returns the one it replaces, which SubclassProc needs for passing
    // messages on.
    auto old = SetWindowLongPtrW(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc));
    EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(LogProc));
    // Set straight after the swap and before any message is sent, because SubclassProc looks the
    // old procedure up here on each call.
    ASSERT_TRUE(SetPropW(w, L"old", reinterpret_cast<HANDLE>(old)));
    EXPECT_EQ(GetPropA(w, "OLD"), reinterpret_cast<HANDLE>(old));  // names compare without case
    // The 5 from the hook travels back through LogProc, and SubclassProc adds 100 to it, giving
    // 105.
    EXPECT_EQ(SendMessageW(w, WM_USER + 1, 0, 0), 105);

    SetWindowLongPtrW(w, GWLP_USERDATA, 42);
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 42);
    // The value needs more than 32 bits, so it survives only if the slot holds a full
    // pointer-sized number. The DWLP_MSGRESULT check below shows that the write did not spill into
    // that slot.
    SetWindowLongPtrW(w, DWLP_USER, 0x1122334455LL);
    EXPECT_EQ(GetWindowLongPtrW(w, DWLP_USER), 0x1122334455LL);
    EXPECT_EQ(GetWindowLongPtrW(w, DWLP_MSGRESULT), 0);
    SetWindowLongPtrW(w, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetWindowLongPtrW(w, GWL_EXSTYLE), WS_EX_TOOLWINDOW);
    EXPECT_EQ(RemovePropW(w, L"old"), reinterpret_cast<HANDLE>(old));
    EXPECT_EQ(GetPropW(w, L"old"), nullptr);
}

TEST_F(UserTest, TextCrossesCharacterSets) {
    HWND w = Make(WS_POPUP, 0, 0, 10, 10);
    EXPECT_TRUE(SetWindowTextW(w, L"日本語のタイトル"));
    wchar_t wide[64];
    // The count is in characters without the terminator: the title has eight.
    EXPECT_EQ(GetWindowTextW(w, wide, 64), 8);
    EXPECT_STREQ(wide, L"日本語のタイトル");
    // The size passed includes room for the terminator, so four leaves three characters of text.
    EXPECT_EQ(GetWindowTextW(w, wide, 4), 3);  // truncated, terminated
    EXPECT_STREQ(wide, L"日本語");
    EXPECT_TRUE(SetWindowTextA(w, "plain"));
    char narrow[64];
    EXPECT_EQ(GetWindowTextA(w, narrow, 64), 5);
    EXPECT_STREQ(narrow, "plain");
    EXPECT_EQ(GetWindowTextLengthW(w), 5);
    // The window was never shown, so this also proves that the search covers hidden windows. It
    // matches the title set last, through the narrow call.
    EXPECT_EQ(FindWindowW(L"UserTestWindow", L"plain"), w);
    EXPECT_EQ(FindWindowW(nullptr, L"nothing"), nullptr);
}

TEST_F(UserTest, RegisteredMessagesAreSharedByName) {
    // The first two names differ in case and in character set but must give one number, while a
    // different name gets its own.
    UINT a = RegisterWindowMessageW(L"DvdSuite.Test.Message");
    UINT b = RegisterWindowMessageA("dvdsuite.test.MESSAGE");
    UINT c = RegisterWindowMessageW(L"DvdSuite.Other");
    // 0xC000 to 0xFFFF is the range Win32 sets aside for registered messages, clear of WM_USER and
    // WM_APP numbers.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(RegisterWindowMessageW(L""), 0u);
}

TEST_F(UserTest, GeometryFramesAndPointMapping) {
    HWND top = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 80, 300, 200);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 10, 20, 100, 60, top);
    HWND inner = Make(WS_CHILD | WS_VISIBLE | WS_BORDER, 5, 5, 30, 30, child);
    RECT wr, cr;
    GetWindowRect(top, &wr);
    GetClientRect(top, &cr);
    EXPECT_EQ(wr.left, 100);
    EXPECT_EQ(wr.right - wr.left, 300);
    EXPECT_LT(cr.right, 300);  // the frame takes its part
    EXPECT_LT(cr.bottom, 200);
    // The top window's client origin in screen coordinates. The later points are built from it, so
    // the test does not depend on how thick the frame is.
    POINT origin{0, 0};
    ClientToScreen(top, &origin);
    POINT p{0, 0};
    ClientToScreen(inner, &p);
    // Adds up the nesting: child at x 10 in top, inner at x 5 in child, then the border, so 16
    // past the top's client origin. Vertically it is 20 + 5 + 1 = 26.
    EXPECT_EQ(p.x, origin.x + 10 + 5 + 1);  // inner has a one-pixel border
    EXPECT_EQ(p.y, origin.y + 20 + 5 + 1);
    POINT q = p;
    ScreenToClient(child, &q);
    // Seen from the child, just inner's own offset and border remain: 5 + 1.
    EXPECT_EQ(q.x, 6);
    POINT pts[1] = {{0, 0}};
    // Maps straight between two windows without passing through the screen by hand, and must give
    // the same 16 and 26 as the sums above.
    MapWindowPoints(inner, top, pts, 1);
    EXPECT_EQ(pts[0].x, 16);
    EXPECT_EQ(pts[0].y, 26);

    // Point (50, 50) in top is inside the child, which covers x 10 to 110 and y 20 to 80, but
    // right of inner, which ends at x 45.
    POINT inChild{origin.x + 50, origin.y + 50};
    EXPECT_EQ(WindowFromPoint(inChild), child);
    EXPECT_EQ(WindowFromPoint(POINT{p.x + 2, p.y + 2}), inner);
    // This call takes client coordinates of the parent, unlike WindowFromPoint. A point in the
    // client area but on no child gives the parent itself, and a point outside gives null.
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{50, 50}), child);
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{250, 10}), top);
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{-5, 10}), nullptr);
    ShowWindow(child, SW_HIDE);
    EXPECT_EQ(WindowFromPoint(inChild), top);
    // Hidden children still count for the plain call. Skipping them takes the CWP_SKIPINVISIBLE
    // flag, as the next check shows.
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{50, 50}), child);
    EXPECT_EQ(ChildWindowFromPointEx(top, POINT{50, 50}, CWP_SKIPINVISIBLE), top);
    ShowWindow(child, SW_SHOW);
    EnableWindow(child, FALSE);
    EXPECT_EQ(WindowFromPoint(inChild), top);  // disabled children are passed over
    EnableWindow(child, TRUE);
    // A window region shapes hit testing: only the left half of the child remains.
    SetWindowRgn(child, CreateRectRgn(0, 0, 50, 60), TRUE);
    // In the child's own coordinates this is (70, 20): inside its rectangle, but right of the
    // region's edge at 50, so the hit passes through to top.
    EXPECT_EQ(WindowFromPoint(POINT{origin.x + 10 + 70, origin.y + 40}), top);
    // In the child's coordinates this is (20, 50): within the region and below inner, which ends
    // at y 35.
    EXPECT_EQ(WindowFromPoint(POINT{origin.x + 10 + 20, origin.y + 20 + 50}), child);
    // GetWindowRgn fills an existing region rather than making one, so an empty region has to be
    // created first.
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    EXPECT_NE(GetWindowRgn(child, copy), ERROR);
    EXPECT_FALSE(PtInRegion(copy, 70, 10));
    // Just the copy is deleted. The region handed to SetWindowRgn belongs to the system from that
    // call on.
    DeleteObject(copy);
}

TEST_F(UserTest, PlacementKeepsTheNormalRectangleThroughMinimiseAndMaximise) {
    HWND top = Make(WS_POPUP | WS_VISIBLE, 30, 40, 120, 90);
    HWND frame = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 100, 300, 200);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 5, 6, 50, 20, frame, 7);
    // One row of the table: an action on a window, then the placement expected right after it.
    struct Step {
        HWND hwnd;
        int show;  // 0: a move to (x, y) instead
        int x, y;
        UINT showCmd;
        RECT normal;  // the parent's client coordinates; the screen's for a top-level window
    };
    // The rows run in order, and each starts from the state the one before left behind. The
    // rectangle stays at 30 + 120 = 150 by 40 + 90 = 130 through minimise and maximise. Only the
    // real move changes it, to right 60 + 120 = 180 and bottom 70 + 90 = 160. Restoring after
    // maximise and minimise gives the normal state here.
    const Step steps[] = {
        {top, SW_SHOWNORMAL, 0, 0, SW_SHOWNORMAL, {30, 40, 150, 130}},
        {top, SW_MINIMIZE, 0, 0, SW_SHOWMINIMIZED, {30, 40, 150, 130}},
        {top, SW_RESTORE, 0, 0, SW_SHOWNORMAL, {30, 40, 150, 130}},
        {top, SW_MAXIMIZE, 0, 0, SW_SHOWMAXIMIZED, {30, 40, 150, 130}},
        {top, SW_MINIMIZE, 0, 0, SW_SHOWMINIMIZED, {30, 40, 150, 130}},
        {top, SW_RESTORE, 0, 0, SW_SHOWNORMAL, {30, 40, 150, 130}},
        {top, 0, 60, 70, SW_SHOWNORMAL, {60, 70, 180, 160}},
        {child, SW_SHOWNORMAL, 0, 0, SW_SHOWNORMAL, {5, 6, 55, 26}},
        {child, SW_MAXIMIZE, 0, 0, SW_SHOWMAXIMIZED, {5, 6, 55, 26}},
        {child, SW_RESTORE, 0, 0, SW_SHOWNORMAL, {5, 6, 55, 26}},
        {child, SW_MINIMIZE, 0, 0, SW_SHOWMINIMIZED, {5, 6, 55, 26}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << (&s - steps));
        // Zero is also the value of SW_HIDE, so a row in this table cannot ask for hiding; zero
        // means the move below.
        if (s.show) ShowWindow(s.hwnd, s.show);
        else SetWindowPos(s.hwnd, nullptr, s.x, s.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        WINDOWPLACEMENT wp{};
        wp.length = sizeof(wp);
        ASSERT_TRUE(GetWindowPlacement(s.hwnd, &wp));
        EXPECT_EQ(wp.showCmd, s.showCmd);
        EXPECT_EQ(wp.flags, 0u);
        EXPECT_TRUE(EqualRect(&wp.rcNormalPosition, &s.normal))
            << wp.rcNormalPosition.left << "," << wp.rcNormalPosition.top << "," << wp.rcNormalPosition.right << ","
            << wp.rcNormalPosition.bottom;
    }
    // The caller must state the record's size; a window that is gone has no placement.
    WINDOWPLACEMENT wp{};
    // The fresh record still has length zero, which must be refused even though the window is
    // good.
    SetLastError(0);
    EXPECT_FALSE(GetWindowPlacement(top, &wp));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(GetWindowPlacement(top, nullptr));
    wp.length = sizeof(wp);
    DestroyWindow(child);
    EXPECT_FALSE(GetWindowPlacement(child, &wp));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(UserTest, ShowMoveAndSizeNotify) {
    HWND w = Make(WS_POPUP, 0, 0, 100, 100);
    log.clear();
    // The result tells whether the window was visible before the call, not whether the call
    // worked, so false is right for a hidden window.
    EXPECT_FALSE(ShowWindow(w, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(w));
    EXPECT_EQ(GetActiveWindow(), w);
    EXPECT_EQ(GetFocus(), w);  // DefWindowProc gives an activated window the focus
    EXPECT_EQ(MessagesOf(w, {WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS}),
              (std::vector<UINT>{WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS}));
    log.clear();
    MoveWindow(w, 30, 40, 120, 90, TRUE);
    // WM_MOVE and WM_SIZE follow from the default handling of WM_WINDOWPOSCHANGED. A hook that
    // claimed that message would lose both.
    EXPECT_EQ(MessagesOf(w, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}),
              (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
    ShowWindow(w, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(w));
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsIconic(w));
    RECT r;
    // Minimising and restoring must bring back the rectangle from MoveWindow: left 30, and bottom
    // 40 + 90 = 130.
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.bottom, 130);
    log.clear();
    // EnableWindow returns whether the window was disabled before the call: false the first time,
    // true the second. Each call changes the state, hence two WM_ENABLE messages.
    EXPECT_FALSE(EnableWindow(w, FALSE));
    EXPECT_FALSE(IsWindowEnabled(w));
    EXPECT_TRUE(EnableWindow(w, TRUE));
    EXPECT_EQ(MessagesOf(w, {WM_ENABLE}).size(), 2u);
}

TEST_F(UserTest, ActivationFocusAndZOrder) {
    HWND a = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    HWND b = Make(WS_POPUP | WS_VISIBLE, 50, 50, 100, 100);
    HWND edit = Make(WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, a, 1);
    // Creating a visible top-level window activates it, so the one made last is active.
    EXPECT_EQ(GetActiveWindow(), b);
    // The desktop's first child is the topmost top-level window, so this reads the z-order.
    EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), b);
    log.clear();
    // SetFocus on a child activates its top-level window first. It returns the previous focus
    // window, which by then is a and no longer b.
    EXPECT_EQ(SetFocus(edit), a);  // activating a gave it the focus on the way
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), a);
    EXPECT_EQ(MessagesOf(b, {WM_ACTIVATE, WM_KILLFOCUS}), (std::vector<UINT>{WM_ACTIVATE, WM_KILLFOCUS}));
    EXPECT_EQ(MessagesOf(edit, {WM_SETFOCUS}).size(), 1u);
    // A click on the other window activates it.
    test::Click(120, 120);
    // The click at (120, 120) hits b, which spans 50 to 150, and misses a, which ends at 100.
    EXPECT_EQ(GetActiveWindow(), b);
    DestroyWindow(b);
    EXPECT_EQ(GetActiveWindow(), a);  // activation falls back to the next window
}

TEST_F(UserTest, ClicksArriveInClientCoordinatesWithDoubleClicks) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 200, 100, 100, 100);
    log.clear();
    // The second press arrives as WM_LBUTTONDBLCLK in place of a second WM_LBUTTONDOWN, because
    // the class has CS_DBLCLKS. Each press still gets its own release.
    test::DoubleClick(210, 130);
    EXPECT_EQ(MessagesOf(w, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    g_handler = [](HWND, UINT msg, WPARAM, LPARAM lp, bool*) -> LRESULT {
        if (msg == WM_RBUTTONUP) {
            // Client coordinates: 215 - 200 = 15 across and 125 - 100 = 25 down from the window's
            // corner, as this popup has no frame.
            EXPECT_EQ(GET_X_LPARAM(lp), 15);
            EXPECT_EQ(GET_Y_LPARAM(lp), 25);
        }
        return 0;
    };
    test::Click(215, 125, MouseButton::Right);
    // Unlike the lParam of a mouse message, GetMessagePos reports screen coordinates, with x in
    // the low word and y in the high word.
    EXPECT_EQ(GetMessagePos(), static_cast<DWORD>(MAKELONG(215, 125)));
}

TEST_F(UserTest, CaptureKeepsTheMouseDuringADrag) {
    // Static because the capture-free hook must reach it, and cleared so that a repeated run
    // starts empty.
    static std::vector<POINT> moves;
    moves.clear();
    // Takes the capture on the press and gives it up on the release, as a drag handler does. Moves
    // are recorded only while the window really holds the capture.
    g_handler = [](HWND hwnd, UINT msg, WPARAM, LPARAM lp, bool* handled) -> LRESULT {
        if (msg == WM_LBUTTONDOWN) SetCapture(hwnd);
        if (msg == WM_MOUSEMOVE && GetCapture() == hwnd) moves.push_back(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
        if (msg == WM_LBUTTONUP) ReleaseCapture();
        *handled = msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP;
        return 0;
    };
    HWND w = Make(WS_POPUP | WS_VISIBLE, 300, 300, 50, 50);
    HWND other = Make(WS_POPUP | WS_VISIBLE, 500, 300, 50, 50);
    SetActiveWindow(w);
    log.clear();
    test::Drag(310, 310, 520, 320, 3);  // ends over the other window
    ASSERT_FALSE(moves.empty());
    // The drag ends at screen (520, 320) and the window starts at (300, 300), so the last move
    // reads (220, 20) although the window is just 50 wide.
    EXPECT_EQ(moves.back().x, 220);  // relative to the capturing window, outside it
    EXPECT_EQ(moves.back().y, 20);
    EXPECT_EQ(GetCapture(), nullptr);
    // Releasing the capture tells the window that it lost it, once.
    EXPECT_EQ(MessagesOf(w, {WM_CAPTURECHANGED}).size(), 1u);
    // The drag ends inside the other window, which spans x 500 to 550, yet neither the moves nor
    // the release may reach it.
    EXPECT_TRUE(MessagesOf(other, {WM_MOUSEMOVE, WM_LBUTTONUP}).empty());
}

TEST_F(UserTest, CaptionDragMovesTheWindow) {
    // Claims the hit test alone. The press then counts as one on a title bar, and the default
    // handling does the moving.
    g_handler = [](HWND, UINT msg, WPARAM, LPARAM, bool* handled) -> LRESULT {
        *handled = msg == WM_NCHITTEST;
        return HTCAPTION;  // the whole window drags, as skinned dialogs do
    };
    HWND w = Make(WS_POPUP | WS_VISIBLE, 100, 100, 80, 60);
    test::Drag(120, 120, 170, 145, 5);
    RECT r;
    GetWindowRect(w, &r);
    // The pointer travels 50 across and 25 down, and the window follows by the same amount from
    // (100, 100).
    EXPECT_EQ(r.left, 150);
    EXPECT_EQ(r.top, 125);
    // The move must not leave the mouse captured once the button is up.
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(UserTest, KeysGoToTheFocusWindowAndTranslateToCharacters) {
    static std::wstring typed;
    typed.clear();
    g_handler = [](HWND, UINT msg, WPARAM wp, LPARAM, bool*) -> LRESULT {
        if (msg == WM_CHAR) typed += static_cast<wchar_t>(wp);
        return 0;
    };
    HWND top = Make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    HWND field = Make(WS_CHILD | WS_VISIBLE, 0, 0, 20, 20, top, 3);
    SetFocus(field);
    log.clear();
    test::PressKey('A');
    InputKey(VK_SHIFT, true);
    test::PressKey('B');
    InputKey(VK_SHIFT, false);
    test::PumpMessages();
    // The pump has delivered the release of Shift, so the key state the window sees must show it
    // as up.
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
    test::PressKey(VK_RETURN);
    test::TypeText(L"x日");  // text input: WM_CHAR, and WM_IME_CHAR for what an IME brings
    // A without Shift gives a lower-case letter, B with Shift an upper-case one, Return a carriage
    // return, then the typed text. The last character arrives as WM_IME_CHAR and must still end up
    // as a WM_CHAR.
    EXPECT_EQ(typed, L"aB\rx日");
    // Four key presses: A, Shift, B and Return. Text input through TypeText adds no WM_KEYDOWN.
    EXPECT_EQ(MessagesOf(field, {WM_KEYDOWN}).size(), 4u);
    EXPECT_TRUE(MessagesOf(top, {WM_KEYDOWN}).empty());
    EXPECT_EQ(MessagesOf(field, {WM_IME_CHAR}).size(), 1u);
    // Diagnostics read the key state; injected keys count, nothing is held now.
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
    // GetAsyncKeyState follows the injected key at once, with no pump in between. GetKeyState
    // changes as messages are delivered, which the next test checks.
    InputKey(VK_CONTROL, true);
    EXPECT_NE(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);
    InputKey(VK_CONTROL, false);
    test::PumpMessages();
}

// Input queued faster than the window handles it (a quick Shift+Home, a Ctrl+click) keeps
// its order: each key and click meets the key and button state of its own moment, not the
// state after everything queued behind it.
TEST_F(UserTest, KeyAndButtonStateTravelWithEachEvent) {
    static std::vector<std::pair<UINT, bool>> seen;  // (message or key, Shift/Ctrl held)
    seen.clear();
    g_handler = [](HWND, UINT msg, WPARAM wp, LPARAM, bool*) -> LRESULT {
        // The modifiers' own key messages are left out, so the list holds just the events whose
        // state is being checked.
        if (msg == WM_KEYDOWN && wp != VK_SHIFT && wp != VK_CONTROL)
            seen.push_back({static_cast<UINT>(wp), GetKeyState(VK_SHIFT) < 0});
        // The press counts as held with Ctrl only if three sources agree: the Ctrl key state, the
        // MK_CONTROL flag in wParam, and the left button's own state.
        if (msg == WM_LBUTTONDOWN)
            seen.push_back({msg, GetKeyState(VK_CONTROL) < 0 && (wp & MK_CONTROL) && GetKeyState(VK_LBUTTON) < 0});
        if (msg == WM_LBUTTONUP) seen.push_back({msg, GetKeyState(VK_LBUTTON) < 0});
        return 0;
    };
    HWND top = Make(WS_POPUP | WS_VISIBLE, 0, 0, 80, 80);
    SetFocus(top);
    // Clears messages left from creation and focus, so that the queue holds just the input below.
    test::PumpMessages();
    // All queued before the window sees any of it.
    InputKey(VK_SHIFT, true);
    InputKey(VK_HOME, true);
    InputKey(VK_HOME, false);
    InputKey(VK_SHIFT, false);
    InputKey(VK_END, true);
    InputKey(VK_END, false);
    InputKey(VK_CONTROL, true);
    test::MouseDown(20, 20);
    test::MouseUp(20, 20);
    InputKey(VK_CONTROL, false);
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0) << "nothing delivered yet: nothing held as far as the window knows";
    test::PumpMessages();
    // Home must see Shift held although Shift was already released before the pump began, and End
    // must see it up. The click sees Ctrl and the button down; the release sees the button up.
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, bool>>{
                        {VK_HOME, true}, {VK_END, false}, {WM_LBUTTONDOWN, true}, {WM_LBUTTONUP, false}}));
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
    EXPECT_EQ(GetKeyState(VK_CONTROL) & 0x8000, 0);
}

// Minimising every shown window minimises the host window (the presenter's SDL window);
// restoring the host from the desktop's taskbar brings them back.
TEST_F(UserTest, TheHostFollowsMinimisedWindowsAndRestoresThem) {
    HWND main = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200);
    HWND tool = Make(WS_POPUP | WS_VISIBLE, 400, 40, 100, 100, main);  // owned by main
    HWND hidden = Make(WS_POPUP, 0, 0, 10, 10);
    test::PumpMessages();
    EXPECT_FALSE(ProgramWindowsMinimized());
    // Goes through the system command, the way a title bar's minimise button does, rather than
    // through ShowWindow.
    SendMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    test::PumpMessages();
    EXPECT_TRUE(IsIconic(main));
    EXPECT_TRUE(ProgramWindowsMinimized()) << "the owned window goes with its owner; hidden ones do not count";
    RestoreProgramWindows();
    test::PumpMessages();
    EXPECT_FALSE(IsIconic(main));
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_FALSE(ProgramWindowsMinimized());
    (void)hidden;
    // With nothing shown there is nothing to minimise the host for.
    for (HWND h : {main, tool}) ShowWindow(h, SW_HIDE);
    EXPECT_FALSE(ProgramWindowsMinimized());
}

// The host window is titled as the program's main window: the oldest shown top-level window
// with a caption and no owner. A caption-less splash, owned dialogs, hidden windows and later
// windows of their own do not name it; a new caption does at once.
TEST_F(UserTest, TheHostIsTitledAsTheMainWindow) {
    HWND splash = Make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // Make titles each window "test", so the text is cleared here. The window has no WS_CAPTION
    // either.
    SetWindowTextW(splash, L"");
    EXPECT_EQ(ProgramWindowTitle(), L"") << "nothing to name it yet";
    HWND hidden = Make(WS_OVERLAPPEDWINDOW, 0, 0, 10, 10);
    SetWindowTextW(hidden, L"Hidden");
    HWND main = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 300, 200);
    SetWindowTextW(main, L"Main 書き込み");
    HWND dialog = Make(WS_POPUP | WS_CAPTION | WS_VISIBLE, 60, 60, 100, 100, main);
    SetWindowTextW(dialog, L"Dialog");
    HWND later = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 80, 80, 100, 100);
    SetWindowTextW(later, L"Settings");
    // Brings the later window to the front, to show that neither activation nor z-order decides
    // the title.
    SetForegroundWindow(later);
    test::PumpMessages();
    EXPECT_EQ(ProgramWindowTitle(), L"Main 書き込み");
    SetWindowTextW(main, L"Renamed");
    EXPECT_EQ(ProgramWindowTitle(), L"Renamed");
    ShowWindow(main, SW_HIDE);
    // The dialog is still shown and has a caption, but it is owned, so the title passes over it to
    // the later window.
    EXPECT_EQ(ProgramWindowTitle(), L"Settings") << "the main window gone, the next one names it";
    (void)splash, (void)hidden, (void)dialog;
}

// The window map lists every shown top-level window with all its children (hidden ones
// too, marked so), with escaped text, screen rectangles and state; it is written whole.
TEST_F(UserTest, TheWindowMapListsShownWindowsAndTheirChildren) {
    HWND main = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 50, 300, 200);
    SetWindowTextW(main, L"Main\tone");
    HWND button = Make(WS_CHILD | WS_VISIBLE, 10, 20, 80, 24, main, 1001);
    SetWindowTextW(button, L"Line\nback\\slash 書き込み");
    HWND disabled = Make(WS_CHILD | WS_VISIBLE | WS_DISABLED, 100, 20, 80, 24, main, 1002);
    // An accessible name separate from the window text. The text stays "test", so the two columns
    // of this row must differ.
    SetWindowAccessibleName(disabled, L"Given\tname");
    HWND panel = Make(WS_CHILD, 10, 60, 200, 100, main, 1003);  // hidden
    // Has WS_VISIBLE itself but sits in a hidden panel, so the map must report it as not visible.
    HWND inner = Make(WS_CHILD | WS_VISIBLE, 5, 5, 30, 30, panel, 1004);
    HWND hiddenTop = Make(WS_POPUP, 0, 0, 10, 10);
    SetFocus(button);
    test::PumpMessages();

    // Rows are found by handle for the column checks, while the second container keeps the order
    // of the lines for the depth-first check.
    std::map<HWND, std::vector<std::string>> rows;
    std::vector<HWND> order;
    const std::string text = WindowMapText();
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    ASSERT_EQ(text.rfind("# handle\tparent\ttop\tid\tclass\ttext\t", 0), 0u) << text;
    // Starts after the header line. At the top of each round, at is the first character of a line.
    for (size_t at = text.find('\n') + 1; at < text.size();) {
        const size_t end = text.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "every line ends with a newline";
        if (text[at] == '#') {  // the program's state, not a window
            at = end + 1;
            continue;
        }
        std::vector<std::string> fields;
        // Splits one line at its tabs. A tab past the line's end, or none at all, means the last
        // field. This works because tabs and newlines inside texts are written escaped; a raw one
        // would break the field count below.
        for (size_t f = at;;) {
            const size_t tab = text.find('\t', f);
            if (tab == std::string::npos || tab > end) {
                fields.push_back(text.substr(f, end - f));
                break;
            }
            fields.push_back(text.substr(f, tab - f));
            f = tab + 1;
        }
        ASSERT_EQ(fields.size(), 14u) << text.substr(at, end - at);
        // The handle is printed in hex with a 0x prefix, which std::stoull accepts for base 16.
        HWND h = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::stoull(fields[0], nullptr, 16)));
        rows[h] = fields;
        order.push_back(h);
        at = end + 1;
    }
    // Prints a handle the way the map does, so that the parent and top columns compare as strings.
    auto hex = [](HWND h) {
        char b[32];
        std::snprintf(b, sizeof b, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(h)));
        return std::string(b);
    };
    auto rect = [](HWND h) {
        RECT r{};
        GetWindowRect(h, &r);
        return std::vector<std::string>{std::to_string(r.left), std::to_string(r.top), std::to_string(r.right),
                                        std::to_string(r.bottom)};
    };
    // Expected columns, kept as the strings the map prints. The doubled backslashes are C++
    // escapes: the map holds a backslash followed by a letter where the text had a tab or newline.
    const struct {
        HWND hwnd;
        HWND parent;
        const char* id;
        const char* text;
        const char* visible;
        const char* enabled;
        const char* focused;
        const char* name;  // the text, unless a name was given
    } expected[] = {
        {main, nullptr, "0", "Main\\tone", "1", "1", "0", "Main\\tone"},
        {button, main, "1001", "Line\\nback\\\\slash 書き込み", "1", "1", "1", "Line\\nback\\\\slash 書き込み"},
        {disabled, main, "1002", "test", "1", "0", "0", "Given\\tname"},
        {panel, main, "1003", "test", "0", "1", "0", "test"},
        {inner, panel, "1004", "test", "0", "1", "0", "test"},  // inside a hidden panel
    };
    for (const auto& e : expected) {
        ASSERT_TRUE(rows.count(e.hwnd)) << e.id << "\n" << text;
        const auto& f = rows[e.hwnd];
        // A top-level window has no parent, and the column then reads 0x0.
        EXPECT_EQ(f[1], e.parent ? hex(e.parent) : "0x0") << e.id;
        // This column names the top-level window at the root, so the inner window shows main here
        // and the panel in the column before.
        EXPECT_EQ(f[2], hex(main)) << e.id;
        EXPECT_EQ(f[3], e.id);
        EXPECT_EQ(f[4], "UserTestWindow") << e.id;
        EXPECT_EQ(f[5], e.text) << e.id;
        // Columns 6 to 9 are left, top, right and bottom in screen coordinates, for children as
        // well.
        EXPECT_EQ(std::vector<std::string>(f.begin() + 6, f.begin() + 10), rect(e.hwnd)) << e.id;
        EXPECT_EQ(f[10], e.visible) << e.id;
        EXPECT_EQ(f[11], e.enabled) << e.id;
        EXPECT_EQ(f[12], e.focused) << e.id;
        EXPECT_EQ(f[13], e.name) << e.id;
    }
    EXPECT_EQ(rows.count(hiddenTop), 0u) << "a hidden top-level window is not on the map";
    // Depth first: the panel's child follows the panel.
    const auto at = [&](HWND h) { return std::find(order.begin(), order.end(), h) - order.begin(); };
    EXPECT_EQ(at(inner), at(panel) + 1);
    // Checked against the literal position from Make too, and not just against GetWindowRect.
    EXPECT_EQ(rows[main][6], "40");

    const auto dir = std::filesystem::path(std::getenv("DVDSUITE_TEST_ROOT")) / "window-map";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "map.txt").string();
    ASSERT_TRUE(WriteWindowMap(path, text));
    // Read in binary, so that line ends are compared byte for byte with the text that was written.
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), text);
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp")) << "the temporary file is renamed into place";
    // The directory does not exist, so writing must report failure rather than create it.
    EXPECT_FALSE(WriteWindowMap((dir / "missing" / "map.txt").string(), text));
}

TEST_F(UserTest, MouseLeaveAndHoverAreTracked) {
    HWND w = Make(WS_POPUP | WS_VISIBLE, 600, 600, 40, 40);
    test::MoveMouse(610, 610);
    // Asks for both notices at once, with a hover time of 30 ms.
    TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE | TME_HOVER, w, 30};
    ASSERT_TRUE(TrackMouseEvent(&tme));
    log.clear();
    // Well past the 30 ms. A hover notice that repeated would show up as more than one message.
    test::PumpFor(120);
    EXPECT_EQ(MessagesOf(w, {WM_MOUSEHOVER}).size(), 1u);
    // Leaves the window, which ends at 640. The leave request must still be armed after the hover
    // has fired.
    test::MoveMouse(700, 700);
    EXPECT_EQ(MessagesOf(w, {WM_MOUSELEAVE}).size(), 1u);
}

TEST_F(UserTest, TimersFireUntilKilled) {
    static int ticks = 0;
    static int procTicks = 0;
    ticks = procTicks = 0;
    g_handler = [](HWND, UINT msg, WPARAM wp, LPARAM, bool*) -> LRESULT {
        if (msg == WM_TIMER && wp == 9) ++ticks;
        return 0;
    };
    HWND w = Make(WS_POPUP, 0, 0, 10, 10);
    EXPECT_EQ(SetTimer(w, 9, 20, nullptr), 9u);
    // A timer without a window gets its id from the system and ignores the one passed in, so the
    // returned value is needed to kill it.
    UINT_PTR threadTimer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { ++procTicks; });
    EXPECT_NE(threadTimer, 0u);
    // GetMessage sleeps until the timer is due.
    MSG msg;
    // Filtered to this window, so the thread timer's message cannot be the one returned.
    ASSERT_GT(GetMessageW(&msg, w, WM_TIMER, WM_TIMER), 0);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_TIMER));
    DispatchMessageW(&msg);
    test::PumpFor(150);
    // At 20 ms a tick, 150 ms leaves room for about seven. The low limits allow for a slow or busy
    // machine.
    EXPECT_GE(ticks, 3);
    EXPECT_GE(procTicks, 2);
    EXPECT_TRUE(KillTimer(w, 9));
    EXPECT_TRUE(KillTimer(nullptr, threadTimer));
    // The first call removed the timer, so a second one finds nothing to kill.
    EXPECT_FALSE(KillTimer(w, 9));
    // Pumping for three more periods must not change the count.
    int before = ticks;
    test::PumpFor(60);
    EXPECT_EQ(ticks, before);
}

// A window on a thread of its own, with a message loop.
struct WindowThread {
    std::thread thread;
    std::atomic<HWND> hwnd{nullptr};
    std::atomic<DWORD> tid{0};
    explicit WindowThread(bool pump = true) {
        thread = std::thread([this, pump] {
            HWND w = CreateWindowExW(0, L"UserTestWindow", L"remote", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                     nullptr, nullptr);
            // Stored before hwnd. The constructor waits for hwnd to be set, so both values are
            // ready once it returns.
            tid = GetCurrentThreadId();
            hwnd = w;
            if (!pump) {
                // Long enough to outlast the 100 ms timeout that the hung-thread test waits for.
                Sleep(1500);  // hung: handles nothing
            } else {
                MSG msg;
                while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
            }
            // Done on this thread, because a window can be destroyed only by the thread that
            // created it.
            DestroyWindow(w);
        });
        while (!hwnd) Sleep(1);
    }
    ~WindowThread() {
        // WM_QUIT makes GetMessageW return 0, which ends the loop.
        PostThreadMessageW(tid, WM_QUIT, 0, 0);
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        // The thread uses members of this object, so it has to finish before they go. For a hung
        // thread this waits out the rest of its sleep.
        thread.join();
    }
};

// The program waits for input while every thread with a shown window sits in its message
// wait with nothing left for it; a message it is still handling, one posted to it or input
// queued for it means it does not, and the window map says which.
TEST_F(UserTest, TheProgramWaitsForInputWhileItsWindowThreadsWaitWithNothingLeft) {
    g_log = nullptr;  // the log is not shared between threads
    static std::atomic<int> stage{0};  // 1: the handler runs; 2: it may return
    static std::atomic<int> moves{0};
    stage = 0;
    moves = 0;
    // WM_USER + 20 parks the owner thread inside its handler until stage becomes 2, so the test
    // can look at the program while a message is being handled.
    g_handler = [](HWND, UINT msg, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (msg == WM_MOUSEMOVE) ++moves;
        if (msg != WM_USER + 20) return 0;
        *handled = true;
        stage = 1;
        while (stage != 2) Sleep(1);
        return 0;
    };
    std::atomic<HWND> shown{nullptr};
    std::thread owner([&] {
        HWND w = CreateWindowExW(0, L"UserTestWindow", L"remote", WS_POPUP | WS_VISIBLE, 700, 500, 40, 40, nullptr,
                                 nullptr, nullptr, nullptr);
        shown = w;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
        DestroyWindow(w);
    });
    const auto waitsForInput = [] {
        // Waits (bounded) for the owner to settle; the map says the same.
        for (int i = 0; i < 20000 && !ProgramWaitsForInput(); ++i) Sleep(1);
        return ProgramWaitsForInput() && WindowMapText().find("\n# waiting for input\t1\t0\n") != std::string::npos;
    };
    // Checks at once without waiting, unlike waitsForInput: the program must count as busy from
    // the moment something is posted.
    const auto busy = [] {
        return !ProgramWaitsForInput() && WindowMapText().find("\n# waiting for input\t0\t0\n") != std::string::npos;
    };
    while (!shown) Sleep(1);
    EXPECT_TRUE(waitsForInput()) << "a thread in GetMessage with nothing left";

    // A message it handles, and one posted while it does, keep it busy to the end of both.
    PostMessageW(shown, WM_USER + 20, 0, 0);
    // True whether the owner has taken the message by now or not. Once taken, the handler stays
    // parked until stage is 2, so the answer cannot change under the check.
    EXPECT_TRUE(busy()) << "a posted message not yet taken";
    while (stage != 1) Sleep(1);
    EXPECT_TRUE(busy()) << "a message being handled";
    // The parked handler waits for 2, so this reset does not release it.
    stage = 0;
    // The hook does not claim this message. It is there to sit in the queue behind the one being
    // handled.
    PostMessageW(shown, WM_USER + 21, 0, 0);
    // Input for its window, queued while it handles the message.
    InputMouseMove(710, 510);
    EXPECT_TRUE(busy()) << "input and a message waiting";
    stage = 2;
    EXPECT_TRUE(waitsForInput()) << "everything taken";
    EXPECT_GE(moves.load(), 1) << "the input reached the window before the program counted as waiting";

    // A thread that handles nothing (hung in a handler) never waits for input.
    stage = 0;
    PostMessageW(shown, WM_USER + 20, 0, 0);
    while (stage != 1) Sleep(1);
    // The handler is parked again, so the thread is not in its message wait even though its queue
    // may be empty.
    EXPECT_FALSE(ProgramWaitsForInput());
    stage = 2;
    PostMessageW(shown, WM_CLOSE, 0, 0);
    PostThreadMessageW(GetWindowThreadProcessId(shown, nullptr), WM_QUIT, 0, 0);
    owner.join();
    EXPECT_FALSE(ProgramWaitsForInput()) << "no window shown: nothing waits for input";
    // Cleared after the join, when no other thread can still be calling it.
    g_handler = nullptr;
}

TEST_F(UserTest, SendMessageAcrossThreadsWaitsForTheAnswerAndServesCallbacks) {
    static HWND mainWindow;
    static std::atomic<DWORD> handledOn{0};
    g_log = nullptr;  // the log is not shared between threads
    mainWindow = Make(WS_POPUP, 0, 0, 10, 10);
    DWORD self = GetCurrentThreadId();
    // The remote window handles WM_USER + 5 and, while doing so, sends WM_USER + 6 back to the
    // main window. That call can finish only if the main thread serves messages while it waits in
    // its own send; otherwise the two would wait for each other.
    g_handler = [](HWND hwnd, UINT msg, WPARAM wp, LPARAM, bool* handled) -> LRESULT {
        if (msg == WM_USER + 5) {
            *handled = true;
            handledOn = GetCurrentThreadId();
            // Ask the sender back while it waits: it must serve this.
            return SendMessageW(mainWindow, WM_USER + 6, wp, 0) + 1;
        }
        if (msg == WM_USER + 6) {
            *handled = true;
            EXPECT_EQ(GetWindowThreadProcessId(hwnd, nullptr), GetWindowThreadProcessId(mainWindow, nullptr));
            return static_cast<LRESULT>(wp * 10);
        }
        return 0;
    };
    WindowThread remote;
    // 4 goes out, comes back from the main window as 40, and the remote handler adds 1.
    EXPECT_EQ(SendMessageW(remote.hwnd, WM_USER + 5, 4, 0), 41);
    EXPECT_EQ(handledOn.load(), remote.tid.load());
    EXPECT_NE(handledOn.load(), self);
    DWORD_PTR result = 0;
    // The same round trip through the timed call, which hands the answer back through result: 2 *
    // 10 + 1 = 21. Its own return value says whether the call got through.
    EXPECT_NE(SendMessageTimeoutW(remote.hwnd, WM_USER + 5, 2, 0, SMTO_NORMAL, 5000, &result), 0);
    EXPECT_EQ(result, 21u);
    // Returns without waiting for the other thread to handle the message.
    EXPECT_TRUE(SendNotifyMessageW(remote.hwnd, WM_NULL, 0, 0));
}

TEST_F(UserTest, SendMessageTimeoutGivesUpOnAHungThread) {
    g_log = nullptr;
    WindowThread hung(false);
    DWORD_PTR result = 7;
    auto start = GetTickCount();
    SetLastError(0);
    EXPECT_EQ(SendMessageTimeoutW(hung.hwnd, WM_USER, 0, 0, SMTO_ABORTIFHUNG, 100, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    // The thread sleeps for 1500 ms, so staying under 1000 shows that the call gave up by itself
    // and was not released by the thread waking.
    EXPECT_LT(GetTickCount() - start, 1000u);
    EXPECT_FALSE(DestroyWindow(hung.hwnd));  // another thread's window
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(UserTest, NestedModalLoopInsideAHandler) {
    // A handler runs its own loop (as a modal dialog does) until its window posts the end;
    // the outer loop carries on afterwards with what is left in the queue.
    static std::vector<int> seen;
    seen.clear();
    g_handler = [](HWND hwnd, UINT msg, WPARAM wp, LPARAM, bool* handled) -> LRESULT {
        // By the time this runs, the test's own WM_USER + 11 with wp 2 is already queued. The two
        // posts go behind it, so the inner loop meets wp 2, then wp 1, then the end message.
        if (msg == WM_USER + 10) {
            *handled = true;
            PostMessageW(hwnd, WM_USER + 11, 1, 0);
            PostMessageW(hwnd, WM_USER + 12, 0, 0);
            MSG m;
            while (GetMessageW(&m, nullptr, 0, 0) > 0) {
                // The end message is taken out of the queue but not dispatched, so the window
                // itself does not see it.
                if (m.message == WM_USER + 12) break;
                DispatchMessageW(&m);
            }
            seen.push_back(10);
            return 0;
        }
        // wp tells the two senders apart: 1 was posted by the handler and is noted as 11, 2 was
        // posted by the test and is noted as 13.
        if (msg == WM_USER + 11) seen.push_back(static_cast<int>(wp == 1 ? 11 : 13));
        return 0;
    };
    HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 30, 30);
    PostMessageW(w, WM_USER + 10, 0, 0);
    PostMessageW(w, WM_USER + 11, 2, 0);
    test::PumpMessages();
    // 13 and 11 are noted inside the inner loop, and 10 comes last because the handler notes it
    // after that loop ends.
    EXPECT_EQ(seen, (std::vector<int>{13, 11, 10}));  // the inner loop also ran the outer's message
}

TEST_F(UserTest, ProgressPumpLetsPaintThroughAndDropsInput) {
    // A progress loop: peek with PM_QS_PAINT for repaints only, then throw away input.
    static int paints = 0;
    static int clicks = 0;
    paints = clicks = 0;
    g_handler = [](HWND hwnd, UINT msg, WPARAM, LPARAM, bool* handled) -> LRESULT {
        if (msg == WM_PAINT) {
            ++paints;
            PAINTSTRUCT ps;
            // BeginPaint validates the window. Without it the window would still need painting,
            // and the paint loop below would keep getting WM_PAINT.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            *handled = true;
        }
        if (msg == WM_LBUTTONDOWN) ++clicks;
        return 0;
    };
    HWND w = Make(WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    // Gets the first paint after creation out of the way, so that the count below covers just the
    // InvalidateRect.
    test::PumpMessages();
    paints = 0;
    InputMouseMove(10, 10);
    InputMouseButton(MouseButton::Left, true);
    InputMouseButton(MouseButton::Left, false);
    InvalidateRect(w, nullptr, TRUE);
    // PM_QS_PAINT limits the peek to paint messages. The move and click queued earlier stay where
    // they are.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT)) DispatchMessageW(&msg);
    EXPECT_EQ(paints, 1);
    EXPECT_EQ(clicks, 0);
    // Takes mouse messages out and does nothing with them. The key loop after it does the same.
    while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
    while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    // An ordinary pump now finds no click left to deliver, which shows that the input was dropped
    // and not just delayed.
    test::PumpMessages();
    EXPECT_EQ(clicks, 0);
}

TEST_F(UserTest, GetMessageFiltersByWindowAndRange) {
    HWND a = Make(WS_POPUP, 0, 0, 10, 10);
    HWND b = Make(WS_POPUP, 0, 0, 10, 10);
    HWND child = Make(WS_CHILD, 0, 0, 5, 5, a);
    PostMessageW(b, WM_USER + 1, 0, 0);
    PostMessageW(child, WM_USER + 2, 0, 0);
    PostMessageW(a, WM_APP, 0, 0);
    MSG msg;
    // PM_NOREMOVE leaves the message queued, and the last unfiltered peek finds it again.
    ASSERT_TRUE(PeekMessageW(&msg, a, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.hwnd, child);  // a window filter takes its children's messages too
    // The range filter reaches past the two messages posted earlier and takes the last one.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, a);
    ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    // With those for a and b gone, the child's message is the one left.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, child);
    // The range covers all three numbers used here, so nothing was left behind or delivered twice.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER, WM_APP, PM_REMOVE));
}

}  // namespace
