#include "app/editor/main_dummy_dialog.h"

#include "app/dialogs/message_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/editor/command_dlg.h"
#include "app/frame/sys_settings.h"
#include "app/model/item.h"
#include "app/model/titles.h"
#include "app/resources/resource_ids.h"
#include "app/ui/ez_display_wnd.h"
#include "app/ui/file_name.h"
#include "app/ui/shell_items.h"
#include "app/ui/side_pane_face.h"
#include "app/ui/skin_sheet.h"
#include "app/workflow/project_open_dlg.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"

namespace {

const wchar_t kAskReplace[] = L"既に登録されています。変更しますか？";
constexpr UINT kIdsBrowseTip = 13404;  // "参照"

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

void Place(CWnd& wnd, int x, int y)
{
    wnd.SetWindowPos(nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool FileExists(const CString& path)
{
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

BEGIN_MESSAGE_MAP(CMainDummyDialog, CDialog)
    ON_WM_ERASEBKGND()
    ON_WM_CREATE()
    ON_BN_CLICKED(IDC_DUMMY_OPEN, &CMainDummyDialog::OnBnClickedOpen)
    ON_BN_CLICKED(IDC_DUMMY_SWITCH, &CMainDummyDialog::OnBnClickedSwitch)
END_MESSAGE_MAP()

CMainDummyDialog::CMainDummyDialog(CWnd* pParent) : CDialog(IDD_MAIN_DUMMY_DLG, pParent) {}

CMainDummyDialog::~CMainDummyDialog()
{
    if (m_hWnd) DestroyWindow();
    delete m_pCommandDlg;
    m_pCommandDlg = nullptr;
    delete m_pPreview;
    m_pPreview = nullptr;
}

BOOL CMainDummyDialog::Create(CWnd* pParent) { return CDialog::Create(IDD_MAIN_DUMMY_DLG, pParent); }

void CMainDummyDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DUMMY_FILE_LABEL, m_stcFileLabel);
    DDX_Control(pDX, IDC_DUMMY_HEADER, m_stcHeader);
    DDX_Control(pDX, IDC_DUMMY_PATH, m_edtPath);
    DDX_Control(pDX, IDC_DUMMY_OPEN, m_btnOpen);
    DDX_Control(pDX, IDC_DUMMY_SWITCH, m_btnSwitch);
    DDX_Control(pDX, IDC_DUMMY_SWITCH_LABEL, m_stcSwitchLabel);
}

int CMainDummyDialog::OnCreate(LPCREATESTRUCT lpCreateStruct) { return CDialog::OnCreate(lpCreateStruct); }

BOOL CMainDummyDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_pManager = CDVDItemManager::GetInstance();

    m_btnSwitch.SetToggleBitmaps(15313, 0, 15313, 0, 15544, 0, 15312, 15314, 0, 15314, 0, 15551, 0, 15312);
    Place(m_btnSwitch, 21, 41);

    m_pCommandDlg = new CCommandDlg;
    if (m_pCommandDlg->Create(this)) {
        m_pCommandDlg->MoveWindow(13, 331, 248, 214);
        m_pCommandDlg->ShowWindow(SW_SHOW);
    }

    m_stcSwitchLabel.SetWindowText(LoadText(IDS_PANE_SECRET_SWITCH));
    m_stcSwitchLabel.MoveWindow(38, 38, 191, 20);
    m_stcSwitchLabel.SetTextColor(RGB(0, 0, 0));

    m_btnOpen.LoadBitmaps(28002, 0, 28003, 0, 15535, 28004);
    m_btnOpen.SetMaskBitmap(28005);
    Place(m_btnOpen, 217, 83);

    m_edtPath.MoveWindow(21, 81, 191, 20);
    m_stcFileLabel.MoveWindow(21, 64, 191, 20);
    m_stcFileLabel.SetTextColor(RGB(0, 0, 0));
    m_stcHeader.MoveWindow(13, 13, 248, 20);
    m_stcHeader.SetTextColor(RGB(255, 255, 255));

    m_pPreview = new CEZDisplayWnd;
    if (m_pPreview->Create(CRect(31, 151, 31 + 212, 151 + 159), this)) m_pPreview->ShowWindow(SW_SHOW);

    if (m_tooltip.Create(this)) m_tooltip.AddTool(&m_btnOpen, LoadText(kIdsBrowseTip));
    return TRUE;
}

void CMainDummyDialog::Refresh()
{
    if (!m_pManager) m_pManager = CDVDItemManager::GetInstance();
    if (!m_pManager || !m_hWnd) return;
    const BOOL enabled = m_pManager->GetSecretTitle();
    m_btnSwitch.SetToggle(enabled);
    m_btnOpen.EnableWindow(enabled);
    if (m_pPreview && m_pPreview->m_hWnd) m_pPreview->ShowWindow(enabled ? SW_SHOW : SW_HIDE);
    if (m_pCommandDlg && m_pCommandDlg->m_hWnd) {
        m_pCommandDlg->SetEnabled(enabled);
        m_pCommandDlg->LoadFromProject();
    }
    const CString path = m_pManager->GetSecretProjectPath();
    if (!path.IsEmpty()) {
        m_edtPath.SetWindowText(plat::DisplayPath(path.GetString()).c_str());
        CDVDDummyRootCommonMenu* secret = m_pManager->GetSecretRoot();
        if (secret && secret->GetButtonCount() > 0 && m_pPreview && m_pPreview->m_hWnd) {
            m_pPreview->m_bPreviewsAllowed = FALSE;
            m_pPreview->SetDisplayObject(secret, secret, 0);
        }
        m_pManager->RecalcTotalSize();
    }
}

void CMainDummyDialog::RedrawKeyFocus()
{
    if (m_pCommandDlg) m_pCommandDlg->DrawFocusFrame();
}

void CMainDummyDialog::OnBnClickedSwitch()
{
    if (!m_pManager) return;
    m_pManager->SetSecretTitle(m_btnSwitch.GetToggle());
    m_pManager->Validate(0);
    Refresh();
}

void CMainDummyDialog::OnBnClickedOpen()
{
    if (!m_pManager) return;
    const CString path = m_pManager->GetSecretProjectPath();
    m_edtPath.SetWindowText(plat::DisplayPath(path.GetString()).c_str());
    if (!path.IsEmpty()) {
        const int answer = ShowMessageDlg(kAskReplace, MB_YESNO);
        if (answer == IDNO || answer == IDCANCEL) return;
        if (answer == IDYES) ChooseProject();
    } else {
        ChooseProject();
    }
    Refresh();
}

void CMainDummyDialog::ChooseProject()
{
    CWaitCursor wait;
    CSysSettings* settings = CSysSettings::GetInstance();
    CProjectOpenDlg dialog(this);
    if (settings) dialog.SetFolder(settings->GetProjectFolder());
    if (dialog.DoModal() != IDOK) return;
    const CString chosen = dialog.GetProjectPath();
    if (!FileExists(chosen)) {
        if (settings)
            for (int i = 0; i < 5; ++i)
                if (settings->m_strProjectHistory[i] == chosen) {
                    settings->RemoveProjectHistory(i);
                    break;
                }
        ShowMessageDlgId(IDS_MAIN_LOAD_PROJECT_FAILED, MB_OK);
        return;
    }
    if (chosen == m_strChosenPath) return;

    m_strChosenPath = chosen;
    m_pProgress = new CProgressDlg;
    m_pProgress->Create(this, FALSE);
    m_pProgress->ShowWindow(SW_SHOW);
    m_pManager->SetSecretProjectPath(chosen);
    m_pManager->LoadSecretTitleProject(m_pManager->GetSecretProjectPath(), &CMainDummyDialog::LoadProgress, this);
    m_pProgress->DestroyWindow();
    delete m_pProgress;
    m_pProgress = nullptr;
}

BOOL CMainDummyDialog::LoadProgress(LPCWSTR text, int percent, void* pane)
{
    auto* self = static_cast<CMainDummyDialog*>(pane);
    if (!self || !self->m_pProgress) return TRUE;
    self->m_pProgress->SetCaption(text ? text : L"", FALSE);
    self->m_pProgress->StepAndPump(percent);
    return TRUE;
}

BOOL CMainDummyDialog::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    if (m_tooltip.m_hWnd) m_tooltip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CMainDummyDialog::OnEraseBkgnd(CDC* pDC)
{
    const RECT panel = {13, 13, 261, 324};
    PaintSidePaneFace(this, pDC, &panel, 1, [this](CDC* mem, CMenwrDrawTools& tools) {
        tools.DrawPictureFrame(mem, CPoint(31, 151));  // around the preview, (31, 151)-(243, 310)

        // The caption above the preview, white with a shadow, in a two-colour frame.
        CString caption;
        GetDlgItemText(IDC_DUMMY_PREVIEW_CAPTION, caption);
        TextDrawRect text;
        text.SetRect(21, 114, 253, 135);
        text.SetFontFromWindow(m_hWnd);
        text.SetText(caption);
        TextDrawStyle style;
        style.flags = TDR_SHADOW;
        style.format = 0x125;
        style.textColor = RGB(255, 255, 255);
        style.shadowColor = RGB(0, 0, 0);
        text.SetStyle(style);
        text.Draw(mem);
        RECT shadow = {22, 115, 254, 136};
        DrawEdgeRect(mem->GetSafeHdc(), &shadow, RGB(255, 255, 255), RGB(255, 255, 255), 1);
        RECT edge = {21, 114, 253, 135};
        DrawEdgeRect(mem->GetSafeHdc(), &edge, RGB(0, 0, 0), RGB(0, 0, 0), 1);
    });
    return TRUE;
}
