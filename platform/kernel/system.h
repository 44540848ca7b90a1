// System queries: the Windows version this layer reports, processors and memory, the
// system folders, computer and user names, environment variables, the user's groups and
// privileges, shutting the machine down, and DirectSetup's version query.
//
// The version reported is Windows XP Service Pack 3 (5.1, build 2600); it is defined in
// one place (system.cpp, kReportedVersion).
//
// Power control: ExitWindowsEx and InitiateSystemShutdown(Ex) power the machine off or
// restart it (through `systemctl poweroff|reboot`, run without a shell) only when the
// settings file "system.ini" under the settings root holds the line "AllowPowerControl=1".
// Otherwise they log the request to standard error and return success without acting.
#pragma once

#include <string>
#include <vector>

#include "platform/base/errors.h"

// Repeating an identical typedef is allowed, so these may also come from other headers.
typedef ULONGLONG DWORDLONG;
typedef BOOL* PBOOL;

// ---- Version ----

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 0x1
#define VER_NT_DOMAIN_CONTROLLER 0x2
#define VER_NT_SERVER 0x3
#define VER_SUITE_SINGLEUSERTS 0x100
#define VER_SUITE_PERSONAL 0x200

#define VER_MINORVERSION 0x1
#define VER_MAJORVERSION 0x2
#define VER_BUILDNUMBER 0x4
#define VER_PLATFORMID 0x8
#define VER_SERVICEPACKMINOR 0x10
#define VER_SERVICEPACKMAJOR 0x20
#define VER_SUITENAME 0x40
#define VER_PRODUCT_TYPE 0x80
#define VER_EQUAL 1
#define VER_GREATER 2
#define VER_GREATER_EQUAL 3
#define VER_LESS 4
#define VER_LESS_EQUAL 5
#define VER_AND 6
#define VER_OR 7
#define ERROR_OLD_WIN_VERSION 1150L
#define ERROR_BAD_ARGUMENTS 160L
#define ERROR_INVALID_LEVEL 124L
#define ERROR_NO_SUCH_PRIVILEGE 1313L
#define ERROR_NOT_ALL_ASSIGNED 1300L

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
struct OSVERSIONINFOEXW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
// The narrow records keep their Windows sizes; the wide ones are larger here as WCHAR is
// 32 bits, and each function accepts exactly its own record sizes.
static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOEXA) == 156);
typedef OSVERSIONINFOA* LPOSVERSIONINFOA;
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;
typedef OSVERSIONINFOEXA* LPOSVERSIONINFOEXA;
typedef OSVERSIONINFOEXW* LPOSVERSIONINFOEXW;
#ifdef UNICODE
typedef OSVERSIONINFOW OSVERSIONINFO;
typedef OSVERSIONINFOEXW OSVERSIONINFOEX;
#else
typedef OSVERSIONINFOA OSVERSIONINFO;
typedef OSVERSIONINFOEXA OSVERSIONINFOEX;
#endif
typedef OSVERSIONINFO* LPOSVERSIONINFO;

// Takes OSVERSIONINFO or OSVERSIONINFOEX (told apart by dwOSVersionInfoSize); another
// size fails with ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionExA(LPOSVERSIONINFOA info);
BOOL GetVersionExW(LPOSVERSIONINFOW info);
inline BOOL GetVersionEx(LPOSVERSIONINFOA info) { return GetVersionExA(info); }
inline BOOL GetVersionEx(LPOSVERSIONINFOW info) { return GetVersionExW(info); }
inline BOOL GetVersionEx(LPOSVERSIONINFOEXA info) { return GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(info)); }
inline BOOL GetVersionEx(LPOSVERSIONINFOEXW info) { return GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(info)); }
// (build << 16) | (minor << 8) | major.
DWORD GetVersion();
ULONGLONG VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition);
// FALSE with ERROR_OLD_WIN_VERSION when the reported version does not meet the test.
BOOL VerifyVersionInfoA(LPOSVERSIONINFOEXA info, DWORD typeMask, DWORDLONG conditionMask);
BOOL VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask);
inline BOOL VerifyVersionInfo(LPOSVERSIONINFOEXA i, DWORD t, ULONGLONG c) { return VerifyVersionInfoA(i, t, c); }
inline BOOL VerifyVersionInfo(LPOSVERSIONINFOEXW i, DWORD t, ULONGLONG c) { return VerifyVersionInfoW(i, t, c); }

BOOL IsWow64Process(HANDLE process, PBOOL wow64Process);

