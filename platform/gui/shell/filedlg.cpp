// The file open/save dialog and the folder browser.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/gui/comctl/comctl_internal.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/gui/user/accessible.h"
#include "platform/kernel/path.h"
#include "platform/resources/resources.h"

namespace {

using plat::res::UiText;

// The last error of the calling thread's file dialog. RunFileDialog sets it to 0 first, so a
// caller that gets FALSE can tell a cancelled dialog (0) from a failure (an FNERR_ or CDERR_
// code).
thread_local DWORD t_commDlgError = 0;
// Guards both answer queues below. It is released before a real dialog starts its modal loop, so
// another thread can queue answers while a dialog is open.
std::mutex g_scriptLock;
// Prepared answers, taken from the front, one for each file dialog call, in place of showing the
// dialog. An empty list of paths stands for Cancel.
std::deque<std::vector<std::wstring>> g_fileAnswers;
// The same for the folder browser: an empty string stands for Cancel.
std::deque<std::wstring> g_folderAnswers;

// Takes the string by value, so the caller's copy stays as it was. The cast to wint_t matches the
// argument type that towlower expects.
std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(towlower(static_cast<wint_t>(c)));
    return s;
}

// '*' and '?' wildcards without regard to case.
bool Matches(const std::wstring& pattern, const std::wstring& name) {
    // A greedy match with one level of backtracking: `star` is the last '*' seen and `mark` the
    // place in the name where the text after it is being tried. Remembering the last star is
    // enough, as a later star can absorb whatever an earlier one would have.
    std::wstring p = Lower(pattern), n = Lower(name);
    size_t pi = 0, ni = 0, star = std::wstring::npos, mark = 0;
    while (ni < n.size()) {
        if (pi < p.size() && (p[pi] == L'?' || p[pi] == n[ni])) {
            ++pi;
            ++ni;
        } else if (pi < p.size() && p[pi] == L'*') {
            // The star first stands for nothing; the pattern goes on with the character after it
            // while the name stays where it is.
            star = pi++;
            mark = ni;
        } else if (star != std::wstring::npos) {
            // A mismatch after a star: let the star swallow one more character and try the rest of
            // the pattern again. For "*.jpg" and "a.b.jpg" the try at ".b" fails, and the retries
            // reach ".jpg".
            pi = star + 1;
            ni = ++mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == L'*') ++pi;
    // "*.*" matches names without a dot too.
    return pi == p.size() || p.substr(pi) == L".*";
}

// Cuts a filter such as "*.jpg; *.png" into "*.jpg" and "*.png". Spaces around a pattern are
// dropped and empty parts are skipped.
std::vector<std::wstring> SplitPatterns(const std::wstring& spec) {
    std::vector<std::wstring> out;
    std::wstring cur;
    // The added ';' makes the loop store the last pattern too, so no separate step is needed after
    // it.
    for (wchar_t c : spec + L";") {
        if (c == L';') {
            while (!cur.empty() && cur.front() == L' ') cur.erase(cur.begin());
            while (!cur.empty() && cur.back() == L' ') cur.pop_back();
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

// A drive's root already ends in a backslash and gets no second one: "C:\" and "a" give "C:\a",
// while "C:\v" and "a" give "C:\v\a".
std::wstring JoinPath(const std::wstring& dir, const std::wstring& name) {
    if (dir.empty()) return name;
    return dir.back() == L'\\' ? dir + name : dir + L"\\" + name;
}

// A name typed into a dialog as a path: a Linux user's absolute path ("/home/me/a.mpg") and
// "~" (the home folder) are taken as they are meant; a drive path ("C:\\...") or a path from
// the drive's root ("\\...") as on Windows; anything else inside `folder`.
std::wstring TypedPath(const std::wstring& folder, const std::wstring& name) {
    // PathFromDisplay returning something other than its input is the sign that the name was in
    // the Linux or "~" form, so this test has to come before the drive and folder cases.
    std::wstring meant = plat::PathFromDisplay(name);
    if (meant != name) return meant;
    if (name.size() > 1 && (name[1] == L':' || name[0] == L'\\')) return name;
    return JoinPath(folder, name);
}

// A path that does not exist has no attributes and counts as no folder. The comparison must come
// first, since INVALID_FILE_ATTRIBUTES has every bit set and would pass the directory test.
bool IsDir(const std::wstring& p) {
    DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
bool Exists(const std::wstring& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The folder part of a path without its closing backslash, or an empty string when there is no
// backslash at all.
std::wstring ParentOf(const std::wstring& p) {
    size_t slash = p.find_last_of(L'\\');
    if (slash == std::wstring::npos) return L"";
    // A file in a drive's root keeps the backslash: "C:\a.txt" gives "C:\", because "C:" alone
    // would mean the current folder of that drive. "C:\v\a.txt" gives "C:\v".
    if (slash == 2 && p.size() > 1 && p[1] == L':') return p.substr(0, 3);
    return p.substr(0, slash);
}

// Control ids of the folder browser's own controls.
constexpr int kBrowseTitle = 0x3742, kBrowseStatus = 0x3743;

// The dialogs in English and in Japanese, the language of the process's interface choosing
// (plat::res::UiText); the Japanese labels are wider, so their fields start further right.
const plat::res::DialogControl kFileControls[] = {
    {-1, "Static", "Look &in:", WS_CHILD | WS_VISIBLE, 0, {7, 7, 40, 8}},
    {stc4, "Static", "", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, {50, 7, 273, 8}},
    {lst2, "SysTreeView32", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0, {7, 20, 100, 128}},
    {lst1, "SysListView32", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 0, {112, 20, 211, 128}},
    {-1, "Static", "File &name:", WS_CHILD | WS_VISIBLE, 0, {7, 158, 50, 8}},
    {edt1, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, {62, 156, 188, 12}},
    {-1, "Static", "Files of &type:", WS_CHILD | WS_VISIBLE, 0, {7, 176, 52, 8}},
    {cmb1, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0, {62, 174, 188, 80}},
    {IDOK, "Button", "&Open", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {260, 155, 63, 14}},
    {IDCANCEL, "Button", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {260, 173, 63, 14}},
};
// The title and the OK button's label here are replaced in WM_INITDIALOG, where the caller's title
// and the choice between open and save are known.
const plat::res::Dialog kFileDialog = {0, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                       0, {0, 0, 330, 194}, "MS UI Gothic", 9, "Open", kFileControls};
// Must keep the same control ids and classes as the English table, since FileDlgProc serves both
// templates and finds the controls by id. The fields start at 76 here instead of 62, and are
// narrower so that they still end before the buttons.
const plat::res::DialogControl kFileControlsJa[] = {
    {-1, "Static", "ファイルの場所(&I):", WS_CHILD | WS_VISIBLE, 0, {7, 7, 66, 8}},
    {stc4, "Static", "", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 0, {76, 7, 247, 8}},
    {lst2, "SysTreeView32", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0, {7, 20, 100, 128}},
    {lst1, "SysListView32", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS, 0, {112, 20, 211, 128}},
    {-1, "Static", "ファイル名(&N):", WS_CHILD | WS_VISIBLE, 0, {7, 158, 66, 8}},
    {edt1, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, {76, 156, 176, 12}},
    {-1, "Static", "ファイルの種類(&T):", WS_CHILD | WS_VISIBLE, 0, {7, 176, 66, 8}},
    {cmb1, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0, {76, 174, 176, 80}},
    {IDOK, "Button", "開く(&O)", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {260, 155, 63, 14}},
    {IDCANCEL, "Button", "キャンセル", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {260, 173, 63, 14}},
};
const plat::res::Dialog kFileDialogJa = {0, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                         0, {0, 0, 330, 194}, "MS UI Gothic", 9, "開く", kFileControlsJa};

// The status line and the edit box lack WS_VISIBLE: BrowseProc shows them when the caller passes
// BIF_STATUSTEXT or BIF_EDITBOX.
const plat::res::DialogControl kBrowseControls[] = {
    {kBrowseTitle, "Static", "", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0, {7, 7, 206, 18}},
    {kBrowseStatus, "Static", "", WS_CHILD | SS_NOPREFIX, 0, {7, 26, 206, 8}},
    {lst2, "SysTreeView32", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0, {7, 36, 206, 120}},
    {edt1, "Edit", "", WS_CHILD | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, {7, 161, 206, 12}},
    {IDOK, "Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {103, 178, 52, 14}},
    {IDCANCEL, "Button", "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {161, 178, 52, 14}},
};
const plat::res::Dialog kBrowseDialog = {0, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                         0, {0, 0, 220, 198}, "MS UI Gothic", 9, "Browse for Folder", kBrowseControls};
// Here too ids, classes and the two hidden controls must stay in step with the English table.
const plat::res::DialogControl kBrowseControlsJa[] = {
    {kBrowseTitle, "Static", "", WS_CHILD | WS_VISIBLE | SS_NOPREFIX, 0, {7, 7, 206, 18}},
    {kBrowseStatus, "Static", "", WS_CHILD | SS_NOPREFIX, 0, {7, 26, 206, 8}},
    {lst2, "SysTreeView32", "", WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0, {7, 36, 206, 120}},
    {edt1, "Edit", "", WS_CHILD | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 0, {7, 161, 206, 12}},
    {IDOK, "Button", "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, {103, 178, 52, 14}},
    {IDCANCEL, "Button", "キャンセル", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, {161, 178, 52, 14}},
};
const plat::res::Dialog kBrowseDialogJa = {0, DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                           0, {0, 0, 220, 198}, "MS UI Gothic", 9, "フォルダーの参照", kBrowseControlsJa};

// ---- The folder tree shared by both dialogs -----------------------------------------------

// Tree items hold their absolute item ID list in lParam (freed on TVN_DELETEITEM).
HTREEITEM AddFolderItem(HWND tree, HTREEITEM parent, PIDLIST_ABSOLUTE pidl) {
    // With SHGFI_PIDL the first argument is an item ID list and not a path, hence the cast. This
    // call gives the name, the closed icon and the attributes.
    SHFILEINFOW info{};
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof(info),
                   SHGFI_PIDL | SHGFI_DISPLAYNAME | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_ATTRIBUTES);
    // A second query is needed for the open-folder icon, which the tree shows while the item is
    // selected.
    SHFILEINFOW open{};
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &open, sizeof(open),
                   SHGFI_PIDL | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_OPENICON);
    TVINSERTSTRUCTW ins{};
    ins.hParent = parent;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_PARAM | TVIF_CHILDREN | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    ins.item.pszText = info.szDisplayName;
    // From here the tree item owns the list, so callers must pass one of their own and not free it
    // afterwards.
    ins.item.lParam = reinterpret_cast<LPARAM>(pidl);
    // Claims children without adding them, which gives the item its expand button. FillChildren
    // adds the real ones when the item is first opened, so large trees are not read up front.
    ins.item.cChildren = (info.dwAttributes & SFGAO_HASSUBFOLDER) ? 1 : 0;
    ins.item.iImage = info.iIcon;
    ins.item.iSelectedImage = open.iIcon;
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&ins)));
}

// Returns the list that the tree item owns: valid while the item exists, and not to be freed by
// the caller. Whoever needs it for longer has to clone it.
PIDLIST_ABSOLUTE ItemPidl(HWND tree, HTREEITEM item) {
    TVITEMW it{};
    it.mask = TVIF_PARAM | TVIF_HANDLE;
    it.hItem = item;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return reinterpret_cast<PIDLIST_ABSOLUTE>(it.lParam);
}

// Adds the subfolders of an item on demand, one level deep. It is called both when the user
// expands an item and when SelectPathInTree walks down.
void FillChildren(HWND tree, HTREEITEM item) {
    // An item that already has a child was filled before. Without this test a second call would
    // add every subfolder again.
    if (SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(item))) return;
    PIDLIST_ABSOLUTE pidl = ItemPidl(tree, item);
    IShellFolder* desktop = nullptr;
    SHGetDesktopFolder(&desktop);
    IShellFolder* folder = nullptr;
    // The desktop is the empty ID list, which cannot be bound to as a child of itself, so the
    // desktop folder object is used directly.
    bool isDesktop = ILIsEmpty(pidl);
    if (isDesktop) {
        folder = desktop;
        // `folder` and `desktop` are both released at the end; the extra reference keeps that
        // balanced when they are the same object.
        folder->AddRef();
    } else if (FAILED(desktop->BindToObject(pidl, nullptr, IID_IShellFolder, reinterpret_cast<void**>(&folder)))) {
        desktop->Release();
        return;
    }
    IEnumIDList* items = nullptr;
    if (SUCCEEDED(folder->EnumObjects(nullptr, SHCONTF_FOLDERS, &items))) {
        PITEMID_CHILD child = nullptr;
        ULONG got = 0;
        while (items->Next(1, &child, &got) == S_OK) {
            // The enumeration gives IDs relative to the folder. ILCombine makes a new absolute
            // list, which passes to the tree item, so the relative one can be freed at once.
            AddFolderItem(tree, item, ILCombine(pidl, child));
            ILFree(child);
        }
        items->Release();
    }
    folder->Release();
    desktop->Release();
}

// Handles the tree's notifications that fill and free items; true when handled.
bool TreeNotify(NMHDR* hdr) {
    if (hdr->idFrom != lst2) return false;
    auto* nm = reinterpret_cast<NMTREEVIEWW*>(hdr);
    if (hdr->code == TVN_ITEMEXPANDINGW && nm->action == TVE_EXPAND) {
        // The notification arrives before the item opens, so the children are in place when the
        // tree draws them.
        FillChildren(hdr->hwndFrom, nm->itemNew.hItem);
        return true;
    }
    if (hdr->code == TVN_DELETEITEMW) {
        // In a delete notification the item's data is in itemOld. This also frees the lists of all
        // remaining items when the tree is destroyed with its dialog.
        ILFree(reinterpret_cast<PIDLIST_RELATIVE>(nm->itemOld.lParam));
        return true;
    }
    return false;
}

// Selects the tree item of a path, expanding the chain from My Computer down.
HTREEITEM SelectPathInTree(HWND tree, const std::wstring& path) {
    PIDLIST_ABSOLUTE want = ILCreateFromPathW(path.c_str());
    if (!want) return nullptr;
    HTREEITEM cur = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    HTREEITEM found = nullptr;
    UINT wantSize = ILGetSize(want);
    while (cur) {
        PIDLIST_ABSOLUTE pidl = ItemPidl(tree, cur);
        UINT size = ILGetSize(pidl);
        if (ILIsEqual(pidl, want)) {
            found = cur;
            break;
        }
        // A prefix of the wanted list: go down into it.
        if (size <= wantSize && std::memcmp(pidl, want, size - 2) == 0) {
            SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(cur));
            // Makes sure the children exist before the first one is asked for; if the expansion
            // already filled the item, this returns at once.
            FillChildren(tree, cur);
            cur = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(cur)));
        } else {
            cur = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(cur)));
        }
    }
    ILFree(want);
    // Selecting from code sends the same TVN_SELCHANGED as a click, but with the action
    // TVC_UNKNOWN, which FileDlgProc uses to tell them apart.
    if (found) SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(found));
    return found;
}

