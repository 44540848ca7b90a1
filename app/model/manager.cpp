// The item manager's project: its roots and options, numbering and checks, media building,
// and the project files.
#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <vector>

#include "app/base/multi_util.h"
#include "app/base/private_profile.h"
#include "app/base/project_folders.h"
#include "app/model/archive_util.h"
#include "app/model/model_owner.h"
#include "app/model/titles.h"
#include "platform/base/byteorder.h"
#include "platform/base/codepage.h"
#include "platform/kernel/archive.h"
#include "platform/kernel/atomicfile.h"

namespace {
// The version the program writes first in every project file; it classifies as 9. Files
// from 2.3.1 on end with the fade block (below); earlier programs read them as before.
constexpr const wchar_t* kProgramVersion = L"2, 3, 1, 0U";
constexpr const wchar_t* kEncoderVersion = L"1, 0, 0, 0";
constexpr const wchar_t* kAuthoringVersion = L"1, 0, 0, 0";

// Reads "a, b, c, d" (spaces allowed before the numbers, an optional "U" at the end).
bool ParseVersion(const CString& text, int v[4]) {
    const wchar_t* p = text.GetString();
    for (int i = 0; i < 4; ++i) {
        while (*p == L' ') ++p;
        if (!std::iswdigit(*p)) return false;
        long n = 0;
        while (std::iswdigit(*p)) {
            n = n * 10 + (*p - L'0');
            if (n > 1000000) return false;
            ++p;
        }
        v[i] = static_cast<int>(n);
        if (i < 3) {
            if (*p != L',') return false;
            ++p;
        }
    }
    return *p == 0 || (*p == L'U' && p[1] == 0);
}
// A new project's secret key sequence from the settings: 1 to 16 keys of "8", "2", "4" and
// "6"; anything else there gives the program's default.
void DefaultSecretKeys(const CString& setting, WORD keys[16]) {
    CString text = setting;
    const int n = text.GetLength();
    bool usable = n >= 1 && n <= 16;
    for (int i = 0; usable && i < n; ++i) usable = std::wcschr(L"2468", text[i]) != nullptr;
    if (!usable) text = L"8822";
    std::fill(keys, keys + 16, WORD(0));
    for (int i = 0; i < text.GetLength(); ++i) keys[i] = static_cast<WORD>(text[i]);
}
}  // namespace

