// Thumbnail file lists (see file_list_ctrl.h).
#include "app/ui/file_list_ctrl.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "app/base/registered_messages.h"
#include "app/model/template_manager.h"
#include "components/comserver/vlmediadet.h"
#include "platform/com/com.h"
#include "platform/com/oleauto.h"
#include "platform/gui/afx/afxole.h"
#include "platform/gui/shell/shlobj.h"
#include "platform/imaging/drawdib.h"
#include "platform/media/strmif.h"

namespace {

// Posted by the worker to the list: wParam the row, lParam the generation it was made for.
constexpr UINT WM_FILELIST_THUMBNAIL = WM_APP + 0x112;

// The grid PlaceRow uses: three cells of 80 pixels from x = 20, so a line ends at x = 260.
constexpr int kCellWidth = 80;
constexpr int kCellHeight = 75;
constexpr int kCellLeft = 20;
constexpr int kThumbsPerLine = 3;

// The extension keeps its dot: "clip.part1.avi" gives ".avi", and a name without a dot gives an
// empty string.
CString ExtensionOf(const CString& name)
{
    const int dot = name.ReverseFind(L'.');
    return dot >= 0 ? name.Mid(dot) : CString();
}

void CopyName(WCHAR (&out)[260], LPCWSTR text)
{
    // wcsncpy writes no terminator when the text fills the count, so the last element is set by
    // hand. Longer text is cut to 259 characters; null becomes an empty name.
    wcsncpy(out, text ? text : L"", 259);
    out[259] = 0;
}

// Waits for `handle` at most `ms`, dispatching this thread's sent messages meanwhile is not
// needed: the worker never sends to the list.
bool WaitBounded(HANDLE handle, DWORD ms) { return ::WaitForSingleObject(handle, ms) == WAIT_OBJECT_0; }

}  // namespace

// ---- video thumbnails ---------------------------------------------------------------------------

void MarkEstimated(HDC dc)
{
    // Light yellow, never the list's white mask colour, so the whole mark shows.
    const RECT mark{kFileListThumbWidth - kEstimatedMarkSide, kFileListThumbHeight - kEstimatedMarkSide,
                    kFileListThumbWidth, kFileListThumbHeight};
    HBRUSH fill = ::CreateSolidBrush(kEstimatedMarkColour);
    ::FillRect(dc, &mark, fill);
    ::DeleteObject(fill);
    // Two waves: the sign of an approximate value.
    HPEN pen = ::CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    HGDIOBJ oldPen = ::SelectObject(dc, pen);
    // The mark starts at y = 30, so the waves have their low points at y = 34 and 38 and their
    // peaks two pixels higher.
    for (int row : {4, 8}) {
        const int y = mark.top + row;
        const POINT wave[] = {{mark.left + 2, y}, {mark.left + 4, y - 2}, {mark.left + 6, y},
                              {mark.left + 8, y - 2}, {mark.left + 10, y}};
        ::Polyline(dc, wave, 5);
    }
    ::SelectObject(dc, oldPen);
    ::DeleteObject(pen);
}

// The longer side sets the scale and integer division rounds the other down: 1920 x 1080 gives 56
// x 31 (31.5 cut), and 480 x 640 gives 31 x 42.
SIZE FitThumbnail(int width, int height)
{
    // A top-down bitmap header carries a negative height; only the magnitude matters here.
    width = std::abs(width);
    height = std::abs(height);
    SIZE size{kFileListThumbWidth, kFileListThumbHeight};
    // An unknown dimension gives the full thumbnail size and keeps the divisions below from
    // dividing by zero.
    if (width <= 0 || height <= 0)
        return size;
    if (width < height) {
        size.cy = kFileListThumbHeight;
        size.cx = width * kFileListThumbHeight / height;
    } else {
        size.cx = kFileListThumbWidth;
        size.cy = height * kFileListThumbWidth / width;
    }
    // Extreme shapes round down to nothing: 2000 x 10 gives a height of 0, which is raised to 1 so
    // there is still something to draw.
    if (size.cx < 1)
        size.cx = 1;
    if (size.cy < 1)
        size.cy = 1;
    return size;
}

