#include "burnengine/image/track/vcdbuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>

#include "burnengine/image/fs/fsdefs.h"
#include "burnengine/image/fs/fsimage.h"
#include "burnengine/image/track/mpegtrack.h"
#include "burnengine/image/track/tracklist.h"
#include "drivers/core/utility.h"
#include "platform/base/byteorder.h"
#include "platform/base/wintime.h"
#include "platform/kernel/fileapi.h"

namespace {

constexpr char kSourceName[] = "VIDEO_CD";
constexpr char kSystemId[] = "CD-RTOS CD-BRIDGE";
constexpr DWORD kSector = 2048;

BYTE* Sector(BYTE* image, DWORD index) { return image + static_cast<size_t>(index) * kBlockMode2; }

HANDLE OpenRead(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

// Size of an existing file; 0 when it is absent or empty.
ULONGLONG FileSize(const std::string& path) {
    HANDLE h = OpenRead(path);
    if (!h) return 0;
    LARGE_INTEGER s{};
    const BOOL ok = GetFileSizeEx(h, &s);
    CloseHandle(h);
    return ok ? static_cast<ULONGLONG>(s.QuadPart) : 0;
}

// Reads up to bytes; false only on a read error (a short file is not one).
bool ReadUpTo(HANDLE h, BYTE* buffer, DWORD bytes, DWORD* got) {
    *got = 0;
    while (*got < bytes) {
        DWORD n = 0;
        if (!ReadFile(h, buffer + *got, bytes - *got, &n, nullptr)) return false;
        if (n == 0) break;
        *got += n;
    }
    return true;
}

}  // namespace

// ---- CVcdTrackBase -------------------------------------------------------------------------

CVcdTrackBase::CVcdTrackBase() {
    std::memset(&m_volume, 0, sizeof m_volume);
    std::memcpy(m_volume.systemId, kSystemId, sizeof kSystemId);
    m_iso.SetFileTree(&m_tree);
    m_iso.SetSectorType(fs::kSectorXaForm1);
    m_iso.SetXaFileNumber(1);
}

CVcdTrackBase::~CVcdTrackBase() = default;

int CVcdTrackBase::Open() {
    m_readPosition = 0;
    return 0;
}

int CVcdTrackBase::GetKind(LPSTR path) {
    if (path) std::memcpy(path, kSourceName, sizeof kSourceName);
    return TRACK_KIND_VCD;
}

int CVcdTrackBase::SetTrackList(CTrackList* list) {
    (void)list;
    return 0;
}

void CVcdTrackBase::SetVolumeInfo(const QKVolumeInfo* volume) {
    if (volume) m_volume = *volume;
}

void CVcdTrackBase::GetVolumeInfo(QKVolumeInfo* volume) {
    if (volume) *volume = m_volume;
}

void CVcdTrackBase::StampControlSector(BYTE* sector) {
    static const BYTE kSub[8] = {0x00, 0x00, 0x89, 0x00, 0x00, 0x00, 0x89, 0x00};
    std::memcpy(sector, kSub, sizeof kSub);
}

int CVcdTrackBase::WriteFileSystem(const std::vector<std::string>& folders, const std::vector<FileSpec>& files,
                                   BYTE* image, DWORD imageSectors) {
    m_tree.RemoveChild(nullptr, nullptr, 4);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    auto add = [&](const std::string& folder, const std::string& name, ULONGLONG size, DWORD attributes,
                   DWORD kind) {
        int rc = folder.empty() ? m_tree.ChangeFolder(nullptr, 0) : m_tree.ChangeFolder(folder.c_str(), 2);
        if (rc != 0) return rc;
        WIN32_FIND_DATAA find{};
        find.dwFileAttributes = attributes;
        find.ftCreationTime = find.ftLastAccessTime = find.ftLastWriteTime = now;
        find.nFileSizeLow = static_cast<DWORD>(size);
        find.nFileSizeHigh = static_cast<DWORD>(size >> 32);
        std::snprintf(find.cFileName, sizeof find.cFileName, "%s", name.c_str());
        return m_tree.AddFromFindData("", &find, kind);
    };
    int rc = 0;
    for (const std::string& f : folders)
        if (rc == 0) rc = add("", f, 0, kAttrDirectory, kEntryGenerated);
    for (const FileSpec& f : files)
        if (rc == 0) rc = add(f.folder, f.name, f.size, FILE_ATTRIBUTE_NORMAL, f.kind);
    FsLayoutLists lists;
    if (rc == 0) {
        m_iso.SetStartSector(0);
        rc = PrepareFsLayout(m_tree, m_iso, lists);
    }
    if (rc == 0) {
        // The files lie where the Video CD layout puts them, not in a data area.
        std::map<std::string, DWORD> extents;
        for (const FileSpec& f : files) extents[f.folder + "\\" + f.name] = f.extent;
        for (FileListItem& item : lists.files) {
            const FileTreeNode* parent = item.entry->parent;
            const std::string folder = parent && parent->parent && parent->name ? parent->name : "";
            auto it = extents.find(folder + "\\" + (item.entry->name ? item.entry->name : ""));
            if (it != extents.end()) item.entry->firstBlock = item.entry->dataBlock = it->second;
        }
        // Descriptors, path tables and directories must end before the first control file:
        // written on regardless they would be overwritten by INFO.VCD or run past the image.
        const DWORD end = m_iso.GetDirectorySector() + m_iso.GetDirectoryAreaSize() / kBlockMode2;
        if (end > kVcdInfoSector || end > imageSectors) rc = VCDERR_NO_SPACE;
    }
    const DWORD count = static_cast<DWORD>(lists.dirsLong.size());
    if (rc == 0)
        rc = m_iso.WriteVolumeDescriptors(Sector(image, 16), &m_volume, m_tree.GetRoot(), 0, 0);
    if (rc == 0)
        rc = m_iso.WritePathTables(Sector(image, m_iso.GetPathTableSector()), lists.dirsLong.data(),
                                   lists.dirsShort.data(), count);
    if (rc == 0)
        rc = m_iso.WriteDirectories(Sector(image, m_iso.GetDirectorySector()), lists.dirsLong.data(),
                                    lists.dirsShort.data(), count);
    m_tree.RemoveChild(nullptr, nullptr, 4);
    return rc;
}

// ---- CVcdBuilder ---------------------------------------------------------------------------

CVcdBuilder::~CVcdBuilder() { FreeImage(); }

void CVcdBuilder::FreeImage() {
    delete[] m_image;
    m_image = nullptr;
}

int CVcdBuilder::SetTrackList(CTrackList* list) {
    m_list = list;
    return 0;
}

void CVcdBuilder::SetPbcRecord(const VcdPbcRecord* record) {
    if (record) m_pbc = *record;
}

void CVcdBuilder::GetPbcRecord(VcdPbcRecord* record) {
    if (record) *record = m_pbc;
}

int CVcdBuilder::Prepare(CDriverProxy* drive) {
    (void)drive;
    FreeImage();
    // Without a track list (or a written layout) there are no movies to point at.
    if (!m_list && !m_haveWritten) return fs::kErrNotFound;
    const int count = m_haveWritten ? static_cast<int>(std::min<DWORD>(m_written.TrackCount(), 99))
                                    : m_list->GetTrackCount();
    const bool pbc = m_pbc.mode != 0;
    m_image = new (std::nothrow) BYTE[static_cast<size_t>(kVcdTrackSectors) * kBlockMode2]();
    if (!m_image) return TRACKERR_NO_MEMORY;

    std::vector<FileSpec> files = {{"VCD", "INFO.VCD", kSector, kEntryGenerated, kVcdInfoSector},
                                   {"VCD", "ENTRIES.VCD", kSector, kEntryGenerated, kVcdEntriesSector}};
    BYTE info[kSector] = {};
    BYTE entries[kSector] = {};
    std::memcpy(info, "VIDEO_CD", 8);
    // Version 1 profile 1 (Video CD 1.1), or version 2 profile 0 (2.0) with play-back control.
    info[8] = pbc ? 2 : 1;
    info[9] = pbc ? 0 : 1;
    plat::PutBe16(info + 26, 1);
    plat::PutBe16(info + 28, 1);
    info[51] = 8;
    std::memcpy(entries, "ENTRYVCD", 8);
    entries[8] = info[8];
    entries[9] = info[9];
    plat::PutBe16(entries + 10, count > 1 ? static_cast<DWORD>(count - 1) : 0);
    for (int i = 2; i <= count; ++i) {
        int start = 0;
        DWORD blocks = 0;
        int format = kVcdFormatNone;
        if (m_haveWritten) {
            start = static_cast<int>(m_written.Start(static_cast<DWORD>(i)));
            blocks = m_written.Length(static_cast<DWORD>(i));
            format = m_writtenStandards[i - 1];
        } else {
            CTrack* track = m_list->GetTrack(i);
            if (!track) continue;
            m_list->GetTrackStart(i, &start);
            blocks = track->GetBlockCount();
            if (auto* mpeg = dynamic_cast<CMpegTrack*>(track)) {
                mpeg->SetTrackNumber(i);
                format = mpeg->GetVideoFormat();
            }
        }
        if (start < 0) start = 0;
        char name[16];
        std::snprintf(name, sizeof name, "AVSEQ%02d.DAT", (i - 1) % 100);
        files.push_back({"MPEGAV", name, static_cast<ULONGLONG>(blocks) * kSector, kEntryForm2Elsewhere,
                         static_cast<DWORD>(start)});
        if (format == kVcdFormatPal && i - 2 < 13 * 8)
            info[30 + (i - 2) / 8] |= static_cast<BYTE>(1u << ((i - 2) % 8));
        // The entry points at index 1 of the track, in disc time (150 blocks of lead-in).
        const DWORD at = static_cast<DWORD>(start) + 150;
        BYTE* e = entries + 12 + 4 * (i - 2);
        if (e + 4 > entries + kSector) continue;
        e[0] = Bcd(static_cast<DWORD>(i));
        e[1] = Bcd(at / 4500);
        e[2] = Bcd(at / 75 % 60);
        e[3] = Bcd(at % 75);
    }
    std::vector<BYTE> psd, lot;
    DWORD firstSegment = 0;
    if (pbc) {
        // The menu still is made into a temporary file in the record's folder, then becomes
        // segment play item 1 of the disc. The track positions asked for above have brought
        // the generator's settings (the first movie's TV system) up to date.
        char folder[sizeof m_pbc.folder + 1] = {};
        std::memcpy(folder, m_pbc.folder, sizeof m_pbc.folder);
        if (m_tempFile[0]) DeleteFileA(m_tempFile);
        m_tempFile[0] = '\0';
        if (!drvcore::MakeTempFileName(folder, "VCD", m_tempFile)) m_tempFile[0] = '\0';
        DWORD settings[2];
        m_menuMaker.GetSettings(settings);
        if (!m_tempFile[0] || !m_menuMaker.Generate(settings, m_tempFile, count > 1 ? count - 1 : 0)) {
            FreeImage();
            return VCDERR_MENU_SEGMENT;
        }
        const DWORD entryCount = count > 1 ? static_cast<DWORD>(count - 1) : 0;
        MakePlaybackLists(entryCount, &psd, &lot);
        const DWORD psdSectors = static_cast<DWORD>((psd.size() + kSector - 1) / kSector);
        firstSegment = (psdSectors + kVcdPsdSector + 74) / 75 * 75;
        plat::PutBe32(info + 44, static_cast<DWORD>(psd.size()));
        const DWORD at = firstSegment + 150;
        info[48] = Bcd(at / 4500);
        info[49] = Bcd(at / 75 % 60);
        info[50] = Bcd(at % 75);
        plat::PutBe16(info + 52, entryCount + 1);  // list ids: the menu and one play list per entry
        plat::PutBe16(info + 54, 1);               // one segment play item: the menu still
        info[56] = settings[0] ? 0x14 : 0x04;      // a still picture of 625 or 525 lines, no sound
        files.push_back({"VCD", "LOT.VCD", kVcdLotSectors * kSector, kEntryGenerated, kVcdLotSector});
        files.push_back({"VCD", "PSD.VCD", psd.size(), kEntryGenerated, kVcdPsdSector});
        files.push_back({"SEGMENT", "ITEM0001.DAT", static_cast<ULONGLONG>(kVcdItemSectors) * kSector,
                         kEntryForm2Elsewhere, firstSegment});
    }
    int rc = pbc ? WriteFileSystem({"VCD", "MPEGAV", "CDI", "SEGMENT"}, files, m_image, kVcdTrackSectors)
                 : WriteFileSystem({"VCD", "MPEGAV", "CDI"}, files, m_image, kVcdTrackSectors);
    if (rc == 0 && pbc) rc = LoadSegmentItem(m_tempFile, Sector(m_image, firstSegment));
    if (rc != 0) {
        FreeImage();
        return rc;
    }
    BYTE* s = Sector(m_image, kVcdInfoSector);
    StampControlSector(s);
    std::memcpy(s + 8, info, kSector);
    s = Sector(m_image, kVcdEntriesSector);
    StampControlSector(s);
    std::memcpy(s + 8, entries, kSector);
    if (pbc) {
        // LOT.VCD and PSD.VCD fill their sectors with 0xFF beyond their bytes.
        for (DWORD k = 0; k < kVcdLotSectors; ++k) {
            s = Sector(m_image, kVcdLotSector + k);
            StampControlSector(s);
            std::memset(s + 8, 0xFF, kSector);
            if (k * kSector < lot.size())
                std::memcpy(s + 8, lot.data() + k * kSector, std::min<size_t>(kSector, lot.size() - k * kSector));
        }
        for (DWORD k = 0; k * kSector < psd.size(); ++k) {
            s = Sector(m_image, kVcdPsdSector + k);
            StampControlSector(s);
            std::memset(s + 8, 0xFF, kSector);
            std::memcpy(s + 8, psd.data() + k * kSector, std::min<size_t>(kSector, psd.size() - k * kSector));
        }
    }
    return 0;
}

void CVcdBuilder::MakePlaybackLists(DWORD entries, std::vector<BYTE>* psd, std::vector<BYTE>* lot) {
    // List id 1 is the menu: a selection list over segment item 1 whose choice k plays the
    // play list of entry k (list id k + 1); each play list plays its track, goes on to the
    // next entry's list (the last to the end list) and returns to the menu. Offsets count
    // in units of 8 bytes.
    const DWORD menuBytes = (20 + 2 * entries + 7) / 8 * 8;
    const DWORD listBytes = 16;
    const DWORD endAt = menuBytes + entries * listBytes;
    psd->assign(endAt + 8, 0);
    BYTE* m = psd->data();
    m[0] = 0x18;
    m[2] = static_cast<BYTE>(entries);
    m[3] = 1;  // choices are numbered from 1
    plat::PutBe16(m + 4, 1);
    for (DWORD at : {6u, 8u, 10u, 12u, 14u}) plat::PutBe16(m + at, 0xFFFF);  // previous, next, return, default, time-out
    m[16] = 0xFF;  // wait for a choice
    m[17] = 1;     // shown once
    plat::PutBe16(m + 18, 1000);  // segment play item 1
    for (DWORD k = 0; k < entries; ++k) plat::PutBe16(m + 20 + 2 * k, (menuBytes + k * listBytes) / 8);
    for (DWORD k = 0; k < entries; ++k) {
        const DWORD at = menuBytes + k * listBytes;
        BYTE* l = psd->data() + at;
        l[0] = 0x10;
        l[1] = 1;
        plat::PutBe16(l + 2, k + 2);
        plat::PutBe16(l + 4, k == 0 ? 0xFFFF : (at - listBytes) / 8);
        plat::PutBe16(l + 6, k + 1 < entries ? (at + listBytes) / 8 : endAt / 8);
        plat::PutBe16(l + 8, 0);  // return to the menu
        plat::PutBe16(l + 14, k + 2);  // track k + 2
    }
    (*psd)[endAt] = 0x1F;
    lot->assign(2 + 2 * (entries + 1), 0);
    plat::PutBe16(lot->data() + 2, 0);
    for (DWORD k = 0; k < entries; ++k) plat::PutBe16(lot->data() + 4 + 2 * k, (menuBytes + k * listBytes) / 8);
}

void CVcdBuilder::SetWrittenLayout(const VcdLayoutRecord* layout, const BYTE* standards) {
    m_haveWritten = layout != nullptr;
    if (layout) m_written = *layout;
    std::memset(m_writtenStandards, kVcdFormatNone, sizeof m_writtenStandards);
    if (standards) std::memcpy(m_writtenStandards, standards, sizeof m_writtenStandards);
}

int CVcdBuilder::Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) {
    if (blocksRead) *blocksRead = 0;
    if (!buffer) return TRACKERR_READ;
    for (DWORD i = 0; i < blocks; ++i) {
        BYTE* out = buffer + static_cast<size_t>(i) * kBlockMode2;
        const DWORD at = m_readPosition + i;
        if (m_image && at < kVcdTrackSectors) std::memcpy(out, Sector(m_image, at), kBlockMode2);
        else std::memset(out, 0, kBlockMode2);
    }
    m_readPosition += blocks;
    if (blocksRead) *blocksRead = blocks;
    return 0;
}

