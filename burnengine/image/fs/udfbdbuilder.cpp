/*
 * Lays out and writes the structures of a UDF 2.50 volume whose file entries and directories lie
 * in a metadata partition, while file data stays in the physical one. WriteUdfStructures drives
 * the pass: it settles the options, has BuildLayout size the regions, assigns addresses, builds
 * the bitmaps in memory and then writes front to back up to the data start. Sizing and writing
 * share the block counts set by Lay, so a change to a region's size or order must be made on both
 * sides. A separate reader hands back metadata blocks from an existing image.
 */
#include "burnengine/image/fs/udfbdbuilder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/byteorder.h"
#include "platform/base/wintime.h"
#include "platform/kernel/fileapi.h"

using namespace udf;

namespace {

DWORD BytesToBlocks(ULONGLONG bytes) { return static_cast<DWORD>((bytes + kBlock - 1) / kBlock); }

// Bytes of a space bitmap descriptor of `bits` bits: 24-byte header and the bits.
DWORD BitmapBytes(DWORD bits) { return (bits + 7) / 8 + 24; }

const FileTreeNode* FindEntry(const FileTreeNode* folder, const char* name, bool wantFolder) {
    for (const FileTreeNode* c = folder ? folder->firstChild : nullptr; c; c = c->next)
        if (c->IsFolder() == wantFolder && CUdfDvdBuilder::CompareName(c->name, name) == 0) return c;
    return nullptr;
}

// Blocks of file entries and directory data below and including `n`.
DWORD CountMetadata(const FileTreeNode* n) {
    // One block is the node's own file entry. A folder adds its directory data in whole blocks and
    // its children's counts: a root with one block of directory data and two files gives 1 + 1 + 2
    // = 4. A node without a parent is the root and counts as a folder whatever IsFolder says.
    DWORD blocks = 1;
    if (n->IsFolder() || !n->parent) {
        blocks += BytesToBlocks(CUdfDvdBuilder::DirBytes(n));
        for (const FileTreeNode* c = n->firstChild; c; c = c->next) blocks += CountMetadata(c);
    }
    return blocks;
}

bool IsM2ts(const char* name) {
    // A null name counts as length 0, and the length test keeps the pointer arithmetic below
    // inside the string.
    const size_t n = name ? std::strlen(name) : 0;
    return n >= 5 && fs::UpperSbcs(name + n - 5) == ".M2TS";
}

// Sets the half-open range from..to, lowest bit first, so block 10 is bit 2 of byte 1. An empty or
// reversed range sets nothing. In both bitmaps a set bit means a free block.
void SetBits(BYTE* bits, DWORD from, DWORD to) {
    for (DWORD i = from; i < to; ++i) bits[i / 8] |= static_cast<BYTE>(1u << (i % 8));
}

}  // namespace

CUdfBdBuilder::CUdfBdBuilder() {
    m_revision = 0x0250;
    m_tagVersion = 3;
    m_normalIcbStart = kBdIcbStart;
    m_icbStart = kBdIcbStart;
    m_deferredFull = kBdPartitionStart;
    // Addresses inside the metadata count from two blocks before the first ICB, because the file
    // set descriptor and its terminator come first.
    m_icbBase = kBdIcbStart - 2;
    // Partition reference 1 is the metadata map, the second one in the logical volume descriptor.
    m_icbPartition = 1;
    m_physicalIcbs = false;
    m_reserveLocation = 64;
}

CUdfBdBuilder::~CUdfBdBuilder() { CloseMetadataSource(); }

// ---- sizing ---------------------------------------------------------------------------------

DWORD CUdfBdBuilder::PartitionBlocks() const {
    // Leaves out the blocks before the partition and the closing anchor, the volume's last block.
    // The partition descriptor gives an absolute start without the session offset, so the offset
    // is added to the length here.
    return static_cast<DWORD>(m_imageBytes / kBlock) - (kBdPartitionStart + 1) + GetSessionOffset();
}

// Partition-relative block of the first metadata file entry. The metadata map, the entries' tags
// and the block where WriteUdfStructures puts them have to agree on it. In a first session without
// a reserve it is 0.
DWORD CUdfBdBuilder::MetadataFileLocation() const {
    const DWORD s = GetSessionOffset();
    return s ? s : m_icbStart - kBdIcbStart;
}

