/*
 * Static helpers over Win32, the shell and COM that keep no state between calls. Text measuring is
 * layered: several lines are measured one at a time, and each line adds padding taken from the
 * font's widest character. The folder functions share one path form without trailing separators
 * and walk subfolders by calling themselves. Results come back through reference or buffer
 * parameters, and most failures show as FALSE, zero or an empty text.
 */
#include "app/base/multi_util.h"

#include <algorithm>
#include <cwchar>
#include <string>

#include "app/base/dx_version.h"
#include "platform/com/com.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/gui/shell/shlobj.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/module.h"
#include "platform/kernel/system.h"
#include "platform/kernel/thread.h"
#include "platform/media/strmif.h"
#include "platform/resources/resources.h"

namespace {

// Forward slashes go too. "C:\" becomes "C:" and a lone "\" becomes empty, so callers can append
// their own separator without doubling it.
std::wstring WithoutTrailingBackslashes(LPCWSTR path) {
    std::wstring p(path);
    while (!p.empty() && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
    return p;
}

// "X:" once trailing backslashes are gone.
bool IsDriveRoot(const std::wstring& p) {
    return p.size() == 2 && p[1] == L':' &&
           ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z'));
}

// Directory listings contain these two entries; descending into them would revisit the same folder
// or climb to its parent.
bool IsDotEntry(const wchar_t* name) { return !std::wcscmp(name, L".") || !std::wcscmp(name, L".."); }

// The extent of one empty line: the height of "鉄", no width.
SIZE MeasureOnDC(HDC memory, const wchar_t* text) {
    SIZE size{};
    const size_t length = std::wcslen(text);
    if (length) {
        GetTextExtentPoint32W(memory, text, static_cast<int>(length), &size);
    } else {
        // An empty string has no height of its own, so a sample character lends its height and
        // only the width is dropped.
        GetTextExtentPoint32W(memory, L"鉄", 1, &size);
        size.cx = 0;
    }
    return size;
}

// The dialog can take a selection only once it reports that it is initialized. TRUE tells it that
// data is a path string and not an item list; data is 0 when there is no initial folder.
int CALLBACK PreselectFolder(HWND hwnd, UINT msg, LPARAM, LPARAM data) {
    if (msg == BFFM_INITIALIZED && data) SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

}  // namespace

int N_MultiUtil::MessageBoxFromResource(HWND owner, UINT id, UINT style) {
    CString text;
    if (!text.LoadString(id)) text.Empty();
    wchar_t caption[256] = {};
    if (owner) GetWindowTextW(owner, caption, 255);
    return MessageBoxW(owner, text.GetString(), caption, style);
}

// The result tells whether the bitmap could be loaded, not whether it was drawn: with a null dc or
// wnd the resource is loaded, released and reported as TRUE.
BOOL N_MultiUtil::StretchResourceBitmap(UINT id, HDC dc, HWND wnd) {
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(AfxGetResourceHandle(), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
    if (!bitmap) return FALSE;
    if (dc && wnd) {
        BITMAP info{};
        GetObjectW(bitmap, sizeof(info), &info);
        RECT window{};
        // This rectangle is in screen coordinates and includes the frame, so only its width and
        // height are used below.
        GetWindowRect(wnd, &window);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, bitmap);
        // Drops surplus rows and columns when shrinking; the default mode would combine their
        // colours and darken the picture.
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, 0, 0, window.right - window.left, window.bottom - window.top, memory, 0, 0,
                   info.bmWidth, info.bmHeight, SRCCOPY);
        // A bitmap still selected into a DC cannot be deleted properly, so the old one goes back
        // first.
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    DeleteObject(bitmap);
    return TRUE;
}

// Selects a temporary font into a temporary DC, so the caller's dc keeps its own font. The halving
// rounds down: a widest character of 15 gives 7. On failure half is 0.
BOOL N_MultiUtil::GetHalfMaxCharWidth(HDC dc, LOGFONTW font, int& half) {
    half = 0;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return FALSE;
    HFONT handle = CreateFontIndirectW(&font);
    HGDIOBJ old = SelectObject(memory, handle);
    TEXTMETRICW metrics{};
    const BOOL ok = GetTextMetricsW(memory, &metrics);
    half = ok ? metrics.tmMaxCharWidth / 2 : 0;
    // The font must leave the DC before it is deleted.
    SelectObject(memory, old);
    DeleteObject(handle);
    DeleteDC(memory);
    return ok;
}

BOOL N_MultiUtil::MeasureTextLine(SIZE& size, HDC dc, LOGFONTW font, LPCWSTR text) {
    size = SIZE{0, 0};
    if (!text) return FALSE;
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return FALSE;
    HFONT handle = CreateFontIndirectW(&font);
    HGDIOBJ old = SelectObject(memory, handle);
    size = MeasureOnDC(memory, text);
    SelectObject(memory, old);
    DeleteObject(handle);
    DeleteDC(memory);
    int half = 0;
    GetHalfMaxCharWidth(dc, font, half);
    // With text 40 wide and a widest character of 15, the width becomes 40 + 2 * 7 = 54. An empty
    // line gets the padding as well; if the half width could not be read, nothing is added.
    size.cx += 2 * half;
    return TRUE;
}

// Cuts the text at its breaks and measures each piece with MeasureTextLine, keeping the largest
// width and summing the heights.
BOOL N_MultiUtil::MeasureText(SIZE& size, HDC dc, LOGFONTW font, LPCWSTR text) {
    size = SIZE{0, 0};
    if (!text) return FALSE;
    std::wstring rest(text);
    bool endedAtBreak = false;
    // The body runs at least once, so an empty text is as high as one empty line.
    do {
        size_t end = rest.find(L'\r');
        if (end == std::wstring::npos) end = rest.find(L'\n');
        SIZE line{};
        if (!MeasureTextLine(line, dc, font, rest.substr(0, std::min(end, rest.size())).c_str())) return FALSE;
        size.cx = std::max(size.cx, line.cx);
        size.cy += line.cy;
        if (end == std::wstring::npos) {
            rest.clear();
            endedAtBreak = false;
        } else {
            // CR LF is one break. In "a\r\nb" the CR is at 1, next is 3 and "b" remains; a lone CR
            // or LF skips one character.
            const size_t next = rest[end] == L'\r' && end + 1 < rest.size() && rest[end + 1] == L'\n' ? end + 2 : end + 1;
            rest.erase(0, next);
            endedAtBreak = true;
        }
    } while (!rest.empty());
    // The loop ends as soon as nothing is left, so the empty line after a final break is added
    // here: "a\r\n" is two lines high.
    if (endedAtBreak) {
        SIZE empty{};
        MeasureTextLine(empty, dc, font, L"");
        size.cy += empty.cy;
    }
    return TRUE;
}

// The path buffer is both input and output; it changes only after a folder with a file system path
// was chosen, so cancelling keeps the initial one.
BOOL N_MultiUtil::BrowseForFolder(LPWSTR path, LPCWSTR title, HWND owner) {
    if (!path) return FALSE;
    IMalloc* allocator = nullptr;
    if (FAILED(SHGetMalloc(&allocator)) || !allocator) return FALSE;
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop) {
        allocator->Release();
        return FALSE;
    }
    wchar_t display[MAX_PATH] = {};
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.pidlRoot = nullptr;
    info.pszDisplayName = display;
    info.lpszTitle = title ? title : L"Please choose a folder.";
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;
    info.lpfn = PreselectFolder;
    info.lParam = path[0] ? reinterpret_cast<LPARAM>(path) : 0;
    BOOL chosen = FALSE;
    if (PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info)) {
        wchar_t folder[MAX_PATH] = {};
        if (SHGetPathFromIDListW(list, folder)) {
            std::wcsncpy(path, folder, MAX_PATH - 1);
            // wcsncpy writes no terminator when the source fills the count, so the last character
            // is set explicitly.
            path[MAX_PATH - 1] = 0;
            chosen = TRUE;
        }
        // The caller owns the returned item list and must free it with the shell's allocator,
        // hence before the allocator is released.
        allocator->Free(list);
    }
    desktop->Release();
    allocator->Release();
    return chosen;
}

