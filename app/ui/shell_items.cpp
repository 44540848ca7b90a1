/*
 * Turns paths into shell objects and back, and holds small GDI helpers for bitmaps and text. Work
 * on a path starts in CShellPidl::FromPath, where the desktop folder parses it into an item ID
 * list; GetParentFolder splits that list into a bound parent folder and a last item, from which
 * attributes and display names are read. Lists come from the shell allocator in m_pMalloc, and a
 * caller frees the copies it is handed. ShortCutKeyProc reuses one link object for reading and
 * writing shortcuts. CResInfo owns the bitmaps it loads or cuts, and TextDrawRect puts the device
 * context's state back after drawing.
 */
#include "app/ui/shell_items.h"

#include <cstring>
#include <cwchar>

#include "app/ui/file_name.h"
#include "platform/base/codepage.h"
#include "platform/base/crtstring.h"
#include "platform/com/com.h"
#include "platform/kernel/process.h"

#ifndef STGM_READ
#define STGM_READ 0x00000000L
#endif

// ---- ShortCutKeyProc ----------------------------------------------------------------------

ShortCutKeyProc::ShortCutKeyProc()
{
    HRESULT hr = ::CoInitialize(nullptr);
    if (hr == E_UNEXPECTED || hr == E_OUTOFMEMORY || hr == E_INVALIDARG)
        return;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&m_pLink))) ||
        !m_pLink) {
        m_pLink = nullptr;
        ::CoUninitialize();
        return;
    }
    // The file interface belongs to the same link object, so what Load reads is seen through
    // m_pLink and what is set there is written by Save.
    if (FAILED(m_pLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&m_pFile))) || !m_pFile) {
        m_pFile = nullptr;
        m_pLink->Release();
        m_pLink = nullptr;
        ::CoUninitialize();
        return;
    }
    // Set only once both interfaces are held; Resolve and Create test this flag alone before they
    // use m_pLink and m_pFile.
    m_bReady = TRUE;
}

ShortCutKeyProc::~ShortCutKeyProc()
{
    // Both interfaces are released before COM is shut down, since the code behind them may be
    // unloaded with it.
    if (m_pFile)
        m_pFile->Release();
    if (m_pLink)
        m_pLink->Release();
    if (m_bReady)
        ::CoUninitialize();
}

// Loads the shortcut into the link object and reads its target back. With `resolve` FALSE the
// stored path is returned without a search for a moved target; `window` and `flags` matter only to
// that search. `target` is emptied first, so a failure leaves it empty.
BOOL ShortCutKeyProc::Resolve(HWND window, const WCHAR* shortcut, CString& target, BOOL resolve, DWORD flags)
{
    target.Empty();
    if (!m_bReady || !shortcut)
        return FALSE;
    if (FAILED(m_pFile->Load(shortcut, STGM_READ)))
        return FALSE;
    if (resolve && FAILED(m_pLink->Resolve(window, flags)))
        return FALSE;
    WCHAR path[MAX_PATH] = {};
    // A link without a file path is answered with S_FALSE, which counts as success here, so TRUE
    // can come with an empty target.
    if (FAILED(m_pLink->GetPath(path, MAX_PATH, nullptr, 0)))
        return FALSE;
    target = path;
    return TRUE;
}

// Only a failing SetPath or Save makes the call fail; the results of the other setters are
// ignored.
BOOL ShortCutKeyProc::Create(const WCHAR* shortcut, const WCHAR* target, const WCHAR* description,
                             const WCHAR* arguments, const WCHAR* workingFolder, const WCHAR* iconFile, int iconIndex,
                             int showCommand)
{
    if (!m_bReady || !shortcut || !target)
        return FALSE;
    if (FAILED(m_pLink->SetPath(target)))
        return FALSE;
    // Each optional field is set even when the caller passed null, because the link object is
    // reused and would otherwise keep what an earlier Load or Create left in it.
    m_pLink->SetDescription(description ? description : L"");
    m_pLink->SetArguments(arguments ? arguments : L"");
    m_pLink->SetWorkingDirectory(workingFolder ? workingFolder : L"");
    m_pLink->SetIconLocation(iconFile ? iconFile : L"", iconIndex);
    m_pLink->SetShowCmd(showCommand);
    if (FAILED(m_pFile->Save(shortcut, TRUE)))
        return FALSE;
    m_strSavedPath = shortcut;
    return TRUE;
}