// Sizes the regions from nothing on each call, so it can be repeated. On the medium they follow as
// metadata file, space bitmap, metadata bitmap, bridge area, padding and file data. A region's
// size goes into m_imageBytes, m_metaBytes and m_dataStart alike; missing one would shift the file
// data against its descriptors.
int CUdfBdBuilder::Lay(DWORD extraSpaceBitmapBlocks) {
    ClearSizes();
    m_endPadding = m_metaBitmapBlocks = m_spaceBitmapBlocks = 0;
    FileTreeNode* root = m_tree->GetRoot();
    m_tree->GetCounts(&m_folders, &m_files);
    m_dvdCount = 0;
    SumTreeSizes(root);  // file bytes and every folder's directory size
    // The two extra blocks are the file set descriptor and its terminator.
    m_usedMetaBlocks = CountMetadata(root) + 2;
    // Rounds up to whole units of 32 blocks: 70 used blocks become 96, unless the minimum asks for
    // more.
    m_metaFileBlocks = (std::max(m_usedMetaBlocks, kMinMetadataBlocks) + kBdUnit - 1) / kBdUnit * kBdUnit;
    m_metaContentStart = m_icbStart - 2;
    // ICB addresses are blocks of the metadata file, counted from its content, which moves
    // with the ICB start behind a reserve.
    m_icbBase = m_metaContentStart;
    m_dataStart = m_icbStart + m_metaFileBlocks - 2;
    m_metaBytes = static_cast<ULONGLONG>(m_dataStart) * kBlock;
    m_fileBytes += kBlock;  // the closing anchor
    m_imageBytes = m_metaBytes + m_fileBytes;
    if (m_metaBitmap) {
        m_metaBitmapBlocks = BytesToBlocks((m_metaFileBlocks + 7) / 8 + 24);
        m_imageBytes += static_cast<ULONGLONG>(m_metaBitmapBlocks) * kBlock;
        m_metaBytes += static_cast<ULONGLONG>(m_metaBitmapBlocks) * kBlock;
        m_dataStart += m_metaBitmapBlocks;
    }
    if (m_spaceBitmap) {
        const DWORD imageBlocks = static_cast<DWORD>(m_imageBytes / kBlock);
        // An image that does not reach past the partition start gets 0 bits; the plain subtraction
        // would wrap around.
        const DWORD bits = imageBlocks > kBdPartitionStart + 1 ? imageBlocks - kBdPartitionStart - 1 : 0;
        m_spaceBitmapBlocks = BytesToBlocks(BitmapBytes(bits)) + extraSpaceBitmapBlocks;
        m_imageBytes += static_cast<ULONGLONG>(m_spaceBitmapBlocks) * kBlock;
        m_metaBytes += static_cast<ULONGLONG>(m_spaceBitmapBlocks) * kBlock;
        m_dataStart += m_spaceBitmapBlocks;
    }
    int rc = AddBridgeArea();
    if (rc != 0) return rc;
    // Whole 32-block units; the padding lies between the structures and the file data, so
    // the closing anchor stays the volume's last block.
    constexpr ULONGLONG kUnitBytes = static_cast<ULONGLONG>(kBdUnit) * kBlock;
    const ULONGLONG rounded = (m_imageBytes + kUnitBytes - 1) / kUnitBytes * kUnitBytes;
    // An image of 1000 blocks rounds up to 1024 and gets 24 blocks of padding.
    m_endPadding = static_cast<DWORD>((rounded - m_imageBytes) / kBlock);
    m_metaBytes += rounded - m_imageBytes;
    m_dataStart += m_endPadding;
    m_imageBytes = rounded;
    return 0;
}

int CUdfBdBuilder::BuildLayout() {
    if (!m_tree) {
        ClearSizes();
        return fs::kErrNotFound;
    }
    int rc = Lay(0);
    // The bitmap's size was taken before the bridge and the rounding grew the volume: give
    // it another block while its bits would not fit (sound where the growth crosses a
    // bitmap block boundary; otherwise nothing changes).
    for (DWORD extra = 1; rc == 0 && m_spaceBitmap && extra < 4; ++extra) {
        // Measures the bitmap against the final, rounded image. Lay starts afresh each time, so
        // the extra blocks do not pile up: the tries add 1, 2 and then 3 to the computed size.
        const DWORD bits = static_cast<DWORD>(m_imageBytes / kBlock) - kBdPartitionStart - 1;
        if (BitmapBytes(bits) <= m_spaceBitmapBlocks * kBlock) break;
        rc = Lay(extra);
    }
    return rc;
}

