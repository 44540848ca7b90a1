/*
 * Answers Windows system calls on Linux: version, hardware, folders, names, environment, groups,
 * privileges, power requests and debug text. The answers come from fixed tables, libc and the
 * settings folder. Calls with an A and a W form mostly meet in one shared helper that works on
 * wide text, and narrow text is converted on the way in or out, so lengths are counted in the
 * caller's own characters. State that outlives a call is either guarded by a mutex (environment,
 * recorded privileges) or held in atomics (power runner, screen flags, callbacks). A power request
 * must get past the settings file before the runner is called.
 */
#include "platform/kernel/system.h"

#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/sysinfo.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/base/codepage.h"
#include "platform/base/handles.h"
#include "platform/base/settings.h"
#include "platform/base/text.h"
#include "platform/kernel/path.h"

// The table libc keeps of "NAME=value" strings, ended by a null pointer. LookUp scans it for names
// in another case, and SpawnDetached hands it to the child process.
extern char** environ;

namespace {

// ---- The version this layer reports: change it here only. ----
struct ReportedVersion {
    DWORD major, minor, build, platform;
    const char* servicePack;
    WORD spMajor, spMinor, suiteMask;
    BYTE productType;
};
// The values are positional, so they must stay in the order of the struct's fields. FillVersion,
// GetVersion and Verify all read this one table, which keeps their answers in agreement: 5.1 build
// 2600 with Service Pack 3 is Windows XP.
constexpr ReportedVersion kReportedVersion = {5, 1, 2600, VER_PLATFORM_WIN32_NT, "Service Pack 3", 3, 0,
                                              VER_SUITE_SINGLEUSERTS, VER_NT_WORKSTATION};

// The size the caller stored in the structure tells which layout it passed. InfoEx starts with the
// same fields as Info, so the common part is filled through the Info pointer for both.
template <class Info, class InfoEx, class Char>
BOOL FillVersion(Info* info) {
    if (!info) return plat::Fail(ERROR_INVALID_PARAMETER);
    const DWORD size = info->dwOSVersionInfoSize;
    // Any size other than the two known ones is refused before a field is written, since the room
    // behind the pointer would be unknown.
    if (size != sizeof(Info) && size != sizeof(InfoEx)) return plat::Fail(ERROR_INSUFFICIENT_BUFFER);
    info->dwMajorVersion = kReportedVersion.major;
    info->dwMinorVersion = kReportedVersion.minor;
    info->dwBuildNumber = kReportedVersion.build;
    info->dwPlatformId = kReportedVersion.platform;
    // Clearing the whole array first supplies the terminator, because the loop below stops at the
    // end of the text without copying one.
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    for (size_t i = 0; kReportedVersion.servicePack[i]; ++i)
        info->szCSDVersion[i] = static_cast<Char>(kReportedVersion.servicePack[i]);
    // The extra fields lie beyond the end of the short layout, so they may be written only when
    // the caller declared the long one.
    if (size == sizeof(InfoEx)) {
        auto* ex = reinterpret_cast<InfoEx*>(info);
        ex->wServicePackMajor = kReportedVersion.spMajor;
        ex->wServicePackMinor = kReportedVersion.spMinor;
        ex->wSuiteMask = kReportedVersion.suiteMask;
        ex->wProductType = kReportedVersion.productType;
        ex->wReserved = 0;
    }
    return TRUE;
}

// The reported value stands on the left: VER_GREATER_EQUAL holds when this system is at least what
// the caller asked for. A condition outside the five, including 0 for "none set", counts as not
// met.
bool Compare(ULONGLONG actual, ULONGLONG wanted, BYTE condition) {
    switch (condition) {
        case VER_EQUAL: return actual == wanted;
        case VER_GREATER: return actual > wanted;
        case VER_GREATER_EQUAL: return actual >= wanted;
        case VER_LESS: return actual < wanted;
        case VER_LESS_EQUAL: return actual <= wanted;
        default: return false;
    }
}

// Each type bit owns three bits of the mask, placed by the bit's position. VER_MAJORVERSION is 2,
// so its index is 1 and its condition sits in bits 3 to 5. This is the reading side of
// VerSetConditionMask.
BYTE ConditionOf(ULONGLONG mask, DWORD typeBit) {
    int index = 0;
    while (index < 8 && !(typeBit & (1u << index))) ++index;
    return static_cast<BYTE>((mask >> (index * 3)) & 7);
}

// Checks the wanted version against kReportedVersion; each test asked for must hold. Packing the
// parts into one number makes 5.1 pass ">= 4.9": (5 << 16) + 1 is 327681 and (4 << 16) + 9 is
// 262153, although minor 1 alone is below 9.
template <class InfoEx>
BOOL Verify(InfoEx* info, DWORD typeMask, ULONGLONG mask) {
    // An empty request gets its own error, so a caller can tell it from a version that did not
    // match, which ends in ERROR_OLD_WIN_VERSION.
    if (!info || typeMask == 0 || mask == 0) return plat::Fail(ERROR_BAD_ARGUMENTS);
    bool ok = true;
    // Major, minor and service pack compare as one number, most significant first, with
    // the condition of the most significant part asked for.
    const DWORD parts[] = {VER_MAJORVERSION, VER_MINORVERSION, VER_SERVICEPACKMAJOR, VER_SERVICEPACKMINOR};
    const ULONGLONG actualParts[] = {kReportedVersion.major, kReportedVersion.minor, kReportedVersion.spMajor,
                                     kReportedVersion.spMinor};
    const ULONGLONG wantedParts[] = {info->dwMajorVersion, info->dwMinorVersion, info->wServicePackMajor,
                                     info->wServicePackMinor};
    ULONGLONG actual = 0, wanted = 0;
    BYTE condition = 0;
    for (int i = 0; i < 4; ++i) {
        // Parts not asked for are left out of both numbers, so they cannot affect the result.
        if (!(typeMask & parts[i])) continue;
        // Once a condition has been found, those of the less significant parts are no longer read.
        if (!condition) condition = ConditionOf(mask, parts[i]);
        // Sixteen bits for each part let all four fit exactly in 64 bits, and the mask keeps a
        // large value from spilling into its neighbour.
        actual = (actual << 16) | (actualParts[i] & 0xFFFF);
        wanted = (wanted << 16) | (wantedParts[i] & 0xFFFF);
    }
    if (condition) ok = ok && Compare(actual, wanted, condition);
    if (typeMask & VER_BUILDNUMBER)
        ok = ok && Compare(kReportedVersion.build, info->dwBuildNumber, ConditionOf(mask, VER_BUILDNUMBER));
    if (typeMask & VER_PLATFORMID)
        ok = ok && Compare(kReportedVersion.platform, info->dwPlatformId, ConditionOf(mask, VER_PLATFORMID));
    if (typeMask & VER_PRODUCT_TYPE)
        ok = ok && Compare(kReportedVersion.productType, info->wProductType, ConditionOf(mask, VER_PRODUCT_TYPE));
    if (typeMask & VER_SUITENAME) {
        BYTE c = ConditionOf(mask, VER_SUITENAME);
        WORD have = kReportedVersion.suiteMask, want = info->wSuiteMask;
        // With VER_OR one shared suite bit is enough; with any other condition each wanted bit
        // must be present.
        ok = ok && (c == VER_OR ? (have & want) != 0 : (have & want) == want);
    }
    if (!ok) return plat::Fail(ERROR_OLD_WIN_VERSION);
    return TRUE;
}

}  // namespace

