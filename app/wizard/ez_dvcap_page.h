// CEZWizardDVCap: the easy wizard's page that records a DV camcorder or tape deck into the
// disc. It finds the capture devices through a capture state machine, shows the live picture,
// drives the tape with transport buttons, shows the tape position and the recording date of
// what is played, lists a row per recording break, and runs the automatic recording. Each
// recording goes into a file of its own named after the disc title or the time; leaving the
// page makes one title per recording with a chapter at one second and at each break.
#pragma once

#include <ctime>
#include <vector>

#include "app/capture/capture_timer.h"
#include "app/capture/str_message_dlg.h"
#include "app/capture/time_code.h"
#include "app/dialogs/skin_controls.h"
#include "app/wizard/ez_sheet.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CVideoOverlayWindow;

class CEZWizardDVCap : public CEZWizardSheet {
public:
    // The page's record of what the tape does (6 is not used).
    enum {
        TRANSPORT_REWINDING = 0,
        TRANSPORT_STOPPED = 1,
        TRANSPORT_FAST_FORWARD = 2,
        TRANSPORT_FAST_REVERSE_PLAY = 3,
        TRANSPORT_PLAYING = 4,
        TRANSPORT_FAST_FORWARD_PLAY = 5,
        TRANSPORT_PAUSED = 7,
    };
    // Device statuses: the state machine's device modes.
    enum { STATUS_CAMERA = 0, STATUS_DECK = 1, STATUS_LINE = 2, STATUS_TUNER = 3, STATUS_NONE = 4 };
    // The wait before a new state machine after a lost device runs on this timer of the page.
    static constexpr UINT_PTR kRestartTimer = 31618;
    // Capacity of each medium of the medium combo in megabytes.
    static constexpr double kMediumMB[4] = {7884.8, 4198.4, 700, 650};

    // One recording of the page: its file, the chapter positions of its breaks (100-ns units
    // from the file's start) and whether its title is in the project yet.
    struct Recording {
        CString path;
        std::vector<LONGLONG> breaks;
        BOOL added = FALSE;
    };

    CEZWizardDVCap();
    ~CEZWizardDVCap() override;

    BOOL CreatePage(CEZWizardBaseDlg* frame) override;
    BOOL ShowPage(int direction) override;
    BOOL HidePage(int direction) override;
    void DrawPage(CDC* dc) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // ---- the page's own operations
    void StartDeviceSearch();
    void StopStateMachine();
    void SwitchDevice(const CaptureDeviceEntry* entry);
    void RestartAfterLoss();
    void UpdateTransportButtons(int status);
    void EnableStepButtons(BOOL enable);
    static BOOL IsSameDevice(const CaptureDeviceEntry* a, const CaptureDeviceEntry* b);
    void ClearDeviceList();
    void StartAutoRecording();
    void EndAutoRecording();

    // ---- the capture file
    // The file a recording goes to: the folder with one trailing "\", then the disc title
    // (characters a file name cannot hold replaced by "_") or, when it is empty,
    // "DV%y_%m_%d_%H_%M_%S" of `now`, cut at its last ".", then ".mpg" or ".avi".
    static CString CaptureFilePath(const CString& folder, const CString& discTitle, const std::tm* now, BOOL mpeg2);
    // The file the next recording goes to, from the settings, the disc title and the clock.
    CString NextCaptureFile() const;

    // ---- figures
    // The gauge percentage of `bytes` on the medium of the combo's item `medium`.
    static int GaugePercent(LONGLONG bytes, int medium);
    // " hh : mm : ss : ff " of a packed time code.
    static CString FormatPosition(DWORD timeCode);
    // The recording date as "%04d/%02d/%02d %02d:%02d:%02d", or "--/--/-- --:--:--" without a
    // year.
    static CString FormatDate(const CaptureDateTime& when);
    // The time of a packed time code at 25 (`pal`) or 30 frames per second, in 100-ns units.
    static LONGLONG TimeCodeToTime(DWORD timeCode, BOOL pal);
    // Recomputes the gauge from the recordings' sizes and the chosen medium.
    void UpdateGauge();

    // ---- state for the frame and tests
    CCaptureTimer* GetStateMachine() const { return m_pTimer; }
    int GetTransportState() const { return m_nTransportState; }
    int GetDeviceStatus() const { return m_nDeviceStatus; }
    int GetGaugePercent() const { return m_nGaugePercent; }
    BOOL IsRecording() const { return m_bRecording; }
    const std::vector<Recording>& GetRecordings() const { return m_recordings; }
    const CaptureDeviceEntry& GetCurrentDevice() const { return m_current; }
    CCaptureDeviceList& GetDeviceList() { return m_deviceList; }
    CStrMessageDlg* GetMessagePanel() const { return m_pMessagePanel; }
    CVideoOverlayWindow* GetVideoWindow() const { return m_pVideoWnd; }
    int GetFrameRateFlag() const { return m_nFrameRate; }
    void SetRestartDelay(UINT ms) { m_nRestartDelay = ms; }
    BOOL IsRestartPending() const { return m_bLostMachine || (m_hWnd && !m_pTimer); }