int CUdfBdBuilder::AssignLocations(DirListItem* listA, DirListItem* listB, DWORD dirCount, FileListItem* files,
                                   DWORD count) {
    // Needs the final m_icbStart and m_dataStart, so BuildLayout has to run first. The file
    // entries and the space bitmap depend on the positions given here.
    AssignIcbs(listA, listB, dirCount);
    // Plain placement: every file of this session back to back from the data start.
    PlaceFiles(files, count, m_dataStart, false);
    return 0;
}

void CUdfBdBuilder::DetectDiscKind() {
    const FileTreeNode* root = m_tree->GetRoot();
    // The kind is 1 when the BDAV folder holds all three subfolders and the index file, else 3 for
    // a real-time volume, else 0. The folder structure wins over the real-time flag.
    const FileTreeNode* bdav = FindEntry(root, "BDAV", true);
    const bool isBdav = bdav && FindEntry(bdav, "CLIPINF", true) && FindEntry(bdav, "PLAYLIST", true) &&
                        FindEntry(bdav, "STREAM", true) && FindEntry(bdav, "INFO.BDAV", false);
    m_discKind = isBdav ? 1 : m_realTime ? 3 : 0;
    if (m_discKind == 0 || !m_drive) return;
    WORD profile = 0;
    DWORD tracks = 0;
    if (m_drive->GetMediumProfile(&profile, &tracks) != 0) return;
    // Each kind counts only together with its own medium profile. A match turns both bitmaps on
    // whatever was requested, and access type 4 later puts real free counts into the integrity
    // descriptor and clears the domain flags.
    if ((m_discKind == 1 && profile == 0x43) || (m_discKind == 3 && profile == 0x1A)) {
        m_metaBitmap = m_spaceBitmap = true;
        m_accessType = 4;
    }
}

// ---- descriptors ----------------------------------------------------------------------------

DWORD CUdfBdBuilder::MakeExtendedAttributes(BYTE* ea, DWORD tagLocation) const {
    const DWORD length = CUdfDvdBuilder::MakeExtendedAttributes(ea, tagLocation);
    plat::PutLe32(ea + 20, 0xFFFFFFFF);  // no application attributes
    // The tag carries checksums of the descriptor, so it has to be made again after the change
    // above.
    MakeTag(ea, 262, 24, tagLocation);
    return length;
}

