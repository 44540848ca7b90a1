/*
 * Points the standard file dialog at a larger name buffer inside the object and counts the chosen
 * names once per accepted run.
 */
#include "app/dialogs/file_dialog_ex.h"

CFileDialogEx::CFileDialogEx(BOOL bOpenFileDialog, LPCWSTR lpszDefExt, LPCWSTR lpszFileName, DWORD dwFlags,
                             LPCWSTR lpszFilter, CWnd* pParentWnd)
    : CFileDialog(bOpenFileDialog, lpszDefExt, lpszFileName, dwFlags, lpszFilter, pParentWnd)
{
    m_nFileCount = 0;
    // The dialog reads its initial name from this buffer, so it must be terminated.
    m_szFileName[0] = L'\0';
    m_ofn.lpstrFile = m_szFileName;
    m_ofn.nMaxFile = kBufferChars;
}

CFileDialogEx::~CFileDialogEx() = default;

int CFileDialogEx::CountNames() const
{
    int count = 0;
    POSITION pos = GetStartPosition();
    while (pos) {
        GetNextPathName(pos);
        ++count;
    }
    return count;
}

BOOL CFileDialogEx::OnFileNameOK()
{
    m_nFileCount = CountNames();
    m_bCounted = true;
    // FALSE lets the dialog close.
    return FALSE;
}

INT_PTR CFileDialogEx::DoModal()
{
    m_bCounted = false;
    const INT_PTR result = CFileDialog::DoModal();
    if (result == IDOK && !m_bCounted) m_nFileCount = CountNames();
    return result;
}
