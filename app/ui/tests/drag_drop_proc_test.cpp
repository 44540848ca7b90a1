// The in-window drag protocol over posted messages (cancel keys and buttons, drops inside and
// outside, a lost capture, a quit request), and the OLE drop targets (one registration, events
// only for their own list, OLE initialised once, the drop effect of the keys).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/drag_drop_proc.h"
#include "app/ui/list_ctrl_sp.h"
#include "app/ui/tests/ui_test_support.h"

namespace test = plat::gui::test;

namespace {

// A list that writes its drag events down.
class CTrackList : public CListCtrlSP {
public:
    std::vector<std::string> events;
    // The answer OnTrackBegin gives. TRUE lets the drag start; the refused-start test sets it to
    // FALSE.
    BOOL accept = TRUE;
    BOOL OnTrackBegin(int, int) override
    {
        events.push_back("begin");
        return accept;
    }
    // Logged on a cancel as well as after a drop, so the tests can check that "end" comes last in
    // both cases.
    void OnTrackEnd() override { events.push_back("end"); }
    void OnTrackEnter(int, int) override { events.push_back("enter"); }
    void OnTrackLeave(int, int) override { events.push_back("leave"); }
    // Ticks and moves are only counted, not logged. How many arrive depends on timing and input,
    // and the exact comparisons of events must not depend on that.
    void OnTrackTimer(int, int, BOOL) override { ++ticks; }
    // Keeps the drop point as well as the inside/outside flag, so a test can check where the drop
    // landed and not just that it happened.
    BOOL OnTrackDrop(int x, int y, BOOL outside) override
    {
        events.push_back(outside ? "drop outside" : "drop inside");
        dropX = x;
        dropY = y;
        return TRUE;
    }
    void OnTrackMove(int, int, BOOL) override { ++moves; }
    int ticks = 0, moves = 0, dropX = 0, dropY = 0;
    // Answers copy whatever it is given, so a target that returns DROPEFFECT_COPY must have asked
    // this list.
    DROPEFFECT OnOleDragEnter(COleDataObject*, DWORD, CPoint) override { return DROPEFFECT_COPY; }
};

// A window that takes the mouse capture when asked, as a message box does when it opens.
class CCaptureTaker : public CWnd {
public:
    // The capture is taken while the message is being dispatched. A WM_APP posted before the drag
    // therefore takes effect in the middle of the drag's own loop.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_APP)
            SetCapture();
        return CWnd::WindowProc(message, wParam, lParam);
    }
};

class DragFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Drag", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300,
                                    nullptr, nullptr));
        HWND h = CreateWindowExW(0, WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT, 10, 10, 300, 200,
                                 parent.m_hWnd, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(701)), nullptr, nullptr);
        ASSERT_TRUE(list.SubclassWindow(h));
        ASSERT_TRUE(proc.SetList(&list));
        // Drains what creating the windows left in the queue, so that a drag reads the messages
        // its test posted.
        test::PumpMessages();
    }
    void TearDown() override
    {
        list.DestroyWindow();
        parent.DestroyWindow();
    }
    // Queues input for the list without sending it, so a whole gesture can be laid down before the
    // drag loop starts reading. The WORD casts keep the low 16 bits of negative coordinates: -20
    // becomes 0xFFEC, which reads back as -20 when taken as a signed short.
    void Post(UINT message, WPARAM wParam, int x, int y)
    {
        ::PostMessageW(list.m_hWnd, message, wParam, MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
    }
    CWnd parent;
    CTrackList list;
    ListCtrDragDropProc proc;
};

