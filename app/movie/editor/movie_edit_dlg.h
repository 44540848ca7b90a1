// CMovieEditDialog: the working area of the movie editing mode. It shows one movie title's
// preview with transport buttons, a position slider that counts frames (the trim range as its
// selection, a mark under it per chapter), a digital time code, the movie's file name, length
// and trim points, and the title's chapter list. It plays and steps the movie through a
// CMovieTimer it makes for each movie, and edits the title's trim range, chapters and item
// image; every change is told to the editor's windows with registered messages.
#pragma once

#include <cstdint>

#include "app/movie/editor/chapter_list_ctrl.h"
#include "app/ui/bmp_button.h"
#include "app/ui/sliders.h"
#include "app/ui/static_ctrls.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CDVDChapterMenu;
class CDVDItem;
class CMovieDat;
class CMovieTimer;
class CMovieItemDialog;
class CMovieSettingDialog;
class CMoviePictureArea;

class CMovieEditDialog : public CDialog {
public:
    enum { IDD = 21100 };
    // Control ids of the dialog template.
    enum {
        IDC_VIDEO = 21101, IDC_PLAY = 22101, IDC_STOP = 22503, IDC_SUSP = 22102, IDC_PRV_FR = 22103,
        IDC_NXT_FR = 22104, IDC_TRM_ST = 22105, IDC_TRM_END = 21102, IDC_SLIDER = 22106, IDC_SET_POS = 21105,
        IDC_CHAP = 22119, IDC_DELETE = 21107, IDC_CHAPTER_LIST = 22107,
        IDC_FILE_CAPTION = 22111, IDC_FILE_VALUE = 22112, IDC_LENGTH_CAPTION = 22113, IDC_LENGTH_VALUE = 22114,
        IDC_TRIM_START_CAPTION = 22115, IDC_TRIM_START_VALUE = 22116, IDC_TRIM_END_CAPTION = 22117,
        IDC_TRIM_END_VALUE = 22118, IDC_HIDDEN1 = 22108, IDC_HIDDEN2 = 22109, IDC_HIDDEN3 = 1158,
    };
    // Commands written to the play-control window.
    enum {
        CMD_PLAY = 1, CMD_STOP = 2, CMD_PAUSE = 3, CMD_PREV_FRAME = 4, CMD_NEXT_FRAME = 5, CMD_TRIM_START = 6,
        CMD_TRIM_END = 7, CMD_ADD_CHAPTER = 9, CMD_DELETE_CHAPTER = 10, CMD_SNAPSHOT = 11, CMD_FADE = 12,
    };
    // The context menu's only command: save the current frame as a bitmap file.
    enum { ID_SAVE_FRAME = 31628 };
    // Where the digital time code is drawn.
    static constexpr RECT kTimeCodeRect = {463, 591, 638, 609};
    // The position updates leave the slider alone this close to the end of the movie.
    static constexpr int64_t kEndGuard = 50'000;

    CMovieEditDialog();
    ~CMovieEditDialog() override;

    // Forgets title, play control and side dialogs, remembers the parent and creates the
    // dialog from template 21100.
    virtual BOOL Create(CWnd* parent);

    // ---- Operations used by the other windows ----
    // Attaches a title's movie (null detaches); 1, or 0 when the preview cannot be built.
    int SetMovie(CDVDItem* titleItem, BOOL recalc);
    void ClosePreview();
    void StopPlayback();
    // Kills the dialog's timer 31602 and stops all painting until the dialog is made again.
    void StopPlayTimer();
    void AttachItemDialog(CDVDChapterMenu* title, CMovieItemDialog* itemDialog);
    void AttachSettingDialog(CDVDChapterMenu* title, CMovieSettingDialog* settingDialog);
    void RefreshChapterList();
    // Trim range from two 64-bit slider positions passed as four 32-bit words (the low word
    // of each is used); answers the item-image snapshot's result, 0 without a movie.
    int ApplyTrimRange(DWORD fromLow, DWORD fromHigh, DWORD toLow, DWORD toHigh);
    // The slider, the ten buttons and the chapter list; tells the parent ("Movie Set Control").
    void EnableControls(BOOL enable);