// The platform decides which pair of numbers applies; the service pack matters only on NT.
BOOL N_MultiUtil::IsOSVersionAtLeast(DWORD major9x, DWORD minor9x, DWORD majorNT, DWORD minorNT,
                                     DWORD servicePackNT) {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExW(&version)) return FALSE;
    if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        return version.dwMajorVersion > major9x ||
               (version.dwMajorVersion == major9x && version.dwMinorVersion >= minor9x);
    }
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) return FALSE;
    // A lower part counts only when the higher ones are equal. If 5.1 with service pack 2 is asked
    // for, 5.2 without a pack passes and 5.1 with pack 1 fails.
    if (version.dwMajorVersion != majorNT) return version.dwMajorVersion > majorNT;
    if (version.dwMinorVersion != minorNT) return version.dwMinorVersion > minorNT;
    int servicePack = 0;
    // An empty or differently worded text counts as no service pack.
    if (std::swscanf(version.szCSDVersion, L"Service Pack %d", &servicePack) != 1) servicePack = 0;
    return static_cast<DWORD>(servicePack) >= servicePackNT;
}

void N_MultiUtil::ShutdownWindows(BOOL powerOff) {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExW(&version)) return;
    if (version.dwPlatformId == VER_PLATFORM_WIN32_NT) {
        // NT demands the shutdown privilege, which a process normally holds disabled, so it has to
        // be enabled in the token before ExitWindowsEx. Windows 9x has no such privileges.
        HANDLE token = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
            TOKEN_PRIVILEGES privileges{};
            privileges.PrivilegeCount = 1;
            LookupPrivilegeValueW(nullptr, L"" SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
            privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
            CloseHandle(token);
        }
        ExitWindowsEx(powerOff ? EWX_POWEROFF : EWX_REBOOT, 0);
    } else if (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
        ExitWindowsEx(powerOff ? EWX_SHUTDOWN : EWX_REBOOT, 0);
    }
}

