#include "vtsauthor/authoring/manager.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <utility>
#include <vector>
#include <cwctype>
#include <new>

#include "platform/kernel/fileapi.h"
#include "platform/kernel/module.h"
#include "vtsauthor/authoring/progress.h"
#include "vtsauthor/media/media_file.h"
#include "vtsauthor/mux/mux.h"

namespace {
std::wstring& TempFolderSlot() {
    static std::wstring folder;
    return folder;
}

std::wstring Format(const wchar_t* pattern, const std::wstring& folder, int a = 0, int b = 0) {
    wchar_t buffer[MAX_PATH * 2];
    std::swprintf(buffer, MAX_PATH * 2, pattern, folder.c_str(), a, b);
    return buffer;
}
}  // namespace

const std::wstring& PublishedTempFolder() { return TempFolderSlot(); }

void CDVDManager::Reset() {
    m_vmgi.reset();
    m_menuAnalysis.Reset();
    m_titles.clear();
    m_menus.clear();
    m_tempFolder.clear();
    m_prodFolder.clear();
    m_vmgVob.clear();
    m_vmgIfo.clear();
    m_vmgBup.clear();
    m_errorCode = 0;
    m_errorDetail = nullptr;
    m_firstPlay = nullptr;
    m_titleMenu = nullptr;
    m_menuVobSectors = 0;
    m_boundaryTitle = nullptr;
    m_boundaryPoint = nullptr;
    m_vmgPadding = 0;
    m_layerBreak = 0;
    m_layerBlockCount = -1;
    auto& p = AuthoringProgress();
    p.callback = nullptr;
    p.user = 0;
    p.cancel = 0;
}

void CDVDManager::SetError(int code, void* detail) {
    if (m_errorCode != 0) return;
    m_errorCode = code;
    m_errorDetail = detail;
}

void CDVDManager::GetError(int* code, void** detail) const {
    if (code) *code = m_errorCode;
    if (detail) *detail = m_errorDetail;
}

int CDVDManager::ClearError() {
    m_errorCode = 0;
    m_errorDetail = nullptr;
    return 0;
}

int CDVDManager::FolderExists(LPCWSTR path) { return PathExists(path, 0); }

int CDVDManager::SetTempFolder(LPCWSTR folder) {
    std::wstring path;
    if (!folder) {
        wchar_t buffer[MAX_PATH + 1];
        DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
        if (n == 0 || n > MAX_PATH) {
            SetError(DVD_ERR_DIR_TEMPORARY, nullptr);
            return 0;
        }
        path = buffer;
    } else {
        path = folder;
    }
    if (!FolderExists(path.c_str())) {
        SetError(DVD_ERR_DIR_TEMPORARY, nullptr);
        return 0;
    }
    RemoveTrailingBackslash(path);
    if (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    m_tempFolder = path;
    TempFolderSlot() = path;
    return 1;
}

int CDVDManager::SetProdFolder(LPCWSTR folder) {
    if (!folder) {
        wchar_t buffer[MAX_PATH + 1];
        DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH + 1);
        if (n == 0 || n > MAX_PATH) {
            SetError(DVD_ERR_DIR_PRODUCTION, nullptr);
            return 0;
        }
        std::wstring path(buffer, n);
        size_t slash = path.find_last_of(L"\\/");
        if (slash == std::wstring::npos) {
            SetError(DVD_ERR_DIR_PRODUCTION, nullptr);
            return 0;
        }
        m_prodFolder = path.substr(0, slash);
        return 1;
    }
    std::wstring check = folder;
    RemoveTrailingBackslash(check);
    if (!FolderExists(check.c_str())) {
        SetError(DVD_ERR_DIR_PRODUCTION, nullptr);
        return 0;
    }
    m_prodFolder = folder;
    return 1;
}

