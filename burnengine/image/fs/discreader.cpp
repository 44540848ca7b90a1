#include "burnengine/image/fs/discreader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "burnengine/image/fs/fsroutines.h"
#include "burnengine/image/fs/protectheader.h"
#include "burnengine/image/fs/udfreader.h"
#include "platform/base/byteorder.h"
#include "platform/kernel/fileapi.h"

namespace {

constexpr DWORD kUser = 2048;


struct Probe {
    DWORD format, size, header;
};
constexpr Probe kProbes[] = {{16, 2048, 0}, {16, 2352, 16}, {17, 2336, 8}, {17, 2352, 24}};

// OSTA compressed Unicode to the code page; empty on an unknown compression. Compression 8
// is Latin-1 and goes through UTF-16 like 16: copied byte for byte, an accented name would
// come out as bytes of no valid character in the code page.
std::string DecodeOsta(const BYTE* data, DWORD length) {
    if (length == 0) return {};
    const BYTE id = data[0];
    if (id != 8 && id != 16) return {};
    std::vector<BYTE> units;
    if (id == 8) {
        for (DWORD i = 1; i < length; ++i) {
            units.push_back(0);
            units.push_back(data[i]);
        }
    } else {
        for (DWORD i = 1; i + 1 < length; i += 2) {
            units.push_back(data[i]);
            units.push_back(data[i + 1]);
        }
    }
    char out[kFromUtf16Capacity];
    DWORD n = static_cast<DWORD>(units.size());
    CFsRoutines().FromUtf16(units.data(), &n, TRUE, out);
    return out;
}

// A d-string of `size` bytes: its last byte is the used length.
std::string DecodeDString(const BYTE* field, DWORD size) {
    DWORD used = field[size - 1];
    if (used > size - 1) used = size - 1;
    return DecodeOsta(field, used);
}

void PutDigits(BYTE* out, const BYTE* ts) {
    char text[16];
    std::snprintf(text, sizeof text, "%04u%02u%02u%02u%02u%02u", plat::GetLe16(ts + 2) % 10000u, ts[4] % 100u,
                  ts[5] % 100u, ts[6] % 100u, ts[7] % 100u, ts[8] % 100u);
    std::memcpy(out, text, 14);
}

FILETIME UdfTime(const BYTE* ts) {
    SYSTEMTIME t{};
    t.wYear = plat::GetLe16(ts + 2);
    t.wMonth = ts[4];
    t.wDay = ts[5];
    t.wHour = ts[6];
    t.wMinute = ts[7];
    t.wSecond = ts[8];
    FILETIME f{};
    if (!SystemTimeToFileTime(&t, &f)) f = FILETIME{};
    return f;
}

int ReadThroughReader(BYTE* buffer, DWORD block, DWORD count, void* user) {
    return static_cast<CDiscFsReader*>(user)->ReadSectors(block, count, buffer);
}

}  // namespace

CDiscFsReader::CDiscFsReader() = default;

CDiscFsReader::~CDiscFsReader() { Close(); }

bool CDiscFsReader::Cancelled() { return m_cancel && m_cancel(14, m_cancelUser) == 0; }

void CDiscFsReader::ResetDirectoryBudget() {
    // The volume's size: the image's bytes, or the track's sectors on a drive.
    const ULONGLONG volume = m_imageBytes ? m_imageBytes : static_cast<ULONGLONG>(m_record.length) * kUser;
    m_directoryBytesLeft = kDirectoryReadFactor * volume + 16 * kUser;
}

bool CDiscFsReader::ChargeDirectoryRead(ULONGLONG bytes) {
    if (bytes > m_directoryBytesLeft) {
        m_directoryBytesLeft = 0;
        return false;
    }
    m_directoryBytesLeft -= bytes;
    return true;
}

