// Drag lists (see drag_list_ctrl.h).
#include "app/ui/drag_list_ctrl.h"

#include <vector>

#include "app/dialogs/progress_dlg.h"
#include "app/model/template_manager.h"
#include "app/ui/ui_util.h"

namespace {

constexpr int kScrollBand = 21;
constexpr UINT kGettingFileInfoText = 31739;

// A null data object counts as offering no files, so every OLE handler below can test both
// conditions with this one call.
bool OffersFiles(COleDataObject* data) { return data && data->IsDataAvailable(CF_HDROP); }

}  // namespace

// ---- CDragListCtrl ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDragListCtrl, ListCtrlWithData2)
    ON_NOTIFY_REFLECT(LVN_BEGINDRAG, &CDragListCtrl::OnBeginDrag)
    ON_MESSAGE(WM_DROPFILES, &CDragListCtrl::OnDropFilesMessage)
END_MESSAGE_MAP()

CDragListCtrl::CDragListCtrl() = default;

// OnTrackEnd deletes the image and clears the pointer, so something is left here only when the
// list goes while a drag is still running.
CDragListCtrl::~CDragListCtrl()
{
    if (m_pDragImage) {
        m_pDragImage->DeleteImageList();
        delete m_pDragImage;
    }
}

BOOL CDragListCtrl::RegisterDropTargets()
{
    if (!m_dropTarget.Register(this) || !m_dragProc.SetList(this))
        return FALSE;
    DragAcceptFiles(TRUE);
    return TRUE;
}

// An index of -1 means there is no place to insert at this point, and the drag is then answered
// with no effect.
DROPEFFECT CDragListCtrl::OnOleDragEnter(COleDataObject* data, DWORD, CPoint point)
{
    if (!OffersFiles(data))
        return DROPEFFECT_NONE;
    const int index = GetInsertIndex(point.x, point.y);
    ResetInsertMark();
    SetInsertMark(index, TRUE);
    return index != -1 ? DROPEFFECT_MOVE : DROPEFFECT_NONE;
}

DROPEFFECT CDragListCtrl::OnOleDragOver(COleDataObject* data, DWORD, CPoint point)
{
    if (!OffersFiles(data))
        return DROPEFFECT_NONE;
    const int index = GetInsertIndex(point.x, point.y);
    SetInsertMark(index, TRUE);
    return index != -1 ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

// Asks for at most one scroll message per direction and sends those that are due. The insertion
// mark stays suspended while scrolling goes on, and the first call that has nothing to scroll lets
// it show again.
DROPEFFECT CDragListCtrl::OnOleDragScroll(DWORD, CPoint point)
{
    DragScrollMessage horizontal, vertical;
    GetDragScrollMessages(m_hWnd, point.x, point.y, kScrollBand, &horizontal, &vertical);
    // Painting that is still pending is done before the scroll messages move the rows.
    UpdateWindow();
    if (horizontal.send || vertical.send) {
        SuspendInsertMark(TRUE);
        for (const DragScrollMessage* m : {&horizontal, &vertical})
            if (m->send)
                SendMessage(m->message, m->wParam, reinterpret_cast<LPARAM>(m->scrollBar));
    } else {
        SuspendInsertMark(FALSE);
    }
    // Never the scroll bit: the platform goes on to OnOleDragOver every time.
    return DROPEFFECT_COPY;
}

void CDragListCtrl::OnOleDragLeave() { HideInsertMark(); }

BOOL CDragListCtrl::OnOleDrop(COleDataObject* data, DROPEFFECT, CPoint)
{
    HideInsertMark();
    // The window system here hands a window with an OLE drop target the files through OLE
    // only (no WM_DROPFILES follows), so the paths are read here, at the index the drag
    // showed, and take the same way as a file-drop message.
    if (!OffersFiles(data))
        return FALSE;
    HGLOBAL block = data->GetGlobalData(CF_HDROP);
    if (!block)
        return FALSE;
    // This is the index left by the last OnOleDragOver. It is read after HideInsertMark, so hiding
    // the mark must not reset m_nInsertIndex; OnBeginDrag relies on the same rule.
    const int index = m_nInsertIndex;
    const HDROP drop = reinterpret_cast<HDROP>(block);
    BOOL taken = FALSE;
    if (index != -1)
        taken = OnDropFiles(index, drop);
    // The block from GetGlobalData belongs to the caller, and DragFinish frees it. This also has
    // to happen when the index was -1 and no file was taken.
    DragFinish(drop);
    return taken;
}

// The way in for files that arrive as a window message. Without an insertion index the files are
// dropped unread, but the handle is still released.
LRESULT CDragListCtrl::OnDropFilesMessage(WPARAM wParam, LPARAM)
{
    const HDROP drop = reinterpret_cast<HDROP>(wParam);
    const int index = m_nInsertIndex;
    if (index == -1) {
        DragFinish(drop);
        return 0;
    }
    OnDropFiles(index, drop);
    DragFinish(drop);
    return Default();
}

BOOL CDragListCtrl::OnDropFiles(int index, HDROP drop)
{
    // The index 0xFFFFFFFF makes DragQueryFileW return the number of files instead of a path.
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        // The buffer holds 260 characters and the terminator.
        WCHAR path[261] = {};
        DragQueryFileW(drop, i, path, 261);
        // Each file gets the next row, so the files keep their order: three files dropped at row 4
        // are offered for rows 4, 5 and 6.
        OnDropFile(index + static_cast<int>(i), CString(path));
    }
    return TRUE;
}

