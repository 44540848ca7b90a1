// The worker thread's states, its abort and quit requests, the bounded waits of its owner
// and the start sequence's handshake.
#include "app/movie/media/enum_win_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/gui/user/test_input.h"

namespace {

// What the test job does, chosen by the job's wParam.
enum JobKind : WPARAM {
    kReturn = 0,         // records lParam and returns
    kUntilStop = 1,      // runs until ShouldStop
    kSendUntilStop = 2,  // sends kPing to the window in lParam, until ShouldStop
    kIgnoreStop = 3,     // waits for the release event only
};
constexpr UINT kPing = WM_APP + 1;

struct JobLog {
    std::mutex lock;
    std::vector<LPARAM> returned;  // lParam of each kReturn job, in order
    std::atomic<int> jobs{0};
    std::atomic<bool> sawStop{false};
    std::atomic<int> destroyed{0};
    std::atomic<int> quitCalls{0};
    WPARAM quitW = 0;
    LPARAM quitL = 0;
    HANDLE started = nullptr;  // set when a job begins
    HANDLE done = nullptr;     // set when a job ends
    HANDLE release = nullptr;  // lets a kIgnoreStop job end

    void Reset() {
        std::lock_guard g(lock);
        returned.clear();
        jobs = 0;
        sawStop = false;
        destroyed = 0;
        quitCalls = 0;
        for (HANDLE* h : {&started, &done, &release}) {
            if (*h) CloseHandle(*h);
            *h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        }
    }
};
JobLog g_log;

class CTestJobThread : public EnumWinThread {
    DECLARE_DYNCREATE(CTestJobThread)
public:
    ~CTestJobThread() override { ++g_log.destroyed; }
    int OnQuit(WPARAM w, LPARAM l) override {
        ++g_log.quitCalls;
        g_log.quitW = w;
        g_log.quitL = l;
        return 7;
    }
    int DoWork(WPARAM kind, LPARAM value) override {
        ++g_log.jobs;
        SetEvent(g_log.started);
        switch (kind) {
            case kReturn: {
                std::lock_guard g(g_log.lock);
                g_log.returned.push_back(value);
                break;
            }
            case kUntilStop:
                for (int i = 0; i < 30000 && !ShouldStop(); ++i) Sleep(1);
                g_log.sawStop = ShouldStop() != FALSE;
                break;
            case kSendUntilStop:
                // At least one message, so the job is surely inside one when the owner aborts.
                for (int i = 0; i < 30000; ++i) {
                    SendMessageW(reinterpret_cast<HWND>(value), kPing, 0, 0);
                    if (ShouldStop()) break;
                }
                g_log.sawStop = ShouldStop() != FALSE;
                break;
            case kIgnoreStop:
                WaitForSingleObject(g_log.release, 30000);
                break;
        }
        SetEvent(g_log.done);
        return 0;
    }
};
IMPLEMENT_DYNCREATE(CTestJobThread, EnumWinThread)

// A window of the test's thread that counts what reaches it.
struct Received {
    int pings = 0, keys = 0, buttons = 0, others = 0;
};
Received g_received;
LRESULT CALLBACK CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kPing: ++g_received.pings; return 0;
        case WM_KEYDOWN: case WM_KEYUP: ++g_received.keys; return 0;
        case WM_LBUTTONDOWN: case WM_RBUTTONUP: ++g_received.buttons; return 0;
        case WM_APP + 2: ++g_received.others; return 0;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}
HWND MakeCountingWindow() {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = CountingProc;
        wc.lpszClassName = L"EwtCounting";
        return RegisterClassW(&wc) != 0;
    }();
    if (!registered) return nullptr;
    g_received = Received{};
    return CreateWindowExW(0, L"EwtCounting", L"", WS_POPUP, 0, 0, 40, 40, nullptr, nullptr, nullptr, nullptr);
}

class EnumWinThreadTest : public ::testing::Test {
protected:
    void SetUp() override { g_log.Reset(); }
    EnumWinThread* Start(WPARAM kind, LPARAM value) {
        return EnumWinThread::StartThread(RUNTIME_CLASS(CTestJobThread), kind, value);
    }
};

