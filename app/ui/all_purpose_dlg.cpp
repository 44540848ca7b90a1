#include "app/ui/all_purpose_dlg.h"

#include "app/resources/base_ids.h"
#include "app/ui/app_host.h"
#include "platform/gui/user/accessible.h"

namespace {

constexpr UINT kIdsOK = 13106;
constexpr UINT kIdsCancel = 13107;
constexpr UINT kIdsClose = 13567;
constexpr UINT kIdbTitleStrip = 15671;

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// The title strip: the first pixel column of the strip bitmap repeated over the width.
void DrawTitleStrip(CDC* pDC, int width)
{
    CBitmap strip;
    if (!strip.LoadBitmap(kIdbTitleStrip)) return;
    CDC mem;
    if (!mem.CreateCompatibleDC(pDC)) return;
    CBitmap* old = mem.SelectObject(&strip);
    for (int x = 0; x < width; ++x) pDC->BitBlt(x, 0, 1, 28, &mem, 0, 0, SRCCOPY);
    mem.SelectObject(old);
}

void DrawOutline(CDC* pDC, const RECT& rc, COLORREF colour, int inset, int top)
{
    CPen pen(PS_SOLID, 1, colour);
    CPen* old = pDC->SelectObject(&pen);
    pDC->MoveTo(rc.left + inset, rc.top + top);
    pDC->LineTo(rc.right - 1 - inset, rc.top + top);
    pDC->LineTo(rc.right - 1 - inset, rc.bottom - 1 - inset);
    pDC->LineTo(rc.left + inset, rc.bottom - 1 - inset);
    pDC->LineTo(rc.left + inset, rc.top + top);
    pDC->SelectObject(old);
}

}  // namespace

BEGIN_MESSAGE_MAP(CAllPurposeDlg, CDialog)
    ON_BN_CLICKED(IDC_ALL_PURPOSE_CLOSE, &CAllPurposeDlg::OnBnClickedClose)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CAllPurposeDlg::CAllPurposeDlg(CWnd* pParent) : CDialog(IDD_ALL_PURPOSE, pParent) {}

CAllPurposeDlg::~CAllPurposeDlg() = default;

void CAllPurposeDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_ALL_PURPOSE_TITLE, m_stcTitle);
    DDX_Control(pDX, IDC_ALL_PURPOSE_CLOSE, m_btnClose);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDOK, m_btnOK);
}

BOOL CAllPurposeDlg::PreTranslateMessage(MSG* pMsg)
{
    if (m_tipClose.m_hWnd) m_tipClose.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

void CAllPurposeDlg::SetDefaultTitle(const CString& title)
{
    if (!m_strTitle.IsEmpty()) return;
    m_strTitle = title;
    if (m_stcTitle.m_hWnd) m_stcTitle.SetWindowText(m_strTitle);
}

void CAllPurposeDlg::SetOKCaption(const CString& caption)
{
    m_btnOK.SetCaption(caption);
}

void CAllPurposeDlg::SetCancelCaption(const CString& caption)
{
    m_btnCancel.SetCaption(caption);
}

BOOL CAllPurposeDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    // Centre the window, at the size the derived dialog chose, over the main window.
    CRect client;
    GetClientRect(&client);
    const int w = client.Width(), h = client.Height();
    RECT main{};
    AppGetMainWndRect(&main);
    MoveWindow(main.left + (main.right - main.left - w) / 2, main.top + (main.bottom - main.top - h) / 2, w, h);

    m_fontTitle.CreatePointFont(140, L"");
    m_stcTitle.SetFont(&m_fontTitle);
    m_stcTitle.MoveWindow(15, 3, w - 18, 22);
    m_stcTitle.SetTextColor(RGB(255, 255, 255));
    // Until a title of its own is given (the filter dialogs give theirs after this), the strip
    // names the program that asks: the build question and the capture notices have none, and
    // an empty strip left the user guessing whose box it was.
    m_stcTitle.SetWindowText(m_strTitle.IsEmpty() ? LoadText(IDS_APP_TITLE) : m_strTitle);

    CBmpMaskTextButton* buttons[] = {&m_btnOK, &m_btnCancel};
    for (CBmpMaskTextButton* button : buttons) {
        button->LoadBitmaps(15449, 0, 15450, 0, 15446, 15447);
        button->SetMaskBitmap(15448);
        button->SetTextColor(RGB(0, 0, 0));
        button->SetHoverTextColor(RGB(0, 0, 0));
        button->SetPushedTextColor(RGB(0, 0, 0));
    }
    m_btnOK.SetCaption(LoadText(kIdsOK));
    m_btnCancel.SetCaption(LoadText(kIdsCancel));
    m_btnClose.LoadBitmaps(15678, 0, 15680, 0, 0, 15679);
    m_btnOK.MoveWindow((w - 210) / 2, h - 54, 95, 24);
    m_btnCancel.MoveWindow((w - 210) / 2 + 105, h - 54, 95, 24);
    m_btnClose.MoveWindow(w - 33, 0, 18, 28);

    if (m_tipClose.Create(this)) m_tipClose.AddTool(&m_btnClose, LoadText(kIdsClose));
    // The close button shows a picture; its template text ("Button1") is never seen, so a
    // screen reader is given the tool tip's word instead.
    plat::gui::SetWindowAccessibleName(m_btnClose.m_hWnd, LoadText(kIdsClose).GetString());
    return TRUE;
}

BOOL CAllPurposeDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    pDC->FillSolidRect(&rc, GetBkColor());
    DrawOutline(pDC, rc, RGB(0, 0, 0), 0, 0);
    DrawTitleStrip(pDC, rc.Width());
    DrawOutline(pDC, rc, RGB(70, 68, 58), 8, 35);
    return TRUE;
}

void CAllPurposeDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    CDialog::OnLButtonDown(nFlags, point);
    // Dragging the body moves the dialog (the message carries screen coordinates).
    CPoint screen = point;
    ClientToScreen(&screen);
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
}

void CAllPurposeDlg::OnBnClickedClose() { EndDialog(IDCANCEL); }
