// Image lists: images of one size with a transparency mask, drawn pixel by pixel, and the
// process's one drag image shown in a see-through top-level window.
//
// The images of every list are guarded by one lock, so a worker thread may add pictures to a
// list while the list's own thread draws it (as the real image lists allow).
#include <mutex>
#include <vector>

#include "platform/gui/comctl/comctl_internal.h"

// Keeps lists of equally sized pictures as plain pixel arrays with a transparency flag per pixel,
// and paints them pixel by pixel. Adding, replacing and building from raw pixels share one strip
// cutter; they differ in how they find a pixel's colour and decide that it is clear. The drag half
// copies one picture into a private list and shows it in a layered popup window, which later calls
// move, hide and destroy. One lock guards the pictures and another the drag state. A drag must be
// begun before the enter, move, show and leave calls have an effect.
struct _IMAGELIST {
    struct Image {
        // Stored row by row from the top, cx * cy entries, with the top byte of each colour
        // cleared on the way in.
        std::vector<COLORREF> pixels;
        // Indexed like pixels; true lets the background show. It stays false throughout in a list
        // made without ILC_MASK.
        std::vector<bool> transparent;
    };
    int cx = 0, cy = 0;
    bool masked = false;
    // CLR_NONE means that transparent pixels are skipped when drawing; another colour is painted
    // in their place.
    COLORREF bk = CLR_NONE;
    std::vector<Image> images;
};

namespace {

bool Valid(HIMAGELIST h) { return h != nullptr; }

// Guards the images (and sizes) of every image list. Taken after the drag lock, never before.
std::recursive_mutex g_imagesLock;
using ImagesGuard = std::lock_guard<std::recursive_mutex>;

// Converts the whole bitmap to COLORREFs indexed y * w + x. The size is stored before the pixels
// are read, so on false the outputs may be half set and callers must not use them.
bool ReadBitmap(HBITMAP bm, int& w, int& h, std::vector<COLORREF>& px) {
    if (!bm) return false;
    BITMAP info{};
    if (!GetObjectW(bm, sizeof(info), &info) || info.bmWidth <= 0 || info.bmHeight <= 0) return false;
    w = info.bmWidth;
    h = info.bmHeight;
    // All rows at once as 32-bit pixels, top row first: reading pixel by pixel converted a
    // bitmap of another depth whole for every pixel.
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return false;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = w;
    // The negative height asks for a top-down layout. With a positive one row 0 would be the
    // bottom row and the images would come out upside down.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    // Rows of 32-bit pixels need no padding, so w * h values hold the picture exactly.
    std::vector<uint32_t> rows(static_cast<size_t>(w) * h);
    const int got = GetDIBits(dc, bm, 0, static_cast<UINT>(h), rows.data(), &bi, DIB_RGB_COLORS);
    DeleteDC(dc);
    // GetDIBits returns the number of rows it copied; a short count would leave some rows
    // unfilled, so the read counts as failed.
    if (got != h) return false;
    px.resize(rows.size());
    // A DIB pixel is 0x00RRGGBB and a COLORREF is 0x00BBGGRR, so red and blue change places:
    // 0x00112233 becomes 0x00332211.
    for (size_t i = 0; i < rows.size(); ++i)
        px[i] = RGB((rows[i] >> 16) & 0xFF, (rows[i] >> 8) & 0xFF, rows[i] & 0xFF);
    return true;
}

// Cuts a strip into images; `clear` decides per pixel whether it is transparent.
template <class F>
int AddStrip(HIMAGELIST il, const std::vector<COLORREF>& px, int w, int h, F clear) {
    // Held from the size check to the last push, so that another thread can't change the image
    // size in between and the images of one strip get neighbouring indices.
    ImagesGuard guard(g_imagesLock);
    if (h < il->cy || w < il->cx) return -1;
    int first = static_cast<int>(il->images.size());
    // Takes whole images only: with cx 16 a strip 40 wide gives images at n = 0 and n = 16, and
    // the last 8 columns are dropped.
    for (int n = 0; n + il->cx <= w; n += il->cx) {
        _IMAGELIST::Image img;
        img.pixels.resize(static_cast<size_t>(il->cx) * il->cy);
        img.transparent.resize(img.pixels.size());
        for (int y = 0; y < il->cy; ++y)
            for (int x = 0; x < il->cx; ++x) {
                // For w 40, n 16, cx 16 and the pixel x 3, y 2, src is 2 * 40 + 16 + 3 = 99 in the
                // strip and i is 2 * 16 + 3 = 35 in the image.
                size_t src = static_cast<size_t>(y) * w + n + x;
                size_t i = static_cast<size_t>(y) * il->cx + x;
                img.pixels[i] = px[src] & 0xFFFFFF;
                // The callback gets the index in the strip, not in the image, so that it can look
                // into the caller's own strip-sized arrays.
                img.transparent[i] = il->masked && clear(src);
            }
        il->images.push_back(std::move(img));
    }
    return first;
}

}  // namespace

