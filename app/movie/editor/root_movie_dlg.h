// CRootMovieDialog: the window of the movie editing mode. The project editor makes it in place
// of its normal panes while the user edits a movie title. It holds two editors of the same
// size and switches between them: the movie edit dialog (trimming, chapters) and a menu edit
// dialog showing the title's chapter-selection menu. It relays its children's registered
// messages to the editor window (its owner) and lets the user drag the main window by its
// background.
#pragma once

#include <cstdint>

#include "app/ui/bmp_button.h"
#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/afx/afxwin.h"

class CDVDChapterMenu;
class CMenuEditBaseDlg;
class CMovieEditDialog;

class CRootMovieDialog : public CDialog {
public:
    enum { IDD = 21000 };
    // Modes: none yet, movie editing, chapter-menu editing.
    enum { MODE_NONE = -1, MODE_MOVIE = 0, MODE_CHAPTER = 1 };

    explicit CRootMovieDialog(CWnd* owner = nullptr);
    ~CRootMovieDialog() override;

    // Clears the current title, stores the owner and creates the window from template 21000
    // as the owner's child.
    virtual BOOL Create(CWnd* owner);

    // Makes `title` the edited title in `mode` (a null title lets the movie edit dialog go of
    // its movie). FALSE when the movie edit dialog cannot take the movie.
    BOOL SelectMovie(CDVDChapterMenu* title, LPARAM movieArg, int mode);
    void SetMode(int mode, BOOL notify);
    // Makes the editors that do not exist yet and gives the menu edit dialog the title.
    void CreateEditors();
    // Closes the movie preview and destroys both editors.
    void CloseEditors();
    CMenuEditBaseDlg* GetMenuEditDialog() const { return m_pMenuEditDlg; }
    CMovieEditDialog* GetMovieEditDialog() const { return m_pMovieEditDlg; }
    // Hands a trim range (two 64-bit slider positions as four 32-bit words) to the movie edit
    // dialog; its answer, 0 without a movie edit dialog.
    int ForwardTrimRange(DWORD fromLow, DWORD fromHigh, DWORD toLow, DWORD toHigh);
    // Examines the title's movie file again and has the movie edit dialog refresh the source
    // state with a size recalculation.
    void RecheckSource();
    // Tells the owner to leave the movie editing mode ("Movie Edit Close").
    void CloseMovieEdit();

    int GetMode() const { return m_nMode; }
    CDVDChapterMenu* GetTitle() const { return m_pTitle; }
    CDVDChapterMenu* GetFirstPage() const { return m_pFirstPage; }

    BOOL PreTranslateMessage(MSG* msg) override;

    // Controls, in the order of the window's members.
    CBmpMaskButton m_btnEndChapter;   // 10528
    CBmpToggleButton m_btnTvSafe;     // 10527
    CBmpMaskButton m_btnEndMovie;     // 21003
    CGroupButton m_btnMovieMode;      // 21001
    CGroupButton m_btnChapterMode;    // 21103

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}

    // TRUE when the title's first page has chapters.
    BOOL HasChapters() const;
    void UpdateChapterButton();
    void RedrawCanvas();

    void OnMovieModeClicked();
    void OnChapterModeClicked();
    void OnEndMovieClicked();
    void OnEndChapterClicked();
    void OnTvSafeClicked();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnLButtonDown(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    LRESULT OnMovieEditClose(WPARAM, LPARAM);
    LRESULT OnChangeMovieDialog(WPARAM, LPARAM);
    LRESULT OnCheckChapterButton(WPARAM, LPARAM);
    LRESULT OnChangeEditItem(WPARAM, LPARAM);
    LRESULT OnChangeItemText(WPARAM, LPARAM);
    LRESULT OnRedrawMessage(WPARAM, LPARAM);
    LRESULT OnMovieSetControl(WPARAM, LPARAM);
    LRESULT OnDeleteItemFromMenu(WPARAM, LPARAM);

    int m_nMode = MODE_NONE;
    CMovieEditDialog* m_pMovieEditDlg = nullptr;
    CMenuEditBaseDlg* m_pMenuEditDlg = nullptr;
    CDVDChapterMenu* m_pTitle = nullptr;
    CDVDChapterMenu* m_pFirstPage = nullptr;
    CWnd* m_pOwner = nullptr;
    CGroupCtrl m_group;
    CToolTipCtrl m_toolTip;

    DECLARE_MESSAGE_MAP()
};
