// ShellExecute (documents, folders and web addresses open with the desktop's own handler
// through xdg-open; programs start directly) and HTML Help over help folders.
//
// A help "file" X.chm is the folder X (beside where X.chm would be) holding HTML pages:
// the table of contents is toc.html (or toc.htm), the start page index.html (or
// index.htm), and "X.chm::/page.html" names a page inside it.
#pragma once

#include <string>

#include "platform/gui/shell/winmem.h"
#include "platform/kernel/process.h"

// ShellExecuteW/A, their SE_ERR_ codes and ShellExecuteEx come from the kernel header.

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
// ShellExecute lives once, in the kernel layer; the shell names its request and handler too.
using plat::ShellExecuteRequest;
using plat::SetShellExecuteHandler;
}  // namespace plat::gui