// Attaches the system's small icons, adds one top item and opens it. Without a root, the top item
// is the desktop.
void InitTree(HWND tree, PCIDLIST_ABSOLUTE root) {
    SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(plat::gui::SystemImageList(true)));
    // The tree frees its items' lists, so the caller's root is cloned and stays the caller's own.
    PIDLIST_ABSOLUTE start = root ? ILClone(root) : nullptr;
    if (!start) SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &start);
    HTREEITEM top = AddFolderItem(tree, TVI_ROOT, start);
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(top));
}

// Empty for no item and for folders that have no place in the file system, such as My Computer.
std::wstring TreePath(HWND tree, HTREEITEM item) {
    wchar_t path[MAX_PATH] = {};
    if (!item || !SHGetPathFromIDListW(ItemPidl(tree, item), path)) return L"";
    return path;
}

// ---- File dialog -------------------------------------------------------------------------

struct FileDlg {
    // The caller's structure, not owned. The dialog reads its options from it and writes the
    // result into it.
    OPENFILENAMEW* ofn;
    bool save;
    bool multi;
    std::vector<std::pair<std::wstring, std::wstring>> filters;  // (description, patterns)
    // Index into `filters`, counted from 0, whereas nFilterIndex in the caller's structure counts
    // from 1.
    int filter = 0;
    // The folder now listed, as a full Windows path. Navigate sets it after checking that the
    // folder exists.
    std::wstring folder;
    bool updatingName = false;
};

