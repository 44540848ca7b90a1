// CPreviewDlg: the preview mode of the main window. A skinned child panel that plays the whole
// project the way a DVD player would before anything is authored: the display window on the
// left does the showing and the navigation, a remote control on the right drives it (cursor
// keys, enter, previous and next chapter, top menu and menu, play, pause, stop, volume), and a
// counter panel under the picture shows the title and chapter numbers, the play time and a
// ten-step volume gauge. The volume is the speaker line of the system mixer.
//
// The main window creates the panel once, shows it with StartPreview when the user switches to
// preview and calls EndPreview when the user leaves. User-interface thread only.
#pragma once

#include "app/base/volume_ctrl.h"
#include "app/ui/bmp_button.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CDisplayWnd;
class CDVDItemManager;

class CPreviewDlg : public CDialog {
public:
    // The one timer: the counters' refresh.
    static constexpr UINT_PTR kCounterTimer = 1;
    static constexpr UINT kCounterTimerMs = 500;
    // One step of the ten-step volume gauge on the mixer's 0-65535 scale.
    static constexpr int kVolumeStep = 6553;
    static constexpr int kMaxVolumeLevel = 10;
    // Where the main window puts the panel.
    static constexpr RECT kPlacement = {5, 29, 5 + 1014, 29 + 739};
    // The counter area and the gauge area (client pixels; right and bottom excluded).
    static constexpr RECT kCounterRect = {184, 623, 625, 654};
    static constexpr RECT kGaugeRect = {812, 436, 933, 445};
    // Where the display window stands.
    static constexpr RECT kDisplayRect = {34, 50, 34 + 640, 50 + 480};
    static constexpr COLORREF kBackground = RGB(0xFF, 0xF3, 0xCB);

    explicit CPreviewDlg(CWnd* pParent = nullptr);
    ~CPreviewDlg() override;

    // Creates the child panel from its template.
    virtual BOOL Create(CWnd* pParent);

    // Starts playing the current project from its first object. TRUE.
    BOOL StartPreview();
    // Ends the preview: the display window stops and the project's return targets are reset.
    void EndPreview();
    // The play, pause and stop buttons' work (the main window pauses and plays around its
    // quit question).
    void Play();
    void Pause();
    void Stop();

    // The main window's names for the same operations: load the project and play it, and let
    // it play on after a pause (with the play button lit again, so Top and Menu work on).
    BOOL LoadProject() { return StartPreview(); }
    void Resume();

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // State for the main window and for tests.
    CDisplayWnd* GetDisplay() const { return m_pDisplay; }
    int GetTitleNumber() const { return m_nTitle; }
    int GetChapterNumber() const { return m_nChapter; }
    int GetHours() const { return m_nHours; }
    int GetMinutes() const { return m_nMinutes; }
    int GetSeconds() const { return m_nSeconds; }
    int GetVolumeLevel() const { return m_nVolumeLevel; }
    BOOL IsCounterTimerRunning() const { return m_bTimerRunning; }
    BOOL IsOneShotPending() const { return m_bOneShot; }

    // Control members, bound to the template's buttons.
    CBmpMaskButton m_btnVolumeUp;
    CBmpMaskButton m_btnVolumeDown;
    CBmpMaskButton m_btnUp;
    CBmpMaskButton m_btnTop;
    CBmpMaskButton m_btnStop;
    CBmpMaskButton m_btnEnter;
    CBmpMaskButton m_btnRight;
    CBmpMaskButton m_btnPrevious;
    CBmpMaskButton m_btnPlay;
    CBmpMaskButton m_btnPause;
    CBmpMaskButton m_btnNext;
    CBmpMaskButton m_btnMenu;
    CBmpMaskButton m_btnLeft;
    CBmpMaskButton m_btnDown;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    // Applies `level` (0 to 10) to the speaker line.
    void ApplyVolumeLevel(int level);
    void ClearCounters();
    void InvalidateCounters();
    void StartCounterTimer(UINT intervalMs);
    void StopCounterTimer();
    void DrawCounters(CDC* dc);

    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    void OnDestroy();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();
    void OnTimer(UINT_PTR nIDEvent);
    void OnLButtonDown(UINT nFlags, CPoint point);
    LRESULT OnChangeActiveTitle(WPARAM wParam, LPARAM lParam);

    void OnUp();
    void OnDown();
    void OnLeft();
    void OnRight();
    void OnEnter();
    void OnPrevious();
    void OnNext();
    void OnTop();
    void OnMenu();
    void OnPlay() { Play(); }
    void OnPause() { Pause(); }
    void OnStop() { Stop(); }
    void OnVolumeUp();
    void OnVolumeDown();

    CDisplayWnd* m_pDisplay = nullptr;
    CDVDItemManager* m_pManager = nullptr;
    int m_nTitle = -1;
    int m_nChapter = -1;
    int m_nHours = -1;
    int m_nMinutes = -1;
    int m_nSeconds = -1;
    CToolTipCtrl m_tooltip;
    CVolumeCtrl m_volume;
    int m_nVolumeLevel = 5;
    BOOL m_bOneShot = FALSE;
    BOOL m_bTimerRunning = FALSE;

    DECLARE_MESSAGE_MAP()
};
