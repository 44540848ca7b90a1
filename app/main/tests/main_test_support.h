// Shared by the main folder's tests: the application object with the program's profile key,
// the skin sheet of the build, scripted steps that run inside modal loops once their window
// is there, injected input and PNG output for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "app/dialogs/tests/window_test_support.h"
#include "app/main/main_app.h"
#include "app/ui/skin_sheet.h"
#include "platform/gui/afx/afxwin.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/test_input.h"
#include "platform/kernel/path.h"
#include "platform/registry/registry.h"

namespace maintest {

using wndtest::ChildRect;
using wndtest::ClickItem;
using wndtest::ClickScreen;
using wndtest::Key;
using wndtest::PngPath;
using wndtest::SaveWindow;
using wndtest::WindowRect;

inline bool LoadSkin()
{
    static bool loaded = false;
    if (!loaded) loaded = wndtest::LoadSkinSheet(APP_MAIN_ASSETS_OUT);
    return loaded;
}

inline void AltKey(UINT vk)
{
    plat::gui::InputKey(VK_MENU, true);
    plat::gui::InputKey(vk, true);
    plat::gui::InputKey(vk, false);
    plat::gui::InputKey(VK_MENU, false);
}

// The texts of a window's children, one after another (a message box's words).
inline std::wstring ChildTexts(HWND hwnd)
{
    std::wstring all;
    for (HWND c = ::GetWindow(hwnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        wchar_t text[1024] = {};
        ::GetWindowTextW(c, text, 1024);
        all += text;
        all += L"|";
    }
    return all;
}

// Steps run inside whatever modal loop is running: each waits until its window is there
// (the test's predicate), then acts. A step not ready within the bound is dropped and
// reported, so no loop waits for ever; steps left when the script goes are dropped too.
class Script {
public:
    ~Script() { m_state->cancelled = true; }
    void Then(const std::string& name, std::function<bool()> ready, std::function<void()> act)
    {
        m_state->steps.push_back({std::move(ready), std::move(act), name});
    }
    void Start(int boundMs = 15000)
    {
        m_state->deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        Queue(m_state);
    }
    bool Done() const { return m_state->steps.empty(); }
    const std::string& Missed() const { return m_state->missed; }

private:
    struct Step {
        std::function<bool()> ready;
        std::function<void()> act;
        std::string name;
    };
    struct State {
        std::deque<Step> steps;
        std::chrono::steady_clock::time_point deadline;
        std::string missed;
        bool cancelled = false;
    };
    static void Queue(const std::shared_ptr<State>& state)
    {
        plat::gui::RunWhenIdle([state] { Run(state); });
    }
    static void Run(const std::shared_ptr<State>& state)
    {
        if (state->cancelled || state->steps.empty()) return;
        if (state->steps.front().ready()) {
            Step step = state->steps.front();
            state->steps.pop_front();
            step.act();
        } else if (std::chrono::steady_clock::now() > state->deadline) {
            state->missed += state->steps.front().name + ";";
            state->steps.clear();
            return;
        }
        if (!state->cancelled && !state->steps.empty()) Queue(state);
    }
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The top-level window with this caption, or null.
inline HWND FindTop(LPCWSTR caption) { return ::FindWindowW(nullptr, caption); }

// A visible top-level window other than `except` whose child texts contain `text`.
inline HWND FindTopWithText(const std::wstring& text)
{
    for (HWND h = ::GetWindow(::GetDesktopWindow(), GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT))
        if (::IsWindowVisible(h) && ChildTexts(h).find(text) != std::wstring::npos) return h;
    return nullptr;
}

// A main window destroyed while it is the application's posts WM_QUIT, as the framework does;
// a test drops it so the next modal loop does not end at once.
inline void DropQuit()
{
    plat::gui::test::PumpMessages();
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

// The program's own message box (CMessageDlg) now up: the active window when it is not the
// main window and shows the box's OK, Yes or No button.
inline HWND ActiveMessageBox(HWND main)
{
    HWND active = ::GetActiveWindow();
    if (!active || active == main) return nullptr;
    for (int id : {IDOK, IDYES, IDNO})
        if (::GetDlgItem(active, id) && ::IsWindowVisible(::GetDlgItem(active, id))) return active;
    return nullptr;
}

// The application object every test of this folder runs under.
class AppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DropQuit();
        ASSERT_TRUE(LoadSkin());
        m_app.SetRegistryKey(L"HALVERN");
        SetAppHost(&m_app);
        plat::gui::SetModalIdleBound(3000);
        plat::gui::ClearMessageBoxLog();
    }
    void TearDown() override
    {
        DropQuit();
        SetAppHost(nullptr);
    }

    CVlDVDVer2App m_app;
};

}  // namespace maintest