// Null until WM_INITDIALOG has stored the pointer. Controls can send messages before that, so
// FileDlgProc tests it.
FileDlg* Dlg(HWND h) { return reinterpret_cast<FileDlg*>(GetWindowLongPtrW(h, DWLP_USER)); }

// The dialog's title, which its message boxes carry too.
const wchar_t* Caption(const FileDlg& d) {
    if (d.ofn->lpstrTitle) return d.ofn->lpstrTitle;
    return d.save ? UiText(L"名前を付けて保存", L"Save As") : UiText(L"開く", L"Open");
}

// Reads the caller's list of strings in pairs, each ended by a zero and the whole by an empty
// string. "Text\0*.txt\0\0" gives one pair ("Text", "*.txt").
std::vector<std::pair<std::wstring, std::wstring>> ParseFilter(LPCWSTR filter) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    if (!filter) return out;
    for (const wchar_t* p = filter; *p;) {
        std::wstring desc = p;
        p += desc.size() + 1;
        // A description without a pattern after it ends the list and is dropped.
        if (!*p) break;
        std::wstring pat = p;
        p += pat.size() + 1;
        out.push_back({desc, pat});
    }
    return out;
}

// Rebuilds the file list from `folder` and the current filter. The list is cleared first, so a
// folder that cannot be read shows as empty.
void FillList(HWND h, FileDlg& d) {
    HWND list = GetDlgItem(h, lst1);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    // The folder as the user knows it ("/home/me/Videos"), not its drive path.
    SetDlgItemTextW(h, stc4, plat::DisplayPath(d.folder).c_str());
    std::vector<std::wstring> patterns =
        d.filters.empty() ? std::vector<std::wstring>{L"*.*"} : SplitPatterns(d.filters[static_cast<size_t>(d.filter)].second);
    WIN32_FIND_DATAW fd{};
    // Everything is fetched with "*" and filtered below, because a filter may hold several
    // patterns and folders must show whatever the pattern is.
    HANDLE find = FindFirstFileW(JoinPath(d.folder, L"*").c_str(), &fd);
    std::vector<std::pair<bool, std::wstring>> entries;
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..") continue;
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) && !(d.ofn->Flags & OFN_FORCESHOWHIDDEN)) continue;
            bool dir = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            // A file needs to match one of the patterns; folders skip the test so that the user
            // can still walk through them.
            if (!dir && std::none_of(patterns.begin(), patterns.end(), [&](const std::wstring& p) { return Matches(p, name); }))
                continue;
            entries.push_back({dir, name});
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    // Folders come first, then names in order without regard to case. The sort happens before
    // inserting, since the rows are added by rising index.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first;
        return Lower(a.second) < Lower(b.second);
    });
    int i = 0;
    for (auto& [dir, name] : entries) {
        SHFILEINFOW info{};
        // With SHGFI_USEFILEATTRIBUTES the shell judges by the name and the given attribute and
        // does not open the file, which keeps long listings quick.
        SHGetFileInfoW(JoinPath(d.folder, name).c_str(), dir ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL, &info,
                       sizeof(info), SHGFI_TYPENAME | SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
        LVITEMW it{};
        it.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
        it.iItem = i;
        it.pszText = name.data();
        it.iImage = info.iIcon;
        // Marks a folder's row; ItemIsDir reads this back.
        it.lParam = dir ? 1 : 0;
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&it));
        it.mask = LVIF_TEXT;
        // Reuses the same item structure for the second column, which holds the type name.
        it.iSubItem = 1;
        it.pszText = info.szTypeName;
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
        ++i;
    }
}

