#include "burnengine/image/track/datatrack.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "burnengine/image/fs/fsroutines.h"
#include "drivers/core/utility.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/fileapi.h"

namespace {

DataTrackDriveResolver g_resolver = nullptr;

constexpr DWORD kBufferSectors = 32;
constexpr size_t kMaxSplitFiles = 40;

std::string FolderOf(const char* path) {
    std::string p = path ? path : "";
    size_t cut = p.find_last_of("\\/");
    if (cut == std::string::npos) return ".";
    if (cut == 0) return p.substr(0, 1);
    return p.substr(0, cut);
}

std::string Join(const char* folder, const char* name) {
    std::string r = folder ? folder : "";
    if (!r.empty() && r.back() != '\\' && r.back() != '/') r += '\\';
    return r + (name ? name : "");
}

// A tree entry for a file or folder found on disk; it points into `data` and `source`.
FileTreeNode DiskEntry(const WIN32_FIND_DATAA& data, const std::string& source) {
    FileTreeNode entry{};
    entry.tag = kFileTreeNodeTag;
    entry.kind = kEntryFromDisk;
    entry.attributes = data.dwFileAttributes;
    FileTimeToLocalFileTime(&data.ftLastWriteTime, &entry.lastWrite);
    entry.sizeLow = data.nFileSizeLow;
    entry.sizeHigh = data.nFileSizeHigh;
    entry.name = const_cast<char*>(data.cFileName);
    entry.sourcePath = const_cast<char*>(source.c_str());
    return entry;
}

}  // namespace

void CDataTrack::SetDriveResolver(DataTrackDriveResolver resolver) { g_resolver = resolver; }

CDataTrack::CDataTrack() : m_current(&m_iso) {
    m_iso.SetFileTree(&m_tree);
    m_joliet.SetFileTree(&m_tree);
    m_udfDvdBuilder.SetFileTree(&m_tree);
    m_udfDvdBuilder.SetBridgeBuilder(&m_iso);
    m_udfDvd = &m_udfDvdBuilder;
    m_udfInUse = m_udfDvd;
    m_udfBdBuilder.SetFileTree(&m_tree);
    m_udfBdBuilder.SetBridgeBuilder(&m_iso);
    m_udfBd = &m_udfBdBuilder;
}

CUdfDvdBuilder* CDataTrack::CurrentUdf() {
    if (m_current == &m_udfDvdBuilder) return &m_udfDvdBuilder;
    if (m_current == &m_udfBdBuilder) return &m_udfBdBuilder;
    return nullptr;
}

const CUdfDvdBuilder* CDataTrack::CurrentUdf() const {
    return const_cast<CDataTrack*>(this)->CurrentUdf();
}

CUdfBdBuilder* CDataTrack::BdInUse() {
    const DWORD t = m_current->GetSectorType();
    return m_current == &m_udfBdBuilder && (t == fs::kSectorUdf || t == fs::kSectorUdfBridge) ? &m_udfBdBuilder
                                                                                              : nullptr;
}

CUdfDvdBuilder* CDataTrack::UdfInUse() {
    const DWORD t = m_current->GetSectorType();
    return t == fs::kSectorUdf || t == fs::kSectorUdfBridge ? CurrentUdf() : nullptr;
}

void CDataTrack::SetReserveSize(int size) {
    // The UDF builder in use takes the reserve whatever the current layout, so a later
    // change to UDF finds it in place.
    CUdfDvdBuilder* udf = m_udfInUse == &m_udfBdBuilder ? static_cast<CUdfDvdBuilder*>(&m_udfBdBuilder)
                          : m_udfInUse == &m_udfDvdBuilder ? &m_udfDvdBuilder : nullptr;
    if (!udf) return;
    const DWORD n = size > 0 ? static_cast<DWORD>(size) : 0;
    if (udf == &m_udfBdBuilder) {
        // UDF 2.50: the ICB start stays at 322 for a reserve up to 321 blocks; a larger one
        // is rounded up to whole 32-block units and the ICBs follow 34 blocks behind it.
        if (n <= udf::kBdIcbStart - 1) {
            udf->SetIcbStart(udf::kBdIcbStart);
            udf->SetReservePadding(0);
        } else {
            const DWORD rounded = (n + udf::kBdUnit - 1) / udf::kBdUnit * udf::kBdUnit;
            udf->SetIcbStart(rounded + 34);
            udf->SetReservePadding(rounded - n);
        }
    } else {
        udf->SetIcbStart(n > udf::kDefaultIcbStart - 1 ? n : udf::kDefaultIcbStart);
        udf->SetReservePadding(0);
    }
}

int CDataTrack::GetReserveSize() {
    CUdfDvdBuilder* udf = UdfInUse();
    if (!udf || udf->GetIcbStart() == udf->GetNormalIcbStart()) return 0;
    if (udf == &m_udfBdBuilder) return static_cast<int>(udf->GetIcbStart() - udf->GetReservePadding() - 34);
    return static_cast<int>(udf->GetIcbStart());
}

int CDataTrack::GetDeferredBlockCount() {
    CUdfDvdBuilder* udf = UdfInUse();
    return udf ? static_cast<int>(udf->GetDeferredBlockCount()) : 0;
}

int CDataTrack::OpenDeferred() {
    CUdfDvdBuilder* udf = UdfInUse();
    m_deferredRead = 0;
    return udf && udf->GetDeferredBlockCount() ? udf->OpenDeferredBlocks(m_imagePath) : 0;
}

