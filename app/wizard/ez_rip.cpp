#include "app/wizard/ez_rip.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "app/dialogs/message_dlg.h"
#include "app/frame/sys_settings.h"
#include "app/resources/resource_ids.h"
#include "app/ui/ui_util.h"
#include "app/wizard/ez_music_page.h"
#include "platform/base/codepage.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"

namespace {

// The replacement of one of the eleven characters, or 0 for any other character.
wchar_t Replacement(wchar_t c) {
    switch (c) {
        case L'\\': case L'/': case L',': case L'|': return L'_';
        case L':': return L'-';
        case L';': case L'*': case L'?': case L'"': case L'<': case L'>': return L' ';
        default: return 0;
    }
}

CString WithoutTrailingBlanks(CString text) {
    while (!text.IsEmpty() && text[text.GetLength() - 1] == L' ') text.Truncate(text.GetLength() - 1);
    return text;
}

CString WithoutForbidden(const CString& text) {
    CString out;
    for (int i = 0; i < text.GetLength(); ++i)
        if (!Replacement(text[i])) out += text[i];
    return out;
}

CString Key(CString path) {
    path.MakeUpper();
    return path;
}

}  // namespace

CString SanitizeFileName(const CString& name) {
    CString out = name;
    for (int i = 0; i < out.GetLength(); ++i)
        if (wchar_t r = Replacement(out[i])) out.SetAt(i, r);
    return out;
}

CString MakeRipFolderName(const CString& artist, const CString& album) {
    return WithoutForbidden(WithoutTrailingBlanks(artist)) + L"_" + WithoutForbidden(WithoutTrailingBlanks(album));
}

CString RipFileTitle(const CString& rowText, int trackNumber) {
    if (rowText.IsEmpty()) {
        CString title;
        title.Format(L"Track%02d", trackNumber);
        return title;
    }
    return SanitizeFileName(rowText);
}

CString PickRipFileName(const CString& folder, const CString& fileTitle, const CString& tempPath,
                        std::set<CString>* picked) {
    CString name;
    for (int n = 1;; ++n) {
        if (n == 1) name.Format(L"%s\\%s.wav", folder.GetString(), fileTitle.GetString());
        else name.Format(L"%s\\%s (%d).wav", folder.GetString(), fileTitle.GetString(), n);
        const bool taken = picked && picked->count(Key(name));
        if (!taken && Key(name) == Key(tempPath)) break;
        if (!taken && ::GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES) break;
    }
    if (picked) picked->insert(Key(name));
    return name;
}

// ---- The music page's rip run ------------------------------------------------------------------

namespace {

CString RipText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

CString RipWithoutTrailingSlashes(CString path)
{
    while (!path.IsEmpty() && (path[path.GetLength() - 1] == L'\\' || path[path.GetLength() - 1] == L'/'))
        path.Truncate(path.GetLength() - 1);
    return path;
}

// A wide string in the user's code page, cut to fit a record field of `size` bytes.
void RipToCodePage(const CString& text, char* out, int size)
{
    if (::WideCharToMultiByte(CP_ACP, 0, text.GetString(), -1, out, size, nullptr, nullptr) == 0) out[0] = 0;
    out[size - 1] = 0;
}

CString RipTextFromCodePage(const char* text)
{
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (length <= 0) return CString();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), length);
    return CString(wide.c_str());
}

BOOL DefaultRipFolderChooser(CWnd* owner, const CString& title, CString& folder)
{
    return BrowseForFolderString(owner ? owner->m_hWnd : nullptr, folder, title.GetString());
}

// A file that cannot be created, removed or moved ends the run with this message.
void ShowRipFileError(const CString& path)
{
    ShowMessageDlg(L"ファイル \"" + CString(plat::DisplayPath(path.GetString()).c_str()) + L"\" にアクセスできません。",
                   MB_OK | MB_ICONERROR);
}

}  // namespace

void CEZWizardMusic::OnRip()
{
    RipTracks();
    UpdateUsage();
}

