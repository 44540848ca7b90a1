// The window half of the shared utility library (drivers_core_ui): windows, menus, common
// dialogs, owner-drawn drive lists and small drawing helpers. Like utility.h every text is
// an 8-bit string of the user's ANSI code page.
#pragma once

#include "platform/base/types.h"
#include "platform/gui/gdi/gdi.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/winuser.h"

namespace drvcore {

// ---- Windows, menus and dialogs -------------------------------------------------------------

// Moves the window, keeping its size and Z-order, so that its centre lies on the centre of
// `over` (the screen when there is none); the window is then kept on the screen: its right
// and bottom edges within the screen's size, its left and top at least 0 (so a window
// larger than the screen sits at the top-left corner).
void CenterWindow(HWND window, HWND over);
// The system's wait cursor when `on` is not 0, else the arrow.
void SetBusyCursor(BOOL on);

// A list view item's check box: state image 2 when checked, else 1.
BOOL SetCheckState(HWND listView, int item, BOOL checked);
// Turns a dialog's control into a see-through one: style bit 800h (read-only for an edit
// box), the transparent extended style, and the client edge toggled (on when it was off,
// off when it was on).
void MakeTransparentItem(HWND dialog, int item);

// The menu items below a window's menu bar: `path` holds `count` submenu positions, walked
// from the window's menu; `item` is then looked up in the submenu reached. All three answer
// FALSE when the window has no menu or a position of the path leads nowhere.
//  CheckMenuItemAt: checks (`flag` not 0) or unchecks the item with command id `item`.
//  RemoveMenuAt:    removes the item at position `item` (`flag` is not read).
//  EnableMenuItemAt: enables (`flag` not 0) or greys the item with command id `item`.
BOOL CheckMenuItemAt(HWND window, const int* path, int count, UINT item, BOOL flag);
BOOL RemoveMenuAt(HWND window, const int* path, int count, UINT item, BOOL flag);
BOOL EnableMenuItemAt(HWND window, const int* path, int count, UINT item, BOOL flag);

// The common file dialogs. The title and the filter are string resources of `module`; the
// filter's "|" separate its descriptions and patterns ("Text (*.txt)|*.txt|"). `path`
// (`size` bytes) holds the initial name on entry and the choice on return. With
// `startInDocuments` the dialog opens in the user's documents folder, else in the folder
// of the initial name. `defaultExtension` (null for none) is added to a name typed without
// one. TRUE when the user chose; FALSE when cancelled or when the choice does not fit.
//  OpenFileDialog:  one existing file.
//  OpenFilesDialog: one or more existing files; with several, `path` holds
//                   "folder\0name\0name\0\0" (a single file is one full path).
//  SaveFileDialog:  a file name in an existing folder, asking before replacing a file.
//  SaveFileNameDialog: the same without that question; the chosen name loses its extension.
BOOL OpenFileDialog(HWND owner, UINT titleId, UINT filterId, LPCSTR defaultExtension, LPSTR path, DWORD size,
                    HMODULE module, BOOL startInDocuments);
BOOL OpenFilesDialog(HWND owner, UINT titleId, UINT filterId, LPCSTR defaultExtension, LPSTR path, DWORD size,
                     HMODULE module, BOOL startInDocuments);
BOOL SaveFileDialog(HWND owner, UINT titleId, UINT filterId, LPCSTR defaultExtension, LPSTR path, DWORD size,
                    HMODULE module, BOOL startInDocuments);
BOOL SaveFileNameDialog(HWND owner, UINT titleId, UINT filterId, LPCSTR defaultExtension, LPSTR path, DWORD size,
                        HMODULE module, BOOL startInDocuments);

// The folder browser (file-system folders only, with an edit box), titled by string
// `titleId` of `module` and opened on `folder` (MAX_PATH bytes): a bare "X:" opens on that
// drive's root, any other folder is taken without its trailing backslash. The chosen
// folder is written back; a drive root comes back as "X:" without backslash. FALSE when
// nothing was chosen (`folder` is then unchanged).
BOOL BrowseForFolder(HWND owner, UINT titleId, LPSTR folder, HMODULE module);

// Adds the drives A: to X: whose GetDriveType value is one of `types` (`count` values) to a
// combo box, each with its drive index (0 for A:) shifted left by 16 as item data. Returns
// how many were added.
int FillDriveCombo(HWND dialog, int item, const UINT* types, int count);
// Owner-drawn drive items (as FillDriveCombo fills them). The height is the larger of the
// dialog font's text height + 2 and `height` + 2 (`height` is the icon's).
void MeasureDriveItem(HWND dialog, MEASUREITEMSTRUCT* measure, int height);
// Draws "X: " and the volume label after the drive's small icon, in the system's selection
// colours when selected, with the focus rectangle when focused.
void DrawDriveItem(const DRAWITEMSTRUCT* draw);

// A message window from `templateId` of `module` whose procedure handles nothing: it is
// centred over the parent, the parent is disabled and control `item` shows string
// `textId`. Null when the template cannot be made.
HWND ShowModelessMessage(HMODULE module, HWND parent, UINT templateId, int item, UINT textId);
// Re-enables the parent and destroys the message window.
void CloseModelessMessage(HWND parent, HWND window);

// With `restore` 0 remembers whether the screen saver is active and switches it off; with
// `restore` 1 switches it on again when it was active then.
void SuspendScreenSaver(BOOL restore);
// Removes the visual style of `count` controls of a dialog, so they draw in the classic
// look (and honour the colours they are given).
void DisableVisualStyles(HWND dialog, const int* items, int count);

// ---- Documents and pictures ---------------------------------------------------------------

// The user's documents folder (path needs MAX_PATH bytes); FALSE and "" when unknown.
BOOL GetPersonalFolder(LPSTR path);
// The documents folder joined with string `textId` of `module` ("Company\Product"), made
// (level by level) when missing. When the documents folder is unknown: FALSE, and `path`
// holds the module's folder. path needs MAX_PATH bytes.
BOOL GetDocumentsSubfolder(LPSTR path, HMODULE module, UINT textId);
// 1 when the file loads as a bitmap.
BOOL IsLoadableBitmapFile(LPCSTR path);

// ---- Drawing ------------------------------------------------------------------------------------

// The window's rectangle in its parent's client coordinates, with right and bottom holding
// the width and the height.
BOOL GetChildRect(HWND window, RECT* rect);
// One line from (x1, y1) to (x2, y2) with a temporary pen of the given style, width and
// colour (the end point is not drawn, as with LineTo).
void DrawLine(HDC dc, int x1, int y1, int x2, int y2, int style, int width, COLORREF colour);
// Copies width × height pixels from (sourceX, sourceY) of the bitmap to (x, y) under the
// raster operation, through a temporary memory device context.
BOOL BlitBitmap(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, DWORD rop, HBITMAP bitmap);
// Paints a control as a progress bar with its percent (at most 100) as text: `format`
// takes the number at its first %d (%% is a percent sign), centred; the done part white
// on blue, the rest white on green, all in a black frame.
void DrawTextProgressBar(HWND control, LPCSTR format, int percent);
// Colours of the text progress bar.
constexpr COLORREF kProgressDoneColour = RGB(0, 0, 255);
constexpr COLORREF kProgressRestColour = RGB(0, 160, 0);
// A filled rectangle with 2-pixel dark grey (64, 64, 64) top and left edges and white
// bottom and right edges.
void DrawPanel(HDC dc, const RECT* rect, COLORREF colour);
// Inverts the four edges of the rectangle, `width` pixels deep (each pixel once).
void InvertFrame(HDC dc, const RECT* rect, int width);

// The disc-usage picture inside `rect`: a grey shadow, then the disc in blue when the used
// part is 100 percent or more, green while used and new stay below 100, else red; pie
// slices from twelve o'clock clockwise for the used part (blue) and then the new part
// (red), drawn quarter by quarter; a light grey ring of 40 percent of the disc and a grey
// hole of 20 percent. With `withTexts` the left and right texts go to the bottom corners
// in white on (128, 128, 192).
void DrawUsageDisc(HDC dc, const RECT* rect, int usedPercent, int newPercent, LPCSTR leftText, LPCSTR rightText,
                   BOOL withTexts);
constexpr COLORREF kDiscUsedColour = RGB(0, 0, 255);
constexpr COLORREF kDiscFreeColour = RGB(0, 255, 0);
constexpr COLORREF kDiscNewColour = RGB(255, 0, 0);
constexpr COLORREF kDiscShadowColour = RGB(128, 128, 128);
constexpr COLORREF kDiscRingColour = RGB(192, 192, 192);
constexpr COLORREF kDiscHoleColour = RGB(128, 128, 128);
constexpr COLORREF kDiscTextBackColour = RGB(128, 128, 192);

}  // namespace drvcore