// ---- Processors and memory ----

#define PROCESSOR_ARCHITECTURE_INTEL 0
#define PROCESSOR_INTEL_PENTIUM 586

struct SYSTEM_INFO {
    union {
        DWORD dwOemId;
        struct {
            WORD wProcessorArchitecture;
            WORD wReserved;
        };
    };
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
typedef SYSTEM_INFO* LPSYSTEM_INFO;
void GetSystemInfo(LPSYSTEM_INFO info);
void GetNativeSystemInfo(LPSYSTEM_INFO info);

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
};
typedef MEMORYSTATUS* LPMEMORYSTATUS;
struct MEMORYSTATUSEX {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    DWORDLONG ullTotalPhys;
    DWORDLONG ullAvailPhys;
    DWORDLONG ullTotalPageFile;
    DWORDLONG ullAvailPageFile;
    DWORDLONG ullTotalVirtual;
    DWORDLONG ullAvailVirtual;
    DWORDLONG ullAvailExtendedVirtual;
};
static_assert(sizeof(MEMORYSTATUSEX) == 64);
typedef MEMORYSTATUSEX* LPMEMORYSTATUSEX;
// Sizes above 4 GiB are reported as 0xFFFFFFFF, as a 32-bit process sees them.
void GlobalMemoryStatus(LPMEMORYSTATUS buffer);
// dwLength must be sizeof(MEMORYSTATUSEX), else FALSE with ERROR_INVALID_PARAMETER.
BOOL GlobalMemoryStatusEx(LPMEMORYSTATUSEX buffer);

// ---- Folders and names ----

// "windows" and "windows\system32" under the settings root, created on use, as Windows
// paths. Return the length without terminator, or the size needed with it when the
// buffer is too small.
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetWindowsDirectoryW(LPWSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryW(LPWSTR buffer, UINT size);
inline UINT GetWindowsDirectory(LPSTR b, UINT n) { return GetWindowsDirectoryA(b, n); }
inline UINT GetWindowsDirectory(LPWSTR b, UINT n) { return GetWindowsDirectoryW(b, n); }
inline UINT GetSystemDirectory(LPSTR b, UINT n) { return GetSystemDirectoryA(b, n); }
inline UINT GetSystemDirectory(LPWSTR b, UINT n) { return GetSystemDirectoryW(b, n); }

#define MAX_COMPUTERNAME_LENGTH 15
#define UNLEN 256
// The host name, upper-cased and cut to 15 characters as a NetBIOS name. *size holds
// the buffer size in characters; on success it becomes the length without terminator,
// on ERROR_BUFFER_OVERFLOW the size needed with it.
BOOL GetComputerNameA(LPSTR buffer, LPDWORD size);
BOOL GetComputerNameW(LPWSTR buffer, LPDWORD size);
inline BOOL GetComputerName(LPSTR b, LPDWORD n) { return GetComputerNameA(b, n); }
inline BOOL GetComputerName(LPWSTR b, LPDWORD n) { return GetComputerNameW(b, n); }
// The login name of the effective user; *size becomes the length with terminator
// (ERROR_INSUFFICIENT_BUFFER with the size needed when too small).
BOOL GetUserNameA(LPSTR buffer, LPDWORD size);
BOOL GetUserNameW(LPWSTR buffer, LPDWORD size);
inline BOOL GetUserName(LPSTR b, LPDWORD n) { return GetUserNameA(b, n); }
inline BOOL GetUserName(LPWSTR b, LPDWORD n) { return GetUserNameW(b, n); }

// ---- Environment ----
// Names match exactly first, then without regard to ASCII case, as on Windows.
// "SystemRoot", "windir", "COMPUTERNAME" and "USERNAME" are answered when the
// environment does not hold them.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// A null value removes the variable.
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
// Replaces each %NAME% that names a variable; others stay as written. Returns the
// characters needed including the terminator (the text is written only when it fits).
DWORD ExpandEnvironmentStringsA(LPCSTR source, LPSTR destination, DWORD size);
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);
inline DWORD GetEnvironmentVariable(LPCSTR n, LPSTR b, DWORD s) { return GetEnvironmentVariableA(n, b, s); }
inline DWORD GetEnvironmentVariable(LPCWSTR n, LPWSTR b, DWORD s) { return GetEnvironmentVariableW(n, b, s); }
inline BOOL SetEnvironmentVariable(LPCSTR n, LPCSTR v) { return SetEnvironmentVariableA(n, v); }
inline BOOL SetEnvironmentVariable(LPCWSTR n, LPCWSTR v) { return SetEnvironmentVariableW(n, v); }
inline DWORD ExpandEnvironmentStrings(LPCSTR s, LPSTR d, DWORD n) { return ExpandEnvironmentStringsA(s, d, n); }
inline DWORD ExpandEnvironmentStrings(LPCWSTR s, LPWSTR d, DWORD n) { return ExpandEnvironmentStringsW(s, d, n); }