BOOL GetVersionExA(LPOSVERSIONINFOA info) { return FillVersion<OSVERSIONINFOA, OSVERSIONINFOEXA, char>(info); }
BOOL GetVersionExW(LPOSVERSIONINFOW info) { return FillVersion<OSVERSIONINFOW, OSVERSIONINFOEXW, wchar_t>(info); }

DWORD GetVersion() {
    // Major goes in the low byte, minor in the next and the build in the high word: 2600 is 0xA28,
    // so the result is 0x0A280105. The top bit stays clear, which is how callers recognise the NT
    // family.
    return (kReportedVersion.build << 16) | (kReportedVersion.minor << 8) | kReportedVersion.major;
}

// Writes the same condition into the three-bit field of each type bit that is set.
// VER_MAJORVERSION (index 1) with VER_GREATER_EQUAL (3) adds 3 << 3, or 0x18. Callers chain calls
// by passing the result back in.
ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition) {
    // A condition wider than three bits would run into the field of the next type.
    condition &= 7;
    for (int i = 0; i < 8; ++i) {
        if (typeMask & (1u << i)) {
            // The old field is emptied first, so setting a type a second time replaces its
            // condition and does not mix the two.
            conditionMask &= ~(7ull << (i * 3));
            conditionMask |= static_cast<ULONGLONG>(condition) << (i * 3);
        }
    }
    return conditionMask;
}

BOOL VerifyVersionInfoA(LPOSVERSIONINFOEXA info, DWORD typeMask, DWORDLONG mask) { return Verify(info, typeMask, mask); }
BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG mask) { return Verify(info, typeMask, mask); }

// The handle is only tested for null and not looked up; any other value gets the answer FALSE.
BOOL IsWow64Process(HANDLE process, PBOOL wow64Process) {
    if (!process || !wow64Process) return plat::Fail(ERROR_INVALID_PARAMETER);
    *wow64Process = FALSE;
    return TRUE;
}

// ---- Processors and memory ----

void GetSystemInfo(LPSYSTEM_INFO info) {
    if (!info) return;
    std::memset(info, 0, sizeof(*info));
    // sysconf gives -1 on failure, which the lower limit turns into one processor.
    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    if (processors < 1) processors = 1;
    if (processors > 32) processors = 32;  // as many as a 32-bit processor mask holds
    // The architecture, address range, processor type and level are fixed values that describe a
    // 32-bit x86 machine, whatever the host is. Page size and processor count come from the host.
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    info->dwPageSize = static_cast<DWORD>(sysconf(_SC_PAGESIZE));
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x00010000);
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFEFFFF);
    // A full set of 32 is handled apart because shifting a 32-bit value by 32 is undefined. Four
    // processors give (1 << 4) - 1, or 0xF.
    info->dwActiveProcessorMask = processors >= 32 ? 0xFFFFFFFFu : ((1u << processors) - 1);
    info->dwNumberOfProcessors = static_cast<DWORD>(processors);
    info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
    info->dwAllocationGranularity = 0x10000;
    info->wProcessorLevel = 6;
    info->wProcessorRevision = 0;
}

// Gives the same answer as GetSystemInfo, which agrees with IsWow64Process reporting that no
// translation layer is present.
void GetNativeSystemInfo(LPSYSTEM_INFO info) { GetSystemInfo(info); }

BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX buffer) {
    // The caller must set dwLength to the exact structure size before the call; this is the only
    // check that the buffer has the expected layout.
    if (!buffer || buffer->dwLength != sizeof(MEMORYSTATUSEX)) return plat::Fail(ERROR_INVALID_PARAMETER);
    struct sysinfo si;
    if (sysinfo(&si) != 0) return plat::FailFromErrno();
    // The counts in sysinfo are multiples of mem_unit bytes. A unit of 0 is taken as 1 so the
    // sizes do not all become zero.
    const ULONGLONG unit = si.mem_unit ? si.mem_unit : 1;
    buffer->ullTotalPhys = si.totalram * unit;
    // Buffers count as available but the page cache does not, because sysinfo has no field for it.
    // The figure can therefore be well below what Linux could really free.
    buffer->ullAvailPhys = (si.freeram + si.bufferram) * unit;
    // Windows counts physical memory in its page file totals, so RAM is added to swap here and in
    // the available figure below.
    buffer->ullTotalPageFile = (si.totalram + si.totalswap) * unit;
    buffer->ullAvailPageFile = (si.freeram + si.bufferram + si.freeswap) * unit;
    buffer->ullTotalVirtual = 0x7FFE0000ull;  // a 32-bit process's user space
    // Not measured: a fixed 256 MB is taken as used.
    buffer->ullAvailVirtual = 0x7FFE0000ull - 0x10000000ull;
    buffer->ullAvailExtendedVirtual = 0;
    // Used memory in percent, by whole-number division: 2 GB available out of 8 GB gives 100 - 25
    // = 75. A total of zero is tested first to avoid dividing by it.
    buffer->dwMemoryLoad =
        buffer->ullTotalPhys ? static_cast<DWORD>(100 - buffer->ullAvailPhys * 100 / buffer->ullTotalPhys) : 0;
    return TRUE;
}

