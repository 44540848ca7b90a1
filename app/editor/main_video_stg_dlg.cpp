/*
 * Lays out the pane's controls, fills them from the item manager and the program settings, and
 * writes a change back as soon as the user makes it. OnInitDialog places the controls and fills
 * two of the lists before LoadSettings selects the stored values. A click or selection handler
 * reads its control and stores the value; handlers for choices that affect the size then recompute
 * the total before the parent is told. The TV system takes a longer way: it goes into the program
 * settings first, then into the project's settings, and last to the project's objects. The two
 * cached instance pointers may be null and are tested before use.
 */
#include "app/editor/main_video_stg_dlg.h"

#include "app/base/registered_messages.h"
#include "app/frame/sys_settings.h"
#include "app/model/item.h"
#include "app/resources/resource_ids.h"
#include "app/ui/side_pane_face.h"
#include "app/ui/skin_sheet.h"

namespace {

CString LoadText(UINT id)
{
    // A string that cannot be loaded yields empty text, so its control stays blank and the pane
    // still opens.
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// The eight encode modes in list order (0 to 7).
constexpr UINT kEncodeModes[] = {IDS_PANE_VSTG_CBR80, IDS_PANE_VSTG_CBR60, IDS_PANE_VSTG_CBR40,
                                 IDS_PANE_VSTG_CBR30, IDS_PANE_VSTG_VBR60, IDS_PANE_VSTG_VBR40,
                                 IDS_PANE_VSTG_VBR30, IDS_PANE_VSTG_VBR20};

}  // namespace

BEGIN_MESSAGE_MAP(CMainVideoStgDlg, CDialog)
    ON_WM_ERASEBKGND()
    ON_BN_CLICKED(IDC_VSTG_CONTINUOUS, &CMainVideoStgDlg::OnContinuousClicked)
    ON_BN_CLICKED(IDC_VSTG_TITLEMENU, &CMainVideoStgDlg::OnTitleMenuClicked)
    ON_BN_CLICKED(IDC_VSTG_FLICKER, &CMainVideoStgDlg::OnFlickerClicked)
    ON_BN_CLICKED(IDC_VSTG_REENCODE, &CMainVideoStgDlg::OnReencodeClicked)
    ON_BN_CLICKED(IDC_VSTG_MPEG, &CMainVideoStgDlg::OnMpegAudioClicked)
    ON_CBN_SELCHANGE(IDC_VSTG_TV, &CMainVideoStgDlg::OnTvSystemChanged)
    ON_CBN_SELCHANGE(IDC_VSTG_MODE, &CMainVideoStgDlg::OnEncodeModeChanged)
    ON_CBN_SELCHANGE(IDC_VSTG_QUALITY, &CMainVideoStgDlg::OnQualityChanged)
END_MESSAGE_MAP()

CMainVideoStgDlg::CMainVideoStgDlg(CWnd* pParent) : CDialog(IDD_MAIN_VIDEO_STG_DLG, pParent) {}

CMainVideoStgDlg::~CMainVideoStgDlg()
{
    // The window is destroyed while the member controls attached to its children still exist.
    if (m_hWnd) DestroyWindow();
}

BOOL CMainVideoStgDlg::Create(CWnd* pParent)
{
    // Stored first because OnInitDialog runs inside the call below.
    m_pParent = pParent;
    return CDialog::Create(IDD_MAIN_VIDEO_STG_DLG, pParent);
}

void CMainVideoStgDlg::DoDataExchange(CDataExchange* pDX)
{
    // Runs from CDialog::OnInitDialog and ties the members to the controls of the dialog template.
    // InitControls and LoadSettings rely on it having happened.
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_VSTG_PLAYBACK_HEADER, m_stcPlaybackHeader);
    DDX_Control(pDX, IDC_VSTG_TV_LABEL, m_stcTvLabel);
    DDX_Control(pDX, IDC_VSTG_QUALITY_LABEL, m_stcQualityLabel);
    DDX_Control(pDX, IDC_VSTG_QUALITY_HEADER, m_stcQualityHeader);
    DDX_Control(pDX, IDC_VSTG_ENCODING_HEADER, m_stcEncodingHeader);
    DDX_Control(pDX, IDC_VSTG_MODE_LABEL, m_stcModeLabel);
    DDX_Control(pDX, IDC_VSTG_TV, m_cmbTvSystem);
    DDX_Control(pDX, IDC_VSTG_QUALITY, m_cmbQuality);
    DDX_Control(pDX, IDC_VSTG_MODE, m_cmbEncodeMode);
    DDX_Control(pDX, IDC_VSTG_TITLEMENU_LABEL, m_stcTitleMenuLabel);
    DDX_Control(pDX, IDC_VSTG_TITLEMENU, m_btnTitleMenu);
    DDX_Control(pDX, IDC_VSTG_MPEG_LABEL, m_stcMpegLabel);
    DDX_Control(pDX, IDC_VSTG_MPEG, m_btnMpegAudio);
    DDX_Control(pDX, IDC_VSTG_REENCODE_LABEL, m_stcReencodeLabel);
    DDX_Control(pDX, IDC_VSTG_REENCODE, m_btnReencode);
    DDX_Control(pDX, IDC_VSTG_FLICKER, m_btnFlicker);
    DDX_Control(pDX, IDC_VSTG_CONTINUOUS, m_btnContinuous);
    DDX_Control(pDX, IDC_VSTG_CONTINUOUS_LABEL, m_stcContinuousLabel);
    DDX_Control(pDX, IDC_VSTG_FLICKER_LABEL, m_stcFlickerLabel);
}

