/*
 * Provides small helpers for windows and dialogs: rectangle fitting, string editing, path joining,
 * off-screen drawing, drag scrolling, a folder dialog and number parsing. Most stand alone and
 * report bad input through their return value. Two classes keep state between calls:
 * CCurrentDirectoryChange remembers the folder to go back to, and DrawCompatibleBitmap holds a
 * memory DC with a bitmap selected. Their starting methods first undo an earlier start, and
 * Restore or End closes the pair. Drag scrolling runs in two steps, first deciding on a message
 * for each scroll bar and then sending it.
 */
#include "app/ui/ui_util.h"

#include <cmath>
#include <cwchar>

#include "app/ui/ui_tool.h"
#include "platform/base/crtstring.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/gui/shell/shlobj.h"
#include "platform/kernel/crtfile.h"
#include "platform/kernel/path.h"
#include "platform/resources/resources.h"

// ---- CRectSP ----------------------------------------------------------------------------

void CRectSP::CenterSize(int cx, int cy)
{
    // Each axis changes only for a positive size, so a caller passes 0 to leave one alone. Halves
    // are whole numbers: left 0, right 101 and cx 20 give left 0 + 50 - 10 = 40 and right 60.
    if (cx > 0) {
        left = left + (right - left) / 2 - cx / 2;
        right = left + cx;
    }
    if (cy > 0) {
        top = top + (bottom - top) / 2 - cy / 2;
        bottom = top + cy;
    }
}

// Switches in place between corners and a form where right and bottom hold width and height: (10,
// 20, 110, 70) becomes (10, 20, 100, 50), and FALSE turns it back. Nothing records the current
// form, so the caller must keep track of it.
void CRectSP::ToSizeForm(BOOL toSize)
{
    if (toSize) {
        right -= left;
        bottom -= top;
    } else {
        right += left;
        bottom += top;
    }
}

void CRectSP::FitInto(const RECT* area)
{
    if (!area)
        return;
    DoubleRect self = {double(left), double(top), double(right), double(bottom)};
    DoubleRect target = {double(area->left), double(area->top), double(area->right), double(area->bottom)};
    // One scale serves both axes, which keeps the shape. A 200 x 100 rectangle in a 100 x 100 area
    // at the origin gets 0.5, becomes 100 x 50 and lands at top 50 - 25 = 25. A smaller rectangle
    // is enlarged.
    double scale = FitScale(self, target);
    int w = CTool::Round(std::fabs(double(right - left)) * scale);
    int h = CTool::Round(std::fabs(double(bottom - top)) * scale);
    left = (area->left + area->right) / 2 - w / 2;
    top = (area->top + area->bottom) / 2 - h / 2;
    right = left + w;
    bottom = top + h;
}

void CRectSP::FitToBounds(const RECT* bounds)
{
    if (!bounds)
        return;
    // The old size has to be read before the assignment below replaces the rectangle with the
    // bounds.
    int w = right - left, h = bottom - top;
    int bw = bounds->right - bounds->left, bh = bounds->bottom - bounds->top;
    *static_cast<RECT*>(this) = *bounds;
    if (w <= 0 || h <= 0)
        return;
    if (h - bh < w - bw) {
        int cx = CTool::Round(double(w) * bh / h);
        // CenterSize ignores a size of 0, so a width that rounds down to 0 is raised to 1. The 0
        // for the height keeps the height of the bounds.
        CenterSize(cx < 1 ? 1 : cx, 0);
    } else {
        int cy = CTool::Round(double(h) * bw / w);
        CenterSize(0, cy < 1 ? 1 : cy);
    }
}

void CRectSP::Grow(int n, BOOL outward)
{
    // Both opposite edges move, so the width and height change by 2 * n: 10 wide grown outward by
    // 3 becomes 16.
    int d = outward ? n : -n;
    left -= d;
    top -= d;
    right += d;
    bottom += d;
}

// ---- CStringSP ----------------------------------------------------------------------------

BOOL CStringSP::LoadString(UINT id)
{
    return CString::LoadString(id);
}

BOOL CStringSP::LoadStringFrom(HINSTANCE module, UINT id)
{
    if (!module)
        return FALSE;
    // CString::LoadString looks in the current resource module, so the handle is swapped for this
    // one load and put back whether or not the string was found.
    HINSTANCE previous = AfxGetResourceHandle();
    AfxSetResourceHandle(module);
    BOOL ok = CString::LoadString(id);
    AfxSetResourceHandle(previous);
    return ok;
}