// Finds the first video stream, grabs its frame at time 0 already scaled to the fitted size, and
// paints that on a white bitmap. COM must be initialised on the calling thread, as RunWorker does.
// Each failure after the detector exists falls through to the common release at the end.
HBITMAP LoadVideoThumbnail(const CString& path, HWND window)
{
    IVlMediaDet* det = nullptr;
    if (FAILED(CoCreateInstance(CLSID_VlMediaDet, nullptr, CLSCTX_INPROC_SERVER, IID_IVlMediaDet,
                                reinterpret_cast<void**>(&det))) ||
        !det)
        return nullptr;
    HBITMAP result = nullptr;
    BSTR name = SysAllocString(path);
    long streams = 0;
    int width = 0, height = 0;
    bool video = false;
    if (SUCCEEDED(det->SetMainConceptFlag(1)) && SUCCEEDED(det->put_Filename(name)) &&
        SUCCEEDED(det->get_OutputStreams(&streams))) {
        // Ends at the first video stream, which leaves that stream as the detector's current one
        // for the grab below.
        for (long i = 0; i < streams && !video; ++i) {
            if (FAILED(det->put_CurrentStream(i)))
                break;
            AM_MEDIA_TYPE type{};
            if (FAILED(det->get_StreamMediaType(reinterpret_cast<unsigned char*>(&type))))
                break;
            if (type.majortype == MEDIATYPE_Video) {
                video = true;
                // The format block is read as a VIDEOINFOHEADER only when it is large enough;
                // otherwise width and height stay 0 and no frame is grabbed.
                if (type.pbFormat && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
                    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
                    width = vih->bmiHeader.biWidth;
                    height = vih->bmiHeader.biHeight;
                }
            }
            // Frees the format block too, so the dimensions had to be copied out before this call.
            FreeMediaType(type);
        }
    }
    if (video && width != 0 && height != 0) {
        const SIZE fit = FitThumbnail(width, height);
        long size = 0;
        // The first call, without a buffer, asks for the byte count; the second fills a buffer of
        // that size.
        if (SUCCEEDED(det->GetBitmapBits(0.0, &size, nullptr, fit.cx, fit.cy)) && size > 0) {
            std::vector<BYTE> buffer(static_cast<size_t>(size));
            const HRESULT grabbed = det->GetBitmapBits(0.0, &size, buffer.data(), fit.cx, fit.cy);
            if (SUCCEEDED(grabbed) && size > 0 && static_cast<size_t>(size) >= sizeof(BITMAPINFOHEADER)) {
                auto* header = reinterpret_cast<BITMAPINFOHEADER*>(buffer.data());
                // The pixels follow the header and its colour table: with a 40-byte header they
                // start at offset 40 without colours, and at 40 + 256 * 4 = 1064 with 256.
                BYTE* bits = buffer.data() + header->biSize + header->biClrUsed * sizeof(RGBQUAD);
                HDC windowDC = ::GetDC(window);
                HDC memDC = ::CreateCompatibleDC(windowDC);
                // Compatible with the window's DC, not the memory DC, which would give a
                // monochrome bitmap.
                HBITMAP bitmap = ::CreateCompatibleBitmap(windowDC, kFileListThumbWidth, kFileListThumbHeight);
                ::ReleaseDC(window, windowDC);
                if (bitmap && memDC) {
                    HGDIOBJ old = ::SelectObject(memDC, bitmap);
                    RECT all{0, 0, kFileListThumbWidth, kFileListThumbHeight};
                    ::FillRect(memDC, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
                    HDRAWDIB dd = DrawDibOpen();
                    DrawDibRealize(dd, memDC, TRUE);
                    // Centres the frame: a fitted size of 56 x 31 is drawn at x = 0, y = (42 - 31)
                    // / 2 = 5.
                    DrawDibDraw(dd, memDC, (kFileListThumbWidth - fit.cx) / 2, (kFileListThumbHeight - fit.cy) / 2,
                                fit.cx, fit.cy, header, bits, 0, 0, header->biWidth, std::abs(header->biHeight),
                                DDF_BACKGROUNDPAL);
                    DrawDibClose(dd);
                    // An estimate is a success code, so it passed SUCCEEDED above and has to be
                    // told apart by its exact value.
                    if (grabbed == VFW_S_ESTIMATED)
                        MarkEstimated(memDC);
                    ::SelectObject(memDC, old);
                    // Ownership passes to the caller; the bitmap has been selected out of the DC,
                    // so it can be deleted later.
                    result = bitmap;
                } else if (bitmap) {
                    ::DeleteObject(bitmap);
                }
                if (memDC)
                    ::DeleteDC(memDC);
            }
        }
    }
    SysFreeString(name);
    det->Release();
    return result;
}

// ---- CFileListCtrl ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CFileListCtrl, CListCtrl)
    ON_WM_KEYDOWN()
    ON_NOTIFY_REFLECT(LVN_GETDISPINFOW, &CFileListCtrl::OnGetDispInfo)
    ON_NOTIFY_REFLECT(LVN_BEGINDRAG, &CFileListCtrl::OnBeginDrag)
    ON_MESSAGE(WM_FILELIST_THUMBNAIL, &CFileListCtrl::OnThumbnailReady)
END_MESSAGE_MAP()

CFileListCtrl::CFileListCtrl()
{
    // Manual reset: once set, the event stays signalled until SetFolder resets it, so the worker
    // sees a stop whenever it next looks.
    m_hStopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hMutex = ::CreateMutexW(nullptr, FALSE, nullptr);
}

CFileListCtrl::~CFileListCtrl()
{
    // The worker uses this object, its event and its mutex, so none of them may go before the
    // thread has ended. Each failed StopWorker has waited a full m_dwWaitBound, so the loop does
    // not spin.
    while (m_pWorker && !StopWorker()) {
        // A worker that outlives its bound still holds this list: keep waiting for it.
    }
    ::CloseHandle(m_hStopEvent);
    ::CloseHandle(m_hMutex);
    if (m_hWnd)
        CListCtrl::DestroyWindow();
}

BOOL CFileListCtrl::DestroyWindow() { return CListCtrl::DestroyWindow(); }

// Runs once the window handle exists, for a created list as well as for a dialog control that is
// subclassed, so both get the images and the font.
void CFileListCtrl::PreSubclassWindow()
{
    InitImageLists();
    LOGFONTW lf{};
    HFONT current = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (!current)
        current = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    if (::GetObjectW(current, sizeof(lf), &lf)) {
        // The size is forced to 12 but its sign is kept, because a negative height measures the
        // characters and a positive one the whole cell: -16 becomes -12, 20 becomes 12.
        if (lf.lfHeight != 12 && lf.lfHeight != -12)
            lf.lfHeight = lf.lfHeight < 0 ? -12 : 12;
        // The font is a member because the window uses the handle without owning it; a local font
        // would be deleted while still in use.
        m_font.DeleteObject();
        if (m_font.CreateFontIndirect(&lf))
            SetFont(&m_font);
    }
}

void CFileListCtrl::InitImageLists()
{
    ResetSmallImages();
    m_thumbImages.DeleteImageList();
    m_thumbImages.Create(kFileListThumbWidth, kFileListThumbHeight, ILC_COLOR24 | ILC_MASK, 1, 1);
    m_thumbImages.SetBkColor(RGB(255, 255, 255));
    // The order must match the kFileListImage constants, since rows refer to these images by
    // position.
    for (UINT id : {15485u, 15484u, 15486u, 28343u}) {
        CBitmap bitmap;
        if (bitmap.LoadBitmap(id))
            m_thumbImages.Add(&bitmap, RGB(255, 255, 255));
    }
    // Clearing the list cuts the image list back to this count, which drops the thumbnails and
    // keeps the fixed images.
    m_nFixedImages = m_thumbImages.GetImageCount();
    SetImageList(&m_thumbImages, LVSIL_NORMAL);
    RECT client{};
    GetClientRect(&client);
    InsertColumn(0, L"", LVCFMT_LEFT, client.right - client.left);
    SendMessage(LVM_SETICONSPACING, 0, MAKELPARAM(66, 72));
    SetViewMode(1);
}

// 0 is the report view and 1 the icon view. Another value leaves the style alone but is still
// stored, and OnGetDispInfo then answers with small icons, as in report view.
void CFileListCtrl::SetViewMode(int mode)
{
    if (mode == 0) {
        ModifyStyle(LVS_TYPEMASK, LVS_REPORT);
        SetColumnWidth(0, m_nNameWidth + 30);
    } else if (mode == 1) {
        ModifyStyle(LVS_TYPEMASK, LVS_ICON);
    }
    m_nViewMode = mode;
}

// With a folder set, the path is folder, separator and name; without one, the row's own szFolder,
// which already ends in a separator, goes in front of the name. The worker calls this from its own
// thread.
CString CFileListCtrl::GetFilePath(int row)
{
    if (row < 0 || row >= m_rows.GetSize())
        return CString();
    const DISPINFO& info = m_rows.GetAt(row);
    if (!m_strFolder.IsEmpty())
        return m_strFolder + L"\\" + info.szName;
    return CString(info.szFolder) + info.szName;
}

// Removes the window's items first, so no item still shows a thumbnail when the images are cut.
// m_rows is left to the caller. If the mutex cannot be had in time, the old thumbnails stay in the
// image list.
BOOL CFileListCtrl::DeleteAllItems()
{
    const BOOL ok = CListCtrl::DeleteAllItems();
    if (WaitBounded(m_hMutex, m_dwWaitBound)) {
        m_thumbImages.SetImageCount(static_cast<UINT>(m_nFixedImages));
        ::ReleaseMutex(m_hMutex);
    }
    return ok;
}

void CFileListCtrl::ResetSmallImages()
{
    SHFILEINFOW info{};
    auto system = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"C:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    m_smallImages.DeleteImageList();
    // The handle from the shell is the system's own list, so m_smallImages holds a duplicate that
    // it can destroy freely.
    if (system)
        m_smallImages.Attach(ImageList_Duplicate(system));
    if (m_hWnd && m_smallImages.GetSafeHandle())
        SetImageList(&m_smallImages, LVSIL_SMALL);
}

// Must run on the interface thread. The event, the flag and the new generation are all set before
// the wait, so the worker stops at its next check and the updates it has already posted no longer
// match.
BOOL CFileListCtrl::StopWorker()
{
    if (!m_pWorker)
        return TRUE;
    ::SetEvent(m_hStopEvent);
    m_bWorkerRunning = FALSE;
    ++m_nGeneration;
    if (!WaitBounded(m_pWorker->m_hThread, m_dwWaitBound))
        return FALSE;
    // The thread object is deleted by hand because SetFolder turned off its automatic deletion.
    delete m_pWorker;
    m_pWorker = nullptr;
    return TRUE;
}

void CFileListCtrl::PlaceRow(int row)
{
    POINT pt{kCellLeft + kCellWidth * (row % kThumbsPerLine), kCellHeight * (row / kThumbsPerLine)};
    SendMessage(LVM_SETITEMPOSITION32, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&pt));
}