void GlobalMemoryStatus(LPMEMORYSTATUS buffer) {
    if (!buffer) return;
    MEMORYSTATUSEX ex{};
    ex.dwLength = sizeof(ex);
    // There is no return value to carry an error, so a failed query leaves the caller's buffer as
    // it was.
    if (!GlobalMemoryStatusEx(&ex)) return;
    // Amounts that need more than 32 bits are held at the largest 32-bit value. Without this, 8 GB
    // cut to 32 bits would read as 0.
    auto cap = [](ULONGLONG v) { return static_cast<SIZE_T>(std::min<ULONGLONG>(v, 0xFFFFFFFFull)); };
    buffer->dwLength = sizeof(MEMORYSTATUS);
    buffer->dwMemoryLoad = ex.dwMemoryLoad;
    buffer->dwTotalPhys = cap(ex.ullTotalPhys);
    buffer->dwAvailPhys = cap(ex.ullAvailPhys);
    buffer->dwTotalPageFile = cap(ex.ullTotalPageFile);
    buffer->dwAvailPageFile = cap(ex.ullAvailPageFile);
    buffer->dwTotalVirtual = cap(ex.ullTotalVirtual);
    buffer->dwAvailVirtual = cap(ex.ullAvailVirtual);
}

// ---- Folders and names ----

namespace {

// Asking for the folder also creates it under the settings path, so callers normally get one that
// exists. A failure to create is dropped in ec and the path is returned all the same.
std::wstring SystemFolder(const char* relative) {
    std::string native = plat::SettingsPath(relative);
    std::error_code ec;
    std::filesystem::create_directories(native, ec);
    return plat::ToWindowsPath(native);
}

UINT CopyOut(const std::wstring& text, LPWSTR buffer, UINT size) {
    return static_cast<UINT>(plat::CopyPathOut(text, size, buffer));
}
// The text is converted before it is measured, so size and result count narrow characters and not
// wide ones.
UINT CopyOut(const std::wstring& text, LPSTR buffer, UINT size) {
    return static_cast<UINT>(plat::CopyPathOut(plat::PathWideToAnsi(text), size, buffer));
}

// Builds a NetBIOS-style name: the host name up to the first dot, in capitals, cut to
// MAX_COMPUTERNAME_LENGTH. "media-box.lan" becomes "MEDIA-BOX". IsLocal and NetUserGetLocalGroups
// compare server names with this result.
std::wstring ComputerName() {
    char host[256] = {};
    // The last byte is held back from gethostname and stays zero, because a name that is cut short
    // may come without a terminator.
    if (gethostname(host, sizeof(host) - 1) != 0 || !host[0]) std::strcpy(host, "localhost");
    std::string name(host);
    if (auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
    std::wstring wide = plat::Utf8ToWide(name);
    for (auto& c : wide) c = plat::ToUpperWide(c);
    if (wide.size() > MAX_COMPUTERNAME_LENGTH) wide.resize(MAX_COMPUTERNAME_LENGTH);
    return wide;
}

// Tries the account entry of the effective user, then the USER variable, then a fixed word, so a
// missing account entry does not make the call fail.
std::string UserNameUtf8() {
    std::vector<char> buffer(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    // pw_name points into the local buffer; returning it as a std::string copies it before the
    // buffer goes away.
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
    if (const char* user = std::getenv("USER"); user && *user) return user;
    return "user";
}

// On entry *size is the room in characters and on return the length. For "BOB", needed is 4: with
// countTerminator the caller gets 4 back, without it 3. The user name calls count the terminator
// and the computer name calls do not.
template <class Char>
BOOL CopyName(const std::wstring& name, Char* buffer, LPDWORD size, bool countTerminator, DWORD tooSmallError) {
    if (!size) return plat::Fail(ERROR_INVALID_PARAMETER);
    std::basic_string<Char> text;
    if constexpr (sizeof(Char) == 1) text = plat::WideToAnsi(name);
    else text = name;
    const DWORD needed = static_cast<DWORD>(text.size() + 1);
    // A null buffer is a way to ask for the size: it takes the same path as a short one, storing
    // the needed length and failing with the caller's chosen error.
    if (!buffer || *size < needed) {
        *size = needed;
        return plat::Fail(tooSmallError);
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    *size = countTerminator ? needed : needed - 1;
    return TRUE;
}

}  // namespace

UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) { return CopyOut(SystemFolder("windows"), buffer, size); }
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size) { return CopyOut(SystemFolder("windows"), buffer, size); }
UINT GetSystemDirectoryA(LPSTR buffer, UINT size) { return CopyOut(SystemFolder("windows/system32"), buffer, size); }
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size) { return CopyOut(SystemFolder("windows/system32"), buffer, size); }