BOOL CDragListCtrl::OnDropFile(int, CString) { return TRUE; }

// This class owns nothing behind the item data, so the value is only cleared; a list that stores
// pointers there overrides this and deletes them.
void CDragListCtrl::FreeItemData(int row, LPARAM) { SetItemData(row, 0); }

// Both points are turned into screen coordinates, and their difference is the hot spot inside the
// image: a start at (110, 240) with the image's origin at (100, 230) gives (10, 10). Without an
// image the drag is refused.
BOOL CDragListCtrl::OnTrackBegin(int x, int y)
{
    POINT start{x, y};
    ::ClientToScreen(m_hWnd, &start);
    POINT origin{};
    m_pDragImage = CreateDragImageEx(&origin);
    if (!m_pDragImage)
        return FALSE;
    ::ClientToScreen(m_hWnd, &origin);
    m_pDragImage->BeginDrag(0, CPoint(start.x - origin.x, start.y - origin.y));
    // The image is shown relative to the desktop window, so it can follow the pointer out of the
    // list and its positions are screen coordinates.
    ImageList_DragEnter(::GetDesktopWindow(), start.x, start.y);
    ResetInsertMark();
    return TRUE;
}

// The image is taken off the screen before the list repaints and hides its mark, so that the
// painting does not run under it. The image list is deleted only after ImageList_EndDrag has
// finished with it.
void CDragListCtrl::OnTrackEnd()
{
    ImageList_DragLeave(::GetDesktopWindow());
    UpdateWindow();
    HideInsertMark();
    ImageList_EndDrag();
    if (m_pDragImage) {
        m_pDragImage->DeleteImageList();
        delete m_pDragImage;
        m_pDragImage = nullptr;
    }
}

void CDragListCtrl::OnTrackTimer(int x, int y, BOOL outside) { AutoScrollTick(x, y, outside, m_pDragImage); }
void CDragListCtrl::OnTrackEnter(int, int) {}
BOOL CDragListCtrl::OnTrackDrop(int, int, BOOL) { return TRUE; }
void CDragListCtrl::OnTrackLeave(int x, int y) { TrackDragLeave(x, y, m_pDragImage); }
void CDragListCtrl::OnTrackMove(int x, int y, BOOL outside) { TrackDragMove(x, y, outside, m_pDragImage); }

