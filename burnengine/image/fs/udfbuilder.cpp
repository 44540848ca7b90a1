/*
 * Encodes the on-disc structures of a UDF volume into byte buffers given by the caller. Tagged
 * structures are filled at fixed offsets first and handed to MakeTag last, because the tag carries
 * a CRC and a checksum of the finished bytes. Block numbers, unique ids and directory sizes come
 * from a work area in each tree node, and the image size, creation time and counts from members,
 * so the layout must be complete before the descriptors are made. Revision, tag version, ICB base
 * and partition reference are members too, which lets a derived builder reuse this code with its
 * own values.
 */
#include "burnengine/image/fs/udfbuilder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "burnengine/image/fs/fsroutines.h"
#include "burnengine/image/fs/udfreader.h"
#include "platform/base/byteorder.h"
#include "platform/base/wintime.h"
#include "platform/kernel/fileapi.h"

using namespace udf;

namespace {

constexpr const char* kImplementationId = "*HV UDF File System";
constexpr const char* kApplicationId = "*HV DVDSuite Recorder";

// The work area is raw bytes, so values are copied out instead of being read through a cast
// pointer, which could be misaligned. The offsets in use are 0 for the ICB block, 4 for the
// directory data block, 8 for the 64-bit unique id and 16 for the directory size; code that stores
// them has to keep to the same map.
void GetWork(const FileTreeNode* n, size_t at, void* out, size_t size) { std::memcpy(out, n->builderWork + at, size); }

// Eight more hexadecimal digits that set this volume apart from others made in the same two
// seconds: a hash of the creation time to the millisecond and of the volume identifier. With
// the volume set prefix before them they make the sixteen unique characters that readers take
// as the volume set's identity; the same tree built at a fixed time gets the same value.
void MakeVolumeSetUnique(const SYSTEMTIME& t, const char* volumeId, char* out9) {
    // This is the 32-bit FNV-1a hash, and it relies on unsigned overflow wrapping around.
    uint32_t h = 2166136261u;
    // Each value goes in as two bytes, low byte first, so a character of the identifier also mixes
    // in a zero byte. Leaving that out would change the result for the same input.
    const auto mix = [&h](unsigned value) {
        h = (h ^ (value & 0xFF)) * 16777619u;
        h = (h ^ (value >> 8 & 0xFF)) * 16777619u;
    };
    for (WORD v : {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds}) mix(v);
    for (const char* p = volumeId ? volumeId : ""; *p; ++p) mix(static_cast<unsigned char>(*p));
    std::snprintf(out9, 9, "%08X", static_cast<unsigned>(h));
}

}  // namespace

namespace udf {

void PutImplId(BYTE* p) { PutEntityId(p, 0, kImplementationId, nullptr, 0); }

// Writes only the first 10 of the 16 bytes of a long allocation descriptor. The last six keep what
// the buffer held, so it must be cleared beforehand; MakeDirectoryData then stores a unique id
// inside them.
void PutLongAd(BYTE* p, DWORD length, DWORD block, WORD partition) {
    plat::PutLe32(p, length);
    plat::PutLe32(p + 4, block);
    plat::PutLe16(p + 8, partition);
}

// Fills exactly 32 bytes. An identifier longer than 23 characters is cut, and one of exactly 23
// has no terminating zero.
void PutEntityId(BYTE* out, BYTE flags, const char* id, const BYTE* suffix, size_t suffixLength) {
    out[0] = flags;
    std::memset(out + 1, 0, 31);
    std::memcpy(out + 1, id, std::min<size_t>(std::strlen(id), 23));
    if (suffix) std::memcpy(out + 24, suffix, std::min<size_t>(suffixLength, 8));
}

// The revision is stored low byte first, so 0x0102 becomes 02 01. A negative domainFlags leaves
// the third suffix byte at zero, the same bytes as flags of 0.
void PutRevisionId(BYTE* out, const char* id, WORD revision, int domainFlags) {
    BYTE suffix[8] = {static_cast<BYTE>(revision), static_cast<BYTE>(revision >> 8), 0, 0, 0, 0, 0, 0};
    if (domainFlags >= 0) suffix[2] = static_cast<BYTE>(domainFlags);
    PutEntityId(out, 0, id, suffix, 8);
}

void PutCharspec(BYTE* out) {
    std::memset(out, 0, 64);
    std::memcpy(out + 1, "OSTA Compressed Unicode", 23);
}

}  // namespace udf

