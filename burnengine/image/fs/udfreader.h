// A small UDF volume context over a caller's block-read callback: copies of the partition,
// logical volume and anchor descriptors, the partition maps turned into block offsets
// (plain partitions and the metadata partition), tag checks, the file set descriptor and
// the root directory, and a file entry's allocation descriptors as absolute block runs.
// It reads nothing itself; every failure is a result (0/1 or none).
#pragma once

#include <vector>

#include "platform/base/types.h"

// CRC-16 (polynomial 0x1021, initial 0, not reflected) of descriptor tags.
WORD UdfCrc(const BYTE* data, size_t length);

// (buffer, absolute block, block count, user value) -> 0 on success.
typedef int (*UdfReadProc)(BYTE* buffer, DWORD block, DWORD count, void* user);

class UdfVolumeReader {
public:
    UdfVolumeReader(UdfReadProc read, void* user);
    ~UdfVolumeReader() = default;

    // Tag identifier, or 0 when the CRC length or the CRC do not match (anyTag: no checks).
    WORD CheckTag(const BYTE* descriptor, DWORD crcLength, int anyTag) const;
    const BYTE* ReadPartitionDescriptor(const BYTE* descriptor);
    const BYTE* ReadLogicalVolumeDescriptor(const BYTE* descriptor);
    const BYTE* ReadAnchor(const BYTE* descriptor);
    const BYTE* CheckFileIdentifier(const BYTE* descriptor) const;
    int GetPartitionStart(DWORD map, DWORD* block) const;
    int MapBlock(DWORD block, DWORD map, DWORD* absolute) const;
    int ReadPartitionBlocks(BYTE* buffer, DWORD block, DWORD count, DWORD map) const;
    int FindRootEntry(DWORD* absolute);
    int FindRootDirectory(const void* guard, DWORD* block);
    int ReadFileSetDescriptor(BYTE* buffer);
    // Runs of 8 bytes (length word as stored, absolute first block). Without an output
    // array answers the bytes it needs. entryLength bounds the descriptor's fields.
    int GetExtents(const BYTE* entry, DWORD entryLength, BYTE* runs, DWORD* bytes) const;
    DWORD MapCount() const { return static_cast<DWORD>(m_maps.size()); }
    DWORD CurrentPartition() const { return m_currentPartition; }

private:
    struct Map {
        int kind = 0;                // 0 plain, 1 metadata, 2 unsupported (lookups fail)
        std::vector<BYTE> raw;
        std::vector<DWORD> extents;  // plain: start, length; metadata: length, location, partition
    };
    int PartitionStartDepth(DWORD map, DWORD* block, int depth) const;

    BYTE m_partition[512];
    BYTE m_logicalVolume[440];
    BYTE m_anchor[512];
    BYTE m_integrity[80];
    std::vector<Map> m_maps;
    UdfReadProc m_read;
    void* m_user;
    DWORD m_currentPartition = 0;
};