TEST_F(DragFixture, ProtocolEndsAsTheUserDecides)
{
    struct Step {
        UINT message;
        WPARAM wParam;
        int x, y;
    };
    // One gesture and its expected outcome. The list is 300 by 200 and coordinates are relative to
    // it, so x = 350 and x = -20 lie outside, while 50,50 and 60,70 lie inside.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        BOOL dropped;
        bool outside;
        std::vector<std::string> events;
    } cases[] = {
        {"Escape cancels", {{WM_MOUSEMOVE, 0, 50, 50}, {WM_KEYDOWN, VK_ESCAPE, 0, 0}}, FALSE, false, {"begin", "end"}},
        {"right button cancels", {{WM_MOUSEMOVE, 0, 50, 50}, {WM_RBUTTONDOWN, 0, 50, 50}}, FALSE, false,
         {"begin", "end"}},
        {"release outside", {{WM_MOUSEMOVE, 0, 350, 50}, {WM_LBUTTONUP, 0, 350, 50}}, TRUE, true,
         {"begin", "leave", "drop outside", "end"}},
        {"out and back in", {{WM_MOUSEMOVE, 0, -20, 50}, {WM_MOUSEMOVE, 0, 60, 70}, {WM_LBUTTONUP, 0, 60, 70}}, TRUE,
         false, {"begin", "leave", "enter", "drop inside", "end"}},
        {"other keys only move", {{WM_KEYDOWN, VK_SHIFT, 0, 0}, {WM_LBUTTONUP, 0, 0, 0}}, TRUE, false,
         {"begin", "drop inside", "end"}},
    };
    for (const Case& c : cases) {
        // The same list and proc serve every case, so the log must start empty or the previous
        // case's events would fail the comparison.
        list.events.clear();
        list.moves = 0;
        for (const Step& s : c.steps)
            Post(s.message, s.wParam, s.x, s.y);
        // RunDrag blocks in its own message loop until the gesture ends, which is why all the
        // steps are posted first. Its result tells a drop from a cancel.
        EXPECT_EQ(proc.RunDrag(20, 20), c.dropped) << c.name;
        EXPECT_EQ(proc.m_bOutside != 0, c.outside) << c.name;
        EXPECT_EQ(list.events, c.events) << c.name;
        // Whichever way the drag ends, the list must not keep the mouse capture.
        EXPECT_NE(::GetCapture(), list.m_hWnd) << c.name;
    }
    // Checks the last case, whose release carries 0,0 while the drag began at 20,20.
    EXPECT_EQ(list.dropX, 20);  // the shift key moved nothing: the drop is at the start point
}

TEST_F(DragFixture, TimerTicksAndRefusedStart)
{
    list.events.clear();
    // No input for a while: the drag timer ticks every 100 ms; then a drop ends it.
    const DWORD start = ::GetTickCount();
    // The release is posted once the parent's timer fires (dispatched by the loop).
    class CReleaseOnTimer : public CWnd {
    public:
        HWND list = nullptr;
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
        {
            // A window timer repeats until killed, so it is stopped on its first tick and exactly
            // one release is posted.
            if (message == WM_TIMER && wParam == 6) {
                ::KillTimer(m_hWnd, 6);
                ::PostMessageW(list, WM_LBUTTONUP, 0, MAKELPARAM(30, 30));
            }
            return CWnd::WindowProc(message, wParam, lParam);
        }
    } releaser;
    ASSERT_TRUE(releaser.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"R", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    releaser.list = list.m_hWnd;
    ::SetTimer(releaser.m_hWnd, 6, 450, nullptr);
    EXPECT_TRUE(proc.RunDrag(20, 20));
    // A release after 450 ms leaves room for about four 100 ms ticks; asking for three tolerates a
    // late one.
    EXPECT_GE(list.ticks, 3);
    // The bound sits below 450 to allow for the coarse tick counter. The unsigned subtraction
    // stays right even if the counter wraps during the drag.
    EXPECT_GE(::GetTickCount() - start, 400u);
    releaser.DestroyWindow();

    // A refused start runs no loop and ends nothing.
    list.events.clear();
    list.accept = FALSE;
    EXPECT_FALSE(proc.Run(20, 20));
    // There is no "end" here: a drag that never began has nothing to close.
    EXPECT_EQ(list.events, std::vector<std::string>{"begin"});
}

TEST_F(DragFixture, LostCaptureAndQuitEndTheDragUndropped)
{
    CCaptureTaker taker;
    ASSERT_TRUE(taker.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Box", WS_POPUP | WS_VISIBLE, 50, 50, 100, 60,
                               nullptr, nullptr));
    list.events.clear();
    // Queue order matters: the move is handled first, then the other window takes the capture, and
    // the release comes last.
    Post(WM_MOUSEMOVE, 0, 40, 40);
    ::PostMessageW(taker.m_hWnd, WM_APP, 0, 0);
    Post(WM_LBUTTONUP, 0, 40, 40);  // never seen: the capture went before it
    EXPECT_FALSE(proc.RunDrag(20, 20));
    EXPECT_EQ(list.events, (std::vector<std::string>{"begin", "end"}));
    ::ReleaseCapture();
    taker.DestroyWindow();
    // Clears the release still waiting in the queue; the next drag would otherwise read it before
    // its own move and take it for a drop.
    test::PumpMessages();

    // A quit request during the drag ends it and is in the queue again afterwards.
    list.events.clear();
    Post(WM_MOUSEMOVE, 0, 40, 40);
    ::PostQuitMessage(7);
    EXPECT_FALSE(proc.RunDrag(20, 20));
    EXPECT_TRUE(proc.m_bQuitSeen);
    EXPECT_EQ(list.events, (std::vector<std::string>{"begin", "end"}));
    MSG msg{};
    bool quit = false;
    // Empties the queue completely, which also keeps the quit message from reaching a later test's
    // message loop. The exit code 7 must have survived the drag.
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT) {
            quit = true;
            EXPECT_EQ(msg.wParam, 7u);
        }
    EXPECT_TRUE(quit);
}

