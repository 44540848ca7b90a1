/*
 * Joins a chosen parent folder and a typed name into the path of the project's own folder. The
 * tree's selection handler keeps m_strSelectedFolder current, the edit's change handler enables
 * Save by the same name test that OnOK applies, and OnOK builds m_strProjectFolder from the two.
 * Nothing is created or emptied on disk here; the caller acts on the getters once DoModal has
 * returned IDOK. SetFolder has to run before the window opens, because the tree applies its
 * initial path while it is being attached.
 */
#include "app/workflow/project_save_dlg.h"

#include "app/base/multi_util.h"
#include "app/dialogs/message_dlg.h"
#include "app/resources/resource_ids.h"
#include "app/workflow/project_dlg_frame.h"

BEGIN_MESSAGE_MAP(CProjectSaveDlg, CDialog)
    ON_NOTIFY(TVN_SELCHANGED, IDC_PSAVE_FOLDER_TREE, &CProjectSaveDlg::OnTvnSelchangedFolderTree)
    ON_EN_CHANGE(IDC_PSAVE_NAME, &CProjectSaveDlg::OnEnChangeName)
    ON_BN_CLICKED(IDC_PROJECT_DLG_CLOSE, &CProjectSaveDlg::OnBnClickedClose)
    ON_WM_ERASEBKGND()
    ON_WM_NCHITTEST()
END_MESSAGE_MAP()

CProjectSaveDlg::CProjectSaveDlg(CWnd* pParent) : CDialog(IDD_PROJECT_SAVE, pParent) {}

CProjectSaveDlg::~CProjectSaveDlg() = default;

BOOL CProjectSaveDlg::Create(CWnd* pParent) { return CDialog::Create(IDD_PROJECT_SAVE, pParent); }

void CProjectSaveDlg::SetFolder(const CString& folder)
{
    // A refused path clears the member, so OK without a later tree selection ends in OnOK's
    // no-folder message and does not reuse an earlier folder.
    if (m_treeFolder.SetInitialPath(folder)) m_strSelectedFolder = folder;
    else m_strSelectedFolder.Empty();
}

void CProjectSaveDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PSAVE_TITLE, m_stcTitle);
    DDX_Control(pDX, IDC_PROJECT_DLG_CLOSE, m_btnClose);
    DDX_Control(pDX, IDC_PSAVE_FOLDER_LABEL, m_stcFolderLabel);
    DDX_Control(pDX, IDC_PSAVE_FOLDER_TREE, m_treeFolder);
    DDX_Control(pDX, IDC_PSAVE_NAME_LABEL, m_stcNameLabel);
    DDX_Control(pDX, IDC_PSAVE_NAME, m_editName);
    DDX_Control(pDX, IDOK, m_btnSave);
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
}

