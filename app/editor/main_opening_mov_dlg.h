// CMainOpeningMovDlg: the editor's pane for the disc's opening movie (the movie that plays
// first). The user switches it on or off (it counts as a title), chooses its file (dialog or
// drop), watches it in a small video area with play, pause, stop and frame steps on a movie
// timer, and sets its trim range from the current position. Four time codes show the length,
// the trim points and the position; the slider moves one step per frame and shows the trim
// range as its selection.
#pragma once

#include <cstdint>
#include <memory>

#include "app/ui/bmp_button.h"
#include "app/ui/filename_edit.h"
#include "app/ui/sliders.h"
#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CDVDItemManager;
class CDVDChapterMenu;
class CMovieTimer;
class CMovieDat;

class CMainOpeningMovDlg : public CDialog {
public:
    static constexpr int kTitleLimit = 99;
    // The timer's commands as the pane writes them.
    enum { CMD_PLAY = 1, CMD_STOP = 2, CMD_PAUSE = 3, CMD_PREV_FRAME = 4, CMD_NEXT_FRAME = 5, CMD_TRIM_START = 6,
           CMD_TRIM_END = 7 };

    CMainOpeningMovDlg();
    ~CMainOpeningMovDlg() override;

    // Remembers the owner and creates the pane from template 15625 as its child.
    virtual BOOL Create(CWnd* parent);
    // Stops playback (the editor calls it when it hides the pane).
    void StopMovie();
    // Makes the preview of the current movie anew; FALSE when a step fails.
    BOOL OpenPreview();
    void ClosePreview();
    // The item manager's opening movie becomes this file (the old preview closed first); FALSE
    // when the file is refused, the old movie and its preview then stay.
    BOOL SetMovieFile(LPCWSTR path);
    BOOL IsOpeningMovieActive();
    // The slider step of a time: 0 without a preview or a length.
    int PositionToSlider(int64_t time);
    // Hours, minutes, seconds and frames of a time with a frame duration (100-ns units).
    static void SplitTime(int64_t time, double frameDuration, int* hours, int* minutes, int* seconds, int* frames);

    CDVDChapterMenu* GetCurrentMovie() const { return m_pCurrentMovie; }
    CMovieTimer* GetMovieTimer() const { return m_pMovieTimer; }
    CMovieDat* MovieData() const;

    BOOL PreTranslateMessage(MSG* pMsg) override;

    CTransparentStatic m_stcLength, m_stcTrimStartLabel, m_stcTrimEndLabel, m_stcFileLabel;
    CBmpMaskButton m_btnOpen, m_btnTrimEnd;
    CBmpButton m_btnTrimStart, m_btnPrevFrame, m_btnNextFrame, m_btnPause, m_btnStop;
    CBmpMaskButton m_btnPlay;
    CMovieSlider m_slider;
    CBmpStatic m_video;
    CFilenameEdit m_edtFile;
    CTransparentStatic m_stcTitle, m_stcUse;
    CBmpToggleButton m_btnUse;

    CDVDItemManager* m_pManager = nullptr;
    CDVDChapterMenu* m_pCurrentMovie = nullptr;
    int64_t m_length = 0, m_trimStart = 0, m_trimEnd = 0, m_position = 0;
    CWnd* m_pOwner = nullptr;
    int m_nDragState = 0;
    BOOL m_bDragging = FALSE;
    CToolTipCtrl m_toolTip;
    CMovieTimer* m_pMovieTimer = nullptr;
    CFont m_labelFont;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    void Layout();
    void SetupToolTips();
    void LoadOpeningMovie();
    void EnableControls(BOOL enable);
    BOOL UpdateTrimSelection();
    void ApplySelection(int64_t start, int64_t end);
    void SetPosition(int64_t position);
    BOOL FrameDuration(int64_t* duration);
    // Movie data for a title that has none yet; the pane keeps it while it shows the title.
    CMovieDat* EnsureMovieData(CDVDChapterMenu* title);
    void ReleaseMovieData();
    // The project lets go of its tree (a new or loaded project, the manager's end): the pane
    // drops its preview and every pointer into the old tree.
    static void OnTreeRelease(void* pane);

    BOOL OnEraseBkgnd(CDC* pDC);
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnDestroy();
    void OnBnClickedUse();
    void OnBnClickedOpen();
    void OnBnClickedPlay();
    void OnBnClickedPause();
    void OnBnClickedStop() { StopMovie(); }
    void OnBnClickedPrevFrame();
    void OnBnClickedNextFrame();
    void OnBnClickedTrimStart();
    void OnBnClickedTrimEnd();
    LRESULT OnPreviewTick(WPARAM, LPARAM);
    LRESULT OnGraphNotify(WPARAM, LPARAM);
    LRESULT OnMovieEnd(WPARAM, LPARAM);
    LRESULT OnChangedFile(WPARAM path, LPARAM);
    LRESULT OnDeleteMovie(WPARAM, LPARAM);
    LRESULT OnResumeMovie(WPARAM, LPARAM);

    std::unique_ptr<CMovieDat> m_ownData;
    CDVDChapterMenu* m_pOwnDataTitle = nullptr;

    DECLARE_MESSAGE_MAP()
};
