// CEZWizardMovie: the wizard page on which the user collects the movie files that become the
// disc's titles. A four-column list (file, re-encoding, size, location) that takes files from
// the add button and from drops, removes and reorders them; a disc-size choice with its usage
// gauge; and a preview title per file that tells its estimated size, whether it must be
// re-encoded and its trim range. Nothing goes into the project while the list is edited:
// entering the page empties the top menu, leaving it forward makes one title per row.
#pragma once

#include <vector>

#include "app/dialogs/skin_controls.h"
#include "app/ui/drag_list_ctrl.h"
#include "app/wizard/ez_base_dlg.h"
#include "app/wizard/ez_sheet.h"
#include "platform/gui/afx/afxcmn.h"

class CDVDChapterMenu;
class CDVDItemManager;
class CMovieDat;
class CMovieTimer;
class CProgressDlg;

// One row of the movie list; the row owns it.
struct EZMovieEntry : EZMovieRecord {
    CString strFileName;          // not filled by the page
    LONGLONG llFileSize = 0;      // the file's size on disk, as the size column shows it
    LONGLONG llEstimatedSize = 0; // bytes the title is estimated to take on the disc
    LONGLONG llDuration = 0;      // not filled
    BYTE bNeedsConversion = 0;    // the title must be re-encoded
    LONGLONG llTrimStart = 0;     // 100-ns units
    LONGLONG llTrimEnd = 0;       // 100-ns units
};

class CEZWizardMovie : public CEZWizardSheet, public IEZWizardMoviePage {
public:
    // Asks for movie files: (owner, filter) -> the chosen paths in the dialog's order, or
    // FALSE for Cancel. Replaceable; null restores the program's many-file dialog. Returns
    // the previous chooser.
    typedef BOOL (*FileChooser)(CWnd* owner, const CString& filter, std::vector<CString>& paths);
    static FileChooser SetFileChooser(FileChooser chooser);

    // The most rows the add button accepts and the most titles made.
    static constexpr int kMaxMovies = 99;
    // Capacity of each disc-size entry in megabytes.
    static constexpr double kCapacityMB[4] = {7884.8, 4198.4, 700, 650};

    CEZWizardMovie();
    ~CEZWizardMovie() override;

    BOOL CreatePage(CEZWizardBaseDlg* frame) override;
    BOOL ShowPage(int direction) override;
    BOOL HidePage(int direction) override;
    // The preview panel (while the extended view is on) and the usage gauge of the page base.
    void DrawPage(CDC* dc) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // IEZWizardMoviePage
    BOOL AddMovieFile(CString path) override;
    void UpdateDiscUsage() override { UpdateUsage(); }

    void AddMovieFiles();
    void RemoveSelectedMovie();
    void MoveSelected(int step);
    void UpdateUsage();
    void PreviewEntry(EZMovieEntry* entry);
    BOOL CommitMovies();
    CDVDChapterMenu* AddMovieTitle(LPCWSTR path, LONGLONG trimStart, LONGLONG trimEnd);

    // The preview title of a file: made and kept when its source opens.
    BOOL OpenPreviewTitle(const CString& path);
    void ClosePreview();
    void EnablePreview(BOOL enable);

    // ---- Preview and trimming ----
    // Plays the preview title in the video area from its start; FALSE (controls disabled)
    // when the graph cannot be built or the movie's frame duration cannot be read.
    BOOL StartPreview();
    void PlayPreview();
    void StopPreview();
    void PausePreview();
    void StepPreviewBack() { StepPreview(FALSE); }
    void StepPreviewForward() { StepPreview(TRUE); }
    void SetTrimStart();
    void SetTrimEnd();
    void ShowTrimSelection();
    void SetThumbnailFromPreview();
    void ToggleExtendedView();
    void OnPreviewTick();
    void OnPreviewEnd();
    // The slider value of a time (one step per frame); 0 without a preview or a duration.
    int PositionToSlider(LONGLONG time) const;
    // Frames of a time in 100-ns units: whole seconds and the frame within the second.
    static void SplitTime(LONGLONG time, LONGLONG frameDuration, int& hours, int& minutes, int& seconds, int& frames);