BOOL IsShortcutFile(const WCHAR* path)
{
    if (!path)
        return FALSE;
    CFileName file(path);
    return _wcsicmp(file.GetExtension(), L"lnk") == 0;
}

// Builds a file name from the item's display name, dropping the characters IsValidFileName
// refuses. The path must name an item the shell can find, as both lookups parse it. On input
// *attributes is the mask of the flags asked for, on output the flags found.
BOOL MakeShortcutName(const WCHAR* path, CString& name, ULONG* attributes)
{
    name.Empty();
    if (!path)
        return FALSE;
    CShellPidl shell;
    ULONG dummy = 0;
    if (!shell.GetAttributes(path, attributes ? attributes : &dummy))
        return FALSE;
    CString display;
    if (!shell.GetDisplayName(path, SHGDN_NORMAL, display))
        return FALSE;
    for (int i = 0; i < display.GetLength(); ++i) {
        WCHAR c[2] = {display[i], 0};
        if (IsValidFileName(c))
            name += c[0];
    }
    // Tested before the extension is added; afterwards a name whose characters were all dropped
    // would no longer be empty.
    if (name.IsEmpty())
        return FALSE;
    name += L".lnk";
    return TRUE;
}

// ---- CShellPidl -------------------------------------------------------------------------------

CShellPidl::CShellPidl()
{
    // Without the allocator Alloc returns null and Free does nothing, so the methods that build
    // lists report failure through their null results.
    if (FAILED(::SHGetMalloc(&m_pMalloc)))
        m_pMalloc = nullptr;
}

CShellPidl::~CShellPidl()
{
    if (m_pMalloc)
        m_pMalloc->Release();
}

// An item ID list is a run of records, each starting with its own size in bytes, closed by a
// record of size 0. Null is returned at the closing record, so loops can stop on null. With
// records of 20 and 30 bytes, Next goes from offset 0 to 20, then finds size 0 at offset 50.
LPITEMIDLIST CShellPidl::Next(LPCITEMIDLIST item) const
{
    if (!item || item->mkid.cb == 0)
        return nullptr;
    auto* next = reinterpret_cast<LPITEMIDLIST>(reinterpret_cast<BYTE*>(const_cast<ITEMIDLIST*>(item)) + item->mkid.cb);
    return next->mkid.cb == 0 ? nullptr : next;
}

UINT CShellPidl::GetSize(LPCITEMIDLIST list) const
{
    if (!list)
        return 0;
    // Starts with the two bytes of the closing size field: records of 20 and 30 bytes give 52, an
    // empty list gives 2.
    UINT size = sizeof(USHORT);
    for (LPCITEMIDLIST p = list; p && p->mkid.cb; p = Next(p))
        size += p->mkid.cb;
    return size;
}

// The memory is zeroed, which Concat, CopyFirst and Compare rely on: they copy records only and
// leave the closing zero size to this call.
LPITEMIDLIST CShellPidl::Alloc(UINT bytes)
{
    if (!m_pMalloc || bytes == 0)
        return nullptr;
    void* memory = m_pMalloc->Alloc(bytes);
    if (memory)
        memset(memory, 0, bytes);
    return static_cast<LPITEMIDLIST>(memory);
}

void CShellPidl::Free(void* memory)
{
    if (memory && m_pMalloc)
        m_pMalloc->Free(memory);
}

