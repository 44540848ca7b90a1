#include "burnengine/image/fs/udfreader.h"

#include <cstring>

#include "platform/base/byteorder.h"

namespace {


struct CrcTable {
    WORD t[256];
    CrcTable() {
        for (int i = 0; i < 256; ++i) {
            WORD c = static_cast<WORD>(i << 8);
            for (int k = 0; k < 8; ++k) c = static_cast<WORD>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
            t[i] = c;
        }
    }
};

}  // namespace

WORD UdfCrc(const BYTE* data, size_t length) {
    static const CrcTable table;
    WORD crc = 0;
    for (size_t i = 0; i < length; ++i) crc = static_cast<WORD>((crc << 8) ^ table.t[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

UdfVolumeReader::UdfVolumeReader(UdfReadProc read, void* user) : m_read(read), m_user(user) {
    std::memset(m_partition, 0, sizeof m_partition);
    std::memset(m_logicalVolume, 0, sizeof m_logicalVolume);
    std::memset(m_anchor, 0, sizeof m_anchor);
    std::memset(m_integrity, 0, sizeof m_integrity);
}

WORD UdfVolumeReader::CheckTag(const BYTE* d, DWORD crcLength, int anyTag) const {
    if (!d) return 0;
    if (anyTag) return plat::GetLe16(d);
    if (plat::GetLe16(d + 10) != crcLength) return 0;
    if (plat::GetLe16(d + 8) != UdfCrc(d + 16, crcLength)) return 0;
    return plat::GetLe16(d);
}

const BYTE* UdfVolumeReader::ReadPartitionDescriptor(const BYTE* d) {
    if (CheckTag(d, 496, 0) != 5) return nullptr;
    std::memcpy(m_partition, d, 512);
    return m_partition;
}

const BYTE* UdfVolumeReader::ReadAnchor(const BYTE* d) {
    if (CheckTag(d, 496, 0) != 2) return nullptr;
    std::memcpy(m_anchor, d, 512);
    return m_anchor;
}

// The descriptor must hold its whole map table within one 2048-byte block.
const BYTE* UdfVolumeReader::ReadLogicalVolumeDescriptor(const BYTE* d) {
    if (!d) return nullptr;
    const DWORD tableLength = plat::GetLe32(d + 264);
    if (tableLength > 2048 - 440) return nullptr;
    if (CheckTag(d, tableLength + 424, 0) != 6) return nullptr;
    std::memcpy(m_logicalVolume, d, 440);
    m_maps.clear();
    const DWORD count = plat::GetLe32(d + 268);
    DWORD at = 0;
    for (DWORD i = 0; i < count && at + 2 <= tableLength; ++i) {
        const BYTE* m = d + 440 + at;
        const DWORD length = m[1];
        if (length < 6 || at + length > tableLength) break;
        Map map;
        map.raw.assign(m, m + length);
        if (m[0] == 1) {
            map.kind = 0;
            map.extents = {plat::GetLe32(m_partition + 188), plat::GetLe32(m_partition + 192)};
        } else if (m[0] == 2 && length >= 44 && std::memcmp(m + 5, "*UDF Metadata Partition", 23) == 0) {
            map.kind = 1;
            if (m_read && !m_maps.empty()) {
                BYTE block[2048];
                DWORD start = 0;
                if (GetPartitionStart(0, &start) == 0 && m_read(block, plat::GetLe32(m + 40) + start, 1, m_user) == 0 &&
                    plat::GetLe16(block) == 261 && (plat::GetLe16(block + 34) & 7) == 0) {
                    const DWORD ea = plat::GetLe32(block + 168), ad = plat::GetLe32(block + 172);
                    if (ea <= 2048 && ad <= 2048 && 176 + ea + ad <= 2048) {
                        for (DWORD k = 0; k + 8 <= ad; k += 8) {
                            const BYTE* s = block + 176 + ea + k;
                            // A zero-length descriptor ends the list; the bytes after it are
                            // stale, and taking them would map the metadata elsewhere.
                            if ((plat::GetLe32(s) & 0x3FFFFFFF) == 0) break;
                            map.extents.push_back(plat::GetLe32(s));
                            map.extents.push_back(plat::GetLe32(s + 4));
                            map.extents.push_back(plat::GetLe16(m_partition + 22));
                        }
                    }
                }
            }
        } else {
            // Sparable, virtual and unknown maps are kept but resolve nothing.
            map.kind = 2;
        }
        m_maps.push_back(std::move(map));
        at += length;
    }
    return m_logicalVolume;
}

const BYTE* UdfVolumeReader::CheckFileIdentifier(const BYTE* d) const {
    if (!d) return nullptr;
    const DWORD crcLength = ((plat::GetLe16(d + 36) + d[19] + 25) / 4) * 4;
    return CheckTag(d, crcLength, 0) == 257 ? d : nullptr;
}

int UdfVolumeReader::PartitionStartDepth(DWORD index, DWORD* block, int depth) const {
    if (index >= m_maps.size() || depth > 4) return 1;
    const Map& m = m_maps[index];
    if (m.kind == 0) {
        *block = m.extents[0];
        return 0;
    }
    if (m.kind != 1 || m.extents.empty()) return 1;
    // The metadata file is taken as one contiguous run in the physical partition: the first
    // plain map. The extent's partition number counts partition descriptors, not maps, and
    // resolving it as a map index could land on this metadata map itself.
    DWORD physical = 0;
    for (DWORD i = 0; i < m_maps.size(); ++i) {
        if (m_maps[i].kind == 0) {
            if (PartitionStartDepth(i, &physical, depth + 1) != 0) return 1;
            *block = m.extents[1] + physical;
            return 0;
        }
    }
    return 1;
}

int UdfVolumeReader::GetPartitionStart(DWORD index, DWORD* block) const {
    if (!block) return 1;
    return PartitionStartDepth(index, block, 0);
}

int UdfVolumeReader::MapBlock(DWORD block, DWORD map, DWORD* absolute) const {
    DWORD start = 0;
    if (!absolute || GetPartitionStart(map, &start) != 0) return 1;
    *absolute = block + start;
    return 0;
}

int UdfVolumeReader::ReadPartitionBlocks(BYTE* buffer, DWORD block, DWORD count, DWORD map) const {
    DWORD absolute = 0;
    if (!m_read || MapBlock(block, map, &absolute) != 0) return 1;
    return m_read(buffer, absolute, count, m_user) == 0 ? 0 : 1;
}

int UdfVolumeReader::ReadFileSetDescriptor(BYTE* buffer) {
    const DWORD block = plat::GetLe32(m_logicalVolume + 252);
    const DWORD partition = plat::GetLe16(m_logicalVolume + 256);
    if (ReadPartitionBlocks(buffer, block, 1, partition) != 0) return 1;
    return CheckTag(buffer, 496, 0) == 256 ? 0 : 1;
}

int UdfVolumeReader::FindRootEntry(DWORD* absolute) {
    BYTE fsd[2048];
    if (!absolute || ReadFileSetDescriptor(fsd) != 0) return 1;
    m_currentPartition = plat::GetLe16(m_logicalVolume + 256);
    return MapBlock(plat::GetLe32(fsd + 404), plat::GetLe16(fsd + 408), absolute);
}

int UdfVolumeReader::FindRootDirectory(const void* guard, DWORD* block) {
    DWORD entryBlock = 0;
    BYTE entry[2048];
    if (!guard || !block || FindRootEntry(&entryBlock) != 0) return 1;
    if (!m_read || m_read(entry, entryBlock, 1, m_user) != 0) return 1;
    const WORD tag = CheckTag(entry, 0, 1);
    if (tag != 261 && tag != 266) return 1;
    DWORD bytes = 0;
    if (GetExtents(entry, 2048, nullptr, &bytes) != 0 || bytes < 8) return 1;
    std::vector<BYTE> runs(bytes);
    if (GetExtents(entry, 2048, runs.data(), &bytes) != 0) return 1;
    *block = plat::GetLe32(runs.data() + 4);
    return 0;
}

int UdfVolumeReader::GetExtents(const BYTE* e, DWORD entryLength, BYTE* runs, DWORD* bytes) const {
    if (!e || !bytes) return 1;
    const WORD tag = plat::GetLe16(e);
    DWORD base, ea, ad;
    if (tag == 261) {
        if (entryLength < 176) return 1;
        ea = plat::GetLe32(e + 168);
        ad = plat::GetLe32(e + 172);
        base = 176;
    } else if (tag == 266) {
        if (entryLength < 216) return 1;
        ea = plat::GetLe32(e + 208);
        ad = plat::GetLe32(e + 212);
        base = 216;
    } else {
        return 1;
    }
    // Lengths come from the medium: they must stay inside the entry's block.
    if (ea > entryLength || ad > entryLength || base + ea + ad > entryLength) return 1;
    const BYTE* p = e + base + ea;
    const int kind = plat::GetLe16(e + 34) & 7;
    const DWORD size = kind == 0 ? 8 : kind == 1 ? 16 : 0;
    if (size == 0) return 1;
    DWORD count = 0;
    for (DWORD at = 0; at + size <= ad; at += size) {
        // A zero-length descriptor ends the list: stale bytes after it would become runs
        // at whatever blocks they name.
        if ((plat::GetLe32(p + at) & 0x3FFFFFFF) == 0) break;
        ++count;
    }
    if (!runs) {
        *bytes = count * 8;
        return 0;
    }
    if (*bytes < count * 8) return 1;
    for (DWORD i = 0; i < count; ++i) {
        const BYTE* d = p + i * size;
        DWORD absolute = 0;
        const DWORD partition = kind == 0 ? m_currentPartition : plat::GetLe16(d + 8);
        if (MapBlock(plat::GetLe32(d + 4), partition, &absolute) != 0) return 1;
        std::memcpy(runs + i * 8, d, 4);
        runs[i * 8 + 4] = static_cast<BYTE>(absolute);
        runs[i * 8 + 5] = static_cast<BYTE>(absolute >> 8);
        runs[i * 8 + 6] = static_cast<BYTE>(absolute >> 16);
        runs[i * 8 + 7] = static_cast<BYTE>(absolute >> 24);
    }
    *bytes = count * 8;
    return 0;
}