DWORD CUdfBdBuilder::MakeFileEntry(BYTE* d, FileTreeNode* n, DWORD tagLocation) const {
    const DWORD base = CUdfDvdBuilder::MakeFileEntry(d, n, tagLocation);
    const bool m2ts = m_realTime && !n->IsFolder() && IsM2ts(n->name);
    if (m2ts) d[27] = 249;
    WORD flags = m_realTime ? 0x20 : 0x230;
    if (m2ts) flags |= 0x10;
    if (n->IsFolder()) {
        // The directory data lies in the metadata partition: the short descriptor stands.
        plat::PutLe16(d + 34, flags);
        MakeTag(d, 261, base, tagLocation);
        return base;
    }
    // File data lies in the physical partition: long descriptors with partition reference 0.
    constexpr DWORD kAdStart = 176 + 132;
    // The allocation descriptors follow the 176-byte fixed part and 132 bytes of extended
    // attributes. Clearing the rest of the block removes the short descriptors of the base entry
    // before long ones take their place.
    std::memset(d + kAdStart, 0, kBlock - kAdStart);
    BYTE* ad = d + kAdStart;
    DWORD adLength = 0;
    const ULONGLONG length = n->Size();
    const bool earlier = n->kind == kEntryEarlierSession;
    if (!n->IsFolder() && n->extra && n->extraLength >= 8) {
        // The extra data holds 8-byte pairs of length and absolute block, one for each extent. A
        // pair becomes a 16-byte long descriptor, and the count is capped at what fits in the
        // block.
        const DWORD pairs = std::min<DWORD>(n->extraLength / 8, (kBlock - kAdStart) / 16);
        for (DWORD i = 0; i < pairs; ++i)
            PutLongAd(ad + 16 * i, plat::GetLe32(n->extra + 8 * i), plat::GetLe32(n->extra + 8 * i + 4) - kBdPartitionStart, 0);
        adLength = pairs * 16;
    } else if (length) {
        // Files of an earlier session already carry their place on the disc; new files are
        // numbered from the start of this image and need the session offset.
        const DWORD relocate = earlier ? 0 : GetSessionOffset();
        const ULONGLONG extents = (length + kMaxExtent - 1) / kMaxExtent;
        const DWORD fit = static_cast<DWORD>(std::min<ULONGLONG>(extents, (kBlock - kAdStart) / 16));
        for (DWORD i = 0; i < fit; ++i) {
            // A file one byte longer than kMaxExtent gets two descriptors: a full one at
            // firstBlock and one of a single byte 0x7FFFF blocks further on. An empty file gets
            // none.
            const ULONGLONG rest = length - i * kMaxExtent;
            PutLongAd(ad + 16 * i, static_cast<DWORD>(std::min(rest, kMaxExtent)),
                      n->firstBlock + i * 0x7FFFFu - kBdPartitionStart + relocate, 0);
        }
        adLength = fit * 16;
    }
    // The low flag bits name the descriptor form: 1 for the long ones written here, 0 for the
    // short ones a folder keeps.
    plat::PutLe16(d + 34, flags | 1);
    plat::PutLe32(d + 172, adLength);
    const DWORD total = kAdStart + adLength;
    MakeTag(d, 261, total, tagLocation);
    return total;
}

DWORD CUdfBdBuilder::MakeMetadataFileEntry(BYTE* d, BYTE fileType, DWORD tagLocation) const {
    // A built-in hidden entry dated at the volume's creation, described by one short
    // descriptor in the physical partition.
    FileTreeNode entry{};
    entry.tag = kFileTreeNodeTag;
    entry.attributes = kAttrHidden;
    SystemTimeToFileTime(&m_created, &entry.lastWrite);
    const DWORD s = GetSessionOffset();
    ULONGLONG bytes = static_cast<ULONGLONG>(m_metaFileBlocks) * kBlock;
    // Types 250 and 251 both get this extent, so two entries describe one copy of the metadata.
    DWORD block = m_metaContentStart - kBdPartitionStart + s;
    if (fileType == 252) {
        bytes = (m_metaFileBlocks + 7) / 8 + 24;
        // The metadata bitmap lies behind the space bitmap, in the order WriteUdfStructures writes
        // them. Without a space bitmap its block count is 0 and the metadata bitmap follows the
        // metadata file directly.
        block = m_metaContentStart + m_metaFileBlocks + m_spaceBitmapBlocks - kBdPartitionStart + s;
    }
    entry.SetSize(bytes);
    // The base version is called by name, since the override would switch the entry to long
    // descriptors.
    CUdfDvdBuilder::MakeFileEntry(d, &entry, tagLocation);
    d[27] = fileType;
    plat::PutLe16(d + 34, 0x230);
    plat::PutLe16(d + 48, 0);       // link count
    plat::PutLe64(d + 160, 0);      // unique ID
    constexpr DWORD kAdStart = 176 + 132;
    std::memset(d + kAdStart, 0, kBlock - kAdStart);
    plat::PutLe32(d + kAdStart, static_cast<DWORD>(bytes));
    plat::PutLe32(d + kAdStart + 4, block);
    plat::PutLe32(d + 172, 8);
    MakeTag(d, 261, kAdStart + 8, tagLocation);
    return kAdStart + 8;
}

DWORD CUdfBdBuilder::MakeBdPartitionDescriptor(BYTE* d, DWORD location) const {
    std::memset(d, 0, kBlock);
    plat::PutLe32(d + 16, 2);
    plat::PutLe16(d + 20, 1);
    // Partition number 0, which both partition maps of the logical volume descriptor refer to.
    plat::PutLe16(d + 22, 0);
    PutEntityId(d + 24, 2, "+NSR03", nullptr, 0);
    if (m_spaceBitmap) {
        // Partition header: the unallocated space bitmap extent.
        plat::PutLe32(d + 56 + 8, m_spaceBitmapBlocks * kBlock);
        plat::PutLe32(d + 56 + 12, m_metaContentStart + m_metaFileBlocks - kBdPartitionStart);
    }
    plat::PutLe32(d + 184, m_accessType);
    plat::PutLe32(d + 188, kBdPartitionStart);
    plat::PutLe32(d + 192, PartitionBlocks());
    PutImplId(d + 196);
    MakeTag(d, 5, 512, location);
    return 512;
}