int CVcdBuilder::Cleanup(int reserved) {
    (void)reserved;
    FreeImage();
    if (m_pbc.mode != 0 && m_tempFile[0]) {
        DeleteFileA(m_tempFile);
        m_tempFile[0] = '\0';
    }
    return 0;
}

// ---- CVcdPbcBuilder ------------------------------------------------------------------------

CVcdPbcBuilder::~CVcdPbcBuilder() { FreeImage(); }

void CVcdPbcBuilder::FreeImage() {
    delete[] m_image;
    m_image = nullptr;
    delete[] m_item;
    m_item = nullptr;
    m_loadedItem = 0;
    m_built = 0;
}

std::string CVcdPbcBuilder::ControlPath(const char* name) const {
    char folder[sizeof m_layout.folder + 1] = {};
    std::memcpy(folder, m_layout.folder, sizeof m_layout.folder);
    return std::string(folder) + "\\VCD\\" + name;
}

std::string CVcdPbcBuilder::ItemPath(DWORD item) const {
    char folder[sizeof m_layout.folder + 1] = {};
    std::memcpy(folder, m_layout.folder, sizeof m_layout.folder);
    char name[24];
    std::snprintf(name, sizeof name, "\\SEGMENT\\ITEM%04u.DAT", static_cast<unsigned>(item % 10000));
    return std::string(folder) + name;
}