int CDataTrack::ReadDeferred(DWORD* start, BYTE* buffer, DWORD maxBlocks, DWORD* blocks) {
    if (blocks) *blocks = 0;
    CUdfDvdBuilder* udf = UdfInUse();
    if (!udf) return 0;
    const DWORD total = udf->GetDeferredBlockCount();
    const DWORD count = std::min(maxBlocks, total > m_deferredRead ? total - m_deferredRead : 0);
    if (count == 0) return 0;
    DWORD first = 0, read = 0;
    const int rc = udf->ReadDeferredBlocks(&first, buffer, count, &read);
    if (rc != 0) return rc;
    // The bridge's primary volume descriptor passes here with its disc address.
    if (first <= 16 && first + read > 16)
        buffer[static_cast<size_t>(16 - first) * udf::kBlock + 883] = m_markMode == 1 ? 0xB2 : 0;
    m_deferredRead += read;
    if (start) *start = first;
    if (blocks) *blocks = read;
    return 0;
}

int CDataTrack::CloseDeferred() {
    CUdfDvdBuilder* udf = UdfInUse();
    m_deferredRead = 0;
    return udf ? udf->CloseDeferredBlocks() : 0;
}

int CDataTrack::GetMetadataBlockCount() {
    CUdfBdBuilder* bd = BdInUse();
    return bd ? static_cast<int>(bd->GetMetadataBytes() / udf::kBlock) : 0;
}

int CDataTrack::OpenMetadata() {
    CUdfBdBuilder* bd = BdInUse();
    return bd ? bd->OpenMetadataSource(m_imagePath) : 0;
}

int CDataTrack::ReadMetadata(DWORD start, BYTE* buffer, DWORD count, DWORD* read) {
    (void)start;
    CUdfBdBuilder* bd = BdInUse();
    if (!bd) return 0;
    DWORD first = 0;
    return bd->ReadMetadataSource(&first, buffer, count, read);
}

int CDataTrack::CloseMetadata() {
    CUdfBdBuilder* bd = BdInUse();
    return bd ? bd->CloseMetadataSource() : 0;
}

int CDataTrack::SetMetadataOption(int option) {
    if (CUdfBdBuilder* bd = BdInUse()) bd->SetMetadataValue(static_cast<DWORD>(option));
    return 0;
}

CDataTrack::~CDataTrack() {
    Close();
    DeleteSplitFiles();
}

int CDataTrack::Event(int event, const char* t1, const char* t2, int flag, int value) {
    return m_event ? m_event(event, t1 ? t1 : "", t2 ? t2 : "", flag, value, m_eventUser) : 0;
}

// ---- builder choice -----------------------------------------------------------------------

int CDataTrack::SetSectorType(DWORD type) {
    if (type == fs::kSectorUdf || type == fs::kSectorUdfBridge) {
        if (!m_udfInUse) return TRACKERR_NOT_AVAILABLE;
        if (!CurrentUdf()) {
            // The ISO or Joliet hierarchy in use becomes the bridge (of both UDF builders,
            // so a later change of builder keeps it).
            m_current->SetSectorType(0);
            m_udfDvdBuilder.SetBridgeBuilder(m_current);
            m_udfBdBuilder.SetBridgeBuilder(m_current);
        }
        m_current = m_udfInUse;
        m_current->SetSectorType(type);
        return 0;
    }
    if (type != fs::kSectorMode1 && type != fs::kSectorXaForm1) type = fs::kSectorXaForm1;
    // Leaving the UDF layout returns to the hierarchy its bridge would have used.
    if (CUdfDvdBuilder* udf = CurrentUdf()) m_current = udf->GetBridgeBuilder();
    m_current->SetSectorType(type);
    return 0;
}

int CDataTrack::SetLogicalType(int joliet) {
    const DWORD type = m_current->GetSectorType();
    CFsBuilder* next = joliet ? static_cast<CFsBuilder*>(&m_joliet) : &m_iso;
    if (CurrentUdf()) {
        // A UDF layout keeps its builder; the logical type picks the bridge's hierarchy
        // (for both UDF builders, so a later change of builder keeps it).
        m_udfDvdBuilder.SetBridgeBuilder(next);
        m_udfBdBuilder.SetBridgeBuilder(next);
        // The UDF builder in use becomes current with the layout's type.
        if (m_udfInUse && m_current != m_udfInUse) {
            m_udfInUse->SetSectorType(type);
            m_current = m_udfInUse;
        }
        return 0;
    }
    next->SetSectorType(type);
    m_current = next;
    return 0;
}

int CDataTrack::GetLogicalType() const {
    if (const CUdfDvdBuilder* udf = CurrentUdf()) return udf->GetBridgeBuilder() == &m_joliet ? 1 : 0;
    return m_current == &m_joliet ? 1 : 0;
}

int CDataTrack::SelectUdfBuilder(int bd) {
    m_udfInUse = bd ? m_udfBd : m_udfDvd;
    return m_udfInUse ? 0 : TRACKERR_NOT_AVAILABLE;
}

void CDataTrack::SetBridgeMarkMode(int mode) {
    const DWORD t = m_current->GetSectorType();
    m_markMode = (t == fs::kSectorUdf || t == fs::kSectorUdfBridge) ? mode : 2;
}

int CDataTrack::GetBridgeMarkMode() {
    const DWORD t = m_current->GetSectorType();
    if (t != fs::kSectorUdf && t != fs::kSectorUdfBridge) return 2;
    if (m_sessionLoaded && m_sessionDescriptor[883] == 0xB2) return 1;
    return m_markMode;
}

int CDataTrack::HasLargeFiles() {
    int count = 0;
    m_tree.GetLargeFileCount(&count);
    return count != 0;
}

void CDataTrack::SetVolumeInfo(const QKVolumeInfo* info) {
    if (info) m_volume = *info;
}

void CDataTrack::GetVolumeInfo(QKVolumeInfo* info) const {
    if (info) *info = m_volume;
}

