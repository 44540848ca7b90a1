#include "drivers/core/drivemutex.h"

#include <cstdio>

#include "platform/base/errors.h"
#include "platform/base/handles.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"

namespace {

// The family programs' mutexes, tested in this order before the letter and number series.
constexpr const char* kFamilyNames[] = {"VlKETH",   "VlKETH5",  "VlSnipr",  "QntShellEx",
                                        "VlDorvex", "VlHarbek", "VlLintow", "vexoDVD",
                                        "PlyxEdit", "authorstudio"};

bool Present(const char* name) { return IsMutexPresent(MakeMutexName(name)); }

}  // namespace

bool UseGlobalNames() {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(&info) || info.dwPlatformId != VER_PLATFORM_WIN32_NT) return false;
    if (info.dwMajorVersion == 5) return info.dwMinorVersion == 1 || info.dwMinorVersion == 2;
    return info.dwMajorVersion == 6;
}

std::string MakeMutexName(const char* name) {
    std::string full = UseGlobalNames() ? "Global\\" : "";
    return full + (name ? name : "");
}

BOOL IsMutexPresent(const std::string& fullName) {
    if (UseGlobalNames()) {
        HANDLE mutex = CreateMutexA(nullptr, FALSE, fullName.c_str());
        if (!mutex) return TRUE;
        bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
        CloseHandle(mutex);
        return existed ? TRUE : FALSE;
    }
    HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, fullName.c_str());
    if (!mutex) return FALSE;
    CloseHandle(mutex);
    return TRUE;
}

HANDLE AcquireDriveMutex(const char* name, BOOL waiveDvd) {
    for (const char* family : kFamilyNames)
        if (Present(family)) return nullptr;
    char series[32];
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::snprintf(series, sizeof(series), "VlQuorra%c", letter);
        if (Present(series)) return nullptr;
    }
    for (int number = 0; number <= 100; ++number) {
        std::snprintf(series, sizeof(series), "QNTToolsX%d", number);
        if (Present(series)) return nullptr;
    }
    if (!waiveDvd && Present("VlDVD")) return nullptr;
    // The name asked for counts as one of the family's: a second holder is refused.
    if (Present(name)) return nullptr;
    // The packet-writing UDF file-system driver (\\.\DUDUR) is a device of another vendor's
    // system; where it does not open there is nothing to suspend.
    HANDLE udf = CreateFileA("\\\\.\\DUDUR", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (udf != INVALID_HANDLE_VALUE) CloseHandle(udf);
    return CreateMutexA(nullptr, FALSE, MakeMutexName(name).c_str());
}

BOOL ReleaseDriveMutex(HANDLE mutex) { return mutex ? CloseHandle(mutex) : FALSE; }