int CVcdPbcBuilder::SetVcdLayout(const VcdLayoutRecord* layout) {
    if (!layout) return VCDERR_LAYOUT;
    m_layout = *layout;
    m_layout.folder[sizeof m_layout.folder - 1] = '\0';
    const ULONGLONG psd = FileSize(ControlPath("PSD.VCD"));
    m_psdSize = static_cast<DWORD>(std::min<ULONGLONG>(psd, 0xFFFFFFFFull));
    m_items = 0;
    while (m_items < kVcdMaxItems && FileSize(ItemPath(m_items + 1)) != 0) ++m_items;
    const DWORD psdSectors = (m_psdSize + kSector - 1) / kSector;
    m_firstSegment = (psdSectors + kVcdPsdSector + 74) / 75 * 75;
    m_end = m_firstSegment + m_items * kVcdItemSectors;
    for (const char* name : {"INFO.VCD", "ENTRIES.VCD", "LOT.VCD", "PSD.VCD"})
        if (FileSize(ControlPath(name)) == 0) return VCDERR_LAYOUT;
    return m_items == 0 ? VCDERR_LAYOUT : 0;
}

int CVcdPbcBuilder::CopyControlFile(const char* name, DWORD firstSector, DWORD sectors, bool fillFf) {
    HANDLE h = OpenRead(ControlPath(name));
    if (!h) return 0;  // a file that cannot be opened leaves its sectors as they were
    int rc = 0;
    for (DWORD k = 0; k < sectors; ++k) {
        BYTE* s = Sector(m_image, firstSector + k);
        StampControlSector(s);
        if (fillFf) std::memset(s + 8, 0xFF, kSector);
        DWORD got = 0;
        if (!ReadUpTo(h, s + 8, kSector, &got)) {
            rc = fs::kErrSourceRead;
            break;
        }
    }
    CloseHandle(h);
    return rc;
}

