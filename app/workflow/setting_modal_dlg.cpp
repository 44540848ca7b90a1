/*
 * Shows three folder settings and changes them through the shell's folder browser, with the
 * CSysSettings singleton as the store. OnInitDialog fetches the singleton and fills the edits;
 * each browse button then hands its getter, setter and edit to BrowseRow, which does the whole
 * exchange for one row. A choice reaches the settings at once, so closing has nothing left to
 * commit and simply ends with IDOK.
 */
#include "app/workflow/setting_modal_dlg.h"

#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>

#include "app/base/multi_util.h"
#include "app/frame/sys_settings.h"
#include "app/resources/resource_ids.h"
#include "app/workflow/project_dlg_frame.h"
#include "platform/gui/user/accessible.h"
#include "platform/kernel/path.h"

BEGIN_MESSAGE_MAP(CSettingModalDlg, CDialog)
    ON_BN_CLICKED(IDC_SETTING_CAPTURE_BROWSE, &CSettingModalDlg::OnBnClickedBrowseCapture)
    ON_BN_CLICKED(IDC_SETTING_PROJECT_BROWSE, &CSettingModalDlg::OnBnClickedBrowseProject)
    ON_BN_CLICKED(IDC_SETTING_WORK_BROWSE, &CSettingModalDlg::OnBnClickedBrowseWork)
    ON_BN_CLICKED(IDC_SETTING_CLOSE, &CSettingModalDlg::OnBnClickedClose)
    ON_WM_ERASEBKGND()
    ON_WM_NCHITTEST()
END_MESSAGE_MAP()

CSettingModalDlg::CSettingModalDlg(CWnd* pParent) : CDialog(IDD_SETTING_MODAL, pParent) {}

CSettingModalDlg::~CSettingModalDlg() = default;

void CSettingModalDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_SETTING_TITLE, m_stcTitle);
    DDX_Control(pDX, IDC_SETTING_CAPTURE_LABEL, m_stcCaptureLabel);
    DDX_Control(pDX, IDC_SETTING_PROJECT_LABEL, m_stcProjectLabel);
    DDX_Control(pDX, IDC_SETTING_WORK_LABEL, m_stcWorkLabel);
    DDX_Control(pDX, IDC_SETTING_CAPTURE, m_editCapture);
    DDX_Control(pDX, IDC_SETTING_PROJECT, m_editProject);
    DDX_Control(pDX, IDC_SETTING_WORK, m_editWork);
    DDX_Control(pDX, IDC_SETTING_CAPTURE_BROWSE, m_btnBrowseCapture);
    DDX_Control(pDX, IDC_SETTING_PROJECT_BROWSE, m_btnBrowseProject);
    DDX_Control(pDX, IDC_SETTING_WORK_BROWSE, m_btnBrowseWork);
    DDX_Control(pDX, IDC_SETTING_CLOSE, m_btnClose);
}