    CMovieTimer* GetTimer() const { return m_pTimer; }
    CMovieDat* GetPreviewMovie() const { return m_pPreviewDat; }
    LONGLONG GetCurrentTime() const { return m_llCurrent; }
    LONGLONG GetPreviewDuration() const { return m_llDuration; }
    BOOL IsPreviewEnabled() const { return m_bPreviewEnabled; }
    BOOL IsExtendedView() const { return m_bExtended; }
    const CString& GetThumbnailPath() const { return m_strThumbnailPath; }

    // The filter of the add button's file dialog.
    static CString BuildFileFilter();
    // Usage in whole per cent of `bytes` on a disc of `capacityMB`.
    static int UsagePercent(LONGLONG bytes, double capacityMB);

    EZMovieEntry* GetEntry(int row) const;
    CDVDChapterMenu* GetPreviewTitle() const { return m_pPreviewTitle; }
    EZMovieEntry* GetCurrentEntry() const { return m_pCurrentEntry; }

    CDragMovieListCtrl m_movieList;
    CComboBox m_cmbDiscSize;
    CButton m_btnAdd;
    CButton m_btnRemove;
    CButton m_btnUp;
    CButton m_btnDown;
    CStatic m_stcUsage;
    CSliderCtrl m_slider;
    CStatic m_videoArea;
    // Play, stop, pause, frame back, frame forward, trim start, trim end: bitmap faces, play
    // and pause latched while the preview plays or stands paused.
    CBmpMaskButton m_btnPreview[7];
    CButton m_btnThumbnail;
    CButton m_btnExtended;
    CStatic m_stcTimeLabel[3];

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    void OnAdd() { AddMovieFiles(); }
    void OnRemove() { RemoveSelectedMovie(); }
    void OnUp() { MoveSelected(-1); }
    void OnDown() { MoveSelected(1); }
    void OnDiscSizeChanged() { UpdateUsage(); }
    void OnListDoubleClick(NMHDR* header, LRESULT* result);
    BOOL OnEraseBkgnd(CDC* dc) { return CEZWizardSheet::OnEraseBkgnd(dc); }
    void OnPlay() { PlayPreview(); }
    void OnStop() { StopPreview(); }
    void OnPause() { PausePreview(); }
    void OnStepBack() { StepPreviewBack(); }
    void OnStepForward() { StepPreviewForward(); }
    void OnTrimStart() { SetTrimStart(); }
    void OnTrimEnd() { SetTrimEnd(); }
    void OnThumbnail() { SetThumbnailFromPreview(); }
    void OnExtended() { ToggleExtendedView(); }
    void OnHScroll(UINT code, UINT position, CScrollBar* bar);
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor);
    LRESULT OnGraphNotify(WPARAM, LPARAM);
    LRESULT OnGraphPreview(WPARAM, LPARAM);
    LRESULT OnEditEnd(WPARAM, LPARAM);
    LRESULT OnDeleteMovie(WPARAM, LPARAM);
    void StepPreview(BOOL forward);
    // The trim range of the preview movie reaches the title, its re-encoding, the row and the
    // gauge.
    void TrimChanged();
    void DestroyTimer();
    void ShowPreviewPanel(BOOL show);
    // The play and pause buttons' latched looks.
    void LatchPlayPause(BOOL play, BOOL pause);
    CFont m_fontLabels;
    // The preview panel's inside.
    static constexpr COLORREF kPanelColor = RGB(0xEB, 0xEB, 0xEB);
    CBrush m_brPanel;
    CBrush m_brPage;

    CDVDChapterMenu* m_pPreviewTitle = nullptr;
    EZMovieEntry* m_pCurrentEntry = nullptr;
    CProgressDlg* m_pProgress = nullptr;
    CDVDItemManager* m_pItemManager = nullptr;
    BOOL m_bPreviewEnabled = FALSE;
    CMovieDat* m_pPreviewDat = nullptr;
    CMovieTimer* m_pTimer = nullptr;
    LONGLONG m_llDuration = 0;
    LONGLONG m_llTrimStart = 0;
    LONGLONG m_llTrimEnd = 0;
    LONGLONG m_llCurrent = 0;
    BOOL m_bDragging = FALSE;
    int m_nSavedState = 0;
    BOOL m_bExtended = FALSE;
    CString m_strThumbnailPath;

    static FileChooser s_fileChooser;

    DECLARE_MESSAGE_MAP()
};
