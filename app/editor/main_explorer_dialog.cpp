/*
 * Lets the user walk folders in a tree and see the chosen folder's files in a list. Create leads
 * to OnInitDialog, which places the two controls and gives the tree its capture folder. After
 * that, data flows one way: a selection change in the tree passes the item's path to the list. The
 * remaining handlers filter keys, let the background drag the parent window and paint that
 * background.
 */
#include "app/editor/main_explorer_dialog.h"

#include "app/frame/sys_settings.h"
#include "app/resources/resource_ids.h"
#include "app/ui/skin_sheet.h"

BEGIN_MESSAGE_MAP(CMainExplorerDialog, CDialog)
    ON_WM_ERASEBKGND()
    ON_NOTIFY(TVN_SELCHANGED, IDC_EXPLORER_TREE, &CMainExplorerDialog::OnTvnSelchangedTree)
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

CMainExplorerDialog::CMainExplorerDialog(CWnd* pParent) : CDialog(IDD_MAIN_EXPLORER_DLG, pParent) {}

CMainExplorerDialog::~CMainExplorerDialog()
{
    // Runs while the two control members still exist, as members are destroyed only after this
    // body.
    if (m_hWnd) DestroyWindow();
}

BOOL CMainExplorerDialog::Create(CWnd* pParent)
{
    m_pParent = pParent;
    return CDialog::Create(IDD_MAIN_EXPLORER_DLG, pParent);
}

void CMainExplorerDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EXPLORER_LIST, m_listFiles);
    DDX_Control(pDX, IDC_EXPLORER_TREE, m_treeFolders);
}

BOOL CMainExplorerDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_treeFolders.MoveWindow(5, 5, 265, 270);
    m_listFiles.MoveWindow(5, 284, 265, 270);
    m_treeFolders.SendMessage(TVM_SETBKCOLOR, 0, RGB(255, 255, 255));
    m_listFiles.SetBkColor(RGB(255, 255, 255));
    m_listFiles.SetTextBkColor(RGB(255, 255, 255));
    // Must follow the base OnInitDialog, whose data exchange binds m_treeFolders to its window.
    ShowCaptureFolder();
    return TRUE;
}

void CMainExplorerDialog::ShowCaptureFolder()
{
    if (CSysSettings* settings = CSysSettings::GetInstance()) m_treeFolders.SetExtraFolder(settings->GetCaptureFolder());
}

void CMainExplorerDialog::OnTvnSelchangedTree(NMHDR*, LRESULT* pResult)
{
    *pResult = 0;
    const HTREEITEM item = m_treeFolders.GetNextItem(nullptr, TVGN_CARET);
    const CString path = m_treeFolders.GetItemPath(item);
    // An item without a file-system path (the computer) leaves the list as it was.
    if (!path.IsEmpty()) m_listFiles.SetFolder(path);
}

BOOL CMainExplorerDialog::PreTranslateMessage(MSG* pMsg)
{
    // TRUE marks these keys as handled, so neither the dialog nor the focused tree or list sees
    // them.
    if (pMsg->message == WM_KEYDOWN &&
        (pMsg->wParam == VK_RETURN || pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_SPACE))
        return TRUE;
    return CDialog::PreTranslateMessage(pMsg);
}

void CMainExplorerDialog::OnLButtonDown(UINT nFlags, CPoint point)
{
    // A press on the pane's own background drags the editor window.
    if (CWnd* parent = GetParent()) parent->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
    CDialog::OnLButtonDown(nFlags, point);
}

BOOL CMainExplorerDialog::OnEraseBkgnd(CDC* pDC)
{
    CRect rc;
    GetClientRect(&rc);
    CMenwrDrawTools tools;
    tools.DrawPaneBackground(pDC, CPoint(rc.left, rc.top));
    return TRUE;
}
