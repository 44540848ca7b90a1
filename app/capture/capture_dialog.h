// CCaptureDialog: the window of the capture mode. A borderless child of the main window with
// the live picture, the list of capture sources, the capture file, the encoder settings, the
// disk figures, the time code and the DV recording date, and beside the picture the DV camera
// panel or the TV tuner panel. It owns one capture state machine at a time, writes its
// commands, and turns the state machine's registered messages into display updates.
#pragma once

#include <functional>

#include "app/capture/capture_drawing.h"
#include "app/capture/capture_timer.h"
#include "app/capture/dv_camera_dlg.h"
#include "app/capture/str_message_dlg.h"
#include "app/capture/time_code.h"
#include "app/capture/tv_tuner_dlg.h"
#include "app/ui/bmp_button.h"
#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CVideoOverlayWindow;

class CCaptureDialog : public CDialog {
public:
    // Panel modes (the device modes of the state machine) and 4 for none yet.
    enum { PANEL_CAMERA = 0, PANEL_DECK = 1, PANEL_LINE = 2, PANEL_TUNER = 3, PANEL_NONE = 4 };
    static constexpr int kWidth = 1014;
    static constexpr int kHeight = 739;
    static constexpr UINT_PTR kRestartTimer = 31618;

    CCaptureDialog(const CString& folder, CWnd* pParent, int tvSystem);
    ~CCaptureDialog() override;

    virtual BOOL Create(CWnd* pParent);
    void StartDeviceSearch();
    void StopStateMachine();
    void ReloadFolder();
    // Re-reads the capture settings after the settings dialog closed: the capture folder is
    // the one the dialog can change.
    void ApplySettings() { ReloadFolder(); }

    void OpenDevice(const CaptureDeviceEntry* entry);
    void RestartAfterLoss();
    void SwitchPanel(int mode);
    void EnablePanel(int mode, BOOL enable);
    static BOOL IsSameDevice(const CaptureDeviceEntry* a, const CaptureDeviceEntry* b);
    void ClearDeviceList();

    // The capture file (folder with one trailing "\", the name with the output's extension).
    CString GetFolderPath() const;
    CString GetFileName();
    // The stored name as the browse dialog sets it (its extension follows the output later).
    void SetFileName(const CString& name) { m_strFileName = name; }
    void SetFolder(const CString& folder);
    // "CAP%y_%m_%d_%H_%M_%S" of the local time; empty when the time cannot be written.
    static CString DefaultFileName(const std::tm* now);
    void UpdateOutputInfo();
    void UpdateDiskSpace();
    // The info label's smallest place (over the tuner panel); its font fits the text there.
    static constexpr SIZE kInfoSmallest = {220, 72};
    void FitInfoFont();
    // The info label's text for an output (HDV, MPEG-2 with its quality, or AVI).
    static CString OutputInfoText(BOOL hdv, BOOL mpeg2, int quality);
    // A scene's recording date as the date list shows it: "2008/05/31 14:03:59 ".
    static CString SceneDateText(const CaptureDateTime& when);
    // The files a start would write: the path itself, or one per segment of an automatic
    // capture ("_%02d" before the extension).
    static CStringArray* SegmentFiles(const CString& path, int segments, CStringArray* out);

    // The wait before a new state machine after a lost source (3000 ms).
    void SetRestartDelay(UINT ms) { m_nRestartDelay = ms; }
    // A lost device's restart is waiting for its timer.
    BOOL IsRestartPending() const { return m_bLostMachine || (m_hWnd && !m_pTimer); }
    // The encode settings dialog, run by the button; the program sets it (the dialog lives in
    // a folder above this one).
    static void SetSettingsRunner(std::function<void()> runner);

