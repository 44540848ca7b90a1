// Global memory blocks, the clipboard and dropped files (HDROP / DROPFILES).
//
// A global block is a growable byte block: a GMEM_MOVEABLE block's handle is locked to
// reach its bytes; a GMEM_FIXED block's handle is the address of its bytes. The clipboard is the
// process's own: CF_UNICODETEXT and CF_TEXT are shared with the edit controls' cut, copy
// and paste; other formats hold the blocks given to SetClipboardData.
//
// A DROPFILES block is laid out as Windows does: a 20-byte header (offset of the file list,
// drop point, non-client flag, wide flag) and the list of full paths, each terminated,
// with an empty one at the end; wide lists are UTF-16LE.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gui/user/winuser.h"
#include "platform/kernel/globalmem.h"
#include "platform/resources/resources.h"

// ---- Global memory: platform/kernel/globalmem.h ------------------------------------------

#ifndef ERROR_CLIPBOARD_NOT_OPEN
#define ERROR_CLIPBOARD_NOT_OPEN 1418L
#endif

// ---- Clipboard -------------------------------------------------------------------------

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_OEMTEXT 7
#define CF_DIB 8
#define CF_UNICODETEXT 13
#define CF_HDROP 15
#define CF_LOCALE 16
typedef WORD CLIPFORMAT;

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();  // the clipboard must be open
// The clipboard takes the block (frees it at the next EmptyClipboard). Needs the
// clipboard open; null on failure.
HANDLE SetClipboardData(UINT format, HANDLE mem);
// The clipboard's block (still the clipboard's); null when the format is missing.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
UINT EnumClipboardFormats(UINT format);
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();
UINT RegisterClipboardFormatW(LPCWSTR name);
UINT RegisterClipboardFormatA(LPCSTR name);
inline UINT RegisterClipboardFormat(LPCWSTR n) { return RegisterClipboardFormatW(n); }
inline UINT RegisterClipboardFormat(LPCSTR n) { return RegisterClipboardFormatA(n); }

// ---- Dropped files ----------------------------------------------------------------------

struct HDROP__;
typedef HDROP__* HDROP;

struct DROPFILES {
    DWORD pFiles;  // offset of the file list from the start of the block
    POINT pt;      // drop point, client coordinates of the window dropped on
    BOOL fNC;      // dropped on the non-client area
    BOOL fWide;    // UTF-16 names
};
typedef DROPFILES* LPDROPFILES;
static_assert(sizeof(DROPFILES) == 20, "DROPFILES is 20 bytes");

void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFFFFFF: the number of files; buffer null: the length of one name (without
// the terminator); else copies the name and returns its length.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT count);
UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT count);
inline UINT DragQueryFile(HDROP d, UINT i, LPWSTR b, UINT c) { return DragQueryFileW(d, i, b, c); }
inline UINT DragQueryFile(HDROP d, UINT i, LPSTR b, UINT c) { return DragQueryFileA(d, i, b, c); }
// TRUE when dropped on the client area.
BOOL DragQueryPoint(HDROP drop, LPPOINT point);
void DragFinish(HDROP drop);

namespace plat::gui {

// A DROPFILES block (GMEM_MOVEABLE) listing the paths as UTF-16, with the point.
HGLOBAL MakeDropFiles(const std::vector<std::wstring>& paths, POINT point, bool nonClient = false);
// The paths of an HDROP block (wide or ANSI).
std::vector<std::wstring> DropFileNames(HGLOBAL drop);

// Files dropped from outside the program at a screen point: a window registered for OLE
// drag and drop under the point gets them as CF_HDROP through DragEnter/DragOver/Drop;
// otherwise the nearest window (itself or an ancestor) with WS_EX_ACCEPTFILES gets
// WM_DROPFILES. Runs on the calling thread; the SDL presenter's drops come here on the
// window's thread. FALSE when no window takes them.
BOOL DropExternalFiles(POINT screen, const std::vector<std::wstring>& paths);

}  // namespace plat::gui