int CVcdPbcBuilder::Prepare(CDriverProxy* drive) {
    (void)drive;
    if (m_built) return 0;
    if (m_firstSegment <= kVcdPsdSector) return VCDERR_LAYOUT;  // no layout given yet
    delete[] m_image;
    m_image = new (std::nothrow) BYTE[static_cast<size_t>(m_firstSegment) * kBlockMode2]();
    if (!m_image) {
        FreeImage();
        return TRACKERR_NO_MEMORY;
    }
    std::vector<FileSpec> files = {{"VCD", "INFO.VCD", kSector, kEntryGenerated, kVcdInfoSector},
                                   {"VCD", "ENTRIES.VCD", kSector, kEntryGenerated, kVcdEntriesSector},
                                   {"VCD", "LOT.VCD", kVcdLotSectors * kSector, kEntryGenerated, kVcdLotSector},
                                   {"VCD", "PSD.VCD", kSector, kEntryGenerated, kVcdPsdSector}};
    for (DWORD n = 1; n <= m_items; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "ITEM%04u.DAT", static_cast<unsigned>(n));
        files.push_back({"SEGMENT", name, static_cast<ULONGLONG>(kVcdItemSectors) * kSector, kEntryForm2Elsewhere,
                         m_firstSegment + (n - 1) * kVcdItemSectors});
    }
    const DWORD tracks = std::min<DWORD>(m_layout.TrackCount(), 99);
    for (DWORD i = 1; i + 1 <= tracks; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "AVSEQ%02u.DAT", static_cast<unsigned>(i));
        files.push_back({"MPEGAV", name, static_cast<ULONGLONG>(m_layout.Length(i + 1)) * kSector,
                         kEntryForm2Elsewhere, m_layout.Start(i + 1)});
    }
    int rc = WriteFileSystem({"VCD", "MPEGAV", "CDI", "SEGMENT"}, files, m_image, m_firstSegment);
    const DWORD psdSectors = (m_psdSize + kSector - 1) / kSector;
    if (rc == 0) rc = CopyControlFile("INFO.VCD", kVcdInfoSector, 1, false);
    if (rc == 0) rc = CopyControlFile("ENTRIES.VCD", kVcdEntriesSector, 1, false);
    if (rc == 0) rc = CopyControlFile("LOT.VCD", kVcdLotSector, kVcdLotSectors, true);
    if (rc == 0) rc = CopyControlFile("PSD.VCD", kVcdPsdSector, psdSectors, true);
    if (rc != 0) {
        FreeImage();
        return rc;
    }
    m_built = 1;
    return 0;
}

