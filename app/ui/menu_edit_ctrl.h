// CMenuEditCtrl: the canvas on which the project editor edits one page of a menu, chapter
// menu, music menu or music entry. It draws the page as it will look on the disc, selects
// buttons, reorders them by dragging, edits captions and page texts in place, follows the
// page's navigation marks and takes files dropped from the shell (movies become titles, music
// files music entries, pictures button pictures or the page background). Every change goes
// through the page's own operations and is reported to the parent with registered messages.
//
// CMenuEditDropTarget: the OLE drop target that filters shell file lists by type and hands the
// files one by one to its window ("Drag File", "Drop File", "Drag Leave") under a progress
// window. The slide strip and the file-name edit use it too.
#pragma once

#include "app/ui/title_edit.h"
#include "platform/gui/afx/afxole.h"
#include "platform/gui/afx/afxwin.h"

class CDVDMenu;
class CDVDItem;
class CDVDText;
class CProgressDlg;

// Bits of the accepted file types.
enum : int {
    DROPTYPE_PICTURE = 1,
    DROPTYPE_MOVIE = 2,
    DROPTYPE_MUSIC = 4,
};

// Messages of the program's string table these controls show.
enum : UINT {
    IDS_UI_TOO_MANY_ITEMS = 13117,    // the page capacity (or 99 songs) is reached
    IDS_UI_MENU_NO_PREVIEW = 13543,   // a menu page cannot be previewed
    IDS_UI_TITLE_NO_PREVIEW = 13544,  // a title cannot be previewed
    IDS_UI_REGISTERING_FILES = 13562, // "(%02d / %02d)" progress caption of a drop
    IDS_UI_TOO_MANY_TITLES = 13568,   // the project's 99 titles are reached
    IDS_UI_INVALID_FILE = 13589,      // the file has an invalid format
};

// The caption of string `id` (empty when the table has none).
CString UiText(UINT id);

class CMenuEditDropTarget : public COleDropTarget {
public:
    explicit CMenuEditDropTarget(CWnd* window = nullptr) : m_pWnd(window) {}
    ~CMenuEditDropTarget() override;

    DROPEFFECT OnDragOver(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point) override;
    BOOL OnDrop(CWnd* pWnd, COleDataObject* pDataObject, DROPEFFECT dropEffect, CPoint point) override;
    void OnDragLeave(CWnd* pWnd) override;
    // OLE asks the enter question through the same filter as a move.
    DROPEFFECT OnDragEnter(CWnd* pWnd, COleDataObject* pDataObject, DWORD dwKeyState, CPoint point) override {
        return OnDragOver(pWnd, pDataObject, dwKeyState, point);
    }

    void SetAcceptedTypes(int types) { m_nAcceptedTypes = types; }
    int GetAcceptedTypes() const { return m_nAcceptedTypes; }
    // Which types may come several to one drag (pictures, movies, music files).
    void SetMultiFileTypes(BOOL pictures, BOOL movies, BOOL music) {
        m_bMultiPictures = pictures;
        m_bMultiMovies = movies;
        m_bMultiMusic = music;
    }
    int GetFileCount() const { return m_nFileCount; }
    int GetFileIndex() const { return m_nFileIndex; }
    CProgressDlg* GetProgress() const { return m_pProgress; }

    // The type bit of a file by its extension (with or without the dot); 0 when unknown.
    static int FileTypeOf(LPCWSTR extension);
    // The extension of a path, with its dot ("" when none).
    static CString ExtensionOf(const CString& path);

    CWnd* m_pWnd;
    int m_nFileCount = 0;
    int m_nFileIndex = 0;
    int m_nAcceptedTypes = 0;
    BOOL m_bMultiPictures = FALSE;
    BOOL m_bMultiMovies = FALSE;
    BOOL m_bMultiMusic = FALSE;
    CProgressDlg* m_pProgress = nullptr;

private:
    BOOL AllowsSeveral(int type) const;
};

// The page's progress callback while it converts a dropped movie: shows "(file / count)" and
// the overall percentage in the drop target's progress window; always goes on.
int RegisterFilesProgressProc(int percent, void* dropTarget);

class CMenuEditCtrl : public CWnd {
public:
    CMenuEditCtrl();
    ~CMenuEditCtrl() override;

    BOOL Create(const RECT& rect, CWnd* parent);
    // Shows `page` (null: nothing); releases the previous page's pictures, sets the drop
    // target's accepted types by the page's kind and composes the page.
    void SetMenu(CDVDMenu* page);
    CDVDMenu* GetMenu() const { return m_pMenu; }
    // Ends an in-place edit, keeping the text.
    void EndTextEdit();
    CString GetEditText() const;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CMenuEditDropTarget* GetDropTarget() const { return m_pDropTarget; }
    CTitleEdit& GetEditBox() { return m_edit; }
    BOOL IsDragging() const { return m_bDragging; }
    // Where the drop feedback stands: none, the whole page, or a button.
    BOOL HasDropHighlight() const { return m_bDropHighlight; }
    CDVDItem* GetDropHighlightButton() const { return m_pDropButton; }

    // Set by the host; while non-null the canvas paints nothing and starts no drag.
    void* m_pSuspended = nullptr;
    BOOL m_bHostFlag = TRUE;

protected:
    int OnCreate(LPCREATESTRUCT cs);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    void OnLButtonDown(UINT flags, CPoint point);
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnLButtonUp(UINT flags, CPoint point);
    void OnEditKillFocus();
    LRESULT OnDragFile(WPARAM extension, LPARAM point);
    LRESULT OnDropFile(WPARAM path, LPARAM last);
    LRESULT OnDragLeave(WPARAM, LPARAM);

    void BeginTextEdit(CDVDText* text);
    void SetDropHighlight(BOOL on, CDVDItem* button);
    void MarkModified();

    CMenuEditDropTarget* m_pDropTarget;
    CTitleEdit m_edit;
    CFont m_editFont;
    CDVDMenu* m_pMenu = nullptr;
    CDVDItem* m_pHitItem = nullptr;
    int m_nTextIndex = 4;
    CDVDItem* m_pPrevChapter = nullptr;
    CPoint m_ptDragStart;
    BOOL m_bDragging = FALSE;
    CImageList* m_pDragImage = nullptr;
    int m_nDragStartIndex = -1;
    int m_nDragIndex = -1;
    BOOL m_bDropHighlight = FALSE;
    CDVDItem* m_pDropButton = nullptr;

    DECLARE_MESSAGE_MAP()
};
