// The MFC common dialog classes: CFileDialog (with multiple selection and OnFileNameOK),
// CColorDialog and CFontDialog, over the common dialogs of plat_shell.
#pragma once

#include <vector>

#include "platform/gui/afx/afxwin.h"
#include "platform/gui/shell/commdlg.h"

class CCommonDialog : public CDialog {
public:
    explicit CCommonDialog(CWnd* pParentWnd) { m_pParentWnd = pParentWnd; }

protected:
    HWND OwnerWindow() const;
};

class CFileDialog : public CCommonDialog {
public:
    // lpszFilter in the MFC form "Text (*.txt)|*.txt|All files (*.*)|*.*||".
    explicit CFileDialog(BOOL bOpenFileDialog, LPCWSTR lpszDefExt = nullptr, LPCWSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCWSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr, DWORD dwSize = 0);

    OPENFILENAMEW m_ofn{};
    BOOL m_bOpenFileDialog;

    INT_PTR DoModal() override;
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;
    CString GetFolderPath() const;
    // Multiple selection: the first name's position, then each full path in turn.
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& pos) const;
    BOOL GetReadOnlyPref() const { return (m_ofn.Flags & OFN_READONLY) != 0; }

protected:
    // Called for the chosen name(s) before the dialog closes; TRUE refuses them.
    virtual BOOL OnFileNameOK();

private:
    static UINT_PTR HookProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    std::vector<wchar_t> m_filter;
    std::vector<wchar_t> m_fileBuffer;
    wchar_t m_szFileTitle[MAX_PATH] = {};
    CString m_strDefExt;
};

class CColorDialog : public CCommonDialog {
public:
    explicit CColorDialog(COLORREF clrInit = 0, DWORD dwFlags = 0, CWnd* pParentWnd = nullptr);
    CHOOSECOLORW m_cc{};
    INT_PTR DoModal() override;
    COLORREF GetColor() const { return m_cc.rgbResult; }
    void SetCurrentColor(COLORREF c) { m_cc.rgbResult = c; }
    static COLORREF* GetSavedCustomColors();
};

class CFontDialog : public CCommonDialog {
public:
    explicit CFontDialog(LPLOGFONTW lplfInitial = nullptr, DWORD dwFlags = CF_EFFECTS | CF_SCREENFONTS,
                         CDC* pdcPrinter = nullptr, CWnd* pParentWnd = nullptr);
    CHOOSEFONTW m_cf{};
    LOGFONTW m_lf{};
    INT_PTR DoModal() override;
    void GetCurrentFont(LPLOGFONTW lf) const { *lf = m_lf; }
    CString GetFaceName() const { return CString(m_lf.lfFaceName); }
    int GetSize() const { return m_cf.iPointSize; }
    COLORREF GetColor() const { return m_cf.rgbColors; }
    int GetWeight() const { return m_lf.lfWeight; }
    BOOL IsBold() const { return m_lf.lfWeight >= FW_SEMIBOLD; }
    BOOL IsItalic() const { return m_lf.lfItalic != 0; }
    BOOL IsUnderline() const { return m_lf.lfUnderline != 0; }
    BOOL IsStrikeOut() const { return m_lf.lfStrikeOut != 0; }
};