int CDiscFsReader::Open(const DiscFsSource* source) {
    Close();
    if (!source) return kErrNoFileSystem;
    m_source = source;
    if (source->kind == 0) {
        if (!source->drive) return kErrNoFileSystem;
        return 0;
    }
    std::vector<const char*> paths;
    if (source->parts && source->partCount) paths.assign(source->parts, source->parts + source->partCount);
    else if (source->imagePath) paths.push_back(source->imagePath);
    if (paths.empty()) return fs::kErrOpenImage;
    const bool split = paths.size() > 1 || (source->parts && source->partCount);
    m_imageBytes = 0;
    for (const char* p : paths) {
        HANDLE h = CreateFileA(p, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            Close();
            return fs::kErrOpenImage;
        }
        LARGE_INTEGER size{};
        GetFileSizeEx(h, &size);
        ULONGLONG bytes = static_cast<ULONGLONG>(size.QuadPart);
        // The parts of a split image count in whole 2048-byte blocks.
        if (split) bytes -= bytes % kUser;
        m_parts.push_back(Part{h, bytes});
        m_imageBytes += bytes;
    }
    return 0;
}

void CDiscFsReader::Close() {
    for (Part& p : m_parts)
        if (p.file && p.file != INVALID_HANDLE_VALUE) CloseHandle(p.file);
    m_parts.clear();
    if (m_driveOpen && m_source && m_source->drive) m_source->drive->ReadSectors(2, 0, 0, nullptr, 0, 0);
    m_driveOpen = false;
}

int CDiscFsReader::ReadRaw(DWORD sector, DWORD count, BYTE* buffer) {
    const DWORD size = m_record.sectorSize;
    if (m_source && m_source->kind == 0) {
        CSessionDrive* drive = m_source->drive;
        if (!m_driveOpen) {
            int rc = drive->ReadSectors(0, 0, 20, nullptr, static_cast<WORD>(size),
                                        static_cast<int>(m_record.sectorFormat));
            if (rc != 0) return rc;
            m_driveOpen = true;
        }
        while (count) {
            const WORD n = static_cast<WORD>(std::min<DWORD>(count, 20));
            int rc = drive->ReadSectors(1, sector, n, buffer, static_cast<WORD>(size),
                                        static_cast<int>(m_record.sectorFormat));
            if (rc != 0) return rc;
            sector += n;
            count -= n;
            buffer += static_cast<size_t>(n) * size;
        }
        return 0;
    }
    ULONGLONG offset = static_cast<ULONGLONG>(sector) * size;
    ULONGLONG want = static_cast<ULONGLONG>(count) * size;
    // Sectors past the image's end are a failed read: the position itself can be set.
    if (offset > m_imageBytes || want > m_imageBytes - offset) return fs::kErrReadImage;
    for (Part& p : m_parts) {
        if (want == 0) break;
        if (offset >= p.bytes) {
            offset -= p.bytes;
            continue;
        }
        const ULONGLONG take = std::min(want, p.bytes - offset);
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        if (!SetFilePointerEx(p.file, at, nullptr, FILE_BEGIN)) return kErrNoFileSystem;
        ULONGLONG got = 0;
        while (got < take) {
            DWORD n = 0;
            const DWORD chunk = static_cast<DWORD>(std::min<ULONGLONG>(take - got, 1u << 30));
            if (!ReadFile(p.file, buffer + got, chunk, &n, nullptr) || n == 0) return fs::kErrReadImage;
            got += n;
        }
        buffer += take;
        want -= take;
        offset = 0;
    }
    return want == 0 ? 0 : fs::kErrReadImage;
}

int CDiscFsReader::ReadSectors(DWORD sector, DWORD count, BYTE* buffer) {
    if (!buffer || m_record.sectorSize == 0) return fs::kErrReadImage;
    if (m_record.sectorSize == kUser) return ReadRaw(sector, count, buffer);
    std::vector<BYTE> raw;
    try {
        raw.resize(static_cast<size_t>(count) * m_record.sectorSize);
    } catch (...) {
        return fs::kErrNoMemory;
    }
    int rc = ReadRaw(sector, count, raw.data());
    if (rc != 0) return rc;
    for (DWORD i = 0; i < count; ++i)
        std::memcpy(buffer + static_cast<size_t>(i) * kUser,
                    raw.data() + static_cast<size_t>(i) * m_record.sectorSize + m_record.headerBytes, kUser);
    return 0;
}

