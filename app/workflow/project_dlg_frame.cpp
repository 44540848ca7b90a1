/*
 * Paints the frame and title band that the project dialogs share, and gives them their title font,
 * string loading, path trimming and placement. The functions keep no state: each works on the
 * window, device context, font or path it is handed. PaintFrame fills the body first, then draws
 * both outlines and the band over it.
 */
#include "app/workflow/project_dlg_frame.h"

#include "app/resources/resource_ids.h"
#include "app/ui/app_host.h"

namespace projdlg {

namespace {

void Rectangle1(CDC* dc, int left, int top, int right, int bottom)
{
    CPen pen(PS_SOLID, 1, RGB(0, 0, 0));
    CPen* old = dc->SelectObject(&pen);
    dc->MoveTo(left, top);
    dc->LineTo(right, top);
    dc->LineTo(right, bottom);
    dc->LineTo(left, bottom);
    dc->LineTo(left, top);
    dc->SelectObject(old);
}

}  // namespace

void PaintFrame(CWnd* wnd, CDC* dc)
{
    CRect rc;
    wnd->GetClientRect(&rc);
    dc->FillSolidRect(&rc, kBodyColour);
    // A client rectangle's right and bottom lie one past the last pixel, so a 600-wide client gets
    // its right edge at x = 599.
    Rectangle1(dc, rc.left, rc.top, rc.right - 1, rc.bottom - 1);
    Rectangle1(dc, rc.left + 8, rc.top + 35, rc.right - 9, rc.bottom - 9);

    CBitmap band;
    if (!band.LoadBitmap(IDB_TITLE_STRIP)) return;
    CDC mem;
    if (!mem.CreateCompatibleDC(dc)) return;
    CBitmap* old = mem.SelectObject(&band);
    CRect window;
    wnd->GetWindowRect(&window);
    for (int x = 0; x < window.Width(); ++x) dc->BitBlt(x, 0, 1, 28, &mem, 0, 0, SRCCOPY);
    mem.SelectObject(old);
}

BOOL CreateTitleFont(CFont& font)
{
    // A font that already exists is kept, so repeated calls do no harm; 140 below is in tenths of
    // a point.
    if (font.GetSafeHandle()) return TRUE;
    return font.CreatePointFont(140, LoadText(IDS_MAIN_FONT_FACE));
}

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

CString StripTrailingBackslashes(const CString& path)
{
    CString result = path;
    while (!result.IsEmpty() && (result[result.GetLength() - 1] == L'\\' || result[result.GetLength() - 1] == L'/'))
        result.Truncate(result.GetLength() - 1);
    return result;
}

void CentreOnMainWindow(CWnd* dlg, int width, int height)
{
    RECT main{};
    AppGetMainWndRect(&main);
    const int left = main.left + (main.right - main.left - width) / 2;
    const int top = main.top + (main.bottom - main.top - height) / 2;
    dlg->MoveWindow(left, top, width, height);
}

}  // namespace projdlg