void CDragListCtrl::OnBeginDrag(NMHDR* header, LRESULT* result)
{
    *result = 0;
    const auto* nm = reinterpret_cast<NMLISTVIEW*>(header);
    // RunDrag returns only when its modal loop has ended. The window may be gone by then, so
    // nothing of the list is called before the IsWindow test.
    const BOOL dropped = m_dragProc.RunDrag(nm->ptAction.x, nm->ptAction.y);
    if (!::IsWindow(m_hWnd))
        return;
    // The focus is taken from its row even when the drag was cancelled.
    SetFocusedItem(-1);
    if (!dropped)
        return;
    // A drop inside moves the selected rows to the insertion index, or nowhere if that is -1. A
    // drop outside removes them from the list.
    if (!m_dragProc.m_bOutside) {
        if (m_nInsertIndex != -1)
            MoveSelectedItems(m_nInsertIndex);
    } else {
        DeleteSelectedItems();
    }
    SelectAllItems(FALSE);
}

// ---- CDragMovieListCtrl -------------------------------------------------------------------------

CDragMovieListCtrl::CDragMovieListCtrl() = default;

// The window has to go here and not in a base destructor: by then the virtual FreeItemData would
// be the base version, which clears the data without deleting the records.
CDragMovieListCtrl::~CDragMovieListCtrl()
{
    // The rows' records are freed through the delete notifications while the window goes.
    if (m_hWnd)
        DestroyWindow();
}

BOOL CDragMovieListCtrl::RegisterDropTargets(IEZWizardMoviePage* page)
{
    // The page is set before the targets are registered, so that a drop finds it in place. The
    // list only borrows the pointer and does not delete it.
    m_pOwnerPage = page;
    return CDragListCtrl::RegisterDropTargets();
}

void CDragMovieListCtrl::FreeItemData(int row, LPARAM data)
{
    delete reinterpret_cast<EZMovieRecord*>(data);
    // Clearing the data keeps the deleted record from being reached again through the row.
    SetItemData(row, 0);
}

BOOL CDragMovieListCtrl::OnDropFile(int, CString path)
{
    if (m_pOwnerPage)
        m_pOwnerPage->AddMovieFile(path);
    return TRUE;
}

// Does nothing while no progress window exists, which is also the case when its creation failed in
// OnDropFiles.
void CDragMovieListCtrl::SetDropProgress(const CString& text, int position)
{
    if (!m_pDropProgress)
        return;
    m_pDropProgress->SetCaption(text, TRUE);
    m_pDropProgress->SetPos(position);
    // The files are handled on this thread without a message loop: paint the window now.
    m_pDropProgress->RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

BOOL CDragMovieListCtrl::OnDropFiles(int, HDROP drop)
{
    // The index is not used: the page places each new row at the list's insertion index.
    auto* progress = new CProgressDlg(this);
    // If the window cannot be created, the files are still handled, only without a progress
    // display.
    if (progress->Create(this, FALSE)) {
        progress->ShowWindow(SW_SHOW);
        m_pDropProgress = progress;
    } else {
        delete progress;
    }
    m_nDropFileCount = static_cast<int>(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0));
    CString caption;
    caption.LoadString(kGettingFileInfoText);
    for (int i = 0; i < m_nDropFileCount; ++i) {
        SetDropProgress(caption, 0);
        WCHAR path[521] = {};
        DragQueryFileW(drop, static_cast<UINT>(i), path, 521);
        const CString file(path);
        const int dot = file.ReverseFind(L'.');
        // The extension keeps its dot; a path without any dot is tested as a whole.
        const CString extension = dot >= 0 ? file.Mid(dot) : file;
        if (IsMovieFile(extension))
            OnDropFile(i, file);
        m_nDropFileIndex = i;
        // The bar shows the share of files done: with four files it reaches 25, 50, 75 and 100.
        // The count cannot be zero here, since the loop would not have run.
        SetDropProgress(caption, (i + 1) * 100 / m_nDropFileCount);
    }
    if (CProgressDlg* shown = m_pDropProgress) {
        // The member is cleared before the window is destroyed, so that SetDropProgress no longer
        // finds a window that is going away.
        m_pDropProgress = nullptr;
        shown->DestroyWindow();
        delete shown;
    }
    // The disc usage is summed once for the whole drop, not after each file.
    if (m_pOwnerPage)
        m_pOwnerPage->UpdateDiscUsage();
    return TRUE;
}
