// The strips of an ordinary menu page and of a movie title's chapter menu, both keeping the
// background-music controls of CEditControlBaseDlg.
//
// CCommonMenuEditCtrlDlg adds six buttons: add a sub-menu, a slide show, movie titles (many
// files at once, with progress), a music menu, delete the selected button, start capture.
// Slide shows, movie titles and music menus are titles, so the project's 99-title limit guards
// them; a page that cannot take an object tells its capacity or refuses the file.
//
// CChapterMenuEditCtrlDlg shows the title's chapters (number, name, start) in a list kept in
// step with the canvas selection, and deletes chapter points. The strip lives in the movie
// view: parent the menu editor, grandparent the movie view, then the editor window and the
// main window.
#pragma once

#include <cstdint>

#include "app/editor/edit_control_base_dlg.h"
#include "app/movie/editor/chapter_list_ctrl.h"

class CDVDButton;
class CDVDChapterMenu;

class CCommonMenuEditCtrlDlg : public CEditControlBaseDlg {
public:
    enum { IDC_ADD_SUBMENU = 11, IDC_ADD_SLIDESHOW = 12, IDC_ADD_MOVIES = 13, IDC_ADD_MUSICMENU = 14,
           IDC_DELETE_ITEM = 15, IDC_START_CAPTURE = 16 };
    static constexpr int kTitleLimit = 99;

    CCommonMenuEditCtrlDlg();
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CBmpMaskButton m_btnSubMenu, m_btnSlideShow, m_btnMovies, m_btnMusicMenu, m_btnDelete, m_btnCapture;
    CToolTipCtrl m_menuToolTip;
    int m_nFileTotal = 0;  // files chosen in one movie registration
    int m_nFileIndex = 0;  // the file being registered

protected:
    BOOL OnInitDialog() override;
    int OnCreate(LPCREATESTRUCT cs);
    // TRUE (and 13568 shown) when the project holds 99 titles or more.
    BOOL AtTitleLimit();
    // The page could not take the object: 13117 with its capacity when it was full before the
    // attempt, else 13589 (naming the refused file when there is one).
    void ShowRefusal(int countBefore, LPCWSTR path = nullptr);
    // "Add Item To Menu" (page, object) to the owner.
    void ReportAdded(CDVDItem* object);
    // The model's progress while it prepares one title (percent of that title, the strip).
    static int MovieProgress(int percent, void* strip);

    void OnAddSubMenu();
    void OnAddSlideShow();
    void OnAddMovieTitles();
    void OnAddMusicMenu();
    void OnDeleteItem() { DeleteSelectedItem(); }
    void OnStartCapture();

    DECLARE_MESSAGE_MAP()
};

class CChapterMenuEditCtrlDlg : public CEditControlBaseDlg {
public:
    enum { IDC_DELETE_CHAPTER = 1, IDC_CHAPTER_LIST = 2 };

    CChapterMenuEditCtrlDlg();
    BOOL PreTranslateMessage(MSG* pMsg) override;

    void SelectChapter(int index) override;
    void DeleteSelectedItem() override;
    void SetEditItem(CDVDMenu* item, BOOL recalc) override;
    void RefreshList() override;
    // The list's name column of a chapter (first line of `text`).
    void SetChapterName(int index, LPCWSTR text);

    // "%1d : %02d : %02d : %02d" of a start time with the movie's frame duration (100-ns units).
    static CString FormatStart(int64_t time, double frameDuration);
    // The first line of a caption (up to the first CR LF).
    static CString FirstLine(const CString& text);

    CBmpButton m_btnDelete;
    CChapterListCtrl m_list;
    CToolTipCtrl m_chapterToolTip;
    int m_nSelected = 0;
    CDVDButton* m_pPrevChapter = nullptr;
    CDVDButton* m_pCurChapter = nullptr;

protected:
    BOOL OnInitDialog() override;
    int OnCreate(LPCREATESTRUCT cs);
    CDVDChapterMenu* Title() const;
    // The frame duration of the title's movie; the TV standard's when no timeline tells it.
    double FrameDuration() const;
    CWnd* Ancestor(int levels);
    void SelectRow(int row);
    // The row becomes the selected index and "Change Edit Item" (current, previous) goes up.
    void MoveToRow(int row);

    void OnClickChapterList(NMHDR* hdr, LRESULT* result);
    LRESULT OnChapterSelChange(WPARAM row, LPARAM);
    BOOL OnEraseBkgnd(CDC* pDC);
    void OnLButtonDown(UINT flags, CPoint point);

    DECLARE_MESSAGE_MAP()
};
