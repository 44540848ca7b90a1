// CInfomationDlg: a small modeless popup that shows one text while the main window works.
// Construct it with the text and the parent; Create makes it visible. It has no controls and
// takes no input.
#pragma once

#include "platform/gui/afx/afxwin.h"

class CInfomationDlg : public CDialog {
public:
    CInfomationDlg(const CString& text, CWnd* pParent = nullptr);
    ~CInfomationDlg() override;

    virtual BOOL Create(CWnd* pParent);

    const CString& GetText() const { return m_strText; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC* pDC);

    CString m_strText;

    DECLARE_MESSAGE_MAP()
};