int CDataTrack::GetKind(LPSTR path) {
    if (path) CopyText(path, sizeof m_volume.volumeId, m_volume.volumeId);
    return static_cast<int>(m_current->GetSectorType());
}

DWORD CDataTrack::GetBlockCount() {
    const DWORD size = m_current->GetSectorSize();
    const DWORD blocks = size ? static_cast<DWORD>(m_current->GetImageSize() / size) : 0;
    return blocks - StreamStart();
}

// With a reserve in front of a UDF volume the stream the write engine takes begins behind
// the reserve (the ICB start, for UDF 2.50 less its 34 blocks and the padding); the blocks
// in front of it that belong to the volume go to the disc as deferred blocks.
DWORD CDataTrack::StreamStart() {
    CUdfDvdBuilder* udf = UdfInUse();
    if (!udf || udf->GetDeferredBlockCount() == 0) return 0;
    const DWORD size = m_current->GetSectorSize();
    const DWORD blocks = size ? static_cast<DWORD>(m_current->GetImageSize() / size) : 0;
    DWORD start = udf->GetIcbStart();
    if (udf == &m_udfBdBuilder) start -= 34 + udf->GetReservePadding();
    return start < blocks ? start : blocks;
}

ULONGLONG CDataTrack::GetTempSpace() {
    ULONGLONG bytes = m_current->GetImageSize();
    if (m_onTheFly) bytes -= std::min(bytes, m_current->GetFileDataSize());
    // A UDF layout with a reserve counts without the blocks the reserve adds above the
    // smallest ICB start (259 for UDF 1.02, 322 for UDF 2.50).
    bytes -= std::min(bytes, ReserveBytes(udf::kBdIcbStart));
    return bytes;
}

ULONGLONG CDataTrack::ReserveBytes(DWORD bdLeast) {
    CUdfDvdBuilder* udf = UdfInUse();
    if (!udf || udf->GetDeferredBlockCount() == 0) return 0;
    const DWORD least = udf == &m_udfBdBuilder ? bdLeast : udf::kDefaultIcbStart;
    const DWORD icb = udf->GetIcbStart();
    return icb > least ? m_current->SectorsToBytes(icb - least) : 0;
}

FileListItem* CDataTrack::GetFileList(DWORD* count) {
    if (count) *count = static_cast<DWORD>(m_lists.files.size());
    return m_lists.files.empty() ? nullptr : m_lists.files.data();
}

DirListItem* CDataTrack::GetDirList(DWORD* count) {
    if (count) *count = static_cast<DWORD>(m_lists.dirsLong.size());
    return m_lists.dirsLong.empty() ? nullptr : m_lists.dirsLong.data();
}

// ---- file operations ----------------------------------------------------------------------

int CDataTrack::Relayout() {
    Event(4, "", "", 0, 0);
    int rc = m_current->BuildLayout();
    Event(5, "", "", 0, 0);
    return rc;
}

