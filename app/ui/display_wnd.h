// CDisplayWnd: the child window that plays a disc project the way a DVD player would. It
// shows one disc object at a time (a menu page, a movie title, a chapter, a slide show or a
// music entry), keeps a highlighted button, follows button commands and the navigation marks
// of menus, plays motion menus, titles and slide shows through a preview object, plays menu
// background music, and walks on when a title or a music entry ends, honouring the project's
// continuous-play mode. It tells its parent what is shown with "Change Active Title".
//
// Create, HandleMouseMove, HandleLButtonDown and Draw are virtual so that a subclass can draw
// the same pictures its own way and ignore the mouse.
#pragma once

#include "app/model/adjacent.h"
#include "platform/gui/afx/afxwin.h"

class CDVDItem;
class CDVDMenu;
class CPreviewObj;
class CProgressDlg;

class CDisplayWnd : public CWnd {
public:
    // Play states.
    enum { STATE_PLAYING = 0, STATE_PAUSED = 1, STATE_STOPPED = 2 };
    // Directions of MoveHighlight.
    enum { MOVE_UP = 1, MOVE_DOWN = 2, MOVE_LEFT = 3, MOVE_RIGHT = 4 };

    CDisplayWnd();
    ~CDisplayWnd() override;

    virtual BOOL Create(RECT rect, CWnd* parent);
    virtual void HandleMouseMove(UINT flags, CPoint point);
    virtual void HandleLButtonDown(UINT flags, CPoint point);
    virtual void Draw(CDC* pDC);

    // Starts showing `first` (or `root` without one) in play mode `mode` (0 off, 1 on with
    // the title menu shown first, 2 on without menus).
    void SetDisplayObject(CDVDItem* first, CDVDItem* root, int mode);

    // ---- Remote control ----
    void MoveHighlight(int direction);
    void ActivateSelection();
    void Next();
    void Previous();
    void GoTop();
    void GoMenu();
    void Play();
    void Pause();
    void Stop();
    void StopPreview() { Stop(); }
    // Stops and lets go of every item of the project it was given (the first object, the root,
    // the last menu, the shown object and its neighbours); the logo shows until the next
    // SetDisplayObject. Runs by itself before the item manager deletes its tree.
    void ReleaseProject();

    BOOL IsStillSlideShowShown() const;
    BOOL IsMenuPageShown() const;
    CDVDItem* GetShownObject();
    void GetPlayTime(int* hours, int* minutes, int* seconds);
    int UpdateSlideNumber();
    static BOOL IsMenuKind(CDVDItem* item);
    // TRUE when the object plays through a timeline preview (motion menus, movie titles and
    // chapters, movie slide shows and shows with music).
    static BOOL UsesTimeline(CDVDItem* item);

    int GetState() const { return m_nState; }
    int GetPlayMode() const { return m_nPlayMode; }
    CDVDItem* GetLastMenu() const { return m_pLastMenu; }
    CPreviewObj* GetPreview() const { return m_pPreview; }
    // The number (from 1) of the slide a shown slide show is on.
    int GetShownSlideNumber() const { return m_nShownSlide; }

    // A host may forbid timeline previews before SetDisplayObject; objects with motion then
    // count as opened and nothing plays.
    BOOL m_bPreviewsAllowed = TRUE;

    // The logo drawn on black while nothing is shown.
    static constexpr UINT kLogoBitmap = 15018;

protected:
    void Navigate(CDVDItem* target, BOOL byUser, int buttonIndex, int objectIndex);
    void ShowMenuPage(CDVDItem* page, int buttonIndex, int objectIndex);
    void ShowStillSlideShow(CDVDItem* show);
    BOOL OpenPreview(CDVDItem* object);
    void ClosePreview();
    void EndMenuMusic(CDVDItem* page);
    void NotifyParent(LPARAM lParam);
    void ApplyHighlight(CDVDMenu* page, CDVDItem* item);
    void ResumeAsBefore(int state);
    static BYTE SlideBuildProgress(const wchar_t* text, int percent, void* window);
    static void OnTreeRelease(void* window);

    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnMouseMove(UINT flags, CPoint point) { HandleMouseMove(flags, point); }
    void OnLButtonDown(UINT flags, CPoint point) { HandleLButtonDown(flags, point); }
    LRESULT OnMovieGraphNotify(WPARAM wParam, LPARAM lParam);
    LRESULT OnMovieEnd(WPARAM wParam, LPARAM lParam);
    LRESULT OnMusicGraphNotify(WPARAM wParam, LPARAM lParam);

    CDVDItem* m_pFirst = nullptr;
    CDVDItem* m_pRoot = nullptr;
    CDVDItem* m_pShown = nullptr;
    CDVDAdjacentButton m_adjacent;
    CPreviewObj* m_pPreview = nullptr;
    int m_nPlayMode = 0;
    int m_nState = STATE_STOPPED;
    CDVDItem* m_pLastMenu = nullptr;
    CProgressDlg* m_pProgress = nullptr;
    int m_nShownSlide = 0;

    DECLARE_MESSAGE_MAP()
};