    // Controls, in the template's order.
    CStatic m_stcTime;
    CBmpMaskButton m_btnStepBack;
    CBmpMaskButton m_btnStepForward;
    CStatic m_stcDateLabel;
    CComboBox m_cmbMedium;
    CBmpMaskTextButton m_btnGaugeLabel;
    CBmpMaskButton m_btnRewind;
    CBmpMaskButton m_btnFastForward;
    CBmpMaskButton m_btnPause;
    CListCtrl m_lstChapters;
    CEdit m_edtDate;
    CButton m_btnEndAuto;
    CButton m_btnAuto;
    CEdit m_edtPosition;
    CComboBox m_cmbDevice;
    CButton m_btnRecord;
    CBmpMaskButton m_btnPlay;
    CBmpMaskButton m_btnStop;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    void OnPlay();
    void OnStop();
    void OnPause();
    void OnFastForward();
    void OnRewind();
    void OnStepForward();
    void OnStepBack();
    void OnAuto() { StartAutoRecording(); }
    void OnEndAuto() { EndAutoRecording(); }
    void OnDeviceSelected();
    void OnMediumSelected() { UpdateGauge(); }
    void OnRecord() {}
    void OnTimer(UINT_PTR id);
    void OnLButtonDown(UINT flags, CPoint point);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    BOOL OnEraseBkgnd(CDC* dc) { return CEZWizardSheet::OnEraseBkgnd(dc); }

    LRESULT OnSearchStart(WPARAM, LPARAM);
    LRESULT OnSetDevice(WPARAM, LPARAM);
    LRESULT OnCurrentDevice(WPARAM, LPARAM);
    LRESULT OnSearchEnd(WPARAM, LPARAM);
    LRESULT OnCheckDevice(WPARAM, LPARAM);
    LRESULT OnSelectDialog(WPARAM, LPARAM);
    LRESULT OnPrevDraw(WPARAM, LPARAM);
    LRESULT OnDateTimeCode(WPARAM, LPARAM);
    LRESULT OnNewChapter(WPARAM, LPARAM);
    LRESULT OnControlMessage(WPARAM, LPARAM);
    LRESULT OnStoppedCapture(WPARAM, LPARAM);
    LRESULT OnAutoCaptureEnd(WPARAM, LPARAM);
    LRESULT OnDeviceLost(WPARAM, LPARAM);
    LRESULT OnGraphNotify(WPARAM, LPARAM);
    LRESULT OnInvalidCapWindow(WPARAM, LPARAM);
    LRESULT OnStatusChanged(WPARAM, LPARAM);
    LRESULT OnRevStop(WPARAM, LPARAM) { return 0; }
    LRESULT OnStartWriting(WPARAM, LPARAM);

    // A new state machine with its window under the main window; null when it cannot be made.
    CCaptureTimer* NewStateMachine();
    // Sets a new machine up on the page's windows and starts its timer; FALSE when set-up
    // failed.
    BOOL SetUpStateMachine();
    void Request(int command);
    void HideMessagePanel();
    void SetTimeDisplay(DWORD timeCode);
    // The recording ended: its file and breaks become a recording of the page, the gauge
    // follows, and with `autoWrite` (an end by the user or by the machine, not a lost device)
    // the automatic writing setting moves on to the writing page and starts it.
    void FinishRecording(BOOL autoWrite);
    // Milliseconds since the running recording started.
    DWORD RecordingElapsed() const;
    // Adds the titles of recordings not yet in the project.
    void AddRecordedTitles();

    // State, in the order of the page's model.
    CVideoOverlayWindow* m_pVideoWnd = nullptr;
    CCaptureTimer* m_pTimer = nullptr;
    CString m_strFolder;
    int m_nFrameRate = 0;  // 0: 30 frames per second, 1: 25
    CTimeCode m_timeCode;
    int m_nTapeHours = 0, m_nTapeMinutes = 0, m_nTapeSeconds = 0, m_nTapeFrames = 0;
    BOOL m_bBatch = FALSE;
    CCaptureSegmentList* m_pSegments = nullptr;
    CCaptureDeviceList m_deviceList;
    CaptureDeviceEntry m_current{};
    CStrMessageDlg* m_pMessagePanel = nullptr;
    int m_nDeviceStatus = STATUS_NONE;
    int m_nTransportState = TRANSPORT_STOPPED;
    int m_nGaugePercent = 0;
    BYTE m_bFirstShow = 1;

    // The recordings and the one running.
    std::vector<Recording> m_recordings;
    BOOL m_bRecording = FALSE;
    BOOL m_bLeaving = FALSE;
    // The machine was lost and waits for the restart timer to be deleted.
    BOOL m_bLostMachine = FALSE;
    CString m_strRecordingPath;
    DWORD m_dwRecordingStart = 0;
    std::vector<LONGLONG> m_breaks;
    UINT m_nRestartDelay = 3000;
    CFont m_fontTime;
    CBrush m_brTime;
    static constexpr COLORREF kTimeBack = RGB(0x14, 0x1C, 0x24);
    static constexpr COLORREF kTimeText = RGB(0x7C, 0xF0, 0xFF);

    DECLARE_MESSAGE_MAP()
};
