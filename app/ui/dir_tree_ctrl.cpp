// The folder tree (see dir_tree_ctrl.h).
#include "app/ui/dir_tree_ctrl.h"

#include <cstring>
#include <cwctype>

#include "app/dialogs/message_dlg.h"
#include "platform/kernel/drivetable.h"

namespace {

// The path with its trailing backslashes removed and exactly one appended.
CString WithOneBackslash(CString path)
{
    // Paths in this form can be compared by prefix in whole components: "C:\ab\" does not begin
    // with "C:\a\", while "C:\ab" does begin with "C:\a". An empty path becomes a single
    // backslash.
    path.TrimRight(L'\\');
    path += L'\\';
    return path;
}

}  // namespace

int (*CDirTreeCtrl::s_pfnShowMessage)(const wchar_t*, UINT) = ShowMessageDlg;
DWORD (*CDirTreeCtrl::s_pfnGetLogicalDriveStrings)(DWORD, LPWSTR) = GetLogicalDriveStringsW;

// The expanding notification arrives before a branch opens, which lets the branch be read at that
// moment; the delete notification is where an item's identifier list is freed.
BEGIN_MESSAGE_MAP(CDirTreeCtrl, CTreeCtrl)
    ON_NOTIFY_REFLECT(TVN_ITEMEXPANDINGW, &CDirTreeCtrl::OnItemExpanding)
    ON_NOTIFY_REFLECT(TVN_DELETEITEMW, &CDirTreeCtrl::OnDeleteItem)
    ON_WM_PAINT()
END_MESSAGE_MAP()

CDirTreeCtrl::CDirTreeCtrl()
{
    // Either interface pointer may stay null on failure, so the methods that need one test it
    // first.
    SHGetMalloc(&m_pMalloc);
    SHGetDesktopFolder(&m_pDesktopFolder);
    m_strInitialPath.Empty();
}

// The window has to go in this destructor: once the base class destructor runs, OnDeleteItem can
// no longer be reached and the items' lists would not be freed.
CDirTreeCtrl::~CDirTreeCtrl()
{
    // The items' identifier lists go with the window, while the allocator still exists.
    if (m_hWnd)
        DestroyWindow();
    if (m_pDesktopFolder)
        m_pDesktopFolder->Release();
    m_pDesktopFolder = nullptr;
    if (m_pMalloc)
        m_pMalloc->Release();
    m_pMalloc = nullptr;
    m_driveTypes.clear();
    m_imageList.DeleteImageList();
}

// ---- identifier lists ---------------------------------------------------------------------------

LPITEMIDLIST CDirTreeCtrl::AllocPidl(UINT bytes)
{
    if (!m_pMalloc)
        return nullptr;
    auto* pidl = static_cast<LPITEMIDLIST>(m_pMalloc->Alloc(bytes));
    // Zeroing matters to CopyItemId, which copies no terminator and relies on the two zero bytes
    // left behind its data.
    if (pidl)
        std::memset(pidl, 0, bytes);
    return pidl;
}

// The result points into the given list and must not be freed on its own. NULL means that the list
// is empty or has no further item.
LPITEMIDLIST CDirTreeCtrl::GetNextItemId(LPCITEMIDLIST pidl)
{
    if (!pidl || pidl->mkid.cb == 0)
        return nullptr;
    auto* next = reinterpret_cast<LPITEMIDLIST>(const_cast<BYTE*>(reinterpret_cast<const BYTE*>(pidl) + pidl->mkid.cb));
    return next->mkid.cb == 0 ? nullptr : next;
}

LPITEMIDLIST CDirTreeCtrl::CopyItemId(LPCITEMIDLIST pidl)
{
    if (!pidl)
        return nullptr;
    // Only the first item is copied, with two more bytes for the terminator: an item of 20 bytes
    // needs 22.
    const UINT size = pidl->mkid.cb;
    LPITEMIDLIST copy = AllocPidl(size + 2);
    if (copy)
        std::memcpy(copy, pidl, size);
    return copy;
}

