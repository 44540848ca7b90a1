// CMainDummyDialog: the editor's secret-title pane. The secret title is a second, separately
// saved project that the disc's menus open on a sequence of remote-control keys. The pane
// switches the feature on and off, chooses the project file (loading it into the project's
// secret-title root with a progress window), previews the loaded title and holds the key
// sequence editor.
#pragma once

#include "app/ui/bmp_button.h"
#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CCommandDlg;
class CDisplayWnd;
class CDVDItemManager;
class CProgressDlg;

class CMainDummyDialog : public CDialog {
public:
    explicit CMainDummyDialog(CWnd* pParent = nullptr);
    ~CMainDummyDialog() override;

    // Creates the pane under the parent.
    virtual BOOL Create(CWnd* pParent);
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Shows the project's secret-title state (the editor calls it before showing the pane).
    void Refresh();
    // The key editor draws its focus frame.
    void RedrawKeyFocus();

    // The progress callback of the secret-title load: `pane` is the pane.
    static BOOL LoadProgress(LPCWSTR text, int percent, void* pane);

    CTransparentStatic m_stcFileLabel;
    CTransparentStatic m_stcHeader;
    CEdit m_edtPath;
    CBmpMaskButton m_btnOpen;
    CBmpToggleButton m_btnSwitch;
    CTransparentStatic m_stcSwitchLabel;
    CString m_strChosenPath;
    CCommandDlg* m_pCommandDlg = nullptr;
    // The preview: the read-only display window (scaled, deaf to the mouse), previews of motion
    // not allowed.
    CDisplayWnd* m_pPreview = nullptr;
    CDVDItemManager* m_pManager = nullptr;
    CToolTipCtrl m_tooltip;
    CProgressDlg* m_pProgress = nullptr;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    // Runs the project open dialog and loads the chosen project as the secret title.
    void ChooseProject();

    BOOL OnEraseBkgnd(CDC* pDC);
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnBnClickedOpen();
    void OnBnClickedSwitch();

    DECLARE_MESSAGE_MAP()
};
