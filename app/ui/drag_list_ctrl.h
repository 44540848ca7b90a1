// Drag lists.
//
// CDragListCtrl is a report list whose selected rows the user reorders by dragging them with
// the mouse, removes by dragging them out of the list, and onto which shell files can be
// dropped at the insertion line. CDragMovieListCtrl is the movie list of the wizard's movie
// page: dropped files are tested for movie extensions and handed to the page one by one under
// a progress window, and each row's item data is the page's movie record, freed with the row.
#pragma once

#include "app/ui/drag_drop_proc.h"
#include "app/ui/list_ctrl_sp.h"
#include "platform/gui/shell/winmem.h"

class CProgressDlg;

class CDragListCtrl : public ListCtrlWithData2 {
public:
    CDragListCtrl();
    ~CDragListCtrl() override;

    BOOL OnOleDrop(COleDataObject* data, DROPEFFECT effect, CPoint point) override;
    DROPEFFECT OnOleDragEnter(COleDataObject* data, DWORD keys, CPoint point) override;
    void OnOleDragLeave() override;
    DROPEFFECT OnOleDragOver(COleDataObject* data, DWORD keys, CPoint point) override;
    DROPEFFECT OnOleDragScroll(DWORD keys, CPoint point) override;
    BOOL OnTrackBegin(int x, int y) override;
    void OnTrackEnd() override;
    void OnTrackTimer(int x, int y, BOOL outside) override;
    void OnTrackEnter(int x, int y) override;
    BOOL OnTrackDrop(int x, int y, BOOL outside) override;
    void OnTrackLeave(int x, int y) override;
    void OnTrackMove(int x, int y, BOOL outside) override;
    void FreeItemData(int row, LPARAM data) override;

    // The files of a drop, at row `index` on: OnDropFile for each; TRUE.
    virtual BOOL OnDropFiles(int index, HDROP drop);
    virtual BOOL OnDropFile(int index, CString path);

    // Registers the OLE drop target and attaches the drag procedure; with both, the window
    // accepts shell file drops. FALSE (nothing else done) when either fails.
    BOOL RegisterDropTargets();

    CListCtrDropTarget m_dropTarget;
    ListCtrDragDropProc m_dragProc;
    CImageList* m_pDragImage = nullptr;

protected:
    void OnBeginDrag(NMHDR* header, LRESULT* result);
    LRESULT OnDropFilesMessage(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()
};

// The movie page's record of one movie row; the list owns it from the moment the page sets
// it as a row's item data, and deletes it with the row.
struct EZMovieRecord {
    virtual ~EZMovieRecord() = default;
    CString strPath;
    LONGLONG llLength = 0;  // 100-nanosecond units
};

// What the movie list needs of its page.
class IEZWizardMoviePage {
public:
    virtual ~IEZWizardMoviePage() = default;
    // Checks the movie file; when usable makes its EZMovieRecord, inserts a row at the list's
    // insertion index (row 0 when it is −1) with the record as item data; TRUE.
    virtual BOOL AddMovieFile(CString path) = 0;
    // Sums the movies of the list and shows the disc usage.
    virtual void UpdateDiscUsage() = 0;
};

class CDragMovieListCtrl : public CDragListCtrl {
public:
    CDragMovieListCtrl();
    ~CDragMovieListCtrl() override;

    void FreeItemData(int row, LPARAM data) override;
    BOOL OnDropFiles(int index, HDROP drop) override;
    BOOL OnDropFile(int index, CString path) override;

    BOOL RegisterDropTargets(IEZWizardMoviePage* page);
    // Shows the caption and the bar position on the drop's progress window.
    virtual void SetDropProgress(const CString& text, int position);

    int m_nDropFileIndex = 0;
    int m_nDropFileCount = 0;
    IEZWizardMoviePage* m_pOwnerPage = nullptr;
    CProgressDlg* m_pDropProgress = nullptr;
};