DWORD CUdfBdBuilder::MakeBdLogicalVolumeDescriptor(BYTE* d, DWORD location) const {
    std::memset(d, 0, kBlock);
    const DWORD s = GetSessionOffset();
    plat::PutLe32(d + 16, 3);
    PutCharspec(d + 20);
    ToDString(m_volume ? m_volume->volumeId : "", d + 84, 1);
    plat::PutLe32(d + 212, kBlock);
    // The value 3 sets both write-protect bits of the UDF domain; a volume with access type 4 must
    // stay writable and leaves them clear.
    const bool noDomainFlags = m_domainFlagsZero || m_accessType == 4;
    PutRevisionId(d + 216, "*OSTA UDF Compliant", m_revision, noDomainFlags ? 0 : 3);
    PutLongAd(d + 248, 2 * kBlock, 0, 1);  // the file set descriptor, first block of the metadata
    plat::PutLe32(d + 264, 6 + 64);
    plat::PutLe32(d + 268, 2);
    PutImplId(d + 272);
    // The integrity sequence extent: four blocks from 96 (the descriptor, its terminator and
    // two zero blocks up to the anchor's area).
    plat::PutLe32(d + 432, 4 * kBlock);
    plat::PutLe32(d + 436, s + 96);
    // The order of the maps gives the partition references: the 6-byte map of the physical
    // partition is 0 and the 64-byte metadata map is 1. File data uses 0, while ICBs and the file
    // set descriptor use 1, so swapping them would misdirect these addresses.
    BYTE* map = d + 440;
    map[0] = 1;
    map[1] = 6;
    plat::PutLe16(map + 2, 1);
    plat::PutLe16(map + 4, 0);
    map += 6;
    map[0] = 2;
    map[1] = 64;
    PutRevisionId(map + 4, "*UDF Metadata Partition", m_revision);
    plat::PutLe16(map + 36, 1);
    plat::PutLe16(map + 38, 0);
    const DWORD where = MetadataFileLocation();
    plat::PutLe32(map + 40, where);
    plat::PutLe32(map + 44, where + 1);
    plat::PutLe32(map + 48, m_metaBitmap ? where + 2 : 0xFFFFFFFF);
    plat::PutLe32(map + 52, kBdUnit);
    plat::PutLe16(map + 56, m_discKind == 3 ? 16 : kBdUnit);
    map[58] = 0;
    MakeTag(d, 6, 440 + 70, location);
    return 440 + 70;
}

DWORD CUdfBdBuilder::MakeBdIntegrityDescriptor(BYTE* d, DWORD location) const {
    std::memset(d, 0, kBlock);
    MakeTimestamp(nullptr, &m_created, d + 16);
    plat::PutLe32(d + 28, 1);
    plat::PutLe64(d + 40, 0x7FFFFFFF);
    plat::PutLe32(d + 72, 2);
    plat::PutLe32(d + 76, 46);
    // Two tables with one value per partition, physical first: free blocks here, sizes after them.
    // The physical count comes from BuildSpaceBitmap, which therefore runs before the descriptors
    // are written. For other access types both free counts are 0.
    plat::PutLe32(d + 80, m_accessType == 4 ? m_freePhysical : 0);
    plat::PutLe32(d + 84, m_accessType == 4 ? m_metaFileBlocks - m_usedMetaBlocks : 0);
    plat::PutLe32(d + 88, PartitionBlocks());
    plat::PutLe32(d + 92, m_metaFileBlocks);
    BYTE* iu = d + 96;
    PutImplId(iu);
    plat::PutLe32(iu + 32, static_cast<DWORD>(m_files));
    plat::PutLe32(iu + 36, static_cast<DWORD>(m_folders) + 1);
    plat::PutLe16(iu + 40, m_revision);
    plat::PutLe16(iu + 42, m_revision);
    plat::PutLe16(iu + 44, m_revision);
    MakeTag(d, 9, 80 + 16 + 46, location);
    return 80 + 16 + 46;
}

