// CAllPurposeDlg: the base of the program's small skinned modal dialogs. A borderless popup
// with a drawn title strip and white title, a "×" close button, OK and Cancel along the
// bottom and a framed body, centred over the main window. A derived dialog creates its own
// controls in WM_CREATE, sizes the window in its OnInitDialog (moves it to (0, 0) with the
// final size) and then calls this base, which lays out the common parts from the client
// size.
#pragma once

#include "app/ui/bmp_button.h"
#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

#define IDD_ALL_PURPOSE 15504
#define IDC_ALL_PURPOSE_CLOSE 10463
#define IDC_ALL_PURPOSE_TITLE 10526

class CAllPurposeDlg : public CDialog {
public:
    explicit CAllPurposeDlg(CWnd* pParent = nullptr);
    ~CAllPurposeDlg() override;

    // The body colour, for the derived dialogs' labels.
    static COLORREF GetBkColor() { return RGB(244, 244, 242); }

    // Sets the title only while it is still empty.
    void SetDefaultTitle(const CString& title);
    void SetOKCaption(const CString& caption);
    void SetCancelCaption(const CString& caption);
    const CString& GetTitle() const { return m_strTitle; }

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnBnClickedClose();

    CTransparentStatic m_stcTitle;
    CBmpMaskButton m_btnClose;
    CBmpMaskTextButton m_btnCancel;
    CBmpMaskTextButton m_btnOK;
    CToolTipCtrl m_tipClose;
    CFont m_fontTitle;
    CString m_strTitle;

    DECLARE_MESSAGE_MAP()
};
