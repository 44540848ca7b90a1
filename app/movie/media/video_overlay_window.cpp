// CVideoOverlayWindow (see video_overlay_window.h).
#include "app/movie/media/video_overlay_window.h"

#include "app/base/registered_messages.h"
#include "platform/gui/user/accessible.h"

BEGIN_MESSAGE_MAP(CVideoOverlayWindow, CWnd)
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_REGISTERED_MESSAGE(UWM_VIDEO_BACK_GROUND, &CVideoOverlayWindow::OnVideoBackGround)
END_MESSAGE_MAP()

BOOL CVideoOverlayWindow::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // With no brush in the class, the default erase has nothing to paint over the colour that
    // FillBackground lays down.
    LPCWSTR cls = AfxRegisterWndClass(0, LoadCursorW(nullptr, IDC_ARROW), nullptr);
    if (!CWnd::Create(cls, L"", style, rect, parent, id)) return FALSE;
    // What a screen reader says of it, whatever window text its owner gives it.
    plat::gui::SetWindowAccessibleName(m_hWnd, L"プレビュー");
    return TRUE;
}

void CVideoOverlayWindow::FillBackground(CDC* dc) {
    if (!dc) return;
    CBrush brush;
    brush.CreateSolidBrush(m_bVideoBackground ? kVideoKeyColour : kIdleColour);
    CBrush* old = dc->SelectObject(&brush);
    CRect area;
    // The clip box limits the fill to the part being repainted.
    dc->GetClipBox(&area);
    dc->PatBlt(area.left, area.top, area.Width(), area.Height(), PATCOPY);
    // The old brush goes back first, because a GDI object must not be deleted while a device
    // context still has it selected.
    dc->SelectObject(old);
    brush.DeleteObject();
}

BOOL CVideoOverlayWindow::OnEraseBkgnd(CDC* pDC) {
    FillBackground(pDC);
    return CWnd::OnEraseBkgnd(pDC);
}

void CVideoOverlayWindow::OnPaint() {
    CPaintDC dc(this);
    FillBackground(&dc);
}

LRESULT CVideoOverlayWindow::OnVideoBackGround(WPARAM wParam, LPARAM) {
    // Comparing with zero keeps any non-zero value as TRUE; 0x100 stored straight into the BYTE
    // would become 0.
    m_bVideoBackground = wParam != 0;
    return 0;
}
