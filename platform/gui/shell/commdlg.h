// The common dialogs, built from this layer's controls: file open and save (a folder tree,
// a file list and an editable name), the folder browser, colour and font choosers.
//
// Tests drive them like any dialog (RunWhenIdle, injected input; the controls carry the
// ids below), or answer them without showing through the Script* functions.
#pragma once

#include <string>
#include <vector>

#include "platform/gui/gdi/gdi.h"
#include "platform/gui/shell/shlobj.h"
#include "platform/gui/user/winuser.h"

// Control ids inside the dialogs.
#define stc4 0x0443  // current folder
#define lst1 0x0460  // file list
#define lst2 0x0461  // folder tree / font sizes
#define cmb1 0x0470  // file types / font styles
#define edt1 0x0480  // file name

typedef UINT_PTR (*LPOFNHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

#define OFN_READONLY 0x00000001
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_SHOWHELP 0x00000010
#define OFN_ENABLEHOOK 0x00000020
#define OFN_ENABLETEMPLATE 0x00000040
#define OFN_NOVALIDATE 0x00000100
#define OFN_ALLOWMULTISELECT 0x00000200
#define OFN_EXTENSIONDIFFERENT 0x00000400
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_FILEMUSTEXIST 0x00001000
#define OFN_CREATEPROMPT 0x00002000
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_EXPLORER 0x00080000
#define OFN_NODEREFERENCELINKS 0x00100000
#define OFN_LONGNAMES 0x00200000
#define OFN_ENABLESIZING 0x00800000
#define OFN_DONTADDTORECENT 0x02000000
#define OFN_FORCESHOWHIDDEN 0x10000000

#define CDN_FIRST (0U - 601U)
#define CDN_INITDONE (CDN_FIRST - 0)
#define CDN_SELCHANGE (CDN_FIRST - 1)
#define CDN_FOLDERCHANGE (CDN_FIRST - 2)
#define CDN_FILEOK (CDN_FIRST - 5)
#define CDN_TYPECHANGE (CDN_FIRST - 6)

#define CDERR_DIALOGFAILURE 0xFFFF
#define CDERR_INITIALIZATION 0x0002
#define CDERR_STRUCTSIZE 0x0001
#define FNERR_SUBCLASSFAILURE 0x3001
#define FNERR_INVALIDFILENAME 0x3002
#define FNERR_BUFFERTOOSMALL 0x3003

struct OPENFILENAMEW {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpstrFilter;
    LPWSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPWSTR lpstrFile;
    DWORD nMaxFile;
    LPWSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCWSTR lpstrInitialDir;
    LPCWSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCWSTR lpstrDefExt;
    LPARAM lCustData;
    LPOFNHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    void* pvReserved;
    DWORD dwReserved;
    DWORD FlagsEx;
};
typedef OPENFILENAMEW OPENFILENAME;
typedef OPENFILENAMEW* LPOPENFILENAMEW;
typedef OPENFILENAMEW* LPOPENFILENAME;

struct OFNOTIFYW {
    NMHDR hdr;
    LPOPENFILENAMEW lpOFN;
    LPWSTR pszFile;
};
typedef OFNOTIFYW OFNOTIFY;
typedef OFNOTIFYW* LPOFNOTIFY;

// TRUE with the chosen path(s) in lpstrFile: one full path, or with OFN_ALLOWMULTISELECT
// and several files "folder\0name\0name\0\0". FALSE when cancelled or failed
// (CommDlgExtendedError tells which: 0 for a cancel).
BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn);
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn);
inline BOOL GetOpenFileName(LPOPENFILENAMEW o) { return GetOpenFileNameW(o); }
inline BOOL GetSaveFileName(LPOPENFILENAMEW o) { return GetSaveFileNameW(o); }
DWORD CommDlgExtendedError();
short GetFileTitleW(LPCWSTR file, LPWSTR title, WORD max);

// ---- Folder browser ----------------------------------------------------------------------

typedef int (*BFFCALLBACK)(HWND hwnd, UINT msg, LPARAM lParam, LPARAM data);

#define BIF_RETURNONLYFSDIRS 0x00000001
#define BIF_DONTGOBELOWDOMAIN 0x00000002
#define BIF_STATUSTEXT 0x00000004
#define BIF_RETURNFSANCESTORS 0x00000008
#define BIF_EDITBOX 0x00000010
#define BIF_VALIDATE 0x00000020
#define BIF_NEWDIALOGSTYLE 0x00000040
#define BIF_USENEWUI (BIF_NEWDIALOGSTYLE | BIF_EDITBOX)
#define BIF_NONEWFOLDERBUTTON 0x00000200
#define BIF_BROWSEINCLUDEFILES 0x00004000

