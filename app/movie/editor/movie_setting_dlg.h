// CMovieSettingDialog: the side panel (template 21200) in which the user sets how one movie
// title becomes its disc stream: its own audio file, the transition of the fade in and out,
// the display setting, the field order and the digital filters. Every value lives in the
// title or in its CMovieDat; the dialog keeps none of its own. After a change it tells the
// movie edit dialog with registered messages ("Update Window", "TL CREATE", "Movi Fedo In",
// "Movie Fedo Out", "DVDStandard Or NeedEnc") so that the preview is rebuilt or redrawn.
//
// The lower part holds the title's filter list (22502) with its up, down and settings
// buttons. A settings button opens the filter's own dialog (one per kind, kept for reuse);
// while it is open the setting dialog is disabled and the edit dialog shows a still of the
// current frame with the filters applied ("Draw Start Image", "Draw Filter Image", "Draw End
// Image"). Cancel in a filter dialog puts the entry and its stage back as they were.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/pictures/filter_list_ctrl.h"
#include "app/pictures/filter_movie.h"
#include "app/pictures/image_filter_tool.h"
#include "app/ui/bmp_button.h"
#include "app/ui/combo_boxes.h"
#include "app/ui/static_ctrls.h"
#include "pixel/filterinfo.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CDVDChapterMenu;
class CMovieDat;
class CFilterDialog;

// The movie title and its edit data as the image-filter tool and the filter list see them.
class CMovieFilterSource : public IFilterMovie {
public:
    void Bind(CDVDChapterMenu* title, CMovieDat* movie) {
        m_pTitle = title;
        m_pMovie = movie;
    }
    CMovieDat* GetMovie() const { return m_pMovie; }

    BOOL GetGrabSize(SIZE* size) override;
    BOOL GetFrameDuration(int64_t* duration) override;
    BOOL QueryCurrentPosition(int64_t* position) override;
    BOOL GrabFrames(uint8_t* const* frames, int count, int width, int height) override;
    void ClearFilterChain() override;
    void RebuildFilterChain() override;
    std::vector<CDigitalFilter*>* GetFilterList() override;
    BOOL IsPlaying() override;
    void SetModified() override;

private:
    CDVDChapterMenu* m_pTitle = nullptr;
    CMovieDat* m_pMovie = nullptr;
};

class CMovieSettingDialog : public CDialog {
public:
    // Values of the transition combo's items, in offer order.
    enum Transition { kFade = 0, kFlash = 1, kPixelate = 2, kSlide = 3, kStretch = 4, kRandomBars = 5 };
    // The current kind while no filter dialog is open.
    static constexpr int kNoFilterKind = 8;

    explicit CMovieSettingDialog(CWnd* pParent = nullptr);
    ~CMovieSettingDialog() override;

    // Creates the dialog from template 21200 as a child of `parent`.
    virtual BOOL Create(CWnd* parent);
    // Binds the dialog to a title and loads every control; `editWnd` (the movie edit dialog)
    // receives the notifications. A null title leaves the dialog unbound.
    void SetTitle(CDVDChapterMenu* title, HWND editWnd);
    // Disables the settings while the movie plays (0) and enables them again (1).
    void EnableForPlayback(BOOL enable);
    // Re-evaluates the fade toggles against the trimmed length (after a trim change).
    void UpdateFadeButtons();
    // Enables or disables every control (the filter list and its buttons only when the
    // effect filter is registered).
    void EnableAll(BOOL enable);
    // Shows the open filter dialog of the current kind again (the editor shows the panel).
    void ShowOpenFilterDialog();

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Where the dialog learns which transitions and whether the effect filter are installed;
    // the editing services by default. Returns the previous source.
    typedef std::function<BOOL(BOOL flags[6])> TransitionQuery;
    typedef std::function<BOOL()> EffectFilterQuery;
    static TransitionQuery SetTransitionQuery(TransitionQuery query);
    static EffectFilterQuery SetEffectFilterQuery(EffectFilterQuery query);
    // The audio file dialog's filter: string 13017 with the six sound extensions filled in.
    static CString AudioFileFilter();

    // ---- State, for the owner and tests ----
    CDVDChapterMenu* GetTitle() const { return m_pTitle; }
    CMovieDat* GetMovieDat() const { return m_pMovieDat; }
    HWND GetEditWindow() const { return m_hEditWnd; }
    BOOL IsFilterDialogOpen() const { return m_bFilterDialogOpen; }
    int GetCurrentKind() const { return m_nCurrentKind; }
    // The kind's dialog, null before its first opening.
    CFilterDialog* GetFilterDialog(int kind) const;
    const DIGITALFILTERINFO& GetBackupBlock() const { return m_backup; }
    int64_t GetSavedPosition() const { return m_savedPosition; }
    CImageFilterTool& GetFilterTool() { return m_filterTool; }
    // The values the combo's items carry, in item order.
    std::vector<int> GetTransitionValues() const;