// The one way to change the listed folder. A path that is empty or not a folder is ignored and the
// dialog stays where it is. `syncTree` is false when the tree itself caused the change, so its
// selection is not set a second time.
void Navigate(HWND h, FileDlg& d, const std::wstring& folder, bool syncTree = true) {
    std::wstring full = plat::FullWindowsPath(folder);
    if (full.empty() || !IsDir(full)) return;
    d.folder = full;
    FillList(h, d);
    if (syncTree) SelectPathInTree(GetDlgItem(h, lst2), full);
    // The hook hears of the change after the list and the tree show the new folder, so it can look
    // at their new state.
    if (d.ofn->Flags & OFN_ENABLEHOOK && d.ofn->lpfnHook) {
        OFNOTIFYW n{};
        n.hdr = NMHDR{h, 0, CDN_FOLDERCHANGE};
        n.lpOFN = d.ofn;
        d.ofn->lpfnHook(h, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    }
}

std::wstring ItemName(HWND list, int i) {
    wchar_t buf[MAX_PATH] = {};
    LVITEMW it{};
    it.pszText = buf;
    it.cchTextMax = MAX_PATH;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    return buf;
}
bool ItemIsDir(HWND list, int i) {
    LVITEMW it{};
    it.mask = LVIF_PARAM;
    it.iItem = i;
    SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&it));
    return it.lParam != 0;
}

// The name box follows the selected files: one name, or quoted names.
void SyncName(HWND h, FileDlg& d) {
    HWND list = GetDlgItem(h, lst1);
    std::vector<std::wstring> names;
    // Starting from -1 makes the list search from its first row. Each call gives the next selected
    // row, and a negative result ends the loop.
    for (int i = -1; (i = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, i, LVNI_SELECTED))) >= 0;)
        if (!ItemIsDir(list, i)) names.push_back(ItemName(list, i));
    // With nothing or just folders selected the box keeps its text, so a name the user has typed
    // is not lost while moving through folders.
    if (names.empty()) return;
    std::wstring text;
    if (names.size() == 1) {
        text = names[0];
    } else {
        // Several names are quoted, as in "a.txt" "b.txt", because names may hold spaces. NamesOf
        // reads this form back.
        for (auto& n : names) text += (text.empty() ? L"\"" : L" \"") + n + L"\"";
    }
    d.updatingName = true;
    SetDlgItemTextW(h, edt1, text.c_str());
    d.updatingName = false;
}

// Splits the name box: quoted names, or the whole text.
std::vector<std::wstring> NamesOf(const std::wstring& text) {
    std::vector<std::wstring> out;
    // Without quotes the whole text is one name, so "my file.txt" stays in one piece; only the
    // spaces at its ends go.
    if (text.find(L'"') == std::wstring::npos) {
        std::wstring t = text;
        while (!t.empty() && t.back() == L' ') t.pop_back();
        while (!t.empty() && t.front() == L' ') t.erase(t.begin());
        if (!t.empty()) out.push_back(t);
        return out;
    }
    for (size_t i = 0; i < text.size();) {
        // Takes the text between each pair of quotes and ignores what lies between the pairs. For
        // "a" "b" the first pair is at 0 and 2, and the search goes on from 3.
        size_t open = text.find(L'"', i);
        if (open == std::wstring::npos) break;
        size_t close = text.find(L'"', open + 1);
        // A missing closing quote lets the last name run to the end of the text.
        if (close == std::wstring::npos) close = text.size();
        if (close > open + 1) out.push_back(text.substr(open + 1, close - open - 1));
        i = close + 1;
    }
    return out;
}

