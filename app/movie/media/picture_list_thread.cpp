// CPictureListThread (see picture_list_thread.h).
#include "app/movie/media/picture_list_thread.h"

#include "app/model/template_manager.h"
#include "app/pictures/dib/dib.h"
#include "platform/com/com.h"

IMPLEMENT_DYNCREATE(CPictureListThread, EnumWinThread)

namespace {

// The extension of a path with its dot (".jpg"), or empty.
CString ExtensionOf(const CString& path) {
    const int dot = path.ReverseFind(L'.');
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    // A dot before the last slash belongs to a folder name: "C:\a.b\pic" has no extension.
    if (dot < 0 || dot < slash) return CString();
    return path.Mid(dot);
}

// A 56 × 42 bitmap of the picture at `path`, or null when it cannot be read.
HBITMAP MakeThumbnail(const CString& path) {
    // The caller owns the returned bitmap and must delete it.
    CDIB picture;
    if (!picture.Load(path)) return nullptr;
    picture.Resize(kPictureThumbWidth, kPictureThumbHeight);
    return picture.CreateHBITMAP();
}

}  // namespace

int PictureGridColumns(int clientWidth) {
    // A list narrower than one cell still gets one column (and no division by zero).
    const int columns = (clientWidth - 10) / kPictureCellWidth;
    // A width of 410 gives (410 - 10) / 80 = 5 columns.
    return columns > 0 ? columns : 1;
}

POINT PictureGridPosition(int item, int columns) {
    if (columns < 1) columns = 1;
    // Item 7 in 5 columns is in column 2 of row 1, at (180, 75).
    return POINT{(item % columns) * kPictureCellWidth + 20, (item / columns) * kPictureCellHeight};
}

int CPictureListThread::OnQuit(WPARAM, LPARAM) { return 0; }

int CPictureListThread::DoWork(WPARAM wParam, LPARAM) {
    // The value must have been posted as an IPicFileList*; a pointer to the implementing class may
    // hold a different address.
    auto* list = reinterpret_cast<IPicFileList*>(wParam);
    if (!list) return -1;
    const HRESULT com = CoInitialize(nullptr);
    const HWND hwnd = list->GetPictureListWnd();
    RECT client{};
    GetClientRect(hwnd, &client);
    // Columns and count are taken once, so a list resized during the job keeps the old grid for
    // the remaining items.
    const int columns = PictureGridColumns(client.right - client.left);
    const int count = list->GetPictureCount();
    const HIMAGELIST images = list->GetPictureImageList();
    for (int i = 0; i < count; ++i) {
        // A stop request takes effect between pictures; the one in progress is finished first.
        if (ShouldStop()) break;
        const CString path = list->GetPictureFullPath(i);
        int image = -1;
        // Loading and scaling happen before the lock is taken, so the list's display handler is
        // not held up by them.
        HBITMAP bitmap = MakeThumbnail(path);
        list->LockPictureImages();
        if (bitmap) {
            image = ImageList_AddMasked(images, bitmap, RGB(255, 255, 255));
            // The image list keeps its own copy, so the bitmap can go even when adding it failed.
            DeleteObject(bitmap);
        }
        if (image < 0) image = IsSoundFile(ExtensionOf(path)) ? kPictureImageSound : kPictureImageUnreadable;
        list->SetPictureImageIndex(i, image);
        // Release the lock before sending messages: SendMessageW waits for the list's thread,
        // which could itself be waiting for this lock.
        list->UnlockPictureImages();

        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = i;
        SendMessageW(hwnd, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        item.mask = LVIF_IMAGE;
        item.iItem = i;
        item.iSubItem = 0;
        item.iImage = image;
        SendMessageW(hwnd, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        POINT pt = PictureGridPosition(i, columns);
        // The point is passed by address as full integers; row 437 already starts at 32775, beyond
        // a signed 16-bit coordinate.
        SendMessageW(hwnd, LVM_SETITEMPOSITION32, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&pt));
        SendMessageW(hwnd, LVM_REDRAWITEMS, static_cast<WPARAM>(i), static_cast<LPARAM>(i));
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return 0;
}