BOOL GetComputerNameA(LPSTR buffer, LPDWORD size) {
    return CopyName(ComputerName(), buffer, size, false, ERROR_BUFFER_OVERFLOW);
}
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size) {
    return CopyName(ComputerName(), buffer, size, false, ERROR_BUFFER_OVERFLOW);
}
BOOL GetUserNameA(LPSTR buffer, LPDWORD size) {
    return CopyName(plat::Utf8ToWide(UserNameUtf8()), buffer, size, true, ERROR_INSUFFICIENT_BUFFER);
}
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size) {
    return CopyName(plat::Utf8ToWide(UserNameUtf8()), buffer, size, true, ERROR_INSUFFICIENT_BUFFER);
}

// ---- Environment ----

namespace {

// Shared by LookUp and SetVariable, because setenv may move the table or free a string that
// another thread is reading. As a local static it is built on first use, so it is ready even for
// calls made during static initialisation.
std::mutex& EnvironmentLock() {
    static std::mutex lock;
    return lock;
}

// The first '=' ends the name in an environment string, so a name containing one could not be
// found again.
bool ValidName(const std::wstring& name) { return !name.empty() && name.find(L'=') == std::wstring::npos; }

// The value of a variable as the process sees it; false when unset.
bool LookUp(const std::wstring& name, std::wstring* value) {
    if (!ValidName(name)) return false;
    {
        // The value is converted into the caller's string while the lock is held, since the
        // pointer from getenv may go stale after a later setenv. The lock ends with this block,
        // before the built-in names are worked out.
        std::lock_guard<std::mutex> guard(EnvironmentLock());
        const std::string narrow = plat::WideToUtf8(name);
        if (const char* v = std::getenv(narrow.c_str())) {
            *value = plat::Utf8ToWide(v);
            return true;
        }
        // Windows names ignore case and Linux names do not. The exact spelling has been tried
        // above, so this scan takes the first entry that differs only in case: "Path" finds PATH.
        for (char** e = environ; e && *e; ++e) {
            const char* eq = std::strchr(*e, '=');
            if (!eq) continue;
            if (plat::CompareNoCaseAscii(std::string_view(*e, eq - *e), narrow) == 0) {
                *value = plat::Utf8ToWide(eq + 1);
                return true;
            }
        }
    }
    // Names that Windows programs expect but Linux does not set. They are reached only when the
    // environment holds no such name, so a user's own setting wins.
    if (plat::CompareNoCaseAscii(name, L"SystemRoot") == 0 || plat::CompareNoCaseAscii(name, L"windir") == 0) {
        *value = SystemFolder("windows");
        return true;
    }
    if (plat::CompareNoCaseAscii(name, L"COMPUTERNAME") == 0) {
        *value = ComputerName();
        return true;
    }
    if (plat::CompareNoCaseAscii(name, L"USERNAME") == 0) {
        *value = plat::Utf8ToWide(UserNameUtf8());
        return true;
    }
    return false;
}

// The result has two meanings: the length without terminator when the text was copied, or the room
// needed with terminator when it was not. For four characters, size 5 returns 4, and size 4
// returns 5 with nothing written.
template <class Char>
DWORD CopyValue(const std::basic_string<Char>& text, Char* buffer, DWORD size) {
    if (!buffer || size < text.size() + 1) return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

// A null value removes the variable, while a pointer to an empty string keeps it with an empty
// value.
BOOL SetVariable(const std::wstring& name, const std::wstring* value) {
    if (!ValidName(name)) return plat::Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> guard(EnvironmentLock());
    const std::string narrow = plat::WideToUtf8(name);
    int rc = value ? setenv(narrow.c_str(), plat::WideToUtf8(*value).c_str(), 1) : unsetenv(narrow.c_str());
    if (rc != 0) return plat::FailFromErrno();
    return TRUE;
}

// Replaces %NAME% in a single pass; inserted text is not searched again, so a value that contains
// '%' cannot cause endless expansion. An unknown name, or a '%' without a partner, stays in the
// output as written.
std::wstring Expand(const std::wstring& source) {
    std::wstring out;
    size_t i = 0;
    while (i < source.size()) {
        if (source[i] == L'%') {
            size_t end = source.find(L'%', i + 1);
            if (end != std::wstring::npos) {
                std::wstring value;
                // Two adjacent '%' enclose no name, so the lookup is skipped and they count as
                // plain text.
                if (end > i + 1 && LookUp(source.substr(i + 1, end - i - 1), &value)) {
                    out += value;
                    i = end + 1;
                    continue;
                }
                // Not a variable: keep the first '%' and look again from the second.
                out += source.substr(i, end - i);
                // The closing '%' may open the next name. In "50%%USERNAME%" the first '%' is kept
                // as text and the second starts %USERNAME%, which is then replaced.
                i = end;
                continue;
            }
        }
        out += source[i++];
    }
    return out;
}

}  // namespace

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    std::wstring value;
    if (!name || !LookUp(name, &value)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // An empty variable also returns 0, so the cleared error code is what lets the caller tell it
    // from one that is not set.
    SetLastError(ERROR_SUCCESS);
    return CopyValue(value, buffer, size);
}

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    std::wstring value;
    if (!name || !LookUp(plat::AnsiToWide(name), &value)) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    SetLastError(ERROR_SUCCESS);
    // Converting first makes the returned length right for the narrow buffer, where one wide
    // character may take several bytes.
    return CopyValue(plat::WideToAnsi(value), buffer, size);
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
    if (!name) return plat::Fail(ERROR_INVALID_PARAMETER);
    std::wstring v = value ? value : L"";
    // The pointer, not the string, carries the difference between deleting and setting to empty; v
    // only replaces a null that std::wstring could not be built from.
    return SetVariable(name, value ? &v : nullptr);
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value) {
    if (!name) return plat::Fail(ERROR_INVALID_PARAMETER);
    std::wstring v = value ? plat::AnsiToWide(value) : L"";
    return SetVariable(plat::AnsiToWide(name), value ? &v : nullptr);
}