// ---- bitmaps --------------------------------------------------------------------------------

void CUdfBdBuilder::BuildSpaceBitmap(std::vector<BYTE>& out, DWORD* freeBlocks) const {
    // One bit for each block of this session from the partition start up to, but not including,
    // the closing anchor. The map starts out all in use, and only ranges known to be free are set.
    const DWORD bits = static_cast<DWORD>(m_imageBytes / kBlock) - kBdPartitionStart - 1;
    out.assign(static_cast<size_t>(m_spaceBitmapBlocks) * kBlock, 0);
    plat::PutLe32(out.data() + 16, bits);
    plat::PutLe32(out.data() + 20, (bits + 7) / 8);
    BYTE* map = out.data() + 24;
    auto freeRange = [&](DWORD from, DWORD to) { SetBits(map, std::min(from, bits), std::min(to, bits)); };
    // The metadata file entries (3 blocks), then 29 free blocks up to the metadata file;
    // the metadata file, both bitmaps and the bridge area are in use up to the end padding.
    // Behind a reserve the entries move with the ICB start; the reserve before them stays
    // in use.
    const DWORD entries = m_icbStart - kBdIcbStart;
    // Blocks 0 to 2 of the entry area stay in use, and 3 to 31 are free, the 29 named above.
    freeRange(entries + 3, entries + kBdUnit);
    const DWORD padStart = m_dataStart - m_endPadding - kBdPartitionStart;
    freeRange(padStart, padStart + m_endPadding);
    // Walks the files in list order and frees the gaps between them; this relies on ascending
    // positions. With running at 100, a file of 3 blocks at 100 moves it to 103, and the next file
    // at 105 frees 103 and 104.
    DWORD running = m_dataStart - kBdPartitionStart;
    for (DWORD i = 0; i < m_fileCount; ++i) {
        const FileTreeNode* n = m_fileList[i].entry;
        // Files outside this session's data area must not move the cursor.
        if (!n || n->kind == kEntryEarlierSession || n->firstBlock < m_dataStart) continue;
        const DWORD first = n->firstBlock - kBdPartitionStart;
        if (first > running) freeRange(running, first);
        running = std::max(running, first + static_cast<DWORD>(FileBlocks(n)));
    }
    freeRange(running, bits);
    DWORD count = 0;
    for (DWORD i = 0; i < bits; ++i) count += (map[i / 8] >> (i % 8)) & 1;
    if (freeBlocks) *freeBlocks = count;
    const DWORD location = m_metaContentStart + m_metaFileBlocks - kBdPartitionStart + GetSessionOffset();
    // The tag covers just the 24-byte header, so the two header fields have to be set before it is
    // made.
    MakeTag(out.data(), 264, 24, location);
}

void CUdfBdBuilder::BuildMetadataBitmap(std::vector<BYTE>& out) const {
    out.assign(static_cast<size_t>(m_metaBitmapBlocks) * kBlock, 0);
    plat::PutLe32(out.data() + 16, m_metaFileBlocks);
    plat::PutLe32(out.data() + 20, (m_metaFileBlocks + 7) / 8);
    // Metadata fills its file from the front, so the free part is the tail: with 70 of 96 blocks
    // used, bits 70 to 95 are set, the same 26 blocks the integrity descriptor reports.
    SetBits(out.data() + 24, m_usedMetaBlocks, m_metaFileBlocks);
    const DWORD location =
        m_metaContentStart + m_metaFileBlocks + m_spaceBitmapBlocks - kBdPartitionStart + GetSessionOffset();
    MakeTag(out.data(), 264, 24, location);
}

// ---- metadata pass --------------------------------------------------------------------------