int CDiscFsReader::Classify(DiscFsRecord* r) {
    BYTE s[kUser];
    bool iso = false, cdi = false, udf = false;
    if (ReadSectors(r->start + 16, 1, s) == 0) {
        if (std::memcmp(s + 1, "CD001", 5) == 0) {
            iso = true;
            const bool xa = std::memcmp(s + 1024, "CD-XA001", 8) == 0;
            r->fsCode = xa ? 30 : 0;
            for (DWORD i = 0; i < 20; ++i) {
                BYTE d[kUser];
                if (ReadSectors(r->start + 16 + i, 1, d) != 0 || d[0] == 255) break;
                if (d[0] == 2 && d[88] == '%' && d[89] == '/' && (d[90] == '@' || d[90] == 'C' || d[90] == 'E'))
                    r->joliet = 1;
            }
        } else if (std::memcmp(s + 1, "CD-I", 4) == 0) {
            cdi = true;
            r->fsCode = 32;
        }
    }
    for (DWORD i = 16; i < 26 && !udf; ++i) {
        if (ReadSectors(r->start + i, 1, s) != 0) break;
        if (std::memcmp(s + 1, "NSR02", 5) == 0 || std::memcmp(s + 1, "NSR03", 5) == 0) udf = true;
    }
    if (udf) {
        r->fsCode = (iso || cdi) ? 39 : 38;
        ReadUdfRevision(r);
    } else if (!iso && !cdi) {
        if (ReadSectors(r->start, 1, s) == 0 && std::memcmp(s + 82, "FAT32", 5) == 0) r->fsCode = 42;
        else return kErrNoFileSystem;
    }
    if (r->fsCode != 42) {
        for (DWORD i = 0; i < 10; ++i) {
            if (ReadSectors(r->start + 16 + i, 1, s) != 0) break;
            if (IsProtectedDiscHeader(s)) r->password = 1;
            // Type 0 counts as a boot record only in an ISO 9660 or CD-I descriptor: the
            // UDF recognition descriptors (BEA01, NSR0x, TEA01) are type 0 too, and every
            // UDF disc would otherwise report a boot record.
            if (s[0] == 0 && (std::memcmp(s + 1, "CD001", 5) == 0 || std::memcmp(s + 1, "CD-I", 4) == 0)) r->boot = 1;
            if (s[0] == 255) break;
        }
    }
    return 0;
}

int CDiscFsReader::ReadUdfRevision(DiscFsRecord* r) {
    BYTE s[kUser];
    UdfVolumeReader udf(nullptr, nullptr);
    if (ReadSectors(r->start + 256, 1, s) != 0 || !udf.ReadAnchor(s)) return 1;
    const DWORD length = plat::GetLe32(s + 16) / kUser, location = plat::GetLe32(s + 20);
    // At most 64 descriptors: the extent length comes from the medium, and a damaged one
    // would have the scan read sectors by the million.
    for (DWORD i = 0; i < std::min<DWORD>(length, 64); ++i) {
        if (ReadSectors(location + i, 1, s) != 0) return 1;
        const WORD tag = udf.CheckTag(s, 0, 1);
        if (tag == 8) break;
        if (tag == 4 && udf.CheckTag(s, 496, 0) == 4) {
            switch (plat::GetLe16(s + 44)) {
            case 0x0102: r->udfRevision = 0; break;
            case 0x0150: r->udfRevision = 1; break;
            case 0x0200:
            case 0x0201: r->udfRevision = 2; break;
            case 0x0250: r->udfRevision = 3; break;
            case 0x0260: r->udfRevision = 4; break;
            default: r->udfRevision = 255; break;
            }
            return 0;
        }
    }
    return 1;
}

