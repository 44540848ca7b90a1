// What the project open and save dialogs and the folder settings share: their painted frame
// and title band, the title font, the caption-everywhere hit test, and the text of a string.
#pragma once

#include "platform/gui/afx/afxwin.h"

namespace projdlg {

// The dialogs' body colour.
constexpr COLORREF kBodyColour = RGB(0xF4, 0xF4, 0xF2);

// Paints the frame into `dc` over the window's client rectangle: the body, a black rectangle
// on the client edge and a second one inset (8, 35, right - 9, bottom - 9), then the title
// band made of the first pixel column (1 x 28) of bitmap 15671 repeated over the width.
void PaintFrame(CWnd* wnd, CDC* dc);

// The title font: 14 points in the face of string 13597.
BOOL CreateTitleFont(CFont& font);

// HTCLIENT becomes HTCAPTION, so the dialog moves when dragged anywhere in its client area.
inline LRESULT ClientAsCaption(LRESULT hit) { return hit == HTCLIENT ? HTCAPTION : hit; }

// The text of string `id`; empty when the table has none.
CString LoadText(UINT id);

// Trailing backslashes (and slashes) removed.
CString StripTrailingBackslashes(const CString& path);

// Sizes `dlg` to width x height and centres it on the main window's rectangle (halves
// truncated toward zero).
void CentreOnMainWindow(CWnd* dlg, int width, int height);

}  // namespace projdlg
