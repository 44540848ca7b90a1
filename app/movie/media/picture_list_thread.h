// CPictureListThread: the picture file list's thumbnail loader. For each picture of the list
// it makes a 56 × 42 thumbnail, adds it to the list's image list and gives the item that
// image and its place in the grid, on a worker thread while the user keeps working.
#pragma once

#include "app/movie/media/enum_win_thread.h"
#include "platform/base/cstring.h"
#include "platform/gui/comctl/commctrl.h"

// What the loader needs of the picture file list. The list control implements it; the loader
// calls it on its own thread, so an implementation answers from there (the list's window
// itself is reached through synchronous window messages, which its thread handles).
class IPicFileList {
public:
    virtual ~IPicFileList() = default;
    // The number of items.
    virtual int GetPictureCount() = 0;
    // The full path of item `item`.
    virtual CString GetPictureFullPath(int item) = 0;
    // The list's image list (normal icons), to which the thumbnails are added.
    virtual HIMAGELIST GetPictureImageList() = 0;
    // The list view window.
    virtual HWND GetPictureListWnd() = 0;
    // Records the image index of item `item` in the list's entry for it.
    virtual void SetPictureImageIndex(int item, int image) = 0;
    // The list's lock over its image list and its entries' image indices, which its own
    // display handler reads on the list's thread; the loader holds it while it adds a
    // thumbnail and records the index. A list without such a reader needs no lock.
    virtual void LockPictureImages() {}
    virtual void UnlockPictureImages() {}
};

// The grid of the picture list: 80 × 75 cells, the first 20 pixels from the left.
constexpr int kPictureCellWidth = 80;
constexpr int kPictureCellHeight = 75;
constexpr int kPictureThumbWidth = 56;
constexpr int kPictureThumbHeight = 42;
// Image indices of the list's first images: a picture that could not be read, a sound file.
constexpr int kPictureImageUnreadable = 1;
constexpr int kPictureImageSound = 2;

// Columns of a list whose client area is `clientWidth` wide (at least one), and the point of
// item `item` in that grid.
int PictureGridColumns(int clientWidth);
POINT PictureGridPosition(int item, int columns);

class CPictureListThread : public EnumWinThread {
    DECLARE_DYNCREATE(CPictureListThread)
public:
    int OnQuit(WPARAM wParam, LPARAM lParam) override;
    // wParam: the IPicFileList* of the list that posted the job; lParam is not used.
    // −1 for a null list, else 0.
    int DoWork(WPARAM wParam, LPARAM lParam) override;
};