void CStringSP::FormatNumber(double value, int width, int precision)
{
    // Width and precision are known only at run time, so the format is built first: width 8 and
    // precision 2 give "%-8.2f". The minus sign pads on the right, and TrimRight then removes that
    // padding.
    CString format;
    if (precision != 0) {
        format.Format(L"%%-%d.%df", width, precision);
        Format(format.GetString(), value);
    } else {
        format.Format(L"%%-%dd", width);
        // The cast drops the fraction, so 2.9 becomes "2", while the branch above rounds to its
        // last decimal. The value must fit in an int.
        Format(format.GetString(), static_cast<int>(value));
    }
    TrimRight(L' ');
}

void CStringSP::RemoveLineBreaks()
{
    // Only the pair is removed; a lone carriage return or line feed stays.
    Replace(L"\r\n", L"");
}

void CStringSP::AppendNewLine()
{
    *this += L"\r\n";
}

void CStringSP::RemoveChars(const WCHAR* set)
{
    if (!set)
        return;
    for (const WCHAR* p = set; *p; ++p)
        Remove(*p);
}

void CStringSP::InsertEvery(int n, WCHAR separator)
{
    int length = GetLength();
    if (n <= 0 || length <= n)
        return;
    int count = length / n;
    // The step is n + 1 because each insertion moves the rest one place on: ABCDE with n 2 takes
    // separators at 2 and 5 and becomes AB-CD-E.
    for (int i = 0, pos = n; i < count; ++i, pos += n + 1)
        Insert(pos, separator);
}

void CStringSP::InsertGroupSeparators(int n, WCHAR separator)
{
    int length = GetLength();
    if (n <= 0 || length <= n)
        return;
    int count = length / n;
    // Groups are counted from the right, so the first one takes the remainder: 1234567 with n 3
    // starts at 7 % 3 = 1, continues at 5 and becomes 1,234,567.
    for (int i = 0, pos = length % n; i < count; ++i, pos += n + 1)
        Insert(pos, separator);
}

double CStringSP::ToDouble()
{
    // This edits the string itself, so the commas are gone after the call. Text that does not
    // start with a number gives 0.
    Remove(L',');
    return _wtof(*this);
}

// Cuts at the first delimiter: "a=b=c" leaves "a" in head and "b=c" in this string. Without a
// delimiter, head receives the whole text and this string stays as it was, so a loop must stop on
// FALSE.
BOOL CStringSP::SplitAt(CString& head, const WCHAR* delimiter)
{
    int at = delimiter && *delimiter ? Find(delimiter) : -1;
    if (at < 0) {
        head = *this;
        return FALSE;
    }
    head = Left(at);
    CString::operator=(Mid(at + static_cast<int>(wcslen(delimiter))));
    return TRUE;
}

BOOL CStringSP::SplitAt(CString& head, WCHAR delimiter)
{
    WCHAR text[2] = {delimiter, 0};
    return SplitAt(head, text);
}

// Parts are appended to what the array already holds. Empty parts are kept, so "a,,b" gives "a",
// "" and "b", and an empty string gives one empty part.
void CStringSP::Split(CStringArray& parts, const WCHAR* delimiter) const
{
    if (!delimiter || !*delimiter) {
        parts.Add(*this);
        return;
    }
    int step = static_cast<int>(wcslen(delimiter));
    int start = 0;
    for (;;) {
        int at = Find(delimiter, start);
        if (at < 0) {
            parts.Add(Mid(start));
            return;
        }
        parts.Add(Mid(start, at - start));
        start = at + step;
    }
}

void CStringSP::Split(CStringArray& parts, WCHAR delimiter) const
{
    WCHAR text[2] = {delimiter, 0};
    Split(parts, text);
}

void CStringSP::Truncate(int n)
{
    if (n <= 0)
        Empty();
    else if (n < GetLength())
        CString::Truncate(n);
}

int CStringSP::FindNoCase(const WCHAR* text) const
{
    if (!text)
        return -1;
    CString haystack(*this), needle(text);
    haystack.MakeLower();
    needle.MakeLower();
    return haystack.Find(needle);
}

// ---- CCurrentDirectoryChange -------------------------------------------------------------