namespace {
struct TreeReleaseEntry {
    CDVDItemManager::TreeReleaseCallback callback;
    void* context;
    bool operator==(const TreeReleaseEntry&) const = default;
};

std::vector<TreeReleaseEntry>& TreeReleaseEntries() {
    static std::vector<TreeReleaseEntry> entries;
    return entries;
}

// ---- The fade block ----
// A movie title's fades (in, out, transition kind) have no place in its page record, so the
// project file keeps them in a block after the body: the tag, the block's version, the number
// of titles and three 32-bit values per title, the titles in the order of the tree (the
// opening movie first, then depth first through the menus). Readers written before the block
// stop at the end of the body and never reach it.
constexpr LONG kFadeBlockTag = 0x45444146;  // "FADE"
constexpr LONG kFadeBlockVersion = 1;

void CollectTitles(CDVDMenu* menu, std::vector<CDVDChapterMenu*>& titles, int depth = 0) {
    if (!menu || depth > 64) return;
    for (CDVDMenu* page = menu->GetFirstPageOfChain(); page; page = page->GetNextPage()) {
        for (int i = 0; i < page->GetButtonCount(); ++i) {
            CDVDButton* button = page->GetButton(i);
            if (auto* title = dynamic_cast<CDVDChapterMenu*>(button))
                titles.push_back(title->GetFirstPage());
            else if (auto* sub = dynamic_cast<CDVDMenu*>(button))
                CollectTitles(sub, titles, depth + 1);
        }
    }
}

std::vector<CDVDChapterMenu*> TitlesInOrder(CDVDChapterMenu* opening, CDVDMenu* root) {
    std::vector<CDVDChapterMenu*> titles;
    if (opening) titles.push_back(opening->GetFirstPage());
    CollectTitles(root, titles);
    return titles;
}

void WriteFadeBlock(CArchive& ar, const std::vector<CDVDChapterMenu*>& titles) {
    ar << kFadeBlockTag << kFadeBlockVersion << static_cast<LONG>(titles.size());
    for (CDVDChapterMenu* t : titles)
        ar << static_cast<LONG>(t->m_edit.fadeIn) << static_cast<LONG>(t->m_edit.fadeOut)
           << static_cast<LONG>(t->m_edit.transition);
}

// Whether the file being opened was written with the fade block (2.3.1 and later).
thread_local bool t_fadeBlockWritten = false;

bool WritesFadeBlock(const int v[4]) {
    return v[0] > 2 || (v[0] == 2 && (v[1] > 3 || (v[1] == 3 && v[2] >= 1)));
}

// An earlier program's file ends with the body and leaves the fades off, as does a block of
// another kind or version; a block missing from a file that was written with it, or cut
// short, is a damaged file (false).
bool ReadFadeBlock(CArchive& ar, const std::vector<CDVDChapterMenu*>& titles) {
    uint8_t header[12];
    const UINT got = ar.Read(header, sizeof header);
    if (got == 0) return !t_fadeBlockWritten;
    if (got != sizeof header) return false;
    const LONG tag = static_cast<LONG>(plat::GetLe32(header)), version = static_cast<LONG>(plat::GetLe32(header + 4));
    const LONG count = static_cast<LONG>(plat::GetLe32(header + 8));
    if (tag != kFadeBlockTag || version != kFadeBlockVersion) return true;
    if (count < 0 || static_cast<ULONGLONG>(count) * 12 > ArchiveBytesLeft(ar)) return false;
    std::vector<uint8_t> values(static_cast<size_t>(count) * 12);
    if (!values.empty() && ar.Read(values.data(), static_cast<UINT>(values.size())) != values.size()) return false;
    for (size_t i = 0; i < static_cast<size_t>(count) && i < titles.size(); ++i) {
        const uint8_t* v = values.data() + 12 * i;
        const LONG transition = static_cast<LONG>(plat::GetLe32(v + 8));
        titles[i]->m_edit.fadeIn = plat::GetLe32(v) ? 1 : 0;
        titles[i]->m_edit.fadeOut = plat::GetLe32(v + 4) ? 1 : 0;
        titles[i]->m_edit.transition = transition >= 0 && transition <= 5 ? transition : 0;
    }
    return true;
}
}  // namespace

void CDVDItemManager::AddTreeReleaseCallback(TreeReleaseCallback callback, void* context) {
    auto& entries = TreeReleaseEntries();
    const TreeReleaseEntry entry{callback, context};
    if (callback && std::find(entries.begin(), entries.end(), entry) == entries.end()) entries.push_back(entry);
}

void CDVDItemManager::RemoveTreeReleaseCallback(TreeReleaseCallback callback, void* context) {
    auto& entries = TreeReleaseEntries();
    entries.erase(std::remove(entries.begin(), entries.end(), TreeReleaseEntry{callback, context}), entries.end());
}

CDVDItemManager::~CDVDItemManager() { ResetProject(); }

void CDVDItemManager::DestroyInstance() {
    if (!s_pInstance) return;
    delete s_pInstance;
    s_pInstance = nullptr;
}

void CDVDItemManager::InitProject() {
    m_totalSize = 0;
    m_strProjectFolder.Empty();
    m_strProjectFile.Empty();
    m_pSecretRoot = nullptr;
    m_pTitleRoot = m_pSecondRoot = nullptr;
    m_pOpeningMovie = m_pSecretOpeningMovie = nullptr;
    m_bModified = FALSE;
    m_bSaveAsRequired = FALSE;
    SetContinuousPlay(TRUE, TRUE);
    m_bOpeningMovieEnabled = FALSE;
    m_strProjectName = L"無題";
    m_strNote1.Empty();
    m_strNote2.Empty();
    m_bReencodeAll = m_bMpegAudio = m_bFlickerFilter = FALSE;
    m_nOption4 = 0;
    m_nVideoQuality = 1;
    m_bSecretTitle = FALSE;
    m_strSecretProjectPath.Empty();
    WORD keys[16] = {};
    DefaultSecretKeys(m_settings.secretKeys, keys);
    SetSecretCommand(keys);
    m_bModified = FALSE;
    m_nProjectTitles = 0;
    m_bShowSafeArea = FALSE;
    m_bTargetsResolved = FALSE;
}