// 0x8FFFF is the highest value any 8.x version can pack to, so everything from 0x00090000 up
// passes.
BOOL N_MultiUtil::IsDirectX9Installed() { return GetDirectXVersion() > 0x8FFFF; }

// Tests by really creating a filter graph and dropping it at once. COM must already be initialized
// on the calling thread, otherwise creation fails and the answer is FALSE.
BOOL N_MultiUtil::IsDirectShowAvailable() {
    IGraphBuilder* graph = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&graph));
    if (FAILED(hr) || !graph) return FALSE;
    graph->Release();
    return TRUE;
}

void N_MultiUtil::GetLastErrorText(CString& text) {
    // Has to be read first, since later system calls may overwrite the thread's error code.
    const DWORD code = GetLastError();
    wchar_t buffer[1024] = {};
    // System messages may contain placeholders such as %1; without arguments to fill them, they
    // must be left as they are.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, 1024, nullptr);
    text = length ? buffer : L"";
}

// With "Open a file\nOpen" this yields "Open a file" and LoadStringTip yields "Open". A string
// without a line feed is returned whole by both.
void N_MultiUtil::LoadStringPrompt(UINT id, CString& text) {
    if (!text.LoadString(id)) {
        text.Empty();
        return;
    }
    const int lf = text.Find(L'\n');
    if (lf >= 0) text = text.Left(lf);
}

void N_MultiUtil::LoadStringTip(UINT id, CString& text) {
    if (!text.LoadString(id)) {
        text.Empty();
        return;
    }
    const int lf = text.Find(L'\n');
    if (lf >= 0) text = text.Mid(lf + 1);
}