BOOL CCurrentDirectoryChange::ChangeTo(const WCHAR* filePath)
{
    // Going back first means the folder saved below is the one from before the earlier change, not
    // the one that change had set.
    Restore();
    if (!filePath)
        return FALSE;
    WCHAR current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    m_strSavedDir = current;
    WCHAR drive[_MAX_DRIVE], dir[_MAX_DIR], folder[MAX_PATH];
    // Only the folder part is used, and a last element without a closing separator counts as a
    // file name: "C:\data\a.txt" leads to "C:\data\". A bare file name gives an empty folder and
    // no change.
    _wsplitpath(filePath, drive, dir, nullptr, nullptr);
    _wmakepath(folder, drive, dir, nullptr, nullptr);
    if (folder[0])
        ::SetCurrentDirectoryW(folder);
    return TRUE;
}

BOOL CCurrentDirectoryChange::Restore()
{
    if (!m_strSavedDir.IsEmpty()) {
        ::SetCurrentDirectoryW(m_strSavedDir);
        // The empty string marks that nothing is pending, which makes a second Restore harmless.
        m_strSavedDir.Empty();
    }
    return TRUE;
}

// ---- DrawCompatibleBitmap -----------------------------------------------------------------

DrawCompatibleBitmap::~DrawCompatibleBitmap()
{
    // End must come first, because GDI does not delete a bitmap that is still selected into a DC.
    End();
    m_bitmap.DeleteObject();
}

BOOL DrawCompatibleBitmap::Begin(CDC* reference, CBitmap* bitmap)
{
    if (!bitmap || !bitmap->GetSafeHandle())
        return FALSE;
    End();
    if (!m_dc.CreateCompatibleDC(reference))
        return FALSE;
    // The bitmap stays the caller's: it is not attached to m_bitmap, so neither End nor the
    // destructor deletes it.
    m_pOldObject = ::SelectObject(m_dc.GetSafeHdc(), bitmap->GetSafeHandle());
    m_bActive = TRUE;
    return TRUE;
}

BOOL DrawCompatibleBitmap::Begin(CDC* reference, int width, int height)
{
    End();
    if (!m_dc.CreateCompatibleDC(reference))
        return FALSE;
    m_bitmap.DeleteObject();
    // The bitmap is made from the reference or screen DC because a new memory DC holds a
    // monochrome one, and a bitmap compatible with that would have no colours.
    HDC refDC = reference ? reference->GetSafeHdc() : nullptr;
    HDC screen = refDC ? nullptr : ::GetDC(nullptr);
    HBITMAP bitmap = ::CreateCompatibleBitmap(refDC ? refDC : screen, width, height);
    if (screen)
        ::ReleaseDC(nullptr, screen);
    if (!bitmap) {
        // m_bActive is still FALSE here, so End would return early and the DC has to be deleted on
        // the spot.
        m_dc.DeleteDC();
        return FALSE;
    }
    // m_bitmap owns this bitmap and End leaves it alone, so the picture outlives the drawing until
    // the next sized Begin or the destructor.
    m_bitmap.Attach(bitmap);
    m_pOldObject = ::SelectObject(m_dc.GetSafeHdc(), bitmap);
    m_bActive = TRUE;
    return TRUE;
}

void DrawCompatibleBitmap::End()
{
    if (!m_bActive)
        return;
    ::SelectObject(m_dc.GetSafeHdc(), m_pOldObject);
    m_dc.DeleteDC();
    m_pOldObject = nullptr;
    m_bActive = FALSE;
}

// ---- notification and drag scrolling -----------------------------------------------------

