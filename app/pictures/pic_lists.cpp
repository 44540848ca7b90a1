#include "app/pictures/pic_lists.h"

#include <algorithm>
#include <ctime>

#include "platform/gui/shell/shlobj.h"
#include "platform/gui/shell/winmem.h"
#include "platform/kernel/crtfile.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"

namespace {

const wchar_t kDuplicateText[] = L"このファイルは挿入先にすでに登録されています。\n%s";
const wchar_t kTitleLimitText[] = L"タイトルの総数が９９個以上になる為、これ以上のファイルは追加できません。";
const wchar_t kRootText[] = L"ルートメニュー";

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// The last component of a path.
CString LastComponent(const CString& path) {
    int cut = -1;
    for (int i = 0; i < path.GetLength(); ++i)
        if (IsSeparator(path[i]) || path[i] == L':') cut = i;
    return path.Mid(cut + 1);
}

// The entries of a folder (without "." and ".."), in the order the file system gives them.
// Entries whose full path would not fit the list's path buffers are left out.
struct FolderEntry {
    CString path;
    bool folder;
};
std::vector<FolderEntry> ListFolder(const CString& folder) {
    std::vector<FolderEntry> out;
    CString pattern = folder + L"\\*.*";
    if (pattern.GetLength() >= kPicPathBufferChars) return out;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return out;
    do {
        CString name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        CString full = folder + L"\\" + name;
        if (full.GetLength() >= kPicPathBufferChars) continue;
        out.push_back({full, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return out;
}

}  // namespace

// ---- CPicListBase ----------------------------------------------------------------------------

CPicListBase::CPicListBase(CTreeCtrl* tree) : m_pTree(tree), m_pictureExtensions{L".bmp", L".jpg", L".jpeg"} {}

CPicListBase::~CPicListBase() {
    for (PictureFolderRecord* r : m_records) delete r;
}

PictureFolderRecord* CPicListBase::GetRecord(HTREEITEM item) const {
    if (!item || !m_pTree || !m_pTree->GetSafeHwnd()) return nullptr;
    auto* r = reinterpret_cast<PictureFolderRecord*>(m_pTree->GetItemData(item));
    return m_records.count(r) ? r : nullptr;
}

void CPicListBase::AttachNewRecord(HTREEITEM item) {
    auto* r = new PictureFolderRecord;
    m_records.insert(r);
    m_pTree->SetItemData(item, reinterpret_cast<DWORD_PTR>(r));
}

void CPicListBase::FreeRecordOf(HTREEITEM item) {
    if (!item || !m_pTree || !m_pTree->GetSafeHwnd()) return;
    auto* r = reinterpret_cast<PictureFolderRecord*>(m_pTree->GetItemData(item));
    if (r && m_records.erase(r)) delete r;
    m_pTree->SetItemData(item, 0);
}

int CPicListBase::AddPicture(HTREEITEM item, LPCWSTR path) {
    PictureFolderRecord* r = GetRecord(item);
    if (!path || !item || !r) return 1;
    for (const auto& e : r->entries) {
        if (e->strPath == path) {
            CString text;
            text.Format(kDuplicateText, plat::DisplayPath(path).c_str());
            AfxMessageBox(text, MB_OK);
            return 1;
        }
    }
    auto e = std::make_unique<PictureEntry>();
    e->strPath = path;
    r->entries.push_back(std::move(e));
    return 0;
}

int CPicListBase::GetPictures(HTREEITEM item, LPCWSTR* paths, int* count) {
    PictureFolderRecord* r = GetRecord(item);
    if (!item || !r) return 1;
    if (!paths) {
        if (!count) return 1;
        *count = int(r->entries.size());
        return 0;
    }
    for (size_t i = 0; i < r->entries.size(); ++i) paths[i] = r->entries[i]->strPath.GetString();
    return 0;
}

int CPicListBase::RemovePicture(HTREEITEM item, int index) {
    PictureFolderRecord* r = GetRecord(item);
    if (!r) return 1;
    if (index >= 0 && size_t(index) < r->entries.size()) r->entries.erase(r->entries.begin() + index);
    return 0;
}

void CPicListBase::DeleteItem(HTREEITEM item, BOOL withFollowing, BOOL pruneParents) {
    if (!item || !m_pTree || !m_pTree->GetSafeHwnd()) return;
    if (m_keepRoot && item == m_pTree->GetRootItem()) return;
    if (HTREEITEM child = m_pTree->GetChildItem(item)) DeleteItem(child, TRUE, FALSE);
    if (withFollowing)
        if (HTREEITEM next = m_pTree->GetNextSiblingItem(item)) DeleteItem(next, TRUE, FALSE);
    HTREEITEM parent = m_pTree->GetParentItem(item);
    FreeItemRecord(item);
    m_pTree->DeleteItem(item);
    if (pruneParents && parent) {
        if (m_keepRoot && parent == m_pTree->GetRootItem()) return;
        if (m_pTree->GetChildItem(parent)) return;
        PictureFolderRecord* r = GetRecord(parent);
        if (r && !r->entries.empty()) return;
        DeleteItem(parent, FALSE, TRUE);
    }
}

void CPicListBase::RemoveFilledLeaves() {
    for (HTREEITEM top = m_pTree->GetRootItem(); top;) {
        HTREEITEM nextTop = m_pTree->GetNextSiblingItem(top);
        for (HTREEITEM c = m_pTree->GetChildItem(top); c;) {
            HTREEITEM next = m_pTree->GetChildItem(c);
            PictureFolderRecord* r = GetRecord(c);
            if (!next && r && !r->entries.empty()) DeleteItem(c, FALSE, TRUE);
            c = next;
        }
        top = nextTop;
    }
}

int CPicListBase::AddDroppedFiles(HDROP drop, HTREEITEM item) {
    UINT n = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    if (n == 0) return 0;
    std::vector<CString> names;
    for (UINT i = 0; i < n; ++i) {
        UINT len = ::DragQueryFileW(drop, i, nullptr, 0);
        if (len == 0 || len >= UINT(kPicPathBufferChars)) continue;  // too long for the buffer: skipped
        wchar_t buffer[kPicPathBufferChars] = {};
        ::DragQueryFileW(drop, i, buffer, kPicPathBufferChars);
        names.emplace_back(buffer);
    }
    if (names.size() > 1)
        std::stable_sort(names.begin(), names.end(),
                         [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; });
    if (!item) item = m_pTree->GetRootItem();
    for (const CString& name : names)
        if (AddPath(name, item) == kPicAddLimit) break;
    m_pTree->UpdateWindow();
    m_pTree->Invalidate();
    return 0;
}

int CPicListBase::CountTitles(HTREEITEM item) {
    if (!item) return 0;
    int n = 0;
    if (PictureFolderRecord* r = GetRecord(item))
        n = (int(r->entries.size()) + kPicMaxSlidesPerTitle - 1) / kPicMaxSlidesPerTitle;
    HTREEITEM child = m_pTree->GetChildItem(item);
    if (child) n += 1 + CountTitles(child);
    return n + CountTitles(m_pTree->GetNextSiblingItem(item));
}

BOOL CPicListBase::CheckTitleLimit() {
    if (CountTitles(m_pTree->GetRootItem()) < kPicMaxTitles) return TRUE;
    AfxMessageBox(kTitleLimitText, MB_OK);
    return FALSE;
}

BOOL CPicListBase::HasPictureExtension(LPCWSTR path) const {
    if (!path) return FALSE;
    CString p = path;
    int dot = p.ReverseFind(L'.');
    if (dot < 0) return FALSE;
    CString ext = p.Mid(dot);
    for (const CString& e : m_pictureExtensions)
        if (ext.CompareNoCase(e) == 0) return TRUE;
    return FALSE;
}

CString CPicListBase::TrimTrailingSeparators(LPCWSTR path) {
    CString p = path;
    if (p.GetLength() >= kPicPathBufferChars) return CString();
    while (p.GetLength() > 1 && IsSeparator(p[p.GetLength() - 1]) && p[p.GetLength() - 2] != L':')
        p.Truncate(p.GetLength() - 1);
    return p;
}

BOOL CPicListBase::IsFolder(const CString& path) {
    DWORD a = ::GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// ---- CPicDateList ----------------------------------------------------------------------------

CPicDateList::CPicDateList(CTreeCtrl* tree) : CPicListBase(tree) {}

CPicDateList::~CPicDateList() { DeleteAllItems(); }

void CPicDateList::FreeItemRecord(HTREEITEM item) { FreeRecordOf(item); }

void CPicDateList::DeleteAllItems() {
    if (!m_pTree || !m_pTree->GetSafeHwnd()) return;
    DeleteItem(m_pTree->GetRootItem(), TRUE, FALSE);
}

void CPicDateList::Reset() {
    DeleteAllItems();
    m_pTree->DeleteAllItems();
    m_pTree->SendMessage(TVM_SETIMAGELIST, TVSIL_NORMAL, 0);
}

HTREEITEM CPicDateList::FindOrCreateDay(int year, int month, int day) {
    if (year < 1 || year > 9998 || month < 1 || month > 12 || day < 1 || day > 31) return nullptr;
    auto findOrInsert = [this](HTREEITEM parent, const CString& text) -> HTREEITEM {
        HTREEITEM first = parent == TVI_ROOT ? m_pTree->GetRootItem() : m_pTree->GetChildItem(parent);
        for (HTREEITEM h = first; h; h = m_pTree->GetNextSiblingItem(h))
            if (m_pTree->GetItemText(h) == text) return h;
        HTREEITEM h = m_pTree->InsertItem(text, parent, TVI_SORT);
        if (h) AttachNewRecord(h);
        return h;
    };
    CString text;
    text.Format(L"%04d年", year);
    HTREEITEM y = findOrInsert(TVI_ROOT, text);
    if (!y) return nullptr;
    text.Format(L"%02d月", month);
    HTREEITEM m = findOrInsert(y, text);
    if (!m) return nullptr;
    text.Format(L"%02d日", day);
    return findOrInsert(m, text);
}

int CPicDateList::AddFolderByDate(const CString& folder) {
    for (const FolderEntry& e : ListFolder(folder)) {
        if (e.folder) {
            if (AddFolderByDate(e.path) == 1) return 0;
        } else if (AddPath(e.path, nullptr) == kPicAddLimit) {
            return 1;
        }
    }
    return 0;
}

int CPicDateList::AddPath(LPCWSTR path, HTREEITEM) {
    if (!CheckTitleLimit()) return kPicAddLimit;
    if (!path) return kPicAddRejected;
    CString p = TrimTrailingSeparators(path);
    if (p.IsEmpty()) return kPicAddRejected;
    if (IsFolder(p)) {
        AddFolderByDate(p);
        return kPicAddHandled;
    }
    if (!HasPictureExtension(p)) return kPicAddRejected;
    __int64 when = 0;
    if (!m_timeCallback || m_timeCallback(p, &when, m_callbackUser) != 0) {
        struct _stat64 st {};
        if (_wstat64(p, &st) != 0) return kPicAddRejected;
        when = st.st_mtime;
    }
    time_t t = time_t(when);
    struct tm local {};
    if (!localtime_r(&t, &local)) return kPicAddHandled;
    if (HTREEITEM day = FindOrCreateDay(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday))
        AddPicture(day, path);
    return kPicAddHandled;
}

// ---- CPicDirList -----------------------------------------------------------------------------

CPicDirList::CPicDirList(CTreeCtrl* tree) : CPicListBase(tree) { BuildRootAndImages(FALSE); }

CPicDirList::~CPicDirList() {
    DeleteAllItems();
    m_folderImages.DeleteImageList();
}

void CPicDirList::FreeItemRecord(HTREEITEM item) { FreeRecordOf(item); }

BOOL CPicDirList::CanDeleteItem(HTREEITEM item) { return item != m_pTree->GetRootItem(); }

void CPicDirList::DeleteAllItems() {
    if (!m_pTree || !m_pTree->GetSafeHwnd()) return;
    HTREEITEM root = m_pTree->GetRootItem();
    if (!root) return;
    FreeItemRecord(root);
    if (HTREEITEM child = m_pTree->GetChildItem(root)) DeleteItem(child, TRUE, FALSE);
}

void CPicDirList::Reset() { BuildRootAndImages(TRUE); }

void CPicDirList::BuildRootAndImages(BOOL setStyle) {
    if (!m_pTree || !m_pTree->GetSafeHwnd()) return;
    if (setStyle) m_pTree->ModifyStyle(0, TVS_LINESATROOT);
    DeleteAllItems();
    m_pTree->DeleteAllItems();
    HTREEITEM root = m_pTree->InsertItem(kRootText, TVI_ROOT, TVI_LAST);
    if (root) AttachNewRecord(root);
    m_keepRoot = 1;

    // The two folder pictures come from the shell's small system images, drawn over the
    // window colour into a strip of two 16 × 16 images.
    m_folderImages.DeleteImageList();
    m_folderImages.Create(16, 16, ILC_COLOR8, 1, 1);
    COLORREF back = ::GetSysColor(COLOR_WINDOW);
    m_folderImages.SetBkColor(back);
    HIMAGELIST system = plat::gui::SystemImageList(true);
    CClientDC screen(nullptr);
    CDC dc;
    dc.CreateCompatibleDC(&screen);
    CBitmap strip;
    strip.CreateCompatibleBitmap(&screen, 32, 16);
    CBitmap* old = dc.SelectObject(&strip);
    dc.FillSolidRect(0, 0, 32, 16, back);
    ::ImageList_Draw(system, plat::gui::kIconFolder, dc.GetSafeHdc(), 0, 0, ILD_TRANSPARENT);
    ::ImageList_Draw(system, plat::gui::kIconFolderOpen, dc.GetSafeHdc(), 16, 0, ILD_TRANSPARENT);
    dc.SelectObject(old);
    int first = m_folderImages.Add(&strip, CLR_NONE);
    m_closedFolderImage = first;
    m_openFolderImage = first < 0 ? -1 : first + 1;
    m_pTree->SetImageList(&m_folderImages, TVSIL_NORMAL);
    if (root) m_pTree->SetItemImage(root, m_closedFolderImage, m_closedFolderImage);
}

CString CPicDirList::FolderItemText(const CString& folder) {
    CString name = LastComponent(folder);
    int dot = name.ReverseFind(L'.');
    return dot < 0 ? name : name.Left(dot);
}

HTREEITEM CPicDirList::AddFolder(const CString& folder, HTREEITEM parent) {
    HTREEITEM item = m_pTree->InsertItem(FolderItemText(folder), m_closedFolderImage, m_openFolderImage, parent,
                                         TVI_LAST);
    if (!item) return nullptr;
    AttachNewRecord(item);
    for (const FolderEntry& e : ListFolder(folder)) {
        if (e.folder) {
            AddFolder(e.path, item);
        } else if (AddPath(e.path, item) == kPicAddLimit) {
            break;
        }
    }
    return item;
}

int CPicDirList::AddPath(LPCWSTR path, HTREEITEM item) {
    if (!CheckTitleLimit()) return kPicAddLimit;
    if (!path) return kPicAddRejected;
    CString p = TrimTrailingSeparators(path);
    if (p.IsEmpty()) return kPicAddRejected;
    if (IsFolder(p)) {
        // A folder always joins under the root, whatever item the caller named.
        return AddFolder(p, m_pTree->GetRootItem()) ? kPicAddHandled : kPicAddRejected;
    }
    if (!HasPictureExtension(p)) return kPicAddRejected;
    if (item) AddPicture(item, path);
    return kPicAddHandled;
}