int CDiscFsReader::Detect(const DiscFsSource* source, DiscFsRecord* record) {
    m_record = DiscFsRecord{};
    m_record.udfRevision = 255;
    int rc = Open(source);
    if (rc != 0) return rc;
    if (source->kind == 0) {
        SessionTrackInfo info{};
        rc = source->drive->GetTrackInfo(static_cast<int>(source->track), &info);
        if (rc != 0) return rc;
        if (info.dataMode == 1) m_record.sectorFormat = 16, m_record.sectorSize = 2048, m_record.headerBytes = 0;
        else m_record.sectorFormat = 17, m_record.sectorSize = 2336, m_record.headerBytes = 8;
        m_record.start = info.start;
        m_record.length = info.length;
        rc = Classify(&m_record);
    } else {
        rc = kErrNoFileSystem;
        for (const Probe& p : kProbes) {
            if (m_imageBytes == 0 || m_imageBytes % p.size != 0) continue;
            DiscFsRecord r{};
            r.udfRevision = 255;
            r.sectorFormat = p.format;
            r.sectorSize = p.size;
            r.headerBytes = p.header;
            r.length = static_cast<DWORD>(m_imageBytes / p.size);
            m_record = r;
            if (Classify(&m_record) == 0) {
                rc = 0;
                break;
            }
        }
        if (rc == 0) {
            static const DWORD kImageCode[] = {0, 1, 30, 31, 32, 33, 38, 40, 39, 41, 42, 43};
            for (size_t i = 0; i < sizeof kImageCode / sizeof kImageCode[0]; i += 2)
                if (m_record.fsCode == kImageCode[i]) {
                    m_record.fsCode = kImageCode[i + 1];
                    break;
                }
        } else {
            m_record = DiscFsRecord{};
            m_record.udfRevision = 255;
        }
    }
    if (record) *record = m_record;
    return rc;
}

int CDiscFsReader::DetectFileSystem(const DiscFsSource* source, DiscFsRecord* record) {
    int rc = Detect(source, record);
    Close();
    return rc;
}

// Fills the partition and logical volume descriptors from the main volume descriptor
// sequence; out gets what ReadVolumeInfo needs of the primary volume descriptor.
namespace {
struct UdfVolumePass {
    bool havePrimary = false;
    BYTE primary[kUser];
};
int RunUdfVolumePass(CDiscFsReader& reader, UdfVolumeReader& udf, DWORD start, UdfVolumePass* pass) {
    BYTE s[kUser];
    if (reader.ReadSectors(start + 256, 1, s) != 0 || !udf.ReadAnchor(s)) return kErrNoFileSystem;
    // At most 64 descriptors, as in the revision scan: the length is the medium's.
    const DWORD length = std::min<DWORD>(plat::GetLe32(s + 16) / kUser, 64), location = plat::GetLe32(s + 20);
    std::vector<BYTE> seq(static_cast<size_t>(length) * kUser);
    if (length == 0 || reader.ReadSectors(location, length, seq.data()) != 0) return kErrNoFileSystem;
    bool partition = false, logical = false, primaryScan = true;
    for (DWORD i = 0; i < length; ++i) {
        const BYTE* d = seq.data() + static_cast<size_t>(i) * kUser;
        const WORD tag = udf.CheckTag(d, 0, 1);
        if (tag == 8) break;
        // The primary descriptor is looked for up to the logical volume descriptor only.
        if (tag == 6) primaryScan = false;
        if (tag == 1 && primaryScan && !pass->havePrimary && udf.CheckTag(d, 496, 0) == 1) {
            std::memcpy(pass->primary, d, kUser);
            pass->havePrimary = true;
        }
        if (tag == 5 && !partition) partition = udf.ReadPartitionDescriptor(d) != nullptr;
    }
    for (DWORD i = 0; i < length && partition; ++i) {
        const BYTE* d = seq.data() + static_cast<size_t>(i) * kUser;
        const WORD tag = udf.CheckTag(d, 0, 1);
        if (tag == 8) break;
        if (tag == 6 && udf.ReadLogicalVolumeDescriptor(d)) {
            logical = true;
            break;
        }
    }
    return partition && logical ? 0 : kErrNoFileSystem;
}
}  // namespace