// ---- work fields ----------------------------------------------------------------------

DWORD CUdfDvdBuilder::IcbBlock(const FileTreeNode* n) {
    DWORD v;
    GetWork(n, 0, &v, 4);
    return v;
}
DWORD CUdfDvdBuilder::DirDataBlock(const FileTreeNode* n) {
    DWORD v;
    GetWork(n, 4, &v, 4);
    return v;
}
ULONGLONG CUdfDvdBuilder::UniqueId(const FileTreeNode* n) {
    ULONGLONG v;
    GetWork(n, 8, &v, 8);
    return v;
}
DWORD CUdfDvdBuilder::DirBytes(const FileTreeNode* n) {
    DWORD v;
    GetWork(n, 16, &v, 4);
    return v;
}

// ---- construction -----------------------------------------------------------------------

CUdfDvdBuilder::CUdfDvdBuilder() = default;

CUdfDvdBuilder::~CUdfDvdBuilder() { CloseDeferredBlocks(); }

void CUdfDvdBuilder::SetSectorType(DWORD type) {
    // Other values are ignored and the earlier type stays in force.
    if (type == 38 || type == 39) m_sectorType = type;
}

// Forgets the padding and the placement of the previous layout. The drive's layer break is set to
// 0 only when both arguments are nonzero and a drive is attached.
void CUdfDvdBuilder::Reset(DWORD value, DWORD layerFlag) {
    m_padding = 0;
    m_placed = false;
    if (value && layerFlag && m_drive) m_drive->SetLayerBreak(0);
}

// ---- encodings ---------------------------------------------------------------------------

int CUdfDvdBuilder::GetCompressionId(const char* text) {
    // One byte of 0x80 or above anywhere switches the whole text to 16-bit characters. Null or
    // empty text gives 8.
    for (const char* p = text; p && *p; ++p)
        if (static_cast<BYTE>(*p) >= 0x80) return 16;
    return 8;
}

// Returns the number of bytes written, the leading ID byte included, or 0 for empty text or a
// failed conversion. The unit 0x0041 becomes 41 with ID 8 and 00 41 with ID 16, high byte first.
// ID 8 drops the high byte, so the ID should come from GetCompressionId or be 16.
int CUdfDvdBuilder::ToCs0(const char* text, BYTE* destination, int compressionId) {
    if (!text || !*text) return 0;
    CFsRoutines routines;
    DWORD bytes = 0;
    BYTE* units = routines.ToUtf16(text, &bytes, FALSE);
    if (!units) return 0;
    int n = 0;
    destination[n++] = static_cast<BYTE>(compressionId);
    for (DWORD i = 0; i + 1 < bytes + 1 && i < bytes; i += 2) {
        const WORD u = static_cast<WORD>(units[i] | (units[i + 1] << 8));
        if (compressionId == 16) destination[n++] = static_cast<BYTE>(u >> 8);
        destination[n++] = static_cast<BYTE>(u);
    }
    routines.FreeUtf16(units);
    return n;
}

// Fills a fixed field of 32 or 128 bytes whose last byte holds the used length, ID byte included.
// Forty ASCII characters in the short field are cut to 31 bytes, the ID and 30 characters. Bytes
// between text and length are not touched, so the field must already be zero.
BYTE CUdfDvdBuilder::ToDString(const char* text, BYTE* field, int longField) {
    BYTE cs0[1024] = {};
    const size_t limit = longField ? 127 : 31;
    char cut[512] = {};
    // Cutting the text to 511 bytes keeps the 16-bit form within cs0: one ID byte plus 2 * 511
    // bytes is 1023.
    std::snprintf(cut, sizeof cut, "%s", text ? text : "");
    int n = ToCs0(cut, cs0, GetCompressionId(cut));
    if (n > static_cast<int>(limit)) {
        n = static_cast<int>(limit);
        // A 16-bit text keeps whole characters: ID byte plus an even number of bytes.
        if (cs0[0] == 16 && (n - 1) % 2) --n;
    }
    std::memcpy(field, cs0, static_cast<size_t>(n));
    field[limit] = static_cast<BYTE>(n);
    return static_cast<BYTE>(n);
}

