// A small service for the tests: reports running, waits for the stop control, reports
// stopped. Its name is the first argument.
#include <atomic>
#include <string>
#include <thread>

#include "platform/base/text.h"
#include "platform/service/service.h"

namespace {
std::wstring g_name;
SERVICE_STATUS_HANDLE g_handle;
std::atomic<bool> g_stop{false};

void Report(DWORD state) {
    SERVICE_STATUS s{SERVICE_WIN32_OWN_PROCESS, state, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
    SetServiceStatus(g_handle, &s);
}

void Handler(DWORD control) {
    if (control == SERVICE_CONTROL_STOP) {
        Report(SERVICE_STOP_PENDING);
        g_stop = true;
    }
}

void ServiceMain(DWORD, LPWSTR*) {
    g_handle = RegisterServiceCtrlHandlerW(g_name.c_str(), Handler);
    if (!g_handle) return;
    Report(SERVICE_RUNNING);
    for (int i = 0; i < 600 && !g_stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Report(SERVICE_STOPPED);
}
}  // namespace

int main(int argc, char** argv) {
    g_name = plat::Utf8ToWide(argc > 1 ? argv[1] : "helper");
    SERVICE_TABLE_ENTRYW table[] = {{g_name.data(), ServiceMain}, {nullptr, nullptr}};
    return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