    // ---- Transport ----
    void Play();
    void Stop();
    void Pause();
    void PrevFrame();
    void NextFrame();

    // ---- Editing ----
    void AddChapter();
    void DeleteChapter();
    void SetTrimStart();
    void SetTrimEnd();
    // SET_POS: the play control takes its snapshot ("SetPoster Frame" follows); its result.
    int TakeItemImage();
    // Context-menu command: the current frame as a 24-bit bitmap file the user names.
    void SaveCurrentFrame();
    // Asks where the frame goes: (owner, filter, in/out path) -> TRUE for OK. Replaceable;
    // null restores the save dialog. Returns the previous chooser.
    typedef BOOL (*FrameFileChooser)(CWnd* owner, const CString& filter, CString& path);
    static FrameFileChooser SetFrameFileChooser(FrameFileChooser chooser);
    // Seeks to the chapter of the first selected row of the list (the first chapter when none).
    void SeekToSelectedChapter();
    void RefreshTrimDisplay(BOOL recalc);
    void RefreshSourceState(BOOL recalc);
    // Some chapter from the second on starts within 0.4 s of `in` or `out` (or outside them).
    BOOL HasTrimConflict(int64_t in, int64_t out);
    // Removes the chapters outside (in, out], moves the first chapter to `in`.
    void FitChaptersToRange(int64_t in, int64_t out);
    // Every chapter, the last first, through "Delete Item From Menu".
    void RemoveAllChapters();

    // ---- Figures ----
    // The slider position of a time; 0 without a movie or a duration.
    int PosToSlider(int64_t time);
    // The time of a slider position.
    int64_t SliderToTime(int position);
    // "%1d : %02d : %02d : %02d" of hours, minutes, seconds and frames of the second.
    static CString TimeText(int64_t time, int64_t frameDuration);
    // Hours (mod 24), minutes, seconds and frames of a time.
    static void SplitTime(int64_t time, int64_t frameDuration, int* hours, int* minutes, int* seconds, int* frames);
    // Where chapter mark bitmap goes under the slider for slider position `position`.
    static int ChapterMarkX(int position, int rangeMax, int channelLeft, int channelWidth, int thumbWidth,
                            int sliderLeft);

    // ---- State ----
    CDVDChapterMenu* GetTitle() const { return m_pTitle; }
    CMovieDat* GetMovieDat() const;
    CMovieTimer* GetMovieTimer() const { return m_pMovieTimer; }
    CMovieItemDialog* GetItemDialog() const { return m_pItemDialog; }
    CMovieSettingDialog* GetSettingDialog() const { return m_pSettingDialog; }
    CMoviePictureArea* GetPictureArea() const { return m_pPictureArea; }
    int64_t GetDisplayTime() const { return m_displayTime; }
    BOOL IsPaintingEnabled() const { return m_bPaintEnabled; }
    const CString& GetItemImagePath() const { return m_strItemImagePath; }
    int GetTVSystem() const { return m_nTVSystem; }

    BOOL PreTranslateMessage(MSG* msg) override;

    // Controls.
    CStatic m_video;
    CBmpMaskButton m_btnPlay, m_btnStop, m_btnSusp, m_btnPrevFrame, m_btnNextFrame, m_btnTrimStart, m_btnTrimEnd,
        m_btnSetPos, m_btnChapter, m_btnDelete;
    CMovieSlider m_slider;
    CChapterListCtrl m_chapterList;
    CTransparentStatic m_stcCaption[4];
    CTransparentStatic m_stcValue[4];  // file name, length, trim start, trim end
    CToolTipCtrl m_toolTip;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    int PlayState() const;
    // The fade settings of the movie edit data reach the project's record of the title.
    void KeepFadesInProject();

