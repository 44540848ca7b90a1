// The DV capture settings dialog (see ez_dvcap_settings.h).
#include "app/wizard/ez_dvcap_settings.h"

#include "app/frame/sys_settings.h"
#include "app/resources/resource_ids.h"

namespace {

CString Text(UINT id)
{
    CString s;
    s.LoadString(id);
    return s;
}

}  // namespace

BEGIN_MESSAGE_MAP(CEZWizardDVCapStg, CDialog)
    ON_WM_ERASEBKGND()
    ON_CBN_SELCHANGE(IDC_DVSTG_ENCODER, &CEZWizardDVCapStg::OnEncoderChange)
    ON_CBN_SELCHANGE(IDC_DVSTG_QUALITY, &CEZWizardDVCapStg::OnQualityChange)
    ON_BN_CLICKED(IDC_DVSTG_AUTO_WRITING, &CEZWizardDVCapStg::OnAutoWriting)
    ON_BN_CLICKED(IDC_DVSTG_OK, &CEZWizardDVCapStg::OnOkButton)
END_MESSAGE_MAP()

CEZWizardDVCapStg::CEZWizardDVCapStg(CWnd* pParent) : CDialog(IDD_DVCAP_SETTINGS, pParent) {}

void CEZWizardDVCapStg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DVSTG_QUALITY_CAPTION, m_stcQuality);
    DDX_Control(pDX, IDC_DVSTG_TITLE, m_stcTitle);
    DDX_Control(pDX, IDC_DVSTG_AUTO_WRITING, m_btnAutoWriting);
    DDX_Control(pDX, IDC_DVSTG_ENCODER_CAPTION, m_stcEncoder);
    DDX_Control(pDX, IDC_DVSTG_AUTO_CAPTION, m_stcAutoWriting);
    DDX_Control(pDX, IDC_DVSTG_ENCODER, m_cmbEncoder);
    DDX_Control(pDX, IDC_DVSTG_QUALITY, m_cmbQuality);
    DDX_Control(pDX, IDC_DVSTG_OK, m_btnOK);
}

BOOL CEZWizardDVCapStg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CSysSettings* settings = CSysSettings::GetInstance();

    // The window and its controls in pixels (the template's units are rough).
    CRect window;
    GetWindowRect(&window);
    MoveWindow(window.left, window.top, kWidth, kHeight);
    // The template places the pop-up at (0, 0), over the main window's title bar: it opens
    // centred over the window it belongs to instead.
    CenterWindow();
    m_stcEncoder.MoveWindow(40, 55, 200, 16);
    m_cmbEncoder.MoveWindow(260, 52, 200, 20);
    m_stcQuality.MoveWindow(40, 92, 200, 16);
    m_cmbQuality.MoveWindow(260, 89, 200, 20);
    m_btnAutoWriting.MoveWindow(40, 131, 15, 14);
    m_stcAutoWriting.MoveWindow(62, 130, 400, 16);
    m_btnOK.MoveWindow((kWidth - 95) / 2, kHeight - 48, 95, 24);

    m_stcEncoder.SetWindowText(Text(IDS_DVSTG_ENCODER));
    m_stcAutoWriting.SetWindowText(Text(IDS_DVSTG_AUTO_WRITING));

    m_btnAutoWriting.SetToggleBitmaps(15313, 0, 15313, 0, 15544, 0, 15312, 15314, 0, 15314, 0, 15551, 0, 15312);
    m_btnAutoWriting.SetToggle(settings && settings->m_bCapAutoWriting);

    m_btnOK.LoadBitmaps(15449, 0, 15450, 0, 15446, 15447);
    m_btnOK.SetMaskBitmap(15448);
    m_btnOK.SetCaption(L"OK");
    m_btnOK.SetTextColor(RGB(0, 0, 0));
    m_btnOK.SetPushedTextColor(RGB(0, 0, 0));
    m_btnOK.SetHoverTextColor(RGB(0, 0, 0));

    m_fontTitle.CreatePointFont(140, Text(IDS_DVSTG_FONT_FACE));
    m_stcTitle.SetFont(&m_fontTitle);
    m_stcTitle.MoveWindow(15, 3, 482, 22);
    m_stcTitle.SetTextColor(RGB(255, 255, 255));

    m_cmbEncoder.ResetContent();
    m_cmbEncoder.AddString(L"AVI");
    m_cmbEncoder.AddString(L"MPEG2");
    m_cmbEncoder.SetCurSel(settings && settings->IsEncodeTypeOne() ? 1 : 0);
    m_cmbQuality.EnableWindow(m_cmbEncoder.GetCurSel() != 0);

    m_cmbQuality.ResetContent();
    for (UINT id : {UINT(IDS_DVSTG_QUALITY_BEST), UINT(IDS_DVSTG_QUALITY_NORMAL), UINT(IDS_DVSTG_QUALITY_LONG)})
        m_cmbQuality.AddString(Text(id));
    m_cmbQuality.SetCurSel(settings ? settings->GetCaptureQuality() : 1);
    return TRUE;
}

void CEZWizardDVCapStg::OnEncoderChange()
{
    const int index = m_cmbEncoder.GetCurSel();
    if (CSysSettings* settings = CSysSettings::GetInstance())
        settings->m_nEncodeType = index;
    m_cmbQuality.EnableWindow(index != 0);
}

void CEZWizardDVCapStg::OnQualityChange()
{
    if (CSysSettings* settings = CSysSettings::GetInstance())
        settings->m_nCaptureQuality = m_cmbQuality.GetCurSel();
}

void CEZWizardDVCapStg::OnAutoWriting()
{
    if (CSysSettings* settings = CSysSettings::GetInstance())
        settings->m_bCapAutoWriting = m_btnAutoWriting.GetToggle() != 0;
}

void CEZWizardDVCapStg::OnOkButton() { EndDialog(1); }

BOOL CEZWizardDVCapStg::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, RGB(0xF4, 0xF4, 0xF2));
    CBrush black(RGB(0, 0, 0));
    pDC->FrameRect(&client, &black);
    pDC->FrameRect(CRect(8, 35, client.Width() - 8, client.Height() - 8), &black);
    CBitmap band;
    if (band.LoadBitmap(15671)) {
        CDC memory;
        memory.CreateCompatibleDC(pDC);
        CBitmap* old = memory.SelectObject(&band);
        for (int x = 0; x < client.Width(); ++x)
            pDC->BitBlt(x, 0, 1, 28, &memory, 0, 0, SRCCOPY);
        memory.SelectObject(old);
    }
    return TRUE;
}