void CFileListCtrl::SetFolder(CString folder)
{
    // The worker walks m_rows and reads m_strFolder without the mutex, so it must have ended
    // before either changes. Resetting the event earlier could also hide the stop from a worker
    // that had not looked yet.
    if (!StopWorker())
        return;  // the old worker still runs: the rows stay as they are
    ::ResetEvent(m_hStopEvent);
    m_strFolder = folder;
    // An empty folder stops the worker and leaves the list as it is.
    if (folder.IsEmpty())
        return;
    if (GetItemCount() > 0) {
        POINT first{};
        if (GetItemPosition(0, &first))
            Scroll(CSize(0, first.y));
    }
    DeleteAllItems();
    m_rows.RemoveAll();

    // Both the search pattern and GetFilePath add their own separator, so "E:\" is cut to "E:" and
    // searched as "E:\*.*".
    while (!m_strFolder.IsEmpty() &&
           (m_strFolder[m_strFolder.GetLength() - 1] == L'\\' || m_strFolder[m_strFolder.GetLength() - 1] == L'/'))
        m_strFolder = m_strFolder.Left(m_strFolder.GetLength() - 1);
    m_nNameWidth = -1;
    WIN32_FIND_DATAW found{};
    HANDLE find = ::FindFirstFileW(m_strFolder + L"\\*.*", &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            // Measured before the type filter, so a long name that is not listed can still widen
            // the column.
            const int width = GetStringWidth(found.cFileName);
            if (width > m_nNameWidth)
                m_nNameWidth = width;
            const CString extension = ExtensionOf(found.cFileName);
            if (!IsPictureFile(extension) && !IsMovieFile(extension) && !IsSoundFile(extension))
                continue;
            DISPINFO row{};
            CopyName(row.szName, found.cFileName);
            row.nIconIndex = -1;
            row.nThumbIndex = kFileListImageLoading;
            m_rows.Add(row);
        } while (::FindNextFileW(find, &found));
        ::FindClose(find);
    }

    ResetSmallImages();
    const int count = static_cast<int>(m_rows.GetSize());
    SetItemCount(count);
    RECT client{};
    GetClientRect(&client);
    // No file was measured, so the name column takes the width of the window.
    if (m_nNameWidth < 1)
        m_nNameWidth = client.right - client.left;
    if (m_nViewMode == 0)
        SetColumnWidth(0, m_nNameWidth + 30);
    EnsureVisible(0, FALSE);
    // All rows are in place before the worker starts, because its updates address them by index.
    for (int i = 0; i < count; ++i) {
        InsertItem(i, m_rows.GetAt(i).szName, kFileListImageLoading);
        PlaceRow(i);
    }

    // Started suspended so that automatic deletion can be turned off and m_pWorker and the running
    // flag set first. A thread that finished early could otherwise delete the object StopWorker
    // waits on, or see the flag still FALSE and quit after one row.
    CWinThread* worker =
        AfxBeginThread(&CFileListCtrl::WorkerProc, this, THREAD_PRIORITY_BELOW_NORMAL, 0, CREATE_SUSPENDED);
    if (!worker)
        return;
    worker->m_bAutoDelete = FALSE;
    m_pWorker = worker;
    m_bWorkerRunning = TRUE;
    worker->ResumeThread();
}

