// Window properties shared between processes: a real second process publishes a window,
// this one finds it and asks for it to come forward, and records of ended processes are
// neither found nor kept.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/base/settings.h"
#include "platform/gui/user/winuser.h"
#include "platform/gui/user/tests/shared_window_class.h"

namespace {

namespace fs = std::filesystem;

// Checks that a window published by one process can be found, raised and cleaned up after by
// another. Helper starts a second program that publishes a minimised window under this name and
// then creates a ready file; the tests wait for that file before they look anything up. Records
// are counted as files in the settings directory, so both processes must resolve it to the same
// place and it must hold no records when a test starts. The name here must match the narrow string
// given to the helper.
constexpr const wchar_t* kName = L"Shared Test MainWindow Property";

int RecordCount()
{
    std::error_code ec;
    int n = 0;
    // With an error code passed, a missing directory gives an empty range instead of an exception,
    // so the count is 0.
    for (const auto& e : fs::directory_iterator(plat::SettingsPath("windows"), ec))
        if (e.path().extension() == ".window") ++n;
    return n;
}

// Owns one child process from the fork until it is reaped, which happens in Wait, Kill or the
// destructor.
class Helper {
public:
    Helper()
    {
        m_ready = plat::SettingsPath("helper.ready");
        // A ready file left by an earlier helper would let WaitReady succeed before this one has
        // published its window.
        std::remove(m_ready.c_str());
        // The child either becomes the helper program or leaves through _exit, which skips the
        // test program's own exit handlers. After a failed fork the pid is -1 and the destructor
        // does nothing.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv("DVDSUITE_HEADLESS", "1", 1);
            ::execl(SHARED_WINDOW_HELPER, SHARED_WINDOW_HELPER, "Shared Test MainWindow Property", m_ready.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~Helper()
    {
        // Once reaped, the pid may be given to an unrelated process, so it must not be signalled
        // again.
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool WaitReady(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (fs::exists(m_ready)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Returns the exit code, or 128 plus the signal number if a signal ended the child, so SIGKILL
    // (9) gives 137. On a timeout it returns -1 and leaves the child to the destructor.
    int Wait(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_done = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    // Also waits for the child, so the process is fully gone, not a zombie, when this returns.
    void Kill()
    {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_done = true;
    }
    pid_t Pid() const { return m_pid; }

private:
    std::string m_ready;
    pid_t m_pid = -1;
    bool m_done = false;
};

TEST(SharedWindow, AnotherProcessFindsThePublishedWindowAndBringsItForward)
{
    Helper helper;
    ASSERT_TRUE(helper.WaitReady(20000));
    plat::gui::PublishedWindow found;
    ASSERT_TRUE(plat::gui::FindPublishedWindow(kName, &found));
    // exec keeps the process ID, so the pid from fork is also that of the window's owner.
    EXPECT_EQ(found.pid, static_cast<DWORD>(helper.Pid()));
    EXPECT_NE(found.hwnd, nullptr);
    EXPECT_EQ(found.raised, 0u);
    plat::gui::PublishedWindow other;
    EXPECT_FALSE(plat::gui::FindPublishedWindow(L"Some Other Property", &other));

    ASSERT_TRUE(plat::gui::RaisePublishedWindow(found));
    // The helper ends with 0 once its window is restored and in front, and its destroyed
    // window leaves no record behind.
    ASSERT_EQ(helper.Wait(20000), 0);
    EXPECT_FALSE(plat::gui::FindPublishedWindow(kName, &other));
    EXPECT_EQ(RecordCount(), 0);
}

TEST(SharedWindow, ARecordLeftByAnEndedProcessIsIgnoredAndRemoved)
{
    Helper helper;
    ASSERT_TRUE(helper.WaitReady(20000));
    helper.Kill();  // no clean-up runs
    // Shows that the record survived the kill, so the lookup below is what removes it.
    ASSERT_EQ(RecordCount(), 1);
    plat::gui::PublishedWindow found;
    EXPECT_FALSE(plat::gui::FindPublishedWindow(kName, &found));
    EXPECT_EQ(RecordCount(), 0);
}

TEST(SharedWindow, PropertiesPublishOnlyTheSharedNameOnTopLevelWindowsUntilRemovedOrDestroyed)
{
    plat::gui::ShareWindowProperty(L"Shared In Process");
    HWND top = ::CreateWindowExW(0, SharedTestClass(), L"top", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    HWND child = ::CreateWindowExW(0, SharedTestClass(), L"child", WS_CHILD, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    ::SetPropW(top, L"Not Shared", reinterpret_cast<HANDLE>(1));
    ::SetPropW(child, L"Shared In Process", reinterpret_cast<HANDLE>(1));
    EXPECT_EQ(RecordCount(), 0) << "only shared names on top-level windows";
    ::SetPropW(top, L"Shared In Process", reinterpret_cast<HANDLE>(1));
    EXPECT_EQ(RecordCount(), 1);
    // Other windows coming and going leave the published one's record as it is.
    HWND other = ::CreateWindowExW(0, SharedTestClass(), L"other", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                   nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    ::DestroyWindow(other);
    EXPECT_EQ(RecordCount(), 1);
    EXPECT_EQ(::RemovePropW(top, L"Shared In Process"), reinterpret_cast<HANDLE>(1));
    EXPECT_EQ(RecordCount(), 0);
    ::SetPropW(top, L"Shared In Process", reinterpret_cast<HANDLE>(1));
    // Published again so that destroying the window, with no RemovePropW first, has a record to
    // take away.
    EXPECT_EQ(RecordCount(), 1);
    ::DestroyWindow(top);
    EXPECT_EQ(RecordCount(), 0);
}

}  // namespace