int CDiscFsReader::UdfVolumeInfo(BYTE* out) {
    UdfVolumeReader udf(ReadThroughReader, this);
    UdfVolumePass pass;
    std::memset(out, 0, 836);
    int rc = RunUdfVolumePass(*this, udf, m_record.start, &pass);
    BYTE fsd[kUser];
    const bool haveFsd = rc == 0 && udf.ReadFileSetDescriptor(fsd) == 0;
    std::string volumeId;
    if (pass.havePrimary) {
        PutDigits(out + 813, pass.primary + 376);
        volumeId = DecodeDString(pass.primary + 24, 32);
    } else if (haveFsd) {
        PutDigits(out + 813, fsd + 16);
        volumeId = DecodeDString(fsd + 304, 32);
    }
    if (volumeId.size() > 32) volumeId.resize(32);
    std::memcpy(out + 40, volumeId.data(), volumeId.size());
    if (haveFsd) {
        std::string copyright = DecodeDString(fsd + 336, 32), abstract = DecodeDString(fsd + 368, 32);
        std::memcpy(out + 702, copyright.data(), std::min<size_t>(copyright.size(), 32));
        std::memcpy(out + 739, abstract.data(), std::min<size_t>(abstract.size(), 32));
    }
    return pass.havePrimary || haveFsd ? 0 : kErrNoFileSystem;
}

int CDiscFsReader::ReadVolumeInfo(const DiscFsSource* source, BYTE* descriptor) {
    if (!descriptor) return fs::kErrNoMemory;
    int rc = Detect(source, nullptr);
    if (rc == 0) {
        switch (m_record.fsCode) {
        case 38:
        case 40:
            rc = UdfVolumeInfo(descriptor);
            break;
        case 42:
        case 43: {
            BYTE s[kUser];
            rc = ReadSectors(m_record.start, 1, s);
            if (rc == 0) {
                std::memset(descriptor, 0, 836);
                std::memcpy(descriptor + 40, s + 71, 11);
                std::memset(descriptor + 813, '0', 14);
            }
            break;
        }
        default:
            rc = ReadSectors(m_record.start + 16, 1, descriptor);
            break;
        }
    }
    Close();
    return rc;
}

int CDiscFsReader::ReadTree(const DiscFsSource* source, BYTE* descriptor, DWORD* startSector) {
    int rc = Detect(source, nullptr);
    if (rc == 0) {
        // A volume without an ISO 9660 side (UDF only, from a drive or an image) is read
        // through its UDF structures; every other volume through ISO 9660. A UDF-only image
        // read as ISO 9660 finds no root and imports nothing as if it were empty, and a FAT32
        // volume has no tree this reader knows: both would drop the earlier session's files
        // while reporting success, so the image goes to the UDF import and FAT32 is refused.
        if (m_record.fsCode == 38 || m_record.fsCode == 40) {
            rc = ImportUdf();
            if (descriptor && (rc == 0 || rc == kErrImportCancelled)) {
                BYTE info[kUser] = {};
                if (UdfVolumeInfo(info) == 0) std::memcpy(descriptor, info, kUser);
            }
        } else if (m_record.fsCode == 42 || m_record.fsCode == 43) {
            rc = kErrNoFileSystem;
        } else {
            rc = ImportIso(descriptor);
        }
        if (startSector) *startSector = m_record.start;
    }
    Close();
    return rc;
}

int CDiscFsReader::ImportIso(BYTE* descriptor) {
    BYTE primary[kUser], supplementary[kUser], s[kUser];
    bool havePrimary = false, haveSupplementary = false;
    for (DWORD i = 0; i < 20; ++i) {
        if (ReadSectors(m_record.start + 16 + i, 1, s) != 0 || s[0] == 255) break;
        if (s[0] == 1 && !havePrimary) std::memcpy(primary, s, kUser), havePrimary = true;
        // Only a Joliet descriptor (escape "%/...") is taken: an enhanced or other
        // supplementary descriptor before it would have its names read as UCS-2.
        if (s[0] == 2 && !haveSupplementary && s[88] == '%' && s[89] == '/')
            std::memcpy(supplementary, s, kUser), haveSupplementary = true;
    }
    // Without a primary descriptor there is no root to read: walking a zeroed one would
    // report a volume that could not be read as an empty earlier session.
    if (!havePrimary) return kErrNoFileSystem;
    if (descriptor) std::memcpy(descriptor, primary, kUser);
    const bool joliet = m_record.joliet != 0;
    if (joliet && !haveSupplementary) return kErrNoFileSystem;
    const BYTE* chosen = joliet ? supplementary : primary;
    const DWORD extent = plat::GetLe32(chosen + 158), size = plat::GetLe32(chosen + 166);
    if (extent == 0 || size == 0) return 0;
    m_tree.ChangeFolder(nullptr, 0);
    ResetDirectoryBudget();
    std::unordered_set<DWORD> visited;
    return WalkIso(extent, size, 0, joliet, visited);
}