LPITEMIDLIST CShellPidl::Concat(LPCITEMIDLIST first, LPCITEMIDLIST second)
{
    // The closing size of each list is left out and one is added for the result: lists of 52 and
    // 32 bytes give 50 + 30 + 2 = 82. A null list counts as empty, and neither input is changed.
    UINT a = first ? GetSize(first) - sizeof(USHORT) : 0;
    UINT b = second ? GetSize(second) - sizeof(USHORT) : 0;
    LPITEMIDLIST list = Alloc(a + b + sizeof(USHORT));
    if (!list)
        return nullptr;
    if (a)
        memcpy(list, first, a);
    if (b)
        memcpy(reinterpret_cast<BYTE*>(list) + a, second, b);
    return list;
}

// Makes a list of its own from the first record only, whatever follows it; the caller frees it.
LPITEMIDLIST CShellPidl::CopyFirst(LPCITEMIDLIST item)
{
    if (!item)
        return nullptr;
    UINT cb = item->mkid.cb;
    LPITEMIDLIST list = Alloc(cb + sizeof(USHORT));
    if (list && cb)
        memcpy(list, item, cb);
    return list;
}

LPITEMIDLIST CShellPidl::Copy(LPCITEMIDLIST list)
{
    if (!list)
        return nullptr;
    UINT size = GetSize(list);
    LPITEMIDLIST copy = Alloc(size);
    if (copy)
        memcpy(copy, list, size);
    return copy;
}

// Returns a pointer into `list`, not a copy, so it must not be freed and lasts no longer than the
// list.
LPITEMIDLIST CShellPidl::GetLast(LPCITEMIDLIST list) const
{
    if (!list || list->mkid.cb == 0)
        return nullptr;
    LPCITEMIDLIST last = list;
    for (LPCITEMIDLIST p = Next(list); p; p = Next(p))
        last = p;
    return const_cast<LPITEMIDLIST>(last);
}

// Shortens `list` in place and returns the same pointer. A list with no record stays as it is and
// gives a null *last.
LPITEMIDLIST CShellPidl::SplitLast(LPITEMIDLIST list, LPITEMIDLIST* last)
{
    LPITEMIDLIST item = GetLast(list);
    // The copy has to be taken before the cut, because zeroing the record's size field is what
    // ends the list there. Records of 20 and 30 bytes leave a list of 22 bytes and a copy of 32.
    if (last)
        *last = item ? CopyFirst(item) : nullptr;
    if (item)
        item->mkid.cb = 0;
    return list;
}

// The list returned is absolute, counted from the desktop, and belongs to the caller, who releases
// it with Free.
LPITEMIDLIST CShellPidl::FromPath(const WCHAR* path)
{
    if (!path)
        return nullptr;
    WCHAR normal[MAX_PATH + 2] = {};
    NormalizeFolderPath(path, normal);
    IShellFolder* desktop = nullptr;
    if (FAILED(::SHGetDesktopFolder(&desktop)) || !desktop)
        return nullptr;
    PIDLIST_RELATIVE pidl = nullptr;
    ULONG eaten = 0;
    HRESULT hr = desktop->ParseDisplayName(nullptr, nullptr, normal, &eaten, &pidl, nullptr);
    desktop->Release();
    return SUCCEEDED(hr) ? pidl : nullptr;
}

