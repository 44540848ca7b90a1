// The private-profile (INI file) functions, with Windows' rules for look-ups, listings,
// truncation and return values.
//
// Files are named by Windows paths; a name that is not a full path (no drive and no
// leading separator) lives in the Windows folder, "windows" under the settings root.
// GetProfileString/GetProfileInt/WriteProfileString work on "win.ini" there.
//
// Reading: a UTF-16LE file with a byte-order mark, a UTF-8 file with one, and a file
// without one in UTF-8 or the ANSI code page (text that is valid UTF-8 is taken as UTF-8).
// Section and key names compare ignoring case; the first of duplicate sections and of
// duplicate keys is the one read; lines starting with ';' are comments; values are
// trimmed of surrounding blanks and of one pair of surrounding quotes (" or ').
//
// Writing keeps every other line (comments, blank lines, unknown lines) as it is, and the
// file's encoding, byte-order mark and line ends. A new file is written in the ANSI code
// page with CR LF line ends, as Windows writes it, unless its text holds characters the
// ANSI code page cannot, in which case it is written as UTF-16LE with a byte-order mark
// so nothing is lost. Each write takes an advisory lock (under the settings root, keyed
// by the file's path, waited for at most 30 seconds), reads the file afresh, and replaces
// it through a new file, fsync and rename, so a crash never leaves a half-written file.
//
// A file is parsed once and its parse reused by later reads for as long as it is the same
// file: same inode, size, modification and change time (and, while those times are too
// recent to tell a change, same bytes). A write through these functions forgets the parse.
#pragma once

#include <cstdint>

#include "platform/base/errors.h"

namespace plat {
// How many times a profile file has been parsed in this process (tests and benchmarks).
uint64_t ProfileFileParses();
}  // namespace plat

DWORD GetPrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                               LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                               LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);
UINT GetPrivateProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);
UINT GetPrivateProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault, LPCSTR lpFileName);
DWORD GetPrivateProfileSectionW(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize,
                                LPCWSTR lpFileName);
DWORD GetPrivateProfileSectionA(LPCSTR lpAppName, LPSTR lpReturnedString, DWORD nSize,
                                LPCSTR lpFileName);
DWORD GetPrivateProfileSectionNamesW(LPWSTR lpszReturnBuffer, DWORD nSize, LPCWSTR lpFileName);
DWORD GetPrivateProfileSectionNamesA(LPSTR lpszReturnBuffer, DWORD nSize, LPCSTR lpFileName);
BOOL WritePrivateProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString,
                                LPCWSTR lpFileName);
BOOL WritePrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString,
                                LPCSTR lpFileName);
// lpString: "key=value" lines, each NUL-terminated, the list ending with an extra NUL.
// The section's entries are replaced by them; a null lpString deletes the section.
BOOL WritePrivateProfileSectionW(LPCWSTR lpAppName, LPCWSTR lpString, LPCWSTR lpFileName);
BOOL WritePrivateProfileSectionA(LPCSTR lpAppName, LPCSTR lpString, LPCSTR lpFileName);
// Binary data as hexadecimal text followed by a one-byte checksum (the sum of the bytes).
BOOL GetPrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct,
                              UINT uSizeStruct, LPCWSTR szFile);
BOOL GetPrivateProfileStructA(LPCSTR lpszSection, LPCSTR lpszKey, LPVOID lpStruct,
                              UINT uSizeStruct, LPCSTR szFile);
BOOL WritePrivateProfileStructW(LPCWSTR lpszSection, LPCWSTR lpszKey, LPVOID lpStruct,
                                UINT uSizeStruct, LPCWSTR szFile);
BOOL WritePrivateProfileStructA(LPCSTR lpszSection, LPCSTR lpszKey, LPVOID lpStruct,
                                UINT uSizeStruct, LPCSTR szFile);

DWORD GetProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                        LPWSTR lpReturnedString, DWORD nSize);
DWORD GetProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                        LPSTR lpReturnedString, DWORD nSize);
UINT GetProfileIntW(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault);
UINT GetProfileIntA(LPCSTR lpAppName, LPCSTR lpKeyName, INT nDefault);
BOOL WriteProfileStringW(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString);
BOOL WriteProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpString);