using CountingTarget = CListCtrDropTarget;

// These counters are globals because the hooks are plain function pointers and cannot carry state
// of their own.
int g_inits = 0;
int g_failures = 0;
HRESULT FailingInit(LPVOID)
{
    ++g_inits;
    return E_FAIL;
}
// Counts the call and still performs the real initialisation, which registering a drop target
// depends on.
HRESULT CountingInit(LPVOID reserved)
{
    ++g_inits;
    return OleInitialize(reserved);
}
// Takes the place of the failure display, so the failing case is counted and its text checked.
void CountFailure(LPCWSTR text)
{
    ++g_failures;
    EXPECT_STREQ(text, kOleInitFailedText);
}

TEST_F(DragFixture, DropTargetRegistersOnceAndAnswersForItsListOnly)
{
    // The hooks are static and outlive this test, so their present values are kept and put back
    // further down.
    const auto savedInit = COleDropTargetSP::s_pfnOleInitialize;
    const auto savedShow = COleDropTargetSP::s_pfnShowFailure;
    COleDropTargetSP::s_pfnShowFailure = CountFailure;
    {
        g_inits = g_failures = 0;
        COleDropTargetSP::s_pfnOleInitialize = FailingInit;
        // Initialisation runs in the constructor, so the hook has to be in place before the object
        // is declared.
        CountingTarget failed;
        EXPECT_FALSE(failed.m_bOleInitialised);
        EXPECT_EQ(g_failures, 1);
    }
    g_inits = 0;
    COleDropTargetSP::s_pfnOleInitialize = CountingInit;
    {
        CountingTarget target;
        EXPECT_TRUE(target.m_bOleInitialised);
        EXPECT_EQ(g_inits, 1);
        EXPECT_TRUE(target.Register(&list));
        EXPECT_FALSE(target.Register(&list));  // a second registration is refused
        EXPECT_EQ(target.m_pList, &list);
        EXPECT_EQ(plat::gui::RegisteredDropTarget(list.m_hWnd) != nullptr, true);

        CWnd other;
        ASSERT_TRUE(other.CreateEx(0, static_cast<LPCWSTR>(nullptr), L"Other", WS_POPUP, 0, 0, 10, 10, nullptr,
                                   nullptr));
        // The target is registered for the list, so a drag over another window is answered with no
        // effect and not passed on.
        EXPECT_EQ(target.OnDragEnter(&other, nullptr, 0, CPoint(1, 1)), static_cast<DROPEFFECT>(DROPEFFECT_NONE));
        EXPECT_EQ(target.OnDragEnter(&list, nullptr, 0, CPoint(1, 1)), static_cast<DROPEFFECT>(DROPEFFECT_COPY));
        other.DestroyWindow();

        target.Revoke();
        EXPECT_FALSE(target.m_bRegistered);
        // Left registered on purpose: the block ends here, and the check after it shows that
        // destroying the target removes the registration.
        EXPECT_TRUE(target.Register(&list));  // revoked: it may register again
    }
    EXPECT_EQ(plat::gui::RegisteredDropTarget(list.m_hWnd), nullptr);
    COleDropTargetSP::s_pfnOleInitialize = savedInit;
    COleDropTargetSP::s_pfnShowFailure = savedShow;

    // Control wins when Alt is held too, and Shift gives the same move as no key at all.
    struct Case {
        DWORD keys;
        DROPEFFECT effect;
    } cases[] = {{0, DROPEFFECT_MOVE},
                 {MK_CONTROL, DROPEFFECT_COPY},
                 {MK_ALT, DROPEFFECT_LINK},
                 {MK_CONTROL | MK_ALT, DROPEFFECT_COPY},
                 {MK_SHIFT, DROPEFFECT_MOVE}};
    for (const Case& c : cases)
        EXPECT_EQ(COleDropTargetSP::DropEffectFromKeys(c.keys), c.effect) << c.keys;
}

}  // namespace