UINT CDirTreeCtrl::GetPidlSize(LPCITEMIDLIST pidl)
{
    // Starts with the two bytes of the terminator, so items of 20 and 30 bytes give 52 and a null
    // list gives 2.
    UINT size = 2;
    for (auto* p = reinterpret_cast<const BYTE*>(pidl); p && reinterpret_cast<const SHITEMID*>(p)->cb;
         p += reinterpret_cast<const SHITEMID*>(p)->cb)
        size += reinterpret_cast<const SHITEMID*>(p)->cb;
    return size;
}

LPITEMIDLIST CDirTreeCtrl::ConcatPidls(LPCITEMIDLIST first, LPCITEMIDLIST second)
{
    if (!first || !second)
        return nullptr;
    // The first list loses its terminator and the second keeps its own. Lists of 52 and 32 bytes
    // make 50 + 32 = 82. The caller owns the result.
    const UINT a = GetPidlSize(first) - 2;
    const UINT b = GetPidlSize(second);
    LPITEMIDLIST both = AllocPidl(a + b);
    if (!both)
        return nullptr;
    std::memcpy(both, first, a);
    std::memcpy(reinterpret_cast<BYTE*>(both) + a, second, b);
    return both;
}

// ---- paths --------------------------------------------------------------------------------------

BOOL CDirTreeCtrl::SetInitialPath(const WCHAR* path)
{
    if (!path)
        return FALSE;
    m_strInitialPath = path;
    return TRUE;
}

CString CDirTreeCtrl::GetItemPath(HTREEITEM item)
{
    // Items made by InsertPathItem and the empty placeholder children carry no identifier list, so
    // they give an empty path.
    auto* pidl = item ? reinterpret_cast<LPCITEMIDLIST>(GetItemData(item)) : nullptr;
    WCHAR path[MAX_PATH] = {};
    // Virtual folders such as the computer have no file-system path; the call fails for them.
    if (!pidl || !SHGetPathFromIDListW(pidl, path))
        return CString();
    return CString(path);
}

LPITEMIDLIST CDirTreeCtrl::PathToPidl(CString path)
{
    if (path.IsEmpty() || !m_pDesktopFolder)
        return nullptr;
    WCHAR copy[MAX_PATH] = {};
    // ParseDisplayName wants a writable buffer. At most MAX_PATH - 1 characters are copied, so the
    // last zero of the buffer always ends the string.
    wcsncpy(copy, path, MAX_PATH - 1);
    LPITEMIDLIST pidl = nullptr;
    ULONG eaten = 0;
    // Parsing from the desktop folder yields an absolute list, the form that the tree stores with
    // its items.
    if (FAILED(m_pDesktopFolder->ParseDisplayName(m_hWnd, nullptr, copy, &eaten, &pidl, nullptr)))
        return nullptr;
    return pidl;
}

BOOL CDirTreeCtrl::HasSubFolders(LPCITEMIDLIST pidl)
{
    if (!m_pDesktopFolder || !pidl)
        return FALSE;
    IShellFolder* folder = nullptr;
    if (FAILED(m_pDesktopFolder->BindToObject(pidl, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder))) ||
        !folder)
        return FALSE;
    BOOL found = FALSE;
    IEnumIDList* items = nullptr;
    if (SUCCEEDED(folder->EnumObjects(m_hWnd, SHCONTF_FOLDERS, &items)) && items) {
        PITEMID_CHILD child = nullptr;
        ULONG got = 0;
        // One child is enough for an answer, so the enumeration stops there. It may be a child
        // that AddFolderItem would filter out, in which case the branch opens to nothing.
        if (items->Next(1, &child, &got) == S_OK && got == 1) {
            found = TRUE;
            if (m_pMalloc)
                m_pMalloc->Free(child);
        }
        items->Release();
    }
    folder->Release();
    return found;
}

const WCHAR* CDirTreeCtrl::GetLastPathComponent(const WCHAR* path)
{
    static CString last;
    CString text = path ? path : L"";
    if (!text.IsEmpty() && text[text.GetLength() - 1] == L'\\')
        text = text.Left(text.GetLength() - 1);
    const int slash = text.ReverseFind(L'\\');
    // "C:\a\b\" gives "b". A drive root such as "C:\" has no backslash left after the trimming and
    // gives "C:".
    last = slash < 0 ? text : text.Mid(slash + 1);
    return last;
}