std::wstring CDVDManager::VideoTsFolder() const {
    std::wstring base = m_prodFolder;
    RemoveTrailingBackslash(base);
    if (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
    return base + L"\\VIDEO_TS";
}

void CDVDManager::SetLayerBoundary(CDVDTitle* title, CDVDChapter* point) {
    if (!title || title->GetKind() != kKindChapterTitle || !OwnsTitle(title)) return;
    if (static_cast<CDVDTitleChapter*>(title)->IndexOfPoint(point) == -1) return;
    m_boundaryTitle = title;
    m_boundaryPoint = point;
}

int CDVDManager::SetFirstPlay(CDVDTitle* title) {
    if (title && !OwnsTitle(title)) return 0;
    m_firstPlay = title;
    return 1;
}

int CDVDManager::SetTitleMenu(vtsauthor::CDVDMenu* menu) {
    if (!menu || menu->GetKind() != kKindNormalMenu || !OwnsMenu(menu)) return 0;
    m_titleMenu = menu;
    return 1;
}

CDVDTitle* CDVDManager::CreateTitle(int kind) {
    if (kind < 1 || kind > 3) return nullptr;
    if (GetTitleCount() >= kMaxTitles) {
        SetError(DVD_ERR_OVER_MAX_TITLE, nullptr);
        return nullptr;
    }
    // A title that cannot be allocated gives null without a code of its own; the script
    // reader then ends the run with its own code.
    std::unique_ptr<CDVDTitle> title;
    switch (kind) {
        case 1: title.reset(new (std::nothrow) CDVDTitleSlide); break;
        case 2: title.reset(new (std::nothrow) CDVDTitleChapter); break;
        case 3: title.reset(new (std::nothrow) CDVDTitleMusic); break;
    }
    if (!title) return nullptr;
    title->SetManager(this);
    try {
        m_titles.push_back(std::move(title));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return m_titles.back().get();
}

vtsauthor::CDVDMenu* CDVDManager::CreateMenu() {
    std::unique_ptr<CDVDNormalMenu> menu(new (std::nothrow) CDVDNormalMenu);
    if (!menu) {
        SetError(DVD_ERR_MEMORY_ALLOC, nullptr);
        return nullptr;
    }
    menu->SetManager(this);
    try {
        m_menus.push_back(std::move(menu));
    } catch (const std::bad_alloc&) {
        SetError(DVD_ERR_MEMORY_ALLOC, nullptr);
        return nullptr;
    }
    return m_menus.back().get();
}

CDVDTitle* CDVDManager::GetTitle(int index) const {
    return index >= 0 && index < GetTitleCount() ? m_titles[index].get() : nullptr;
}

vtsauthor::CDVDMenu* CDVDManager::GetMenu(int index) const {
    return index >= 0 && index < GetMenuCount() ? m_menus[index].get() : nullptr;
}

bool CDVDManager::OwnsTitle(const CDVDTitle* title) const {
    for (const auto& t : m_titles)
        if (t.get() == title) return true;
    return false;
}

bool CDVDManager::OwnsMenu(const vtsauthor::CDVDMenu* menu) const {
    for (const auto& m : m_menus)
        if (m.get() == menu) return true;
    return false;
}

int CDVDManager::GetTitleNumber(const CObjectBase* title) const {
    if (!title || title->GetKind() < kKindMovieTitle || title->GetKind() > kKindMusicTitle) return 0;
    for (int i = 0; i < GetTitleCount(); ++i)
        if (m_titles[i].get() == title) return i + 1;
    return 0;
}

int CDVDManager::GetMenuNumber(const CObjectBase* menu) const {
    if (!menu || menu->GetKind() != kKindNormalMenu) return 0;
    for (int i = 0; i < GetMenuCount(); ++i)
        if (m_menus[i].get() == menu) return i + 1;
    return 0;
}

int CDVDManager::MenuPgcNumber(const CObjectBase* menu) const {
    int n = GetMenuNumber(menu);
    return n ? n + 1 : 0;
}

int CDVDManager::MenuButtonProgramNumber(const CObjectBase* menu) const {
    int n = GetMenuNumber(menu);
    return n ? GetMenuCount() + n + 1 : 0;
}

int CDVDManager::Validate() {
    ClearError();
    if (m_titles.empty()) return 0;
    for (const auto& t : m_titles) {
        if (t->GetManager() != this || !t->Validate()) {
            SetError(DVD_ERR_TITLE_ITEM, t.get());
            return 0;
        }
    }
    for (const auto& m : m_menus) {
        if (m->GetKind() != kKindNormalMenu || m->GetManager() != this || !m->Validate()) {
            SetError(DVD_ERR_MENU_ITEM, m.get());
            return 0;
        }
    }
    return 1;
}

namespace {
// The place of a file an earlier disc leaves in VIDEO_TS in the order the files are deleted:
// for nn = 01-99 VTS_nn_0.VOB to VTS_nn_9.VOB, VTS_nn_0.IFO, VTS_nn_0.BUP; then VIDEO_TS.VOB,
// .IFO and .BUP. Names match in any case; -1 for any other name.
int DiscFileRank(const wchar_t* name) {
    std::wstring n(name);
    for (wchar_t& c : n) c = static_cast<wchar_t>(std::towupper(c));
    if (n == L"VIDEO_TS.VOB") return 100 * 12;
    if (n == L"VIDEO_TS.IFO") return 100 * 12 + 1;
    if (n == L"VIDEO_TS.BUP") return 100 * 12 + 2;
    auto digit = [](wchar_t c) { return c >= L'0' && c <= L'9'; };
    if (n.size() != 12 || n.compare(0, 4, L"VTS_") != 0 || !digit(n[4]) || !digit(n[5]) || n[6] != L'_' ||
        !digit(n[7]) || n[8] != L'.')
        return -1;
    const int set = (n[4] - L'0') * 10 + (n[5] - L'0');
    const int part = n[7] - L'0';
    if (set == 0) return -1;
    const std::wstring ext = n.substr(9);
    if (ext == L"VOB") return set * 12 + part;
    if (part != 0) return -1;
    if (ext == L"IFO") return set * 12 + 10;
    if (ext == L"BUP") return set * 12 + 11;
    return -1;
}
}  // namespace

int CDVDManager::DeleteEarlierDisc() {
    // One look at the folder instead of a look for each of the 1,203 names a disc may use; the
    // files found are then deleted in the fixed order, so a file that cannot be deleted always
    // leaves the same files behind.
    const std::wstring folder = VideoTsFolder();
    WIN32_FIND_DATAW found{};
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 1;
    std::vector<std::pair<int, std::wstring>> names;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        if (const int rank = DiscFileRank(found.cFileName); rank >= 0) names.emplace_back(rank, found.cFileName);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    std::sort(names.begin(), names.end());
    for (const auto& [rank, name] : names)
        if (!DeleteFileW((folder + L"\\" + name).c_str())) return 0;
    return 1;
}

int CDVDManager::Author(AuthoringProgressProc progress, LONG_PTR user) {
    if (!Validate()) return 0;
    auto& p = AuthoringProgress();
    p.callback = progress;
    p.user = user;
    ClearAuthoringProgress();
    m_createdVideoTs = m_createdAudioTs = false;

    if (m_tempFolder.empty() && !SetTempFolder(nullptr)) return FailurePath(0);
    if (m_prodFolder.empty() && !SetProdFolder(nullptr)) return FailurePath(0);

    std::wstring base = VideoTsFolder();
    base.erase(base.size() - 9);  // without "\VIDEO_TS"
    for (const wchar_t* name : {L"VIDEO_TS", L"AUDIO_TS"}) {
        std::wstring folder = base + L"\\" + name;
        if (FolderExists(folder.c_str())) continue;
        if (!CreateDirectoryW(folder.c_str(), nullptr)) {
            SetError(DVD_ERR_DIR_CREATE, nullptr);
            return FailurePath(0);
        }
        (name[0] == L'V' ? m_createdVideoTs : m_createdAudioTs) = true;
    }
    if (!DeleteEarlierDisc()) {
        SetError(DVD_ERR_FILE_ACCESS, nullptr);
        return FailurePath(0);
    }

    const bool automaticBreak = m_layerBlockCount != -1 && !m_boundaryTitle && !m_boundaryPoint;
    p.itemCount = GetTitleCount() + (automaticBreak ? 2 : 1);
    p.itemIndex = 1;
    for (const auto& t : m_titles) {
        if (!t->Author()) return FailurePath(0);
        ++p.itemIndex;
    }
    if (!AuthorVmg()) return FailurePath(0);
    const int layer = LayerStep();
    if (layer == 0) return FailurePath(0);
    if (layer < 0) return FailurePath(DVD_ERR_LAYER_LAYOUT);

    ClearAuthoringProgress();
    p.callback = nullptr;
    p.user = 0;
    return 1;
}

int CDVDManager::FailurePath(int layerCode) {
    DeleteOutputs();
    std::wstring base = VideoTsFolder();
    base.erase(base.size() - 9);
    if (m_createdVideoTs) RemoveDirectoryW((base + L"\\VIDEO_TS").c_str());
    if (m_createdAudioTs) RemoveDirectoryW((base + L"\\AUDIO_TS").c_str());
    auto& p = AuthoringProgress();
    const bool cancelled = p.cancel != 0;
    ClearAuthoringProgress();
    p.callback = nullptr;
    p.user = 0;
    if (layerCode) {
        ClearError();
        SetError(layerCode, nullptr);
    } else if (cancelled) {
        ClearError();
        SetError(DVD_ERR_ABORT, nullptr);
    }
    return 0;
}

int CDVDManager::AuthorVmg() {
    auto& p = AuthoringProgress();
    p.stage = 5;
    p.percent = 0;
    p.offset = 0.0;
    p.scale = 80.0;
    if (!BuildMenuVob(p.text)) {
        SetError(DVD_ERR_CREATE_MENUVOB, nullptr);
        return 0;
    }
    p.offset = 80.0;
    p.scale = 20.0;
    if (!WriteVmgi(p.text)) {
        SetError(DVD_ERR_CREATE_MENUIFO, nullptr);
        return 0;
    }
    return 1;
}

int CDVDManager::BuildMenuVob(wchar_t* pathBuffer) {
    const std::wstring target = VideoTsFolder() + L"\\VIDEO_TS.VOB";
    if (pathBuffer) {
        std::wcsncpy(pathBuffer, target.c_str(), MAX_PATH);
        pathBuffer[MAX_PATH] = 0;
    }
    if (m_menus.empty()) return SetAuthoringPercent(100) ? 1 : 0;

    auto& p = AuthoringProgress();
    const double base = p.offset, span = p.scale;
    const int n = GetMenuCount();
    const double e = span * 0.5 / n;
    auto fail = [&] {
        for (const auto& m : m_menus) m->DeleteOutputs();
        p.offset = base;
        p.scale = span;
        return 0;
    };
    for (int i = 0; i < n; ++i) {
        p.offset = base + e * i;
        p.scale = e;
        if (!m_menus[i]->Author(i + 1, 1, SetAuthoringPercent)) return fail();
    }

    // One VOB for all menus: the same video everywhere, and the same audio wherever there is some.
    const CMediaParam& video = m_menus[0]->Media();
    const CMediaParam* audio = nullptr;
    int64_t sectors = 0;
    for (const auto& m : m_menus) {
        const CMediaParam& a = m->Media();
        if (a.videoCoding != video.videoCoding || a.pictureSize != video.pictureSize || a.aspect != video.aspect ||
            a.tvSystem != video.tvSystem || a.frameRate != video.frameRate)
            return fail();
        if (a.audioCoding != 0) {
            if (!audio) audio = &a;
            if (a.audioCoding != audio->audioCoding || a.quantization != audio->quantization ||
                a.sampleRate != audio->sampleRate || a.channels != audio->channels)
                return fail();
        }
        sectors += m->VOBSize();
    }
    if (sectors > kMaxMenuVobSectors) return fail();

    // Joining takes the second half. A target left half-joined is no menu VOB: it goes.
    DeleteFileW(target.c_str());
    p.offset = base + span * 0.5;
    p.scale = span * 0.5;
    auto failJoined = [&] {
        DeleteFileW(target.c_str());
        return fail();
    };
    if (!CopyFileW(m_menus[0]->VOBPath().c_str(), target.c_str(), FALSE)) return failJoined();
    m_menus[0]->DeleteOutputs();
    if (!SetAuthoringPercent(100 / n)) return failJoined();
    for (int k = 2; k <= n; ++k) {
        if (!AppendVob(target.c_str(), m_menus[k - 1]->VOBPath().c_str())) {
            SetError(DVD_ERR_MULTIPLEX, m_menus[k - 1].get());
            return failJoined();
        }
        m_menus[k - 1]->DeleteOutputs();
        if (!SetAuthoringPercent(100 * k / n)) return failJoined();
    }
    m_vmgVob = target;
    p.offset = base;
    p.scale = span;
    return 1;
}

void CDVDManager::DeleteOutputs() {
    for (const auto& t : m_titles) t->DeleteOutputs();
    for (const auto& m : m_menus) m->DeleteOutputs();
    for (auto* path : {&m_vmgVob, &m_vmgIfo, &m_vmgBup}) {
        if (!path->empty()) DeleteFileW(path->c_str());
        path->clear();
    }
}

int CDVDManager::GetLayerSizes(std::vector<int>& before, std::vector<int>& vobs) const {
    before.assign(m_titles.size(), 0);
    vobs.assign(m_titles.size(), 0);
    auto sectors = [](const std::wstring& path) -> int {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
        uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        return static_cast<int>(size / 2048);
    };
    const std::wstring folder = VideoTsFolder();
    int total = 0;
    for (size_t t = 0; t < m_titles.size(); ++t) {
        int b = sectors(Format(L"%ls\\VTS_%02d_0.IFO", folder, int(t) + 1)) +
                sectors(Format(L"%ls\\VTS_%02d_0.VOB", folder, int(t) + 1));
        if (t == 0)
            b += sectors(folder + L"\\VIDEO_TS.IFO") + sectors(folder + L"\\VIDEO_TS.VOB") +
                 sectors(folder + L"\\VIDEO_TS.BUP");
        else
            b += sectors(Format(L"%ls\\VTS_%02d_0.BUP", folder, int(t)));
        int v = 0;
        for (const auto& vob : m_titles[t]->VobFiles()) v += sectors(vob);
        before[t] = b;
        vobs[t] = v;
        total += b + v;
    }
    if (!m_titles.empty()) total += sectors(Format(L"%ls\\VTS_%02d_0.BUP", folder, GetTitleCount()));
    return total;
}

int CDVDManager::CheckLayerBreak() const {
    std::vector<int> before, vobs;
    const int total = GetLayerSizes(before, vobs);
    return m_layerBreak <= m_layerBlockCount && total - m_layerBreak <= m_layerBreak ? 1 : 0;
}

