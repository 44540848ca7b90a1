// MFC's thread and lock classes over the kernel objects.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel/sync_mfc.h"
#include "platform/kernel/thread_mfc.h"

namespace {

class CCountingThread : public CWinThread {
public:
    std::atomic<int> works{0};
    bool inited = false;
    BOOL InitInstance() override {
        inited = true;
        return TRUE;
    }
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_USER + 21) {
            works += static_cast<int>(msg->wParam);
            return TRUE;
        }
        return FALSE;
    }
    int ExitInstance() override { return 40 + static_cast<int>(m_msgCur.wParam); }
};

struct CountingClass {
    CWinThread* CreateObject() { return new CCountingThread; }
};

TEST(SyncMfc, ClassFormThreadPumpsMessagesUntilQuit) {
    CountingClass runtimeClass;
    auto* thread = static_cast<CCountingThread*>(
        AfxBeginThread(&runtimeClass, THREAD_PRIORITY_BELOW_NORMAL, 0, CREATE_SUSPENDED));
    ASSERT_NE(thread, nullptr);
    thread->m_bAutoDelete = FALSE;
    EXPECT_EQ(thread->GetThreadPriority(), THREAD_PRIORITY_BELOW_NORMAL);
    // The queue exists before the thread runs: nothing posted now is lost.
    EXPECT_TRUE(thread->PostThreadMessage(WM_USER + 21, 2, 0));
    EXPECT_TRUE(thread->PostThreadMessage(WM_USER + 21, 3, 0));
    EXPECT_TRUE(thread->PostThreadMessage(WM_QUIT, 2, 0));
    thread->ResumeThread();
    ASSERT_EQ(WaitForSingleObject(thread->m_hThread, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread->m_hThread, &code);
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(thread->works.load(), 5);
    EXPECT_TRUE(thread->inited);
    delete thread;
}

// A run-time-creatable thread class has a static CreateObject; an object of it passed to
// AfxBeginThread is started itself, not taken for its class (which would make a second one).
class CCreatableThread : public CCountingThread {
public:
    static inline std::atomic<int> created{0};
    static CWinThread* CreateObject() {
        ++created;
        return new CCreatableThread;
    }
};

TEST(SyncMfc, ThreadObjectWithCreatableClassIsStartedItself) {
    auto* mine = new CCreatableThread;
    mine->m_bAutoDelete = FALSE;
    CWinThread* started = AfxBeginThread(mine, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    EXPECT_EQ(started, mine);
    EXPECT_EQ(CCreatableThread::created.load(), 0);
    ASSERT_NE(started, nullptr);
    EXPECT_TRUE(mine->PostThreadMessage(WM_QUIT, 0, 0));
    mine->ResumeThread();
    ASSERT_EQ(WaitForSingleObject(mine->m_hThread, 5000), WAIT_OBJECT_0);
    EXPECT_TRUE(mine->inited);
    delete mine;
}

TEST(SyncMfc, WorkerFormAndLocks) {
    static CMutex mutex;
    auto worker = [](LPVOID) -> UINT {
        CSingleLock lock(&mutex, TRUE);
        return lock.IsLocked() ? 7u : 0u;
    };
    CWinThread* t = AfxBeginThread(worker, nullptr, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
    ASSERT_NE(t, nullptr);
    t->m_bAutoDelete = FALSE;  // before it runs, so the object outlives the thread
    t->ResumeThread();
    WaitForSingleObject(t->m_hThread, 5000);
    DWORD code = 0;
    GetExitCodeThread(t->m_hThread, &code);
    EXPECT_EQ(code, 7u);
    delete t;

    CEvent a(FALSE, TRUE), b(FALSE, FALSE);
    CSyncObject* both[2] = {&a, &b};
    CMultiLock multi(both, 2);
    EXPECT_EQ(multi.Lock(10, FALSE), WAIT_TIMEOUT);
    b.SetEvent();
    EXPECT_EQ(multi.Lock(1000, FALSE), WAIT_OBJECT_0 + 1);
    CSemaphore sem(1, 2);
    CSingleLock s(&sem);
    EXPECT_TRUE(s.Lock(0));
    EXPECT_TRUE(s.Unlock());
    EXPECT_FALSE(sem.Unlock(2));  // beyond the maximum
}

}  // namespace