UINT CFileListCtrl::WorkerProc(LPVOID param)
{
    static_cast<CFileListCtrl*>(param)->RunWorker();
    return 0;
}

// Makes the thumbnails row by row on the worker thread. The size of m_rows must not change
// meanwhile; the mutex covers just the image list and nThumbIndex.
void CFileListCtrl::RunWorker()
{
    const HRESULT com = CoInitialize(nullptr);
    // Taken once, so everything this run posts carries the same number and OnThumbnailReady can
    // recognise it after a stop.
    const LPARAM generation = m_nGeneration;
    const HWND window = m_hWnd;
    for (int i = 0; i < m_rows.GetSize(); ++i) {
        if (::WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0)
            break;
        const CString path = GetFilePath(i);
        // Done outside the mutex: decoding can be slow, and the interface thread needs the mutex
        // to draw rows.
        HBITMAP thumbnail = LoadVideoThumbnail(path, window);
        if (!WaitBounded(m_hMutex, m_dwWaitBound)) {
            if (thumbnail)
                ::DeleteObject(thumbnail);
            break;
        }
        DISPINFO& row = m_rows.ElementAt(i);
        int image = -1;
        // White becomes transparent. The image list keeps its own copy, so the bitmap is deleted
        // below; with the four fixed images loaded, the first thumbnail gets index 4.
        if (thumbnail)
            image = ImageList_AddMasked(m_thumbImages.GetSafeHandle(), thumbnail, RGB(255, 255, 255));
        // Reached when no frame could be read or the image could not be added.
        if (image < 0)
            image = IsSoundFile(ExtensionOf(path)) ? kFileListImageSound : kFileListImageUnknown;
        row.nThumbIndex = image;
        ::ReleaseMutex(m_hMutex);
        if (thumbnail)
            ::DeleteObject(thumbnail);
        if (!m_bWorkerRunning)
            break;
        // Posted, not sent: the interface thread may be waiting for this thread to end.
        ::PostMessageW(window, WM_FILELIST_THUMBNAIL, static_cast<WPARAM>(i), generation);
    }
    // CoUninitialize may only balance a CoInitialize that succeeded.
    if (SUCCEEDED(com))
        CoUninitialize();
}