// Asks the caller's hook whether the dialog may close with this name. True means yes, which is
// also the answer when there is no hook.
bool AskHook(HWND h, FileDlg& d, const std::wstring& first) {
    if (!(d.ofn->Flags & OFN_ENABLEHOOK) || !d.ofn->lpfnHook) return true;
    // The hook gets a writable copy, so changes it makes there do not reach the paths being
    // returned.
    std::wstring copy = first;
    OFNOTIFYW n{};
    n.hdr = NMHDR{h, 0, CDN_FILEOK};
    n.lpOFN = d.ofn;
    n.pszFile = copy.data();
    // Cleared first, since a value left by an earlier message would look like a refusal.
    SetWindowLongPtrW(h, DWLP_MSGRESULT, 0);
    UINT_PTR r = d.ofn->lpfnHook(h, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
    // A hook refuses the name by setting a non-zero message result.
    return !(r && GetWindowLongPtrW(h, DWLP_MSGRESULT));
}

// Fills the caller's buffer, offsets and title from full paths; used by the dialog and by prepared
// answers alike. False means nothing usable was returned, and the error code is set when the
// buffer was the reason.
bool WriteResult(OPENFILENAMEW* ofn, const std::vector<std::wstring>& paths, bool multi) {
    if (paths.empty() || !ofn->lpstrFile) return false;
    std::wstring out;
    std::wstring dir = ParentOf(paths[0]);
    bool sameDir = std::all_of(paths.begin(), paths.end(), [&](const std::wstring& p) { return ParentOf(p) == dir; });
    // Several files are returned as the folder followed by bare names, each ended by a zero.
    // "C:\v\a" and "C:\v\b" become "C:\v\0a\0b\0\0".
    if (multi && paths.size() > 1 && sameDir) {
        out = dir;
        out.push_back(L'\0');
        for (auto& p : paths) {
            // Skips the folder and the backslash after it. For "C:\" the backslash is already part
            // of `dir`, so nothing more is skipped.
            out += p.substr(dir.size() + (dir.back() == L'\\' ? 0 : 1));
            out.push_back(L'\0');
        }
        // Points at the first name, just past the folder's ending zero: with "C:\v" (4 characters)
        // that is 5.
        ofn->nFileOffset = static_cast<WORD>(dir.size() + 1);
        ofn->nFileExtension = 0;
    } else {
        out = paths[0];
        out.push_back(L'\0');
        // The search starts at size() - 2, the last real character, as the final one is the zero
        // just added.
        size_t slash = out.find_last_of(L'\\', out.size() - 2);
        ofn->nFileOffset = static_cast<WORD>(slash == std::wstring::npos ? 0 : slash + 1);
        size_t dot = paths[0].rfind(L'.');
        // A dot counts when it lies beyond the first character of the name. "C:\v\b.txt" has its
        // name at 5 and its extension at 7. In "C:\a.b\c" the dot belongs to the folder, so the
        // offset is 8, the place of the ending zero.
        ofn->nFileExtension = static_cast<WORD>(dot != std::wstring::npos && dot > ofn->nFileOffset ? dot + 1 : paths[0].size());
    }
    // The second zero closes the list. It is added for a single name too, so the buffer must hold
    // the path's length plus 2.
    out.push_back(L'\0');
    if (out.size() > ofn->nMaxFile) {
        t_commDlgError = FNERR_BUFFERTOOSMALL;
        if (ofn->nMaxFile >= 2) {
            // The first two bytes tell the size needed, in characters.
            auto need = static_cast<uint16_t>(std::min<size_t>(out.size(), 0xFFFF));
            reinterpret_cast<unsigned char*>(ofn->lpstrFile)[0] = static_cast<unsigned char>(need & 0xFF);
            reinterpret_cast<unsigned char*>(ofn->lpstrFile)[1] = static_cast<unsigned char>(need >> 8);
        }
        return false;
    }
    std::copy(out.begin(), out.end(), ofn->lpstrFile);
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
        // When there is no backslash, npos + 1 wraps to 0 and the whole string is the title.
        std::wstring title = paths[0].substr(paths[0].find_last_of(L'\\') + 1);
        plat::gui::comctl::CopyText(title, ofn->lpstrFileTitle, static_cast<int>(ofn->nMaxFileTitle));
    }
    return true;
}