// On success the caller owns *folder and the lists it asked for; a list it did not ask for is
// freed here. On failure both lists are freed and *parentList and *lastItem are not written.
BOOL CShellPidl::GetParentFolder(const WCHAR* path, IShellFolder** folder, LPITEMIDLIST* parentList,
                                 LPITEMIDLIST* lastItem)
{
    if (!folder)
        return FALSE;
    *folder = nullptr;
    LPITEMIDLIST list = FromPath(path);
    if (!list)
        return FALSE;
    LPITEMIDLIST last = nullptr;
    SplitLast(list, &last);
    IShellFolder* desktop = nullptr;
    // `last` is null when the path is the desktop itself, which has no parent, or when the copy
    // could not be allocated.
    BOOL ok = SUCCEEDED(::SHGetDesktopFolder(&desktop)) && desktop && last;
    if (ok) {
        // An empty remainder means the parent is the desktop, so its reference is handed over and
        // the pointer cleared to keep the release below from dropping it.
        if (list->mkid.cb == 0) {
            *folder = desktop;   // the item sits on the desktop itself
            desktop = nullptr;
        } else {
            ok = SUCCEEDED(desktop->BindToObject(list, nullptr, IID_IShellFolder, reinterpret_cast<void**>(folder))) &&
                 *folder;
        }
    }
    if (desktop)
        desktop->Release();
    if (ok && parentList)
        *parentList = list;
    else
        Free(list);
    if (ok && lastItem)
        *lastItem = last;
    else
        Free(last);
    return ok;
}

BOOL CShellPidl::GetAttributes(const WCHAR* path, ULONG* attributes)
{
    if (!attributes)
        return FALSE;
    IShellFolder* folder = nullptr;
    LPITEMIDLIST last = nullptr;
    if (!GetParentFolder(path, &folder, nullptr, &last))
        return FALSE;
    // GetAttributesOf wants items relative to the folder, which the single-record list `last` is.
    PCUITEMID_CHILD items[1] = {last};
    BOOL ok = SUCCEEDED(folder->GetAttributesOf(1, items, attributes));
    folder->Release();
    Free(last);
    return ok;
}

BOOL CShellPidl::GetDisplayName(const WCHAR* path, DWORD flags, CString& text)
{
    IShellFolder* folder = nullptr;
    LPITEMIDLIST last = nullptr;
    if (!GetParentFolder(path, &folder, nullptr, &last))
        return FALSE;
    STRRET name{};
    BOOL ok = SUCCEEDED(folder->GetDisplayNameOf(last, flags, &name));
    if (ok) {
        // The folder chooses how it hands the name back: as an allocated wide string the caller
        // must free, as an offset in bytes into the item itself, or inside the STRRET structure.
        switch (name.uType) {
        case STRRET_WSTR:
            text = name.pOleStr ? name.pOleStr : L"";
            ::CoTaskMemFree(name.pOleStr);
            break;
        case STRRET_OFFSET:
            text = CString(reinterpret_cast<const char*>(last) + name.uOffset);
            break;
        case STRRET_CSTR:
            text = CString(name.cStr);
            break;
        default:
            ok = FALSE;
        }
    }
    folder->Release();
    // Freed after the switch, because the STRRET_OFFSET form reads the name out of this item.
    Free(last);
    return ok;
}

BOOL CShellPidl::GetPath(LPCITEMIDLIST list, CString& text)
{
    WCHAR path[MAX_PATH] = {};
    // Fails for items that are not part of the file system, such as virtual folders; `text` then
    // keeps its value.
    if (!list || !::SHGetPathFromIDListW(list, path))
        return FALSE;
    text = path;
    return TRUE;
}

BOOL CShellPidl::Execute(HWND window, const WCHAR* path, const WCHAR* verb)
{
    LPITEMIDLIST list = FromPath(path);
    if (!list)
        return FALSE;
    // The item goes to the shell as an item ID list; no command line is built from its name.
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // The two flags make the shell use lpIDList as the item and look the verb up under lpClass
    // instead of under the item's own type.
    info.fMask = SEE_MASK_IDLIST | SEE_MASK_CLASSNAME;
    info.hwnd = window;
    info.lpVerb = verb;
    info.lpIDList = list;
    info.lpClass = L"folder";
    info.nShow = SW_SHOWNORMAL;
    BOOL ok = ::ShellExecuteExW(&info);
    Free(list);
    return ok;
}

BOOL CShellPidl::Explore(HWND window, const WCHAR* path) { return Execute(window, path, L"explore"); }

BOOL CShellPidl::Open(HWND window, const WCHAR* path) { return Execute(window, path, L"open"); }