// The two unnamed counts aren't needed because the vector grows by itself. The caller owns the
// list and frees it with ImageList_Destroy.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int) {
    if (cx <= 0 || cy <= 0) return nullptr;
    auto* il = new _IMAGELIST();
    il->cx = cx;
    il->cy = cy;
    il->masked = (flags & ILC_MASK) != 0;
    return il;
}

BOOL ImageList_Destroy(HIMAGELIST himl) {
    if (!Valid(himl)) return FALSE;
    delete himl;
    return TRUE;
}

// White mask pixels make the image transparent. Where the mask is smaller than the image, or there
// is no readable mask, the pixels stay opaque. Returns the index of the first new image, or -1.
int ImageList_Add(HIMAGELIST il, HBITMAP image, HBITMAP mask) {
    int w = 0, h = 0, mw = 0, mh = 0;
    std::vector<COLORREF> px, mk;
    if (!Valid(il) || !ReadBitmap(image, w, h, px)) return -1;
    bool haveMask = mask && ReadBitmap(mask, mw, mh, mk);
    return AddStrip(il, px, w, h, [&](size_t src) {
        if (!haveMask) return false;
        // The mask may have another width than the image, so the strip index is split into column
        // and row first: with w 40, src 99 is column 19 of row 2.
        int x = static_cast<int>(src % w), y = static_cast<int>(src / w);
        return x < mw && y < mh && (mk[static_cast<size_t>(y) * mw + x] & 0xFFFFFF) == 0xFFFFFF;
    });
}

int ImageList_AddMasked(HIMAGELIST il, HBITMAP image, COLORREF mask) {
    int w = 0, h = 0;
    std::vector<COLORREF> px;
    if (!Valid(il) || !ReadBitmap(image, w, h, px)) return -1;
    return AddStrip(il, px, w, h, [&](size_t src) {
        // CLR_NONE has to be tested in full first. Its low 24 bits equal those of white, so
        // without the test white pixels would become transparent.
        return mask != CLR_NONE && (px[src] & 0xFFFFFF) == (mask & 0xFFFFFF);
    });
}