BOOL CMainVideoStgDlg::PreTranslateMessage(MSG* pMsg)
{
    // Return and Escape would otherwise reach the dialog manager as OK and Cancel. Space is also
    // consumed here, before the focused control can see it.
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CMainVideoStgDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    InitControls();
    // Comes after InitControls because a combo box cannot select a position it has no entry for.
    LoadSettings();
    return TRUE;
}

void CMainVideoStgDlg::InitControls()
{
    CBmpToggleButton* toggles[] = {&m_btnContinuous, &m_btnTitleMenu, &m_btnReencode, &m_btnMpegAudio, &m_btnFlicker};
    // The five toggles share one set of faces, so they look alike in the same state.
    for (CBmpToggleButton* toggle : toggles)
        toggle->SetToggleBitmaps(15313, 0, 15313, 0, 15544, 0, 15312, 15314, 0, 15314, 0, 15551, 0, 15312);

    // InsertString puts a text at the given position even in a sorted combo box. The position is
    // the value kept in m_nOption4, so 0 and 1 must keep their meaning.
    m_cmbQuality.InsertString(0, LoadText(IDS_PANE_VSTG_STANDARD));
    m_cmbQuality.InsertString(1, LoadText(IDS_PANE_VSTG_QUALITY_FIRST));
    // A mode's position in the list is the value stored as m_nVideoQuality, so the combo box must
    // not sort: IDS_PANE_VSTG_VBR60, fifth in the table, has to stay at position 4.
    for (UINT id : kEncodeModes) m_cmbEncodeMode.AddString(LoadText(id));

    m_stcPlaybackHeader.SetWindowText(LoadText(IDS_PANE_VSTG_PLAYBACK_HEADER));
    m_stcEncodingHeader.SetWindowText(LoadText(IDS_PANE_VSTG_ENCODING_HEADER));
    m_stcQualityHeader.SetWindowText(LoadText(IDS_PANE_VSTG_QUALITY_HEADER));

    // Client coordinates that belong with the panels of OnEraseBkgnd: the headers start at y 13,
    // 141 and 290, the panels' tops, and run from x 13 to 13 + 248 = 261, the panels' right edge.
    // A toggle sits 17 to the left of its label and 3 below the label's top, as with 21, 41 and
    // 38, 38 for continuous play. The title menu pair is set in by 14 because it depends on that
    // option. Move a panel and its rows together.
    const struct {
        CWnd* wnd;
        int x, y, w, h;
    } places[] = {
        {&m_stcPlaybackHeader, 13, 13, 248, 20},  {&m_stcTvLabel, 21, 374, 90, 20},
        {&m_stcQualityLabel, 21, 346, 90, 20},    {&m_stcQualityHeader, 13, 290, 248, 20},
        {&m_stcEncodingHeader, 13, 141, 248, 20}, {&m_stcModeLabel, 21, 318, 90, 20},
        {&m_cmbTvSystem, 118, 374, 136, 20},      {&m_cmbQuality, 118, 346, 136, 20},
        {&m_cmbEncodeMode, 118, 318, 136, 20},    {&m_stcTitleMenuLabel, 52, 60, 191, 20},
        {&m_btnTitleMenu, 35, 63, 14, 8},         {&m_stcMpegLabel, 38, 188, 191, 20},
        {&m_btnMpegAudio, 21, 191, 14, 8},        {&m_stcReencodeLabel, 38, 166, 191, 20},
        {&m_btnReencode, 21, 169, 14, 8},         {&m_btnFlicker, 21, 213, 14, 8},
        {&m_btnContinuous, 21, 41, 14, 8},        {&m_stcContinuousLabel, 38, 38, 191, 20},
        {&m_stcFlickerLabel, 38, 210, 191, 20},
    };
    for (const auto& p : places) p.wnd->MoveWindow(p.x, p.y, p.w, p.h);

    CTransparentStatic* headers[] = {&m_stcPlaybackHeader, &m_stcQualityHeader, &m_stcEncodingHeader};
    for (CTransparentStatic* header : headers) header->SetTextColor(RGB(255, 255, 255));
    CTransparentStatic* labels[] = {&m_stcTvLabel,       &m_stcQualityLabel,    &m_stcModeLabel,
                                    &m_stcTitleMenuLabel, &m_stcMpegLabel,       &m_stcReencodeLabel,
                                    &m_stcContinuousLabel, &m_stcFlickerLabel};
    for (CTransparentStatic* label : labels) label->SetTextColor(RGB(0, 0, 0));
}

