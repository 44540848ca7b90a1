// A DirectSetup for the DirectX step's tests: its version query and installation are the
// test's own functions, set through StubDsetupSetHooks. Copied beside the library under
// test as "DSETUP.dll", it is found before the system's.
#include "platform/kernel/module_descriptor.h"
#include "platform/kernel/system.h"

typedef INT (*StubVersionHook)(DWORD* version, DWORD* revision);
typedef INT (*StubInstallHook)(HWND window, LPSTR root, DWORD flags, DSETUP_CALLBACK callback);

namespace {
StubVersionHook g_version = nullptr;
StubInstallHook g_install = nullptr;
DSETUP_CALLBACK g_callback = nullptr;
}  // namespace

void StubDsetupSetHooks(StubVersionHook version, StubInstallHook install) {
    g_version = version;
    g_install = install;
}

INT StubGetVersion(DWORD* version, DWORD* revision) { return g_version ? g_version(version, revision) : 0; }

INT StubSetCallback(DSETUP_CALLBACK callback) {
    g_callback = callback;
    return 1;
}

INT StubSetup(HWND window, LPSTR root, DWORD flags) {
    return g_install ? g_install(window, root, flags, g_callback) : -9;
}

DVDSUITE_EXPORTS(DVDSUITE_EXPORT_NONAME(5, StubSetup), DVDSUITE_EXPORT_NONAME(10, StubSetCallback),
                 DVDSUITE_EXPORT_NONAME(11, StubGetVersion), DVDSUITE_EXPORT(20, StubDsetupSetHooks));