// Both the pixels and the transparent colour come as 0xRRGGBB and are turned into COLORREFs before
// they are compared. The array must hold cx * cy values; a null one gives an empty list.
HIMAGELIST ImageList_FromPixels(int cx, int cy, const DWORD* pixels, COLORREF transparent) {
    HIMAGELIST il = ImageList_Create(cx, cy, ILC_COLOR32 | ILC_MASK, 1, 0);
    if (!il || !pixels) return il;
    std::vector<COLORREF> px(static_cast<size_t>(cx) * cy);
    for (size_t i = 0; i < px.size(); ++i) {
        DWORD p = pixels[i];
        px[i] = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    COLORREF t = transparent == CLR_NONE ? CLR_NONE
                                         : RGB((transparent >> 16) & 0xFF, (transparent >> 8) & 0xFF, transparent & 0xFF);
    AddStrip(il, px, cx, cy, [&](size_t i) { return t != CLR_NONE && px[i] == t; });
    return il;
}

// Cuts the bitmap in a temporary list of the same size and mask setting, then moves its first
// image into slot i. If the add fails, the old image is still untouched.
BOOL ImageList_Replace(HIMAGELIST il, int i, HBITMAP image, HBITMAP mask) {
    if (!Valid(il) || i < 0 || i >= static_cast<int>(il->images.size())) return FALSE;
    _IMAGELIST one;
    {
        ImagesGuard guard(g_imagesLock);
        one.cx = il->cx;
        one.cy = il->cy;
        one.masked = il->masked;
    }
    if (ImageList_Add(&one, image, mask) < 0) return FALSE;
    ImagesGuard guard(g_imagesLock);
    // The lock was released while the bitmap was read, and another thread may have removed images
    // since, so the index is checked again.
    if (i >= static_cast<int>(il->images.size())) return FALSE;
    il->images[static_cast<size_t>(i)] = std::move(one.images[0]);
    return TRUE;
}

// An index of -1 empties the list. Removing one image moves the later ones down by one, so indices
// stored elsewhere must follow.
BOOL ImageList_Remove(HIMAGELIST il, int i) {
    if (!Valid(il)) return FALSE;
    ImagesGuard guard(g_imagesLock);
    if (i == -1) {
        il->images.clear();
        return TRUE;
    }
    if (i < 0 || i >= static_cast<int>(il->images.size())) return FALSE;
    il->images.erase(il->images.begin() + i);
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST il) {
    if (!Valid(il)) return 0;
    ImagesGuard guard(g_imagesLock);
    return static_cast<int>(il->images.size());
}

// Shrinking drops images from the end. Growing appends blanks, which are fully transparent in a
// masked list and black in an unmasked one.
BOOL ImageList_SetImageCount(HIMAGELIST il, UINT count) {
    if (!Valid(il)) return FALSE;
    ImagesGuard guard(g_imagesLock);
    _IMAGELIST::Image blank;
    blank.pixels.assign(static_cast<size_t>(il->cx) * il->cy, 0);
    blank.transparent.assign(blank.pixels.size(), il->masked);
    il->images.resize(count, blank);
    return TRUE;
}

BOOL ImageList_GetIconSize(HIMAGELIST il, int* cx, int* cy) {
    if (!Valid(il)) return FALSE;
    if (cx) *cx = il->cx;
    if (cy) *cy = il->cy;
    return TRUE;
}

BOOL ImageList_SetIconSize(HIMAGELIST il, int cx, int cy) {
    if (!Valid(il) || cx <= 0 || cy <= 0) return FALSE;
    ImagesGuard guard(g_imagesLock);
    il->cx = cx;
    il->cy = cy;
    // The stored arrays have the old dimensions and would be indexed wrongly with the new ones, so
    // the images go.
    il->images.clear();
    return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST il, COLORREF c) {
    if (!Valid(il)) return CLR_NONE;
    COLORREF old = il->bk;
    il->bk = c;
    return old;
}
COLORREF ImageList_GetBkColor(HIMAGELIST il) { return Valid(il) ? il->bk : CLR_NONE; }

BOOL ImageList_GetImageInfo(HIMAGELIST il, int i, IMAGEINFO* info) {
    if (!Valid(il)) return FALSE;
    ImagesGuard guard(g_imagesLock);
    if (!info || i < 0 || i >= static_cast<int>(il->images.size())) return FALSE;
    *info = IMAGEINFO{};
    // The rectangle is the image's place in an imagined horizontal strip: image 2 of a 16 x 16
    // list gives 32, 0, 48, 16.
    info->rcImage = RECT{i * il->cx, 0, (i + 1) * il->cx, il->cy};
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST il, int i, HDC dc, int px, int py, UINT style) {
    if (!Valid(il)) return FALSE;
    ImagesGuard guard(g_imagesLock);
    if (!dc || i < 0 || i >= static_cast<int>(il->images.size())) return FALSE;
    const auto& img = il->images[static_cast<size_t>(i)];
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    // The highlight's share in percent; the 50 percent flag wins when both are set.
    const int blend = (style & ILD_BLEND50) ? 50 : (style & ILD_BLEND25) ? 25 : 0;
    for (int y = 0; y < il->cy; ++y)
        for (int x = 0; x < il->cx; ++x) {
            size_t k = static_cast<size_t>(y) * il->cx + x;
            bool clear = img.transparent[k];
            COLORREF c;
            if (style & ILD_MASK) {
                c = clear ? RGB(255, 255, 255) : RGB(0, 0, 0);
            } else if (clear) {
                if (il->bk == CLR_NONE || (style & ILD_TRANSPARENT)) continue;
                c = il->bk;
            } else {
                c = img.pixels[k];
                if (blend) {
                    // A weighted mean per colour channel in whole numbers: with blend 25, a value
                    // of 200 and a highlight of 100 give (200 * 75 + 100 * 25) / 100 = 175.
                    auto mix = [&](int a, int b) { return (a * (100 - blend) + b * blend) / 100; };
                    c = RGB(mix(GetRValue(c), GetRValue(highlight)), mix(GetGValue(c), GetGValue(highlight)),
                            mix(GetBValue(c), GetBValue(highlight)));
                }
            }
            SetPixelV(dc, px + x, py + y, c);
        }
    return TRUE;
}

// The copy has its own pixels and belongs to the caller, who destroys it apart from the source
// list.
HIMAGELIST ImageList_Duplicate(HIMAGELIST il) {
    if (!Valid(il)) return nullptr;
    ImagesGuard guard(g_imagesLock);
    return new _IMAGELIST(*il);
}

HIMAGELIST ImageList_Merge(HIMAGELIST a, int ia, HIMAGELIST, int, int, int) {
    if (!Valid(a)) return nullptr;
    ImagesGuard guard(g_imagesLock);
    if (ia < 0 || ia >= static_cast<int>(a->images.size())) return nullptr;
    auto* il = new _IMAGELIST();
    il->cx = a->cx;
    il->cy = a->cy;
    il->masked = a->masked;
    // The picture is copied, so the new list stays usable after the source changes or goes.
    // BeginDrag relies on this.
    il->images.push_back(a->images[static_cast<size_t>(ia)]);
    return il;
}

// ---- Drag image --------------------------------------------------------------------------

namespace {

// A null image means that no drag is running, which the drag calls test first. The window is made
// at the first placement and then stays, shown or hidden, until the drag ends.
struct DragState {
    HIMAGELIST image = nullptr;  // our own copy
    int track = 0;
    POINT hotspot{};
    HWND lock = nullptr;
    POINT pos{};  // relative to the lock window's rectangle
    bool shown = false;
    HWND window = nullptr;
};
// Recursive because the owner of the lock takes it again: BeginDrag calls EndDrag, and
// UpdateWindow in PlaceDragWindow paints at once through DragImageProc.
std::recursive_mutex g_dragLock;
DragState g_drag;
const wchar_t kDragClass[] = L"PlatDragImage";

void EnsureDragClass() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.style = CS_GLOBALCLASS;
        wc.lpfnWndProc = plat::gui::comctl::DragImageProc;
        wc.lpszClassName = kDragClass;
        RegisterClassExW(&wc);
    });
}