// Walks both lists in step and compares ever longer heads of them. For A B C and A B D the heads A
// and A B match and the third differs, giving 3 with A B in *common. When one list is the start of
// the other, *common stays null.
int CShellPidl::Compare(LPCITEMIDLIST first, LPCITEMIDLIST second, LPITEMIDLIST* common)
{
    if (common)
        *common = nullptr;
    if (!first || !second || !m_pMalloc)
        return 255;
    IShellFolder* desktop = nullptr;
    if (FAILED(::SHGetDesktopFolder(&desktop)) || !desktop)
        return 255;
    int result = 255;
    // Kept apart for each list, since records the shell holds equal may differ in length.
    UINT prefixA = 0, prefixB = 0;   // bytes of the records compared so far
    LPCITEMIDLIST a = first->mkid.cb ? first : nullptr, b = second->mkid.cb ? second : nullptr;
    for (;;) {
        if (!a || !b) {
            result = !a && !b ? 0 : a ? 1 : 2;
            break;
        }
        // Both lists cut after the current record, compared as whole lists.
        UINT lenA = prefixA + a->mkid.cb, lenB = prefixB + b->mkid.cb;
        LPITEMIDLIST headA = Alloc(lenA + sizeof(USHORT)), headB = Alloc(lenB + sizeof(USHORT));
        if (!headA || !headB) {
            Free(headA);
            Free(headB);
            break;
        }
        memcpy(headA, first, lenA);
        memcpy(headB, second, lenB);
        HRESULT hr = desktop->CompareIDs(0, headA, headB);
        Free(headA);
        Free(headB);
        if (FAILED(hr)) {
            break;
        }
        // CompareIDs puts a signed order into the low 16 bits of its result; just zero or not zero
        // matters here.
        if (static_cast<short>(HRESULT_CODE(hr)) != 0) {
            if (common && prefixA) {
                *common = Alloc(prefixA + sizeof(USHORT));
                if (*common)
                    memcpy(*common, first, prefixA);
            }
            result = 3;
            break;
        }
        prefixA = lenA;
        prefixB = lenB;
        a = Next(a);
        b = Next(b);
    }
    desktop->Release();
    return result;
}

BOOL GetSpecialFolder(HWND window, CString& text, int csidl, BOOL create)
{
    WCHAR path[MAX_PATH] = {};
    if (!::SHGetSpecialFolderPathW(window, path, csidl, create))
        return FALSE;
    text = path;
    return TRUE;
}

// The image list belongs to the system and must not be destroyed by the caller. The path only
// gives the shell something to answer for.
HIMAGELIST GetSystemImageListSmall(BOOL small)
{
    SHFILEINFOW info{};
    return reinterpret_cast<HIMAGELIST>(
        ::SHGetFileInfoW(L"C:\\", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | (small ? SHGFI_SMALLICON : 0)));
}

// The index refers to the system image list; -1 stands for a null path or a failed query.
int GetIconIndex(const WCHAR* path, UINT flags)
{
    if (!path)
        return -1;
    SHFILEINFOW info{};
    if (!::SHGetFileInfoW(path, 0, &info, sizeof(info), SHGFI_SYSICONINDEX | flags))
        return -1;
    return info.iIcon;
}

// ---- CResInfo ---------------------------------------------------------------------------

BOOL CResInfo::AddEntry(int id, HBITMAP bitmap)
{
    // realloc may move the array, so pointers from Find do not outlive an added entry. The result
    // goes into `grown` first: on failure the old entries stay valid and the caller still owns
    // `bitmap`.
    Entry* grown = static_cast<Entry*>(realloc(m_pEntries, sizeof(Entry) * static_cast<size_t>(m_nCount + 1)));
    if (!grown)
        return FALSE;
    m_pEntries = grown;
    Entry& e = m_pEntries[m_nCount];
    // Zeroing leaves notOwned FALSE, so Clear deletes the bitmap, and leaves biBitCount 0, which
    // makes GetDIBits fill in the header alone and no colour table.
    memset(&e, 0, sizeof(e));
    e.id = id;
    e.bitmap = bitmap;
    e.info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    HDC screen = ::GetDC(nullptr);
    ::GetDIBits(screen, bitmap, 0, 0, nullptr, &e.info, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, screen);
    ++m_nCount;
    return TRUE;
}