TEST_F(EnumWinThreadTest, IdleAtCreationBusyDuringAJobAndAbortClearsTheRequest) {
    {
        CTestJobThread fresh;
        EXPECT_FALSE(fresh.IsBusy());
        EXPECT_FALSE(fresh.ShouldStop());
        EXPECT_FALSE(fresh.m_bAutoDelete);
    }
    g_log.destroyed = 0;

    EnumWinThread* t = Start(kUntilStop, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(WaitForSingleObject(g_log.started, 30000), WAIT_OBJECT_0);
    EXPECT_TRUE(t->IsBusy());
    EXPECT_FALSE(t->ShouldStop());
    // A request while busy is refused and nothing is queued.
    EXPECT_FALSE(t->PostWork(kReturn, 99));

    EXPECT_TRUE(t->AbortWork());
    EXPECT_TRUE(g_log.sawStop);
    EXPECT_FALSE(t->IsBusy());
    EXPECT_FALSE(t->ShouldStop());  // AbortWork cleared the request

    // The next job runs, and it is the only one after the first: the refused one never came.
    ASSERT_TRUE(t->PostWork(kReturn, 5));
    ASSERT_EQ(WaitForSingleObject(g_log.done, 30000), WAIT_OBJECT_0);
    ASSERT_TRUE(t->Quit(3, 4));
    EXPECT_EQ(g_log.jobs, 2);
    EXPECT_EQ(g_log.returned, std::vector<LPARAM>{5});
    EXPECT_EQ(g_log.quitCalls, 1);
    EXPECT_EQ(g_log.quitW, 3u);
    EXPECT_EQ(g_log.quitL, 4);
    EXPECT_EQ(g_log.destroyed, 1);  // Quit deleted the object
}

// A job inside a synchronous message to a window of the owner's thread: either abort keeps
// dispatching that thread's messages, so the job gets its answer, sees the request and ends.
// Key and mouse-button input that arrives meanwhile is thrown away; other messages go through.
TEST_F(EnumWinThreadTest, AbortWhileTheJobSendsToTheOwnersWindowDoesNotDeadlock) {
    struct Case {
        const char* name;
        BOOL (EnumWinThread::*abort)();
        bool requestStays;
    };
    const Case cases[] = {
        {"AbortWorkPumping", &EnumWinThread::AbortWorkPumping, true},
        {"AbortWork", &EnumWinThread::AbortWork, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_log.Reset();
        HWND wnd = MakeCountingWindow();
        ASSERT_NE(wnd, nullptr);
        EnumWinThread* t = Start(kSendUntilStop, reinterpret_cast<LPARAM>(wnd));
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(WaitForSingleObject(g_log.started, 30000), WAIT_OBJECT_0);
        PostMessageW(wnd, WM_KEYDOWN, 'A', 0);
        PostMessageW(wnd, WM_LBUTTONDOWN, 0, 0);
        PostMessageW(wnd, WM_APP + 2, 0, 0);
        PostMessageW(wnd, WM_RBUTTONUP, 0, 0);

        EXPECT_TRUE((t->*c.abort)());
        EXPECT_FALSE(t->IsBusy());
        EXPECT_TRUE(g_log.sawStop);
        EXPECT_GE(g_received.pings, 1);
        EXPECT_EQ(g_received.keys, 0);
        EXPECT_EQ(g_received.buttons, 0);
        EXPECT_EQ(t->ShouldStop() != FALSE, c.requestStays);
        EXPECT_TRUE(t->Quit(0, 0));
        EXPECT_EQ(g_log.destroyed, 1);
        plat::gui::test::PumpMessages();
        EXPECT_EQ(g_received.others, 1);  // dispatched once, during the wait or just now
        DestroyWindow(wnd);
    }
}

TEST_F(EnumWinThreadTest, QuitThatTimesOutKeepsTheRunningThread) {
    EnumWinThread* t = Start(kIgnoreStop, 0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(WaitForSingleObject(g_log.started, 30000), WAIT_OBJECT_0);
    t->m_dwWaitBound = 100;
    EXPECT_FALSE(t->AbortWork());
    EXPECT_FALSE(t->Quit(0, 0));
    EXPECT_EQ(g_log.destroyed, 0);
    EXPECT_TRUE(t->IsBusy());
    EXPECT_TRUE(t->ShouldStop());

    SetEvent(g_log.release);
    t->m_dwWaitBound = 30000;
    EXPECT_TRUE(t->Quit(0, 0));
    EXPECT_EQ(g_log.destroyed, 1);
}

// The start sequence waits for the worker's queue before it posts, so every new thread gets
// its first request, however quickly threads are started one after another.
TEST_F(EnumWinThreadTest, EveryStartGetsItsFirstRequest) {
    constexpr int kStarts = 40;
    std::vector<LPARAM> expected;
    for (int i = 0; i < kStarts; ++i) {
        EnumWinThread* t = Start(kReturn, i);
        ASSERT_NE(t, nullptr) << i;
        ASSERT_EQ(WaitForSingleObject(g_log.done, 30000), WAIT_OBJECT_0) << i;
        ASSERT_TRUE(EnumWinThread::StopThread(t)) << i;
        EXPECT_EQ(t, nullptr);
        expected.push_back(i);
    }
    EXPECT_EQ(g_log.returned, expected);
    EXPECT_EQ(g_log.destroyed, kStarts);
}

TEST_F(EnumWinThreadTest, StartRefusesAClassThatIsNotAWorker) {
    EXPECT_EQ(EnumWinThread::StartThread(RUNTIME_CLASS(CCmdTarget), 0, 0), nullptr);
    EXPECT_EQ(EnumWinThread::StartThread(nullptr, 0, 0), nullptr);
    EnumWinThread* none = nullptr;
    EXPECT_TRUE(EnumWinThread::StopThread(none));
}

}  // namespace
