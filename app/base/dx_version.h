// Which DirectX the system reports: through DirectX Diagnostics, else from the versions of
// the DirectX files in the system folder.
#pragma once

#include "platform/base/types.h"

// (major << 16) | (minor << 8) | letter (1 for "a" ... 26 for "z", 0 for none); 0 when
// neither way yields a version. 0x00090000 is DirectX 9.0, 0x00080102 DirectX 8.1b.
DWORD GetDirectXVersion();
BOOL GetDirectXVersionViaDxDiag(DWORD* major, DWORD* minor, WCHAR* letter);
// Always succeeds (0.0 with no letter when no file test holds).
BOOL GetDirectXVersionViaFileVersions(DWORD* major, DWORD* minor, WCHAR* letter);

// Where the file-version way reads a file's version: (major << 48) | (minor << 32) |
// (build << 16) | revision of the file at `path`, FALSE when the file is missing or has no
// version. The default reads the file's version resource; tests put their own source in.
typedef BOOL (*DxFileVersionSource)(LPCWSTR path, ULONGLONG* version);
// Sets the source (null restores the default) and returns the previous one.
DxFileVersionSource SetDxFileVersionSource(DxFileVersionSource source);