BOOL CProjectSaveDlg::PreTranslateMessage(MSG* pMsg)
{
    // The tip control learns of mouse moves through this relay; until OnInitDialog has created it
    // there is no window to relay to.
    if (m_tip.m_hWnd) m_tip.RelayEvent(pMsg);
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CProjectSaveDlg::OnInitDialog()
{
    // Attaching the tree selects the folder given to SetFolder, which runs the selection
    // handler.
    CDialog::OnInitDialog();

    projdlg::CreateTitleFont(m_fontTitle);
    projdlg::CentreOnMainWindow(this, kWidth, kHeight);

    m_stcTitle.MoveWindow(15, 3, 482, 22);
    m_stcFolderLabel.MoveWindow(20, 50, 460, 20);
    m_treeFolder.MoveWindow(20, 80, 460, 225);
    // The folder was selected while the tree had its template size: shown again at this one.
    if (HTREEITEM selected = m_treeFolder.GetSelectedItem()) m_treeFolder.EnsureVisible(selected);
    m_stcNameLabel.MoveWindow(20, 315, 460, 20);
    m_editName.MoveWindow(20, 345, 460, 20);
    m_btnSave.MoveWindow(145, 376, 95, 24);
    m_btnCancel.MoveWindow(260, 376, 95, 24);
    m_btnClose.MoveWindow(478, 0, 18, 28);

    // The limit counts characters as typed, so trailing blanks that TrimProjectName drops later
    // use it up too.
    m_editName.LimitText(kNameLimit);

    for (CBmpMaskTextButton* button : {&m_btnSave, &m_btnCancel}) {
        button->LoadBitmaps(15449, 0, 15450, 0, 15446, 15447);
        button->SetMaskBitmap(15448);
        button->SetTextColor(RGB(0, 0, 0));
        button->SetPushedTextColor(RGB(0, 0, 0));
        button->SetHoverTextColor(RGB(0, 0, 0));
    }
    m_btnClose.LoadBitmaps(15678, 0, 15680, 0, 0, 15679);

    m_stcTitle.SetTextColor(RGB(255, 255, 255));
    m_stcTitle.SetFont(&m_fontTitle);
    m_stcTitle.SetWindowText(projdlg::LoadText(IDS_PSAVE_TITLE));
    m_stcFolderLabel.SetWindowText(projdlg::LoadText(IDS_PSAVE_FOLDER_PROMPT));
    m_stcNameLabel.SetWindowText(projdlg::LoadText(IDS_PSAVE_NAME_PROMPT));
    m_btnSave.SetCaption(projdlg::LoadText(IDS_PSAVE_SAVE));
    m_btnCancel.SetCaption(projdlg::LoadText(IDS_BTN_CANCEL));
    // Called once by hand so that Save starts in the state the initial name asks for: with an
    // empty edit it is disabled.
    OnEnChangeName();

    if (m_tip.Create(this)) m_tip.AddTool(&m_btnClose, projdlg::LoadText(IDS_BTN_CLOSE_TIP));
    return TRUE;
}

CString CProjectSaveDlg::TrimProjectName(const CString& typed)
{
    CString name = typed;
    // Leading blanks stay: "  demo  " becomes "  demo".
    name.TrimRight(L' ');
    return name;
}

BOOL CProjectSaveDlg::IsUsableProjectName(const CString& name)
{
    if (name.IsEmpty() || name == L"." || name == L"..") return FALSE;
    for (int i = 0; i < name.GetLength(); ++i) {
        const wchar_t c = name[i];
        if (c < 0x20 || c == 0x7F) return FALSE;
        // wcschr also matches the terminating zero of its list, but a zero character has already
        // been refused by the control-character test above.
        if (wcschr(L"\\/:*?\"<>|", c)) return FALSE;
    }
    return TRUE;
}

void CProjectSaveDlg::OnOK()
{
    CString typed;
    m_editName.GetWindowText(typed);
    // Stored before the checks, so the name getter returns the last typed name even after a
    // refusal.
    m_strProjectName = TrimProjectName(typed);

    // No folder chosen would put the project at "\name": refused.
    const CString parent = projdlg::StripTrailingBackslashes(m_strSelectedFolder);
    if (parent.IsEmpty()) {
        m_strProjectFolder.Empty();
        ShowMessageDlgId(IDS_PSAVE_NO_FOLDER, MB_OK);
        return;
    }
    // The callers empty the project folder: a name that names anything but a new sub-folder
    // of the chosen folder (nothing, the folder itself, its parent, another path) is refused.
    if (!IsUsableProjectName(m_strProjectName)) {
        m_strProjectFolder.Empty();
        ShowMessageDlgId(IDS_PSAVE_NAME_REFUSED, MB_OK);
        m_editName.SetFocus();
        return;
    }

    // With the folder "C:\work\" and the typed name "demo " this gives "C:\work\demo"; the
    // stripped parent keeps a drive root from producing a double backslash.
    m_strProjectFolder = parent + L"\\" + m_strProjectName;
    if (N_MultiUtil::PathExists(m_strProjectFolder)) {
        // Declining keeps the dialog open with m_strProjectFolder filled; the next OK rewrites or
        // clears it, and both ways of cancelling clear it.
        if (ShowMessageDlgId(IDS_PSAVE_ASK_REPLACE, MB_OKCANCEL) != IDOK) return;
    }
    EndDialog(IDOK);
}

void CProjectSaveDlg::OnCancel()
{
    m_strProjectFolder.Empty();
    CDialog::OnCancel();
}

void CProjectSaveDlg::OnBnClickedClose()
{
    m_strProjectFolder.Empty();
    EndDialog(IDCANCEL);
}

void CProjectSaveDlg::OnTvnSelchangedFolderTree(NMHDR* pNMHDR, LRESULT* pResult)
{
    const auto* tree = reinterpret_cast<const NMTREEVIEW*>(pNMHDR);
    m_strSelectedFolder = m_treeFolder.GetItemPath(tree->itemNew.hItem);
    *pResult = 0;
}

void CProjectSaveDlg::OnEnChangeName()
{
    // A change notification that arrives before DoDataExchange has attached Save has no button to
    // set.
    if (!m_btnSave.m_hWnd) return;
    CString typed;
    m_editName.GetWindowText(typed);
    // At least one character, and (beyond the plain rule) only a name that can be saved.
    m_btnSave.EnableWindow(!typed.IsEmpty() && IsUsableProjectName(TrimProjectName(typed)));
}

BOOL CProjectSaveDlg::OnEraseBkgnd(CDC* pDC)
{
    projdlg::PaintFrame(this, pDC);
    // TRUE tells Windows the background is done, so it does not erase over the painted frame.
    return TRUE;
}

LRESULT CProjectSaveDlg::OnNcHitTest(CPoint point) { return projdlg::ClientAsCaption(CDialog::OnNcHitTest(point)); }