int CVcdPbcBuilder::Open() {
    m_readPosition = 0;
    m_segmentDelivered = 0;
    return 0;
}

int CVcdTrackBase::LoadSegmentItem(const std::string& path, BYTE* sectors) {
    HANDLE h = OpenRead(path);
    if (!h) return VCDERR_MENU_SEGMENT;
    std::memset(sectors, 0, static_cast<size_t>(kVcdItemSectors) * kBlockMode2);
    long lastKind[2] = {-1, -1};  // last sector with a system header or stream E1; with stream E2
    for (DWORD i = 0; i < kVcdItemSectors; ++i) {
        BYTE* s = Sector(sectors, i);
        DWORD got = 0;
        if (!ReadUpTo(h, s + 8, kMpegPackBytes, &got)) std::memset(s + 8, 0, kMpegPackBytes);
        const BYTE* d = s + 8;
        BYTE channel = 0, coding = 0x1F;
        if ((d[12] == 0 && d[13] == 0 && d[14] == 1 && d[15] == 0xBB) || d[15] == 0xE1) {
            channel = 2;
            lastKind[0] = static_cast<long>(i);
        } else if (d[15] == 0xE2) {
            channel = 3;
            coding = 0x3F;
            lastKind[1] = static_cast<long>(i);
        }
        BYTE submode = 0x62;
        if (i == kVcdItemSectors - 1) submode |= 0x80;
        const BYTE sub[8] = {1, channel, submode, coding, 1, channel, submode, coding};
        std::memcpy(s, sub, 8);
    }
    CloseHandle(h);
    for (long last : lastKind) {
        if (last <= 0) continue;
        BYTE* s = Sector(sectors, static_cast<DWORD>(last));
        s[2] |= 0x01;
        s[6] |= 0x01;
    }
    return 0;
}

