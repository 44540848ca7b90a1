// CMainProjectDlg: the editor's project pane. It shows the project's name and lets the user
// edit the author (at most 100 characters) and a comment (at most 1200, several lines), which
// are stored in the project as they are typed. Filling the fields from the project is not an
// edit: it marks nothing modified.
#pragma once

#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxwin.h"

class CDVDItemManager;

class CMainProjectDlg : public CDialog {
public:
    static constexpr int kAuthorLimit = 100;
    static constexpr int kCommentLimit = 1200;

    explicit CMainProjectDlg(CWnd* pParent = nullptr);
    ~CMainProjectDlg() override;

    // Stores the parent and creates the pane under it.
    virtual BOOL Create(CWnd* pParent);
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CEdit m_edtName;
    CEdit m_edtAuthor;
    CEdit m_edtComment;
    CTransparentStatic m_stcNameLabel;
    CTransparentStatic m_stcAuthorLabel;
    CTransparentStatic m_stcCommentLabel;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    BOOL OnEraseBkgnd(CDC* pDC);
    void OnCommentChanged();
    void OnAuthorChanged();

    CWnd* m_pParent = nullptr;
    CDVDItemManager* m_pManager = nullptr;
    BOOL m_bFilling = FALSE;

    DECLARE_MESSAGE_MAP()
};