// The result includes the terminator whether or not the text was copied, unlike
// GetEnvironmentVariableW. A caller detects a short buffer by comparing the result with its size.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size) {
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::wstring out = Expand(source);
    const DWORD needed = static_cast<DWORD>(out.size() + 1);
    // needed covers the terminator, so it is copied along with the text. A buffer that is too
    // small is left untouched.
    if (destination && size >= needed) std::copy(out.c_str(), out.c_str() + needed, destination);
    return needed;
}

DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size) {
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string out = plat::WideToAnsi(Expand(plat::AnsiToWide(source)));
    const DWORD needed = static_cast<DWORD>(out.size() + 1);
    if (destination && size >= needed) std::copy(out.c_str(), out.c_str() + needed, destination);
    return needed;
}

// ---- Users, groups and privileges ----

namespace {

// Returns group names, with the primary group among those asked about. Group ids that have no
// entry in the group database are left out.
std::vector<std::string> UnixGroupsOfUser(const std::string& user, gid_t primary) {
    std::vector<std::string> names;
    int count = 64;
    std::vector<gid_t> groups(count);
    // When the array is too small, getgrouplist fails and stores the number it needs in count,
    // which sizes the second try. A second failure gives an empty list.
    if (getgrouplist(user.c_str(), primary, groups.data(), &count) < 0) {
        groups.resize(count > 0 ? count : 1024);
        count = static_cast<int>(groups.size());
        if (getgrouplist(user.c_str(), primary, groups.data(), &count) < 0) count = 0;
    }
    std::vector<char> buffer(16384);
    for (int i = 0; i < count; ++i) {
        struct group gr;
        struct group* found = nullptr;
        if (getgrgid_r(groups[i], &gr, buffer.data(), buffer.size(), &found) == 0 && found)
            names.push_back(found->gr_name);
    }
    return names;
}

// The customary Linux groups whose members may act as root; the comparison is exact, including
// case.
bool IsAdminGroup(const std::string& name) { return name == "sudo" || name == "wheel"; }

// The local groups of a user by login name; false when there is no such user.
bool LocalGroupsOf(const std::string& user, std::vector<std::wstring>* groups) {
    std::vector<char> buffer(16384);
    struct passwd pw;
    struct passwd* found = nullptr;
    if (getpwnam_r(user.c_str(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    std::vector<std::string> unix = UnixGroupsOfUser(user, found->pw_gid);
    // User id 0 counts as an administrator even without membership in one of the admin groups.
    bool admin = found->pw_uid == 0 || std::any_of(unix.begin(), unix.end(), IsAdminGroup);
    if (admin) groups->push_back(L"Administrators");
    // Each existing account gets this group, so the list is not empty on success. The Linux groups
    // follow under their own names.
    groups->push_back(L"Users");
    for (const auto& g : unix) groups->push_back(plat::Utf8ToWide(g));
    return true;
}

// Room for the full eight sub-authorities is part of the structure, so one allocation size fits
// any SID made here. SubAuthorityCount tells how many of them are in use.
struct Sid {
    BYTE Revision;
    BYTE SubAuthorityCount;
    SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
    DWORD SubAuthority[8];
};

// The authority is a six-byte number with its highest byte first, so a small value such as 5 sits
// in the last byte and the five before it must be zero.
bool SidIs(const Sid* sid, BYTE authority, std::initializer_list<DWORD> subs) {
    static const BYTE zero[5] = {};
    if (std::memcmp(sid->IdentifierAuthority.Value, zero, 5) != 0 || sid->IdentifierAuthority.Value[5] != authority)
        return false;
    // Comparing the counts first keeps the loop within the sub-authorities in use and stops a
    // longer SID from matching on its first parts.
    if (sid->SubAuthorityCount != subs.size()) return false;
    size_t i = 0;
    for (DWORD s : subs)
        if (sid->SubAuthority[i++] != s) return false;
    return true;
}

// Holds no data; its type is what lets LookupHandleAs tell a token handle from a handle of another
// kind.
class TokenObject : public plat::KernelObject {};

std::mutex gPrivilegeLock;
// One list for the whole process, not one for each token, guarded by gPrivilegeLock. Entries are
// appended, so enabling a privilege twice records it twice.
std::vector<DWORD> gAdjusted;

struct PrivilegeName {
    const char* name;
    DWORD luid;
};
// The well-known privilege LUIDs of Windows.
constexpr PrivilegeName kPrivileges[] = {
    {"SeCreateTokenPrivilege", 2}, {"SeAssignPrimaryTokenPrivilege", 3}, {"SeLockMemoryPrivilege", 4},
    {"SeIncreaseQuotaPrivilege", 5}, {"SeMachineAccountPrivilege", 6}, {"SeTcbPrivilege", 7},
    {"SeSecurityPrivilege", 8}, {"SeTakeOwnershipPrivilege", 9}, {"SeLoadDriverPrivilege", 10},
    {"SeSystemProfilePrivilege", 11}, {"SeSystemtimePrivilege", 12}, {"SeProfileSingleProcessPrivilege", 13},
    {"SeIncreaseBasePriorityPrivilege", 14}, {"SeCreatePagefilePrivilege", 15},
    {"SeCreatePermanentPrivilege", 16}, {"SeBackupPrivilege", 17}, {"SeRestorePrivilege", 18},
    {"SeShutdownPrivilege", 19}, {"SeDebugPrivilege", 20}, {"SeAuditPrivilege", 21},
    {"SeSystemEnvironmentPrivilege", 22}, {"SeChangeNotifyPrivilege", 23}, {"SeRemoteShutdownPrivilege", 24},
    {"SeUndockPrivilege", 25}, {"SeManageVolumePrivilege", 28}, {"SeImpersonatePrivilege", 29},
    {"SeCreateGlobalPrivilege", 30},
};

// The name is matched without regard to case, and luid is written only when a match is found.
BOOL LookUpPrivilege(const std::string& name, PLUID luid) {
    if (!luid) return plat::Fail(ERROR_INVALID_PARAMETER);
    for (const auto& p : kPrivileges) {
        if (plat::CompareNoCaseAscii(std::string_view(p.name), name) == 0) {
            luid->LowPart = p.luid;
            luid->HighPart = 0;
            return TRUE;
        }
    }
    return plat::Fail(ERROR_NO_SUCH_PRIVILEGE);
}

}  // namespace

NET_API_STATUS NetUserGetLocalGroups(LPCWSTR serverName, LPCWSTR userName, DWORD level, DWORD, LPBYTE* buffer,
                                     DWORD, LPDWORD entriesRead, LPDWORD totalEntries) {
    if (!buffer || !entriesRead || !totalEntries || !userName) return ERROR_INVALID_PARAMETER;
    *buffer = nullptr;
    *entriesRead = *totalEntries = 0;
    // The outputs have been cleared by now, so a failure from here on leaves a null buffer and
    // zero counts.
    if (level != 0) return ERROR_INVALID_LEVEL;
    // Only this machine can be asked. A null or empty server means local; otherwise leading
    // backslashes are dropped and the rest must equal ComputerName.
    if (serverName && *serverName) {
        std::wstring server = serverName;
        while (!server.empty() && server[0] == L'\\') server.erase(0, 1);
        if (plat::CompareNoCaseAscii(server, ComputerName()) != 0) return ERROR_BAD_ARGUMENTS;
    }
    std::wstring user = userName;
    // Keeps what follows the last backslash, so "DOMAIN\bob" is looked up as "bob".
    if (auto slash = user.rfind(L'\\'); slash != std::wstring::npos) user.erase(0, slash + 1);
    std::vector<std::wstring> groups;
    if (!LocalGroupsOf(plat::WideToUtf8(user), &groups)) return NERR_UserNotFound;
    // Entries and names share one block, the array first and the strings behind it, so that a
    // single NetApiBufferFree releases the lot. The two sums here must match what the copy loop
    // writes.
    size_t bytes = groups.size() * sizeof(LOCALGROUP_USERS_INFO_0);
    for (const auto& g : groups) bytes += (g.size() + 1) * sizeof(wchar_t);
    auto* block = static_cast<BYTE*>(std::calloc(1, bytes ? bytes : 1));
    if (!block) return ERROR_NOT_ENOUGH_MEMORY;
    auto* entries = reinterpret_cast<LOCALGROUP_USERS_INFO_0*>(block);
    // The first string begins right after the last entry, and each name moves this pointer past
    // its own terminator.
    auto* text = reinterpret_cast<wchar_t*>(block + groups.size() * sizeof(LOCALGROUP_USERS_INFO_0));
    for (size_t i = 0; i < groups.size(); ++i) {
        entries[i].lgrui0_name = text;
        std::copy(groups[i].begin(), groups[i].end(), text);
        text += groups[i].size();
        *text++ = 0;
    }
    *buffer = block;
    *entriesRead = *totalEntries = static_cast<DWORD>(groups.size());
    return NERR_Success;
}

NET_API_STATUS NetApiBufferFree(LPVOID buffer) {
    // Must stay paired with the calloc in NetUserGetLocalGroups.
    std::free(buffer);
    return NERR_Success;
}

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
    // More than eight would run past both the local array and the sub-authorities in the
    // structure.
    if (!authority || !sid || count > 8) return plat::Fail(ERROR_INVALID_PARAMETER);
    // The full structure is allocated whatever the count, and calloc leaves the unused
    // sub-authorities at zero. The caller releases it with FreeSid.
    auto* made = static_cast<Sid*>(std::calloc(1, sizeof(Sid)));
    if (!made) return plat::Fail(ERROR_NOT_ENOUGH_MEMORY);
    made->Revision = 1;
    made->SubAuthorityCount = count;
    made->IdentifierAuthority = *authority;
    const DWORD subs[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    std::copy(subs, subs + count, made->SubAuthority);
    *sid = made;
    return TRUE;
}

PVOID FreeSid(PSID sid) {
    std::free(sid);
    return nullptr;
}

// The limit on the count matches the array in Sid. CheckTokenMembership depends on this test
// before it reads the sub-authorities.
BOOL IsValidSid(PSID sid) {
    auto* s = static_cast<Sid*>(sid);
    return s && s->Revision == 1 && s->SubAuthorityCount <= 8;
}

namespace plat {
// Root is accepted without a lookup. Other users are judged by LocalGroupsOf, so the answer
// follows the same rule as NetUserGetLocalGroups. It uses the group database, not the groups this
// process started with.
bool UserIsAdministrator() {
    if (geteuid() == 0) return true;
    std::vector<std::wstring> groups;
    if (!LocalGroupsOf(UserNameUtf8(), &groups)) return false;
    return std::find(groups.begin(), groups.end(), L"Administrators") != groups.end();
}
}  // namespace plat

BOOL CheckTokenMembership(HANDLE tokenHandle, PSID sidToCheck, PBOOL isMember) {
    if (!isMember || !IsValidSid(sidToCheck)) return plat::Fail(ERROR_INVALID_PARAMETER);
    // A null token is accepted and means the caller itself. A token that is given is only checked
    // for its kind, since the answer depends on the process's effective user.
    if (tokenHandle && !plat::LookupHandleAs<TokenObject>(tokenHandle)) return FALSE;
    auto* sid = static_cast<Sid*>(sidToCheck);
    // Three SIDs are known: S-1-5-32-544 (Administrators) depends on the user, while S-1-5-32-545
    // (Users) and S-1-1-0 (Everyone) hold for anybody. Another valid SID gets FALSE as its
    // membership, but the call itself succeeds.
    if (SidIs(sid, 5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}))
        *isMember = plat::UserIsAdministrator() ? TRUE : FALSE;
    else if (SidIs(sid, 5, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS}) ||
             SidIs(sid, 1, {SECURITY_WORLD_RID}))
        *isMember = TRUE;
    else
        *isMember = FALSE;
    return TRUE;
}

BOOL IsUserAnAdmin() { return plat::UserIsAdministrator() ? TRUE : FALSE; }

// The process handle is only tested for null, and the token is not tied to a process. The
// requested access is ignored.
BOOL OpenProcessToken(HANDLE processHandle, DWORD, PHANDLE tokenHandle) {
    if (!processHandle || !tokenHandle) return plat::Fail(ERROR_INVALID_PARAMETER);
    HANDLE h = plat::InsertHandle(std::make_shared<TokenObject>());
    if (!h) return FALSE;
    *tokenHandle = h;
    return TRUE;
}

BOOL LookupPrivilegeValueA(LPCSTR, LPCSTR name, PLUID luid) {
    if (!name) return plat::Fail(ERROR_INVALID_PARAMETER);
    return LookUpPrivilege(name, luid);
}

BOOL LookupPrivilegeValueW(LPCWSTR, LPCWSTR name, PLUID luid) {
    if (!name) return plat::Fail(ERROR_INVALID_PARAMETER);
    return LookUpPrivilege(plat::WideToUtf8(name), luid);
}

// Linux privileges do not change here; the call only records the enabled ones for
// AdjustedPrivileges. The flag that disables all privileges is ignored.
BOOL AdjustTokenPrivileges(HANDLE tokenHandle, BOOL, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                           PTOKEN_PRIVILEGES previousState, PDWORD returnLength) {
    if (!plat::LookupHandleAs<TokenObject>(tokenHandle)) return FALSE;
    if (newState) {
        std::lock_guard<std::mutex> guard(gPrivilegeLock);
        // At most 64 entries are read, which bounds the loop if the caller's count is wrong.
        for (DWORD i = 0; i < newState->PrivilegeCount && i < 64; ++i)
            if (newState->Privileges[i].Attributes & SE_PRIVILEGE_ENABLED)
                gAdjusted.push_back(newState->Privileges[i].Luid.LowPart);
    }
    if (previousState) {
        if (bufferLength < sizeof(DWORD)) {
            if (returnLength) *returnLength = sizeof(TOKEN_PRIVILEGES);
            return plat::Fail(ERROR_INSUFFICIENT_BUFFER);
        }
        // No earlier state is reported, so the answer is a count of zero; that is why a buffer of
        // one DWORD is enough.
        previousState->PrivilegeCount = 0;
    }
    if (returnLength) *returnLength = previousState ? sizeof(DWORD) : 0;
    // Windows callers check the last error even after TRUE, to learn whether some privileges were
    // not assigned. An old error left in place would look like such a partial failure.
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

namespace plat {
std::vector<DWORD> AdjustedPrivileges() {
    std::lock_guard<std::mutex> guard(gPrivilegeLock);
    // Returned by value, so the copy is made while the lock is held and the caller can read it
    // without locking.
    return gAdjusted;
}
}  // namespace plat

// ---- Shutting down ----

namespace {

bool SpawnDetached(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The array holds pointers into argv's strings, which stay alive until posix_spawnp returns.
    // The cast is needed because its parameter type is not const.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // Success means the command was started; its exit status is not passed on to the caller.
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
    // Reap it in the background so no zombie is left; systemctl returns quickly.
    try {
        // pid is captured by value because this function returns before the child ends.
        std::thread([pid] {
            int status = 0;
            waitpid(pid, &status, 0);
        }).detach();
    } catch (...) {
        // No thread to spare: the machine is going down anyway.
    }
    return true;
}

// Atomic so that SetShutdownRunner may replace it while another thread is making a request.
std::atomic<plat::ShutdownRunner> gRunner{SpawnDetached};

// Log-off and requests stopped by the setting print a note and return TRUE, so the calling program
// carries on as if it had been obeyed. Only a runner that reports failure gives FALSE.
BOOL RequestPower(const char* caller, bool restart, bool powerOff) {
    if (!restart && !powerOff) {
        std::fprintf(stderr, "dvdsuite: %s: log-off requested; nothing to do here\n", caller);
        return TRUE;
    }
    const char* action = restart ? "reboot" : "poweroff";
    // The file is read again for each request, so a changed setting takes effect without a
    // restart.
    if (!plat::PowerControlAllowed()) {
        std::fprintf(stderr,
                     "dvdsuite: %s: %s requested and not carried out (power control is off; "
                     "set AllowPowerControl=1 in %s)\n",
                     caller, action, plat::SettingsPath("system.ini").c_str());
        return TRUE;
    }
    if (!gRunner.load()({"systemctl", action})) return plat::Fail(ERROR_NOT_SUPPORTED);
    return TRUE;
}

}  // namespace

namespace plat {

// Returns the previous runner so that the caller can put it back; passing null selects
// SpawnDetached again.
ShutdownRunner SetShutdownRunner(ShutdownRunner runner) { return gRunner.exchange(runner ? runner : SpawnDetached); }

// Power control is off unless the file says otherwise: a missing file yields no lines and so
// false. Section headings are not considered, and the last matching line decides.
bool PowerControlAllowed() {
    std::ifstream in(SettingsPath("system.ini"));
    std::string line;
    bool allowed = false;
    while (std::getline(in, line)) {
        // Files with Windows line ends leave a carriage return on each line, and "1\r" would not
        // equal "1".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // Only the exact text "1" turns it on; "true" or "yes" leaves it off.
        if (CompareNoCaseAscii(key, std::string_view("AllowPowerControl")) == 0) allowed = value == "1";
    }
    return allowed;
}

}  // namespace plat

namespace {
// Both flags live in memory only: SystemParametersInfoW stores and returns them without changing
// the desktop's own settings, and each run starts with TRUE.
std::atomic<BOOL> g_powerOffActive{TRUE};
std::atomic<BOOL> g_screenSaveActive{TRUE};
}

BOOL SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT) {
    switch (action) {
        case SPI_GETSCREENSAVEACTIVE:
            if (!data) return plat::Fail(ERROR_INVALID_PARAMETER);
            *static_cast<BOOL*>(data) = g_screenSaveActive.load();
            return TRUE;
        case SPI_SETSCREENSAVEACTIVE:
            // Any nonzero param is stored as TRUE, so a later query returns exactly TRUE or FALSE.
            g_screenSaveActive = param ? TRUE : FALSE;
            return TRUE;
        case SPI_GETPOWEROFFACTIVE:
            if (!data) return plat::Fail(ERROR_INVALID_PARAMETER);
            *static_cast<BOOL*>(data) = g_powerOffActive.load();
            return TRUE;
        case SPI_SETPOWEROFFACTIVE:
            g_powerOffActive = param ? TRUE : FALSE;
            return TRUE;
    }
    return plat::Fail(ERROR_INVALID_PARAMETER);
}

BOOL ExitWindowsEx(UINT flags, DWORD) {
    // The force flags change how a session is ended, not what is asked for, so they are removed
    // before comparing: EWX_REBOOT | EWX_FORCE is 6 and becomes 2.
    const UINT action = flags & ~(EWX_FORCE | EWX_FORCEIFHUNG);
    if (action != EWX_LOGOFF && action != EWX_SHUTDOWN && action != EWX_REBOOT && action != EWX_POWEROFF &&
        action != (EWX_SHUTDOWN | EWX_POWEROFF))
        return plat::Fail(ERROR_INVALID_PARAMETER);
    // EWX_LOGOFF is 0 and sets neither argument. Shutdown, power-off and both together are all
    // treated as power-off.
    return RequestPower("ExitWindowsEx", action == EWX_REBOOT, action != EWX_LOGOFF && action != EWX_REBOOT);
}

namespace {
BOOL InitiateShutdown(bool localMachine, BOOL reboot) {
    if (!localMachine) return plat::Fail(ERROR_BAD_ARGUMENTS);
    // Exactly one of the two arguments is true, so this route does not end in the log-off branch
    // of RequestPower.
    return RequestPower("InitiateSystemShutdown", reboot != FALSE, reboot == FALSE);
}
// A name made only of backslashes, or an empty one, counts as this machine. "\\BOX" is compared as
// "BOX", ignoring case.
bool IsLocal(const std::wstring& machine) {
    std::wstring m = machine;
    while (!m.empty() && m[0] == L'\\') m.erase(0, 1);
    return m.empty() || plat::CompareNoCaseAscii(m, ComputerName()) == 0;
}
}  // namespace

// Message, delay and force arguments are ignored in all four variants: there is no countdown, and
// the request is passed on at once. A null machine means the local one.
BOOL InitiateSystemShutdownA(LPSTR machine, LPSTR, DWORD, BOOL, BOOL reboot) {
    return InitiateShutdown(!machine || IsLocal(plat::AnsiToWide(machine)), reboot);
}
BOOL InitiateSystemShutdownW(LPWSTR machine, LPWSTR, DWORD, BOOL, BOOL reboot) {
    return InitiateShutdown(!machine || IsLocal(machine), reboot);
}
BOOL InitiateSystemShutdownExA(LPSTR machine, LPSTR, DWORD, BOOL, BOOL reboot, DWORD) {
    return InitiateShutdown(!machine || IsLocal(plat::AnsiToWide(machine)), reboot);
}
BOOL InitiateSystemShutdownExW(LPWSTR machine, LPWSTR, DWORD, BOOL, BOOL reboot, DWORD) {
    return InitiateShutdown(!machine || IsLocal(machine), reboot);
}

// ---- DirectSetup ----

INT DirectXSetupGetVersion(DWORD* version, DWORD* revision) {
    // Either pointer may be null, and only those given are filled.
    if (version) *version = 0x00040009;
    if (revision) *revision = 0x00000904;
    return 1;
}

namespace {
std::atomic<DSETUP_CALLBACK> gSetupCallback{nullptr};
}

INT DirectXSetupSetCallback(DSETUP_CALLBACK callback) {
    gSetupCallback = callback;
    return 0;
}

// Nothing is installed and the arguments are ignored; reporting success lets a setup program
// continue.
INT DirectXSetupA(HWND, LPSTR, DWORD) { return DSETUPERR_SUCCESS; }
INT DirectXSetupW(HWND, LPWSTR, DWORD) { return DSETUPERR_SUCCESS; }

// ---- Debugger output ----

namespace {
std::atomic<plat::DebugOutputSink> g_debugSink{nullptr};
}  // namespace

// Returns the sink that was in place. With a null sink, output depends again on the environment
// variable tested in OutputDebugStringW.
plat::DebugOutputSink plat::SetDebugOutputSink(DebugOutputSink sink) { return g_debugSink.exchange(sink); }

void OutputDebugStringW(LPCWSTR text) {
    if (!text) return;
    // The sink is read once into a local, so a change by another thread between the test and the
    // call cannot lead to calling null.
    if (plat::DebugOutputSink sink = g_debugSink.load()) {
        sink(std::wstring(text));
        return;
    }
    // Being set is what counts: any value, even an empty one, turns on output to stderr.
    if (!std::getenv("DVDSUITE_DEBUG_OUTPUT")) return;
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // With a length of -1 the count includes the terminator, so 1 means empty text and 0 a failed
    // conversion; neither leaves anything to print.
    if (n <= 1) return;
    std::string narrow(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), n, nullptr, nullptr);
    std::fputs(narrow.c_str(), stderr);
}

// Converts and passes on to the wide version, so the sink and the environment variable are handled
// in one place.
void OutputDebugStringA(LPCSTR text) {
    if (!text) return;
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 0) return;
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    // n counts the terminator written by the conversion, and the string keeps its own, so the
    // extra one is dropped.
    wide.resize(static_cast<size_t>(n - 1));
    OutputDebugStringW(wide.c_str());
}
