// Shared by the capture tests: the simulated devices' settings, a hidden window that records
// the registered messages the graph and its owner send or post, and a recording owner.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/base/registered_messages.h"
#include "app/capture/capture_graph.h"
#include "platform/gui/user/test_input.h"
#include "platform/media/capture.h"
#include "platform/registry/registry.h"

namespace captest {

inline void SetSimulation(const wchar_t* name, DWORD value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, PLAT_CAPTURE_SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

inline void SetSimulationText(const wchar_t* name, const std::wstring& text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, PLAT_CAPTURE_SETTINGS_KEY, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// Only the named simulated devices are present (DV: 1 deck, 2 camera; tuner 2: without its
// TV tuner).
inline void Devices(DWORD dv, DWORD hdv, DWORD tuner, DWORD pal = 0)
{
    SetSimulation(L"SimulatedDV", dv);
    SetSimulation(L"SimulatedHDV", hdv);
    SetSimulation(L"SimulatedTuner", tuner);
    SetSimulation(L"SimulatedDVPal", pal);
}

struct Message {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// A hidden top-level window that records every registered message it receives; the graph's
// event notification is answered as the capture windows do.
class Recorder {
public:
    Recorder();
    ~Recorder();
    HWND hwnd() const { return m_hWnd; }
    std::vector<Message> Received(UINT msg) const;
    void Clear() { m_messages.clear(); }
    CCaptureGraph* graph = nullptr;
    // Called with the entry of every "Current DeviceMessage" (valid only during the send).
    std::function<void(const CaptureDeviceEntry&)> onCurrentDevice;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    HWND m_hWnd = nullptr;
    std::vector<Message> m_messages;
};

// Pumps the thread's messages until `done` or the bound.
inline bool PumpUntil(const std::function<bool()>& done, int ms)
{
    // Every wait ends as soon as its condition holds; the bound only decides when to give up.
    // An instrumented build on a loaded machine runs the capture threads several times slower.
#if defined(__SANITIZE_ADDRESS__)
    ms *= 4;
#endif
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        plat::gui::test::PumpFor(20);
    }
    return true;
}

// A graph with its recording owner, set up as the capture state machine does it.
struct GraphFixture {
    Recorder window;
    CCaptureOwner owner;
    CCaptureDeviceList list;
    CCaptureGraph graph;
    explicit GraphFixture(int tvSystem = TV_SYSTEM_NTSC)
    {
        window.graph = &graph;
        owner.m_hOwnerWnd = window.hwnd();
        owner.m_pDeviceList = &list;
        graph.SetDeviceList(&list);
        graph.SetOwner(&owner);
        EXPECT_EQ(graph.Init(window.hwnd(), window.hwnd(), tvSystem), S_OK);
    }
    ~GraphFixture()
    {
        graph.Teardown();
        ClearCaptureDeviceList(&list);
    }
};

std::wstring Describe(const CaptureDeviceEntry& e);

}  // namespace captest
