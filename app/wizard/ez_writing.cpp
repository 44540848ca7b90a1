#include "app/wizard/ez_writing.h"

#include "app/frame/drive_manager.h"
#include "app/frame/sys_settings.h"
#include "app/model/item.h"
#include "app/resources/resource_ids.h"
#include "app/ui/skin_sheet.h"
#include "app/wizard/ez_base_dlg.h"
#include "app/workflow/dvd_writer_dialog.h"
#include "platform/gui/afx/afxdlgs.h"

BOOL g_bWizardWriting = FALSE;

namespace {

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

void Place(CWnd& wnd, int x, int y, int w, int h)
{
    if (wnd.m_hWnd) wnd.SetWindowPos(nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void PlaceAt(CWnd& wnd, int x, int y)
{
    if (wnd.m_hWnd) wnd.SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

BEGIN_MESSAGE_MAP(CEZWizardWriting, CEZWizardSheet)
    ON_WM_LBUTTONDOWN()
    ON_BN_CLICKED(IDC_EZW_DETAIL, &CEZWizardWriting::OnDetailedEdit)
    ON_CBN_SELCHANGE(IDC_EZW_TV, &CEZWizardWriting::OnTVSystemChanged)
    ON_BN_CLICKED(IDC_EZW_WRITE, &CEZWizardWriting::OnStartWriting)
    ON_CBN_SELCHANGE(IDC_EZW_DRIVE, &CEZWizardWriting::OnDriveChanged)
    ON_CBN_SELCHANGE(IDC_EZW_SPEED, &CEZWizardWriting::OnSpeedChanged)
    ON_BN_CLICKED(IDC_EZW_ONTHEFLY, &CEZWizardWriting::OnOnTheFly)
    ON_BN_CLICKED(IDC_EZW_COMPARE, &CEZWizardWriting::OnCompare)
    ON_BN_CLICKED(IDC_EZW_VERIFY, &CEZWizardWriting::OnVerify)
END_MESSAGE_MAP()

CEZWizardWriting::CEZWizardWriting() : CEZWizardSheet(IDD_EZ_WRITING, nullptr)
{
    m_strTitle = LoadText(IDS_EZW_TITLE);
    m_strGuide = LoadText(IDS_EZW_GUIDE);
}

CEZWizardWriting::~CEZWizardWriting()
{
    if (m_pWriter) {
        if (m_pWriter->m_hWnd) m_pWriter->DestroyWindow();
        delete m_pWriter;
        m_pWriter = nullptr;
    }
    if (m_hWnd) DestroyWindow();
}

BOOL CEZWizardWriting::CreatePage(CEZWizardBaseDlg* frame)
{
    m_pFrame = frame;
    return CDialog::Create(IDD_EZ_WRITING, frame);
}

void CEZWizardWriting::DoDataExchange(CDataExchange* pDX)
{
    CEZWizardSheet::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EZW_HEADER, m_stcHeader);
    DDX_Control(pDX, IDC_EZW_DRIVE_LABEL, m_stcDrive);
    DDX_Control(pDX, IDC_EZW_DRIVE, m_cmbDrive);
    DDX_Control(pDX, IDC_EZW_SPEED_LABEL, m_stcSpeed);
    DDX_Control(pDX, IDC_EZW_SPEED, m_cmbSpeed);
    DDX_Control(pDX, IDC_EZW_TV_LABEL, m_stcTV);
    DDX_Control(pDX, IDC_EZW_TV, m_cmbTV);
    DDX_Control(pDX, IDC_EZW_ONTHEFLY, m_chkOnTheFly);
    DDX_Control(pDX, IDC_EZW_ONTHEFLY_LABEL, m_stcOnTheFly);
    DDX_Control(pDX, IDC_EZW_VERIFY, m_chkVerify);
    DDX_Control(pDX, IDC_EZW_VERIFY_LABEL, m_stcVerify);
    DDX_Control(pDX, IDC_EZW_COMPARE, m_chkCompare);
    DDX_Control(pDX, IDC_EZW_COMPARE_LABEL, m_stcCompare);
    DDX_Control(pDX, IDC_EZW_HDBURN, m_chkHDBurn);
    DDX_Control(pDX, IDC_EZW_HDBURN_LABEL, m_stcHDBurn);
    DDX_Control(pDX, IDC_EZW_WRITE, m_btnWrite);
    DDX_Control(pDX, IDC_EZW_DETAIL, m_btnDetail);
}

BOOL CEZWizardWriting::OnInitDialog()
{
    CEZWizardSheet::OnInitDialog();
    m_pSettings = CSysSettings::GetInstance();
    m_pManager = CDVDItemManager::GetInstance();
    InitControls();
    return TRUE;
}

void CEZWizardWriting::SetWriteLook(BOOL running)
{
    if (running)
        m_btnWrite.LoadBitmaps(15813, 0, 15814, 0, 15811, 15812);
    else
        m_btnWrite.LoadBitmaps(15818, 0, 15819, 0, 15815, 15816);
    PlaceAt(m_btnWrite, 579, 417);
    m_btnWrite.Invalidate();
    m_btnWrite.UpdateWindow();
}

void CEZWizardWriting::InitControls()
{
    m_font.CreateFont(12, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS,
                      PROOF_QUALITY, FF_SWISS, LoadText(IDS_EZ_FONT_FACE));

    // "詳細編集" from the skin sheet, "書き込み" from its own bitmaps.
    m_btnDetail.SetBitmaps(g_skinSheet.GetImage(83), nullptr, g_skinSheet.GetImage(85), nullptr,
                           g_skinSheet.GetImage(86), g_skinSheet.GetImage(84));
    m_btnDetail.SetMaskBitmapHandle(g_skinSheet.GetImage(87));
    PlaceAt(m_btnDetail, 494, 417);
    m_btnDetail.SetCaption(L"詳細編集");
    SetWriteLook(FALSE);
    m_btnWrite.SetCaption(L"書き込み");
    for (CBmpMaskTextButton* b : {&m_btnDetail, &m_btnWrite}) {
        b->SetTextFont(static_cast<HFONT>(m_font.GetSafeHandle()), FALSE);
        b->SetTextColor(RGB(0, 0, 0));
        b->SetHoverTextColor(RGB(0, 0, 0));
        b->SetPushedTextColor(RGB(0, 0, 0));
    }

    // Recorders, then the entry that makes an image file instead of writing a disc (the one
    // way to a disc image when no recorder is connected); and speeds.
    if (m_pSettings)
        for (int i = 0; i < m_pSettings->GetDriveCount(); ++i) m_cmbDrive.AddString(m_pSettings->GetDriveName(i));
    m_cmbDrive.AddString(LoadText(IDS_SW_IMAGE_ENTRY));
    SelectDriveEntry();
    m_cmbSpeed.AddString(LoadText(IDS_EZW_SPEED_MAX));
    m_cmbSpeed.AddString(LoadText(IDS_EZW_SPEED_MIN));
    if (CDriveManager* drives = m_pSettings ? m_pSettings->m_pDriveManager : nullptr) m_cmbSpeed.SetCurSel(drives->m_nSpeed);

    // The toggles; the high-density option is never offered here.
    for (CBmpToggleButton* t : {&m_chkOnTheFly, &m_chkVerify, &m_chkCompare, &m_chkHDBurn})
        t->SetToggleBitmaps(15313, 0, 15313, 0, 15544, 0, 15312, 15314, 0, 15314, 0, 15551, 0, 15312);
    m_chkHDBurn.EnableWindow(FALSE);
    m_stcHDBurn.EnableWindow(FALSE);
    m_chkHDBurn.ShowWindow(SW_HIDE);
    m_stcHDBurn.ShowWindow(SW_HIDE);

    m_cmbTV.AddString(L"NTSC");
    m_cmbTV.AddString(L"PAL");

    // The writer dialog, embedded, with the "書き込み" button as its way in while it runs.
    m_pWriter = new CDVDWriterDialog(nullptr);
    if (m_pWriter->Create(this)) {
        m_pWriter->SetWindowPos(nullptr, 37, 63, 716, 171, SWP_NOZORDER | SWP_NOACTIVATE);
        m_pWriter->ShowWindow(SW_SHOW);
        m_pWriter->SetPassThroughWindow(m_btnWrite.m_hWnd);
    }

    // Layout.
    Place(m_stcHeader, 196, 271, 543, 20);
    Place(m_stcDrive, 205, 301, 75, 20);
    Place(m_cmbDrive, 292, 301, 300, 20);
    Place(m_stcSpeed, 205, 331, 75, 20);
    Place(m_cmbSpeed, 292, 331, 121, 20);
    Place(m_stcTV, 205, 361, 75, 20);
    Place(m_cmbTV, 292, 361, 121, 20);
    PlaceAt(m_chkOnTheFly, 435, 337);
    Place(m_stcOnTheFly, 458, 334, 90, 20);
    PlaceAt(m_chkCompare, 549, 337);
    Place(m_stcCompare, 572, 334, 90, 20);
    PlaceAt(m_chkVerify, 435, 359);
    Place(m_stcVerify, 458, 356, 90, 20);
    PlaceAt(m_chkHDBurn, 549, 359);
    Place(m_stcHDBurn, 572, 356, 226, 20);
    m_stcOnTheFly.SetWindowText(LoadText(IDS_EZW_ONTHEFLY));
    m_stcVerify.SetWindowText(LoadText(IDS_EZW_VERIFY));
    m_stcCompare.SetWindowText(LoadText(IDS_EZW_COMPARE));
    m_stcHDBurn.SetWindowText(LoadText(IDS_EZW_HDBURN));
    m_stcHeader.SetTextColor(RGB(255, 255, 255));
    for (CTransparentStatic* s : {&m_stcDrive, &m_stcSpeed, &m_stcTV, &m_stcOnTheFly, &m_stcVerify, &m_stcCompare,
                                  &m_stcHDBurn})
        s->SetTextColor(RGB(0, 0, 0));

    // Tooltips.
    m_tooltip.Create(this);
    m_tooltip.AddTool(&m_btnWrite, LoadText(IDS_EZW_TIP_WRITE));
    m_tooltip.AddTool(&m_btnDetail, LoadText(IDS_EZW_TIP_DETAIL));
}

int CEZWizardWriting::ImageEntry() const { return m_cmbDrive.GetCount() - 1; }

void CEZWizardWriting::SelectDriveEntry()
{
    if (!m_pSettings) return;
    // The image entry while image output is on; otherwise the selected recorder. Without a
    // recorder the image entry is the list's only entry and the only way to a disc: it is
    // chosen, and Write makes an image.
    CDriveManager* drives = m_pSettings->m_pDriveManager;
    if (!m_pSettings->m_bImageFile && (!drives || m_pSettings->GetDriveCount() <= 0)) m_pSettings->m_bImageFile = 1;
    if (m_pSettings->m_bImageFile)
        m_cmbDrive.SetCurSel(ImageEntry());
    else
        m_cmbDrive.SetCurSel(drives->GetSelectedDrive());
}

void CEZWizardWriting::RefreshOptions()
{
    if (!m_pSettings) return;
    // The start-writing page may have switched image output since the page was made.
    SelectDriveEntry();
    if (CDriveManager* drives = m_pSettings->m_pDriveManager) {
        m_chkOnTheFly.SetToggle(drives->m_bOnTheFly ? TRUE : FALSE);
        m_chkVerify.SetToggle(drives->m_bVerify ? TRUE : FALSE);
        m_chkCompare.SetToggle(drives->m_bCompare ? TRUE : FALSE);
    }
    m_cmbTV.SetCurSel(m_pSettings->m_tvStandard.Code());
}

BOOL CEZWizardWriting::ShowPage(int direction)
{
    RefreshOptions();
    return CEZWizardSheet::ShowPage(direction);
}

BOOL CEZWizardWriting::CanEnterPage()
{
    if (m_pFrame) {
        m_pFrame->ApplyRootTheme();
        m_pFrame->m_bTemplateChanged = 0;
    }
    return TRUE;
}

void CEZWizardWriting::DrawPage(CDC* dc)
{
    CMenwrDrawTools tools;
    const RECT frame = {183, 258, 751, 405}, box = {187, 262, 747, 401}, panel = {196, 271, 738, 392};
    tools.DrawColorFrame(dc, &frame);
    tools.DrawWhiteBox(dc, &box);
    tools.DrawHeaderPanel(dc, &panel);
}

BOOL CEZWizardWriting::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    if (m_tooltip.m_hWnd) m_tooltip.RelayEvent(pMsg);
    return CEZWizardSheet::PreTranslateMessage(pMsg);
}

void CEZWizardWriting::OnDetailedEdit()
{
    if (m_pFrame) m_pFrame->SwitchToEditor();
}

void CEZWizardWriting::OnTVSystemChanged()
{
    if (!m_pSettings) return;
    const int old = m_pSettings->m_tvStandard.Code();
    const int selected = m_cmbTV.GetCurSel();
    if (selected < 0) return;
    m_pSettings->m_tvStandard = CTVStandard::FromCode(selected);
    if (CDVDItemManager* manager = CDVDItemManager::GetInstance()) {
        // The project works with the new system before its items hear of the change.
        CProjectSettings settings = manager->GetSettings();
        settings.tvStandard = m_pSettings->m_tvStandard;
        manager->SetSettings(settings);
        manager->ForwardToCurrent(old, selected);
    }
}

void CEZWizardWriting::OnDriveChanged()
{
    if (!m_pSettings) return;
    const int selected = m_cmbDrive.GetCurSel();
    if (selected < 0) return;
    if (selected == ImageEntry()) {
        m_pSettings->m_bImageFile = 1;
        return;
    }
    // Choosing a recorder means writing to a disc.
    m_pSettings->m_bImageFile = 0;
    if (CDriveManager* drives = m_pSettings->m_pDriveManager) {
        drives->SelectDrive(selected);
        const BOOL highDensity = drives->TestDriveFeatureBit();
        m_chkHDBurn.EnableWindow(highDensity);
        m_stcHDBurn.EnableWindow(highDensity);
    }
    if (CDVDItemManager* manager = CDVDItemManager::GetInstance()) manager->RecalcTotalSize();
}

void CEZWizardWriting::OnSpeedChanged()
{
    if (CDriveManager* drives = m_pSettings ? m_pSettings->m_pDriveManager : nullptr)
        drives->m_nSpeed = m_cmbSpeed.GetCurSel();
}

void CEZWizardWriting::OnOnTheFly()
{
    if (CDriveManager* drives = m_pSettings ? m_pSettings->m_pDriveManager : nullptr)
        drives->m_bOnTheFly = m_chkOnTheFly.GetToggle();
}

void CEZWizardWriting::OnVerify()
{
    if (CDriveManager* drives = m_pSettings ? m_pSettings->m_pDriveManager : nullptr)
        drives->m_bVerify = m_chkVerify.GetToggle();
}

void CEZWizardWriting::OnCompare()
{
    if (CDriveManager* drives = m_pSettings ? m_pSettings->m_pDriveManager : nullptr)
        drives->m_bCompare = m_chkCompare.GetToggle();
}

void CEZWizardWriting::OnStartWriting()
{
    if (g_bWizardWriting) {
        // The write started from this button is running: ask it to stop.
        if (m_pWriter) m_pWriter->SetCancelled(1);
        return;
    }
    if (!m_pWriter) return;
    m_pSettings = CSysSettings::GetInstance();
    CString image;
    if (m_pSettings && m_pSettings->m_bImageFile) {
        const CString filter = L"イメージファイル(*.img)|*.img|";
        CFileDialog dialog(FALSE, L".img", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter, nullptr);
        const CString title = L"イメージファイル名称の選択";
        dialog.m_ofn.lpstrTitle = title;
        if (dialog.DoModal() != IDOK) return;
        image = dialog.GetPathName();
    }
    SetWriteLook(TRUE);
    g_bWizardWriting = TRUE;
    m_pWriter->SetCompanionProjectFile(m_strStartProjectPath);
    m_pWriter->SetImagePath(image);
    // The name typed on the title page names the disc, whatever name the project is saved under.
    m_pWriter->SetDiscName(m_pFrame ? m_pFrame->GetDiscTitle() : CString());
    m_pWriter->SetCancelled(0);

    // The wizard writes at once, keeps the build and never shuts the computer down; the
    // user's own choices come back afterwards.
    int autoWriting = 0, deleteAfter = 0, shutDown = 0;
    if (m_pSettings) {
        autoWriting = m_pSettings->m_bAutoWriting;
        deleteAfter = m_pSettings->m_bDeleteAfterWriting;
        shutDown = m_pSettings->m_bShutDown;
        m_pSettings->m_bAutoWriting = 1;
        m_pSettings->m_bDeleteAfterWriting = 0;
        m_pSettings->m_bShutDown = 0;
    }
    m_pWriter->Run();
    if (CSysSettings* settings = CSysSettings::GetInstance()) {
        m_pSettings = settings;
        settings->m_bAutoWriting = autoWriting;
        settings->m_bDeleteAfterWriting = deleteAfter;
        settings->m_bShutDown = shutDown;
    }
    SetWriteLook(FALSE);
    g_bWizardWriting = FALSE;
    m_btnWrite.Invalidate();
    m_btnWrite.UpdateWindow();
}
