// ShellExecute (documents, folders and web addresses open with the desktop's own handler
// through xdg-open; programs start directly) and HTML Help over help folders.
//
// A help "file" X.chm is the folder X (beside where X.chm would be) holding HTML pages:
// the table of contents is toc.html (or toc.htm), the start page index.html (or
// index.htm), and "X.chm::/page.html" names a page inside it.
#pragma once

#include <functional>
#include <string>

#include "platform/gui/shell/winmem.h"

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR verb, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, INT show);
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);
// Both this header and the other ShellExecute header declare these; one definition.
#ifndef DVDSUITE_SHELLEXECUTE_INLINES
#define DVDSUITE_SHELLEXECUTE_INLINES
inline HINSTANCE ShellExecute(HWND h, LPCWSTR v, LPCWSTR f, LPCWSTR p, LPCWSTR d, INT s) {
    return ShellExecuteW(h, v, f, p, d, s);
}
inline HINSTANCE ShellExecute(HWND h, LPCSTR v, LPCSTR f, LPCSTR p, LPCSTR d, INT s) {
    return ShellExecuteA(h, v, f, p, d, s);
}
#endif

#define HH_DISPLAY_TOPIC 0x0000
#define HH_HELP_FINDER 0x0000
#define HH_DISPLAY_TOC 0x0001
#define HH_DISPLAY_INDEX 0x0002
#define HH_DISPLAY_SEARCH 0x0003
#define HH_HELP_CONTEXT 0x000F
#define HH_CLOSE_ALL 0x0012
#define HH_INITIALIZE 0x001C
#define HH_UNINITIALIZE 0x001D
#define HH_PRETRANSLATEMESSAGE 0x00FD

// The help window (a hidden stand-in while the browser shows the page), or null when
// the help folder or page is missing. HH_INITIALIZE stores a cookie in *(DWORD*)data;
// HH_PRETRANSLATEMESSAGE handles no message (null).
HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data);
HWND HtmlHelpA(HWND caller, LPCSTR file, UINT command, DWORD_PTR data);
inline HWND HtmlHelp(HWND c, LPCWSTR f, UINT cmd, DWORD_PTR d) { return HtmlHelpW(c, f, cmd, d); }
inline HWND HtmlHelp(HWND c, LPCSTR f, UINT cmd, DWORD_PTR d) { return HtmlHelpA(c, f, cmd, d); }

namespace plat::gui {
struct ShellExecuteRequest {
    std::wstring verb;
    std::wstring target;     // the Windows path or the address as given
    std::string native;      // the file-system path (empty for addresses)
    std::wstring parameters;
    std::wstring directory;
    int show = 0;
};
// Replaces the launching (tests, scripted runs): the handler answers whether it started.
void SetShellExecuteHandler(std::function<bool(const ShellExecuteRequest&)> handler);
}  // namespace plat::gui