int CDiscFsReader::WalkIso(DWORD extent, DWORD size, int depth, bool joliet, std::unordered_set<DWORD>& visited) {
    // Sizes and extents come from the medium: bound them and refuse a directory met
    // before, anywhere in the tree, so a damaged volume (a directory inside itself, or two
    // entries sharing one directory) ends with an error instead of a loop or a walk that
    // grows with every level.
    if (size > kMaxDirectoryBytes || depth > kMaxDepth) return kErrNoFileSystem;
    if (!visited.insert(extent).second) return kErrNoFileSystem;
    const DWORD sectors = (size + kUser - 1) / kUser;
    if (!ChargeDirectoryRead(static_cast<ULONGLONG>(sectors) * kUser)) return kErrNoFileSystem;
    std::vector<BYTE> data;
    try {
        data.resize(static_cast<size_t>(sectors) * kUser);
    } catch (...) {
        return fs::kErrNoMemory;
    }
    int rc = ReadSectors(extent, sectors, data.data());
    if (rc != 0) return rc;
    CFsRoutines routines;
    FileTreeNode* folder = m_tree.GetCurrentFolder();
    // One record past the first two: its entry, and the walk of its directory.
    auto importRecord = [&](const BYTE* rec, DWORD nameLength) -> int {
        // Any other "." or ".." record names a directory by a control byte; imported, it
        // would be an entry no path can reach.
        if (nameLength == 1 && rec[33] <= 1) return 0;
        const bool isDir = (rec[25] & 0x02) != 0;
        std::string name;
        if (joliet) {
            std::vector<BYTE> units(rec + 33, rec + 33 + nameLength);
            char out[kFromUtf16Capacity];
            DWORD n = nameLength & ~1u;
            routines.FromUtf16(units.data(), &n, TRUE, out);
            name = out;
        } else {
            name.assign(reinterpret_cast<const char*>(rec + 33), nameLength);
        }
        if (!isDir) {
            if (fs::EndsWithSbcs(name.c_str(), ".;1")) name.resize(name.size() - 3);
            else if (fs::EndsWithSbcs(name.c_str(), ";1")) name.resize(name.size() - 2);
            else if (fs::EndsWithSbcs(name.c_str(), ".")) name.resize(name.size() - 1);
        }
        // A name that comes out empty (";1" alone, a name of no whole character) is refused
        // by the tree, and the import fails with it.
        FileTreeNode entry{};
        entry.tag = kFileTreeNodeTag;
        entry.kind = kEntryEarlierSession;
        entry.firstBlock = entry.dataBlock = plat::GetLe32(rec + 2);
        entry.attributes = (rec[25] & 0x01 ? kAttrHidden : 0) | (isDir ? kAttrDirectory : 0);
        routines.RecordDateToFileTime(&entry.lastWrite, rec);
        entry.SetSize(plat::GetLe32(rec + 10));
        std::vector<char> nameCopy(name.begin(), name.end());
        nameCopy.push_back(0);
        char empty[1] = {0};
        entry.name = nameCopy.data();
        entry.sourcePath = empty;
        FileTreeNode* node = nullptr;
        m_tree.SetCurrentFolder(folder);
        int result = m_tree.AddEntry(nullptr, &entry, 1, &node);
        if (result != 0 || !isDir || !node) return result;
        m_tree.SetCurrentFolder(node);
        result = WalkIso(plat::GetLe32(rec + 2), plat::GetLe32(rec + 10), depth + 1, joliet, visited);
        m_tree.SetCurrentFolder(folder);
        return result;
    };
    DWORD pos = 0;
    int index = 0;
    while (pos < size) {
        const DWORD length = data[pos];
        if (length == 0) {
            while (pos < size && data[pos] == 0) ++pos;
            continue;
        }
        // A record shorter than its fixed fields or running past the directory's end ends
        // the walk: its fields would be read from beyond it.
        if (length < 34 || pos + length > size) break;
        const BYTE* rec = data.data() + pos;
        const DWORD nameLength = rec[32];
        // A name longer than its record would be read from the next record or past the data.
        if (33 + nameLength > length) return kErrNoFileSystem;
        // A 34-byte record with the name byte 0 past the directory's own first record marks
        // the end of its records.
        if (pos >= 35 && length == 34 && rec[33] == 0) break;
        pos += length;
        if (index++ >= 2) {
            rc = importRecord(rec, nameLength);
            if (rc != 0) break;
        }
        // The cancel question follows every record, the skipped ones too.
        if (Cancelled()) {
            rc = kErrImportCancelled;
            break;
        }
    }
    return rc;
}

