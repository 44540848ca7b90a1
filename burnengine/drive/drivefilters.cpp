#include "burnengine/drive/drivefilters.h"

#include <string>

#include "burnengine/api/lasterror.h"
#include "drivers/core/utility.h"
#include "platform/kernel/module.h"
#include "platform/kernel/system.h"

namespace {

typedef int (*IsDriverServiceFn)();
typedef int (*AllAddFilterFn)(int* added, int* changed);

bool NtFamilyAtLeast(DWORD major) {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    return GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion >= major;
}

// "<library folder>\name": the outside libraries sit beside the recording library. The
// library loads them by full path rather than making its folder the process's current
// directory, which would change relative paths for the whole host program.
std::string BesideLibrary(const char* name) {
    char folder[MAX_PATH * 2] = {};
    drvcore::GetModuleFolder(LibraryModule(), folder, sizeof(folder));
    return std::string(folder) + name;
}

}  // namespace

void InstallDriveFilters(int* added, int* changed) {
    *added = 0;
    *changed = 0;
    if (!NtFamilyAtLeast(5)) return;
    HMODULE installer = LoadLibraryA(BesideLibrary("CDRVL2K.DLL").c_str());
    if (!installer) return;
    auto addFilter = reinterpret_cast<AllAddFilterFn>(GetProcAddress(installer, "AllAddFilter"));
    if (addFilter) addFilter(added, changed);
    FreeLibrary(installer);
}

bool DriveFiltersNeedRestart() {
    int inUse = 0;
    if (HMODULE access = LoadLibraryA(BesideLibrary("cdrvlvsd.dll").c_str())) {
        auto isService = reinterpret_cast<IsDriverServiceFn>(GetProcAddress(access, MAKEINTRESOURCEA(14)));
        if (isService) inUse = isService();
        FreeLibrary(access);
    }
    if (inUse != 0) return false;
    int added = 0, changed = 0;
    InstallDriveFilters(&added, &changed);
    return added != 0 || changed != 0;
}
