// CSettingModalDlg: the small modal dialog in which the user sets the three working folders
// (capture, project and work folder). Each folder is chosen in the shell's folder browser and
// is in the settings object at once; there is no Cancel, and the keyboard neither closes the
// dialog nor presses a button.
#pragma once

#include "app/ui/bmp_button.h"
#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxwin.h"

class CSysSettings;

class CSettingModalDlg : public CDialog {
public:
    explicit CSettingModalDlg(CWnd* pParent = nullptr);
    ~CSettingModalDlg() override;

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC* pDC);
    LRESULT OnNcHitTest(CPoint point);
    void OnBnClickedBrowseCapture();
    void OnBnClickedBrowseProject();
    void OnBnClickedBrowseWork();
    void OnBnClickedClose();

    // One row's browse: the folder from `get` preselected; a chosen folder goes into `edit`
    // and through `set` into the settings.
    void BrowseRow(CString (CSysSettings::*get)(), void (CSysSettings::*set)(const CString&), CEdit& edit);

    CTransparentStatic m_stcTitle;
    CTransparentStatic m_stcCaptureLabel;
    CTransparentStatic m_stcProjectLabel;
    CTransparentStatic m_stcWorkLabel;
    CEdit m_editCapture;
    CEdit m_editProject;
    CEdit m_editWork;
    CBmpMaskButton m_btnBrowseCapture;
    CBmpMaskButton m_btnBrowseProject;
    CBmpMaskButton m_btnBrowseWork;
    CBmpMaskButton m_btnClose;
    CFont m_fontTitle;
    CSysSettings* m_pSettings = nullptr;

    DECLARE_MESSAGE_MAP()
};
