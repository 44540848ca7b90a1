// Rewritable-medium probes: the block reader, whether the volume area holds data, where a
// UDF partition ends, and the capacity of a medium written without tracks.
#include <cstring>

#include "drivers/mmc/core/sff_dvdwrite.h"
#include "platform/base/byteorder.h"

namespace {

// Probes a rewritable medium by reading single 2048-byte blocks and judging how much of it is in
// use from what they hold. The probes first call SffReadBlocks with phase 0, which sets the block
// size, and then fetch blocks through ReadOne. ScanUdf follows the anchor to the descriptor
// sequence, and both UDF entry points are variants of it. SffGetCapacityTrack combines the
// results: a partition end replaces the capacity the drive reports, and probed blocks that hold
// nothing but zeros give length 0.
constexpr DWORD kAnchorBlock = 256;
constexpr WORD kTagAnchor = 2, kTagImplementationUse = 4, kTagPartition = 5;
constexpr WORD kDescriptorCrcLength = 496;

bool ReadOne(DrvSffContext* ctx, DWORD address, BYTE* block) {
    SffMemZero(block, 2048);
    return SffReadBlocks(ctx, 1, address, 1, block, 2048) == 0;
}

// The scan of the main volume descriptor sequence; `partitionOnly` stops at the partition.
DWORD ScanUdf(DrvSffContext* ctx, DWORD volumeStart, DWORD* outEnd, DWORD* outRevision, bool partitionOnly) {
    if (outEnd) *outEnd = 0;
    if (outRevision) *outRevision = 0;
    BYTE block[2048];
    SffReadBlocks(ctx, 0, 0, 0, nullptr, 2048);
    if (!ReadOne(ctx, volumeStart + kAnchorBlock, block) || SffCheckUdfTag(block, kDescriptorCrcLength) != kTagAnchor)
        return 0;
    const DWORD length = plat::GetLe32(block + 16), location = plat::GetLe32(block + 20);
    // Starting with revision already true lets a partitionOnly scan stop at the first partition
    // descriptor; otherwise both descriptors must be seen.
    bool partition = false, revision = partitionOnly;
    for (DWORD i = 0; i < length / 2048 && !(partition && revision); ++i) {
        if (!ReadOne(ctx, volumeStart + location + i, block)) break;
        const DWORD id = SffCheckUdfTag(block, kDescriptorCrcLength);
        if (id == kTagPartition) {
            partition = true;
            // Start plus length plus one: a partition at 257 with 1000 blocks gives 1258.
            if (outEnd) *outEnd = plat::GetLe32(block + 188) + plat::GetLe32(block + 192) + 1;
        } else if (id == kTagImplementationUse && !partitionOnly) {
            revision = true;
            if (outRevision) *outRevision = plat::GetLe16(block + 44);
        }
    }
    return partition ? 1 : 0;
}

}  // namespace

DWORD SffReadBlocks(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize) {
    if (!ctx) return kSffErrHostAdapter;
    if (phase == 0) {
        ctx->command.blockSize = 2048;
        SffSetStreamingDefault(ctx);
        return 0;
    }
    if (phase != 1 || count == 0) return 0;
    if (!buffer || count > 0xFFFF) return kSffErrNoMemory;
    DWORD rc = SffCmdRead10(&ctx->command, address, static_cast<WORD>(count), buffer);
    // After a failed run, single reads still deliver the blocks before the first bad one; if they
    // all succeed, the result is 0.
    if (rc) {
        SffSleep(500);
        for (DWORD i = 0; i < count; ++i) {
            rc = SffCmdRead10(&ctx->command, address + i, 1, buffer + static_cast<size_t>(i) * 2048);
            if (rc) break;
        }
    }
    // Blocks arrive 2048 bytes apart and are spread to 2352-byte slots from the last to the first.
    // Going forwards, slot 1 (up to byte 4704) would overwrite block 2, which still waits at 4096.
    if (blockSize == 2352) {
        for (DWORD i = count; i-- > 0;) {
            BYTE* slot = buffer + static_cast<size_t>(i) * 2352;
            std::memmove(slot + 16, buffer + static_cast<size_t>(i) * 2048, 2048);
            SffMemZero(slot, 16);
        }
    }
    return rc;
}

DWORD SffCheckUdfTag(const BYTE* tag, DWORD crcLength) {
    // The result 0 stands for an invalid tag; the limit keeps the CRC range inside the block,
    // behind the 16-byte tag.
    if (!tag || crcLength > 2048 - 16) return 0;
    if (plat::GetLe16(tag + 10) != crcLength) return 0;
    if (SffCrc16(tag + 16, static_cast<int>(crcLength)) != plat::GetLe16(tag + 8)) return 0;
    return plat::GetLe16(tag);
}

DWORD SffHasVolumeData(DrvSffContext* ctx) {
    BYTE block[2048];
    SffReadBlocks(ctx, 0, 0, 0, nullptr, 2048);
    if (!ReadOne(ctx, 16, block)) return 0;
    for (BYTE b : block)
        if (b) return 1;
    return 0;
}

DWORD SffAllBlocksZero(DrvSffContext* ctx) {
    BYTE block[2048];
    SffReadBlocks(ctx, 0, 0, 0, nullptr, 2048);
    for (DWORD a : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 18u}) {
        // Unreadable blocks are passed over, so they count as zero.
        if (!ReadOne(ctx, a, block)) continue;
        for (BYTE b : block)
            if (b) return 0;
    }
    return 1;
}

DWORD SffReadUdfAnchor(DrvSffContext* ctx, DWORD volumeStart, DWORD* outEnd, DWORD* outRevision) {
    return ScanUdf(ctx, volumeStart, outEnd, outRevision, false);
}

DWORD SffFindUdfPartitionEnd(DrvSffContext* ctx, DWORD* outEnd) { return ScanUdf(ctx, 0, outEnd, nullptr, true); }

DWORD SffGetCapacityTrack(DrvSffContext* ctx, DWORD track, SffTrackInfo3* record) {
    BYTE answer[8] = {};
    const DWORD rc = SffCmdReadCapacity(&ctx->command, answer);
    record->layoutCode = 9;
    if (rc) return rc;
    record->trackNumber = static_cast<WORD>(track);
    record->sessionNumber = 1;
    record->dataMode = 1;
    record->trackStart = 0;
    // READ CAPACITY returns the last block address, hence the one added.
    record->trackLength = plat::GetBe32(answer) + 1;
    DWORD end = 0;
    if (SffFindUdfPartitionEnd(ctx, &end)) {
        // Moves end up until end - 1 is a multiple of 16: 1258 becomes 1265. Zero is excluded
        // because end - 1 would wrap.
        if (end != 0 && (end - 1) % 16 != 0) end = end - (end - 1) % 16 + 16;
        record->trackLength = end;
    } else if (SffAllBlocksZero(ctx)) {
        record->trackLength = 0;
    }
    return 0;
}