// An id may be added twice: Find then returns the earlier entry, while Clear still deletes both
// bitmaps.
BOOL CResInfo::LoadBitmap(int id, HINSTANCE module)
{
    HINSTANCE from = module ? module : AfxGetResourceHandle();
    HBITMAP bitmap = static_cast<HBITMAP>(::LoadImageW(from, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, 0));
    if (!bitmap)
        return FALSE;
    if (!AddEntry(id, bitmap)) {
        ::DeleteObject(bitmap);
        return FALSE;
    }
    return TRUE;
}

// Copies the rectangle into a new bitmap, so `source` stays the caller's. A rectangle from 10,20
// to 42,36 gives a part of 32 x 16 pixels.
BOOL CResInfo::AddBitmapPart(int id, HBITMAP source, const RECT* rect)
{
    if (!source || !rect || rect->right <= rect->left || rect->bottom <= rect->top)
        return FALSE;
    int w = rect->right - rect->left, h = rect->bottom - rect->top;
    HDC screen = ::GetDC(nullptr);
    HDC from = ::CreateCompatibleDC(screen), to = ::CreateCompatibleDC(screen);
    HBITMAP part = ::CreateCompatibleBitmap(screen, w, h);
    BOOL ok = from && to && part;
    if (ok) {
        HGDIOBJ oldFrom = ::SelectObject(from, source), oldTo = ::SelectObject(to, part);
        ok = ::BitBlt(to, 0, 0, w, h, from, rect->left, rect->top, SRCCOPY);
        ::SelectObject(from, oldFrom);
        ::SelectObject(to, oldTo);
    }
    if (from)
        ::DeleteDC(from);
    if (to)
        ::DeleteDC(to);
    ::ReleaseDC(nullptr, screen);
    if (!ok || !AddEntry(id, part)) {
        if (part)
            ::DeleteObject(part);
        return FALSE;
    }
    return TRUE;
}

const CResInfo::Entry* CResInfo::Find(int id) const
{
    for (int i = 0; i < m_nCount; ++i)
        if (m_pEntries[i].id == id)
            return &m_pEntries[i];
    return nullptr;
}

HBITMAP CResInfo::GetBitmap(int id) const
{
    const Entry* e = Find(id);
    return e ? e->bitmap : nullptr;
}

int CResInfo::GetWidth(int id) const
{
    const Entry* e = Find(id);
    return e ? e->info.bmiHeader.biWidth : 0;
}

int CResInfo::GetHeight(int id) const
{
    const Entry* e = Find(id);
    if (!e)
        return 0;
    // A negative height marks a bitmap stored from the top row down, so the sign is dropped.
    LONG h = e->info.bmiHeader.biHeight;
    return h < 0 ? -h : h;
}

void CResInfo::Clear()
{
    for (int i = 0; i < m_nCount; ++i)
        if (!m_pEntries[i].notOwned && m_pEntries[i].bitmap)
            ::DeleteObject(m_pEntries[i].bitmap);
    // With the pointer and count reset the object can be filled again, as realloc on null
    // allocates anew.
    free(m_pEntries);
    m_pEntries = nullptr;
    m_nCount = 0;
}

// ---- TextDrawRect -----------------------------------------------------------------------------

void TextDrawRect::Draw(CDC* dc)
{
    if (!dc || !dc->GetSafeHdc() || !m_bVisible)
        return;
    // The font is selected around the virtual DrawText, so an override draws with it too. Without
    // an own font the context's current one is used.
    CFont* old = m_bFontSet ? dc->SelectObject(&m_font) : nullptr;
    DrawText(dc);
    if (old)
        dc->SelectObject(old);
}