// Overloads in place of the UNICODE macros.
inline DWORD GetPrivateProfileString(LPCSTR a, LPCSTR k, LPCSTR d, LPSTR r, DWORD n, LPCSTR f) {
    return GetPrivateProfileStringA(a, k, d, r, n, f);
}
inline DWORD GetPrivateProfileString(LPCWSTR a, LPCWSTR k, LPCWSTR d, LPWSTR r, DWORD n, LPCWSTR f) {
    return GetPrivateProfileStringW(a, k, d, r, n, f);
}
inline UINT GetPrivateProfileInt(LPCSTR a, LPCSTR k, INT d, LPCSTR f) { return GetPrivateProfileIntA(a, k, d, f); }
inline UINT GetPrivateProfileInt(LPCWSTR a, LPCWSTR k, INT d, LPCWSTR f) { return GetPrivateProfileIntW(a, k, d, f); }
inline DWORD GetPrivateProfileSection(LPCSTR a, LPSTR r, DWORD n, LPCSTR f) {
    return GetPrivateProfileSectionA(a, r, n, f);
}
inline DWORD GetPrivateProfileSection(LPCWSTR a, LPWSTR r, DWORD n, LPCWSTR f) {
    return GetPrivateProfileSectionW(a, r, n, f);
}
inline DWORD GetPrivateProfileSectionNames(LPSTR r, DWORD n, LPCSTR f) { return GetPrivateProfileSectionNamesA(r, n, f); }
inline DWORD GetPrivateProfileSectionNames(LPWSTR r, DWORD n, LPCWSTR f) { return GetPrivateProfileSectionNamesW(r, n, f); }
inline BOOL WritePrivateProfileString(LPCSTR a, LPCSTR k, LPCSTR s, LPCSTR f) { return WritePrivateProfileStringA(a, k, s, f); }
inline BOOL WritePrivateProfileString(LPCWSTR a, LPCWSTR k, LPCWSTR s, LPCWSTR f) {
    return WritePrivateProfileStringW(a, k, s, f);
}
inline BOOL WritePrivateProfileSection(LPCSTR a, LPCSTR s, LPCSTR f) { return WritePrivateProfileSectionA(a, s, f); }
inline BOOL WritePrivateProfileSection(LPCWSTR a, LPCWSTR s, LPCWSTR f) { return WritePrivateProfileSectionW(a, s, f); }
inline BOOL GetPrivateProfileStruct(LPCSTR s, LPCSTR k, LPVOID p, UINT n, LPCSTR f) {
    return GetPrivateProfileStructA(s, k, p, n, f);
}
inline BOOL GetPrivateProfileStruct(LPCWSTR s, LPCWSTR k, LPVOID p, UINT n, LPCWSTR f) {
    return GetPrivateProfileStructW(s, k, p, n, f);
}
inline BOOL WritePrivateProfileStruct(LPCSTR s, LPCSTR k, LPVOID p, UINT n, LPCSTR f) {
    return WritePrivateProfileStructA(s, k, p, n, f);
}
inline BOOL WritePrivateProfileStruct(LPCWSTR s, LPCWSTR k, LPVOID p, UINT n, LPCWSTR f) {
    return WritePrivateProfileStructW(s, k, p, n, f);
}
inline DWORD GetProfileString(LPCSTR a, LPCSTR k, LPCSTR d, LPSTR r, DWORD n) { return GetProfileStringA(a, k, d, r, n); }
inline DWORD GetProfileString(LPCWSTR a, LPCWSTR k, LPCWSTR d, LPWSTR r, DWORD n) {
    return GetProfileStringW(a, k, d, r, n);
}
inline UINT GetProfileInt(LPCSTR a, LPCSTR k, INT d) { return GetProfileIntA(a, k, d); }
inline UINT GetProfileInt(LPCWSTR a, LPCWSTR k, INT d) { return GetProfileIntW(a, k, d); }
inline BOOL WriteProfileString(LPCSTR a, LPCSTR k, LPCSTR s) { return WriteProfileStringA(a, k, s); }
inline BOOL WriteProfileString(LPCWSTR a, LPCWSTR k, LPCWSTR s) { return WriteProfileStringW(a, k, s); }