void CUdfDvdBuilder::MakeTimestamp(const FILETIME* fileTime, const SYSTEMTIME* calendar, BYTE* out) {
    CFsRoutines routines;
    // The top four bits of the first word are the time type 1, the low twelve the zone offset in
    // minutes as a signed number. An offset of -300 becomes 0xED4, so the word is 0x1ED4.
    const int offset = routines.GetZoneOffset() * 15;
    plat::PutLe16(out, 0x1000 | (static_cast<DWORD>(offset) & 0x0FFF));
    SYSTEMTIME t{};
    // The calendar time wins when both are given; with neither, the date and time fields stay
    // zero.
    if (calendar) t = *calendar;
    else if (fileTime) FileTimeToSystemTime(fileTime, &t);
    plat::PutLe16(out + 2, t.wYear);
    out[4] = static_cast<BYTE>(t.wMonth);
    out[5] = static_cast<BYTE>(t.wDay);
    out[6] = static_cast<BYTE>(t.wHour);
    out[7] = static_cast<BYTE>(t.wMinute);
    out[8] = static_cast<BYTE>(t.wSecond);
    out[9] = out[10] = out[11] = 0;
}

// Packs date and time in the DOS manner and prints them as eight hexadecimal digits. 15 March
// 2024, 12:34:56 gives 44 * 512 + 3 * 32 + 15 = 0x586F and 12 * 2048 + 34 * 32 + 28 = 0x645C, so
// "586F645C". Seconds are halved, and years before 1980 count as 1980.
void CUdfDvdBuilder::MakeVolumeSetPrefix(const SYSTEMTIME& t, char* out) {
    const DWORD date = (t.wYear >= 1980 ? t.wYear - 1980u : 0u) * 512 + t.wMonth * 32u + t.wDay;
    const DWORD time = t.wHour * 2048u + t.wMinute * 32u + t.wSecond / 2u;
    std::snprintf(out, 9, "%02X%02X%02X%02X", (date >> 8) & 0xFF, date & 0xFF, (time >> 8) & 0xFF, time & 0xFF);
}

// Must run after the last change to the descriptor. The length counts the 16 tag bytes, so a
// length of 512 puts 496 bytes under the CRC.
void CUdfDvdBuilder::MakeTag(BYTE* d, WORD identifier, DWORD length, DWORD location, WORD version) const {
    plat::PutLe16(d, identifier);
    plat::PutLe16(d + 2, version ? version : m_tagVersion);
    d[4] = d[5] = 0;
    plat::PutLe16(d + 6, 0);
    const DWORD crcLength = length > 16 ? length - 16 : 0;
    plat::PutLe16(d + 8, UdfCrc(d + 16, crcLength));
    plat::PutLe16(d + 10, crcLength);
    // Callers pass locations without the session offset; it is added here when the ICBs lie in the
    // physical partition. Adding it in a caller as well would count it twice.
    plat::PutLe32(d + 12, location + (m_physicalIcbs ? GetSessionOffset() : 0));
    // The checksum covers the other 15 tag bytes, including the CRC and location just written, so
    // it has to be computed last.
    BYTE sum = 0;
    for (int i = 0; i < 16; ++i)
        if (i != 4) sum = static_cast<BYTE>(sum + d[i]);
    d[4] = sum;
}

// Extent sizes are given in blocks and stored in bytes: 16 blocks become 32768.
void CUdfDvdBuilder::MakeAnchor(BYTE* b, DWORD mainBlocks, DWORD mainLocation, DWORD reserveBlocks,
                                DWORD reserveLocation, DWORD tagLocation, WORD version) const {
    std::memset(b, 0, kBlock);
    plat::PutLe32(b + 16, mainBlocks * kBlock);
    plat::PutLe32(b + 20, mainLocation);
    plat::PutLe32(b + 24, reserveBlocks * kBlock);
    plat::PutLe32(b + 28, reserveLocation);
    MakeTag(b, 2, 512, tagLocation, version);
}

