// The editor window's frame: construction, layout, modes and panes, the editing surfaces, the
// disc-usage gauge, painting, keys and the message map.
#include "app/editor/dvd_edit_dlg.h"

#include "app/base/registered_messages.h"
#include "app/dialogs/progress_dlg.h"
#include "app/movie/project/model_owner_window.h"
#include "app/resources/resource_ids.h"

BEGIN_MESSAGE_MAP(CDVDEditDlg, CDialog)
END_MESSAGE_MAP()

CDVDEditDlg::CDVDEditDlg() : CDialog(IDD_DVD_EDIT_DLG, nullptr) {}

CDVDEditDlg::~CDVDEditDlg()
{
    if (m_hWnd) DestroyWindow();
}

BOOL CDVDEditDlg::Create(CWnd* pParent)
{
    m_pParent = pParent;
    return CDialog::Create(IDD_DVD_EDIT_DLG, pParent);
}

void CDVDEditDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
}

BOOL CDVDEditDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    return TRUE;
}

BOOL CDVDEditDlg::PreTranslateMessage(MSG* pMsg)
{
    return CDialog::PreTranslateMessage(pMsg);
}
