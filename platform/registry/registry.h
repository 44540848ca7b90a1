// The registry: HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT (a view of
// HKEY_LOCAL_MACHINE\Software\Classes) and HKEY_USERS, kept as files under the settings
// root (see hive.h for the format and the locking). Key and value names compare ignoring
// case and keep the case they were created with.
//
// The calls follow Windows: results are LONG error codes (the last error is not touched),
// buffer sizes of the W calls count bytes of wchar_t data (4 per character here) and
// character counts exclude the terminator where Windows' do. The A calls take and return
// text in the ANSI code page; string values (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are
// stored as wide text and converted on the way in and out, so a value written through one
// form reads back through the other.
//
// Opened keys are handles in the process handle table; a handle whose key was deleted
// (by this or another process) answers ERROR_KEY_DELETED, even when a key of the same
// name was created again since. Writes reach the hive file before the call returns, so
// RegFlushKey has nothing left to do.
#pragma once

#include <cstddef>

#include "platform/base/errors.h"

typedef DWORD REGSAM;
typedef LONG LSTATUS;
typedef FILETIME* PFILETIME;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)((LONG)0x80000000))
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)((LONG)0x80000001))
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
#define HKEY_USERS ((HKEY)(ULONG_PTR)((LONG)0x80000003))
#define HKEY_PERFORMANCE_DATA ((HKEY)(ULONG_PTR)((LONG)0x80000004))
#define HKEY_CURRENT_CONFIG ((HKEY)(ULONG_PTR)((LONG)0x80000005))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_QWORD 11
#define REG_QWORD_LITTLE_ENDIAN 11

#define REG_OPTION_RESERVED 0x00000000L
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_OPTION_CREATE_LINK 0x00000002L
#define REG_OPTION_BACKUP_RESTORE 0x00000004L
#define REG_OPTION_OPEN_LINK 0x00000008L

#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

#ifndef DELETE
#define DELETE 0x00010000L
#endif
#ifndef READ_CONTROL
#define READ_CONTROL 0x00020000L
#endif
#ifndef WRITE_DAC
#define WRITE_DAC 0x00040000L
#endif
#ifndef WRITE_OWNER
#define WRITE_OWNER 0x00080000L
#endif
#ifndef SYNCHRONIZE
#define SYNCHRONIZE 0x00100000L
#endif
#ifndef STANDARD_RIGHTS_READ
#define STANDARD_RIGHTS_READ READ_CONTROL
#endif
#ifndef STANDARD_RIGHTS_WRITE
#define STANDARD_RIGHTS_WRITE READ_CONTROL
#endif
#ifndef STANDARD_RIGHTS_EXECUTE
#define STANDARD_RIGHTS_EXECUTE READ_CONTROL
#endif
#ifndef STANDARD_RIGHTS_REQUIRED
#define STANDARD_RIGHTS_REQUIRED 0x000F0000L
#endif
#ifndef STANDARD_RIGHTS_ALL
#define STANDARD_RIGHTS_ALL 0x001F0000L
#endif
#ifndef MAXIMUM_ALLOWED
#define MAXIMUM_ALLOWED 0x02000000L
#endif
#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000L
#endif
#ifndef GENERIC_WRITE
#define GENERIC_WRITE 0x40000000L
#endif
#ifndef GENERIC_EXECUTE
#define GENERIC_EXECUTE 0x20000000L
#endif
#ifndef GENERIC_ALL
#define GENERIC_ALL 0x10000000L
#endif

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_32KEY 0x0200
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_RES 0x0300
#define KEY_READ 0x20019
#define KEY_EXECUTE 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#define RRF_RT_ANY 0x0000ffff

// ---- wide forms ----
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                     PHKEY phkResult, LPDWORD lpdwDisposition);
LONG RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult);
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData);
LONG RegQueryValueW(HKEY hKey, LPCWSTR lpSubKey, LPWSTR lpData, PLONG lpcbData);
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData);
LONG RegSetValueW(HKEY hKey, LPCWSTR lpSubKey, DWORD dwType, LPCWSTR lpData, DWORD cbData);
LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
LONG RegDeleteKeyExW(HKEY hKey, LPCWSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);
LSTATUS SHDeleteKeyW(HKEY hKey, LPCWSTR pszSubKey);
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPWSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
LONG RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName);
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName,
                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LONG RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                      LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);