#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_VALIDATEFAILEDW 4
#define BFFM_ENABLEOK (WM_USER + 101)
#define BFFM_SETSELECTIONW (WM_USER + 103)
#define BFFM_SETSTATUSTEXTW (WM_USER + 104)
#define BFFM_SETOKTEXT (WM_USER + 105)
#define BFFM_SETEXPANDED (WM_USER + 106)
#define BFFM_SETSELECTION BFFM_SETSELECTIONW
#define BFFM_SETSTATUSTEXT BFFM_SETSTATUSTEXTW

struct BROWSEINFOW {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPWSTR pszDisplayName;
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};
typedef BROWSEINFOW BROWSEINFO;
typedef BROWSEINFOW* LPBROWSEINFOW;
typedef BROWSEINFOW* LPBROWSEINFO;

// The chosen folder's item ID list (free it with CoTaskMemFree), or null when cancelled.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW bi);
inline PIDLIST_ABSOLUTE SHBrowseForFolder(LPBROWSEINFOW b) { return SHBrowseForFolderW(b); }

// ---- Colour and font -------------------------------------------------------------------

typedef UINT_PTR (*LPCCHOOKPROC)(HWND, UINT, WPARAM, LPARAM);
typedef UINT_PTR (*LPCFHOOKPROC)(HWND, UINT, WPARAM, LPARAM);

#define CC_RGBINIT 0x00000001
#define CC_FULLOPEN 0x00000002
#define CC_PREVENTFULLOPEN 0x00000004
#define CC_SHOWHELP 0x00000008
#define CC_ENABLEHOOK 0x00000010
#define CC_SOLIDCOLOR 0x00000080
#define CC_ANYCOLOR 0x00000100

struct CHOOSECOLORW {
    DWORD lStructSize;
    HWND hwndOwner;
    HWND hInstance;
    COLORREF rgbResult;
    COLORREF* lpCustColors;
    DWORD Flags;
    LPARAM lCustData;
    LPCCHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
};
typedef CHOOSECOLORW CHOOSECOLOR;
typedef CHOOSECOLORW* LPCHOOSECOLORW;
BOOL ChooseColorW(LPCHOOSECOLORW cc);
inline BOOL ChooseColor(LPCHOOSECOLORW c) { return ChooseColorW(c); }

#define CF_SCREENFONTS 0x00000001
#define CF_PRINTERFONTS 0x00000002
#define CF_BOTH (CF_SCREENFONTS | CF_PRINTERFONTS)
#define CF_SHOWHELP 0x00000004L
#define CF_ENABLEHOOK 0x00000008L
#define CF_INITTOLOGFONTSTRUCT 0x00000040L
#define CF_EFFECTS 0x00000100L
#define CF_APPLY 0x00000200L
#define CF_LIMITSIZE 0x00002000L
#define CF_NOVECTORFONTS 0x00000800L
#define CF_FORCEFONTEXIST 0x00010000L
#define CF_NOSCRIPTSEL 0x00800000L
#define BOLD_FONTTYPE 0x0100
#define ITALIC_FONTTYPE 0x0200
#define REGULAR_FONTTYPE 0x0400
#define SCREEN_FONTTYPE 0x2000

struct CHOOSEFONTW {
    DWORD lStructSize;
    HWND hwndOwner;
    HDC hDC;
    LPLOGFONTW lpLogFont;
    INT iPointSize;  // tenths of a point
    DWORD Flags;
    COLORREF rgbColors;
    LPARAM lCustData;
    LPCFHOOKPROC lpfnHook;
    LPCWSTR lpTemplateName;
    HINSTANCE hInstance;
    LPWSTR lpszStyle;
    WORD nFontType;
    WORD ___MISSING_ALIGNMENT__;
    INT nSizeMin;
    INT nSizeMax;
};
typedef CHOOSEFONTW CHOOSEFONT;
typedef CHOOSEFONTW* LPCHOOSEFONTW;
BOOL ChooseFontW(LPCHOOSEFONTW cf);
inline BOOL ChooseFont(LPCHOOSEFONTW c) { return ChooseFontW(c); }

namespace plat::gui {
// The next file dialog returns these full paths (one, or several for a multiple
// selection) without showing; an empty list answers Cancel. Queued in order.
void ScriptFileDialogAnswer(const std::vector<std::wstring>& paths);
// The next folder browser returns this folder (empty: Cancel) without showing.
void ScriptFolderAnswer(const std::wstring& folder);
}  // namespace plat::gui