void CMainVideoStgDlg::LoadSettings()
{
    // Both pointers are fetched once and kept as long as the pane lives; the handlers use these
    // copies.
    m_pManager = CDVDItemManager::GetInstance();
    m_pSettings = CSysSettings::GetInstance();
    if (m_pManager) {
        m_btnReencode.SetToggle(m_pManager->m_bReencodeAll);
        m_btnFlicker.SetToggle(m_pManager->m_bFlickerFilter);
        m_btnMpegAudio.SetToggle(m_pManager->GetUseMpegAudio());
        m_btnContinuous.SetToggle(m_pManager->m_bContinuous);
        m_btnTitleMenu.SetToggle(m_pManager->m_bTitleMenuFirst);
        // Brings the title menu row in line with the stored option, as OnContinuousClicked does
        // after a click.
        EnableTitleMenu(m_pManager->m_bContinuous);
        // The quality choice is the project's fourth option word; the encode mode is its video
        // quality level, whose eight values are the eight modes of the list.
        m_cmbQuality.SetCurSel(m_pManager->m_nOption4);
        // Selecting from code sends no CBN_SELCHANGE, so filling the combo boxes does not run the
        // change handlers or mark the project modified through them.
        m_cmbEncodeMode.SetCurSel(m_pManager->m_nVideoQuality);
    }
    // The positions double as TV standard codes: Code() selects the entry here and
    // OnTvSystemChanged hands the position to FromCode. Reordering the two would swap the systems.
    m_cmbTvSystem.InsertString(0, L"NTSC");
    m_cmbTvSystem.InsertString(1, L"PAL");
    if (m_pSettings) m_cmbTvSystem.SetCurSel(m_pSettings->m_tvStandard.Code());
}

void CMainVideoStgDlg::EnableTitleMenu(BOOL enable)
{
    m_btnTitleMenu.EnableWindow(enable);
    m_stcTitleMenuLabel.EnableWindow(enable);
}

void CMainVideoStgDlg::MarkModified()
{
    if (m_pManager) m_pManager->SetModified(TRUE);
}