HTREEITEM CDirTreeCtrl::InsertPathItem(HTREEITEM parent, const WCHAR* path)
{
    if (!path)
        return nullptr;
    SHFILEINFOW normal{}, open{};
    // The path must exist, because the shell is asked about the real folder; otherwise no item is
    // made.
    if (!SHGetFileInfoW(path, 0, &normal, sizeof(normal), SHGFI_SYSICONINDEX | SHGFI_SMALLICON) ||
        !SHGetFileInfoW(path, 0, &open, sizeof(open), SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON))
        return nullptr;
    CString label;
    // A top-level item shows its whole path, such as "D:\x", while a deeper one shows only its
    // last component.
    if (parent == TVI_ROOT) {
        label = path;
        label.TrimRight(L'\\');
    } else {
        label = GetLastPathComponent(path);
    }
    return InsertItem(label, normal.iIcon, open.iIcon, parent, TVI_LAST);
}

// ---- building the tree --------------------------------------------------------------------------

void CDirTreeCtrl::PreSubclassWindow()
{
    // The window handle exists by now, so Initialize can fill the tree, whether the control was
    // created or subclassed.
    CTreeCtrl::PreSubclassWindow();
    Initialize();
}

void CDirTreeCtrl::RefreshImageList()
{
    SHFILEINFOW info{};
    // With SHGFI_USEFILEATTRIBUTES no file is looked up; the call serves only to get the handle of
    // the system image list.
    auto system = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(
        L"", 0, &info, sizeof(info), SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | SHGFI_SMALLICON));
    if (!system)
        return;
    // The system list is shared and must be neither changed nor destroyed, so the background
    // colour is set on a duplicate that this control owns.
    HIMAGELIST copy = ImageList_Duplicate(system);
    if (!copy)
        return;
    ImageList_SetBkColor(copy, 0xFFFFFF);
    ::SendMessageW(m_hWnd, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(copy));
    // The tree already uses the new copy here. Deleting the old list any earlier would leave the
    // tree with a destroyed one.
    m_imageList.DeleteImageList();
    m_imageList.Attach(copy);
}

void CDirTreeCtrl::Initialize()
{
    std::memset(m_szDriveStrings, 0, sizeof(m_szDriveStrings));
    m_driveTypes.clear();
    // A failure is reported, but the tree is still built; with m_driveTypes empty, no drive is
    // then treated as non-fixed.
    if (!s_pfnGetLogicalDriveStrings(256, m_szDriveStrings)) {
        s_pfnShowMessage(L"Error Getting Logical DriveStrings!", MB_OK);
    } else {
        // The buffer holds strings such as "A:\" and "C:\", each ended by a zero, with one more
        // zero after the last. A step is the length plus one, 4 characters for a drive root.
        for (const WCHAR* drive = m_szDriveStrings; *drive; drive += wcslen(drive) + 1) {
            const UINT type = GetDriveTypeW(drive);
            if (type != DRIVE_FIXED && type != DRIVE_RAMDISK)
                m_driveTypes[drive] = type;
        }
    }
    RefreshImageList();
    LPITEMIDLIST desktop = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop)) || !desktop)
        return;
    // An item under TVI_ROOT does not take over the list, so it is freed here. Populate later
    // finds the root without data and fetches a list for it to own.
    m_hRootItem = AddFolderItem(desktop, TVI_ROOT);
    if (m_pMalloc)
        m_pMalloc->Free(desktop);
    if (m_hRootItem) {
        Populate(m_hRootItem);
        Expand(m_hRootItem, TVE_EXPAND);
    }
    // An empty initial path becomes a lone backslash that matches no drive, so the computer item
    // is left selected and open.
    SelectFolder(m_strInitialPath);
}

