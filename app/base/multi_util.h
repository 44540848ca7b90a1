// System utilities used across the program: message boxes by string id, text measuring,
// the folder browser, version and component tests, shutting the machine down, error and
// version texts, and folder size, existence and deletion.
#pragma once

#include "platform/base/cstring.h"
#include "platform/base/types.h"
#include "platform/gui/gdi/gdi.h"

// Results of N_MultiUtil::DeleteFolder.
enum {
    DELETEFOLDER_DONE = 0,
    DELETEFOLDER_NOT_FOUND = 1,
    DELETEFOLDER_DRIVE_ROOT = 2,
    DELETEFOLDER_FAILED = 3,
};

class N_MultiUtil {
public:
    N_MultiUtil() = default;
    virtual ~N_MultiUtil() = default;

    // A message box with the text of string `id` (empty when missing), captioned with the
    // owner window's title.
    static int MessageBoxFromResource(HWND owner, UINT id, UINT style);
    // Stretches bitmap resource `id` over the window's whole size at (0, 0) of `dc`.
    static BOOL StretchResourceBitmap(UINT id, HDC dc, HWND wnd);
    // Half the font's widest character, measured on a memory DC compatible with `dc`.
    static BOOL GetHalfMaxCharWidth(HDC dc, LOGFONTW font, int& half);
    // One line's extent, widened by half the widest character on each side; an empty line
    // is as high as the character "鉄".
    static BOOL MeasureTextLine(SIZE& size, HDC dc, LOGFONTW font, LPCWSTR text);
    // Several lines separated by CR LF, CR or LF: the widest line by the lines' heights.
    static BOOL MeasureText(SIZE& size, HDC dc, LOGFONTW font, LPCWSTR text);
    // The shell's folder dialog; `path` (MAX_PATH characters) holds the initial folder and
    // receives the chosen one. TRUE when a folder was chosen.
    static BOOL BrowseForFolder(LPWSTR path, LPCWSTR title, HWND owner);
    static BOOL IsOSVersionAtLeast(DWORD major9x, DWORD minor9x, DWORD majorNT, DWORD minorNT,
                                   DWORD servicePackNT);
    // Powers off (TRUE) or restarts the machine; the platform acts only when its settings
    // allow power control.
    static void ShutdownWindows(BOOL powerOff);
    static BOOL IsDirectX9Installed();
    static BOOL IsDirectShowAvailable();
    static void GetLastErrorText(CString& text);
    // A string-table text before its first line feed (prompt) or after it (tip).
    static void LoadStringPrompt(UINT id, CString& text);
    static void LoadStringTip(UINT id, CString& text);
    // "FileVersion" (fileVersion TRUE) or "ProductVersion" of a file's version resource;
    // `path` null names the program's own file.
    static void GetFileVersionString(CString& text, LPCWSTR path, BOOL fileVersion);
    // Bytes of every file below the folder; symbolic links count as entries of no size.
    static ULONGLONG GetFolderSize(LPCWSTR folder);
    static BOOL PathExists(LPCWSTR path);
    // Deletes the folder's content (and the folder itself with `removeSelf`); a symbolic link
    // is removed as an entry, never followed. Returns a DELETEFOLDER_* result.
    static int DeleteFolder(LPCWSTR folder, BOOL removeSelf);
};