// Accepts a block by its tag identifier 2, version 2 or 3 and stored location, which must equal
// the expected one, session offset included. On failure no output is written, and each output
// pointer may be null. Byte lengths are rounded down to whole blocks.
int CUdfDvdBuilder::ParseAnchor(const BYTE* d, DWORD* mainBlocks, DWORD* mainLocation, DWORD* reserveBlocks,
                                DWORD* reserveLocation, DWORD* version, DWORD expected) {
    if (!d) return 0;
    const DWORD id = d[0] | (d[1] << 8), v = d[2] | (d[3] << 8);
    if (id != 2 || (v != 2 && v != 3) || plat::GetLe32(d + 12) != expected) return 0;
    if (mainBlocks) *mainBlocks = plat::GetLe32(d + 16) / kBlock;
    if (mainLocation) *mainLocation = plat::GetLe32(d + 20);
    if (reserveBlocks) *reserveBlocks = plat::GetLe32(d + 24) / kBlock;
    if (reserveLocation) *reserveLocation = plat::GetLe32(d + 28);
    if (version) *version = v;
    return 1;
}

// With DVD-Video on the volume, each name passed here is turned to upper case, not just those of
// the video files. GetDirectorySize and MakeDirectoryData both take names from here, so the sizes
// planned and the records written agree.
void CUdfDvdBuilder::WriteEntryName(BYTE* out, const FileTreeNode* n, BYTE* length) const {
    char name[512] = {};
    std::snprintf(name, sizeof name, "%s", n->name ? n->name : "");
    if (m_dvdCount) fs::ToUpperSbcs(name, std::strlen(name));
    int len = ToCs0(name, out, GetCompressionId(name));
    *length = static_cast<BYTE>(std::min(len, 255));
}

DWORD CUdfDvdBuilder::GetDirectorySize(const FileTreeNode* child) const {
    // The parent record has no name: its 38 bytes round up to 40. A child whose encoded name takes
    // 7 bytes adds 45 rounded up to 48. This must match the record length in MakeDirectoryData, or
    // the directory would not fit its planned size.
    DWORD size = 40;
    for (; child; child = child->next) {
        BYTE cs0[600];
        BYTE len = 0;
        WriteEntryName(cs0, child, &len);
        size += (38 + len + 3) & ~3u;
    }
    return size;
}

// Each subfolder holds a parent record that points back to this folder, hence one link per
// subfolder besides the first.
DWORD CUdfDvdBuilder::GetLinkCount(const FileTreeNode* child) {
    DWORD n = 1;
    for (; child; child = child->next)
        if (child->IsFolder()) ++n;
    return n;
}

// ---- descriptors -------------------------------------------------------------------------

DWORD CUdfDvdBuilder::MakeVolumeStructureDescriptor(BYTE* out, const char* id) const {
    std::memset(out, 0, kBlock);
    // Copies exactly five characters without a terminator, so the identifier must be at least that
    // long. This structure has no descriptor tag, unlike the ones below.
    std::memcpy(out + 1, id, 5);
    out[6] = 1;
    return kBlock;
}

