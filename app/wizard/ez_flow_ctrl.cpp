#include "app/wizard/ez_flow_ctrl.h"

#include "app/dialogs/message_dlg.h"
#include "app/resources/wizard_ids.h"
#include "app/wizard/ez_base_dlg.h"

namespace {

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// Step n's item.
const UINT kStepIds[CEZWizardFlowCtrlDlg::kSteps] = {IDC_EZ_STEP0, IDC_EZ_STEP1, IDC_EZ_STEP2,
                                                     IDC_EZ_STEP3, IDC_EZ_STEP4, IDC_EZ_STEP5};

}  // namespace

// Member slot of step n: the members follow the template (10728 first, 10700 last).
const int CEZWizardFlowCtrlDlg::kSlotOfStep[kSteps] = {5, 4, 3, 2, 1, 0};

UINT CEZWizardFlowCtrlDlg::StepId(int n) { return n >= 0 && n < kSteps ? kStepIds[n] : 0; }

// The step items and the main-menu button all lie in 10700..10803; OnStep tells them apart.
BEGIN_MESSAGE_MAP(CEZWizardFlowCtrlDlg, CDialog)
    ON_CONTROL_RANGE(BN_CLICKED, IDC_EZ_STEP0, IDC_EZ_STEP4, &CEZWizardFlowCtrlDlg::OnStep)
    ON_WM_ERASEBKGND()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CEZWizardFlowCtrlDlg::CEZWizardFlowCtrlDlg() : CDialog(IDD_EZ_FLOW_CTRL, nullptr) {}

CEZWizardFlowCtrlDlg::~CEZWizardFlowCtrlDlg()
{
    if (m_hWnd) DestroyWindow();
}

BOOL CEZWizardFlowCtrlDlg::CreatePanel(CWnd* parent, CEZWizardBaseDlg* frame)
{
    m_pParent = parent;
    m_pFrame = frame;
    return CDialog::Create(IDD_EZ_FLOW_CTRL, parent);
}

void CEZWizardFlowCtrlDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    const UINT ids[kSteps] = {IDC_EZ_STEP5, IDC_EZ_STEP4, IDC_EZ_STEP3, IDC_EZ_STEP2, IDC_EZ_STEP1, IDC_EZ_STEP0};
    for (int i = 0; i < kSteps; ++i) DDX_Control(pDX, ids[i], m_steps[i]);
    DDX_Control(pDX, IDC_EZ_MAIN_MENU, m_btnMainMenu);
}

BOOL CEZWizardFlowCtrlDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    const CString face = LoadText(IDS_EZ_FONT_FACE);
    m_fontStep.CreatePointFont(95, face);
    m_fontSmall.CreatePointFont(80, face);

    // The main-menu button.
    m_btnMainMenu.SetWindowPos(nullptr, 11, 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_btnMainMenu.LoadBitmaps(15659, 0, 15662, 0, 0, 15661);
    m_btnMainMenu.SetMaskBitmap(15660);
    m_btnMainMenu.SetCaption(LoadText(IDS_EZ_MAIN_MENU));
    m_btnMainMenu.SetTextFont(static_cast<HFONT>(m_fontSmall.GetSafeHandle()), FALSE);
    for (int state : {BMPBTN_NORMAL, BMPBTN_HOVER, BMPBTN_PUSHED}) m_btnMainMenu.SetTextRect(state, 45, -3, -5, -2);

    // The steps as one radio group, step 0 first.
    for (int n = 0; n < kSteps; ++n) {
        CGroupButton& button = Step(n);
        m_group.AddButton(&button, 15809, 15807, 0, 15806, 0, 15808, 0, 15810);
        CString text;
        button.GetWindowText(text);
        button.SetCaption(text);
        button.SetWindowPos(nullptr, 133 + 115 * n, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        button.SetTextFont(static_cast<HFONT>(m_fontStep.GetSafeHandle()), FALSE);
        button.SetMultiLine(TRUE);
        button.SetTextColor(RGB(0, 0, 0));
        button.SetPushedTextColor(RGB(255, 255, 255));
        button.SetHoverTextColor(RGB(0, 0, 0));
        button.SetDisabledTextColor(RGB(0, 0, 0));
        button.SetTextRect(BMPBTN_NORMAL, -5, 2, 0, 0);
        button.SetTextRect(BMPBTN_HOVER, -5, 2, 0, 0);
        button.SetTextRect(BMPBTN_PUSHED, -4, 3, 0, 0);
    }
    SelectStep(0);
    return TRUE;
}

void CEZWizardFlowCtrlDlg::Setup(const UINT* captions, int count)
{
    if (!m_hWnd) return;
    m_btnMainMenu.SetCaption(LoadText(IDS_EZ_MAIN_MENU));
    m_btnMainMenu.ShowWindow(SW_SHOW);
    for (int n = 0; n < kSteps; ++n) {
        CGroupButton& button = Step(n);
        if (n < count) {
            const CString text = LoadText(captions[n]);
            button.SetWindowText(text);
            button.SetCaption(text);
            button.ShowWindow(SW_SHOW);
        } else {
            button.ShowWindow(SW_HIDE);
        }
    }
}

void CEZWizardFlowCtrlDlg::SetupMovieSteps()
{
    static const UINT captions[] = {IDS_EZ_STEP_TITLE, IDS_EZ_STEP_CONTENT, IDS_EZ_STEP_TEMPLATE, IDS_EZ_STEP_WRITE};
    Setup(captions, 4);
}

void CEZWizardFlowCtrlDlg::SetupDVCaptureSteps()
{
    static const UINT captions[] = {IDS_EZ_STEP_TITLE, IDS_EZ_STEP_TEMPLATE, IDS_EZ_STEP_CONTENT, IDS_EZ_STEP_WRITE};
    Setup(captions, 4);
}

void CEZWizardFlowCtrlDlg::SetupPictureSteps()
{
    static const UINT captions[] = {IDS_EZ_STEP_TITLE, IDS_EZ_STEP_CONTENT, IDS_EZ_STEP_TEMPLATE, IDS_EZ_STEP_WRITE};
    Setup(captions, 4);
}

void CEZWizardFlowCtrlDlg::SetupMusicSteps()
{
    static const UINT captions[] = {IDS_EZ_STEP_CONTENT, IDS_EZ_STEP_TITLE, IDS_EZ_STEP_TEMPLATE,
                                    IDS_EZ_STEP_MUSIC_TEMPLATE, IDS_EZ_STEP_WRITE};
    Setup(captions, 5);
}

void CEZWizardFlowCtrlDlg::SelectStep(int step)
{
    m_group.SelectButton(step);
}

void CEZWizardFlowCtrlDlg::DisableSteps()
{
    for (CGroupButton& b : m_steps)
        if (b.m_hWnd) b.EnableWindow(FALSE);
    if (m_btnMainMenu.m_hWnd) m_btnMainMenu.EnableWindow(FALSE);
}

void CEZWizardFlowCtrlDlg::EnableSteps()
{
    for (CGroupButton& b : m_steps)
        if (b.m_hWnd) b.EnableWindow(TRUE);
    if (m_btnMainMenu.m_hWnd) m_btnMainMenu.EnableWindow(TRUE);
}

void CEZWizardFlowCtrlDlg::OnStep(UINT id)
{
    if (id == IDC_EZ_MAIN_MENU) {
        OnMainMenu();
        return;
    }
    for (int n = 0; n < kSteps; ++n)
        if (kStepIds[n] == id) {
            if (m_pFrame) m_pFrame->GoToPage(n);
            return;
        }
}

void CEZWizardFlowCtrlDlg::OnMainMenu()
{
    const UINT text = m_pFrame && m_pFrame->IsProjectModified() ? IDS_EZ_ASK_MAIN_MENU_UNFINISHED : IDS_EZ_ASK_MAIN_MENU;
    if (ShowMessageDlg(LoadText(text), MB_YESNO) == IDYES && m_pFrame) m_pFrame->ReturnToMainMenu();
}

BOOL CEZWizardFlowCtrlDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE ||
                                        pMsg->wParam == VK_SPACE || pMsg->wParam == VK_DELETE))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CEZWizardFlowCtrlDlg::OnEraseBkgnd(CDC* pDC)
{
    CRect client;
    GetClientRect(&client);
    pDC->FillSolidRect(&client, kBackground);
    return TRUE;
}

void CEZWizardFlowCtrlDlg::OnLButtonDown(UINT nFlags, CPoint point)
{
    CWnd* main = m_pFrame && m_pFrame->m_hWnd ? m_pFrame->GetParent() : nullptr;
    if (main && main->m_hWnd) {
        CPoint screen = point;
        ClientToScreen(&screen);
        main->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
    }
    CDialog::OnLButtonDown(nFlags, point);
}
