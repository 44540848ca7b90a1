/*
 * Serves tracks whose blocks come straight from existing files: a raw file whose block size is
 * worked out from its length, a single image whose file system is detected, and an image split
 * over several files named in an index. For each, Init examines the source and fixes the geometry,
 * Open acquires the handles, Read delivers blocks in sequence and Close releases the handles and
 * rewinds. Reads never seek, so the file pointer and the position counters must move together, and
 * Open begins by calling Close to reset both. Both image tracks also keep the volume descriptor
 * found by Init and decode it on request.
 */
#include "burnengine/image/track/filetrack.h"

#include <cstring>

#include "burnengine/image/fs/fsdefs.h"
#include "burnengine/image/fs/fsroutines.h"
#include "platform/kernel/fileapi.h"
#include "platform/registry/privprofile.h"

namespace {

// One block layout: dataOffset is where the user data begins inside a block of blockSize bytes.
struct ModeRow {
    DWORD blockSize, dataOffset;
    int modeCode, kind;
};
// m_mode is an index into this table, so the row order matters. CFileTrack::Init picks rows 0, 2
// and 4 only. The offsets follow the CD sector format: 16 skips sync and header, 8 skips the
// subheader alone, 24 skips all three.
constexpr ModeRow kModes[5] = {{2048, 0, 16, TRACK_KIND_RAW_MODE1},
                               {2352, 16, 16, TRACK_KIND_RAW_MODE1},
                               {2336, 8, 17, TRACK_KIND_RAW_MODE2},
                               {2352, 24, 17, TRACK_KIND_RAW_MODE2},
                               {2352, 0, 0, TRACK_KIND_RAW_AUDIO}};

// Sharing is for reading only, so the open fails while another program has the file open for
// writing, and nobody can start writing to it while the handle lives.
HANDLE OpenRead(const char* path) {
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool SizeOf(HANDLE h, ULONGLONG* size) {
    LARGE_INTEGER s{};
    if (!GetFileSizeEx(h, &s)) return false;
    *size = static_cast<ULONGLONG>(s.QuadPart);
    return true;
}

// Reads exactly bytes, 0 or TRACKERR_READ.
int ReadExact(HANDLE h, BYTE* buffer, ULONGLONG bytes) {
    ULONGLONG got = 0;
    while (got < bytes) {
        DWORD n = 0;
        // ReadFile takes a 32-bit count, so larger requests go in pieces of at most 1 GiB.
        const DWORD chunk = static_cast<DWORD>(std::min<ULONGLONG>(bytes - got, 1u << 30));
        // A successful read of 0 bytes means end of file; without this test a file that is too
        // short would loop forever.
        if (!ReadFile(h, buffer + got, chunk, &n, nullptr) || n == 0) return TRACKERR_READ;
        got += n;
    }
    return 0;
}

// Reads up to `blocks` blocks from where the last read stopped and zeroes the rest of the buffer.
// With 3 blocks of 2048 left and 5 requested, 6144 bytes are read, 4096 are cleared and `out`
// becomes 3. On an error `out` is left untouched.
int ReadFixed(HANDLE h, DWORD& position, DWORD count, DWORD size, BYTE* buffer, DWORD blocks, DWORD* out) {
    if (h == INVALID_HANDLE_VALUE || !buffer) return TRACKERR_OPEN;
    const DWORD take = TakeBlocks(position, count, blocks);
    int rc = ReadExact(h, buffer, static_cast<ULONGLONG>(take) * size);
    if (rc != 0) return rc;
    if (take < blocks) std::memset(buffer + static_cast<size_t>(take) * size, 0, static_cast<size_t>(blocks - take) * size);
    if (out) *out = take;
    return 0;
}

// Descriptor fields have a fixed width and no terminator, so one is added here. Text too long for
// `out` is cut, and padding spaces are kept.
void CopyField(char* out, size_t outSize, const BYTE* field, size_t length) {
    size_t n = std::min(length, outSize - 1);
    std::memcpy(out, field, n);
    out[n] = 0;
}

}  // namespace

// Offsets are those of an ISO 9660 volume descriptor. Each date takes 17 bytes, hence the steps
// from 813 to 864, so `d` must hold at least 881 bytes.
void VolumeInfoFromDescriptor(const BYTE* d, QKVolumeInfo* info) {
    std::memset(info, 0, sizeof *info);
    CopyField(info->systemId, sizeof info->systemId, d + 8, 32);
    CopyField(info->volumeId, sizeof info->volumeId, d + 40, 32);
    CopyField(info->volumeSetId, sizeof info->volumeSetId, d + 190, 128);
    CopyField(info->publisherId, sizeof info->publisherId, d + 318, 128);
    CopyField(info->preparerId, sizeof info->preparerId, d + 446, 128);
    CopyField(info->applicationId, sizeof info->applicationId, d + 574, 128);
    CopyField(info->copyrightFileId, sizeof info->copyrightFileId, d + 702, 37);
    CopyField(info->abstractFileId, sizeof info->abstractFileId, d + 739, 37);
    CopyField(info->bibliographicFileId, sizeof info->bibliographicFileId, d + 776, 37);
    CFsRoutines routines;
    const auto date = [&](int at) { return reinterpret_cast<const char*>(d + at); };
    routines.ParseDescriptorDate(date(813), &info->creationTime);
    routines.ParseDescriptorDate(date(830), &info->modificationTime);
    routines.ParseDescriptorDate(date(847), &info->expirationTime);
    routines.ParseDescriptorDate(date(864), &info->effectiveTime);
}

// ---- CFileTrack ---------------------------------------------------------------------------

CFileTrack::~CFileTrack() { Close(); }

int CFileTrack::Init(LPCSTR path) {
    if (!path || !*path) return TRACKERR_WRONG_KIND;
    m_path = path;
    const DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return TRACKERR_WRONG_KIND;
    HANDLE h = OpenRead(path);
    if (h == INVALID_HANDLE_VALUE) return TRACKERR_WRONG_KIND;
    const bool ok = SizeOf(h, &m_size);
    CloseHandle(h);
    // At least 2352 bytes are required whatever the mode, so a file of a single 2048-byte block is
    // refused.
    if (!ok || m_size / 2352 < 1) return TRACKERR_WRONG_KIND;
    m_mode = 0;
    // The last match wins: 4816896 bytes divide by both 2048 and 2352 and give mode 4. A length
    // that fits none stays in mode 0.
    if (m_size % 2048 == 0) m_mode = 0;
    if (m_size % 2336 == 0) m_mode = 2;
    if (m_size % 2352 == 0) m_mode = 4;
    return 0;
}

// A non-null `path` must have room for 270 characters.
int CFileTrack::GetKind(LPSTR path) {
    if (path) CopyText(path, 270, m_path.c_str());
    return kModes[m_mode].kind;
}
// A partial block at the end is not counted: 5000 bytes in mode 0 make 2 blocks, and the last 904
// bytes are not delivered.
DWORD CFileTrack::GetBlockCount() { return static_cast<DWORD>(m_size / kModes[m_mode].blockSize); }
DWORD CFileTrack::GetBlockSize() { return kModes[m_mode].blockSize; }
DWORD CFileTrack::GetDataOffset() { return kModes[m_mode].dataOffset; }
int CFileTrack::GetModeCode() { return kModes[m_mode].modeCode; }

// No handle is held between Init and Open, so the file is measured again here. The comparison is
// in whole blocks, not bytes.
int CFileTrack::Prepare(CDriverProxy*) {
    HANDLE h = OpenRead(m_path.c_str());
    if (h == INVALID_HANDLE_VALUE) return TRACKERR_SOURCE_CHANGED;
    ULONGLONG size = 0;
    const bool ok = SizeOf(h, &size);
    CloseHandle(h);
    if (!ok || size / GetBlockSize() != GetBlockCount()) return TRACKERR_SOURCE_CHANGED;
    return 0;
}

int CFileTrack::Open() {
    Close();
    m_file = OpenRead(m_path.c_str());
    return m_file == INVALID_HANDLE_VALUE ? TRACKERR_OPEN : 0;
}

int CFileTrack::Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) {
    return ReadFixed(m_file, m_position, GetBlockCount(), GetBlockSize(), buffer, blocks, blocksRead);
}