// ---- Users, groups and privileges ----
// An administrator is root or a member of the Unix group "sudo" or "wheel". Such a user
// is in the local group "Administrators"; every user is in "Users"; the user's Unix
// groups are listed under their own names as well.

typedef DWORD NET_API_STATUS;
#define NERR_Success 0
#define NERR_UserNotFound 2221
#define MAX_PREFERRED_LENGTH ((DWORD)-1)
#define LG_INCLUDE_INDIRECT 0x0001
struct LOCALGROUP_USERS_INFO_0 {
    LPWSTR lgrui0_name;
};
// Level 0 only. The buffer is one block freed with NetApiBufferFree.
NET_API_STATUS NetUserGetLocalGroups(LPCWSTR serverName, LPCWSTR userName, DWORD level, DWORD flags,
                                     LPBYTE* buffer, DWORD preferredMaxLength, LPDWORD entriesRead,
                                     LPDWORD totalEntries);
NET_API_STATUS NetApiBufferFree(LPVOID buffer);

struct SID_IDENTIFIER_AUTHORITY {
    BYTE Value[6];
};
typedef SID_IDENTIFIER_AUTHORITY* PSID_IDENTIFIER_AUTHORITY;
#define SECURITY_NULL_SID_AUTHORITY {{0, 0, 0, 0, 0, 0}}
#define SECURITY_WORLD_SID_AUTHORITY {{0, 0, 0, 0, 0, 1}}
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
#define SECURITY_WORLD_RID 0x00000000L
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020L
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220L
#define DOMAIN_ALIAS_RID_USERS 0x00000221L
typedef void* PSID;
BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE subAuthorityCount, DWORD sub0,
                              DWORD sub1, DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6,
                              DWORD sub7, PSID* sid);
PVOID FreeSid(PSID sid);
BOOL IsValidSid(PSID sid);
// TokenHandle null means the calling thread's own token.
BOOL CheckTokenMembership(HANDLE tokenHandle, PSID sidToCheck, PBOOL isMember);
BOOL IsUserAnAdmin();

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
typedef LUID* PLUID;
struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};
struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[1];
};
typedef TOKEN_PRIVILEGES* PTOKEN_PRIVILEGES;
#define SE_PRIVILEGE_ENABLED 0x00000002L
#define TOKEN_ADJUST_PRIVILEGES 0x0020
#define TOKEN_QUERY 0x0008
#define SE_SHUTDOWN_NAME "SeShutdownPrivilege"
#define SE_BACKUP_NAME "SeBackupPrivilege"
#define SE_RESTORE_NAME "SeRestorePrivilege"
#define SE_DEBUG_NAME "SeDebugPrivilege"
#define SE_REMOTE_SHUTDOWN_NAME "SeRemoteShutdownPrivilege"
#define SE_LOAD_DRIVER_NAME "SeLoadDriverPrivilege"
#define SE_SECURITY_NAME "SeSecurityPrivilege"

// A token handle (closed with CloseHandle). Privileges adjusted through it are recorded
// and always granted.
BOOL OpenProcessToken(HANDLE processHandle, DWORD desiredAccess, PHANDLE tokenHandle);
BOOL LookupPrivilegeValueA(LPCSTR systemName, LPCSTR name, PLUID luid);
BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid);
inline BOOL LookupPrivilegeValue(LPCSTR s, LPCSTR n, PLUID l) { return LookupPrivilegeValueA(s, n, l); }
inline BOOL LookupPrivilegeValue(LPCWSTR s, LPCWSTR n, PLUID l) { return LookupPrivilegeValueW(s, n, l); }
BOOL AdjustTokenPrivileges(HANDLE tokenHandle, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState,
                           DWORD bufferLength, PTOKEN_PRIVILEGES previousState, PDWORD returnLength);

// ---- Shutting down ----