    // Controls.
    CTransparentStatic m_stcAudioHeader;     // 10544
    CBmpToggleButton m_btnOwnAudio;          // 10552
    CTransparentStatic m_stcOwnAudio;        // 10551
    CTransparentStatic m_stcFileName;        // 10545
    CEdit m_edtAudioFile;                    // 10554
    CBmpMaskButton m_btnAudioFile;           // 10547
    CButton m_chkFitToAudio;                 // 1163, hidden
    CTransparentStatic m_stcPictureHeader;   // 22202
    CTransparentStatic m_stcEffectBox;       // 10489
    CComboBoxCtrl m_cmbTransition;           // 10516
    CBmpToggleButton m_btnFadeIn;            // 22301
    CTransparentStatic m_stcFadeIn;          // 10501
    CBmpToggleButton m_btnFadeOut;           // 22302
    CTransparentStatic m_stcFadeOut;         // 10519
    CTransparentStatic m_stcClipBox;         // 22204
    CGroupButton m_btnDisplay[4];            // 22205, 22206, 25002, 10493
    CGroupCtrl m_displayGroup;
    CTransparentStatic m_stcFieldOrderBox;   // 10471
    CTransparentStatic m_stcTop;             // 10517
    CTransparentStatic m_stcBottom;          // 10498
    CBmpToggleButton m_btnFieldOrder;        // 25003
    CBmpToggleButton m_btnHidden;            // 25004, hidden
    CTransparentStatic m_stcFilterBox;       // 22210
    CFilterListCtrl m_lstFilters;            // 22502
    CBmpMaskButton m_btnFilterUp;            // 22504
    CBmpMaskButton m_btnFilterDown;          // 22505
    CBmpMaskButton m_btnFilterSettings;      // 22506
    CToolTipCtrl m_toolTip;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    void PlaceControls();
    void SetupSkin();
    void SetupToolTips();
    void FillTransitions();
    // TRUE while the title's play control timer is playing.
    BOOL IsPlaying() const;
    BOOL FadesAllowed() const;
    void MarkModified();
    void Notify(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    void ShowAudioFileName();
    void EnableAudioFileControls(BOOL enable);
    // The project keeps the display setting, field order and filter records in the title's
    // edit values; they follow every change made here.
    void StoreEditValues();
    BOOL EffectFilterInstalled() const;

    // Handlers.
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnKeyUp(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnOwnAudioClicked();
    void OnAudioFileClicked();
    void OnTransitionChanged();
    void OnFadeInClicked();
    void OnFadeOutClicked();
    void OnDisplayClicked(int setting);
    void OnDisplay0() { OnDisplayClicked(0); }
    void OnDisplay1() { OnDisplayClicked(1); }
    void OnDisplay2() { OnDisplayClicked(2); }
    void OnDisplay3() { OnDisplayClicked(3); }
    void OnFieldOrderClicked();
    void OnHiddenClicked();
    void OnFitToAudioClicked();

    // ---- The digital filter list (movie_filter_list.cpp) ----
    void InitFilterControls();
    void BindFilterList();
    void EnableFilterControls(BOOL enable);
    void OnFilterUp();
    void OnFilterDown();
    void OnFilterSettings();
    void OnFilterListDblClk(NMHDR* pNMHDR, LRESULT* pResult);
    // Opens the selected entry's dialog; FALSE when no row is selected (the caller shows
    // 31510) or a dialog is already open.
    BOOL OpenFilterDialog();
    // The list entry of a kind (the first one; null when none).
    CDigitalFilter* EntryOfKind(int kind) const;
    // Rebuilds the chain from the enabled entries and stops the movie at `position`.
    void RebuildChainAt(int64_t position);
    LRESULT OnParamAction(WPARAM wParam, LPARAM lParam);
    LRESULT OnOkCancel(WPARAM wParam, LPARAM lParam);
    LRESULT OnVGhostSetParam(WPARAM wParam, LPARAM lParam);
    LRESULT OnFilterListChange(WPARAM wParam, LPARAM lParam);

    CWnd* m_pParent = nullptr;
    CDVDChapterMenu* m_pTitle = nullptr;
    CMovieDat* m_pMovieDat = nullptr;
    HWND m_hEditWnd = nullptr;
    // The combo's item values (each item's data points at one).
    std::vector<std::unique_ptr<int>> m_transitionValues;

    // Filter state.
    std::vector<CDigitalFilter*>* m_pFilterList = nullptr;  // the title's, not owned
    BOOL m_bFilterDialogOpen = FALSE;
    int m_nCurrentKind = kNoFilterKind;
    std::array<std::unique_ptr<CFilterDialog>, kFilterKindCount> m_filterDialogs;
    DIGITALFILTERINFO m_backup{};
    int64_t m_savedPosition = 0;
    int m_nFrameHeight = 0;
    CMovieFilterSource m_filterSource;
    CImageFilterTool m_filterTool;

    static TransitionQuery s_transitionQuery;
    static EffectFilterQuery s_effectFilterQuery;

    DECLARE_MESSAGE_MAP()
};
