// Thumbnail file lists.
//
// CFileListCtrl shows the pictures, movies and sounds of one folder as 56 × 42 thumbnails in
// icon view: the rows appear at once with a loading image, then a worker thread at below-normal
// priority makes each movie's first-frame thumbnail through the media detector and replaces the
// row's image (with a mark when the frame is an estimate); rows can be dragged out as a shell
// file list. CPicFileListCtrl shows the pictures
// the picture browser gives it, with thumbnails made by the picture thumbnail loader that it
// starts and stops. CEntryListCtrl is the song list of the music-entry edit dialog: it reports
// clicks and the Up and Down keys with "Select List Item".
//
// The worker and the interface thread share the thumbnail image list and the rows' thumbnail
// indices under one mutex. The worker posts its row updates to the list instead of sending
// them, so a stop never waits on a worker that waits on the interface thread; every wait for
// the worker is bounded.
#pragma once

#include <atomic>

#include "app/movie/media/picture_list_thread.h"
#include "platform/base/collections.h"
#include "platform/gui/afx/afxcmn.h"

// One row of a file list.
struct DISPINFO {
    WCHAR szName[260];    // the file name with extension
    WCHAR szFolder[260];  // the folder with a trailing separator, for lists without a folder
    int nIconIndex;       // the system small-icon index, −1 until first asked for
    int nThumbIndex;      // the image in the thumbnail list, 0 (loading) until made
};

// The fixed images at the start of the thumbnail list.
constexpr int kFileListImageLoading = 0;   // bitmap 15485
constexpr int kFileListImageUnknown = 1;   // bitmap 15484
constexpr int kFileListImageSound = 2;     // bitmap 15486
constexpr int kFileListImageCalendar = 3;  // bitmap 28343
constexpr int kFileListThumbWidth = 56;
constexpr int kFileListThumbHeight = 42;

// A 56 × 42 bitmap with the first frame of the movie at `path` fitted and centred on white, or
// null when the file has no readable video stream (the row then shows the unknown image). A
// frame the media detector could only estimate (its grab reached the bound on what one
// picture may decode, and took the nearest picture) carries the estimate mark in the bottom
// right corner. The caller deletes the bitmap.
HBITMAP LoadVideoThumbnail(const CString& path, HWND window);
// Draws the estimate mark (two waves on light yellow, kEstimatedMarkSide a side) into the
// bottom right corner of a thumbnail selected into `dc`.
void MarkEstimated(HDC dc);
constexpr int kEstimatedMarkSide = 12;
constexpr COLORREF kEstimatedMarkColour = RGB(255, 240, 128);
// The size a frame of width × height takes inside 56 × 42 (both at least 1).
SIZE FitThumbnail(int width, int height);

class CFileListCtrl : public CListCtrl {
public:
    CFileListCtrl();
    ~CFileListCtrl() override;

    void PreSubclassWindow() override;
    BOOL DestroyWindow() override;

    void InitImageLists();
    void SetViewMode(int mode);
    // Fills the list from the folder and starts the worker.
    void SetFolder(CString folder);
    // The row's full path; empty for a row outside the list.
    CString GetFilePath(int row);
    BOOL DeleteAllItems();
    void ResetSmallImages();
    // Asks the worker to stop and waits for it (bounded); FALSE when it did not end in time
    // (the thread object is kept and a later call waits again).
    BOOL StopWorker();

    CArray<DISPINFO> m_rows;
    HANDLE m_hStopEvent = nullptr;
    HANDLE m_hMutex = nullptr;
    CImageList m_thumbImages;
    std::atomic<BOOL> m_bWorkerRunning{FALSE};
    CWinThread* m_pWorker = nullptr;
    CString m_strFolder;
    CFont m_font;
    CImageList m_smallImages;
    BOOL m_bDragOut = TRUE;
    int m_nFixedImages = 0;
    int m_nViewMode = 1;
    int m_nNameWidth = 0;
    // The bound on every wait for the worker or the mutex (ms).
    DWORD m_dwWaitBound = 30000;

protected:
    static UINT WorkerProc(LPVOID param);
    void RunWorker();
    void PlaceRow(int row);
    void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    void OnGetDispInfo(NMHDR* header, LRESULT* result);
    void OnBeginDrag(NMHDR* header, LRESULT* result);
    LRESULT OnThumbnailReady(WPARAM row, LPARAM generation);

    // Raised at each stop: updates the worker posted before it are dropped.
    std::atomic<LPARAM> m_nGeneration{0};

    DECLARE_MESSAGE_MAP()
};

class CPicFileListCtrl : public CFileListCtrl, public IPicFileList {
public:
    CPicFileListCtrl() = default;
    ~CPicFileListCtrl() override;

    BOOL DestroyWindow() override;

    BOOL StartThumbnailThread();
    BOOL StopThumbnailThread();
    void ClearList();
    // Shows the pictures (full paths) and starts the thumbnail loader.
    void SetPictureList(const CStringArray& pictures);

    // What the loader reads and writes, from its own thread.
    int GetPictureCount() override;
    CString GetPictureFullPath(int item) override;
    HIMAGELIST GetPictureImageList() override;
    HWND GetPictureListWnd() override;
    void SetPictureImageIndex(int item, int image) override;
    void LockPictureImages() override;
    void UnlockPictureImages() override;

    EnumWinThread* m_pPictureThread = nullptr;

protected:
    void OnDestroy();

    DECLARE_MESSAGE_MAP()
};

class CEntryListCtrl : public CListCtrl {
public:
    BOOL SetItemStateIfReady(int row, UINT state, UINT mask);
    BOOL SetItemStateIfReady(int row, LVITEMW* item);

    BOOL m_bSelectNotify = TRUE;

protected:
    void OnKeyDownNotify(NMHDR* header, LRESULT* result);
    void OnClick(NMHDR* header, LRESULT* result);

    DECLARE_MESSAGE_MAP()
};
