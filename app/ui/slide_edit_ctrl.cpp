#include "app/ui/slide_edit_ctrl.h"

#include "app/model/slide.h"

namespace {

constexpr UINT kEditBoxId = 1;

BOOL CreateChild(CWnd* wnd, const RECT& rect, CWnd* parent)
{
    LPCWSTR cls = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, ::LoadCursorW(nullptr, IDC_ARROW));
    return wnd->CreateEx(0, cls, L"", WS_CHILD | WS_VISIBLE, rect, parent, 0);
}

// A memory picture of the client, filled white, that `draw` paints and one BitBlt shows.
template <class Draw>
void PaintThroughMemory(HWND hwnd, Draw draw)
{
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd, &ps);
    RECT client;
    ::GetClientRect(hwnd, &client);
    HDC mem = ::CreateCompatibleDC(dc);
    ::SetMapMode(mem, ::GetMapMode(dc));
    HBITMAP bitmap = ::CreateCompatibleBitmap(dc, client.right, client.bottom);
    HGDIOBJ old = ::SelectObject(mem, bitmap);
    ::FillRect(mem, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    draw(mem, client);
    ::BitBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, SRCCOPY);
    ::SelectObject(mem, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(mem);
    ::EndPaint(hwnd, &ps);
}

}  // namespace

RECT TvPictureRect(const RECT& client, BOOL full)
{
    RECT r = client;
    const CTVStandard tv = ProjectTVStandard();
    if (tv.IsNTSC()) {
        r.top = full ? 0 : 27;
        r.bottom = full ? 480 : 453;
    } else if (tv.IsPAL()) {
        r.left = full ? 0 : 20;
        r.right = full ? 640 : 620;
    }
    return r;
}

// ---- Slide canvas ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSlideEditCtrl, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
    ON_EN_KILLFOCUS(kEditBoxId, &CSlideEditCtrl::OnEditKillFocus)
END_MESSAGE_MAP()

CSlideEditCtrl::~CSlideEditCtrl()
{
    if (m_edit.m_hWnd) m_edit.DestroyWindow();
}

BOOL CSlideEditCtrl::Create(const RECT& rect, CWnd* parent) { return CreateChild(this, rect, parent); }

void CSlideEditCtrl::OnPaint()
{
    if (m_bSuspended) {
        PAINTSTRUCT ps;
        ::BeginPaint(m_hWnd, &ps);
        ::EndPaint(m_hWnd, &ps);
        return;
    }
    PaintThroughMemory(m_hWnd, [this](HDC mem, const RECT& client) {
        if (!m_pSlideShow) return;
        if (const CDIB* picture = m_pSlideShow->GetPreviewImage()) {
            const RECT r = TvPictureRect(client, TRUE);
            picture->Draw(mem, r.left, r.top, r.right, r.bottom, 0, 0, picture->GetWidth(), picture->GetHeight());
        }
        m_pSlideShow->DrawSafeArea(mem);
    });
}

void CSlideEditCtrl::OnLButtonDown(UINT, CPoint point)
{
    if (m_pSlideShow) {
        CDVDSlide* show = m_pSlideShow;
        CSlideItem* current = show->GetSlide(show->CurrentSlide);
        CDVDText* caption = show->m_pCaptionRenderer;
        RECT r = caption ? caption->GetRect() : RECT{0, 0, 0, 0};
        if (current && caption && !current->GetCaptionInfo().text.IsEmpty() && ::PtInRect(&r, POINT{point.x, point.y})) {
            const DVDTEXTINFO info = current->GetCaptionInfo();
            m_strCaptionBefore = info.text;
            BeginTextEdit(r, info.text, info.kind, info.alignment, info.font);
            show->SetSelectedCaptionText(L"", FALSE);
        } else {
            EndTextEdit(FALSE);
        }
        Invalidate();
    }
    Default();
}

void CSlideEditCtrl::BeginTextEdit(const RECT& rect, const CString& text, int anchor, int alignment,
                                   const LOGFONTW& font)
{
    m_edit.SetAnchor(anchor);
    if (m_edit.m_hWnd) m_edit.DestroyWindow();
    DWORD style = WS_CHILD | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN;
    if (alignment == 1) style |= ES_CENTER;
    else if (alignment == 2) style |= ES_RIGHT;
    if (!m_edit.Create(style, rect, this, kEditBoxId)) return;
    m_edit.SetWindowText(text);
    m_editFont.DeleteObject();
    m_editFont.CreateFontIndirect(&font);
    m_edit.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_editFont.GetSafeHandle()), TRUE);
    m_edit.SetFocus();
    m_edit.SetSel(0, -1);
    m_edit.SendMessage(EM_SCROLLCARET);
    int left = 0, right = 0;
    if (m_pSlideShow && m_pSlideShow->m_pCaptionRenderer) m_pSlideShow->m_pCaptionRenderer->GetPads(left, right);
    m_edit.SetMargins(static_cast<UINT>(left), static_cast<UINT>(right));
    m_edit.FitToText();  // the pads widen the box around the text
    m_edit.ShowWindow(SW_SHOW);
    m_strEditStart = text;
}

CString CSlideEditCtrl::GetEditText() const
{
    CString text;
    if (m_edit.m_hWnd) m_edit.GetWindowText(text);
    return text;
}

void CSlideEditCtrl::EndTextEdit(BOOL cancel)
{
    if (!m_edit.m_hWnd || !m_edit.IsWindowVisible()) return;
    // Hidden first: the focus leaving the box must not end the edit a second time.
    const CString text = GetEditText();
    m_edit.ShowWindow(SW_HIDE);
    if (m_pSlideShow) {
        if (cancel) m_pSlideShow->SetSelectedCaptionText(m_strCaptionBefore, FALSE);
        else m_pSlideShow->SetSelectedCaptionText(text, TRUE);
        m_pSlideShow->SetModified(TRUE);
    }
    Invalidate();
}

BOOL CSlideEditCtrl::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_ESCAPE) EndTextEdit(TRUE);
    return CWnd::PreTranslateMessage(pMsg);
}

// ---- Video window ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CVideoWindow, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CVideoWindow::Create(const RECT& rect, CWnd* parent) { return CreateChild(this, rect, parent); }

void CVideoWindow::ClearFrame()
{
    delete m_pFrame;
    m_pFrame = nullptr;
}

void CVideoWindow::SetFrame(const CDIB& frame)
{
    ClearFrame();
    m_pFrame = new CDIB;
    if (!frame.CopyTo(m_pFrame)) ClearFrame();
    if (m_hWnd) Invalidate();
}

void CVideoWindow::SetFramePacked(const BITMAPINFOHEADER* packed)
{
    ClearFrame();
    m_pFrame = new CDIB;
    if (!packed || !m_pFrame->CreateFromPackedDIB(packed)) ClearFrame();
    if (m_hWnd) Invalidate();
}

void CVideoWindow::OnPaint()
{
    PaintThroughMemory(m_hWnd, [this](HDC mem, const RECT& client) {
        m_rcPicture = TvPictureRect(client, FALSE);
        if (m_pFrame && m_pFrame->IsValid())
            m_pFrame->Draw(mem, m_rcPicture.left, m_rcPicture.top, m_rcPicture.right, m_rcPicture.bottom, 0, 0,
                           m_pFrame->GetWidth(), m_pFrame->GetHeight());
    });
}
