/*
 * Fills a dialog template with one flat colour and shows in bold the string whose id the
 * constructor was given; the font and brush made there serve the window for as long as it lives.
 */
#include "app/main/main_pane.h"

#include "app/resources/resource_ids.h"

BEGIN_MESSAGE_MAP(CMainPane, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CMainPane::CMainPane(UINT nameId) : CDialog(IDD_MAIN_PANE, nullptr), m_nNameId(nameId)
{
    if (!m_strName.LoadString(nameId)) m_strName.Empty();
    m_brush.CreateSolidBrush(kBackground);
    m_font.CreateFont(24, 0, 0, 0, FW_BOLD, 0, 0, 0, SHIFTJIS_CHARSET, OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS,
                      PROOF_QUALITY, FF_SWISS, L"MS UI Gothic");
}

CMainPane::~CMainPane()
{
    // Destroyed here, while the font and brush that the window uses still exist.
    if (m_hWnd) DestroyWindow();
}

BOOL CMainPane::Create(CWnd* pParent) { return CDialog::Create(IDD_MAIN_PANE, pParent); }

BOOL CMainPane::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (CWnd* text = GetDlgItem(IDC_MAIN_PANE_TEXT)) {
        text->SetWindowText(m_strName);
        text->SetFont(&m_font);
    }
    return TRUE;
}

BOOL CMainPane::OnEraseBkgnd(CDC* pDC)
{
    RECT r;
    GetClientRect(&r);
    pDC->FillSolidRect(&r, kBackground);
    return TRUE;
}

HBRUSH CMainPane::OnCtlColor(CDC* pDC, CWnd*, UINT)
{
    pDC->SetBkColor(kBackground);
    pDC->SetTextColor(RGB(41, 21, 70));
    // The member keeps ownership of the brush; Windows only borrows it.
    return static_cast<HBRUSH>(m_brush.GetSafeHandle());
}
