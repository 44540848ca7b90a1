// CMainVideoStgDlg: the editor's DVD-Video settings pane. It shows and edits the project's
// playback and encoding options, held by the item manager, and the program-wide TV system,
// held by the settings. The options are read once, when the pane is created. A change that
// alters the project's estimated size is followed by "Recalculate used ratio" to the parent.
#pragma once

#include "app/ui/bmp_button.h"
#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxwin.h"

class CDVDItemManager;
class CSysSettings;

class CMainVideoStgDlg : public CDialog {
public:
    explicit CMainVideoStgDlg(CWnd* pParent = nullptr);
    ~CMainVideoStgDlg() override;

    // Stores the parent and creates the pane under it.
    virtual BOOL Create(CWnd* pParent);
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CTransparentStatic m_stcPlaybackHeader;
    CTransparentStatic m_stcTvLabel;
    CTransparentStatic m_stcQualityLabel;
    CTransparentStatic m_stcQualityHeader;
    CTransparentStatic m_stcEncodingHeader;
    CTransparentStatic m_stcModeLabel;
    CComboBox m_cmbTvSystem;
    CComboBox m_cmbQuality;
    CComboBox m_cmbEncodeMode;
    CTransparentStatic m_stcTitleMenuLabel;
    CBmpToggleButton m_btnTitleMenu;
    CTransparentStatic m_stcMpegLabel;
    CBmpToggleButton m_btnMpegAudio;
    CTransparentStatic m_stcReencodeLabel;
    CBmpToggleButton m_btnReencode;
    CBmpToggleButton m_btnFlicker;
    CBmpToggleButton m_btnContinuous;
    CTransparentStatic m_stcContinuousLabel;
    CTransparentStatic m_stcFlickerLabel;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    void InitControls();
    void LoadSettings();
    // Shows the title menu toggle and its label as usable while continuous play is on.
    void EnableTitleMenu(BOOL enable);
    void MarkModified();
    void SendRecalculate();

    BOOL OnEraseBkgnd(CDC* pDC);
    void OnContinuousClicked();
    void OnTitleMenuClicked();
    void OnFlickerClicked();
    void OnReencodeClicked();
    void OnMpegAudioClicked();
    void OnTvSystemChanged();
    void OnEncodeModeChanged();
    void OnQualityChanged();

    CWnd* m_pParent = nullptr;
    CSysSettings* m_pSettings = nullptr;
    CDVDItemManager* m_pManager = nullptr;

    DECLARE_MESSAGE_MAP()
};