// ---- ANSI forms ----
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LONG RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, const LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                     PHKEY phkResult, LPDWORD lpdwDisposition);
LONG RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData);
LONG RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, PLONG lpcbData);
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData);
LONG RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD cbData);
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
LONG RegDeleteKeyExA(HKEY hKey, LPCSTR lpSubKey, REGSAM samDesired, DWORD Reserved);
LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);
LSTATUS SHDeleteKeyA(HKEY hKey, LPCSTR pszSubKey);
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved,
                   LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime);
LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName);
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);
LONG RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                      LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                      LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                      LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);

LONG RegCloseKey(HKEY hKey);
LONG RegFlushKey(HKEY hKey);

// ---- overloads in place of the UNICODE macros ----
inline LONG RegOpenKeyEx(HKEY k, LPCSTR s, DWORD o, REGSAM sam, PHKEY r) { return RegOpenKeyExA(k, s, o, sam, r); }
inline LONG RegOpenKeyEx(HKEY k, LPCWSTR s, DWORD o, REGSAM sam, PHKEY r) { return RegOpenKeyExW(k, s, o, sam, r); }
inline LONG RegOpenKey(HKEY k, LPCSTR s, PHKEY r) { return RegOpenKeyA(k, s, r); }
inline LONG RegOpenKey(HKEY k, LPCWSTR s, PHKEY r) { return RegOpenKeyW(k, s, r); }
inline LONG RegCreateKeyEx(HKEY k, LPCSTR s, DWORD res, LPSTR c, DWORD o, REGSAM sam,
                           const LPSECURITY_ATTRIBUTES sa, PHKEY r, LPDWORD d) {
    return RegCreateKeyExA(k, s, res, c, o, sam, sa, r, d);
}
inline LONG RegCreateKeyEx(HKEY k, LPCWSTR s, DWORD res, LPWSTR c, DWORD o, REGSAM sam,
                           const LPSECURITY_ATTRIBUTES sa, PHKEY r, LPDWORD d) {
    return RegCreateKeyExW(k, s, res, c, o, sam, sa, r, d);
}
inline LONG RegCreateKey(HKEY k, LPCSTR s, PHKEY r) { return RegCreateKeyA(k, s, r); }
inline LONG RegCreateKey(HKEY k, LPCWSTR s, PHKEY r) { return RegCreateKeyW(k, s, r); }
inline LONG RegQueryValueEx(HKEY k, LPCSTR n, LPDWORD res, LPDWORD t, LPBYTE d, LPDWORD cb) {
    return RegQueryValueExA(k, n, res, t, d, cb);
}
inline LONG RegQueryValueEx(HKEY k, LPCWSTR n, LPDWORD res, LPDWORD t, LPBYTE d, LPDWORD cb) {
    return RegQueryValueExW(k, n, res, t, d, cb);
}
inline LONG RegQueryValue(HKEY k, LPCSTR s, LPSTR d, PLONG cb) { return RegQueryValueA(k, s, d, cb); }
inline LONG RegQueryValue(HKEY k, LPCWSTR s, LPWSTR d, PLONG cb) { return RegQueryValueW(k, s, d, cb); }
inline LONG RegSetValueEx(HKEY k, LPCSTR n, DWORD res, DWORD t, const BYTE* d, DWORD cb) {
    return RegSetValueExA(k, n, res, t, d, cb);
}
inline LONG RegSetValueEx(HKEY k, LPCWSTR n, DWORD res, DWORD t, const BYTE* d, DWORD cb) {
    return RegSetValueExW(k, n, res, t, d, cb);
}
inline LONG RegSetValue(HKEY k, LPCSTR s, DWORD t, LPCSTR d, DWORD cb) { return RegSetValueA(k, s, t, d, cb); }
inline LONG RegSetValue(HKEY k, LPCWSTR s, DWORD t, LPCWSTR d, DWORD cb) { return RegSetValueW(k, s, t, d, cb); }
inline LONG RegDeleteValue(HKEY k, LPCSTR n) { return RegDeleteValueA(k, n); }
inline LONG RegDeleteValue(HKEY k, LPCWSTR n) { return RegDeleteValueW(k, n); }
inline LONG RegDeleteKey(HKEY k, LPCSTR s) { return RegDeleteKeyA(k, s); }
inline LONG RegDeleteKey(HKEY k, LPCWSTR s) { return RegDeleteKeyW(k, s); }
inline LONG RegDeleteKeyEx(HKEY k, LPCSTR s, REGSAM sam, DWORD r) { return RegDeleteKeyExA(k, s, sam, r); }
inline LONG RegDeleteKeyEx(HKEY k, LPCWSTR s, REGSAM sam, DWORD r) { return RegDeleteKeyExW(k, s, sam, r); }
inline LONG RegDeleteTree(HKEY k, LPCSTR s) { return RegDeleteTreeA(k, s); }
inline LONG RegDeleteTree(HKEY k, LPCWSTR s) { return RegDeleteTreeW(k, s); }
inline LSTATUS SHDeleteKey(HKEY k, LPCSTR s) { return SHDeleteKeyA(k, s); }
inline LSTATUS SHDeleteKey(HKEY k, LPCWSTR s) { return SHDeleteKeyW(k, s); }
inline LONG RegEnumKeyEx(HKEY k, DWORD i, LPSTR n, LPDWORD cch, LPDWORD res, LPSTR c, LPDWORD cc,
                         PFILETIME t) {
    return RegEnumKeyExA(k, i, n, cch, res, c, cc, t);
}
inline LONG RegEnumKeyEx(HKEY k, DWORD i, LPWSTR n, LPDWORD cch, LPDWORD res, LPWSTR c, LPDWORD cc,
                         PFILETIME t) {
    return RegEnumKeyExW(k, i, n, cch, res, c, cc, t);
}
inline LONG RegEnumKey(HKEY k, DWORD i, LPSTR n, DWORD cch) { return RegEnumKeyA(k, i, n, cch); }
inline LONG RegEnumKey(HKEY k, DWORD i, LPWSTR n, DWORD cch) { return RegEnumKeyW(k, i, n, cch); }
inline LONG RegEnumValue(HKEY k, DWORD i, LPSTR n, LPDWORD cch, LPDWORD res, LPDWORD t, LPBYTE d,
                         LPDWORD cb) {
    return RegEnumValueA(k, i, n, cch, res, t, d, cb);
}
inline LONG RegEnumValue(HKEY k, DWORD i, LPWSTR n, LPDWORD cch, LPDWORD res, LPDWORD t, LPBYTE d,
                         LPDWORD cb) {
    return RegEnumValueW(k, i, n, cch, res, t, d, cb);
}
inline LONG RegQueryInfoKey(HKEY k, LPSTR c, LPDWORD cc, LPDWORD r, LPDWORD ns, LPDWORD ms,
                            LPDWORD mc, LPDWORD nv, LPDWORD mvn, LPDWORD mv, LPDWORD sd,
                            PFILETIME t) {
    return RegQueryInfoKeyA(k, c, cc, r, ns, ms, mc, nv, mvn, mv, sd, t);
}
inline LONG RegQueryInfoKey(HKEY k, LPWSTR c, LPDWORD cc, LPDWORD r, LPDWORD ns, LPDWORD ms,
                            LPDWORD mc, LPDWORD nv, LPDWORD mvn, LPDWORD mv, LPDWORD sd,
                            PFILETIME t) {
    return RegQueryInfoKeyW(k, c, cc, r, ns, ms, mc, nv, mvn, mv, sd, t);
}