LRESULT CFileListCtrl::OnThumbnailReady(WPARAM wParam, LPARAM generation)
{
    const int row = static_cast<int>(wParam);
    // Drops updates from a stopped worker: if one was posted under generation 3 and StopWorker has
    // since raised it to 4, its row number may now mean another file.
    if (generation != m_nGeneration || row < 0 || row >= m_rows.GetSize() || row >= GetItemCount())
        return 0;
    int image = kFileListImageLoading;
    // If the mutex is not free in time, the row shows the loading image.
    if (WaitBounded(m_hMutex, m_dwWaitBound)) {
        image = m_rows.GetAt(row).nThumbIndex;
        ::ReleaseMutex(m_hMutex);
    }
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    GetItem(&item);
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    item.iSubItem = 0;
    item.iImage = image;
    SetItem(&item);
    PlaceRow(row);
    RedrawItems(row, row);
    return 0;
}

void CFileListCtrl::OnKeyDown(UINT nChar, UINT, UINT)
{
    // Ctrl+A: index -1 applies the state to every row. The key still goes on to the default
    // handling below.
    if (nChar == 'A' && (::GetKeyState(VK_CONTROL) & 0x8000))
        SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
    Default();
}

// Supplies text and images on request from m_rows. Rows outside the array are left unanswered.
void CFileListCtrl::OnGetDispInfo(NMHDR* header, LRESULT* result)
{
    *result = 0;
    auto* info = reinterpret_cast<NMLVDISPINFOW*>(header);
    const int row = info->item.iItem;
    if (row < 0 || row >= m_rows.GetSize())
        return;
    DISPINFO& entry = m_rows.ElementAt(row);
    if ((info->item.mask & LVIF_TEXT) && info->item.pszText && info->item.cchTextMax > 0) {
        wcsncpy(info->item.pszText, entry.szName, static_cast<size_t>(info->item.cchTextMax));
        // wcsncpy does not terminate a name that fills the control's buffer, so its last character
        // is overwritten.
        info->item.pszText[info->item.cchTextMax - 1] = 0;
    }
    if (info->item.mask & LVIF_IMAGE) {
        if (m_nViewMode == 1) {
            // The worker may be writing this index. Without the mutex in time, iImage stays as the
            // control passed it.
            if (WaitBounded(m_hMutex, m_dwWaitBound)) {
                info->item.iImage = entry.nThumbIndex;
                ::ReleaseMutex(m_hMutex);
            }
        } else {
            // The shell is asked once per row, when its icon is first needed, and the answer is
            // kept. If the call fails, the zeroed structure gives index 0, which is kept as well.
            if (entry.nIconIndex < 0) {
                SHFILEINFOW sfi{};
                SHGetFileInfoW(GetFilePath(row), 0, &sfi, sizeof(sfi), SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
                entry.nIconIndex = sfi.iIcon;
            }
            info->item.iImage = entry.nIconIndex;
        }
    }
}

void CFileListCtrl::OnBeginDrag(NMHDR*, LRESULT* result)
{
    *result = 0;
    if (!m_bDragOut)
        return;
    std::vector<std::wstring> paths;
    // Takes every selected row, not just the one under the mouse.
    for (int row = GetNextItem(-1, LVNI_SELECTED); row >= 0; row = GetNextItem(row, LVNI_SELECTED))
        paths.emplace_back(static_cast<LPCWSTR>(GetFilePath(row)));
    if (paths.empty())
        return;
    // DROPFILES (20 bytes: list offset 20, point 0,0, client area, wide) and the UTF-16 paths,
    // each with its NUL, and one more NUL; the block grows 4096 bytes at a time.
    std::vector<BYTE> bytes(sizeof(DROPFILES), 0);
    const DWORD offset = sizeof(DROPFILES);
    std::memcpy(bytes.data(), &offset, 4);
    const DWORD wide = 1;
    // The wide flag sits at offset 16, after the list offset (4 bytes), the point (8) and the
    // client-area flag (4).
    std::memcpy(bytes.data() + 16, &wide, 4);
    auto put16 = [&](unsigned value) {
        bytes.push_back(static_cast<BYTE>(value & 0xFF));
        bytes.push_back(static_cast<BYTE>(value >> 8));
    };
    for (const std::wstring& p : paths) {
        for (wchar_t c : p) {
            const unsigned cp = static_cast<unsigned>(c);
            // Where wchar_t has 32 bits, a character above 0xFFFF must be split into two
            // surrogates: 0x1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
            if (cp >= 0x10000) {
                put16(0xD800 + ((cp - 0x10000) >> 10));
                put16(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                put16(cp);
            }
        }
        put16(0);
    }
    put16(0);
    // Rounds up to whole 4096-byte steps: 44 bytes take 4096, 4097 bytes take 8192. The rest of
    // the block is zeroed below.
    const SIZE_T capacity = (bytes.size() + 4095) / 4096 * 4096;
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, capacity);
    if (!block)
        return;
    if (void* p = ::GlobalLock(block)) {
        std::memset(p, 0, capacity);
        std::memcpy(p, bytes.data(), bytes.size());
        ::GlobalUnlock(block);
    }
    COleDataSource source;
    // The data source owns the block from here on, so it is not freed in this method.
    source.CacheGlobalData(CF_HDROP, block);
    // Offers copying alone, so a drop target is not given leave to move the files.
    source.DoDragDrop(DROPEFFECT_COPY);
}

// ---- CPicFileListCtrl ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPicFileListCtrl, CFileListCtrl)
    ON_WM_DESTROY()
END_MESSAGE_MAP()

CPicFileListCtrl::~CPicFileListCtrl() { StopThumbnailThread(); }

BOOL CPicFileListCtrl::DestroyWindow()
{
    // The loader works with this window and its images, so it is stopped before they go.
    StopThumbnailThread();
    return CFileListCtrl::DestroyWindow();
}

// Covers a window destroyed along with its parent, which does not pass through the DestroyWindow
// override.
void CPicFileListCtrl::OnDestroy()
{
    Default();
    StopThumbnailThread();
}

BOOL CPicFileListCtrl::StartThumbnailThread()
{
    // The cast matters: the interface is a second base at another address than `this`, so a plain
    // `this` turned into an integer would not point at it.
    m_pPictureThread = EnumWinThread::StartThread(RUNTIME_CLASS(CPictureListThread),
                                                  reinterpret_cast<WPARAM>(static_cast<IPicFileList*>(this)), 0);
    return m_pPictureThread != nullptr;
}

BOOL CPicFileListCtrl::StopThumbnailThread()
{
    if (m_pPictureThread)
        EnumWinThread::StopThread(m_pPictureThread);
    return TRUE;
}

void CPicFileListCtrl::ClearList()
{
    // The loader is stopped before the images it adds to are cut back.
    StopThumbnailThread();
    DeleteAllItems();
}

// Splits each full path into name and folder, since these pictures need not share one; GetFilePath
// joins them again as long as m_strFolder is empty. The loader is stopped before the rows change
// and started once all of them are in place.
void CPicFileListCtrl::SetPictureList(const CStringArray& pictures)
{
    StopThumbnailThread();
    if (WaitBounded(m_hMutex, m_dwWaitBound)) {
        m_thumbImages.SetImageCount(static_cast<UINT>(m_nFixedImages));
        ::ReleaseMutex(m_hMutex);
    }
    if (GetItemCount() > 0) {
        POINT first{};
        if (GetItemPosition(0, &first) && first.y != 0)
            Scroll(CSize(0, first.y));
    }
    DeleteAllItems();
    m_rows.RemoveAll();
    for (INT_PTR i = 0; i < pictures.GetSize(); ++i) {
        const CString& path = pictures.GetAt(i);
        // For "D:\Pics\a.jpg" the last separator is at 7, giving "a.jpg" and "D:\Pics\". Without a
        // separator the result is -1, so the whole text is the name and the folder is empty.
        const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
        DISPINFO row{};
        CopyName(row.szName, path.Mid(slash + 1));
        CopyName(row.szFolder, path.Left(slash + 1));
        row.nIconIndex = -1;
        row.nThumbIndex = kFileListImageLoading;
        m_rows.Add(row);
    }
    const int count = static_cast<int>(m_rows.GetSize());
    SetItemCount(count);
    RECT client{};
    GetClientRect(&client);
    if (m_nNameWidth < 1)
        m_nNameWidth = client.right - client.left;
    SetColumnWidth(0, m_nNameWidth + 30);
    EnsureVisible(0, FALSE);
    const int columns = PictureGridColumns(client.right - client.left);
    for (int i = 0; i < count; ++i) {
        InsertItem(i, m_rows.GetAt(i).szName, kFileListImageLoading);
        POINT pt = PictureGridPosition(i, columns);
        SendMessage(LVM_SETITEMPOSITION32, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&pt));
    }
    StartThumbnailThread();
}

