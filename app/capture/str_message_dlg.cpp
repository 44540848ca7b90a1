// The text message panel (see str_message_dlg.h).
#include "app/capture/str_message_dlg.h"

BEGIN_MESSAGE_MAP(CStrMessageDlg, CAllPurposeDlg)
    ON_WM_CREATE()
END_MESSAGE_MAP()

CStrMessageDlg::CStrMessageDlg(const CString& text) : CAllPurposeDlg(nullptr), m_strText(text) {}

// Parent and font are stored before CDialog::Create, because the window's creation messages arrive
// during that call and OnCreate and OnInitDialog read both members.
BOOL CStrMessageDlg::Create(CWnd* pParent)
{
    m_pParentWnd = pParent;
    m_hParentFont = pParent ? reinterpret_cast<HFONT>(pParent->SendMessage(WM_GETFONT)) : nullptr;
    return CDialog::Create(IDD_ALL_PURPOSE, pParent);
}

int CStrMessageDlg::OnCreate(LPCREATESTRUCT)
{
    if (Default() == -1)
        return -1;
    // The label starts empty and without size; OnInitDialog gives it its place, colours and text.
    if (!m_stcText.Create(L"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 0, 0), this, kLabelId))
        return -1;
    if (m_hParentFont)
        m_stcText.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_hParentFont), FALSE);
    return 0;
}

BOOL CStrMessageDlg::OnInitDialog()
{
    // The skinning lays the title strip and buttons out from the client size, so the size is
    // set first; the place is the middle of the parent's client area (negative for a parent
    // smaller than the panel).
    MoveWindow(0, 0, kWidth, kHeight);
    CAllPurposeDlg::OnInitDialog();
    CPoint place(0, 0);
    if (m_pParentWnd && m_pParentWnd->GetSafeHwnd()) {
        CRect client;
        m_pParentWnd->GetClientRect(&client);
        place = CPoint((client.Width() - kWidth) / 2, (client.Height() - kHeight) / 2);
        // A child window is placed in its parent's client coordinates, any other in screen
        // coordinates. In an 800 by 600 client area the place is (250, 225) before this
        // conversion.
        if (!(GetStyle() & WS_CHILD))
            m_pParentWnd->ClientToScreen(&place);
    }
    MoveWindow(place.x, place.y, kWidth, kHeight);

    m_stcText.MoveWindow(30, 60, 250, 60);
    m_stcText.SetBkColor(RGB(0xF4, 0xF4, 0xF2));
    m_stcText.SetTextColor(RGB(0, 0, 0));
    m_stcText.SetDrawTextFormat(0);
    m_stcText.SetText(m_strText);

    m_btnClose.ShowWindow(SW_HIDE);
    m_btnOK.ShowWindow(SW_HIDE);
    m_btnCancel.ShowWindow(SW_HIDE);
    Invalidate();
    return TRUE;
}

// An existing panel is reused with the new text; `parent` matters only when the panel is made.
BOOL CStrMessageDlg::ShowNotice(CStrMessageDlg*& panel, CWnd* parent, const CString& text)
{
    if (!panel) {
        panel = new CStrMessageDlg(text);
        if (!panel->Create(parent)) {
            delete panel;
            panel = nullptr;
            return FALSE;
        }
    } else {
        panel->SetText(text);
    }
    panel->ShowWindow(SW_SHOW);
    // Paints at once, so the text is visible even if the caller does not return to its message
    // loop for a while.
    panel->UpdateWindow();
    return TRUE;
}

void CStrMessageDlg::HideNotice(CStrMessageDlg* panel)
{
    if (panel && panel->GetSafeHwnd())
        panel->ShowWindow(SW_HIDE);
}

void CStrMessageDlg::DestroyNotice(CStrMessageDlg*& panel)
{
    if (!panel)
        return;
    // The window goes before the object, and the cleared pointer makes a second call harmless.
    if (panel->GetSafeHwnd())
        panel->DestroyWindow();
    delete panel;
    panel = nullptr;
}

// Works before the window exists too: the stored text reaches the label in OnInitDialog.
void CStrMessageDlg::SetText(const CString& text)
{
    m_strText = text;
    if (m_stcText.GetSafeHwnd())
        m_stcText.SetText(text);
    if (GetSafeHwnd())
        RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}