BOOL CDirTreeCtrl::IsNonFixedDriveRoot(LPCITEMIDLIST pidl)
{
    WCHAR path[MAX_PATH] = {};
    if (!SHGetPathFromIDListW(pidl, path))
        return FALSE;
    const CString root = WithOneBackslash(path);
    // Only a drive root has exactly three characters, as in "D:\"; longer paths need no look into
    // the map.
    if (root.GetLength() != 3)
        return FALSE;
    for (const auto& [drive, type] : m_driveTypes) {
        (void)type;
        if (root.CompareNoCase(drive.c_str()) == 0)
            return TRUE;
    }
    return FALSE;
}

// Ownership depends on the result. An item below the root keeps pidl as its data, and OnDeleteItem
// frees it; on NULL, or with TVI_ROOT as parent, pidl still belongs to the caller.
HTREEITEM CDirTreeCtrl::AddFolderItem(LPITEMIDLIST pidl, HTREEITEM parent)
{
    const BOOL special = IsNonFixedDriveRoot(pidl);
    SHFILEINFOW info{}, open{};
    UINT flags = SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_DISPLAYNAME;
    // Drives that are not fixed are never asked for their attributes: that would touch the
    // medium.
    if (!special)
        flags |= SHGFI_ATTRIBUTES;
    // With SHGFI_PIDL the shell reads the first argument as an identifier list instead of a path,
    // hence the cast.
    const auto name = reinterpret_cast<LPCWSTR>(pidl);
    if (!SHGetFileInfoW(name, 0, &info, sizeof(info), flags) ||
        !SHGetFileInfoW(name, 0, &open, sizeof(open), flags | SHGFI_OPENICON))
        return nullptr;
    if (!special) {
        const DWORD a = info.dwAttributes;
        // Keeps visible folders that have a property sheet and leaves out links. Non-fixed drives
        // skip this test, as their attributes were not read.
        if (!(a & SFGAO_FOLDER) || !(a & SFGAO_HASPROPSHEET) || (a & SFGAO_HIDDEN) || (a & SFGAO_LINK))
            return nullptr;
    }
    // The system list grows as the shell hands out new icons, so an older duplicate may lack the
    // index just returned.
    RefreshImageList();
    HTREEITEM item = InsertItem(info.szDisplayName, info.iIcon, open.iIcon, parent, TVI_LAST);
    if (!item)
        return nullptr;
    if (parent != TVI_ROOT) {
        SetItemData(item, reinterpret_cast<DWORD_PTR>(pidl));
        // A child with empty text gives the item its expand button and marks the branch as unread.
        // Non-fixed drives get one without a look at their contents.
        if (special || HasSubFolders(pidl))
            InsertItem(L"", item, TVI_LAST);
    } else {
        InsertItem(L"", item, TVI_LAST);
    }
    return item;
}

HRESULT CDirTreeCtrl::Populate(HTREEITEM item)
{
    HTREEITEM placeholder = item ? GetChildItem(item) : nullptr;
    // A first child with text, or no child at all, means there is nothing left to read, so
    // repeated calls are cheap and add no duplicates.
    if (!placeholder || !GetItemText(placeholder).IsEmpty())
        return S_OK;
    if (!m_pDesktopFolder)
        return E_FAIL;
    auto* data = reinterpret_cast<LPITEMIDLIST>(GetItemData(item));
    IShellFolder* folder = nullptr;
    HRESULT hr = S_OK;
    const BOOL underDesktop = !data || item == m_hRootItem;
    // Only the root arrives without data, on its first reading. It is given its own desktop list,
    // which is freed when the item is deleted.
    if (!data) {
        folder = m_pDesktopFolder;
        folder->AddRef();
        LPITEMIDLIST desktop = nullptr;
        SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop);
        SetItemData(item, reinterpret_cast<DWORD_PTR>(desktop));
        data = desktop;
    } else if (item == m_hRootItem) {
        folder = m_pDesktopFolder;
        folder->AddRef();
    } else {
        hr = m_pDesktopFolder->BindToObject(data, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder));
        if (FAILED(hr) || !folder)
            return FAILED(hr) ? hr : E_FAIL;
    }
    IEnumIDList* items = nullptr;
    hr = folder->EnumObjects(m_hWnd, SHCONTF_FOLDERS, &items);
    // A success code without an enumerator counts as a failure too. The placeholder stays in these
    // cases, so a later opening tries again.
    if (FAILED(hr) || !items) {
        folder->Release();
        return FAILED(hr) ? hr : E_FAIL;
    }
    PITEMID_CHILD child = nullptr;
    ULONG got = 0;
    while (items->Next(1, &child, &got) == S_OK && got == 1) {
        if (!underDesktop) {
            // The enumerated child is relative to its folder, but items need absolute lists. The
            // joined list goes to the new item or is freed, and the child is freed either way.
            LPITEMIDLIST full = ConcatPidls(data, child);
            if (full && !AddFolderItem(full, item))
                m_pMalloc->Free(full);
            m_pMalloc->Free(child);
            continue;
        }
        // A child of the desktop is already absolute.
        if (!AddFolderItem(child, item)) {
            m_pMalloc->Free(child);
            continue;
        }
        STRRET name{};
        // From here on the new item owns child, so it is not freed. A failure ends the reading and
        // becomes the result of Populate.
        hr = folder->GetDisplayNameOf(child, SHGDN_FORPARSING, &name);
        if (FAILED(hr))
            break;
        if (name.uType == STRRET_WSTR && name.pOleStr)
            CoTaskMemFree(name.pOleStr);
    }
    // The placeholder goes last, so the item is not childless while its folders are being added.
    // If none was added, the expand button disappears with it.
    CTreeCtrl::DeleteItem(placeholder);
    items->Release();
    folder->Release();
    return hr;
}