DWORD CUdfDvdBuilder::MakePrimaryVolumeDescriptor(BYTE* d, DWORD location) const {
    std::memset(d, 0, kBlock);
    const char* volumeId = m_volume ? m_volume->volumeId : "";
    ToDString(volumeId, d + 24, 0);
    // Volume 1 of 1 in its set, interchange level 2 as both current and maximum, and character set
    // list 1.
    plat::PutLe16(d + 56, 1);
    plat::PutLe16(d + 58, 1);
    plat::PutLe16(d + 60, 2);
    plat::PutLe16(d + 62, 2);
    plat::PutLe32(d + 64, 1);
    plat::PutLe32(d + 68, 1);
    char prefix[9] = {}, unique[9] = {};
    MakeVolumeSetPrefix(m_created, prefix);
    MakeVolumeSetUnique(m_created, volumeId, unique);
    // With DVD-Video the identifier is sixteen unique characters (the prefix and eight more
    // hexadecimal digits) followed by the volume identifier.
    if (m_dvdCount && GetCompressionId(volumeId) == 16) {
        // A volume identifier beyond 8-bit characters: the whole identifier in 16-bit
        // characters, so that it reads back as the characters it holds.
        BYTE label[128] = {};
        const int n = ToCs0(volumeId, label, 16);
        int at = 0;
        d[72 + at++] = 16;
        // Only the low bytes are set; the high bytes are already zero from clearing the block.
        for (int i = 0; i < 8; ++i, at += 2) d[72 + at + 1] = static_cast<BYTE>(prefix[i]);
        for (int i = 0; i < 8; ++i, at += 2) d[72 + at + 1] = static_cast<BYTE>(unique[i]);
        // The ID byte and sixteen 16-bit characters use 33 bytes, which leaves 94 for the
        // identifier, or 47 whole characters. The label's own ID byte is skipped in the copy.
        const int take = std::min(n - 1, (127 - at) & ~1);
        std::memcpy(d + 72 + at, label + 1, static_cast<size_t>(take));
        d[72 + 127] = static_cast<BYTE>(at + take);
    } else if (m_dvdCount) {
        d[72] = 8;
        std::memcpy(d + 73, prefix, 8);
        std::memcpy(d + 81, unique, 8);
        // The text has no byte of 0x80 or above here, so it can be copied directly. "MOVIE" gives
        // a length of 17 + 5 = 22, and at most 110 characters fit.
        const size_t n = std::min<size_t>(std::strlen(volumeId), 127 - 17);
        std::memcpy(d + 89, volumeId, n);
        d[72 + 127] = static_cast<BYTE>(17 + n);
    } else {
        d[72 + 127] = static_cast<BYTE>(ToCs0(prefix, d + 72, 8));
    }
    PutCharspec(d + 200);
    PutCharspec(d + 264);
    PutEntityId(d + 344, 0, kApplicationId, nullptr, 0);
    MakeTimestamp(nullptr, &m_created, d + 376);
    PutImplId(d + 388);
    MakeTag(d, 1, 512, location);
    return 512;
}

DWORD CUdfDvdBuilder::MakeImplementationUseDescriptor(BYTE* d, DWORD location) const {
    std::memset(d, 0, kBlock);
    plat::PutLe32(d + 16, 1);
    // Three information strings of 36 bytes each, between offsets 244 and 352, are left empty.
    PutRevisionId(d + 20, "*UDF LV Info", m_revision);
    PutCharspec(d + 52);
    ToDString(m_volume ? m_volume->volumeId : "", d + 116, 1);
    PutImplId(d + 352);
    MakeTag(d, 4, 512, location);
    return 512;
}

// The partition starts at block 257 and leaves out the last block of the image, hence 258. With
// 10000 blocks and no session offset it is 9742 blocks long, covering 257 to 9998. The subtraction
// is unsigned, so the blocks and the offset must add up to at least 258. A layer-jump disc takes
// the track size reported by the drive instead.
DWORD CUdfDvdBuilder::PartitionLength() const {
    if (m_jumpMode && m_jump.trackValue > 257) return m_jump.trackValue - 257;
    return static_cast<DWORD>(m_imageBytes / kBlock) + GetSessionOffset() - 258;
}

DWORD CUdfDvdBuilder::MakePartitionDescriptor(BYTE* d, DWORD location) const {
    std::memset(d, 0, kBlock);
    plat::PutLe32(d + 16, 2);
    plat::PutLe16(d + 20, 1);
    plat::PutLe16(d + 22, 0);
    PutEntityId(d + 24, 2, "+NSR02", nullptr, 0);
    // Access type 1 means read-only. The start stays at 257 even with a session offset; the length
    // from PartitionLength grows by the offset instead.
    plat::PutLe32(d + 184, 1);
    plat::PutLe32(d + 188, kPartitionStart);
    plat::PutLe32(d + 192, PartitionLength());
    PutImplId(d + 196);
    MakeTag(d, 5, 512, location);
    return 512;
}

DWORD CUdfDvdBuilder::MakeLogicalVolumeDescriptor(BYTE* d, DWORD location) const {
    std::memset(d, 0, kBlock);
    const DWORD s = GetSessionOffset();
    plat::PutLe32(d + 16, 3);
    PutCharspec(d + 20);
    ToDString(m_volume ? m_volume->volumeId : "", d + 84, 1);
    plat::PutLe32(d + 212, kBlock);
    PutRevisionId(d + 216, "*OSTA UDF Compliant", m_revision, m_domainFlagsZero ? 0 : 3);
    // This field leads readers to the file set descriptor, at partition block 0 normally and at
    // the session offset otherwise.
    if (s) PutLongAd(d + 248, kBlock, s, 0);
    else PutLongAd(d + 248, 2 * kBlock, 0, 0);
    plat::PutLe32(d + 264, 6);
    plat::PutLe32(d + 268, 1);
    PutImplId(d + 272);
    plat::PutLe32(d + 432, 2 * kBlock);
    plat::PutLe32(d + 436, s + 64);
    // One type 1 partition map of 6 bytes follows the 440 fixed bytes, naming volume 1 and
    // partition 0. That makes the 446 given to MakeTag; another map would change the table length,
    // the map count and this total.
    d[440] = 1;
    d[441] = 6;
    plat::PutLe16(d + 442, 1);
    plat::PutLe16(d + 444, 0);
    MakeTag(d, 6, 446, location);
    return 446;
}