// The text is emptied first and each failure just returns, so an empty text means that no version
// was found.
void N_MultiUtil::GetFileVersionString(CString& text, LPCWSTR path, BOOL fileVersion) {
    text.Empty();
    wchar_t own[MAX_PATH] = {};
    if (!path) {
        if (!GetModuleFileNameW(nullptr, own, MAX_PATH)) return;
        path = own;
    }
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (!size) return;
    std::string block(size, '\0');
    if (!GetFileVersionInfoW(path, 0, size, block.data())) return;
    DWORD* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
        !translation || length < sizeof(DWORD))
        return;
    // Language in the high half, code page in the low half.
    const DWORD languageAndPage = (static_cast<DWORD>(LOWORD(*translation)) << 16) | HIWORD(*translation);
    CString key;
    key.Format(L"\\StringFileInfo\\%08x\\", languageAndPage);
    key += fileVersion ? L"FileVersion" : L"ProductVersion";
    wchar_t* value = nullptr;
    if (VerQueryValueW(block.data(), key.GetString(), reinterpret_cast<void**>(&value), &length) && value)
        text = value;
}

// A folder that cannot be listed counts as 0, so an inaccessible subfolder lowers the total
// without any sign of it.
ULONGLONG N_MultiUtil::GetFolderSize(LPCWSTR folder) {
    if (!folder || !*folder) return 0;
    const std::wstring base = WithoutTrailingBackslashes(folder);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((base + L"\\*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    ULONGLONG total = 0;
    // A continue in this loop goes to the FindNextFileW test, so skipped entries still advance the
    // search.
    do {
        // Links are not followed: a link to a folder above would walk (and count) the tree
        // without end.
        if (IsDotEntry(data.cFileName) || (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            total += GetFolderSize((base + L"\\" + data.cFileName).c_str());
        else
            total += (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return total;
}

// Accepts files as well as folders. A drive root is answered from its form alone, so "Z:\" passes
// even if there is no such drive.
BOOL N_MultiUtil::PathExists(LPCWSTR path) {
    if (!path || !*path) return FALSE;
    const std::wstring p = WithoutTrailingBackslashes(path);
    if (IsDriveRoot(p)) return TRUE;
    if (p.empty()) return FALSE;
    return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Works depth first and stops at the first entry that cannot be removed; what was deleted before
// that stays deleted. The drive root test comes before any deletion, so a whole drive is never
// emptied.
int N_MultiUtil::DeleteFolder(LPCWSTR folder, BOOL removeSelf) {
    if (!folder || !PathExists(folder)) return DELETEFOLDER_NOT_FOUND;
    const std::wstring base = WithoutTrailingBackslashes(folder);
    if (IsDriveRoot(base)) return DELETEFOLDER_DRIVE_ROOT;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((base + L"\\*.*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (IsDotEntry(data.cFileName)) continue;
            const std::wstring entry = base + L"\\" + data.cFileName;
            bool ok;
            // Must be tested before the directory attribute, because a link to a folder carries
            // both and would otherwise be descended into.
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                // The link itself goes; its target, inside the tree or not, stays untouched.
                ok = DeleteFileW(entry.c_str()) || RemoveDirectoryW(entry.c_str());
            } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                ok = DeleteFolder(entry.c_str(), TRUE) == DELETEFOLDER_DONE;
            } else {
                // DeleteFileW refuses read-only files, so the attributes are cleared first.
                ok = SetFileAttributesW(entry.c_str(), FILE_ATTRIBUTE_NORMAL) && DeleteFileW(entry.c_str());
            }
            if (!ok) {
                FindClose(find);
                return DELETEFOLDER_FAILED;
            }
        } while (FindNextFileW(find, &data));
        // An open search handle keeps the folder in use, so it is closed before the folder itself
        // is removed.
        FindClose(find);
    }
    if (removeSelf && !RemoveDirectoryW(base.c_str())) return DELETEFOLDER_FAILED;
    return DELETEFOLDER_DONE;
}