int CUdfBdBuilder::WriteUdfStructures(HANDLE file, DirListItem* listA, DirListItem* listB, DWORD dirCount,
                                      FileListItem* files, DWORD fileCount, const QKVolumeInfo* volume,
                                      DWORD bootValue, CDriverProxy*, DWORD layerFlag) {
    if (!m_tree) return fs::kErrNotFound;
    m_volume = volume;
    m_layerFlag = layerFlag;
    if (volume && volume->useTimes) m_created = volume->creationTime;
    else GetLocalTime(&m_created);
    // Starts again from the requested settings on each run, because DetectDiscKind may raise them
    // for one medium and that must not carry over to the next.
    m_metaBitmap = m_metaBitmapRequest;
    m_spaceBitmap = m_spaceBitmapRequest;
    m_accessType = m_accessRequest;
    m_fileList = files;
    m_fileCount = fileCount;
    // Has to come before BuildLayout, since it can turn on bitmaps that take up space.
    DetectDiscKind();
    int rc = BuildLayout();
    if (rc == 0) rc = AssignLocations(listA, listB, dirCount, files, fileCount);
    std::vector<BYTE> work;
    std::vector<BYTE> spaceBitmap, metaBitmap;
    if (rc == 0) {
        // Both bitmaps are built before the first write, so running out of memory here leaves the
        // output untouched. The integrity descriptor also needs the free count.
        try {
            work.assign(6 * kBlock, 0);
            if (m_spaceBitmap) BuildSpaceBitmap(spaceBitmap, &m_freePhysical);
            if (m_metaBitmap) BuildMetadataBitmap(metaBitmap);
        } catch (...) {
            rc = fs::kErrNoMemory;
        }
    }
    // Next block to write, counted from the start of this session's image. The writing calls below
    // share it, which is why the regions must come in ascending order. Addresses stored in the
    // descriptors before the metadata add the session offset instead.
    DWORD counter = 16;
    BYTE* b = work.data();
    const DWORD s = GetSessionOffset();
    if (rc == 0) rc = WriteBridgeDescriptors(file, volume, bootValue, &counter);
    if (rc == 0) {
        static const char* const kIds[3] = {"BEA01", "NSR03", "TEA01"};
        for (const char* id : kIds) {
            MakeVolumeStructureDescriptor(b, id);
            if ((rc = WriteBlocks(file, b, 1, &counter)) != 0) break;
        }
    }
    // The main and the reserve sequence. Each is built anew, because a descriptor's tag holds its
    // own block number and a plain copy would carry the wrong one.
    for (DWORD base : {32u, 64u}) {
        if (rc == 0) rc = WriteZeroBlocks(file, base, &counter);
        if (rc != 0) break;
        std::memset(b, 0, 6 * kBlock);
        MakePrimaryVolumeDescriptor(b, base + s);
        if (m_discKind == 3) {
            // Real-time volumes mark their volume set identifier.
            const BYTE used = b[72 + 127];
            // The last byte of the 128-byte field holds the used length. With 20 bytes used, the
            // mark goes to offsets 20 to 27 and the length becomes 28. Above 119 there is no room,
            // and the identifier stays as it is.
            if (used + 8 <= 127) {
                for (int i = 0; i < 8; ++i) b[72 + used + i] = static_cast<BYTE>("HVUDFFSS"[i]);
                b[72 + 127] = static_cast<BYTE>(used + 8);
                MakeTag(b, 1, 512, base + s);
            }
        }
        MakeImplementationUseDescriptor(b + kBlock, base + 1 + s);
        MakeBdPartitionDescriptor(b + 2 * kBlock, base + 2 + s);
        MakeBdLogicalVolumeDescriptor(b + 3 * kBlock, base + 3 + s);
        MakeUnallocatedSpaceDescriptor(b + 4 * kBlock, base + 4 + s);
        MakeTerminatingDescriptor(b + 5 * kBlock, base + 5 + s);
        rc = WriteBlocks(file, b, 6, &counter);
    }
    if (rc == 0) rc = WriteZeroBlocks(file, 96, &counter);
    if (rc == 0) {
        MakeBdIntegrityDescriptor(b, 96 + s);
        MakeTerminatingDescriptor(b + kBlock, 97 + s);
        rc = WriteBlocks(file, b, 2, &counter);
    }
    if (rc == 0) rc = WriteZeroBlocks(file, 256, &counter);
    if (rc == 0) {
        // Names both descriptor sequences, 16 blocks each, from 32 and 64.
        MakeAnchor(b, 16, s + 32, 16, s + 64, 256 + s);
        rc = WriteBlocks(file, b, 1, &counter);
    }
    // The metadata file entries lie 34 blocks before the ICB start (at the partition start
    // unless a reserve moved the ICBs), where the logical volume's metadata map names them.
    if (rc == 0) rc = WriteZeroBlocks(file, kBdPartitionStart + (m_icbStart - kBdIcbStart), &counter);
    if (rc == 0) {
        const DWORD where = MetadataFileLocation();
        std::memset(b, 0, 3 * kBlock);
        MakeMetadataFileEntry(b, 250, where);
        MakeMetadataFileEntry(b + kBlock, 251, where + 1);
        DWORD blocks = 2;
        // The comma makes both the entry and the count of 3 depend on the bitmap.
        if (m_metaBitmap) MakeMetadataFileEntry(b + 2 * kBlock, 252, where + 2), blocks = 3;
        rc = WriteBlocks(file, b, blocks, &counter);
    }
    if (rc == 0) rc = WriteZeroBlocks(file, m_metaContentStart, &counter);
    if (rc == 0) {
        // These two tags count from the start of the metadata, not from the disc, so they take no
        // session offset.
        MakeFileSetDescriptor(b, 0);
        MakeTerminatingDescriptor(b + kBlock, 1);
        rc = WriteBlocks(file, b, 2, &counter);
    }
    const int maxDepth = MaxTreeDepth(m_tree->GetRoot()) + 1;
    // Writes the tree one depth at a time from the root. The sequence has to match the addresses
    // AssignIcbs handed out, or directories would point at the wrong entries.
    for (int d = 0; rc == 0 && d <= maxDepth; ++d) rc = WriteLevel(file, m_tree->GetRoot(), 0, d, &counter);
    // Fills the unused tail of the metadata file, so the bitmaps land on the blocks their
    // descriptors name.
    if (rc == 0) rc = WriteZeroBlocks(file, m_metaContentStart + m_metaFileBlocks, &counter);
    if (rc == 0 && m_spaceBitmap) rc = WriteBlocks(file, spaceBitmap.data(), m_spaceBitmapBlocks, &counter);
    if (rc == 0 && m_metaBitmap) rc = WriteBlocks(file, metaBitmap.data(), m_metaBitmapBlocks, &counter);
    if (rc == 0) rc = WriteBridgeDirectories(file, listA, listB, dirCount, &counter);
    if (rc == 0) rc = WriteZeroBlocks(file, m_dataStart, &counter);
    // The sizes always reflect the final layout, also after a failure.
    const int layout = BuildLayout();
    if (rc == 0) rc = layout;
    // The volume information belongs to the caller and is held only during this call.
    m_volume = nullptr;
    return rc;
}