void CMainVideoStgDlg::SendRecalculate()
{
    // SendMessage waits for the parent, so callers put this last, when the manager already holds
    // the new total.
    if (m_pParent && m_pParent->m_hWnd) m_pParent->SendMessage(UWM_RECALCULATE_USED_RATIO, 0, 0);
}

void CMainVideoStgDlg::OnContinuousClicked()
{
    const int continuous = m_btnContinuous.GetToggle();
    // The manager takes both flags together, so the title menu toggle's value goes along. Turning
    // continuous play off only disables that toggle; its setting is not cleared here.
    if (m_pManager) m_pManager->SetContinuousPlay(continuous, m_btnTitleMenu.GetToggle());
    EnableTitleMenu(continuous);
    MarkModified();
}

void CMainVideoStgDlg::OnTitleMenuClicked()
{
    // Passes the continuous flag again as it stands, because the setter takes the pair.
    if (m_pManager) m_pManager->SetContinuousPlay(m_btnContinuous.GetToggle(), m_btnTitleMenu.GetToggle());
    MarkModified();
}

void CMainVideoStgDlg::OnFlickerClicked()
{
    // Stored without a new size calculation or a message to the parent, unlike re-encoding and
    // MPEG audio.
    if (m_pManager) m_pManager->m_bFlickerFilter = m_btnFlicker.GetToggle();
    MarkModified();
}

void CMainVideoStgDlg::OnReencodeClicked()
{
    if (m_pManager) {
        m_pManager->m_bReencodeAll = m_btnReencode.GetToggle();
        // The total is recomputed after the option is stored and before SendRecalculate, so the
        // parent does not work with the previous size.
        m_pManager->RecalcTotalSize();
    }
    MarkModified();
    SendRecalculate();
}

void CMainVideoStgDlg::OnMpegAudioClicked()
{
    if (m_pManager) {
        m_pManager->SetUseMpegAudio(m_btnMpegAudio.GetToggle());
        m_pManager->RecalcTotalSize();
    }
    MarkModified();
    SendRecalculate();
}

void CMainVideoStgDlg::OnTvSystemChanged()
{
    const int selection = m_cmbTvSystem.GetCurSel();
    // GetCurSel gives -1 when nothing is selected, which is not a TV standard code.
    if (selection < 0 || !m_pSettings) return;
    // Must be read before the next line overwrites it, since ForwardToCurrent needs both codes: a
    // change from NTSC to PAL passes 0 and 1.
    const int old = m_pSettings->m_tvStandard.Code();
    m_pSettings->m_tvStandard = CTVStandard::FromCode(selection);
    if (m_pManager) {
        // The project's objects ask the manager for the system: it hears of the new one
        // before they are told.
        CProjectSettings settings = m_pManager->GetSettings();
        // The settings are a copy with only the TV system replaced, so the project's other
        // settings go back unchanged.
        settings.tvStandard = m_pSettings->m_tvStandard;
        m_pManager->SetSettings(settings);
        m_pManager->ForwardToCurrent(old, selection);
    }
}

void CMainVideoStgDlg::OnEncodeModeChanged()
{
    const int selection = m_cmbEncodeMode.GetCurSel();
    if (selection < 0) return;
    if (m_pManager) {
        // The list position is stored as it is: choosing the first mode stores 0, the eighth 7.
        m_pManager->m_nVideoQuality = selection;
        m_pManager->RecalcTotalSize();
    }
    MarkModified();
    SendRecalculate();
}

void CMainVideoStgDlg::OnQualityChanged()
{
    const int selection = m_cmbQuality.GetCurSel();
    if (selection < 0) return;
    // Position 0 is the standard choice and 1 quality first. No size calculation follows.
    if (m_pManager) m_pManager->m_nOption4 = selection;
    MarkModified();
}

BOOL CMainVideoStgDlg::OnEraseBkgnd(CDC* pDC)
{
    // The rectangles hold left, top, right and bottom, not sizes. The count passed below must
    // match the number of entries.
    const RECT panels[] = {{13, 13, 261, 134}, {13, 141, 261, 283}, {13, 290, 261, 545}};
    PaintSidePaneFace(this, pDC, panels, 3);
    return TRUE;
}
