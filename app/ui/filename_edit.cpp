#include "app/ui/filename_edit.h"

#include "app/base/registered_messages.h"
#include "app/dialogs/message_dlg.h"
#include "platform/kernel/path.h"

BEGIN_MESSAGE_MAP(CFilenameEdit, CEdit)
    ON_REGISTERED_MESSAGE(UWM_DRAG_FILE, &CFilenameEdit::OnDragFile)
    ON_REGISTERED_MESSAGE(UWM_DRAG_LEAVE, &CFilenameEdit::OnDragLeave)
    ON_REGISTERED_MESSAGE(UWM_DROP_FILE, &CFilenameEdit::OnDropFile)
END_MESSAGE_MAP()

CFilenameEdit::CFilenameEdit() : m_pDropTarget(new CMenuEditDropTarget(this)) {}

CFilenameEdit::~CFilenameEdit() { delete m_pDropTarget; }

void CFilenameEdit::PreSubclassWindow()
{
    // Without a registered target the edit simply takes no drops. A drag of several files is
    // let in: the parent is asked about each, and the field ends with the last one taken.
    if (m_pDropTarget->Register(this)) m_pDropTarget->SetMultiFileTypes(TRUE, TRUE, TRUE);
    CEdit::PreSubclassWindow();
}

void CFilenameEdit::SetFileName(LPCWSTR path)
{
    // The field keeps the path and shows it as the user knows it ("/home/me/song.wav").
    m_strFileName = path ? path : L"";
    if (m_hWnd) SetWindowText(plat::DisplayPath(m_strFileName.GetString()).c_str());
}

LRESULT CFilenameEdit::OnDropFile(WPARAM path, LPARAM)
{
    const LPCWSTR file = reinterpret_cast<LPCWSTR>(path);
    CWnd* parent = GetParent();
    const LRESULT answer = parent ? parent->SendMessage(UWM_CHANGED_FILE, path, 0) : 0;
    if (answer) SetFileName(file);
    else ShowInvalidFileDlg(file);
    return 0;
}