// ---- metadata source --------------------------------------------------------------------------

int CUdfBdBuilder::OpenMetadataSource(const char* path) {
    CloseMetadataSource();
    m_metaSource = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // Block numbers handed out by the reader count from the ICB start, where the file pointer is
    // set below.
    m_metaCounter = 0;
    if (m_metaSource == INVALID_HANDLE_VALUE) return fs::kErrOpenImage;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(kBdIcbStart) * kBlock;
    if (!SetFilePointerEx(m_metaSource, at, nullptr, FILE_BEGIN)) {
        CloseMetadataSource();
        return fs::kErrOpenImage;
    }
    return 0;
}

int CUdfBdBuilder::ReadMetadataSource(DWORD* first, BYTE* buffer, DWORD count, DWORD* read) {
    if (m_metaSource == INVALID_HANDLE_VALUE || !buffer) return fs::kErrReadImage;
    if (first) *first = m_metaCounter;
    DWORD got = 0;
    // A short read counts as a failure. The counter then stays put although the file position may
    // have moved, so the two agree again only after reopening.
    if (!ReadFile(m_metaSource, buffer, count * kBlock, &got, nullptr) || got != count * kBlock)
        return fs::kErrReadImage;
    m_metaCounter += count;
    if (read) *read = count;
    return 0;
}

int CUdfBdBuilder::CloseMetadataSource() {
    if (m_metaSource != INVALID_HANDLE_VALUE) CloseHandle(m_metaSource);
    // Resetting the handle makes a second close harmless, which the destructor and
    // OpenMetadataSource rely on, and makes later reads fail cleanly.
    m_metaSource = INVALID_HANDLE_VALUE;
    return 0;
}