    // Key handling shared by PreTranslateMessage and the keys passed on by the editor.
    BOOL HandleKeyDown(UINT key);
    BOOL HandleKeyUp(UINT key);
    void PlaceControls();
    void SetupButtons();
    void SetupToolTips();
    void LoadMovieInfo(BOOL recalc);
    void RememberTitle(CDVDChapterMenu* title);
    // Saves the title button's picture as the item-image work file; a name no file has.
    CString SaveTitlePicture();
    void SetDisplayTime(int64_t time);
    void InvalidateTimeCode();
    void InvalidateMarks();
    void DrawChapterMarks(CDC* dc);
    void DrawTimeCode(CDC* dc);
    // Interrupts playback for a frame step or an edit: PLAY normal, SUSP latched, state 2.
    void InterruptPlayback();
    void EnableSettingControls(BOOL enable);
    void SendCheckChapterButton();
    void SendChapterCaptions();
    // The end of a slider drag: seeks to the slider's position; resumes when it was playing.
    void EndSliderDrag();
    void RebuildPreview();
    BOOL ReadPosition(int64_t* position);
    BOOL ReadFrameDuration(int64_t* frameDuration);
    void WriteCommand(int command);
    void KillPlayTimer();
    void StartPlayTimer();
    CWnd* EditorWindow();

    BOOL OnEraseBkgnd(CDC* dc);
    void OnPaint();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void OnContextMenu(CWnd* wnd, CPoint point);
    void OnDestroy();
    void OnPlayClicked() { Play(); }
    void OnStopClicked() { Stop(); }
    void OnSuspClicked() { Pause(); }
    void OnPrevFrameClicked() { PrevFrame(); }
    void OnNextFrameClicked() { NextFrame(); }
    void OnTrimStartClicked() { SetTrimStart(); }
    void OnTrimEndClicked() { SetTrimEnd(); }
    void OnSetPosClicked() { TakeItemImage(); }
    void OnChapterClicked() { AddChapter(); }
    void OnDeleteClicked() { DeleteChapter(); }
    void OnSaveFrame() { SaveCurrentFrame(); }
    void OnChapterListClick(NMHDR* header, LRESULT* result);
    LRESULT OnKeyDownMessage(WPARAM key, LPARAM);
    LRESULT OnKeyUpMessage(WPARAM key, LPARAM);
    LRESULT OnGraphPreview(WPARAM, LPARAM);
    LRESULT OnGraphNotify(WPARAM, LPARAM);
    LRESULT OnEditEnd(WPARAM, LPARAM);
    LRESULT OnPosterFrame(WPARAM, LPARAM);
    LRESULT OnChapterListPreview(WPARAM, LPARAM);
    LRESULT OnFadeChanged(WPARAM, LPARAM);
    LRESULT OnStandardOrNeedEnc(WPARAM, LPARAM);
    LRESULT OnTimelineCreate(WPARAM, LPARAM);
    LRESULT OnSetControl(WPARAM, LPARAM);
    LRESULT OnUpdateDialog(WPARAM, LPARAM);
    LRESULT OnUpdateWindowMessage(WPARAM, LPARAM);
    LRESULT OnDrawStartImage(WPARAM, LPARAM);
    LRESULT OnDrawFilterImage(WPARAM, LPARAM);
    LRESULT OnDrawEndImage(WPARAM, LPARAM);

    CDVDChapterMenu* m_pTitle = nullptr;
    CMovieTimer* m_pMovieTimer = nullptr;
    CMovieItemDialog* m_pItemDialog = nullptr;
    CMovieSettingDialog* m_pSettingDialog = nullptr;
    CWnd* m_pParent = nullptr;
    CMoviePictureArea* m_pPictureArea = nullptr;  // owned
    int64_t m_displayTime = 0;
    CString m_strItemImagePath;
    BOOL m_bDragging = FALSE;
    int m_nDragStartState = 0;
    BOOL m_bStepBackHeld = FALSE;
    BOOL m_bStepForwardHeld = FALSE;
    BOOL m_bSuppressBaseScroll = FALSE;
    BOOL m_bPaintEnabled = FALSE;
    int m_nTVSystem = 0;

    DECLARE_MESSAGE_MAP()
};