// No allocation descriptors follow, so the descriptor ends after its 24 fixed bytes.
DWORD CUdfDvdBuilder::MakeUnallocatedSpaceDescriptor(BYTE* d, DWORD location) const {
    std::memset(d, 0, kBlock);
    plat::PutLe32(d + 16, 4);
    MakeTag(d, 7, 24, location);
    return 24;
}

DWORD CUdfDvdBuilder::MakeTerminatingDescriptor(BYTE* d, DWORD location) const {
    std::memset(d, 0, kBlock);
    MakeTag(d, 8, 512, location);
    return 512;
}

DWORD CUdfDvdBuilder::MakeIntegrityDescriptor(BYTE* d, DWORD location) const {
    std::memset(d, 0, kBlock);
    MakeTimestamp(nullptr, &m_created, d + 16);
    // Type 1 marks the volume as closed, that is, left in a consistent state.
    plat::PutLe32(d + 28, 1);
    plat::PutLe64(d + 40, 0x7FFFFFFF);
    plat::PutLe32(d + 72, 1);
    plat::PutLe32(d + 76, 46);
    // The free space is 0 because a finished read-only partition offers none; the partition size
    // follows it.
    plat::PutLe32(d + 80, 0);
    plat::PutLe32(d + 84, PartitionLength());
    BYTE* iu = d + 88;
    PutImplId(iu);
    plat::PutLe32(iu + 32, static_cast<DWORD>(m_files));
    plat::PutLe32(iu + 36, static_cast<DWORD>(m_folders) + 1);
    // These are the minimum revision to read, the minimum to write and the maximum to write. The
    // 46 bytes from the identifier to here are the implementation use length stored above.
    plat::PutLe16(iu + 40, m_revision);
    plat::PutLe16(iu + 42, m_revision);
    plat::PutLe16(iu + 44, m_revision);
    MakeTag(d, 9, 80 + 8 + 46, location);
    return 134;
}

DWORD CUdfDvdBuilder::MakeFileSetDescriptor(BYTE* d, DWORD location) const {
    std::memset(d, 0, kBlock);
    MakeTimestamp(nullptr, &m_created, d + 16);
    plat::PutLe16(d + 28, 3);
    plat::PutLe16(d + 30, 3);
    plat::PutLe32(d + 32, 1);
    plat::PutLe32(d + 36, 1);
    PutCharspec(d + 48);
    const char* volumeId = m_volume ? m_volume->volumeId : "";
    ToDString(volumeId, d + 112, 1);
    PutCharspec(d + 240);
    ToDString(volumeId, d + 304, 0);
    const char* copyright = m_volume ? m_volume->copyrightFileId : "";
    // An absent file name is written as an empty string with its ID byte, so the length is 1 and
    // not 0. The abstract name below is handled the same way.
    if (*copyright) ToDString(copyright, d + 336, 0);
    else d[336] = 8, d[367] = 1;
    const char* abstract = m_volume ? m_volume->abstractFileId : "";
    if (*abstract) ToDString(abstract, d + 368, 0);
    else d[368] = 8, d[399] = 1;
    const FileTreeNode* root = m_tree ? m_tree->GetRoot() : nullptr;
    // Without a tree the address falls back to the normal ICB start, counted from the same base as
    // IcbAddress.
    PutLongAd(d + 400, kBlock, root ? IcbAddress(root) : m_normalIcbStart - m_icbBase, m_icbPartition);
    PutRevisionId(d + 416, "*OSTA UDF Compliant", m_revision, m_domainFlagsZero ? 0 : 3);
    MakeTag(d, 256, 512, location);
    return 512;
}