namespace {

struct UdfWalk {
    CDiscFsReader* reader;
    UdfVolumeReader* udf;
    CFileTree* tree;
    std::unordered_set<DWORD> visited;
};

// The data of a directory from its file entry (short, long or embedded descriptors). Other
// tools write small directories embedded in their file entry and use long descriptors;
// taking short descriptors only would refuse or misread those valid discs.
int DirectoryData(UdfWalk& w, const BYTE* entry, std::vector<BYTE>& data) {
    const WORD tag = plat::GetLe16(entry);
    const ULONGLONG length = plat::GetLe64(entry + 56);
    if (length > CDiscFsReader::kMaxDirectoryBytes) return kErrNoFileSystem;
    if ((plat::GetLe16(entry + 34) & 7) == 3) {
        const DWORD base = tag == 266 ? 216 : 176;
        const DWORD ea = plat::GetLe32(entry + (tag == 266 ? 208 : 168)), ad = plat::GetLe32(entry + (tag == 266 ? 212 : 172));
        if (ea > kUser || ad > kUser || base + ea + ad > kUser || length > ad) return kErrNoFileSystem;
        data.assign(entry + base + ea, entry + base + ea + length);
        return 0;
    }
    DWORD bytes = 0;
    if (w.udf->GetExtents(entry, kUser, nullptr, &bytes) != 0) return kErrNoFileSystem;
    std::vector<BYTE> runs(bytes);
    if (bytes && w.udf->GetExtents(entry, kUser, runs.data(), &bytes) != 0) return kErrNoFileSystem;
    data.clear();
    for (DWORD at = 0; at < bytes && data.size() < length; at += 8) {
        const DWORD runBytes = plat::GetLe32(runs.data() + at) & 0x3FFFFFFF;
        const DWORD block = plat::GetLe32(runs.data() + at + 4);
        const DWORD take = static_cast<DWORD>(std::min<ULONGLONG>(runBytes, length - data.size()));
        const DWORD sectors = (take + kUser - 1) / kUser;
        if (!w.reader->ChargeDirectoryRead(static_cast<ULONGLONG>(sectors) * kUser)) return kErrNoFileSystem;
        std::vector<BYTE> chunk(static_cast<size_t>(sectors) * kUser);
        int rc = w.reader->ReadSectors(block, sectors, chunk.data());
        if (rc != 0) return rc;
        data.insert(data.end(), chunk.begin(), chunk.begin() + take);
    }
    if (data.size() < length) return kErrNoFileSystem;
    return 0;
}

int WalkUdf(UdfWalk& w, DWORD entryBlock, int depth, DiscReaderCancelProc cancel, void* cancelUser) {
    if (depth > CDiscFsReader::kMaxDepth) return kErrNoFileSystem;
    // A directory met before anywhere in the tree is refused, as in the ISO 9660 walk.
    if (!w.visited.insert(entryBlock).second) return kErrNoFileSystem;
    BYTE entry[kUser];
    int rc = w.reader->ReadSectors(entryBlock, 1, entry);
    if (rc != 0) return rc;
    const WORD tag = w.udf->CheckTag(entry, 0, 1);
    if (tag != 261 && tag != 266) return kErrNoFileSystem;
    std::vector<BYTE> data;
    rc = DirectoryData(w, entry, data);
    if (rc != 0) return rc;
    FileTreeNode* folder = w.tree->GetCurrentFolder();
    // One identifier: the entry of its file or folder, and the walk of its folder.
    auto importIdentifier = [&](const BYTE* fid, DWORD iu, DWORD nameLength) -> int {
        const BYTE characteristics = fid[18];
        // Besides the parent entry (no name), deleted identifiers (bit 0x04) are skipped: a
        // rewritten disc keeps them, and imported they would bring back removed files over
        // space since reused; the parent bit (0x08) marks the same entry as an empty name.
        if (nameLength == 0 || (characteristics & 0x0C)) return 0;
        // A name of an unknown compression decodes to nothing, which the tree refuses: the
        // import fails with it.
        const std::string name = DecodeOsta(fid + 38 + iu, nameLength);
        DWORD childBlock = 0;
        if (w.udf->MapBlock(plat::GetLe32(fid + 24), plat::GetLe16(fid + 28), &childBlock) != 0)
            return kErrNoFileSystem;
        BYTE child[kUser];
        int result = w.reader->ReadSectors(childBlock, 1, child);
        if (result != 0) return result;
        const WORD childTag = w.udf->CheckTag(child, 0, 1);
        if (childTag != 261 && childTag != 266) return kErrNoFileSystem;
        const bool isDir = (characteristics & 0x02) != 0;
        FileTreeNode e{};
        e.tag = kFileTreeNodeTag;
        e.kind = kEntryEarlierSession;
        e.attributes = (characteristics & 0x01 ? kAttrHidden : 0) | (isDir ? kAttrDirectory : 0);
        e.lastWrite = UdfTime(child + (childTag == 266 ? 92 : 84));
        e.SetSize(plat::GetLe64(child + 56));
        std::vector<BYTE> runs;
        DWORD bytes = 0;
        if ((plat::GetLe16(child + 34) & 7) < 2 && w.udf->GetExtents(child, kUser, nullptr, &bytes) == 0 && bytes) {
            runs.resize(bytes);
            if (w.udf->GetExtents(child, kUser, runs.data(), &bytes) == 0) {
                e.extra = runs.data();
                e.extraLength = bytes;
                e.firstBlock = e.dataBlock = plat::GetLe32(runs.data() + 4);
            }
        }
        std::vector<char> nameCopy(name.begin(), name.end());
        nameCopy.push_back(0);
        char empty[1] = {0};
        e.name = nameCopy.data();
        e.sourcePath = empty;
        FileTreeNode* node = nullptr;
        w.tree->SetCurrentFolder(folder);
        result = w.tree->AddEntry(nullptr, &e, 1, &node);
        if (result != 0 || !isDir || !node) return result;
        w.tree->SetCurrentFolder(node);
        result = WalkUdf(w, childBlock, depth + 1, cancel, cancelUser);
        w.tree->SetCurrentFolder(folder);
        return result;
    };
    size_t pos = 0;
    while (rc == 0 && pos + 38 <= data.size()) {
        const BYTE* fid = data.data() + pos;
        const DWORD iu = plat::GetLe16(fid + 36), nameLength = fid[19];
        const size_t total = (38 + iu + nameLength + 3) & ~static_cast<size_t>(3);
        if (plat::GetLe16(fid) != 257 || pos + total > data.size() + 3 || 38 + iu + nameLength > data.size() - pos ||
            !w.udf->CheckFileIdentifier(fid)) {
            if (plat::GetLe16(fid) == 0) break;  // zero fill after the last identifier
            rc = kErrNoFileSystem;
            break;
        }
        pos += total;
        rc = importIdentifier(fid, iu, nameLength);
        if (rc != 0) break;
        // The cancel question follows every identifier, the skipped ones too.
        if (cancel && cancel(14, cancelUser) == 0) rc = kErrImportCancelled;
    }
    return rc;
}

}  // namespace

int CDiscFsReader::ImportUdf() {
    UdfVolumeReader udf(ReadThroughReader, this);
    UdfVolumePass pass;
    int rc = RunUdfVolumePass(*this, udf, m_record.start, &pass);
    if (rc != 0) return rc;
    DWORD rootEntry = 0;
    if (udf.FindRootEntry(&rootEntry) != 0) return kErrNoFileSystem;
    m_tree.ChangeFolder(nullptr, 0);
    ResetDirectoryBudget();
    UdfWalk w{this, &udf, &m_tree, {}};
    return WalkUdf(w, rootEntry, 0, m_cancel, m_cancelUser);
}