void CDirTreeCtrl::OnItemExpanding(NMHDR* header, LRESULT* result)
{
    auto* nm = reinterpret_cast<NMTREEVIEWW*>(header);
    SendMessage(WM_SETREDRAW, FALSE);
    *result = 0;
    // A nonzero result forbids the expansion, so a branch that could not be read stays closed.
    if (nm->action == TVE_EXPAND)
        *result = Populate(nm->itemNew.hItem) != S_OK;
    SendMessage(WM_SETREDRAW, TRUE);
}

void CDirTreeCtrl::OnDeleteItem(NMHDR* header, LRESULT* result)
{
    auto* nm = reinterpret_cast<NMTREEVIEWW*>(header);
    auto* pidl = reinterpret_cast<void*>(nm->itemOld.lParam);
    if (pidl && m_pMalloc)
        m_pMalloc->Free(pidl);
    if (nm->itemOld.hItem == m_hExtraItem)
        m_hExtraItem = nullptr;
    // Only addresses are compared, as the list has just been freed. Without this reset m_pidlExtra
    // would outlive the list that the item owned.
    if (nm->itemOld.lParam && reinterpret_cast<LPITEMIDLIST>(nm->itemOld.lParam) == m_pidlExtra)
        m_pidlExtra = nullptr;
    if (nm->itemOld.hItem == m_hRootItem)
        m_hRootItem = nullptr;
    *result = 0;
}

// ---- selecting ----------------------------------------------------------------------------------

void CDirTreeCtrl::SelectFolder(const WCHAR* path)
{
    if (!m_pMalloc)
        return;
    LPITEMIDLIST computer = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer)) || !computer)
        return;
    HTREEITEM match = nullptr;
    for (HTREEITEM child = m_hRootItem ? GetChildItem(m_hRootItem) : nullptr; child && !match;
         child = GetNextSiblingItem(child)) {
        auto* data = reinterpret_cast<LPCITEMIDLIST>(GetItemData(child));
        // The computer is recognised by the bytes of its identifier, since its label depends on
        // the language of the system. One item is enough to compare, as it lies directly under the
        // desktop.
        if (data && data->mkid.cb == computer->mkid.cb && std::memcmp(data, computer, computer->mkid.cb) == 0)
            match = child;
    }
    m_pMalloc->Free(computer);
    const CString wanted = WithOneBackslash(path ? path : L"");
    if (match) {
        SelectItem(match);
        SelectPath(wanted, match);
    }
    SendMessage(WM_SETREDRAW, TRUE);
}