// A null name or sub-key (the key's default value, the key itself) picks the build's
// text form, as the UNICODE macros would.
#ifdef UNICODE
#define PLAT_REG_TCHAR_SUFFIX(f) f##W
#else
#define PLAT_REG_TCHAR_SUFFIX(f) f##A
#endif
static inline LONG RegQueryValueEx(HKEY k, std::nullptr_t, LPDWORD res, LPDWORD t, LPBYTE d, LPDWORD cb) {
    return PLAT_REG_TCHAR_SUFFIX(RegQueryValueEx)(k, nullptr, res, t, d, cb);
}
static inline LONG RegSetValueEx(HKEY k, std::nullptr_t, DWORD res, DWORD t, const BYTE* d, DWORD cb) {
    return PLAT_REG_TCHAR_SUFFIX(RegSetValueEx)(k, nullptr, res, t, d, cb);
}
static inline LONG RegOpenKeyEx(HKEY k, std::nullptr_t, DWORD o, REGSAM sam, PHKEY r) {
    return PLAT_REG_TCHAR_SUFFIX(RegOpenKeyEx)(k, nullptr, o, sam, r);
}
static inline LONG RegDeleteTree(HKEY k, std::nullptr_t) { return PLAT_REG_TCHAR_SUFFIX(RegDeleteTree)(k, nullptr); }
static inline LONG RegDeleteValue(HKEY k, std::nullptr_t) { return PLAT_REG_TCHAR_SUFFIX(RegDeleteValue)(k, nullptr); }
#undef PLAT_REG_TCHAR_SUFFIX

namespace plat {
// Drops every hive's in-memory copy, so the next call reads the files again (tests use
// it to check what really reached the disk).
void RegistryForgetCache();
}  // namespace plat