// Brings the window in line with g_drag, making it when it is missing. The caller must hold the
// drag lock.
void PlaceDragWindow() {
    if (!g_drag.image) return;
    RECT base{0, 0, 0, 0};
    if (g_drag.lock) GetWindowRect(g_drag.lock, &base);
    // With the lock window's left edge at 100, a position of 30 and a hotspot of 8, the image
    // starts at 122. Without a lock window the base is the screen's origin.
    int x = base.left + g_drag.pos.x - g_drag.hotspot.x;
    int y = base.top + g_drag.pos.y - g_drag.hotspot.y;
    if (!g_drag.window) {
        EnsureDragClass();
        g_drag.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_TRANSPARENT |
                                            WS_EX_NOACTIVATE,
                                        kDragClass, L"", WS_POPUP, x, y, g_drag.image->cx, g_drag.image->cy,
                                        nullptr, nullptr, nullptr, nullptr);
        // Transparent pixels show what is below; the rest is half see-through.
        SetLayeredWindowAttributes(g_drag.window, RGB(255, 0, 255), 170, LWA_COLORKEY | LWA_ALPHA);
    }
    // SWP_NOSIZE keeps the size from creation, so the two zeros don't count, and SWP_NOACTIVATE
    // leaves the activation with the window being dragged over.
    SetWindowPos(g_drag.window, HWND_TOPMOST, x, y, 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE | (g_drag.shown ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
    InvalidateRect(g_drag.window, nullptr, FALSE);
    // Paints now instead of waiting for the message queue to run empty.
    UpdateWindow(g_drag.window);
}

}  // namespace

