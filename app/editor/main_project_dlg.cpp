/*
 * Shows the project's name, author and comment in a side pane and writes edits of the last two
 * straight back to the item manager. OnInitDialog fills the fields under m_bFilling, which keeps
 * the change handlers quiet; afterwards each change stores the whole text and marks the project as
 * modified. The name is displayed, but no handler here stores it.
 */
#include "app/editor/main_project_dlg.h"

#include "app/model/item.h"
#include "app/resources/resource_ids.h"
#include "app/ui/side_pane_face.h"
#include "app/ui/skin_sheet.h"

namespace {

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(CMainProjectDlg, CDialog)
    ON_WM_ERASEBKGND()
    ON_EN_CHANGE(IDC_PROJECT_COMMENT, &CMainProjectDlg::OnCommentChanged)
    ON_EN_CHANGE(IDC_PROJECT_AUTHOR, &CMainProjectDlg::OnAuthorChanged)
END_MESSAGE_MAP()

CMainProjectDlg::CMainProjectDlg(CWnd* pParent) : CDialog(IDD_MAIN_PROJECT_DLG, pParent) {}

CMainProjectDlg::~CMainProjectDlg()
{
    // The window must go while this object is still complete, since its messages are handled by
    // this class.
    if (m_hWnd) DestroyWindow();
}

BOOL CMainProjectDlg::Create(CWnd* pParent)
{
    m_pParent = pParent;
    return CDialog::Create(IDD_MAIN_PROJECT_DLG, pParent);
}

void CMainProjectDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_PROJECT_NAME, m_edtName);
    DDX_Control(pDX, IDC_PROJECT_AUTHOR, m_edtAuthor);
    DDX_Control(pDX, IDC_PROJECT_COMMENT, m_edtComment);
    DDX_Control(pDX, IDC_PROJECT_NAME_LABEL, m_stcNameLabel);
    DDX_Control(pDX, IDC_PROJECT_AUTHOR_LABEL, m_stcAuthorLabel);
    DDX_Control(pDX, IDC_PROJECT_COMMENT_LABEL, m_stcCommentLabel);
}

BOOL CMainProjectDlg::OnInitDialog()
{
    // Attaches the control members through DoDataExchange, so it must come before any use of them.
    CDialog::OnInitDialog();

    const struct {
        CTransparentStatic* label;
        int y;
        UINT text;
    } labels[] = {
        {&m_stcNameLabel, 13, IDS_PANE_PROJECT_NAME},
        {&m_stcAuthorLabel, 104, IDS_PANE_PROJECT_AUTHOR},
        {&m_stcCommentLabel, 195, IDS_PANE_PROJECT_COMMENT},
    };
    // The labels start at the same heights, 13, 104 and 195, as the panels painted in
    // OnEraseBkgnd; move both together.
    for (const auto& l : labels) {
        l.label->MoveWindow(13, l.y, 248, 20);
        l.label->SetWindowText(LoadText(l.text));
        l.label->SetTextColor(RGB(255, 255, 255));
    }
    m_edtName.MoveWindow(21, 42, 232, 20);
    m_edtAuthor.MoveWindow(21, 133, 232, 20);
    m_edtAuthor.SetLimitText(kAuthorLimit);
    m_edtComment.MoveWindow(21, 224, 232, 313);
    m_edtComment.SetLimitText(kCommentLimit);

    m_pManager = CDVDItemManager::GetInstance();
    if (m_pManager) {
        // Must be set before the first SetWindowText, or filling the author field would mark an
        // unchanged project as modified.
        m_bFilling = TRUE;
        m_edtName.SetWindowText(m_pManager->m_strProjectName);
        m_edtAuthor.SetWindowText(m_pManager->m_strNote1);
        m_edtComment.SetWindowText(m_pManager->m_strNote2);
        // The notifications the filling sent are behind us (the single-line field sends one,
        // the multi-line one none): the next change is the user's.
        m_bFilling = FALSE;
    }
    return TRUE;
}

// The project's author and comment are its two notes.
void CMainProjectDlg::OnAuthorChanged()
{
    if (m_bFilling) return;
    if (!m_pManager) return;
    // The manager's string is overwritten in place on each change, so there is no separate save
    // step and no way to cancel.
    m_edtAuthor.GetWindowText(m_pManager->m_strNote1);
    m_pManager->SetModified(TRUE);
}

void CMainProjectDlg::OnCommentChanged()
{
    if (m_bFilling) return;
    if (!m_pManager) return;
    m_edtComment.GetWindowText(m_pManager->m_strNote2);
    m_pManager->SetModified(TRUE);
}

BOOL CMainProjectDlg::PreTranslateMessage(MSG* pMsg)
{
    if (pMsg->message == WM_KEYDOWN) {
        // Escape is swallowed for the whole pane, so it can't trigger the dialog's cancel action.
        if (pMsg->wParam == VK_ESCAPE) return TRUE;
        // The comment field is the exception, as its text needs line breaks, spaces and deletion;
        // elsewhere in the pane these keys are dropped.
        if ((pMsg->wParam == VK_RETURN || pMsg->wParam == VK_SPACE || pMsg->wParam == VK_DELETE) &&
            pMsg->hwnd != m_edtComment.m_hWnd)
            return TRUE;
    }
    return CDialog::PreTranslateMessage(pMsg);
}

BOOL CMainProjectDlg::OnEraseBkgnd(CDC* pDC)
{
    const RECT panels[] = {{13, 13, 261, 96}, {13, 104, 261, 187}, {13, 195, 261, 545}};
    PaintSidePaneFace(this, pDC, panels, 3);
    // The pane face covers the background, so Windows must not erase it again.
    return TRUE;
}