    CCaptureTimer* GetStateMachine() const { return m_pTimer; }
    int GetPanelMode() const { return m_nPanelMode; }
    int GetCaptureMode() const { return m_nCaptureMode; }
    const CaptureDeviceEntry& GetCurrentDevice() const { return m_current; }
    CCaptureDeviceList& GetDeviceList() { return m_deviceList; }
    CComboBox& DeviceCombo() { return m_cmbDevice; }
    CDVCameraDialog* GetCameraPanel() const { return m_pCameraPanel; }
    CTVTunerDialog* GetTunerPanel() const { return m_pTunerPanel; }
    CStrMessageDlg* GetMessagePanel() const { return m_pMessagePanel; }
    CCaptureDrawing& Drawing() { return m_drawing; }
    CVideoOverlayWindow* GetVideoWindow() const { return m_pVideoWnd; }

    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnTimer(UINT_PTR id);
    void OnStart();
    void OnEnd();
    void OnBrowse();
    void OnEncodeSettings();
    void OnDeviceChange();
    void OnClose();
    void OnMinimize();
    void OnNothing() {}

    LRESULT OnGraphNotify(WPARAM, LPARAM);
    LRESULT OnDeviceLost(WPARAM, LPARAM);
    LRESULT OnStoppedCapture(WPARAM, LPARAM);
    LRESULT OnAutoCaptureEnd(WPARAM, LPARAM);
    LRESULT OnSetDevice(WPARAM, LPARAM);
    LRESULT OnCurrentDevice(WPARAM, LPARAM);
    LRESULT OnCheckDevice(WPARAM, LPARAM);
    LRESULT OnSearchStart(WPARAM, LPARAM);
    LRESULT OnSearchEnd(WPARAM, LPARAM);
    LRESULT OnSelectDialog(WPARAM, LPARAM);
    LRESULT OnPrevDraw(WPARAM, LPARAM);
    LRESULT OnDateTimeCode(WPARAM, LPARAM);
    LRESULT OnPreviewTimerDraw(WPARAM, LPARAM);
    LRESULT OnNewChapter(WPARAM, LPARAM);
    LRESULT OnControlMessage(WPARAM, LPARAM);
    LRESULT OnManualAuto(WPARAM, LPARAM);
    LRESULT OnRevStop(WPARAM, LPARAM);
    LRESULT OnTvInfo(WPARAM, LPARAM);
    LRESULT OnPresetChannel(WPARAM, LPARAM);
    LRESULT OnInvalidCapWindow(WPARAM, LPARAM);

    // A new state machine with its window; null when the window cannot be made.
    CCaptureTimer* NewStateMachine();
    void HideMessagePanel();
    void DrawShownTime();
    void ShowFileName();
    void NewDefaultFileName(BOOL withExtension);
    void InvalidatePanelArea(int bottom);

    CColorStatic m_stcInfo;
    CBmpMaskButton m_btnEncode;
    CEdit m_edtFile;
    CBmpMaskButton m_btnClose;
    CTransparentStatic m_stcFileLabel;
    CBmpMaskButton m_btnBrowse;
    CBmpMaskTextButton m_btnEnd;
    CBmpMaskTextButton m_btnStart;
    CColorStatic m_stcTimeCode;
    CColorStatic m_stcFreeSpace;
    CColorStatic m_stcRecordable;
    CComboBox m_cmbDevice;

    CVideoOverlayWindow* m_pVideoWnd = nullptr;
    HFONT m_hParentFont = nullptr;
    CCaptureTimer* m_pTimer = nullptr;
    CString m_strFileName;
    CString m_strFolder;
    int m_nTvSystem;
    CTimeCode m_timeCode;
    int m_nCaptureMode = 0;
    CCaptureSegmentList* m_pSegments = nullptr;
    CCaptureDeviceList m_deviceList;
    CaptureDeviceEntry m_current{};
    CStrMessageDlg* m_pMessagePanel = nullptr;
    CFont m_font;
    CFont m_fontInfo;  // the info label's font, small enough for its six lines
    CDVCameraDialog* m_pCameraPanel = nullptr;
    CTVTunerDialog* m_pTunerPanel = nullptr;
    int m_nPanelMode = PANEL_NONE;
    CWnd* m_pParent = nullptr;
    CToolTipCtrl m_tooltip;
    CCaptureDrawing m_drawing;
    UINT m_nRestartDelay = 3000;
    // The state machine was lost and waits for the restart timer to be deleted.
    BOOL m_bLostMachine = FALSE;
    // A recording was started and its first scene's date is not listed yet.
    BOOL m_bListFirstScene = FALSE;

    DECLARE_MESSAGE_MAP()
};
