/*
 * Keeps one "do not show" flag per drive position in the profile. ShouldShow must run first, since
 * it sets the key suffix that StoreChoice later writes under.
 */
#include "app/dialogs/drive_detection_dlg.h"

#include "app/resources/dialogs_ids.h"

namespace {
// Stored choices are found by this exact spelling; changing it would bring hidden notices back.
const wchar_t kSection[] = L"DriveDetiction";
}

NDriveDitection::NDriveDitection(CWnd* pParent) : CDialog(IDD_DRIVE_DETECTION, pParent) {}

NDriveDitection::~NDriveDitection() = default;

CString NDriveDitection::GetKeyName() const { return CString(L"NotShow") + m_strSuffix; }

BOOL NDriveDitection::ShouldShow(int position)
{
    // Position 0 gives the key "NotShow1".
    m_strSuffix.Format(L"%d", position + 1);
    CWinApp* app = AfxGetApp();
    if (!app) return TRUE;
    return app->GetProfileInt<LPCWSTR>(kSection, GetKeyName(), 0) == 0;
}

void NDriveDitection::SetMessage(const CString& text) { m_strMessage = text; }

void NDriveDitection::StoreChoice()
{
    CWinApp* app = AfxGetApp();
    if (!app || !m_chkHide.m_hWnd) return;
    app->WriteProfileInt<LPCWSTR>(kSection, GetKeyName(), m_chkHide.GetCheck());
}

void NDriveDitection::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_DRIVE_DETECTION_HIDE, m_chkHide);
    DDX_Control(pDX, IDC_DRIVE_DETECTION_MESSAGE, m_stcMessage);
}

BOOL NDriveDitection::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_stcMessage.SetWindowText(m_strMessage);
    return TRUE;
}

void NDriveDitection::OnOK()
{
    // Stored before the base closes the dialog, while the check box can still be read.
    StoreChoice();
    CDialog::OnOK();
}