void TextDrawRect::DrawText(CDC* dc)
{
    if (!dc || !dc->GetSafeHdc() || (m_style.flags & TDR_HIDDEN))
        return;
    RECT r = (m_style.flags & TDR_OWNRECT) ? m_style.rect : static_cast<RECT>(*this);
    int oldMode = dc->SetBkMode(TRANSPARENT);
    COLORREF oldColor = dc->GetTextColor();
    RECT textRect = r;
    // The shadow is drawn first so that the main text lies over it. For a corner at 10,10 the
    // shadow goes to 11,11; with TDR_MOVETEXT the shadow stays at 10,10 and the text goes to
    // 11,11.
    if (m_style.flags & TDR_SHADOW) {
        RECT shadowRect = r;
        if (m_style.flags & TDR_MOVETEXT)
            ::OffsetRect(&textRect, 1, 1);
        else
            ::OffsetRect(&shadowRect, 1, 1);
        dc->SetTextColor(m_style.shadowColor);
        dc->DrawText(m_strText, &shadowRect, m_style.format);
    }
    dc->SetTextColor(m_style.textColor);
    dc->DrawText(m_strText, &textRect, m_style.format);
    dc->SetTextColor(oldColor);
    dc->SetBkMode(oldMode);
}

BOOL TextDrawRect::SetFont(const LOGFONTW* font)
{
    if (!font)
        return FALSE;
    // The old font must go before the CFont can take a new one. If creation then fails, m_bFontSet
    // is FALSE and Draw falls back to the context's font.
    m_font.DeleteObject();
    m_bFontSet = m_font.CreateFontIndirect(font);
    return m_bFontSet;
}

// Builds an own font from the window's description instead of sharing its handle, which the window
// may delete. A window using the system font answers null, and the present font is kept.
BOOL TextDrawRect::SetFontFromWindow(HWND window)
{
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
    LOGFONTW lf{};
    if (!font || !::GetObjectW(font, sizeof(lf), &lf))
        return FALSE;
    return SetFont(&lf);
}

BOOL TextDrawRect::HitTest(int x, int y) const
{
    // Right and bottom are outside: left 10 and right 20 take x from 10 to 19. The object's
    // rectangle is tested even if TDR_OWNRECT draws elsewhere.
    return m_bVisible && x >= left && x < right && y >= top && y < bottom;
}

BOOL TextDrawRect::SetRectFromChild(HWND parent, HWND child)
{
    RECT r{};
    if (!child || !::GetWindowRect(child, &r))
        return FALSE;
    // GetWindowRect answers in screen coordinates; without a parent they are kept as they are.
    POINT tl = {r.left, r.top}, br = {r.right, r.bottom};
    if (parent) {
        ::ScreenToClient(parent, &tl);
        ::ScreenToClient(parent, &br);
    }
    SetRect(tl.x, tl.y, br.x, br.y);
    return TRUE;
}

BOOL TextDrawRect::SetRectFromItem(HWND dialog, int id)
{
    return SetRectFromChild(dialog, ::GetDlgItem(dialog, id));
}

BOOL TextDrawRect::GetTextExtent(HWND window, SIZE* size)
{
    // Measures with the object's own font only, so SetFont or SetFontFromWindow must have
    // succeeded before.
    if (!size || !m_bFontSet)
        return FALSE;
    HDC dc = ::GetDC(window);
    if (!dc)
        return FALSE;
    HGDIOBJ old = ::SelectObject(dc, m_font.GetSafeHandle());
    BOOL ok = ::GetTextExtentPoint32W(dc, m_strText, m_strText.GetLength(), size);
    ::SelectObject(dc, old);
    ::ReleaseDC(window, dc);
    return ok;
}

void TextDrawRect::SetText(const WCHAR* text)
{
    if (text)
        m_strText = text;
}
