// Windows paths over the Linux file system.
//
// Every file function of the layer takes Windows-style paths: '\' and '/' both separate,
// "X:" resolves through the drive table (drivetable.h; "C:" is "/" unless the table says
// otherwise), relative paths resolve against the process's Windows-style current folder,
// and "." and ".." are folded. Names are looked up without regard to case: when a
// component does not exist as written but an entry differing only in case does, that
// entry is used, so code written for a case-insensitive file system finds its files.
// UNC paths ("\\server\share") fail with ERROR_BAD_PATHNAME; device-namespace paths
// ("\\.\NAME") are opened by CreateFile through the registered DeviceOpeners.
//
// Narrow ("A") paths are in the ANSI code page and are converted to wide first.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/errors.h"

namespace plat {

// The file-system path (UTF-8) for a Windows path, or "" with the last error set
// (ERROR_PATH_NOT_FOUND for an unknown drive or an empty path, ERROR_BAD_PATHNAME for UNC
// and device paths, ERROR_INVALID_NAME for wildcards and other characters Windows refuses,
// ERROR_NOT_READY for a drive letter that names an optical device).
std::string ToNativePath(std::wstring_view windowsPath);
std::string ToNativePath(std::string_view ansiWindowsPath);

// The Windows path for a file-system path: under a folder-mapped drive letter it maps back
// to that letter (the longest matching folder wins), else "C:\..." (the letter mapped to
// "/"). Relative paths are taken from the current folder.
std::wstring ToWindowsPath(const std::string& nativePath);

// The full, normalised Windows path ("C:\a\b") for a Windows path, without touching the
// file system; "" with the last error set when the path cannot be parsed.
std::wstring FullWindowsPath(std::wstring_view windowsPath);

// The path as the user knows it, for showing in a window or a message: a full path on a
// folder drive becomes its file-system path ("C:\home\me\a.mpg" -> "/home/me/a.mpg",
// "X:\b" with X mapped to /srv -> "/srv/b"), with the names' case as they stand on the disk.
// A path on an optical drive, a relative path, a bare name and anything that cannot be
// resolved are shown as given.
std::wstring DisplayPath(std::wstring_view windowsPath);

// The Windows path for a path the user typed or was shown: a file-system path
// ("/home/me/a.mpg") maps back through the drive table, "~" and "~/..." name the home folder;
// anything else ("C:\...", a relative name) is returned as given.
std::wstring PathFromDisplay(std::wstring_view text);

// True for "\\.\..." (and "//./..."): a device-namespace path for DeviceOpeners.
bool IsDevicePath(std::wstring_view windowsPath);

// The ANSI code page <-> wide conversions used for every narrow path in this layer.
std::wstring PathAnsiToWide(std::string_view text);
std::string PathWideToAnsi(std::wstring_view text);

// Case folding used for file-name comparisons (simple upper-case mapping of the Latin,
// Greek, Cyrillic and full-width Latin letters, as a Windows file system compares).
wchar_t FoldNameChar(wchar_t c);
bool NamesEqualNoCase(std::wstring_view a, std::wstring_view b);

// Copies a result string to a caller's buffer with the Windows rule: on success the
// length without the terminator, else (buffer too small) the size needed with it.
DWORD CopyPathOut(const std::wstring& text, DWORD bufferLength, wchar_t* buffer);
DWORD CopyPathOut(const std::string& text, DWORD bufferLength, char* buffer);

}  // namespace plat

DWORD GetCurrentDirectoryA(DWORD bufferLength, LPSTR buffer);
DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL SetCurrentDirectoryA(LPCSTR path);
BOOL SetCurrentDirectoryW(LPCWSTR path);
DWORD GetFullPathNameA(LPCSTR fileName, DWORD bufferLength, LPSTR buffer, LPSTR* filePart);
DWORD GetFullPathNameW(LPCWSTR fileName, DWORD bufferLength, LPWSTR buffer, LPWSTR* filePart);
// Short (8.3) names do not exist here: both return the path as given once it exists.
DWORD GetShortPathNameA(LPCSTR longPath, LPSTR shortPath, DWORD bufferLength);
DWORD GetShortPathNameW(LPCWSTR longPath, LPWSTR shortPath, DWORD bufferLength);
DWORD GetLongPathNameA(LPCSTR shortPath, LPSTR longPath, DWORD bufferLength);
DWORD GetLongPathNameW(LPCWSTR shortPath, LPWSTR longPath, DWORD bufferLength);

inline DWORD GetCurrentDirectory(DWORD n, LPSTR b) { return GetCurrentDirectoryA(n, b); }
inline DWORD GetCurrentDirectory(DWORD n, LPWSTR b) { return GetCurrentDirectoryW(n, b); }
inline BOOL SetCurrentDirectory(LPCSTR p) { return SetCurrentDirectoryA(p); }
inline BOOL SetCurrentDirectory(LPCWSTR p) { return SetCurrentDirectoryW(p); }
inline DWORD GetFullPathName(LPCSTR f, DWORD n, LPSTR b, LPSTR* part) {
    return GetFullPathNameA(f, n, b, part);
}
inline DWORD GetFullPathName(LPCWSTR f, DWORD n, LPWSTR b, LPWSTR* part) {
    return GetFullPathNameW(f, n, b, part);
}
inline DWORD GetShortPathName(LPCSTR l, LPSTR s, DWORD n) { return GetShortPathNameA(l, s, n); }
inline DWORD GetShortPathName(LPCWSTR l, LPWSTR s, DWORD n) { return GetShortPathNameW(l, s, n); }
inline DWORD GetLongPathName(LPCSTR s, LPSTR l, DWORD n) { return GetLongPathNameA(s, l, n); }
inline DWORD GetLongPathName(LPCWSTR s, LPWSTR l, DWORD n) { return GetLongPathNameW(s, l, n); }