BOOL CSettingModalDlg::PreTranslateMessage(MSG* pMsg)
{
    // Enter, Escape and Space neither close the dialog nor press a button.
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CSettingModalDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // The dialog keeps the size and place of its template.
    m_pSettings = CSysSettings::GetInstance();
    // Without a settings object the edits are not filled and BrowseRow returns at once, but the
    // dialog can still be closed.
    if (m_pSettings) {
        // Each getter makes the user choose a folder while its value is unset.
        // The folders as the user knows them.
        m_editCapture.SetWindowText(plat::DisplayPath(m_pSettings->GetCaptureFolder().GetString()).c_str());
        m_editProject.SetWindowText(plat::DisplayPath(m_pSettings->GetProjectFolder().GetString()).c_str());
        m_editWork.SetWindowText(plat::DisplayPath(m_pSettings->GetWorkFolder().GetString()).c_str());
    }

    CRect client;
    GetClientRect(&client);
    m_btnClose.LoadBitmaps(15678, 0, 15680, 0, 0, 15679);
    // Placed from the actual client width because the template decides the size: in a client 400
    // pixels wide the button spans 377 to 395, which leaves 5 pixels at the right edge.
    m_btnClose.MoveWindow(client.Width() - 23, 0, 18, 28);

    for (CBmpMaskButton* button : {&m_btnBrowseCapture, &m_btnBrowseProject, &m_btnBrowseWork}) {
        button->LoadBitmaps(28002, 0, 28003, 0, 15535, 28004);
        button->SetMaskBitmap(28005);
    }
    // The buttons show faces: a screen reader names them, each with the folder it browses
    // for (the label its field is named by).
    plat::gui::SetWindowAccessibleName(m_btnClose.m_hWnd, projdlg::LoadText(IDS_BTN_CLOSE_TIP).GetString());
    // Pairs each button with the edit of its own row; a wrong pair would make a screen reader
    // announce another row's folder.
    const std::pair<CBmpMaskButton*, CEdit*> rows[] = {
        {&m_btnBrowseCapture, &m_editCapture}, {&m_btnBrowseProject, &m_editProject}, {&m_btnBrowseWork, &m_editWork}};
    for (const auto& [button, edit] : rows)
        plat::gui::SetWindowAccessibleName(button->m_hWnd, projdlg::LoadText(IDS_SETTING_BROWSE).GetString() +
                                                               std::wstring(L" ") + plat::gui::WindowAccessibleName(edit->m_hWnd));

    projdlg::CreateTitleFont(m_fontTitle);
    CRect title;
    // The rectangle is in screen coordinates, so only its width and height are used below; those
    // are the same in client coordinates.
    m_stcTitle.GetWindowRect(&title);
    // The template's row is too low for the 14-point title font: the title takes the 22-pixel
    // row the open and save dialogs give theirs, so its line is not cut.
    m_stcTitle.MoveWindow(15, 3, title.Width(), std::max<int>(title.Height(), 22));
    m_stcTitle.SetTextColor(RGB(255, 255, 255));
    m_stcTitle.SetFont(&m_fontTitle);
    return TRUE;
}

// Member pointers let one routine serve the three rows. The getter and setter passed must belong
// to the same setting, or the browser would open at one folder and the choice would go into
// another.
void CSettingModalDlg::BrowseRow(CString (CSysSettings::*get)(), void (CSysSettings::*set)(const CString&),
                                 CEdit& edit)
{
    if (!m_pSettings) return;
    const CString title = projdlg::LoadText(IDS_SETTING_BROWSE_TITLE);
    // The buffer works both ways: it carries the current folder into the browser and the chosen
    // one out of it.
    wchar_t buffer[MAX_PATH] = {};
    const CString current = (m_pSettings->*get)();
    // Copies at most MAX_PATH - 1 = 259 characters. wcsncpy adds no terminator when the source is
    // longer, so the last element of the zero-filled buffer supplies it.
    std::wcsncpy(buffer, current, MAX_PATH - 1);
    // When no folder is chosen, the edit and the setting both keep their old value.
    if (!N_MultiUtil::BrowseForFolder(buffer, title, m_hWnd)) return;
    const CString chosen = buffer;
    // The edit gets the display form while the setter gets the path as the browser returned it, so
    // the edit's text must not be read back as the setting.
    edit.SetWindowText(plat::DisplayPath(chosen.GetString()).c_str());
    (m_pSettings->*set)(chosen);
}

void CSettingModalDlg::OnBnClickedBrowseCapture()
{
    BrowseRow(&CSysSettings::GetCaptureFolder, &CSysSettings::SetCaptureFolder, m_editCapture);
}

void CSettingModalDlg::OnBnClickedBrowseProject()
{
    BrowseRow(&CSysSettings::GetProjectFolder, &CSysSettings::SetProjectFolder, m_editProject);
}

void CSettingModalDlg::OnBnClickedBrowseWork()
{
    BrowseRow(&CSysSettings::GetWorkFolder, &CSysSettings::SetWorkFolder, m_editWork);
}

void CSettingModalDlg::OnBnClickedClose() { EndDialog(IDOK); }

BOOL CSettingModalDlg::OnEraseBkgnd(CDC* pDC)
{
    projdlg::PaintFrame(this, pDC);
    // Reporting the background as erased keeps the class brush from being painted over the frame.
    return TRUE;
}

LRESULT CSettingModalDlg::OnNcHitTest(CPoint point) { return projdlg::ClientAsCaption(CDialog::OnNcHitTest(point)); }
