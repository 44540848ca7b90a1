// CTVTunerDialog: the panel beside the capture picture for a TV tuner card. Twelve channel
// buttons, channel up and down, the country list, loudspeaker volume up and down and the
// automatic channel search; the current channel is drawn in large digits and the volume as
// a bar of eleven steps. The panel writes the wanted channel into the capture state machine
// and asks it to tune; it reads the channel and sets the country through the capture graph.
#pragma once

#include "app/base/volume_ctrl.h"
#include "app/capture/capture_timer.h"
#include "app/capture/str_message_dlg.h"
#include "app/ui/bmp_button.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

// The next channel up or down from `current`: through the searched list when there is one
// (wrapping at its ends; +1 or -1 when the channel is not in it), else +1 or -1 unbounded.
long StepTunerChannel(long current, const CArray<int, int>* searched, bool up);

class CTVTunerDialog : public CDialog {
public:
    static constexpr int kChannelButtons = 12;
    static constexpr int kCountries = 9;
    static constexpr WORD kVolumeUnit = 6553;

    CTVTunerDialog();
    ~CTVTunerDialog() override;

    virtual BOOL Create(CWnd* pParent);
    void SetStateMachine(CCaptureTimer* timer) { m_pTimer = timer; }
    // Selects the country of a code in the table (another code changes nothing) and shows
    // the channel.
    void SetCountryAndChannel(long channel, long countryCode);
    void EnableControls(BOOL enable);
    void ShowSearchProgress(long channel, BOOL hideAfter);
    void CloseSearchPanel();

    long GetChannel() const { return m_nChannel; }
    int GetVolumeStep() const { return m_nVolumeStep; }
    CStrMessageDlg* GetSearchPanel() const { return m_pSearchPanel; }
    CComboBox& CountryCombo() { return m_cmbCountry; }
    CBmpMaskButton& ChannelButton(int n) { return m_btnChannel[n - 1]; }
    static long CountryCode(int index);

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnChannelButton(UINT id);
    void OnChannelUp();
    void OnChannelDown();
    void StepChannel(bool up);
    void OnVolumeUp();
    void OnVolumeDown();
    void ApplyVolume();
    void OnCountryChange();
    void OnAutoSearch();
    void DrawChannel(CDC* dc);
    void DrawVolume(CDC* dc);
    void RedrawFigures();

    CStatic m_stcChannelCaption;
    CComboBox m_cmbCountry;
    CBmpMaskButton m_btnAutoSearch;
    CBmpMaskButton m_btnVolumeUp;
    CBmpMaskButton m_btnVolumeDown;
    CBmpMaskButton m_btnChannel[kChannelButtons];
    CBmpMaskButton m_btnChannelUp;
    CBmpMaskButton m_btnChannelDown;
    CCaptureTimer* m_pTimer = nullptr;
    long m_nChannel = 0;
    int m_nVolumeStep = 0;
    WORD m_nVolumeLevel = 0;
    CVolumeCtrl m_volume;
    CStrMessageDlg* m_pSearchPanel = nullptr;
    CWnd* m_pParentWnd = nullptr;
    CToolTipCtrl m_tooltip;

    DECLARE_MESSAGE_MAP()
};
