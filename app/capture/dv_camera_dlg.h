// CDVCameraDialog: the panel beside the capture picture for a DV tape deck or camcorder.
// Nine transport buttons laid out like a jog dial, three capture-mode buttons (manual,
// automatic by start and end time, automatic by start time and length), the list of tape
// segments for automatic capture and the list of recording dates for manual capture. The
// panel never drives the deck: each button sends "Control Message" to its parent, which
// turns it into a command of the capture state machine.
#pragma once

#include "app/capture/capture_timer.h"
#include "app/capture/time_list_ctrl.h"
#include "app/ui/bmp_button.h"
#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CDVCameraDialog : public CDialog {
public:
    // Capture modes.
    enum { MODE_MANUAL = 0, MODE_START_END = 1, MODE_START_LENGTH = 2 };
    static constexpr int kTransportCount = 9;

    CDVCameraDialog();
    ~CDVCameraDialog() override;

    virtual BOOL Create(CWnd* pOwner);
    BOOL DestroyWindow() override { return CDialog::DestroyWindow(); }

    void SetStateMachine(CCaptureTimer* timer) { m_pTimer = timer; }
    CCaptureTimer* GetStateMachine() const { return m_pTimer; }
    void EnableTransport(BOOL enable);
    void EnableAll(BOOL enable);
    // The mode buttons are usable unless `hdv` (automatic capture needs DV time codes); the
    // capture mode returns to manual.
    void EnableModes(BOOL hdv);
    void SetLit(UINT bits);
    UINT GetLit() const { return m_nLit; }
    void ShowForDevice(int deviceMode);
    void AddDateText(const CString& text);
    // The segments of the time list for the capture mode (start and end, or start and length).
    const CCaptureSegmentList& BuildSegments();
    int GetCaptureMode() const { return m_nCaptureMode; }

    CTimeListCtrl& TimeList() { return m_lstTime; }
    CListCtrl& DateList() { return m_lstDate; }
    CBmpMaskButton& TransportButton(int index) { return m_btnTransport[index]; }
    CGroupButton& ModeButton(int index) { return m_btnMode[index]; }

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnTransport(UINT id);
    void OnManual();
    void OnStartLength();
    void OnStartEnd();
    void ShowAutomatic(UINT thirdColumnText, int mode);
    void ArrangeLabels();

    CListCtrl m_lstDate;
    CColorStatic m_stcLabels[4];
    CGroupButton m_btnMode[3];
    CBmpMaskButton m_btnTransport[kTransportCount];
    CTimeListCtrl m_lstTime;
    CFont m_fontTimes;  // the time list's font, narrow enough for a whole time cell
    static constexpr int kTimeCellMargin = 3;  // the list's text margin on either side of a cell
    void FitTimeFont(int columnWidth);

    CCaptureSegmentList m_segments;
    CGroupCtrl m_modeGroup;
    CToolTipCtrl m_tooltip;
    int m_nCaptureMode = MODE_MANUAL;
    UINT m_nLit = 0;
    UINT m_nRemembered = 0;
    CCaptureTimer* m_pTimer = nullptr;
    CWnd* m_pOwner = nullptr;

    DECLARE_MESSAGE_MAP()
};
