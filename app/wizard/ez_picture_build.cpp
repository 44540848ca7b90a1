#include "app/wizard/ez_picture_build.h"

#include <vector>

#include "app/base/multi_util.h"
#include "app/dialogs/message_dlg.h"
#include "app/dialogs/progress_dlg.h"
#include "app/model/titles.h"
#include "app/movie/media/exif.h"
#include "app/wizard/ez_base_dlg.h"
#include "platform/kernel/crtfile.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"

namespace {

const wchar_t kRegisteringFormat[] = L"ファイルを登録しています (%02d / %02d)";
const wchar_t kCannotDeleteBackup[] = L"ピクチャーバックアップ用のフォルダを削除できません。";
const wchar_t kCannotCreateBackup[] = L"バックアップ用フォルダが作成できません。";
const wchar_t kCopyFailed[] = L"以下のファイルのコピーに失敗しました。\n";

std::vector<CString> PicturesOf(CPicListBase* list, HTREEITEM item) {
    int n = 0;
    if (list->GetPictures(item, nullptr, &n) != 0 || n <= 0) return {};
    std::vector<LPCWSTR> paths(static_cast<size_t>(n));
    list->GetPictures(item, paths.data(), &n);
    return std::vector<CString>(paths.begin(), paths.end());
}

CString WithoutTrailingBackslashes(CString path) {
    while (!path.IsEmpty() && (path[path.GetLength() - 1] == L'\\' || path[path.GetLength() - 1] == L'/'))
        path.Truncate(path.GetLength() - 1);
    return path;
}

CString FileNameOf(const CString& path) {
    int cut = -1;
    for (int i = 0; i < path.GetLength(); ++i)
        if (path[i] == L'\\' || path[i] == L'/' || path[i] == L':') cut = i;
    return path.Mid(cut + 1);
}

BOOL FolderExists(const CString& path) {
    DWORD a = ::GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

CEZPictureBuild::CEZPictureBuild(CEZWizardBaseDlg* frame, CPicListBase* list, CProgressDlg* progress)
    : m_pFrame(frame), m_pList(list), m_pProgress(progress) {}

void CEZPictureBuild::SetProgress(const CString& text, int percent) {
    if (!m_pProgress || !m_pProgress->GetSafeHwnd()) return;
    m_pProgress->SetCaption(text, FALSE);
    if (!m_pProgress->StepAndPump(percent)) m_bCancelled = TRUE;
}

void CEZPictureBuild::StepPicture() {
    ++m_nProgressDone;
    CString text;
    text.Format(kRegisteringFormat, m_nProgressDone, m_nProgressTotal);
    SetProgress(text, m_nProgressTotal > 0 ? m_nProgressDone * 100 / m_nProgressTotal : 100);
}

BOOL CEZPictureBuild::BuildTree(int totalPictures, int intervalSeconds) {
    CTreeCtrl* tree = m_pList->GetTree();
    HTREEITEM first = tree->GetRootItem();
    m_pFrame->ClearRootMenu();
    m_pFrame->SetContinuousPlay(0);
    m_nProgressTotal = totalPictures;
    m_nProgressDone = 0;
    m_bCancelled = FALSE;
    CString text;
    text.Format(kRegisteringFormat, 0, m_nProgressTotal);
    SetProgress(text, 0);
    if (!BuildItem(first, m_pFrame->GetRootMenu())) return FALSE;
    m_pFrame->SetButtonsValue(intervalSeconds);
    m_nProgressDone = 0;
    return TRUE;
}

BOOL CEZPictureBuild::BuildItem(HTREEITEM item, CDVDMenu* parentMenu) {
    if (!item) return TRUE;
    CTreeCtrl* tree = m_pList->GetTree();
    const CString text = tree->GetItemText(item);
    const std::vector<CString> pictures = PicturesOf(m_pList, item);
    HTREEITEM child = tree->GetChildItem(item);
    CDVDMenu* childMenu = parentMenu;
    BOOL skipChildren = FALSE;

    if (!pictures.empty()) {
        CDVDMenu* titleMenu = parentMenu;
        if (child) {
            // The item holds pictures and groups other items: a menu of its own (the first
            // top-level item's menu is the root menu), its titles and its children inside.
            titleMenu = item == tree->GetRootItem() ? m_pFrame->GetRootMenu() : m_pFrame->AddSubMenu(text, parentMenu);
            if (!titleMenu) return FALSE;
            childMenu = titleMenu;
        } else if (!parentMenu) {
            return FALSE;
        }
        CDVDSlide* show = m_pFrame->AddSlideShowTitle(text, titleMenu);
        if (!show) return FALSE;
        CString name = text;
        int counter = 0;
        for (const CString& path : pictures) {
            if (!m_pFrame->AddPictureToSlideShow(name, path, show)) {
                // The show is full: the next title of the item is "<text>_NN".
                if (counter > 0) name.Truncate(name.GetLength() - 3);
                ++counter;
                CString next;
                next.Format(L"%s_%02d", name.GetString(), counter);
                name = next;
                show = m_pFrame->AddSlideShowTitle(name, titleMenu);
                if (!show) return FALSE;
                m_pFrame->AddPictureToSlideShow(name, path, show);
            }
            StepPicture();
            if (m_bCancelled) {
                if (m_pProgress && m_pProgress->GetSafeHwnd()) {
                    m_pProgress->ShowWindow(SW_HIDE);
                    m_pProgress->SetPos(0);
                    m_pProgress->SetSubPos(0);
                }
                return FALSE;
            }
        }
    } else {
        CDVDMenu* menu = m_pFrame->AddSubMenu(text, parentMenu);
        if (!menu) {
            if (child) return FALSE;
            skipChildren = TRUE;
        }
        childMenu = menu;
    }
    if (child && !skipChildren && !BuildItem(child, childMenu)) return FALSE;
    if (HTREEITEM next = tree->GetNextSiblingItem(item))
        if (!BuildItem(next, parentMenu)) return FALSE;
    return TRUE;
}

CString CEZPictureBuild::BackupFolderName(const CString& text, std::set<CString>* taken) {
    CString name = text;
    for (int i = 0; i < name.GetLength(); ++i)
        if (name[i] == L'\\' || name[i] == L'/' || name[i] == L':') name.SetAt(i, L'_');
    if (name.IsEmpty() || name == L"." || name == L"..") name = L"_";
    CString unique = name;
    if (taken) {
        for (int n = 2;; ++n) {
            CString key = unique;
            key.MakeUpper();
            if (!taken->count(key)) {
                taken->insert(key);
                break;
            }
            unique.Format(L"%s (%d)", name.GetString(), n);
        }
    }
    return unique;
}

BOOL CEZPictureBuild::BackupPictures(const CString& folderIn) {
    CTreeCtrl* tree = m_pList->GetTree();
    HTREEITEM first = tree->GetRootItem();
    if (!first) return FALSE;
    CString folder = WithoutTrailingBackslashes(folderIn) + L"\\";
    if (FolderExists(WithoutTrailingBackslashes(folder))) {
        int r = N_MultiUtil::DeleteFolder(WithoutTrailingBackslashes(folder), TRUE);
        if (r != DELETEFOLDER_DONE && r != DELETEFOLDER_NOT_FOUND) {
            ShowMessageDlg(kCannotDeleteBackup, MB_OK);
            return FALSE;
        }
    }
    if (!::CreateDirectoryW(WithoutTrailingBackslashes(folder), nullptr) && !FolderExists(folder)) {
        ShowMessageDlg(kCannotCreateBackup, MB_OK);
        return FALSE;
    }
    if (m_pProgress && m_pProgress->GetSafeHwnd()) m_pProgress->ShowCancelButton(TRUE);
    BOOL ok = CopyItemPictures(first, folder);
    if (m_pProgress && m_pProgress->GetSafeHwnd()) m_pProgress->ShowCancelButton(FALSE);
    return ok;
}

BOOL CEZPictureBuild::CopyItemPictures(HTREEITEM item, const CString& parentFolder) {
    std::set<CString> names;
    return CopyOneLevel(item, parentFolder, &names);
}

BOOL CEZPictureBuild::CopyOneLevel(HTREEITEM item, const CString& parentFolder, std::set<CString>* siblingNames) {
    if (!item) return TRUE;
    CTreeCtrl* tree = m_pList->GetTree();
    // The item's folder stays inside its parent whatever the item's text is.
    const CString folder =
        WithoutTrailingBackslashes(parentFolder) + L"\\" + BackupFolderName(tree->GetItemText(item), siblingNames);
    if (!FolderExists(folder) && !::CreateDirectoryW(folder, nullptr)) return FALSE;
    for (const CString& path : PicturesOf(m_pList, item)) {
        if (m_bCancelled) return TRUE;
        wchar_t shortPath[MAX_PATH * 2] = {};
        DWORD n = ::GetShortPathNameW(path, shortPath, DWORD(std::size(shortPath)));
        if (n == 0 || n >= std::size(shortPath) || ::GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return FALSE;
        const CString target = folder + L"\\" + FileNameOf(shortPath);
        if (::GetFileAttributesW(target) != INVALID_FILE_ATTRIBUTES &&
            !::SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL))
            return FALSE;
        if (!::CopyFileW(path, target, FALSE)) {
            ShowMessageDlg(CString(kCopyFailed) + plat::DisplayPath(path.GetString()).c_str(), MB_OK);
            return FALSE;
        }
        StepPicture();
    }
    if (HTREEITEM child = tree->GetChildItem(item)) {
        std::set<CString> childNames;
        if (!CopyOneLevel(child, folder, &childNames)) return FALSE;
    }
    if (HTREEITEM next = tree->GetNextSiblingItem(item))
        if (!CopyOneLevel(next, parentFolder, siblingNames)) return FALSE;
    return TRUE;
}

__int64 CEZPictureBuild::EstimateItemBytes(CPicListBase* list, HTREEITEM item, int intervalSeconds, BOOL bundle,
                                           int* totalPictures) {
    if (!item) return 0;
    CTreeCtrl* tree = list->GetTree();
    const std::vector<CString> pictures = PicturesOf(list, item);
    const int n = static_cast<int>(pictures.size());
    if (totalPictures) *totalPictures += n;
    __int64 bytes = n > 0 ? static_cast<__int64>((intervalSeconds / 0.4 + 1) * 2048 + 206848) * n : 210944;
    if (HTREEITEM child = tree->GetChildItem(item))
        bytes += EstimateItemBytes(list, child, intervalSeconds, bundle, totalPictures);
    if (HTREEITEM next = tree->GetNextSiblingItem(item))
        bytes += EstimateItemBytes(list, next, intervalSeconds, bundle, totalPictures);
    if (bundle) {
        for (const CString& path : pictures) {
            struct _stat64 st {};
            if (_wstat64(path, &st) == 0) bytes += st.st_size + 1023;
        }
    }
    return bytes;
}

int CEZPictureBuild::UsagePercent(__int64 bytes, double capacityMB) {
    const __int64 mb = bytes / 1024 / 1024;
    return capacityMB > 0 ? static_cast<int>(static_cast<double>(mb * 100) / capacityMB) : 0;
}

int CEZPictureBuild::ShootingTime(LPCWSTR path, __int64* time, int) {
    if (!path || !time) return 1;
    CString p = path;
    const int dot = p.ReverseFind(L'.');
    CString ext = dot < 0 ? CString() : p.Mid(dot);
    ext.MakeLower();
    if (ext != L".jpg" && ext != L".jpeg") return 1;
    CExif exif;
    return exif.GetShootingTime(path, time) ? 0 : 1;
}