// OK: the names typed or selected, checked; true when the dialog may end.
bool OnOk(HWND h, FileDlg& d) {
    HWND list = GetDlgItem(h, lst1);
    // The name box decides, not the list's selection; SyncName has already copied selected files
    // into it.
    std::vector<std::wstring> names = NamesOf(plat::gui::detail::WindowText(GetDlgItem(h, edt1)));
    if (names.empty()) {
        // A selected folder opens.
        int sel = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        if (sel >= 0 && ItemIsDir(list, sel)) Navigate(h, d, JoinPath(d.folder, ItemName(list, sel)));
        return false;
    }
    if (names.size() == 1) {
        std::wstring n = names[0];
        std::wstring full = TypedPath(d.folder, n);
        // A folder typed by name is opened and never returned as the result. The box is emptied so
        // that the next OK does not act on the old text.
        if (IsDir(full)) {
            Navigate(h, d, full);
            SetDlgItemTextW(h, edt1, L"");
            return false;
        }
        if (n.find_first_of(L"*?") != std::wstring::npos) {
            // A pattern filters the list.
            d.filters.insert(d.filters.begin() + d.filter, {n, n});
            FillList(h, d);
            d.filters.erase(d.filters.begin() + d.filter);
            return false;
        }
    }
    // Several quoted names in a dialog for one file are not accepted, and the dialog stays open.
    if (names.size() > 1 && !d.multi) return false;
    std::vector<std::wstring> paths;
    for (auto& n : names) {
        std::wstring full = plat::FullWindowsPath(TypedPath(d.folder, n));
        std::wstring leaf = full.substr(full.find_last_of(L'\\') + 1);
        // The default extension is given without its dot; one given with it (".img") gets
        // no second dot.
        std::wstring_view defExt = d.ofn->lpstrDefExt ? d.ofn->lpstrDefExt : L"";
        while (!defExt.empty() && defExt.front() == L'.') defExt.remove_prefix(1);
        // A name that contains a dot is left alone: with "mpg" as the default, "clip" becomes
        // "clip.mpg" but "clip.avi" stays. This must come before the checks below, which have to
        // test the name that will be returned.
        if (!defExt.empty() && leaf.find(L'.') == std::wstring::npos) full += L"." + std::wstring(defExt);
        paths.push_back(full);
    }
    for (auto& p : paths) {
        const std::wstring shown = plat::DisplayPath(p);
        // OFN_FILEMUSTEXIST includes the folder check, so a wrong folder gets its own message and
        // not the one about a missing file.
        if ((d.ofn->Flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !IsDir(ParentOf(p))) {
            MessageBoxW(h, (shown + UiText(L"\nパスが存在しません。", L"\nThe path does not exist.")).c_str(),
                        Caption(d), MB_OK | MB_ICONWARNING);
            return false;
        }
        if ((d.ofn->Flags & OFN_FILEMUSTEXIST) && !Exists(p)) {
            MessageBoxW(h,
                        (shown + UiText(L"\nファイルが見つかりません。\nファイル名を確認して再実行してください。",
                                        L"\nFile not found.\nCheck the file name and try again."))
                            .c_str(),
                        Caption(d), MB_OK | MB_ICONWARNING);
            return false;
        }
        // Any answer but Yes returns to the dialog with the typed name still in the box.
        if (d.save && (d.ofn->Flags & OFN_OVERWRITEPROMPT) && Exists(p) &&
            MessageBoxW(h,
                        (shown + UiText(L" は既に存在します。\n上書きしますか?", L" already exists.\nDo you want to replace it?"))
                            .c_str(),
                        Caption(d), MB_YESNO | MB_ICONWARNING) != IDYES)
            return false;
    }
    // The hook and the result see the first name (and the whole list in the buffer).
    if (!WriteResult(d.ofn, paths, d.multi)) {
        // A buffer that is too small cannot be cured by the user, so the dialog closes with
        // IDABORT. RunFileDialog then returns FALSE and the caller finds the error code.
        if (t_commDlgError == FNERR_BUFFERTOOSMALL) EndDialog(h, IDABORT);
        return false;
    }
    // Asked after the result is written, so a hook that looks into the structure finds the chosen
    // path there.
    if (!AskHook(h, d, paths[0])) return false;
    // Back to counting from 1, so the caller can pass the same structure again and get the same
    // filter.
    d.ofn->nFilterIndex = static_cast<DWORD>(d.filter + 1);
    return true;
}

// Returns TRUE for messages it has dealt with and FALSE to leave them to the default dialog
// handling.
INT_PTR FileDlgProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    FileDlg* d = Dlg(h);
    switch (msg) {
        case WM_INITDIALOG: {
            d = reinterpret_cast<FileDlg*>(lParam);
            // Stored before any control is touched, because filling the tree and the list sends
            // notifications back to this procedure, which then needs the state.
            SetWindowLongPtrW(h, DWLP_USER, lParam);
            OPENFILENAMEW* ofn = d->ofn;
            SetWindowTextW(h, Caption(*d));
            SetDlgItemTextW(h, IDOK, d->save ? UiText(L"保存(&S)", L"&Save") : UiText(L"開く(&O)", L"&Open"));
            HWND list = GetDlgItem(h, lst1);
            // The label above the list is the folder's path, the tree has none of its own:
            // both are named for a screen reader by what they hold.
            plat::gui::SetWindowAccessibleName(list, UiText(L"ファイル", L"Files"));
            plat::gui::SetWindowAccessibleName(GetDlgItem(h, lst2), UiText(L"フォルダ", L"Folders"));
            // The template allows multiple selection; for a single-file dialog it is switched off
            // here.
            if (!d->multi) SetWindowLongW(list, GWL_STYLE, GetWindowLongW(list, GWL_STYLE) | LVS_SINGLESEL);
            SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(plat::gui::SystemImageList(true)));
            SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
            LVCOLUMNW col{LVCF_TEXT | LVCF_WIDTH, 0, 190, const_cast<LPWSTR>(UiText(L"名前", L"Name")), 0, 0, 0, 0};
            SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
            col.cx = 120;
            col.pszText = const_cast<LPWSTR>(UiText(L"種類", L"Type"));
            SendMessageW(list, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&col));
            HWND combo = GetDlgItem(h, cmb1);
            for (auto& f : d->filters) SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.first.c_str()));
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(d->filter), 0);
            // The tree must have its top item before Navigate runs, since that looks for the start
            // folder in it.
            InitTree(GetDlgItem(h, lst2), nullptr);
            // The first folder: the initial folder, the folder of the given name, or the
            // current folder.
            std::wstring given = ofn->lpstrFile ? ofn->lpstrFile : L"";
            std::wstring start;
            if (ofn->lpstrInitialDir && IsDir(ofn->lpstrInitialDir)) start = ofn->lpstrInitialDir;
            // A name given with an existing folder is split: "C:\v\a.mpg" leaves "a.mpg" for the
            // name box, and "C:\v" becomes the start folder unless a valid initial folder was
            // given.
            if (given.find(L'\\') != std::wstring::npos && IsDir(ParentOf(plat::FullWindowsPath(given)))) {
                if (start.empty()) start = ParentOf(plat::FullWindowsPath(given));
                given = given.substr(given.find_last_of(L'\\') + 1);
            }
            if (start.empty()) {
                wchar_t cur[MAX_PATH] = {};
                GetCurrentDirectoryW(MAX_PATH, cur);
                start = cur;
            }
            Navigate(h, *d, start);
            SetDlgItemTextW(h, edt1, given.c_str());
            // The hook comes last in the setup, so it finds the controls filled and can change
            // them.
            if ((ofn->Flags & OFN_ENABLEHOOK) && ofn->lpfnHook) ofn->lpfnHook(h, WM_INITDIALOG, 0, reinterpret_cast<LPARAM>(ofn));
            SetFocus(GetDlgItem(h, edt1));
            // FALSE tells the dialog manager to keep the focus that was just set.
            return FALSE;
        }
        case WM_COMMAND:
            if (!d) return FALSE;
            if (LOWORD(wParam) == IDOK) {
                if (OnOk(h, *d)) EndDialog(h, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(h, IDCANCEL);
                return TRUE;
            }
            if (LOWORD(wParam) == cmb1 && HIWORD(wParam) == CBN_SELCHANGE) {
                d->filter = static_cast<int>(SendDlgItemMessageW(h, cmb1, CB_GETCURSEL, 0, 0));
                FillList(h, *d);
                return TRUE;
            }
            // Other commands, such as edits in the name box, need no reaction here.
            return FALSE;
        case WM_NOTIFY: {
            if (!d) return FALSE;
            auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            if (TreeNotify(hdr)) return TRUE;
            if (hdr->idFrom == lst2 && hdr->code == TVN_SELCHANGEDW) {
                auto* nm = reinterpret_cast<NMTREEVIEWW*>(lParam);
                std::wstring p = TreePath(hdr->hwndFrom, nm->itemNew.hItem);
                // TVC_UNKNOWN marks a selection made by SelectPathInTree, which Navigate itself
                // started; acting on it would list the folder twice. Items without a file system
                // path are ignored too.
                if (!p.empty() && nm->action != TVC_UNKNOWN) Navigate(h, *d, p, false);
                return TRUE;
            }
            if (hdr->idFrom == lst1 && hdr->code == LVN_ITEMCHANGED) {
                auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
                // The list reports focus changes as well. The XOR leaves the bits that changed, so
                // the name box is updated when a row was really selected or deselected.
                if ((nm->uChanged & LVIF_STATE) && ((nm->uNewState ^ nm->uOldState) & LVIS_SELECTED)) SyncName(h, *d);
                return TRUE;
            }
            if (hdr->idFrom == lst1 && (hdr->code == NM_DBLCLK || hdr->code == NM_RETURN)) {
                HWND list = hdr->hwndFrom;
                int i = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
                if (i >= 0 && ItemIsDir(list, i)) Navigate(h, *d, JoinPath(d->folder, ItemName(list, i)));
                else if (i >= 0 && OnOk(h, *d)) EndDialog(h, IDOK);
                return TRUE;
            }
            return FALSE;
        }
        default: return FALSE;
    }
}