// May be called repeatedly, which Open and the destructor rely on.
int CFileTrack::Close() {
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_position = 0;
    return 0;
}

// ---- CImageFileTrack ----------------------------------------------------------------------

CImageFileTrack::~CImageFileTrack() { Close(); }

// Detection comes first and fills m_record, whose length and sector size later drive Read. The
// reader's own error codes are passed on unchanged.
int CImageFileTrack::Init(LPCSTR path) {
    if (!path || !*path) return TRACKERR_WRONG_KIND;
    m_path = path;
    CDiscFsReader reader;
    DiscFsSource source{1, 0, path, nullptr, nullptr, 0};
    int rc = reader.DetectFileSystem(&source, &m_record);
    if (rc == 0) rc = reader.ReadVolumeInfo(&source, m_descriptor);
    return rc;
}

int CImageFileTrack::GetVolumeInfo(QKVolumeInfo* info) {
    if (info) VolumeInfoFromDescriptor(m_descriptor, info);
    return 0;
}

int CImageFileTrack::GetKind(LPSTR path) {
    if (path) CopyText(path, 270, m_path.c_str());
    return static_cast<int>(m_record.fsCode);
}

int CImageFileTrack::Open() {
    Close();
    m_file = OpenRead(m_path.c_str());
    return m_file == INVALID_HANDLE_VALUE ? TRACKERR_OPEN : 0;
}

int CImageFileTrack::Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) {
    return ReadFixed(m_file, m_position, m_record.length, m_record.sectorSize, buffer, blocks, blocksRead);
}

int CImageFileTrack::Close() {
    if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_position = 0;
    return 0;
}

// ---- CImageListTrack ----------------------------------------------------------------------

CImageListTrack::~CImageListTrack() { Close(); }