void CDVDItemManager::Create(IModelOwner* owner) {
    InitProject();
    m_pOwner = owner;
    m_pTitleRoot = new CDVDCommonMenu;
    m_pTitleRoot->Create(nullptr, 0, 0);
    m_pSecondRoot = new CDVDCommonMenu;
    m_pSecondRoot->Create(nullptr, 0, 0);
    m_pCurrentRoot = m_pTitleRoot;
}

void CDVDItemManager::ResetProject() {
    // Whoever shows items lets go of them first. A copy: a callback may add or remove one.
    const std::vector<TreeReleaseEntry> entries = TreeReleaseEntries();
    for (const TreeReleaseEntry& e : entries) e.callback(e.context);
    CDVDItem* items[5] = {m_pOpeningMovie, m_pSecretOpeningMovie, m_pTitleRoot, m_pSecretRoot, m_pSecondRoot};
    for (CDVDItem* item : items)
        if (item) item->Delete();
    m_pOpeningMovie = m_pSecretOpeningMovie = nullptr;
    m_pTitleRoot = m_pSecondRoot = nullptr;
    m_pSecretRoot = nullptr;
    // The roots are gone: no root is shown until Create makes new ones.
    m_pCurrentRoot = m_pSecretEditRoot = nullptr;
    MenuCounter = TitleCounter = ItemNumberCounter = MediaProgressCounter = 0;
}

void CDVDItemManager::DropSecretRoot() {
    if (!m_pSecretRoot) return;
    // Nothing keeps pointing at the deleted tree: the editor falls back to the title root.
    if (m_pCurrentRoot == m_pSecretRoot) m_pCurrentRoot = m_pTitleRoot;
    if (m_pSecretEditRoot == m_pSecretRoot) m_pSecretEditRoot = nullptr;
    m_pSecretRoot->Delete();
    m_pSecretRoot = nullptr;
}

void CDVDItemManager::ForwardToCurrent(int command, int value) {
    if (m_pCurrentRoot) m_pCurrentRoot->ItemCommand(command, value);
}

void CDVDItemManager::NewProject() {
    ResetProject();
    Reinitialise();
    if (m_pOwner) m_pOwner->OnProjectCreated(m_pTitleRoot);
    m_bModified = FALSE;
}

void CDVDItemManager::CreateSecretRoot() {
    if (m_pSecretRoot) return;
    m_pSecretRoot = new CDVDDummyRootCommonMenu;
    m_pSecretRoot->SecretTree = 1;
    m_pSecretRoot->Create(nullptr, 0, 0);
    m_pSecretEditRoot = m_pSecretRoot;
}

void CDVDItemManager::SetSecretTitle(BOOL on) {
    CreateSecretRoot();
    m_bSecretTitle = on;
    m_bModified = TRUE;
}

void CDVDItemManager::SetSecretCommand(const WORD codes[16]) {
    std::copy(codes, codes + 16, m_secretKeys);
    m_nSecretKeyLength = 0;
    while (m_nSecretKeyLength < 16 && m_secretKeys[m_nSecretKeyLength]) ++m_nSecretKeyLength;
    m_bModified = TRUE;
}

// ---- Numbering and checks ----

int CDVDItemManager::Validate(int check) {
    MenuCounter = TitleCounter = ItemNumberCounter = MediaProgressCounter = 0;
    if (IsSecretTitleActive()) m_pSecretRoot->AssignMenuNumbers(check);
    return NumberTree(m_pTitleRoot, check);
}

// Numbers the opening movie (when enabled) and the tree under `root`, continuing the
// counters; with `check`, answers the first fault, 3 for no title, 4 for the opening movie
// as the only title.
int CDVDItemManager::NumberTree(CDVDMenu* root, int check) {
    const bool opening = m_pOpeningMovie && m_bOpeningMovieEnabled;
    if (opening) {
        const int r = m_pOpeningMovie->AssignMenuNumbers(check);
        if (check && r) return r;
    }
    const int r = root ? root->AssignMenuNumbers(check) : 0;
    if (!check) return 0;
    if (r) return r;
    if (TitleCounter == 0) return 3;
    if (opening && TitleCounter == 1) return 4;
    return 0;
}

void CDVDItemManager::SetUseMpegAudio(BOOL on) {
    m_bMpegAudio = on;
    if (m_pOpeningMovie && m_bOpeningMovieEnabled) m_pOpeningMovie->SetUseMpegAudio(on);
    if (m_pTitleRoot) m_pTitleRoot->SetUseMpegAudio(on);
    if (m_pSecretRoot) m_pSecretRoot->SetUseMpegAudio(on);
}