namespace plat::gui::comctl {
LRESULT DragImageProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT rc;
        GetClientRect(h, &rc);
        // This must stay the same colour as the key given to SetLayeredWindowAttributes, or the
        // clear parts would show as solid colour.
        HBRUSH key = CreateSolidBrush(RGB(255, 0, 255));
        FillRect(dc, &rc, key);
        DeleteObject(key);
        // Keeps another thread from ending the drag and destroying the image during the draw.
        std::lock_guard lock(g_dragLock);
        if (g_drag.image) ImageList_Draw(g_drag.image, g_drag.track, dc, 0, 0, ILD_TRANSPARENT);
        EndPaint(h, &ps);
        return 0;
    }
    // Lets the hit test go on to the thread's windows below the image.
    if (message == WM_NCHITTEST) return HTTRANSPARENT;
    return DefWindowProcW(h, message, wParam, lParam);
}
}  // namespace plat::gui::comctl

BOOL ImageList_BeginDrag(HIMAGELIST il, int track, int dx, int dy) {
    std::lock_guard lock(g_dragLock);
    if (!Valid(il) || track < 0 || track >= static_cast<int>(il->images.size())) return FALSE;
    // Ends an earlier drag first, or its window and image copy would be left behind with nothing
    // pointing to them.
    if (g_drag.image) ImageList_EndDrag();
    // A private copy lets the caller change or destroy its list while the drag goes on. It holds
    // one picture, hence the track of 0.
    g_drag.image = ImageList_Merge(il, track, nullptr, 0, 0, 0);
    g_drag.track = 0;
    g_drag.hotspot = POINT{dx, dy};
    g_drag.shown = false;
    return TRUE;
}

BOOL ImageList_DragEnter(HWND lock, int x, int y) {
    std::lock_guard l(g_dragLock);
    if (!g_drag.image) return FALSE;
    g_drag.lock = lock;
    g_drag.pos = POINT{x, y};
    g_drag.shown = true;
    PlaceDragWindow();
    return TRUE;
}

BOOL ImageList_DragMove(int x, int y) {
    std::lock_guard l(g_dragLock);
    if (!g_drag.image) return FALSE;
    g_drag.pos = POINT{x, y};
    PlaceDragWindow();
    return TRUE;
}

BOOL ImageList_DragLeave(HWND) {
    std::lock_guard l(g_dragLock);
    if (!g_drag.image) return FALSE;
    // Leaving just hides the window; image and hotspot stay, so a later DragEnter can show it
    // again.
    g_drag.shown = false;
    PlaceDragWindow();
    return TRUE;
}

BOOL ImageList_DragShowNolock(BOOL show) {
    std::lock_guard l(g_dragLock);
    if (!g_drag.image) return FALSE;
    g_drag.shown = show != FALSE;
    PlaceDragWindow();
    return TRUE;
}

// Ends the drag and puts the state back to its defaults, so that a second call finds nothing to
// destroy.
void ImageList_EndDrag() {
    std::lock_guard l(g_dragLock);
    if (g_drag.window) DestroyWindow(g_drag.window);
    if (g_drag.image) ImageList_Destroy(g_drag.image);
    g_drag = DragState{};
}

// The list returned still belongs to the drag and is gone after EndDrag, so the caller must not
// destroy it. Both output pointers may be null.
HIMAGELIST ImageList_GetDragImage(POINT* pt, POINT* hotspot) {
    std::lock_guard l(g_dragLock);
    if (pt) *pt = g_drag.pos;
    if (hotspot) *hotspot = g_drag.hotspot;
    return g_drag.image;
}

BOOL ImageList_SetDragCursorImage(HIMAGELIST il, int, int, int) { return Valid(il); }

namespace plat::gui {
HWND DragImageWindow() {
    std::lock_guard l(g_dragLock);
    // A hidden drag window is reported as null, though it still exists.
    return g_drag.shown ? g_drag.window : nullptr;
}
}  // namespace plat::gui