LRESULT SendNotifyToParent(HWND window, NMHDR* header, UINT code)
{
    if (!window || !header)
        return 0;
    HWND parent = ::GetParent(window);
    if (!parent)
        return 0;
    header->hwndFrom = window;
    header->idFrom = static_cast<UINT_PTR>(::GetDlgCtrlID(window));
    header->code = code;
    // The parent gets the header's own address, so a caller can pass the head of a larger
    // structure and read fields the parent filled in. SendMessageW waits for the answer, so a
    // local variable will do.
    return ::SendMessageW(parent, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

namespace {
void DecideDirection(HWND window, int bar, bool before, bool after, UINT message, DragScrollMessage* out)
{
    if (!before && !after)
        return;
    int minPos = 0, maxPos = 0;
    ::GetScrollRange(window, bar, &minPos, &maxPos);
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_PAGE;
    ::GetScrollInfo(window, bar, &info);
    int pos = ::GetScrollPos(window, bar);
    // With a wide margin a point can count as near both edges; scrolling back then wins unless the
    // bar is already at its start. SB_LINEUP and SB_LINEDOWN have the same values as SB_LINELEFT
    // and SB_LINERIGHT, so they serve both bars.
    if (before && pos > minPos) {
        out->send = TRUE;
        out->wParam = SB_LINEUP;
    } else if (after && pos <= maxPos - static_cast<int>(info.nPage)) {
        // The page shortens the reachable range: with 0 to 99 and a page of 10 the last position
        // is 90, so 89 still sends a message and 90 does not.
        out->send = TRUE;
        out->wParam = SB_LINEDOWN;
    }
    if (out->send) {
        out->message = message;
        // Windows here scroll with their own bars; no separate scroll-bar control serves them.
        out->scrollBar = nullptr;
    }
}
}  // namespace

void GetDragScrollMessages(HWND window, int x, int y, int margin, DragScrollMessage* horizontal,
                           DragScrollMessage* vertical)
{
    if (!horizontal || !vertical)
        return;
    *horizontal = DragScrollMessage{};
    *vertical = DragScrollMessage{};
    RECT client{};
    if (!window || !::GetClientRect(window, &client))
        return;
    POINT pt = {x, y};
    if (!::PtInRect(&client, pt))
        return;
    // Only the band between inner and the client edge scrolls. For a 200 x 100 client and margin
    // 20, the point (190, 50) scrolls horizontally, while (190, 90) is in a corner and can scroll
    // both ways.
    RECT inner = {client.left + margin, client.top + margin, client.right - margin, client.bottom - margin};
    if (::PtInRect(&inner, pt))
        return;
    DecideDirection(window, SB_HORZ, x < inner.left, x >= inner.right, WM_HSCROLL, horizontal);
    DecideDirection(window, SB_VERT, y < inner.top, y >= inner.bottom, WM_VSCROLL, vertical);
}

BOOL DragAutoScroll(HWND window, int x, int y, int margin)
{
    DragScrollMessage horizontal, vertical;
    GetDragScrollMessages(window, x, y, margin, &horizontal, &vertical);
    BOOL sent = FALSE;
    // Each call scrolls at most one line per direction, so the caller repeats it for as long as
    // the drag stays in the band.
    for (const DragScrollMessage* m : {&horizontal, &vertical}) {
        if (!m->send)
            continue;
        ::SendMessageW(window, m->message, m->wParam, reinterpret_cast<LPARAM>(m->scrollBar));
        sent = TRUE;
    }
    return sent;
}

// ---- paths ----------------------------------------------------------------------------------

namespace {
bool IsSeparator(WCHAR c) { return c == L'\\' || c == L'/'; }
}  // namespace

// The buffer behind path must have room for both texts, one added backslash and the terminator,
// since no size is passed in.
BOOL AppendPathPart(WCHAR* path, const WCHAR* component)
{
    if (!path || !component)
        return FALSE;
    if (!*component)
        return TRUE;
    size_t n = wcslen(path);
    // A path whose last element has a name part (no closing separator), or a bare drive such
    // as "C:", takes one backslash before the component.
    if (n > 0 && !IsSeparator(path[n - 1]))
        wcscat(path, L"\\");
    if (IsSeparator(component[0]))
        ++component;
    wcscat(path, component);
    return TRUE;
}

BOOL AppendPathPartString(CString& path, const WCHAR* component)
{
    if (!component)
        return FALSE;
    WCHAR work[MAX_PATH * 2] = {};
    wcsncpy(work, path, MAX_PATH);
    work[MAX_PATH] = 0;
    // The 2 covers a possible backslash and the terminator. path is assigned only after success,
    // so a component that does not fit leaves it unchanged.
    if (wcslen(work) + wcslen(component) + 2 > sizeof(work) / sizeof(work[0]))
        return FALSE;
    if (!AppendPathPart(work, component))
        return FALSE;
    path = work;
    return TRUE;
}

BOOL RemoveTrailingBackslash(WCHAR* path)
{
    if (!path || !*path)
        return FALSE;
    size_t n = wcslen(path);
    // One separator of either kind is removed, so "C:\" becomes "C:"; AppendPathPart puts the
    // backslash back when it adds a component.
    if (IsSeparator(path[n - 1]))
        path[n - 1] = 0;
    return TRUE;
}

// ---- folder browser ---------------------------------------------------------------------

namespace {
// The start folder of the folder dialog; shared by every call, so one dialog at a time.
WCHAR g_browseStartFolder[MAX_PATH + 1];

int BrowseForFolderCallback(HWND hwnd, UINT msg, LPARAM, LPARAM)
{
    // The dialog window exists only from this message on, so the start folder cannot be selected
    // earlier. TRUE says that the last argument is a path text and not an item list.
    if (msg == BFFM_INITIALIZED)
        ::SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(g_browseStartFolder));
    return 0;
}
}  // namespace

// path is both input and output: it names the start folder, then receives the choice, and is
// emptied on cancel. It needs room for MAX_PATH characters, which SHGetPathFromIDListW may fill.
BOOL BrowseForFolder(HWND owner, WCHAR* path, const WCHAR* title)
{
    if (!path)
        return FALSE;
    IMalloc* allocator = nullptr;
    if (FAILED(::SHGetMalloc(&allocator)) || !allocator)
        return FALSE;
    wcsncpy(g_browseStartFolder, path, MAX_PATH);
    g_browseStartFolder[MAX_PATH] = 0;
    WCHAR display[MAX_PATH] = {};
    BROWSEINFOW bi{};
    bi.hwndOwner = owner;
    bi.pszDisplayName = display;
    bi.lpszTitle = title;
    // The new dialog style needs COM to be initialised on the calling thread.
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bi.lpfn = BrowseForFolderCallback;
    PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&bi);
    if (!chosen) {
        path[0] = 0;
        allocator->Release();
        return FALSE;
    }
    ::SHGetPathFromIDListW(chosen, path);
    // The shell allocated the item list, so it must be freed through the shell's allocator, before
    // that is released.
    allocator->Free(chosen);
    allocator->Release();
    return TRUE;
}