int CPicFileListCtrl::GetPictureCount() { return static_cast<int>(m_rows.GetSize()); }
CString CPicFileListCtrl::GetPictureFullPath(int item) { return GetFilePath(item); }
HIMAGELIST CPicFileListCtrl::GetPictureImageList() { return m_thumbImages.GetSafeHandle(); }
HWND CPicFileListCtrl::GetPictureListWnd() { return m_hWnd; }

// Takes no lock itself; the index is shared with OnGetDispInfo, which reads it under the mutex. An
// item outside the rows is ignored.
void CPicFileListCtrl::SetPictureImageIndex(int item, int image)
{
    if (item >= 0 && item < m_rows.GetSize())
        m_rows.ElementAt(item).nThumbIndex = image;
}

// The same mutex that guards drawing and clearing. A mutex belongs to the thread that took it, so
// the unlock must come from that same thread.
void CPicFileListCtrl::LockPictureImages() { ::WaitForSingleObject(m_hMutex, m_dwWaitBound); }
void CPicFileListCtrl::UnlockPictureImages() { ::ReleaseMutex(m_hMutex); }

// ---- CEntryListCtrl -----------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CEntryListCtrl, CListCtrl)
    ON_NOTIFY_REFLECT(LVN_KEYDOWN, &CEntryListCtrl::OnKeyDownNotify)
    ON_NOTIFY_REFLECT(NM_CLICK, &CEntryListCtrl::OnClick)
