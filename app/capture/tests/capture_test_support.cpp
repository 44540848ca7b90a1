/*
 * Gives the capture tests a hidden window that files the messages it gets. The static window
 * procedure finds its recorder through a shared map from window handle to object, entered after
 * creation and removed before destruction. Only messages from 0xC000 up are kept, and two of them
 * are also handed to the attached graph or callback when one is set.
 */
#include "app/capture/tests/capture_test_support.h"

#include <map>

namespace captest {

namespace {
std::map<HWND, Recorder*>& Windows()
{
    static std::map<HWND, Recorder*> windows;
    return windows;
}

// A static object, so COM is initialised on the starting thread before any test body runs.
struct ComApartment {
    ComApartment() { CoInitialize(nullptr); }
} g_apartment;
}  // namespace

Recorder::Recorder()
{
    // Static, because a class name can be registered only once per process.
    static ATOM atom = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &Recorder::Proc;
        wc.lpszClassName = L"CaptureTestRecorder";
        return ::RegisterClassW(&wc);
    }();
    (void)atom;
    m_hWnd = ::CreateWindowExW(0, L"CaptureTestRecorder", L"", WS_POPUP, 0, 0, 360, 240, nullptr, nullptr, nullptr,
                               nullptr);
    Windows()[m_hWnd] = this;
}

Recorder::~Recorder()
{
    Windows().erase(m_hWnd);
    ::DestroyWindow(m_hWnd);
}

std::vector<Message> Recorder::Received(UINT msg) const
{
    std::vector<Message> out;
    for (const Message& m : m_messages)
        if (m.msg == msg) out.push_back(m);
    return out;
}

LRESULT CALLBACK Recorder::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto found = Windows().find(hwnd);
    if (found != Windows().end() && msg >= 0xC000) {
        Recorder* self = found->second;
        self->m_messages.push_back({msg, wParam, lParam});
        // Answered within the dispatch, so pumping messages also drains the graph's events.
        if (msg == UWM_CAPTURE_FILTER_GRAPH_NOTIFY && self->graph) self->graph->HandleGraphEvents();
        if (msg == UWM_CURRENT_DEVICE_MESSAGE && self->onCurrentDevice)
            self->onCurrentDevice(*reinterpret_cast<const CaptureDeviceEntry*>(wParam));
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

std::wstring Describe(const CaptureDeviceEntry& e)
{
    return std::wstring(e.szName) + L"|" + e.szInputName + L"|" + e.szDevicePath + L"|" +
           std::to_wstring(e.nEntryKind) + L"|" + std::to_wstring(e.nRouteIndex);
}

}  // namespace captest