// Shared by the open and save functions: checks the structure, uses a prepared answer if one is
// queued and otherwise runs the dialog.
BOOL RunFileDialog(LPOPENFILENAMEW ofn, bool save) {
    t_commDlgError = 0;
    // Accepts the older, shorter structure that ends before pvReserved, so code here must not read
    // the fields from there on.
    if (!ofn || ofn->lStructSize < offsetof(OPENFILENAMEW, pvReserved)) {
        t_commDlgError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (!ofn->lpstrFile || ofn->nMaxFile == 0) {
        t_commDlgError = CDERR_INITIALIZATION;
        return FALSE;
    }
    InitCommonControls();
    FileDlg d{ofn, save, (ofn->Flags & OFN_ALLOWMULTISELECT) != 0, ParseFilter(ofn->lpstrFilter), 0, L"", false};
    if (!d.filters.empty())
        d.filter = std::clamp(static_cast<int>(ofn->nFilterIndex) - 1, 0, static_cast<int>(d.filters.size()) - 1);
    {
        std::unique_lock l(g_scriptLock);
        if (!g_fileAnswers.empty()) {
            std::vector<std::wstring> answer = g_fileAnswers.front();
            g_fileAnswers.pop_front();
            // The answer has been taken off the queue, so the lock is no longer needed while the
            // caller's buffer is filled.
            l.unlock();
            if (answer.empty()) return FALSE;
            return WriteResult(ofn, answer, d.multi) ? TRUE : FALSE;
        }
    }
    INT_PTR r = DialogBoxIndirectParamW(nullptr, plat::res::UiIsJapanese() ? &kFileDialogJa : &kFileDialog,
                                        ofn->hwndOwner, FileDlgProc, reinterpret_cast<LPARAM>(&d));
    // -1 means that the dialog could not be created, unlike a cancel, which leaves the error at 0.
    if (r == -1) t_commDlgError = CDERR_DIALOGFAILURE;
    if (r == IDOK && !(ofn->Flags & OFN_NOCHANGEDIR)) {
        // The chosen folder becomes the current one, as on Windows.
        SetCurrentDirectoryW(d.folder.c_str());
    }
    return r == IDOK;
}

// ---- Folder browser ----------------------------------------------------------------------

struct BrowseDlg {
    BROWSEINFOW* bi;
    // The chosen folder's list, owned here until SHBrowseForFolderW hands it to its caller.
    PIDLIST_ABSOLUTE result = nullptr;
};

// Passes an event to the caller's callback, if there is one, with the lParam the caller gave. The
// callback's return value is not used.
void BrowseCallback(HWND h, BrowseDlg& d, UINT msg, LPARAM lParam) {
    if (d.bi->lpfn) d.bi->lpfn(h, msg, lParam, d.bi->lParam);
}

// The tree's selected item, or null when there is none.
HTREEITEM SelectedItem(HWND h) {
    return reinterpret_cast<HTREEITEM>(SendDlgItemMessageW(h, lst2, TVM_GETNEXTITEM, TVGN_CARET, 0));
}

// Besides the usual dialog messages this answers the BFFM_ messages that the caller's callback
// sends to the window to steer it.
INT_PTR BrowseProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* d = reinterpret_cast<BrowseDlg*>(GetWindowLongPtrW(h, DWLP_USER));
    switch (msg) {
        case WM_INITDIALOG: {
            d = reinterpret_cast<BrowseDlg*>(lParam);
            SetWindowLongPtrW(h, DWLP_USER, lParam);
            SetDlgItemTextW(h, kBrowseTitle, d->bi->lpszTitle ? d->bi->lpszTitle : L"");
            if (d->bi->ulFlags & BIF_STATUSTEXT) ShowWindow(GetDlgItem(h, kBrowseStatus), SW_SHOW);
            if (d->bi->ulFlags & BIF_EDITBOX) ShowWindow(GetDlgItem(h, edt1), SW_SHOW);
            HWND tree = GetDlgItem(h, lst2);
            InitTree(tree, d->bi->pidlRoot);
            // Without a root the first level below the desktop shows My Computer open.
            HTREEITEM top = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
            SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(top));
            // Sent after the first selection, so a callback that replies with BFFM_SETSELECTION
            // has the last word on the starting folder.
            BrowseCallback(h, *d, BFFM_INITIALIZED, 0);
            SetFocus(tree);
            return FALSE;
        }
        case BFFM_SETSELECTIONW: {
            HWND tree = GetDlgItem(h, lst2);
            std::wstring path;
            // wParam tells what lParam is: a path string if non-zero, an item ID list if zero.
            // Both are turned into a path for the search in the tree.
            if (wParam) {
                path = lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
            } else {
                wchar_t buf[MAX_PATH] = {};
                if (SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), buf)) path = buf;
            }
            HTREEITEM item = path.empty() ? nullptr : SelectPathInTree(tree, plat::FullWindowsPath(path));
            if (item) SendMessageW(tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item));
            // A dialog procedure's return value just says that the message was handled; the answer
            // for the sender goes into DWLP_MSGRESULT.
            SetWindowLongPtrW(h, DWLP_MSGRESULT, item != nullptr);
            return TRUE;
        }
        case BFFM_SETEXPANDED: {
            std::wstring path = wParam && lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"";
            HWND tree = GetDlgItem(h, lst2);
            // Finding the item also selects it, so this message moves the selection as well as
            // opening the folder.
            if (HTREEITEM item = path.empty() ? nullptr : SelectPathInTree(tree, path))
                SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
            return TRUE;
        }
        case BFFM_ENABLEOK: EnableWindow(GetDlgItem(h, IDOK), lParam != 0); return TRUE;
        case BFFM_SETSTATUSTEXTW:
            SetDlgItemTextW(h, kBrowseStatus, lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"");
            return TRUE;
        case BFFM_SETOKTEXT:
            SetDlgItemTextW(h, IDOK, lParam ? reinterpret_cast<LPCWSTR>(lParam) : L"OK");
            return TRUE;
        case WM_NOTIFY: {
            if (!d) return FALSE;
            auto* hdr = reinterpret_cast<NMHDR*>(lParam);
            if (TreeNotify(hdr)) return TRUE;
            if (hdr->idFrom == lst2 && hdr->code == TVN_SELCHANGEDW) {
                auto* nm = reinterpret_cast<NMTREEVIEWW*>(lParam);
                PIDLIST_ABSOLUTE pidl = ItemPidl(hdr->hwndFrom, nm->itemNew.hItem);
                wchar_t path[MAX_PATH] = {};
                // False for virtual folders such as My Computer, which have no path. With
                // BIF_RETURNONLYFSDIRS, OK is disabled while one of them is selected.
                bool fs = SHGetPathFromIDListW(pidl, path);
                if (d->bi->ulFlags & BIF_RETURNONLYFSDIRS) EnableWindow(GetDlgItem(h, IDOK), fs);
                if (d->bi->ulFlags & BIF_EDITBOX) {
                    std::wstring p = path;
                    // The box shows the last part of the path, "Users" for "C:\Users". It is empty
                    // for a drive's root and for virtual folders.
                    SetDlgItemTextW(h, edt1, p.substr(p.find_last_of(L'\\') + 1).c_str());
                }
                BrowseCallback(h, *d, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(pidl));
                return TRUE;
            }
            return FALSE;
        }
        case WM_COMMAND:
            if (!d) return FALSE;
            if (LOWORD(wParam) == IDOK) {
                HTREEITEM item = SelectedItem(h);
                if (!item) return TRUE;
                PIDLIST_ABSOLUTE pidl = ItemPidl(GetDlgItem(h, lst2), item);
                if ((d->bi->ulFlags & BIF_EDITBOX)) {
                    // A name typed in the box is taken inside the selected folder.
                    wchar_t base[MAX_PATH] = {};
                    std::wstring typed = plat::gui::detail::WindowText(GetDlgItem(h, edt1));
                    std::wstring leaf;
                    if (SHGetPathFromIDListW(pidl, base)) leaf = std::wstring(base).substr(std::wstring(base).find_last_of(L'\\') + 1);
                    // Text equal to the selected folder's own name was put there by the selection
                    // and not typed, so the selected folder itself is meant.
                    if (!typed.empty() && typed != leaf) {
                        std::wstring full = TypedPath(base, typed);
                        // ILCreateFromPathW is tried for an existing folder and nothing else;
                        // otherwise the null leads to the branch that keeps the dialog open.
                        PIDLIST_ABSOLUTE p = IsDir(full) ? ILCreateFromPathW(full.c_str()) : nullptr;
                        if (!p) {
                            std::wstring copy = typed;
                            if (d->bi->ulFlags & BIF_VALIDATE) BrowseCallback(h, *d, BFFM_VALIDATEFAILEDW, reinterpret_cast<LPARAM>(copy.c_str()));
                            return TRUE;
                        }
                        // Set by a typed name, and it takes precedence over the tree's selection
                        // below.
                        d->result = p;
                    }
                }
                // A clone is needed because the tree frees its own lists when the dialog is
                // destroyed, before the caller sees the result.
                if (!d->result) d->result = ILClone(pidl);
                if (d->bi->pszDisplayName) {
                    SHFILEINFOW info{};
                    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(d->result), 0, &info, sizeof(info),
                                   SHGFI_PIDL | SHGFI_DISPLAYNAME | SHGFI_SYSICONINDEX | SHGFI_SMALLICON);
                    // The structure carries no buffer size; by the rules of SHBrowseForFolder the
                    // caller provides MAX_PATH characters.
                    plat::gui::comctl::CopyText(info.szDisplayName, d->bi->pszDisplayName, MAX_PATH);
                    d->bi->iImage = info.iIcon;
                }
                EndDialog(h, IDOK);
                return TRUE;
            }
            if (LOWORD(wParam) == IDCANCEL) {
                EndDialog(h, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        default: return FALSE;
    }
}

}  // namespace