int CDVDItemManager::ValidateWithSecret(int check, int opening) {
    // The opening movie takes part only when asked for; Validate decides the rest.
    const BOOL enabled = m_bOpeningMovieEnabled;
    if (!opening) m_bOpeningMovieEnabled = FALSE;
    const int r = Validate(check);
    m_bOpeningMovieEnabled = enabled;
    return r;
}

int CDVDItemManager::ValidateSecretTree(int check) {
    MenuCounter = TitleCounter = ItemNumberCounter = MediaProgressCounter = 0;
    return NumberTree(m_pSecretRoot, check);
}

LONGLONG CDVDItemManager::RecalcTotalSize() {
    LONGLONG total = 0;
    if (m_pOpeningMovie && m_bOpeningMovieEnabled) total += m_pOpeningMovie->GetEstimatedSize();
    if (m_pTitleRoot) total += m_pTitleRoot->GetEstimatedSize();
    if (IsSecretTitleActive()) total += m_pSecretRoot->GetEstimatedSize();
    m_totalSize = total;
    if (m_pOwner) m_pOwner->OnEstimateChanged();
    return total;
}

CDVDItem* CDVDItemManager::GetFirstMenu() {
    m_bTargetsResolved = TRUE;
    if (m_pTitleRoot) m_pTitleRoot->ResolveReturnTarget();
    if (m_pOpeningMovie && m_bOpeningMovieEnabled) {
        m_pOpeningMovie->m_pReturnTarget = m_pTitleRoot;
        return m_pOpeningMovie;
    }
    return m_pTitleRoot;
}

void CDVDItemManager::ResetReturnTargets() {
    m_bTargetsResolved = FALSE;
    if (m_pTitleRoot) m_pTitleRoot->ResetReturnTarget();
}

int CDVDItemManager::BuildMedia(const CString& workFolder, IMediaProgress* progress) {
    if (!N_MultiUtil::PathExists(workFolder)) return 0;
    if (m_pOpeningMovie && m_bOpeningMovieEnabled && !m_pOpeningMovie->BuildMedia(workFolder, progress))
        return 0;
    if (IsSecretTitleActive()) m_pSecretRoot->BuildMedia(workFolder, progress);
    return m_pTitleRoot ? m_pTitleRoot->BuildMedia(workFolder, progress) : 0;
}

// ---- Project files ----

ProjectFormatCode CDVDItemManager::GetProjectFormat(const CString& fileName, const CString& version) {
    const int n = fileName.GetLength();
    const CString ext = n >= 4 ? fileName.Mid(n - 4) : CString();
    int v[4];
    if (!ParseVersion(version, v)) return 11;
    if (ext == L".dap") {
        if (v[0] == 1 && (v[1] == 0 || v[1] == 1)) return 0;
        if (v[0] == 1 && v[1] == 5) return 1;
        return 11;
    }
    if (ext == L".dfp") {
        if (v[0] == 1) return v[1] == 0 ? 3 : v[1] == 1 ? 4 : v[1] == 5 ? 5 : 11;
        if (v[0] == 2) return (v[1] == 0 && v[2] <= 4) ? 7 : 8;
        return 11;
    }
    return 11;
}

ProjectFormatCode CDVDItemManager::ClassifyProjectFile(const CString& fileName, const CString& version) {
    const ProjectFormatCode code = GetProjectFormat(fileName, version);
    if (code == 8 && !version.IsEmpty() && version[version.GetLength() - 1] == L'U') return 9;
    return code;
}

void CDVDItemManager::WriteProjectHeader(CArchive& ar) {
    ar << CString(kProgramVersion) << CString(kEncoderVersion) << CString(kAuthoringVersion);
}

int CDVDItemManager::ReadProjectHeader(CArchive& ar, CString& version) {
    CString encoder, authoring;
    ar >> version >> encoder >> authoring;
    return 1;
}