// Takes an index with the extension PSI in any letter case. Section Image gives the count in
// ImageNum and the parts as Image0, Image1 and so on; one missing or unreadable part refuses the
// whole list.
int CImageListTrack::Init(LPCSTR indexPath) {
    if (!indexPath) return TRACKERR_WRONG_KIND;
    m_path = indexPath;
    const char* dot = std::strrchr(indexPath, '.');
    if (!dot || fs::UpperSbcs(dot + 1) != "PSI") return TRACKERR_WRONG_KIND;
    const int count = static_cast<int>(GetPrivateProfileIntA("Image", "ImageNum", 0, indexPath));
    if (count <= 0) return TRACKERR_WRONG_KIND;
    m_parts.clear();
    m_total = 0;
    std::vector<const char*> paths;
    for (int i = 0; i < count; ++i) {
        char key[32], value[272] = {};
        std::snprintf(key, sizeof key, "Image%d", i);
        GetPrivateProfileStringA("Image", key, "", value, sizeof value, indexPath);
        if (!value[0]) return TRACKERR_WRONG_KIND;
        HANDLE h = OpenRead(value);
        if (h == INVALID_HANDLE_VALUE) return TRACKERR_WRONG_KIND;
        ULONGLONG size = 0;
        const bool ok = SizeOf(h, &size);
        CloseHandle(h);
        if (!ok) return TRACKERR_WRONG_KIND;
        // Each part is counted in whole 2048-byte sectors, so a remainder at the end of a part is
        // dropped.
        m_parts.push_back(PartEntry{value, static_cast<DWORD>(size / 2048), INVALID_HANDLE_VALUE});
        m_total += static_cast<DWORD>(size / 2048);
    }
    // The pointers are gathered only once m_parts is complete, because push_back can move the
    // strings and leave earlier pointers dangling.
    for (const PartEntry& p : m_parts) paths.push_back(p.path.c_str());
    CDiscFsReader reader;
    DiscFsSource source{1, 0, nullptr, nullptr, paths.data(), static_cast<DWORD>(paths.size())};
    int rc = reader.DetectFileSystem(&source, &m_record);
    if (rc == 0) rc = reader.ReadVolumeInfo(&source, m_descriptor);
    if (rc != 0) return rc;
    // Part lengths and Read both assume 2048-byte sectors, so no other size can be accepted.
    if (m_record.sectorSize != 2048) return TRACKERR_WRONG_KIND;
    // Replaces the detected length with the sum over all parts.
    m_record.length = m_total;
    return 0;
}

int CImageListTrack::GetVolumeInfo(QKVolumeInfo* info) {
    if (info) VolumeInfoFromDescriptor(m_descriptor, info);
    return 0;
}

int CImageListTrack::GetKind(LPSTR path) {
    if (path) CopyText(path, 270, m_path.c_str());
    return static_cast<int>(m_record.fsCode);
}

// All parts are opened up front, so a missing one shows here and not in the middle of reading. On
// failure Close releases those already opened.
int CImageListTrack::Open() {
    Close();
    for (PartEntry& p : m_parts) {
        p.file = OpenRead(p.path.c_str());
        if (p.file == INVALID_HANDLE_VALUE) {
            Close();
            return TRACKERR_OPEN;
        }
    }
    m_current = 0;
    m_leftInPart = m_parts.empty() ? 0 : m_parts[0].blocks;
    m_delivered = 0;
    return 0;
}

// A request may span parts: with parts of 3 and 4 blocks, a read of 5 takes 3 from the first and 2
// from the second, leaving 2 for the next call.
int CImageListTrack::Read(BYTE* buffer, DWORD blocks, DWORD* blocksRead) {
    if (!buffer) return TRACKERR_READ;
    // Cleared first so that blocks beyond the last part come out as zeros.
    std::memset(buffer, 0, static_cast<size_t>(blocks) * 2048);
    DWORD wanted = blocks;
    BYTE* at = buffer;
    while (wanted && m_delivered < m_total && m_current < m_parts.size()) {
        // Moving on and testing again also passes over parts that hold no whole sector.
        if (m_leftInPart == 0) {
            if (++m_current >= m_parts.size()) break;
            m_leftInPart = m_parts[m_current].blocks;
            continue;
        }
        const DWORD take = std::min(wanted, m_leftInPart);
        if (m_parts[m_current].file == INVALID_HANDLE_VALUE) return TRACKERR_READ;
        int rc = ReadExact(m_parts[m_current].file, at, static_cast<ULONGLONG>(take) * 2048);
        if (rc != 0) return rc;
        at += static_cast<size_t>(take) * 2048;
        wanted -= take;
        m_leftInPart -= take;
        m_delivered += take;
    }
    // The count reported is the one requested, zero-filled blocks included.
    if (blocksRead) *blocksRead = blocks;
    return 0;
}

int CImageListTrack::Close() {
    for (PartEntry& p : m_parts) {
        if (p.file != INVALID_HANDLE_VALUE) CloseHandle(p.file);
        p.file = INVALID_HANDLE_VALUE;
    }
    m_current = 0;
    m_leftInPart = 0;
    m_delivered = 0;
    return 0;
}