using namespace plat::gui;

BOOL GetOpenFileNameW(LPOPENFILENAMEW ofn) { return RunFileDialog(ofn, false); }
BOOL GetSaveFileNameW(LPOPENFILENAMEW ofn) { return RunFileDialog(ofn, true); }
DWORD CommDlgExtendedError() { return t_commDlgError; }

// Returns 0 on success, -1 for a null name or one that ends in a separator, and otherwise the
// buffer size needed with the ending zero. "C:\v\a.mpg" has the title "a.mpg", so it needs 6.
short GetFileTitleW(LPCWSTR file, LPWSTR title, WORD max) {
    if (!file) return -1;
    std::wstring f = file;
    std::wstring t = f.substr(f.find_last_of(L"\\/:") == std::wstring::npos ? 0 : f.find_last_of(L"\\/:") + 1);
    if (t.empty()) return -1;
    // Equal sizes are not enough, as there must be room for the ending zero: a title of 5
    // characters with `max` 5 returns 6.
    if (!title || max <= t.size()) return static_cast<short>(t.size() + 1);
    comctl::CopyText(t, title, max);
    return 0;
}

// Returns a list that the caller must free, or null when the dialog was cancelled or could not be
// made.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW bi) {
    if (!bi) return nullptr;
    InitCommonControls();
    {
        std::unique_lock l(g_scriptLock);
        if (!g_folderAnswers.empty()) {
            std::wstring answer = g_folderAnswers.front();
            g_folderAnswers.pop_front();
            // Unlocked before the shell calls, which need no part of the queue.
            l.unlock();
            if (answer.empty()) return nullptr;
            PIDLIST_ABSOLUTE p = ILCreateFromPathW(answer.c_str());
            if (p && bi->pszDisplayName) {
                SHFILEINFOW info{};
                SHGetFileInfoW(reinterpret_cast<LPCWSTR>(p), 0, &info, sizeof(info), SHGFI_PIDL | SHGFI_DISPLAYNAME);
                comctl::CopyText(info.szDisplayName, bi->pszDisplayName, MAX_PATH);
            }
            return p;
        }
    }
    BrowseDlg d{bi};
    INT_PTR r = DialogBoxIndirectParamW(nullptr, plat::res::UiIsJapanese() ? &kBrowseDialogJa : &kBrowseDialog,
                                        bi->hwndOwner, BrowseProc, reinterpret_cast<LPARAM>(&d));
    if (r != IDOK) {
        ILFree(d.result);
        return nullptr;
    }
    return d.result;
}

namespace plat::gui {
// Queues an answer for a later file dialog. Answers are used in the order they were added, by
// whichever thread opens a dialog next.
void ScriptFileDialogAnswer(const std::vector<std::wstring>& paths) {
    std::lock_guard l(g_scriptLock);
    g_fileAnswers.push_back(paths);
}
// Folder answers have their own queue, so their order relative to file answers does not matter.
void ScriptFolderAnswer(const std::wstring& folder) {
    std::lock_guard l(g_scriptLock);
    g_folderAnswers.push_back(folder);
}
}  // namespace plat::gui