namespace {

// Whether a name is one of the pictures a save writes into the project's IMAGE folder: a
// kind's prefix, then capital letters, digits, "_" and "-" (the numbers), with ".BMP" or
// without an extension (a poster).
bool IsProjectPictureName(std::wstring_view name) {
    static const std::wstring_view kPrefixes[] = {L"COMMON_MENU_", L"MUSIC_MENU_",    L"MUSCI_ENTRY_", L"CHAPTER_MENU_",
                                                  L"MOVIE_",       L"CHAPTER_BUTTON_", L"SLIDE"};
    if (name.size() > 4 && name.substr(name.size() - 4) == L".BMP") name.remove_suffix(4);
    for (std::wstring_view prefix : kPrefixes) {
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
        for (wchar_t c : name.substr(prefix.size()))
            if (!((c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' || c == L'-')) return false;
        return true;
    }
    return false;
}

}  // namespace

void CDVDItemManager::RemoveStaleSaveFiles() {
    if (m_strProjectFolder.IsEmpty()) return;
    plat::RemoveStaleReplacements(std::wstring_view(ProjectImageFolder(m_strProjectFolder, FALSE).GetString()),
                                  IsProjectPictureName);
    plat::RemoveStaleReplacements(std::wstring_view(ProjectThumbnailFolder(m_strProjectFolder, FALSE).GetString()),
                                  [](std::wstring_view name) {
                                      return CDVDSlide::IsThumbnailName(CString(std::wstring(name).c_str())) != FALSE;
                                  });
    // The project file's own: only its name, never another project's of the folder.
    const int slash = std::max(m_strProjectFile.ReverseFind(L'\\'), m_strProjectFile.ReverseFind(L'/'));
    if (slash < 0) return;
    const std::wstring file = m_strProjectFile.Mid(slash + 1).GetString();
    plat::RemoveStaleReplacements(std::wstring_view(m_strProjectFile.Left(slash).GetString()),
                                  [&file](std::wstring_view name) { return !file.empty() && name == file; });
}

int CDVDItemManager::SaveProject(CArchive& ar, ProjectProgressCallback callback, void* context) {
    RemoveStaleSaveFiles();
    // Numbering of the opening movie and the tree; an unfinished project can still be saved.
    MenuCounter = TitleCounter = ItemNumberCounter = MediaProgressCounter = 0;
    // Every page is numbered (no check stops it half-way): the numbers name the pages'
    // picture files, so an unnumbered page would overwrite another page's pictures.
    if (m_pOpeningMovie && m_bOpeningMovieEnabled) m_pOpeningMovie->AssignMenuNumbers(0);
    if (m_pTitleRoot) m_pTitleRoot->AssignMenuNumbers(0);
    ar << m_strProjectName << m_strNote1 << m_strNote2;
    ar << static_cast<LONG>(ItemNumberCounter);
    ar << static_cast<LONG>(m_bContinuous) << static_cast<LONG>(m_bTitleMenuFirst)
       << static_cast<LONG>(m_bReencodeAll) << static_cast<LONG>(m_bMpegAudio)
       << static_cast<LONG>(m_bFlickerFilter) << static_cast<LONG>(m_nOption4)
       << static_cast<LONG>(m_nVideoQuality) << static_cast<LONG>(m_bOpeningMovieEnabled);
    ar << static_cast<LONG>(m_pOpeningMovie ? 1 : 0);
    if (m_pOpeningMovie && !m_pOpeningMovie->Store(ar, m_strProjectFolder, callback, context)) return 0;
    // The slide shows' thumbnails of this save replace those of the earlier ones.
    CDVDSlide::BeginThumbnailSave(m_strProjectFile);
    const int result = m_pTitleRoot ? m_pTitleRoot->Store(ar, m_strProjectFolder, callback, context) : 0;
    CDVDSlide::EndThumbnailSave(m_strProjectFolder, result ? TRUE : FALSE);
    ar << static_cast<LONG>(m_bSecretTitle) << m_strSecretProjectPath;
    for (WORD key : m_secretKeys) ar << key;
    WriteFadeBlock(ar, TitlesInOrder(m_pOpeningMovie, m_pTitleRoot));
    Validate(1);
    m_bModified = FALSE;
    return result;
}

int CDVDItemManager::LoadBodyCommon(CArchive& ar, ProjectProgressCallback callback, void* context,
                                    ProjectFormatCode format) {
    MenuCounter = TitleCounter = ItemNumberCounter = MediaProgressCounter = 0;
    ar >> m_strProjectName >> m_strNote1 >> m_strNote2;
    ar >> ItemNumberCounter;
    if (ItemNumberCounter < 0) return 0;
    int continuous = 0, first = 0;
    ar >> continuous >> first >> m_bReencodeAll >> m_bMpegAudio >> m_bFlickerFilter >> m_nOption4 >>
        m_nVideoQuality >> m_bOpeningMovieEnabled;
    SetContinuousPlay(continuous, first);
    int hasOpening = 0;
    ar >> hasOpening;
    if (hasOpening == 1) {
        int openingKind = -1;
        ar >> openingKind;
        if (openingKind != DVDITEM_MOVIE_SINGLE) return 0;
        CDVDChapterMenu* opening =
            CDVDChapterMenu::LoadTitle(nullptr, openingKind, ar, m_strProjectFolder, callback, context, format);
        if (!opening) return 0;
        if (m_pOpeningMovie) m_pOpeningMovie->Delete();
        m_pOpeningMovie = opening;
    }
    int kind = -1;
    ar >> kind;
    if (kind != DVDITEM_COMMONMENU || !m_pTitleRoot) return 0;
    return m_pTitleRoot->Load(ar, m_strProjectFolder, callback, context, format);
}

int CDVDItemManager::LoadProjectV2(CArchive& ar, ProjectProgressCallback callback, void* context,
                                   ProjectFormatCode format) {
    try {
        const int result = LoadBodyCommon(ar, callback, context, format);
        if (!result) return 0;
        ar >> m_bSecretTitle >> m_strSecretProjectPath;
        WORD keys[16] = {};
        if (format == 9) {
            for (WORD& k : keys) ar >> k;
        } else {
            // Earlier releases kept the keys as sixteen 8-bit characters of the system code page.
            char bytes[17] = {};
            if (ar.Read(bytes, 16) != 16) AfxThrowArchiveException(CArchiveException::endOfFile);
            const std::wstring text = plat::AnsiToWide(std::string_view(bytes, strnlen(bytes, 16)));
            for (size_t i = 0; i < text.size() && i < 16; ++i) keys[i] = static_cast<WORD>(text[i]);
        }
        std::copy(keys, keys + 16, m_secretKeys);
        m_nSecretKeyLength = 0;
        while (m_nSecretKeyLength < 16 && m_secretKeys[m_nSecretKeyLength]) ++m_nSecretKeyLength;
        if (!ReadFadeBlock(ar, TitlesInOrder(m_pOpeningMovie, m_pTitleRoot))) return 0;
        if (m_bSecretTitle) CreateSecretRoot();
        m_bModified = FALSE;
        return result;
    } catch (CException* e) {
        e->Delete();
        return 0;
    }
}

int CDVDItemManager::LoadProjectV1(CArchive& ar, ProjectProgressCallback callback, void* context,
                                   ProjectFormatCode format) {
    try {
        const int result = LoadBodyCommon(ar, callback, context, format);
        m_bModified = FALSE;
        return result;
    } catch (CException* e) {
        e->Delete();
        return 0;
    }
}

namespace {
CString DapNote(CString note) {
    note.Replace(L"\\n", L"\r\n");
    return note;
}
}  // namespace

int CDVDItemManager::LoadProjectDap(CArchive& ar, ProjectProgressCallback callback, void* context,
                                    ProjectFormatCode format) {
    try {
        MediaProgressCounter = 0;
        ar >> m_strProjectName >> m_strNote1 >> m_strNote2;
        m_strNote1 = DapNote(m_strNote1);
        m_strNote2 = DapNote(m_strNote2);
        ar >> ItemNumberCounter;
        int kind = -1;
        ar >> kind;
        if (kind != DVDITEM_COMMONMENU || !m_pTitleRoot) return 0;
        const int result = m_pTitleRoot->LoadDap(ar, m_strProjectFolder, callback, context, format);
        if (result) m_bModified = TRUE;
        return result;
    } catch (CException* e) {
        e->Delete();
        return 0;
    }
}

// The counters start again, and the three strings ahead of the item count are not used.
void CDVDItemManager::ReadSecretHeader(CArchive& ar) {
    MenuCounter = TitleCounter = ItemNumberCounter = MediaProgressCounter = 0;
    CString dropped;
    ar >> dropped >> dropped >> dropped;
    ar >> ItemNumberCounter;
}

int CDVDItemManager::LoadSecretProjectV2(CArchive& ar, ProjectProgressCallback callback, void* context,
                                         ProjectFormatCode format) {
    // What the secret title needs of a current file stands where an earlier release put it:
    // the fields behind the tree are not read.
    return LoadSecretProjectV1(ar, callback, context, format);
}

int CDVDItemManager::LoadSecretProjectV1(CArchive& ar, ProjectProgressCallback callback, void* context,
                                         ProjectFormatCode format) {
    ReadSecretHeader(ar);
    if (ItemNumberCounter == 0) return 0;
    int option = 0;
    for (int i = 0; i < 8; ++i) ar >> option;
    int hasOpening = 0;
    ar >> hasOpening;
    if (hasOpening == 1) {
        int openingKind = -1;
        ar >> openingKind;
        if (openingKind != DVDITEM_MOVIE_SINGLE) return 0;
        CString folder = m_strSecretProjectFolder;
        folder.TrimRight(L"\\/");
        CDVDChapterMenu* opening =
            CDVDChapterMenu::LoadTitle(nullptr, openingKind, ar, folder, callback, context, format);
        if (!opening) return 0;
        if (m_pSecretOpeningMovie) m_pSecretOpeningMovie->Delete();
        m_pSecretOpeningMovie = opening;
    }
    return LoadSecretRoot(ar, callback, context, format);
}

int CDVDItemManager::LoadSecretProjectDap(CArchive& ar, ProjectProgressCallback callback, void* context,
                                          ProjectFormatCode format) {
    ReadSecretHeader(ar);
    return LoadSecretRoot(ar, callback, context, format);
}

int CDVDItemManager::LoadSecretRoot(CArchive& ar, ProjectProgressCallback callback, void* context,
                                    ProjectFormatCode format) {
    int kind = -1;
    ar >> kind;
    if (kind != DVDITEM_COMMONMENU) return 0;
    DropSecretRoot();
    CreateSecretRoot();
    CString folder = m_strSecretProjectFolder;
    folder.TrimRight(L"\\/");
    const int loaded = format <= 2 ? m_pSecretRoot->LoadDap(ar, folder, callback, context, format)
                                   : m_pSecretRoot->Load(ar, folder, callback, context, format);
    if (!loaded) return 0;
    m_bModified = TRUE;
    if (ValidateSecretTree(1) != 0) {
        ShowModelMessage(ModelString(IDS_MODEL_SECRET_NO_TITLE), 0);
        DropSecretRoot();
        return 0;
    }
    return 1;
}

int CDVDItemManager::LoadSecretTitleProject(const CString& path, ProjectProgressCallback callback, void* context) {
    if (!m_bSecretTitle || path.IsEmpty()) return 1;
    const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
    SetSecretProjectFolder(slash >= 0 ? path.Left(slash + 1) : CString());
    if (!N_MultiUtil::PathExists(path)) return 0;
    try {
        CFile file(path, CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        CString version;
        ReadProjectHeader(ar, version);
        const ProjectFormatCode code = ClassifyProjectFile(path, version);
        m_strSecretProjectPath = path;
        if (code == 11) return 0;
        if (code <= 2) {
            CString dropped;
            ar >> dropped;
            return LoadSecretProjectDap(ar, callback, context, code);
        }
        if (code <= 6) return LoadSecretProjectV1(ar, callback, context, code);
        return LoadSecretProjectV2(ar, callback, context, code);
    } catch (CException* e) {
        e->Delete();
        return 0;
    }
}

int CDVDItemManager::SaveProjectFile(const CString& path, ProjectProgressCallback callback, void* context) {
    // The project is composed in memory and then replaces the file whole (a temporary file
    // in the same folder, flushed and renamed over it): a save that fails or is cut short
    // leaves the old project file as it was, never a truncated one.
    if (m_strProjectFolder.IsEmpty()) return 0;
    m_strProjectFile = path;
    std::string bytes;
    try {
        CMemFile memory;
        CArchive ar(&memory, CArchive::store);
        WriteProjectHeader(ar);
        const int result = SaveProject(ar, callback, context);
        ar.Close();
        if (!result) return 0;
        bytes.resize(static_cast<size_t>(memory.GetLength()));
        memory.SeekToBegin();
        if (memory.Read(bytes.data(), static_cast<UINT>(bytes.size())) != bytes.size()) return 0;
    } catch (CException* e) {
        e->Delete();
        return 0;
    }
    return plat::ReplaceFileContents(path.GetString(), bytes) ? 1 : 0;
}

int CDVDItemManager::OpenProjectFile(const CString& path, ProjectProgressCallback callback, void* context) {
    bool reset = false;
    const int result = OpenProjectBody(path, callback, context, reset);
    // A file that fails once the old project is gone leaves an empty project, never part of
    // the damaged one.
    if (!result && reset) {
        ResetProject();
        Reinitialise();
    }
    return result;
}

int CDVDItemManager::OpenProjectBody(const CString& path, ProjectProgressCallback callback, void* context,
                                     bool& reset) {
    ProjectFormatCode code = 11;
    CString version;
    try {
        CFile file(path, CFile::modeRead);
        CArchive ar(&file, CArchive::load);
        ReadProjectHeader(ar, version);
        code = ClassifyProjectFile(path, version);
        if (code == 11) return 0;
        if (code <= 2) {
            CString dropped;
            ar >> dropped;
        }
        int v[4] = {};
        t_fadeBlockWritten = ParseVersion(version, v) && WritesFadeBlock(v);
        struct Forget {
            ~Forget() { t_fadeBlockWritten = false; }
        } forget;
        ResetProject();
        Reinitialise();
        reset = true;
        const int slash = std::max(path.ReverseFind(L'\\'), path.ReverseFind(L'/'));
        m_strProjectFolder = slash >= 0 ? path.Left(slash) : CString();
        m_strProjectFile = path;
        RemoveStaleSaveFiles();
        if (code <= 2) {
            if (!LoadProjectDap(ar, callback, context, code)) return 0;
            m_bSaveAsRequired = TRUE;
            return 1;
        }
        if (code <= 6) return LoadProjectV1(ar, callback, context, code);
        if (!LoadProjectV2(ar, callback, context, code)) return 0;
    } catch (CException* e) {
        e->Delete();
        return 0;
    }
    return LoadSecretTitleProject(m_strSecretProjectPath, callback, context);
}

int CDVDItemManager::WriteProjectSection(CPrivateProfile* p, const CString& workFolder) {
    const CTVStandard tv = m_settings.tvStandard;
    const int language = m_settings.languageType;
    if (!p || !tv.IsKnown() || (language != 0 && language != 1)) return 0;
    const wchar_t* s = L"Project";
    auto quoted = [](const CString& text) { return CString(L"\"") + text + L"\""; };
    if (!p->WriteInt(s, L"TVSystem", tv.Code()) || !p->WriteInt(s, L"LangType", language)) return 0;
    // The production folder is made here when missing: the authoring library refuses a script
    // whose production folder does not exist.
    if (!p->WriteString(s, L"ProdFolder", quoted(ProjectDVDFolder(m_strProjectFolder, TRUE))) ||
        !p->WriteString(s, L"TempFolder", quoted(m_settings.authorWorkFolder)))
        return 0;
    if (!p->WriteInt(s, L"Menus", MenuCounter) || !p->WriteInt(s, L"Titles", TitleCounter)) return 0;
    const bool secret = IsSecretTitleActive();
    CDVDMenu* titleMenu = secret ? static_cast<CDVDMenu*>(m_pSecretRoot) : m_pTitleRoot;
    if (!titleMenu || !p->WriteInt(s, L"TitleMenu", titleMenu->GetNumber())) return 0;
    // "LayerBlockCount" comes from the disc in the drive; without one the reader's default holds.
    if (s_pLayerCapacity) {
        DWORD blocks = 0;
        const int known = s_pLayerCapacity(&blocks);
        if (known < 0) return 0;
        if (known > 0 && blocks > 0 && blocks <= 0x7FFFFFFF &&
            !p->WriteInt(s, L"LayerBlockCount", static_cast<int>(blocks)))
            return 0;
    }
    const bool opening = m_pOpeningMovie && m_bOpeningMovieEnabled;
    if (opening && !m_pOpeningMovie->WriteScript(p, workFolder)) return 0;
    if (!secret && ((m_bContinuous && !m_bTitleMenuFirst) || m_bOpeningMovieEnabled) &&
        !p->WriteInt(s, L"FirstPlay", 1))
        return 0;
    if (secret && !m_pSecretRoot->WriteScript(p, workFolder)) return 0;
    return m_pTitleRoot->WriteScript(p, workFolder);
}