DWORD CUdfDvdBuilder::MakeExtendedAttributes(BYTE* ea, DWORD tagLocation) const {
    std::memset(ea, 0, 132);
    // The implementation attributes begin right after the 24-byte header. The application
    // attributes would begin at 132, which is the end of the area, so there are none.
    plat::PutLe32(ea + 16, 24);
    plat::PutLe32(ea + 20, 132);
    MakeTag(ea, 262, 24, tagLocation);
    const WORD revision = m_revision;
    auto attribute = [revision](BYTE* a, DWORD length, DWORD iuLength, const char* id) {
        plat::PutLe32(a, 2048);
        a[4] = 1;
        plat::PutLe32(a + 8, length);
        plat::PutLe32(a + 12, iuLength);
        PutRevisionId(a + 16, id, revision);
        // The checksum is the 16-bit sum of the 48 header bytes, so it comes after the length and
        // identifier are in place. It sits in the first bytes of the implementation use area.
        WORD sum = 0;
        for (int i = 0; i < 48; ++i) sum = static_cast<WORD>(sum + a[i]);
        plat::PutLe16(a + 48, sum);
    };
    attribute(ea + 24, 52, 4, "*UDF FreeEASpace");
    attribute(ea + 76, 56, 8, "*UDF DVD CGMS Info");
    return 132;
}

DWORD CUdfDvdBuilder::MakeFileEntry(BYTE* d, FileTreeNode* n, DWORD tagLocation) const {
    std::memset(d, 0, kBlock);
    const bool folder = n->IsFolder();
    const bool earlier = n->kind == kEntryEarlierSession;
    const DWORD s = GetSessionOffset();
    d[20] = 4;
    plat::PutLe16(d + 24, 1);
    d[27] = folder ? 4 : 5;
    const bool explicitExtents = !folder && n->extra && n->extraLength >= 8;
    // The low three bits select the form of the allocation descriptors: 0 for the 8-byte short
    // form, 1 for the 16-byte long form. They must match what is written from offset 308 on.
    plat::PutLe16(d + 34, explicitExtents ? 0x231 : 0x230);
    plat::PutLe32(d + 36, 0xFFFFFFFF);
    plat::PutLe32(d + 40, 0xFFFFFFFF);
    // Owner, group and others each have five bits. Folders get read and execute (5), files read
    // only (4): 5 + (5 << 5) + (5 << 10) = 0x14A5.
    plat::PutLe32(d + 44, folder ? 0x14A5 : 0x1084);
    plat::PutLe16(d + 48, folder ? GetLinkCount(n->firstChild) : 1);
    const ULONGLONG length = folder ? DirBytes(n) : n->Size();
    plat::PutLe64(d + 56, length);
    plat::PutLe64(d + 64, (length + kBlock - 1) / kBlock);
    MakeTimestamp(&n->lastWrite, nullptr, d + 72);
    // One time of the entry serves as access, modification and attribute time.
    std::memcpy(d + 84, d + 72, 12);
    std::memcpy(d + 96, d + 72, 12);
    plat::PutLe32(d + 108, 1);
    PutImplId(d + 128);
    plat::PutLe64(d + 160, UniqueId(n));
    plat::PutLe32(d + 168, 132);
    MakeExtendedAttributes(d + 176, tagLocation);
    BYTE* ad = d + 308;
    DWORD adLength = 0;
    // The data of an entry from an earlier session is not moved by this session's offset, so its
    // block is used as it stands.
    const DWORD relocate = earlier ? 0 : s;
    if (folder) {
        plat::PutLe32(ad, static_cast<DWORD>(length));
        plat::PutLe32(ad + 4, DirDataBlock(n) - m_icbBase + (m_physicalIcbs ? s : 0));
        adLength = 8;
    } else if (explicitExtents) {
        // The extra data holds pairs of byte length and absolute block; the block is made relative
        // to the partition. The 1740 bytes left after offset 308 take at most 108 long
        // descriptors.
        const DWORD pairs = std::min<DWORD>(n->extraLength / 8, (kBlock - 308) / 16);
        for (DWORD i = 0; i < pairs; ++i) {
            PutLongAd(ad + 16 * i, plat::GetLe32(n->extra + 8 * i), plat::GetLe32(n->extra + 8 * i + 4) - kPartitionStart, 0);
        }
        adLength = pairs * 16;
    } else if (length == 0) {
        // An empty file gets one short descriptor of zero length and block, already present in the
        // cleared buffer.
        adLength = 8;
    } else if (n == m_straddler && m_jump.layer0End > n->firstBlock) {
        // The entry crossing the layer-0 end: up to it at its own block, the rest at the jump target.
        const ULONGLONG first = static_cast<ULONGLONG>(m_jump.layer0End - n->firstBlock) * kBlock;
        // If 100 blocks remain before the layer end, a file of 300000 bytes keeps 204800 there and
        // has 95200 at the jump target. The target is already a disc address, so it gets no
        // session offset.
        const std::pair<ULONGLONG, DWORD> parts[2] = {
            {std::min(first, length), n->firstBlock - kPartitionStart + relocate},
            {length > first ? length - first : 0, m_jump.jumpTarget - kPartitionStart}};
        DWORD used = 0;
        for (const auto& [bytes, block] : parts) {
            for (ULONGLONG done = 0; done < bytes && used + 8 <= kBlock - 308; done += kMaxExtent, used += 8) {
                plat::PutLe32(ad + used, static_cast<DWORD>(std::min(bytes - done, kMaxExtent)));
                plat::PutLe32(ad + used + 4, block + static_cast<DWORD>(done / kBlock));
            }
        }
        adLength = used;
    } else {
        // The top two bits of an extent length hold its type, so one extent covers at most 0x7FFFF
        // whole blocks. A file of 4294967296 bytes needs five: four full ones and a last one of
        // 8192 bytes. At most 217 short descriptors fit in the block.
        const ULONGLONG extents = (length + kMaxExtent - 1) / kMaxExtent;
        const DWORD fit = std::min<ULONGLONG>(extents, (kBlock - 308) / 8);
        for (DWORD i = 0; i < fit; ++i) {
            const ULONGLONG rest = length - i * kMaxExtent;
            plat::PutLe32(ad + 8 * i, static_cast<DWORD>(std::min(rest, kMaxExtent)));
            plat::PutLe32(ad + 8 * i + 4, n->firstBlock + i * 0x7FFFFu - kPartitionStart + relocate);
        }
        adLength = fit * 8;
    }
    plat::PutLe32(d + 172, adLength);
    const DWORD total = 176 + 132 + adLength;
    MakeTag(d, 261, total, tagLocation);
    return total;
}

