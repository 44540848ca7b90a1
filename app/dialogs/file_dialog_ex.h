// CFileDialogEx: the program's file dialog for choosing many files at once. Its own file-name
// buffer of 25,740 characters takes a multiple selection of many long paths (the class
// library's buffer holds one path), and it counts the names chosen when the dialog accepts
// them. After DoModal the caller reads m_nFileCount and walks the names with
// GetStartPosition and GetNextPathName.
#pragma once

#include "platform/gui/afx/afxdlgs.h"

class CFileDialogEx : public CFileDialog {
public:
    // Characters of the file-name buffer (OPENFILENAMEW nMaxFile).
    static constexpr DWORD kBufferChars = 25740;

    // The arguments of CFileDialog; the initial file name is not shown (the buffer starts
    // empty).
    explicit CFileDialogEx(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                           DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                           CWnd* pParentWnd = nullptr);
    ~CFileDialogEx() override;

    // Runs the dialog. A dialog answered without being shown (a scripted answer) never asks
    // OnFileNameOK; its names are counted here the same way.
    INT_PTR DoModal() override;

    // The names chosen; 0 until the dialog closes with OK.
    int m_nFileCount = 0;
    WCHAR m_szFileName[kBufferChars];

protected:
    // Counts the chosen names and accepts them (FALSE).
    BOOL OnFileNameOK() override;
    int CountNames() const;

    bool m_bCounted = false;
};
