// CSlideEditDlg: the editing surface of a slide show, shown by the project editor (and the
// easy wizard) in place of the menu editor. It holds the slide canvas with the caption editor,
// the slide strip below it and the controls that act on the show: adding and deleting slides,
// the picture fit of the selected slides, the display time, the background music (on or off,
// file, listen, volume), the TV safe-area frame and the end of editing. Every change goes
// straight into the slide show; the owner hears of the end of editing, the parent of caption
// styles and of the safe-area switch, through registered messages.
#pragma once

#include <vector>

#include "app/dialogs/volume_dlg.h"
#include "app/ui/bmp_button.h"
#include "app/ui/filename_edit.h"
#include "app/ui/slide_edit_ctrl.h"
#include "app/ui/slide_list_ctrl.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CDVDSlide;

class CSlideEditDlg : public CDialog {
public:
    // Runs an open-file dialog: (owner, filter in the "text|pattern|...||" form, OFN_ flags,
    // the chosen full paths in the dialog's order). TRUE when the user chose files with OK.
    using FileDialogRunner = BOOL (*)(CWnd* owner, const CString& filter, DWORD flags, std::vector<CString>* paths);

    // The display-time list: items 0 to 9 stand for 1 to 10 seconds, item 10 for 0 (music
    // length, or endless).
    static constexpr int kTimeItems = 11;
    static constexpr int kMusicLengthItem = 10;
    // The fit group's indices (crop, letterbox, no letterbox, stretch) are the fit modes.
    static constexpr int kFitModes = 4;
    // Where the volume pop-up opens, from the surface's top left, and its size.
    static constexpr POINT kVolumeOffset{630, 591};
    static constexpr SIZE kVolumeSize{20, 80};
    // The music band that is redrawn when the music is switched, and the listen button's place.
    static constexpr RECT kMusicBand{340, 544, 674, 583};
    static constexpr RECT kListenRect{635, 544, 673, 563};

    explicit CSlideEditDlg(CWnd* pParent = nullptr);
    ~CSlideEditDlg() override;

    // Remembers the owner and creates the child window from its template.
    virtual BOOL Create(CWnd* owner);
    // Makes `show` the edited show (null only detaches the canvas and the strip).
    void SetSlideShow(CDVDSlide* show, BOOL notify);
    CDVDSlide* GetSlideShow() const { return m_pSlideShow; }
    // Stops the music, saves the slides' thumbnails, resets the strip and deletes the canvas;
    // the owner calls it before it destroys the surface.
    void CloseEditor();
    // Stops listening (only while the stop button shows).
    void StopMusic();

    // Adds one picture; TRUE when it was added. Refusals are told with a message box.
    BOOL AddSlideFile(LPCWSTR path, BOOL isLast);
    // Asks 13013 and deletes the selected slides (nothing without a current slide).
    void DeleteSlides();
    // Switches the background music on or off; with `notify`, recalculates the disc size.
    void SetBGMOn(BOOL on, BOOL notify);
    void RefreshDurationCombo();

    static int IndexToSlideTime(int index);
    static int SlideTimeToIndex(int seconds);
    // "(*.a; *.b)|*.a; *.b|" for the types given, to go into a filter string.
    static CString BuildTypeFilter(const std::vector<LPCWSTR>& types);

    // Replaces the file dialog the surface runs (the program's many-file dialog by default);
    // null restores the default.
    static void SetFileDialogRunner(FileDialogRunner runner);

    BOOL PreTranslateMessage(MSG* pMsg) override;

    // The controls and the state, in the order of the surface.
    CWnd* m_pOwner = nullptr;
    CDVDSlide* m_pSlideShow = nullptr;
    CSlideEditCtrl* m_pCanvas = nullptr;
    CGroupCtrl m_fitGroup;
    CToolTipCtrl m_toolTip;
    CVolumeDialog* m_pVolumeDlg = nullptr;

    CBmpButton m_btnEndEdit;
    CBmpToggleButton m_btnTvSafe;
    CGroupButton m_btnFit[kFitModes];
    CSlideListCtrl m_slideList;
    CBmpMaskButton m_btnScrollLeft, m_btnScrollRight;
    CBmpMaskButton m_btnAdd, m_btnDelete;
    CComboBox m_cmbTime;
    CBmpToggleButton m_btnMusicOn;
    CFilenameEdit m_edtMusicFile;
    CBmpMaskButton m_btnBrowse, m_btnListen, m_btnStop, m_btnVolume;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    // Enter never closes the surface.
    void OnOK() override {}
    void OnCancel() override {}

    // Loads the show's music, time and fit into the controls.
    void LoadShowIntoControls(BOOL notify);
    void SetupToolTips();
    void PlaceControls();
    // Runs the installed file dialog for a filter made of `types` and the string `filterId`.
    BOOL ChooseFiles(UINT filterId, const std::vector<LPCWSTR>& types, DWORD flags, std::vector<CString>* paths);
    void InvalidateCanvas();
    void RecalcTotalSize();
    void MarkShowModified();
    void RedrawBand(const RECT& band);

    int OnCreate(LPCREATESTRUCT cs);
    void OnDestroy();
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnEndEdit();
    void OnTvSafe();
    void OnFit(UINT id);
    void OnAdd();
    void OnDelete() { DeleteSlides(); }
    void OnTimeChange();
    void OnMusicOn();
    void OnBrowse();
    void OnListen();
    void OnStop();
    void OnVolume();
    void OnScrollLeft();
    void OnScrollRight();
    LRESULT OnChangedFile(WPARAM path, LPARAM);
    LRESULT OnAddSlideByDragFile(WPARAM path, LPARAM isLast);
    LRESULT OnChangeSelectedSlide(WPARAM, LPARAM);
    LRESULT OnShiftSlideItems(WPARAM, LPARAM);
    LRESULT OnVolumeSet(WPARAM level, LPARAM);

    DECLARE_MESSAGE_MAP()
};
