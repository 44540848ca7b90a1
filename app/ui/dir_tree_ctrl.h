// CDirTreeCtrl: the file system's folders as the shell presents them (the desktop at the top,
// its children such as the computer with its drives below it, and under each folder its
// sub-folders), read lazily when a branch opens. Drives that are neither fixed nor RAM disks
// are never asked for attributes or sub-folders, so no medium is touched until such a drive
// is opened. An owner may add one extra folder under the desktop, drawn in a colour of its
// own. The owner reads the chosen folder with GetItemPath and handles the selection changes.
#pragma once

#include <map>
#include <string>

#include "platform/gui/afx/afxcmn.h"
#include "platform/gui/shell/shlobj.h"

class CDirTreeCtrl : public CTreeCtrl {
public:
    CDirTreeCtrl();
    ~CDirTreeCtrl() override;

    // The folder to open and select when the tree initialises (called before subclassing).
    BOOL SetInitialPath(const WCHAR* path);
    // The item's file-system path; empty without one.
    CString GetItemPath(HTREEITEM item);
    // Replaces the extra folder under the desktop item (none when the path cannot be parsed
    // or the folder is filtered out).
    void SetExtraFolder(CString path);
    // An item for a path without an identifier list, appended under `parent`.
    HTREEITEM InsertPathItem(HTREEITEM parent, const WCHAR* path);
    // The path's identifier list (the caller owns it); NULL for an empty path or a failure.
    LPITEMIDLIST PathToPidl(CString path);
    BOOL HasSubFolders(LPCITEMIDLIST pidl);
    // What follows the last backslash after one trailing backslash is removed; kept in one
    // static string, valid until the next call.
    static const WCHAR* GetLastPathComponent(const WCHAR* path);

    // Selects the folder of the path under the computer item (the deepest existing folder on
    // its way).
    void SelectFolder(const WCHAR* path);
    // Reads the item's branch once; 0 on success.
    HRESULT Populate(HTREEITEM item);
    // Selects, level by level, the child whose path begins with `path` in whole components,
    // ignoring case; the item of the full path or NULL.
    HTREEITEM SelectPath(const CString& path, HTREEITEM item);

    // ---- identifier lists (all with m_pMalloc) ----------------------------------------------
    LPITEMIDLIST AllocPidl(UINT bytes);
    static LPITEMIDLIST GetNextItemId(LPCITEMIDLIST pidl);
    LPITEMIDLIST CopyItemId(LPCITEMIDLIST pidl);
    static UINT GetPidlSize(LPCITEMIDLIST pidl);
    LPITEMIDLIST ConcatPidls(LPCITEMIDLIST first, LPCITEMIDLIST second);

    IShellFolder* m_pDesktopFolder = nullptr;
    IMalloc* m_pMalloc = nullptr;
    CString m_strInitialPath;
    WCHAR m_szDriveStrings[256] = {};
    CImageList m_imageList;
    HTREEITEM m_hRootItem = nullptr;
    LPITEMIDLIST m_pidlExtra = nullptr;
    HTREEITEM m_hExtraItem = nullptr;
    // Every drive that is neither fixed nor a RAM disk, by its drive string.
    std::map<std::wstring, UINT> m_driveTypes;

    // The colour of the extra folder's label.
    static constexpr COLORREF kExtraFolderColour = RGB(0, 200, 128);
    // How the drive-list failure is shown and how the drive list is read (tests replace them).
    static int (*s_pfnShowMessage)(const wchar_t* text, UINT type);
    static DWORD (*s_pfnGetLogicalDriveStrings)(DWORD length, LPWSTR buffer);

protected:
    void PreSubclassWindow() override;
    void Initialize();
    HTREEITEM AddFolderItem(LPITEMIDLIST pidl, HTREEITEM parent);
    BOOL IsNonFixedDriveRoot(LPCITEMIDLIST pidl);
    // The tree's image list as a fresh duplicate of the system small-icon list.
    void RefreshImageList();
    void OnItemExpanding(NMHDR* header, LRESULT* result);
    void OnDeleteItem(NMHDR* header, LRESULT* result);
    void OnPaint();

    DECLARE_MESSAGE_MAP()
};