BOOL CEZWizardMusic::RipTracks()
{
    const int rows = m_lstTracks.GetItemCount();
    if (rows == 0) {
        ShowMessageDlg(RipText(IDS_EZMU_NO_CD), MB_OK);
        return FALSE;
    }
    const CString rippingFolder = RipWithoutTrailingSlashes(CSysSettings::GetInstance()->m_strRippingFolder);
    if (::GetFileAttributesW(rippingFolder) == INVALID_FILE_ATTRIBUTES) ::CreateDirectoryW(rippingFolder, nullptr);
    CString artist, album;
    m_edtArtist.GetWindowText(artist);
    m_edtAlbum.GetWindowText(album);
    artist.TrimRight(L' ');
    album.TrimRight(L' ');
    CString folder = rippingFolder + L"\\" + MakeRipFolderName(artist, album) + L"\\";
    ::CreateDirectoryW(RipWithoutTrailingSlashes(folder), nullptr);
    FolderChooser chooser = s_folderChooser ? s_folderChooser : &DefaultRipFolderChooser;
    if (!chooser(this, RipText(IDS_EZMU_BROWSE_TITLE), folder)) return FALSE;
    const CString destination = RipWithoutTrailingSlashes(folder) + L"\\";

    HTREEITEM group = InsertGroup(album);
    std::vector<RipTrackEntry> entries;
    std::set<CString> temporaries;
    for (int row = 0; row < rows; ++row) {
        if (!m_lstTracks.GetCheck(row)) continue;
        // The temporary name passes over a file already there, so reading never replaces it.
        CString title;
        title.Format(L"Track%02d", row + 1);
        const CString temporary = PickRipFileName(RipWithoutTrailingSlashes(destination), title, CString(), &temporaries);
        HANDLE file = ::CreateFileW(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            ShowRipFileError(temporary);
            if (group && !m_tree.GetChildItem(group)) m_tree.DeleteItem(group);
            return FALSE;
        }
        ::CloseHandle(file);
        WCHAR shortPath[MAX_PATH] = {};
        if (!::GetShortPathNameW(temporary, shortPath, MAX_PATH)) std::wcsncpy(shortPath, temporary.GetString(), MAX_PATH - 1);
        ::DeleteFileW(temporary);
        RipTrackEntry entry{};
        entry.nTrack = row + 1;
        RipToCodePage(m_lstTracks.GetItemText(row, 0), entry.szTitle, sizeof(entry.szTitle));
        RipToCodePage(CString(shortPath), entry.szPath, sizeof(entry.szPath));
        entries.push_back(entry);
    }
    if (m_pRom) m_pRom->RipTracks(entries.data(), static_cast<int>(entries.size()), destination);

    std::set<CString> picked;
    for (const RipTrackEntry& entry : entries) {
        if (!entry.bDone) continue;
        const CString rowText = m_lstTracks.GetItemText(entry.nTrack - 1, 0);
        const CString temporary = RipTextFromCodePage(entry.szPath);
        const int slash = std::max(temporary.ReverseFind(L'\\'), temporary.ReverseFind(L'/'));
        const CString trackFolder = slash < 0 ? CString() : temporary.Left(slash);
        // A name already on the disc or taken by an earlier track of this run is passed over
        // ("Title (2).wav"), so no file is replaced.
        const CString final = PickRipFileName(trackFolder, RipFileTitle(rowText, entry.nTrack), temporary, &picked);
        if (final.CompareNoCase(temporary) != 0 && !::MoveFileW(temporary, final)) {
            ShowRipFileError(final);
            break;
        }
        auto* music = new EZMusicEntry;
        music->strTitle = rowText;
        music->strPath = final;
        m_player.SetFile(final);
        music->llLength = m_player.GetDuration() / 10000000;
        music->llEstimatedSize = m_player.EstimateDiscSize();
        HTREEITEM item = group ? m_tree.InsertItem(rowText, 0, 0, group, TVI_LAST) : nullptr;
        if (!item || !m_tree.SetItemRecord(item, TREEITEM_DRAGUNIT, EZMUSIC_FILE, music)) delete music;
        m_tree.Invalidate();
    }
    const BOOL kept = group && m_tree.GetChildItem(group);
    if (group && !kept) m_tree.DeleteItem(group);
    ShowMessageDlg(RipText(IDS_EZMU_RIP_DONE), MB_OK);
    if (kept) {
        m_tree.Expand(group, TVE_EXPAND);
        m_tree.SelectItem(group);
    }
    return TRUE;
}