BOOL BrowseForFolderString(HWND owner, CString& path, const WCHAR* title)
{
    WCHAR work[MAX_PATH] = {};
    wcsncpy(work, path, MAX_PATH - 1);
    // The dialog works on a copy, so a cancel leaves the caller's string as it was.
    if (!BrowseForFolder(owner, work, title))
        return FALSE;
    path = work;
    return TRUE;
}

// ---- numbers ------------------------------------------------------------------------------

DWORD ParseHexW(const WCHAR* text)
{
    if (text == nullptr)
        return 0;
    size_t len = wcslen(text);
    // Only the last eight characters count, which keeps the shift below at 28 bits or less:
    // "123456789" is read as 23456789.
    size_t count = len < 8 ? len : 8;
    DWORD value = 0;
    for (size_t i = 0; i < count; ++i) {
        // i counts from the last character (lowest four bits) leftwards.
        unsigned char c = static_cast<unsigned char>(text[len - 1 - i] & 0xFF);
        // A character that is no hex digit counts as 0 but keeps its place, so "0x1F" gives 0x1F
        // and "1G2" gives 0x102.
        DWORD digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        value |= digit << (4 * i);
    }
    return value;
}

DWORD ParseHexNumber(const WCHAR* text)
{
    return ParseHexW(text);
}

int MulDivRoundMin1(int a, int b, int c)
{
    if (a < 0.0001)
        return 1;
    // The first argument is the divisor: (4, 10, 3) gives 30 / 4 = 7.5, rounded to 8. Multiplying
    // as doubles avoids an int overflow in the product.
    double quotient = double(b) * double(c) / double(a);
    if (quotient < 0.0001)
        return 1;
    int result = static_cast<int>(std::floor(quotient + 0.5));
    return result < 1 ? 1 : result;
}

double FitScale(const DoubleRect& first, const DoubleRect& second)
{
    double fw = std::fabs(first.right - first.left), fh = std::fabs(first.bottom - first.top);
    double sw = std::fabs(second.right - second.left), sh = std::fabs(second.bottom - second.top);
    // The smaller ratio makes both sides fit: 200 x 100 into 100 x 80 gives 0.5 and 0.8, so 0.5. A
    // side of almost no length has no usable ratio and leaves the decision to the other; if both
    // are that short, the result is 1.
    double wr = fw <= 0.0001 ? 1.0 : sw / fw;
    double hr = fh <= 0.0001 ? 1.0 : sh / fh;
    if (fw <= 0.0001)
        return hr;
    if (fh <= 0.0001)
        return wr;
    return wr < hr ? wr : hr;
}
