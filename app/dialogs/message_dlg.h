// CMessageDlg: the program's own skinned message box (title strip with the program's name,
// exclamation icon, the text and the buttons of a message-box button set), and ShowMessageDlg/ShowMessageDlgId,
// through which the rest of the program asks the user.
#pragma once

#include "app/dialogs/skin_controls.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

// Runs the box modally over the main window; returns IDOK, IDCANCEL, IDYES or IDNO.
// Button sets (low four bits of `type`): 0 OK, 1 OK/Cancel, 3 Yes/No/Cancel, 4 Yes/No;
// any other value shows only the close button.
int ShowMessageDlg(const wchar_t* text, UINT type);
// The same with the text of string `stringId` (an empty box when the id has no string).
int ShowMessageDlgId(UINT stringId, UINT type);
// Tells with an OK box that a chosen or dropped file has an invalid format (string 13589),
// naming the file on the next line as the user knows its path, so a user who gave several
// files learns which one was refused.
int ShowInvalidFileDlg(const wchar_t* path);

class CMessageDlg : public CDialog {
public:
    CMessageDlg(const wchar_t* text, UINT type, CWnd* pParent = nullptr);
    ~CMessageDlg() override;

    BOOL Create(CWnd* pParent);
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The button set in use (low four bits of the type).
    UINT GetButtonSet() const { return m_nType & 0x0F; }
    // The box's size as laid out (for a text taller than the default box, it grows).
    static constexpr int kMinWidth = 400;
    static constexpr int kHeight = 160;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnEraseBkgnd(CDC* pDC);
    LRESULT OnNcHitTest(CPoint point);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnDestroy();
    void OnBnClickedYes();
    void OnBnClickedNo();
    void OnBnClickedClose();
    int EnterResult() const;

    CBmpMaskButton m_btnClose;
    CBmpMaskTextButton m_btnYes;
    CBmpMaskTextButton m_btnOK;
    CBmpMaskTextButton m_btnNo;
    CBmpMaskTextButton m_btnCancel;
    UINT m_nType;
    CString m_strText;
    CString m_strTitle;  // drawn on the title strip
    CToolTipCtrl m_tipClose;
    CFont m_fontTitle;  // the program's name on the title strip

    DECLARE_MESSAGE_MAP()
};