int CVcdPbcBuilder::LoadItem(DWORD item) {
    if (m_loadedItem == item && m_item) return 0;
    m_loadedItem = 0;
    if (!m_item) m_item = new (std::nothrow) BYTE[static_cast<size_t>(kVcdItemSectors) * kBlockMode2];
    if (!m_item) return TRACKERR_NO_MEMORY;
    const int rc = LoadSegmentItem(ItemPath(item), m_item);
    if (rc != 0) return rc;
    m_loadedItem = item;
    return 0;
}

int CVcdPbcBuilder::Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) {
    if (blocksRead) *blocksRead = 0;
    if (!buffer) return TRACKERR_READ;
    std::memset(buffer, 0, static_cast<size_t>(blocks) * kBlockMode2);
    DWORD done = 0;
    while (done < blocks && m_readPosition < m_end) {
        BYTE* out = buffer + static_cast<size_t>(done) * kBlockMode2;
        if (m_readPosition < m_firstSegment) {
            if (m_image) std::memcpy(out, Sector(m_image, m_readPosition), kBlockMode2);
            ++done;
            ++m_readPosition;
            continue;
        }
        const DWORD t = m_readPosition - m_firstSegment;
        const DWORD item = t / kVcdItemSectors + 1, from = t % kVcdItemSectors;
        const int rc = LoadItem(item);
        if (rc != 0) return rc;
        const DWORD run = std::min({kVcdItemSectors - from, blocks - done, m_end - m_readPosition});
        std::memcpy(out, Sector(m_item, from), static_cast<size_t>(run) * kBlockMode2);
        done += run;
        m_readPosition += run;
        m_segmentDelivered += run;
    }
    // Sectors at and after the end of the content stay zero.
    m_readPosition += blocks - done;
    if (blocksRead) *blocksRead = blocks;
    return 0;
}

int CVcdPbcBuilder::Cleanup(int reserved) {
    (void)reserved;
    FreeImage();
    return 0;
}