// For "C:\a\b\" the drive, then "a", then "b" are selected, and the item of "b" is returned
// because the lengths are equal. If "b" does not exist, the result is NULL and "a" stays selected.
HTREEITEM CDirTreeCtrl::SelectPath(const CString& path, HTREEITEM item)
{
    Populate(item);
    Expand(item, TVE_EXPAND);
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
        if (!GetItemData(child))
            continue;
        const CString own = GetItemPath(child);
        if (own.IsEmpty())
            continue;
        const CString folder = WithOneBackslash(own);
        if (folder.GetLength() > path.GetLength() || path.Left(folder.GetLength()).CompareNoCase(folder) != 0)
            continue;
        SelectItem(child);
        if (folder.GetLength() == path.GetLength())
            return child;
        // The first matching child decides; its siblings are not tried when the rest of the path
        // is not found below it.
        return SelectPath(path, child);
    }
    return nullptr;
}

// ---- the extra folder ---------------------------------------------------------------------------

void CDirTreeCtrl::SetExtraFolder(CString path)
{
    // Deleting the item also frees its identifier list through OnDeleteItem, so the list must not
    // be freed here as well.
    if (m_hExtraItem)
        CTreeCtrl::DeleteItem(m_hExtraItem);
    m_hExtraItem = nullptr;
    m_pidlExtra = PathToPidl(path);
    if (!m_pidlExtra)
        return;
    if (!m_hRootItem) {
        m_pMalloc->Free(m_pidlExtra);
        m_pidlExtra = nullptr;
        return;
    }
    // On success the item owns the list and m_pidlExtra only refers to it; on failure it has to be
    // freed here.
    m_hExtraItem = AddFolderItem(m_pidlExtra, m_hRootItem);
    if (!m_hExtraItem) {
        m_pMalloc->Free(m_pidlExtra);
        m_pidlExtra = nullptr;
    }
}

void CDirTreeCtrl::OnPaint()
{
    // The tree paints itself first, and the label of the extra folder is then painted over its
    // own.
    Default();
    if (!m_hExtraItem)
        return;
    // Only while the extra folder is one of the visible rows.
    BOOL visible = FALSE;
    // The count covers only rows that are fully visible; one more takes in a row cut off at the
    // bottom.
    const UINT rows = GetVisibleCount() + 1;
    HTREEITEM h = GetFirstVisibleItem();
    for (UINT i = 0; h && i < rows && !visible; ++i, h = GetNextVisibleItem(h))
        visible = h == m_hExtraItem;
    if (!visible)
        return;
    RECT label{};
    if (!GetItemRect(m_hExtraItem, &label, TRUE))
        return;
    // The default painting has already validated the window, so a paint context would be clipped
    // to nothing; a plain window context is used instead.
    HDC dc = ::GetDC(m_hWnd);
    if (!dc)
        return;
    LOGFONTW logFont{};
    HFONT treeFont = reinterpret_cast<HFONT>(SendMessage(WM_GETFONT));
    if (!treeFont)
        treeFont = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    ::GetObjectW(treeFont, sizeof(logFont), &logFont);
    // A font of its own, made from the tree's description, can be deleted afterwards without
    // touching the tree's.
    HFONT font = ::CreateFontIndirectW(&logFont);
    HGDIOBJ oldFont = ::SelectObject(dc, font);
    const HTREEITEM drop = GetDropHilightItem();
    // While something is dragged, the drop target carries the highlight instead of the selected
    // item.
    const BOOL highlighted = drop == m_hExtraItem || (!drop && GetSelectedItem() == m_hExtraItem);
    const COLORREF back = highlighted ? ::GetSysColor(COLOR_HIGHLIGHT) : 0xFFFFFF;
    HBRUSH brush = ::CreateSolidBrush(back);
    ::FillRect(dc, &label, brush);
    ::DeleteObject(brush);
    ::SetBkMode(dc, OPAQUE);
    ::SetBkColor(dc, back);
    ::SetTextColor(dc, kExtraFolderColour);
    const CString text = GetItemText(m_hExtraItem);
    ::TextOutW(dc, label.left + 2, label.top + 2, text, text.GetLength());
    ::SelectObject(dc, oldFont);
    ::DeleteObject(font);
    ::ReleaseDC(m_hWnd, dc);
}