END_MESSAGE_MAP()

BOOL CEntryListCtrl::SetItemStateIfReady(int row, UINT state, UINT mask)
{
    // Does nothing and reports success while OnKeyDownNotify is telling the parent about a key.
    return m_bSelectNotify ? SetItemState(row, state, mask) : TRUE;
}

BOOL CEntryListCtrl::SetItemStateIfReady(int row, LVITEMW* item)
{
    return m_bSelectNotify ? SetItemState(row, item) : TRUE;
}

void CEntryListCtrl::OnKeyDownNotify(NMHDR* header, LRESULT* result)
{
    *result = 0;
    const auto* key = reinterpret_cast<NMLVKEYDOWN*>(header);
    const int count = GetItemCount();
    int current = GetNextItem(-1, LVNI_SELECTED);
    // No selection counts as one past the end: with 5 rows, Up goes to row 4, and Down gives 6,
    // which is out of range and sends nothing.
    if (current < 0)
        current = count;
    int target = -1;
    bool hasTarget = false;
    if (key->wVKey == VK_UP) {
        target = current - 1;
        hasTarget = true;
    } else if (key->wVKey == VK_DOWN) {
        target = current + 1;
        hasTarget = true;
    }
    // SendMessage returns after the parent has handled the message, so SetItemStateIfReady is off
    // for exactly that time. The control's own key handling moves the selection.
    m_bSelectNotify = FALSE;
    if (hasTarget && target >= 0 && target < count)
        ::SendMessageW(::GetParent(m_hWnd), UWM_SELECT_LIST_ITEM, static_cast<WPARAM>(target), current);
    m_bSelectNotify = TRUE;
}

// The -1 stands where a key press sends the previous row, so the parent can tell the two apart. A
// click beside the rows arrives with item -1.
void CEntryListCtrl::OnClick(NMHDR* header, LRESULT* result)
{
    *result = 0;
    const auto* click = reinterpret_cast<NMITEMACTIVATE*>(header);
    ::SendMessageW(::GetParent(m_hWnd), UWM_SELECT_LIST_ITEM, static_cast<WPARAM>(click->iItem),
                   static_cast<LPARAM>(-1));
}