#define EWX_LOGOFF 0x00000000
#define EWX_SHUTDOWN 0x00000001
#define EWX_REBOOT 0x00000002
#define EWX_FORCE 0x00000004
#define EWX_POWEROFF 0x00000008
#define EWX_FORCEIFHUNG 0x00000010
#define SHUTDOWN_FORCE_OTHERS 0x00000001
#define SHUTDOWN_RESTART 0x00000004
#define SHUTDOWN_POWEROFF 0x00000008

BOOL ExitWindowsEx(UINT flags, DWORD reason);

// System parameters: only the screen-saver-active and power-off-active switches are kept
// (per process, each starting on; SPIF_UPDATEINIFILE is accepted but nothing is stored).
// Any other action fails with ERROR_INVALID_PARAMETER.
#define SPI_GETSCREENSAVEACTIVE 0x0010
#define SPI_SETSCREENSAVEACTIVE 0x0011
#define SPI_GETPOWEROFFACTIVE 0x0054
#define SPI_SETPOWEROFFACTIVE 0x0056
#define SPIF_UPDATEINIFILE 0x0001
#define SPIF_SENDCHANGE 0x0002
BOOL SystemParametersInfoW(UINT action, UINT param, PVOID data, UINT winIni);
inline BOOL SystemParametersInfo(UINT action, UINT param, PVOID data, UINT winIni) {
    return SystemParametersInfoW(action, param, data, winIni);
}
BOOL InitiateSystemShutdownA(LPSTR machineName, LPSTR message, DWORD timeout, BOOL forceAppsClosed,
                             BOOL rebootAfterShutdown);
BOOL InitiateSystemShutdownW(LPWSTR machineName, LPWSTR message, DWORD timeout, BOOL forceAppsClosed,
                             BOOL rebootAfterShutdown);
BOOL InitiateSystemShutdownExA(LPSTR machineName, LPSTR message, DWORD timeout, BOOL forceAppsClosed,
                               BOOL rebootAfterShutdown, DWORD reason);
BOOL InitiateSystemShutdownExW(LPWSTR machineName, LPWSTR message, DWORD timeout, BOOL forceAppsClosed,
                               BOOL rebootAfterShutdown, DWORD reason);

// ---- DirectSetup ----

#define DSETUPERR_SUCCESS 0
#define DSETUPERR_SUCCESS_RESTART 1
#define DSETUP_DDRAWDRV 0x00000008
#define DSETUP_DSOUNDDRV 0x00000010
#define DSETUP_DXCORE 0x00010000
#define DSETUP_DIRECTX (DSETUP_DXCORE | DSETUP_DDRAWDRV | DSETUP_DSOUNDDRV)
typedef DWORD (*DSETUP_CALLBACK)(DWORD reason, DWORD msgType, LPSTR message, LPSTR name, void* info);
// Reports DirectX 9.0c: version 0x00040009, revision 0x00000904. Non-zero on success.
INT DirectXSetupGetVersion(DWORD* version, DWORD* revision);
INT DirectXSetupSetCallback(DSETUP_CALLBACK callback);
// Nothing needs installing: DSETUPERR_SUCCESS.
INT DirectXSetupA(HWND window, LPSTR rootPath, DWORD flags);
INT DirectXSetupW(HWND window, LPWSTR rootPath, DWORD flags);

// ---- Debugger output ----
// No debugger listens here: the text goes to the sink the process installed, else to
// standard error when the environment variable DVDSUITE_DEBUG_OUTPUT is set, else nowhere.
// The text is passed on as given (no line feed is added). ANSI text is taken in the ANSI
// code page.
void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);
inline void OutputDebugString(LPCSTR text) { OutputDebugStringA(text); }
inline void OutputDebugString(LPCWSTR text) { OutputDebugStringW(text); }

namespace plat {

// Receives every OutputDebugString text (null: back to the default). Returns the previous
// sink.
typedef void (*DebugOutputSink)(const std::wstring& text);
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

// The shutdown action, replaceable so that tests can watch it: receives the argument
// vector ("systemctl", "poweroff"|"reboot") and returns whether it started. Returns the
// previous runner.
typedef bool (*ShutdownRunner)(const std::vector<std::string>& argv);
ShutdownRunner SetShutdownRunner(ShutdownRunner runner);

// Whether the settings allow powering off or restarting the machine.
bool PowerControlAllowed();

// The privileges adjusted so far (their LUIDs' low parts), for diagnostics and tests.
std::vector<DWORD> AdjustedPrivileges();

// True when the effective user counts as an administrator (see above).
bool UserIsAdministrator();

}  // namespace plat