void CUdfDvdBuilder::MakeDirectoryData(BYTE* buffer, FileTreeNode* folder, DWORD firstBlock) {
    DWORD pos = 0;
    auto fid = [&](BYTE characteristics, const BYTE* name, BYTE nameLength, const FileTreeNode* target,
                   DWORD uniqueId) {
        BYTE* d = buffer + pos;
        plat::PutLe16(d + 16, 1);
        d[18] = characteristics;
        d[19] = nameLength;
        PutLongAd(d + 20, kBlock, IcbAddress(target), m_icbPartition);
        // The low 32 bits of the target's unique id go into the implementation use bytes of the
        // ICB address, so this must follow PutLongAd.
        plat::PutLe32(d + 32, uniqueId);
        plat::PutLe16(d + 36, 0);
        if (nameLength) std::memcpy(d + 38, name, nameLength);
        const DWORD length = (38u + nameLength + 3) & ~3u;
        // The tag names the block in which the record begins; a record may run on into the next
        // one. The CRC covers the padding too, which must therefore be zero.
        MakeTag(d, 257, length, firstBlock + pos / kBlock);
        pos += length;
    };
    // The root has no parent and names itself.
    const FileTreeNode* parent = folder->parent ? folder->parent : folder;
    // The parent record comes first and has no name; 0x0A combines the directory bit 0x02 with the
    // parent bit 0x08.
    fid(0x0A, nullptr, 0, parent, static_cast<DWORD>(UniqueId(parent)));
    for (FileTreeNode* c = folder->firstChild; c; c = c->next) {
        BYTE name[600];
        BYTE length = 0;
        WriteEntryName(name, c, &length);
        BYTE ch = c->IsFolder() ? 0x02 : 0x00;
        if (c->attributes & kAttrHidden) ch |= 0x01;
        fid(ch, name, length, c, static_cast<DWORD>(UniqueId(c)));
    }
}
