/*
 * Shows the start-up notice and keeps the user's wish not to see it again in one profile value,
 * read by ShouldShowUpdateNotice and written by OnOK. Painting and mouse presses both ask
 * GetLinkRect for the link's place, so the drawn address and the area that reacts start at the
 * same corner. The control's text is both the label and the address opened.
 */
#include "app/main/update_dlg.h"

#include "app/resources/resource_ids.h"
#include "platform/gui/shell/shellapi.h"

namespace {
constexpr const wchar_t* kSection = L"Update";
constexpr const wchar_t* kEntry = L"NotShow";
}  // namespace

BEGIN_MESSAGE_MAP(CUpdateDlg, CDialog)
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CUpdateDlg::CUpdateDlg(CWnd* pParent) : CDialog(IDD_UPDATE_DLG, pParent) {}

BOOL CUpdateDlg::ShouldShowUpdateNotice()
{
    CWinApp* app = AfxGetApp();
    if (!app) return TRUE;
    return app->GetProfileInt(kSection, kEntry, 0) == 0;
}

BOOL CUpdateDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    return TRUE;
}

RECT CUpdateDlg::GetLinkRect() const
{
    RECT r{};
    HWND link = ::GetDlgItem(m_hWnd, IDC_UPDATE_LINK);
    // Without the control the rectangle stays empty, and PtInRect finds no point in it, so
    // OnLButtonDown does not go on to use the control.
    if (!link) return r;
    ::GetWindowRect(link, &r);
    ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void CUpdateDlg::OnOK()
{
    // Only the close button (or Enter) stores the box; Esc and the close box store nothing.
    const int notShow = ::IsDlgButtonChecked(m_hWnd, IDC_UPDATE_NOT_SHOW) == BST_CHECKED ? 1 : 0;
    if (CWinApp* app = AfxGetApp()) app->WriteProfileInt(kSection, kEntry, notShow);
    CDialog::OnOK();
}

void CUpdateDlg::OnPaint()
{
    CPaintDC dc(this);
    CWnd* link = GetDlgItem(IDC_UPDATE_LINK);
    if (!link) return;
    RECT r = GetLinkRect();
    CString text;
    link->GetWindowText(text);
    HFONT font = reinterpret_cast<HFONT>(link->SendMessage(WM_GETFONT));
    HGDIOBJ oldFont = font ? ::SelectObject(dc.m_hDC, font) : nullptr;
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(kLinkColour);
    dc.TextOut(r.left, r.top, text);
    SIZE size{};
    ::GetTextExtentPoint32W(dc.m_hDC, text, text.GetLength(), &size);
    CPen pen(PS_SOLID, 1, kLinkColour);
    CPen* oldPen = dc.SelectObject(&pen);
    // The underline runs at the measured text height: text 120 wide and 16 high at (10, 20) gets a
    // line from (10, 36) to (130, 36).
    dc.MoveTo(r.left, r.top + size.cy);
    dc.LineTo(r.left + size.cx, r.top + size.cy);
    // The pen is destroyed before dc, so it must be out of the device context by then.
    dc.SelectObject(oldPen);
    if (oldFont) ::SelectObject(dc.m_hDC, oldFont);
}

void CUpdateDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    RECT r = GetLinkRect();
    if (::PtInRect(&r, point)) {
        CString text;
        GetDlgItem(IDC_UPDATE_LINK)->GetWindowText(text);
        ::ShellExecuteW(m_hWnd, L"open", text, nullptr, nullptr, SW_SHOWNORMAL);
    }
    CDialog::OnLButtonDown(nFlags, point);
}