int CDataTrack::ScanFolder(const char* folder, int depth) {
    CFsRoutines routines;
    WIN32_FIND_DATAA data;
    const std::string pattern = Join(folder, "*.*");
    HANDLE h = routines.FindFirstEntryW(pattern.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) {
        m_tree.ChangeFolder(nullptr, 3);
        return 0;
    }
    std::vector<WIN32_FIND_DATAA> entries;
    do {
        if (std::strcmp(data.cFileName, ".") && std::strcmp(data.cFileName, "..")) entries.push_back(data);
    } while (routines.FindNextEntryW(h, &data));
    FindClose(h);
    std::sort(entries.begin(), entries.end(), [](const WIN32_FIND_DATAA& a, const WIN32_FIND_DATAA& b) {
        return std::strcmp(a.cFileName, b.cFileName) < 0;
    });
    FileTreeNode* here = m_tree.GetCurrentFolder();
    for (const WIN32_FIND_DATAA& e : entries) {
        const std::string source = Join(folder, e.cFileName);
        const bool isFolder = (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        m_tree.SetCurrentFolder(here);
        if (m_event) {
            const std::string current = m_tree.GetPathString(here);
            // Looked up in the folder the entry goes to (mode 0 would look in the root).
            const bool fresh = isFolder && !m_tree.FindChild(current.c_str(), e.cFileName, 2);
            if (Event(0, current.c_str(), e.cFileName, fresh ? 1 : 0, 0) != 0) break;
        }
        FileTreeNode entry = DiskEntry(e, source);
        FileTreeNode* node = nullptr;
        // Looking a child up (and the event callback) may move the tree's current folder:
        // the entry goes into the folder being scanned.
        m_tree.SetCurrentFolder(here);
        int rc = m_tree.AddEntry(nullptr, &entry, 1, &node);
        if (rc != 0) return rc;
        if (isFolder && node) {
            m_tree.SetCurrentFolder(node);
            rc = ScanFolder(source.c_str(), depth + 1);
            if (rc != 0) return rc;
        }
    }
    m_tree.SetCurrentFolder(here);
    m_tree.ChangeFolder(nullptr, 3);
    return 0;
}

int CDataTrack::AddFile(const char* destination, const char* source) {
    int rc = m_tree.ChangeFolder(destination, 2);
    if (rc != 0) return rc;
    if (!source || !*source) return DATAERR_SOURCE_MISSING;
    const size_t n = std::strlen(source);
    if (source[n - 1] == ':') {
        rc = ScanFolder(source, 1);
        Event(1, destination, "", 0, 0);
        return rc;
    }
    std::string path = source;
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    CFsRoutines routines;
    WIN32_FIND_DATAA data;
    HANDLE h = routines.FindFirstEntryW(path.c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return DATAERR_SOURCE_MISSING;
    FindClose(h);
    const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    FileTreeNode* here = m_tree.GetCurrentFolder();
    const std::string folderPath = m_tree.GetPathString(here);
    // Looked up in the destination folder (mode 0 would look in the root).
    const bool fresh = isFolder && !m_tree.FindChild(folderPath.c_str(), data.cFileName, 2);
    if (Event(0, destination, data.cFileName, 0, 0) != 0) {
        Event(1, destination, "", 0, 0);
        return 0;
    }
    FileTreeNode entry = DiskEntry(data, path);
    FileTreeNode* node = nullptr;
    m_tree.SetCurrentFolder(here);  // the look-up and the event may have moved it
    rc = m_tree.AddEntry(nullptr, &entry, 1, &node);
    if (rc != 0) return rc;
    Event(0, destination, data.cFileName, fresh ? 1 : 0, 0);
    if (isFolder && node) {
        m_tree.SetCurrentFolder(node);
        rc = ScanFolder(path.c_str(), 2);
    }
    Event(1, destination, "", 0, 0);
    return rc;
}

void CDataTrack::AfterRemoval() {
    int folders = 0, files = 0;
    m_tree.GetCountsByKind(&folders, &files, kEntryEarlierSession);
    if (folders + files == 0) m_sessionLoaded = 0;
}

int CDataTrack::DeleteFile(const char* path) {
    FileTreeNode entry{};
    int rc = m_tree.GetEntry(path, &entry);
    if (rc != 0) return rc;
    Event(2, "", path, entry.IsFolder() ? 1 : 0, 0);
    rc = m_tree.Remove(path);
    AfterRemoval();
    Event(3, "", "", 0, 0);
    return rc;
}

int CDataTrack::MoveFile(const char* destination, const char* source) {
    FileTreeNode entry{};
    int rc = m_tree.GetEntry(source, &entry);
    if (rc != 0) return rc;
    Event(10, destination, source, 0, 0);
    rc = m_tree.Move(destination, source);
    if (rc == 0)
        Event(10, destination, source, entry.IsFolder() ? 1 : 0, entry.kind == kEntryEarlierSession ? 1 : 0);
    Event(11, "", "", 0, 0);
    return rc;
}

int CDataTrack::CreateFolder(const char* destination, const char* name, int created) {
    int rc = m_tree.ChangeFolder(destination, 2);
    if (rc != 0) return rc;
    WIN32_FIND_DATAA data{};
    std::string source;
    if (created) {
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        GetSystemTimeAsFileTime(&data.ftLastWriteTime);
        CopyText(data.cFileName, sizeof data.cFileName, name);
    } else {
        CFsRoutines routines;
        HANDLE h = routines.FindFirstEntryW(name, &data);
        if (h == INVALID_HANDLE_VALUE) return DATAERR_SOURCE_MISSING;
        FindClose(h);
        source = name;
    }
    const std::string full = Join(destination, data.cFileName);
    FileTreeNode existing{};
    if (m_tree.GetEntry(full.c_str(), &existing) == 0) return DATAERR_NAME_EXISTS;
    if (full.size() > static_cast<size_t>(kMaxTreePath)) return fs::kErrPathTooLong;
    m_tree.ChangeFolder(destination, 2);
    return m_tree.AddFromFindData(source.c_str(), &data, created ? kEntryGenerated : kEntryFromDisk);
}

int CDataTrack::Rename(const char* folder, const char* oldName, const char* newName) {
    int rc = m_tree.ChangeFolder(folder, 2);
    if (rc != 0) return rc;
    const std::string to = Join(folder, newName), from = Join(folder, oldName);
    FileTreeNode entry{};
    // Names compare without regard to case: a new name that differs from an existing one
    // (the entry's own included) only in letter case is taken.
    if (m_tree.GetEntry(to.c_str(), &entry) == 0) return DATAERR_NAME_EXISTS;
    if (m_tree.GetEntry(from.c_str(), &entry) != 0) return fs::kErrNotFound;
    int length = 0;
    if (entry.IsFolder()) {
        m_tree.GetMaxPathLength(from.c_str(), &length);
        length = length - static_cast<int>(std::strlen(oldName)) + static_cast<int>(std::strlen(newName));
    } else {
        length = static_cast<int>(std::strlen(folder ? folder : "") + std::strlen(newName));
    }
    if (length > kMaxTreePath) return fs::kErrPathTooLong;
    std::vector<char> name(newName, newName + std::strlen(newName) + 1);
    entry.name = name.data();
    return m_tree.SetEntry(from.c_str(), &entry);
}

void CDataTrack::RemoveBelowLevel(FileTreeNode* first, int level, int limit) {
    for (FileTreeNode* c = first; c;) {
        FileTreeNode* next = c->next;
        if (level >= limit) {
            const std::string path = m_tree.GetPathString(c);
            Event(2, "", path.c_str(), c->IsFolder() ? 1 : 0, 0);
            m_tree.Remove(path.c_str());
        } else if (c->IsFolder()) {
            RemoveBelowLevel(c->firstChild, level + 1, limit);
        }
        c = next;
    }
}

int CDataTrack::TrimDepth(int limit) {
    RemoveBelowLevel(m_tree.GetRoot()->firstChild, 1, limit);
    AfterRemoval();
    Event(3, "", "", 0, 0);
    return 0;
}

// ---- earlier session --------------------------------------------------------------------

int CDataTrack::ImportBelow(const char* folder, CDiscFsReader* reader) {
    FileTreeNode* source = reader->Tree().FindFolder(folder);
    FileTreeNode* target = m_tree.FindFolder(folder);
    if (!source || !target) return fs::kErrNotFound;
    for (FileTreeNode* c = source->firstChild; c; c = c->next) {
        if (Event(6, folder, c->name, c->IsFolder() ? 1 : 0, 0) != 0) return kErrImportCancelled;
        FileTreeNode* node = nullptr;
        m_tree.SetCurrentFolder(target);
        int rc = m_tree.AddEntry(nullptr, c, 1, &node);
        if (rc != 0) return rc;
        if (c->IsFolder() && node) {
            rc = ImportBelow(Join(folder, c->name).c_str(), reader);
            if (rc != 0) return rc;
        }
    }
    return 0;
}

int CDataTrack::ImportFolder(const char* folder, CDiscFsReader* reader) {
    if (!reader) return fs::kErrNotFound;
    int rc = ImportBelow(folder ? folder : "", reader);
    m_tree.ChangeFolder(nullptr, 0);
    return rc == kErrImportCancelled ? 0 : rc;
}

int CDataTrack::RemoveImported(const char* folder) {
    FileTreeNode* node = m_tree.FindFolder(folder ? folder : "");
    if (!node) return fs::kErrNotFound;
    for (FileTreeNode* c = node->firstChild; c;) {
        FileTreeNode* next = c->next;
        const std::string path = m_tree.GetPathString(c);
        if (c->IsFolder()) RemoveImported(path.c_str());
        if (c->kind == kEntryEarlierSession && (!c->IsFolder() || !c->firstChild)) {
            Event(8, "", path.c_str(), c->IsFolder() ? 1 : 0, 0);
            m_tree.Remove(path.c_str());
        }
        c = next;
    }
    return 0;
}

namespace {
struct CancelBridge {
    DataFileEventProc event;
    void* user;
};
int AskEvent14(int, void* user) {
    auto* b = static_cast<CancelBridge*>(user);
    // The reader stops on 0; the file-event callback cancels with non-zero.
    return b->event && b->event(14, "", "", 0, 0, b->user) != 0 ? 0 : 1;
}
}  // namespace

int CDataTrack::LoadSession(int session, DWORD unused, CSessionDrive* drive, BYTE* descriptor) {
    (void)unused;
    const DWORD type = m_current->GetSectorType();
    if (type == fs::kSectorUdf || type == fs::kSectorUdfBridge) return 0;
    if (!drive) return fs::kErrNotFound;
    m_sessionNumber = static_cast<DWORD>(session);
    drive->LockDisc(1);
    drive->ClearLastError();
    CDiscFsReader reader;
    CancelBridge bridge{m_event, m_eventUser};
    reader.SetCancelCallback(AskEvent14, &bridge);
    DiscFsSource source{0, static_cast<DWORD>(session), nullptr, drive, nullptr, 0};
    BYTE pvd[2048] = {};
    DWORD start = 0;
    int rc = reader.ReadTree(&source, pvd, &start);
    if (rc == 0 || rc == kErrImportCancelled) {
        rc = ImportFolder("", &reader);
        std::memcpy(m_sessionDescriptor, pvd, sizeof pvd);
        if (descriptor) std::memcpy(descriptor, pvd, sizeof pvd);
        m_sessionStartValue = start;
        m_sessionLength = reader.Record().length;
        m_sessionA = static_cast<WORD>(reader.Record().sectorFormat);
        m_sessionB = static_cast<WORD>(reader.Record().sectorSize);
        DWORD next = 0;
        if (drive->GetFirstWritableAddress(&next) != 0) {
            drive->ClearLastError();
            next = 0;
        }
        m_sessionStart = next;
    }
    drive->LockDisc(0);
    Event(7, "", "", 0, 0);
    int folders = 0, files = 0;
    m_tree.GetCountsByKind(&folders, &files, kEntryEarlierSession);
    if (folders + files > 0) m_sessionLoaded = 1;
    return rc;
}

int CDataTrack::UnloadSession() {
    if (!m_sessionLoaded) return 0;
    Event(8, "", "", 0, 0);
    RemoveImported("");
    Event(9, "", "", 0, 0);
    m_sessionLoaded = 0;
    return 0;
}

int CDataTrack::GetSessionInfo(DWORD* session, DWORD* start, DWORD* length, WORD* a, WORD* b) {
    if (session) *session = m_sessionNumber;
    if (start) *start = m_sessionStartValue;
    if (length) *length = m_sessionLength;
    if (a) *a = m_sessionA;
    if (b) *b = m_sessionB;
    return m_sessionLoaded;
}

int CDataTrack::CheckEarlierSession(CSessionDrive* drive, DWORD* start) {
    int rc = drive->GetFirstWritableAddress(start);
    if (rc != 0 || !m_sessionLoaded) return rc;
    DWORD sessions = 0;
    rc = drive->GetSessionCount(&sessions);
    if (rc != 0) return rc;
    if (sessions < m_sessionNumber) return DATAERR_SESSION_MISMATCH;
    SessionTrackInfo info{};
    rc = drive->GetTrackInfo(static_cast<int>(m_sessionNumber), &info);
    if (rc != 0) return rc;
    if (info.status == 15) return DATAERR_SESSION_MISMATCH;
    CDiscFsReader reader;
    DiscFsSource source{0, m_sessionNumber, nullptr, drive, nullptr, 0};
    DiscFsRecord record{};
    return reader.DetectFileSystem(&source, &record);
}

// ---- image building -----------------------------------------------------------------------

int CDataTrack::Prepare(CDriverProxy* drive) {
    return PrepareWithDrive(drive && g_resolver ? g_resolver(drive) : nullptr);
}

int CDataTrack::PrepareWithDrive(CSessionDrive* drive) {
    DeleteSplitFiles();
    m_imagePath[0] = 0;
    m_current->SetMarkMode(0);
    m_sessionStart = 0;
    if (drive) {
        int rc = CheckEarlierSession(drive, &m_sessionStart);
        if (rc != 0) return rc;
    }
    m_useSplit = !m_onTheFly;
    if (!drvcore::MakeTempFileName(m_tempFolder, "VLR", m_imagePath)) return fs::kErrCreate;
    int rc = BuildImage(m_imagePath, m_onTheFly, 0, drive, DoubleLayerFor(drive));
    if (rc != 0) {
        // The temporary name service created the file; a failed build leaves nothing.
        ::DeleteFileA(m_imagePath);
        m_imagePath[0] = 0;
    }
    return rc;
}

int CDataTrack::DoubleLayerFor(CSessionDrive* drive) {
    if (!drive) return 0;
    WORD profile = 0;
    DWORD tracks = 0;
    if (drive->GetMediumProfile(&profile, &tracks) != 0) return 0;
    DWORD a = 0, c = 0;
    if (drive->GetLayerCapabilities(&a, &c) != 0) return 0;
    if (profile == 0x15 && (a & 0x800)) return (m_layerWrite || m_breakSetting == 2) ? 1 : 0;
    if (profile == 0x2B && (c & 0x20000000)) return 1;
    return 0;
}

int CDataTrack::CheckFreeSpace(const char* path, ULONGLONG bytes) {
    // Asked of the image's own folder, not of its drive's root ("%c:\\" of a drive index): a
    // drive letter here maps a folder whose sub-folders may lie on other file systems (a
    // /home or tmpfs /tmp of their own), and the root's room would misjudge the image's.
    const std::string folder = FolderOf(path);
    ULARGE_INTEGER available{}, total{}, free{};
    if (!GetDiskFreeSpaceExA(folder.c_str(), &available, &total, &free)) return TRACKERR_NO_SPACE;
    return available.QuadPart >= bytes ? 0 : TRACKERR_NO_SPACE;
}

int CDataTrack::PrepareLayout() { return PrepareFsLayout(m_tree, *m_current, m_lists); }

int CDataTrack::CheckSources() {
    const FileTreeNode* catalog = m_current == &m_joliet ? m_joliet.GetBootCatalogNode()
                                  : m_current == &m_iso  ? m_iso.GetBootCatalogNode()
                                                         : nullptr;
    for (const FileListItem& f : m_lists.files) {
        const FileTreeNode* n = f.entry;
        // Earlier-session files and the boot catalogue (built in memory) have no source.
        if (!n || n->kind == kEntryEarlierSession || n->kind == kEntryGenerated || n == catalog) continue;
        if (m_progress) {
            BuildProgress p{};
            p.phase = 6;
            p.name = n->name;
            m_progress(&p, m_progressUser);
        }
        HANDLE h = CreateFileA(n->sourcePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return fs::kErrSourceChanged;
        LARGE_INTEGER size{};
        const BOOL ok = GetFileSizeEx(h, &size);
        CloseHandle(h);
        // The whole size is compared: the low 32 bits alone would miss a large file that
        // changed by a multiple of 4 GiB, and the image would take the wrong data.
        if (!ok || static_cast<ULONGLONG>(size.QuadPart) != n->Size()) return fs::kErrSourceChanged;
    }
    return 0;
}

int CDataTrack::WriteImageBytes(HANDLE file, const BYTE* data, ULONGLONG bytes) {
    while (bytes) {
        const DWORD chunk = static_cast<DWORD>(std::min<ULONGLONG>(bytes, 1u << 30));
        DWORD wrote = 0;
        if (!WriteFile(file, data, chunk, &wrote, nullptr) || wrote != chunk) return fs::kErrWrite;
        data += chunk;
        bytes -= chunk;
    }
    return 0;
}

namespace {
// A structure area of the image: a zeroed buffer of its size, filled by the builder, then
// written; nothing when the builder has no such area.
template <class Fill, class Write>
int WriteStructureArea(DWORD size, Fill fill, Write write) {
    if (size == 0) return 0;
    std::vector<BYTE> area;
    try {
        area.assign(size, 0);
    } catch (...) {
        return fs::kErrNoMemory;
    }
    const int rc = fill(area.data());
    return rc != 0 ? rc : write(area.data(), size);
}
}  // namespace

int CDataTrack::WriteDescriptorArea(HANDLE file) {
    return WriteStructureArea(
        m_current->GetDescriptorAreaSize(),
        [&](BYTE* area) { return m_current->WriteVolumeDescriptors(area, &m_volume, m_tree.GetRoot(), m_boot, 0); },
        [&](const BYTE* area, DWORD size) { return WriteImageBytes(file, area, size); });
}

int CDataTrack::WritePathTableArea(HANDLE file) {
    return WriteStructureArea(
        m_current->GetPathTableAreaSize(),
        [&](BYTE* area) {
            return m_current->WritePathTables(area, m_lists.dirsLong.data(), m_lists.dirsShort.data(),
                                              static_cast<DWORD>(m_lists.dirsLong.size()));
        },
        [&](const BYTE* area, DWORD size) { return WriteImageBytes(file, area, size); });
}

int CDataTrack::WriteDirectoryArea(HANDLE file) {
    return WriteStructureArea(
        m_current->GetDirectoryAreaSize(),
        [&](BYTE* area) {
            return m_current->WriteDirectories(area, m_lists.dirsLong.data(), m_lists.dirsShort.data(),
                                               static_cast<DWORD>(m_lists.dirsLong.size()));
        },
        [&](const BYTE* area, DWORD size) { return WriteImageBytes(file, area, size); });
}

int CDataTrack::WriteUdfArea(HANDLE file, CSessionDrive* drive, int layer) {
    // The UDF layout asks the write's drive about the layer break (BuildImage forgets it).
    m_udfDvdBuilder.SetLayerDrive(drive);
    m_udfBdBuilder.SetLayerDrive(drive);
    return m_current->WriteUdfStructures(file, m_lists.dirsLong.data(), m_lists.dirsShort.data(),
                                         static_cast<DWORD>(m_lists.dirsLong.size()), m_lists.files.data(),
                                         static_cast<DWORD>(m_lists.files.size()), &m_volume, m_boot, nullptr,
                                         static_cast<DWORD>(layer));
}

int CDataTrack::WriteFileData(HANDLE file, BYTE* buffer, DWORD capacity) {
    std::memset(&m_cursor, 0, sizeof m_cursor);
    m_current->BeginFileData(m_progress, m_progressUser);
    const ULONGLONG total = m_current->GetFileDataSize();
    ULONGLONG delivered = 0;
    int rc = 0;
    HANDLE out = file;
    while (delivered < total) {
        if (m_cancel) m_cancelFlag = m_cancel(7, m_cancelUser);
        DWORD filled = 0;
        rc = m_current->ReadFileData(&m_cursor, buffer, capacity, &filled, m_lists.files.data(),
                                     static_cast<DWORD>(m_lists.files.size()));
        if (rc != 0) break;
        if (filled == 0) break;  // the layout promised more data than the files give
        delivered += m_current->SectorsToBytes(filled);
        if (m_useSplit && !m_split.empty()) {
            if (m_split.size() < kMaxSplitFiles && m_split.back().sectors > m_splitThreshold) {
                char name[MAX_PATH] = {};
                if (!drvcore::MakeTempFileName(m_tempFolder, "VLR", name)) {
                    rc = fs::kErrCreate;
                    break;
                }
                HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
                if (h == INVALID_HANDLE_VALUE) {
                    ::DeleteFileA(name);
                    rc = fs::kErrCreate;
                    break;
                }
                m_split.push_back(SplitFile{name, h, 0});
            }
            out = m_split.size() > 1 ? m_split.back().file : file;
            m_split.back().sectors += filled;
        }
        rc = WriteImageBytes(out, buffer, m_current->SectorsToBytes(filled));
        if (rc != 0) break;
        if (m_cancelFlag) {
            rc = fs::kErrCancelled;
            break;
        }
    }
    m_current->EndFileData();
    if (m_cursor.file && m_cursor.file != INVALID_HANDLE_VALUE) CloseHandle(m_cursor.file);
    m_cursor.file = nullptr;
    if (rc == 0 && delivered != total) rc = fs::kErrDataSize;
    return rc;
}

int CDataTrack::BuildImage(const char* path, int onTheFly, int restart, CSessionDrive* drive, int layer) {
    m_layer = layer;
    if (!path || !*path) return fs::kErrCreate;
    const DWORD capacity = kBufferSectors;
    if (restart) m_sessionStart = 0;
    m_current->SetStartSector(m_sessionStart);
    if (restart && m_progress) {
        BuildProgress p{};
        p.phase = 3;
        p.word3 = 1;
        m_progress(&p, m_progressUser);
    }
    m_cancelFlag = 0;
    // The room the image needs is checked first, from the layout made by the last change
    // of the tree; a UDF layout with a reserve counts without the reserve's blocks (for UDF
    // 2.50, those above the partition start, block 288).
    ULONGLONG needed = m_current->GetImageSize();
    if (onTheFly) needed -= std::min(needed, m_current->GetFileDataSize());
    needed -= std::min(needed, ReserveBytes(288));
    int rc = CheckFreeSpace(path, needed);
    if (rc != 0) return rc;
    rc = PrepareLayout();
    if (rc == 0) rc = CheckSources();
    if (rc != 0) return rc;

    std::vector<BYTE> buffer;
    try {
        buffer.assign(static_cast<size_t>(m_current->SectorsToBytes(capacity)), 0);
    } catch (...) {
        return fs::kErrNoMemory;
    }
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return fs::kErrCreate;
    if (m_useSplit) {
        m_split.clear();
        m_split.push_back(SplitFile{path, INVALID_HANDLE_VALUE, 0});
    }
    {
        std::vector<BYTE> zero(static_cast<size_t>(m_current->SectorsToBytes(16)), 0);
        rc = WriteImageBytes(file, zero.data(), zero.size());
    }
    if (rc == 0) rc = WriteDescriptorArea(file);
    if (rc == 0) rc = WritePathTableArea(file);
    if (rc == 0) rc = WriteDirectoryArea(file);
    if (rc == 0) rc = WriteUdfArea(file, drive, layer);
    if (rc == 0 && m_useSplit) {
        LARGE_INTEGER size{};
        GetFileSizeEx(file, &size);
        m_split[0].sectors = static_cast<ULONGLONG>(size.QuadPart) / m_current->GetSectorSize();
    }
    if (rc == 0 && !onTheFly) rc = WriteFileData(file, buffer.data(), capacity);
    CloseHandle(file);
    for (size_t i = 1; i < m_split.size(); ++i) {
        if (m_split[i].file != INVALID_HANDLE_VALUE) CloseHandle(m_split[i].file);
        m_split[i].file = INVALID_HANDLE_VALUE;
    }
    m_udfDvdBuilder.SetLayerDrive(nullptr);
    m_udfBdBuilder.SetLayerDrive(nullptr);
    if (rc != 0) {
        for (size_t i = 1; i < m_split.size(); ++i) ::DeleteFileA(m_split[i].path.c_str());
        m_split.clear();
        ::DeleteFileA(path);
    }
    return rc;
}

// ---- delivery -----------------------------------------------------------------------------

void CDataTrack::CloseFiles() {
    if (m_image != INVALID_HANDLE_VALUE) CloseHandle(m_image);
    m_image = INVALID_HANDLE_VALUE;
    for (size_t i = 1; i < m_split.size(); ++i) {
        if (m_split[i].file != INVALID_HANDLE_VALUE) CloseHandle(m_split[i].file);
        m_split[i].file = INVALID_HANDLE_VALUE;
    }
}

void CDataTrack::DeleteSplitFiles() {
    for (size_t i = 1; i < m_split.size(); ++i) {
        if (m_split[i].file != INVALID_HANDLE_VALUE) CloseHandle(m_split[i].file);
        ::DeleteFileA(m_split[i].path.c_str());
    }
    m_split.clear();
}

int CDataTrack::Open() {
    Close();
    // Sector numbers count from the disc address where the stream begins.
    m_delivered = StreamStart();
    m_readPos = m_delivered;
    m_structDelivered = m_delivered;
    const DWORD size = m_current->GetSectorSize();
    m_structSectors = (m_current->GetImageSize() - m_current->GetFileDataSize()) / size;
    m_current->BeginFileData(nullptr, nullptr);
    std::memset(&m_cursor, 0, sizeof m_cursor);
    m_image = CreateFileA(m_imagePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_image == INVALID_HANDLE_VALUE) return fs::kErrOpenImage;
    for (size_t i = 1; i < m_split.size(); ++i) {
        m_split[i].file = CreateFileA(m_split[i].path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (m_split[i].file == INVALID_HANDLE_VALUE) {
            CloseFiles();
            return fs::kErrOpenImage;
        }
    }
    m_reading = m_onTheFly;
    return 0;
}

// Reads count sectors at an image position, across the split files.
int CDataTrack::ReadImageSectors(ULONGLONG position, DWORD count, BYTE* buffer) {
    const DWORD size = m_current->GetSectorSize();
    size_t index = 0;
    ULONGLONG offset = position;
    if (m_split.size() > 1) {
        while (index + 1 < m_split.size() && offset >= m_split[index].sectors) offset -= m_split[index++].sectors;
    }
    while (count) {
        HANDLE h = index == 0 ? m_image : m_split[index].file;
        DWORD take = count;
        if (m_split.size() > 1 && index + 1 < m_split.size())
            take = static_cast<DWORD>(std::min<ULONGLONG>(count, m_split[index].sectors - offset));
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset * size);
        if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) return fs::kErrReadImage;
        const DWORD bytes = take * size;
        DWORD got = 0;
        while (got < bytes) {
            DWORD n = 0;
            if (!ReadFile(h, buffer + got, bytes - got, &n, nullptr) || n == 0) return fs::kErrReadImage;
            got += n;
        }
        buffer += bytes;
        count -= take;
        ++index;
        offset = 0;
    }
    return 0;
}

int CDataTrack::ReadImage(BYTE* buffer, DWORD n, DWORD* out) {
    const DWORD size = m_current->GetSectorSize();
    const ULONGLONG total = m_current->GetImageSize() / size;
    DWORD count = 0;
    if (m_readPos < total) count = static_cast<DWORD>(std::min<ULONGLONG>(n, total - m_readPos));
    int rc = count ? ReadImageSectors(m_readPos, count, buffer) : 0;
    if (rc != 0) return rc;
    m_readPos += count;
    if (count < n) std::memset(buffer + static_cast<size_t>(count) * size, 0, static_cast<size_t>(n - count) * size);
    if (out) *out = count;
    return 0;
}

int CDataTrack::ReadOnTheFly(BYTE* buffer, DWORD n, DWORD* out) {
    const DWORD size = m_current->GetSectorSize();
    DWORD done = 0;
    if (m_structDelivered < m_structSectors) {
        const DWORD take = static_cast<DWORD>(std::min<ULONGLONG>(n, m_structSectors - m_structDelivered));
        int rc = ReadImageSectors(m_structDelivered, take, buffer);
        if (rc != 0) return rc;
        m_structDelivered += take;
        done = take;
    }
    while (done < n) {
        DWORD filled = 0;
        int rc = m_current->ReadFileData(&m_cursor, buffer + static_cast<size_t>(done) * size, n - done, &filled,
                                         m_lists.files.data(), static_cast<DWORD>(m_lists.files.size()));
        if (rc != 0) return rc;
        if (filled == 0) {
            std::memset(buffer + static_cast<size_t>(done) * size, 0, static_cast<size_t>(n - done) * size);
            break;
        }
        done += filled;
    }
    if (out) *out = n;
    return 0;
}

int CDataTrack::Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) {
    if (!buffer) return fs::kErrReadImage;
    if (m_image == INVALID_HANDLE_VALUE) return fs::kErrOpenImage;
    DWORD got = 0;
    int rc = m_reading ? ReadOnTheFly(buffer, blocks, &got) : ReadImage(buffer, blocks, &got);
    if (rc != 0) return rc;
    const DWORD t = m_current->GetSectorType();
    if ((t == fs::kSectorUdf || t == fs::kSectorUdfBridge) && m_markMode != 2 && m_delivered <= 16 &&
        m_delivered + blocks > 16) {
        buffer[static_cast<size_t>(16 - m_delivered) * m_current->GetSectorSize() + m_current->GetSubheaderSize() +
               883] = m_markMode == 1 ? 0xB2 : 0;
    }
    m_delivered += blocks;
    if (blocksRead) *blocksRead = got;
    return 0;
}

int CDataTrack::Close() {
    CloseFiles();
    m_current->EndFileData();
    if (m_cursor.file && m_cursor.file != INVALID_HANDLE_VALUE) CloseHandle(m_cursor.file);
    std::memset(&m_cursor, 0, sizeof m_cursor);
    m_readPos = m_structDelivered = 0;
    return 0;
}

int CDataTrack::Cleanup(int reserved) {
    Close();
    m_current->SetMarkMode(0);
    if (m_imagePath[0]) ::DeleteFileA(m_imagePath);
    DeleteSplitFiles();
    m_current->Reset(static_cast<DWORD>(reserved), static_cast<DWORD>(m_layer));
    m_layer = 0;
    m_useSplit = false;
    m_imagePath[0] = 0;
    return 0;
}
