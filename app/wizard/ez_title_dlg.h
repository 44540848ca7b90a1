// The wizard's title pages. CEZWizardTitleDlg names the disc in the movie, camera and music
// modes; CEZWizardPicTitleDlg names it in the picture mode and chooses how pictures become
// slide shows (by shooting date or one menu per folder). Both announce every title change to
// the frame, which reads the text back and puts it on the disc's top menu.
#pragma once

#include "app/dialogs/skin_controls.h"
#include "app/wizard/ez_sheet.h"

class CEZWizardTitleDlg : public CEZWizardSheet {
public:
    static constexpr int kMaxTitle = 40;

    CEZWizardTitleDlg();
    ~CEZWizardTitleDlg() override;

    BOOL CreatePage(CEZWizardBaseDlg* frame) override;
    BOOL ShowPage(int direction) override;
    BOOL HidePage(int direction) override;
    void DrawPage(CDC* dc) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    CString GetTitleText() const;

    CEdit m_titleEdit;
    CString m_strTitleText;
    CFont m_pageFont;
    CFont m_titleFont;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnTitleChanged() {}

    DECLARE_MESSAGE_MAP()
};

class CEZWizardPicTitleDlg : public CEZWizardSheet {
public:
    CEZWizardPicTitleDlg();
    ~CEZWizardPicTitleDlg() override;

    BOOL CreatePage(CEZWizardBaseDlg* frame) override;
    BOOL ShowPage(int direction) override;
    BOOL HidePage(int direction) override;
    void DrawPage(CDC* dc) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    CString GetTitleText() const;
    int GetGrouping() const { return m_nGrouping; }

    CEdit m_titleEdit;
    CBmpToggleButton m_byDateToggle;
    CBmpToggleButton m_byFolderToggle;
    int m_nGrouping = 0;
    CFont m_labelFont;
    CFont m_titleFont;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnByDate();
    void OnByFolder();
    void OnTitleChanged();
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    BOOL OnEraseBkgnd(CDC* pDC);

    DECLARE_MESSAGE_MAP()
};
