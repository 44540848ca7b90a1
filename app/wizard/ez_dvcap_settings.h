// CEZWizardDVCapStg: the settings dialog of the wizard's DV capture mode (also the capture
// window's encode settings). Three settings of the program, changed at once on every change:
// the encoder of captures (AVI or MPEG-2), the capture quality, and whether writing starts by
// itself when a capture ends. There is no Cancel.
#pragma once

#include "app/ui/bmp_button.h"
#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxwin.h"

class CEZWizardDVCapStg : public CDialog {
public:
    static constexpr int kWidth = 512;
    static constexpr int kHeight = 220;

    explicit CEZWizardDVCapStg(CWnd* pParent = nullptr);
    ~CEZWizardDVCapStg() override = default;

    CComboBox& EncoderCombo() { return m_cmbEncoder; }
    CComboBox& QualityCombo() { return m_cmbQuality; }
    CBmpToggleButton& AutoWritingToggle() { return m_btnAutoWriting; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnEncoderChange();
    void OnQualityChange();
    void OnAutoWriting();
    void OnOkButton();

    CTransparentStatic m_stcQuality;
    CTransparentStatic m_stcTitle;
    CBmpToggleButton m_btnAutoWriting;
    CTransparentStatic m_stcEncoder;
    CTransparentStatic m_stcAutoWriting;
    CComboBox m_cmbEncoder;
    CComboBox m_cmbQuality;
    CBmpMaskTextButton m_btnOK;
    CFont m_fontTitle;

    DECLARE_MESSAGE_MAP()
};
