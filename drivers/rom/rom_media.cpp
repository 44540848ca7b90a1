// Track and medium information of the reading driver for DVD and BD media, with the UDF
// volume scan that tells the used size of overwritable media; CDs go to the TOC routines.
#include <cstdlib>
#include <cstring>

#include "drivers/core/atapicmd.h"
#include "drivers/core/mmccmd.h"
#include "drivers/core/sysutil.h"
#include "drivers/core/utility.h"
#include "drivers/rom/romdrive.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

namespace {

// Walks at most this many blocks of a Main Volume Descriptor Sequence.
constexpr DWORD kMaxSequenceBlocks = 256;
// Polls of the physical format while the drive reports a medium change (one a second).
constexpr int kMediumChangeTries = 30;

// The branch a DVD/BD query runs on: the command form of its READ DISC/TRACK INFORMATION
// (retried ATAPI form, or the SCSI form once) and of its block reads.
struct Branch {
    // Borrowed for the length of one query; the branch keeps no state of its own, so its const
    // methods still issue their commands through this shared context.
    DrvSffContext* ctx;
    bool atapi;  // ATAPI command forms (also every BD query)
    bool bd;

    // The buffer must hold 32 bytes on the SCSI form. The 30-byte buffers further down are used
    // only where atapi is true.
    DWORD DiscInfo(BYTE* info) const {
        if (atapi) return RomReadDiscInfoRetry(ctx, 30, info);
        return MmcReadDiscInformation(&ctx->command, 32, info);
    }
    // The fixed 1 says that track is a track number and not a block address; 0xFF is passed this
    // way too, for the incomplete track. The length must not exceed the caller's buffer.
    DWORD TrackInfo(DWORD track, WORD length, BYTE* info) const {
        if (atapi) return RomReadTrackInfoRetry(ctx, 1, track, length, info);
        return MmcReadTrackInformation(&ctx->command, 1, track, length, info);
    }
    // READ CAPACITY reports the address of the last block, so one is added to get a count: 2295103
    // becomes 2295104. On failure *blocks is left as it was, which is why callers preset it to 0.
    DWORD Capacity(DWORD* blocks) const {
        BYTE reply[8] = {};
        DWORD rc = 0;
        if (atapi) {
            rc = AtapiReadCapacity(&ctx->command, sizeof reply, reply);
            if (rc == 0) *blocks = plat::GetBe32(reply) + 1;
            return rc;
        }
        DWORD last = 0, size = 0;
        rc = MmcReadCapacity(&ctx->command, &last, &size);
        if (rc == 0) *blocks = last + 1;
        return rc;
    }
    // The result of the query is ignored. A profile still at 0 matches none of the special cases,
    // so the general rules apply.
    WORD Profile() const {
        WORD profile = 0;
        if (atapi) RomGetProfile(ctx, &profile);
        else RomGetProfile10(ctx, &profile);
        return profile;
    }
    // One 2048-byte block; false when it cannot be read.
    bool ReadBlock(DWORD address, BYTE* block) const {
        return RomDvdBlockRead(ctx, atapi, 1, address, 1, block, 2048) == 0;
    }
    // Each run of ReadBlock calls stands between Open and Close. The loops therefore leave by
    // break or by a flag, never by return, so that Close is reached.
    void Open() const { RomDvdBlockRead(ctx, atapi, 0, 0, 1, nullptr, 2048); }
    void Close() const { RomDvdBlockRead(ctx, atapi, 2, 0, 0, nullptr, 2048); }

    bool ScanUdf(DWORD base, DWORD* end, WORD* revision = nullptr) const {
        return RomScanUdfVolume(ctx, atapi, base, end, revision);
    }
    // Blocks 0 to 18 but 16 and 17 hold nothing but zeros (unreadable ones are skipped).
    bool VolumeIsEmpty() const {
        BYTE block[2048];
        Open();
        bool empty = true;
        for (DWORD b = 0; b <= 18 && empty; ++b) {
            if (b == 16 || b == 17) continue;
            // If all 17 blocks fail to read, the volume counts as empty.
            if (!ReadBlock(b, block)) continue;
            for (BYTE v : block)
                if (v) {
                    empty = false;
                    break;
                }
        }
        Close();
        return empty;
    }
    // Block 16 can be read and holds something.
    bool HasVolumeDescriptor() const {
        BYTE block[2048];
        Open();
        bool present = false;
        if (ReadBlock(16, block))
            for (BYTE v : block)
                if (v) {
                    present = true;
                    break;
                }
        Close();
        return present;
    }
};

// Fields of a successful READ TRACK INFORMATION reply.
void FillFromTrackInfo(SffTrackInfo3* record, const BYTE* info) {
    // The start address is signed in the reply, and a negative one is clamped: 0xFFFFFF6A (-150)
    // is stored as 0. The fields below reach up to byte 27, so the reply buffer needs at least 28
    // bytes.
    LONG start = static_cast<LONG>(plat::GetBe32(info + 8));
    record->trackStart = start < 0 ? 0 : static_cast<DWORD>(start);
    record->sessionNumber = info[3];
    record->trackModeNibble = info[5] & 0x0F;
    record->dataMode = 1;
    record->freeBlocks = plat::GetBe32(info + 16);
    record->fixedPacketSize = plat::GetBe32(info + 20);
    record->trackLength = plat::GetBe32(info + 24);
}

// The one track of an overwritable medium that spans the whole disc: its length is what
// the UDF volume on it uses.
DWORD SingleTrackForm(const Branch& b, DWORD track, SffTrackInfo3* record) {
    DWORD blocks = 0;
    // A failed capacity query returns before the record is touched; OverwritableMediaInfo relies
    // on this to see a track length of 0.
    const DWORD rc = b.Capacity(&blocks);
    if (rc != 0) return rc;
    record->trackNumber = static_cast<WORD>(track);
    record->trackStart = 0;
    record->sessionNumber = 1;
    record->dataMode = 1;
    record->trackLength = blocks;
    DWORD end = 0;
    // Three outcomes: a volume gives its rounded end (1000 becomes 1009), an empty disc gives 0,
    // and a disc with other data keeps the full capacity set above.
    if (b.ScanUdf(0, &end)) record->trackLength = RomRound16Plus1(end);
    else if (b.VolumeIsEmpty()) record->trackLength = 0;
    record->layoutCode = 9;
    return 0;
}

// A drive that cannot answer READ TRACK INFORMATION: the track is what the UDF volume from
// block 0 describes, of length 0 when there is no volume, and the query succeeds.
DWORD TrackFromVolume(const Branch& b, DWORD track, SffTrackInfo3* record) {
    DWORD end = 0;
    // The result can be ignored because the scan sets end to 0 before it looks for anything. The
    // end is stored as found, without the rounding of SingleTrackForm.
    b.ScanUdf(0, &end);
    record->trackNumber = static_cast<WORD>(track);
    record->trackStart = 0;
    record->sessionNumber = 1;
    record->dataMode = 1;
    record->trackLength = end;
    record->layoutCode = 9;
    return 0;
}

// Takes the length from the best source there is: the last recorded address, else the track length
// in the reply, else the capacity of the medium. Profile 0x43 skips all this and is measured by
// its UDF volume.
DWORD BdTrackInfo(const Branch& b, DWORD track, SffTrackInfo3* record) {
    const WORD profile = b.Profile();
    if (profile == 0x43) return SingleTrackForm(b, track, record);
    BYTE info[32] = {};
    const DWORD rc = b.TrackInfo(track, sizeof info, info);
    if (rc != 0) return TrackFromVolume(b, track, record);
    record->trackNumber = static_cast<WORD>(track);
    FillFromTrackInfo(record, info);
    const DWORD lastRecorded = plat::GetBe32(info + 28);
    // The first two bytes count the bytes that follow them, so 30 or more means that the address
    // at bytes 28 to 31 was really delivered. Start 0 and last address 9999 give a length of
    // 10000.
    if (plat::GetBe16(info) >= 30 && lastRecorded != 0) record->trackLength = lastRecorded - record->trackStart + 1;
    if (record->trackLength == 0) {
        DWORD blocks = 0;
        if (b.Capacity(&blocks) == 0) record->trackLength = blocks;
    }
    record->layoutCode = 9;
    return 0;
}

// Starts from the drive's own track length and then replaces it for the profiles where the written
// volume or another reply field tells more. Where a UDF scan finds nothing, the drive's value
// stays.
DWORD DvdTrackInfo(const Branch& b, DWORD track, SffTrackInfo3* record) {
    const WORD profile = b.Profile();
    if (b.atapi && profile == 0x12) return SingleTrackForm(b, track, record);
    BYTE info[28] = {};
    DWORD rc = b.TrackInfo(track, sizeof info, info);
    if (rc != 0) return TrackFromVolume(b, track, record);
    record->trackNumber = static_cast<WORD>(track);
    FillFromTrackInfo(record, info);
    if (b.atapi && record->trackLength == 0) {
        DWORD blocks = 0;
        if (b.Capacity(&blocks) == 0) record->trackLength = blocks;
    }
    DWORD end = 0;
    if (profile == 0x1A) {
        if (b.ScanUdf(record->trackStart, &end)) record->trackLength = end;
    } else if (b.atapi && profile == 0x16) {
        // This form needs bytes 44 to 47, beyond the 28 read above, so the track is queried again.
        // A failure here is returned although the record is already partly filled.
        BYTE wide[48] = {};
        rc = b.TrackInfo(track, sizeof wide, wide);
        if (rc != 0) return rc;
        // Blocks from the track start through the address at byte 44, doubled: start 0 and address
        // 999 give 2000.
        record->trackLength = (plat::GetBe32(wide + 44) + 1 - record->trackStart) * 2;
    } else {
        const bool restricted = b.atapi ? (profile == 0x13 || profile == 0x14 || profile == 0x17 || profile == 0x53)
                                        : (profile == 0x13 || profile == 0x14);
        // Bit 0x20 of byte 6 marks a track written in packets or increments. Only then is the
        // length taken from the UDF volume, rounded up to a full group of 16 blocks.
        if (restricted && (info[6] & 0x20) && b.ScanUdf(record->trackStart, &end))
            record->trackLength = RomRound16(end);
    }
    record->layoutCode = 9;
    return 0;
}

// READ DISC STRUCTURE format 0 (physical format), waiting a bounded time while the drive
// reports that the medium may have changed. False when it cannot be read.
bool ReadPhysicalFormat(DrvSffContext* ctx, BYTE* reply) {
    for (int attempt = 0; attempt < kMediumChangeTries; ++attempt) {
        // The caller's buffer must hold 512 bytes; it is cleared on each attempt so that nothing
        // of a failed one remains.
        std::memset(reply, 0, 512);
        if (RomReadDiscStructure(&ctx->command, 0, 0, 0, 512, 0, reply) == 0) return true;
        const BYTE* s = ctx->command.senseBuffer;
        // Only sense 6/28/00, the medium change, is waited out; another error ends the loop at
        // once. The waits add up to 30 seconds at most.
        if (!plat::scsi::SenseIs(s, 6, 0x28, 0)) return false;
        drvutil::SleepMs(1000);
    }
    return false;
}

// Reads the list twice: 12 bytes, the header and one descriptor, to learn its length, then the
// whole list. Returns 0 when a read fails or no descriptor has the wanted format type.
DWORD CapacityFromFormatCapacities(DrvSffContext* ctx) {
    BYTE list[260] = {};
    if (RomReadFormatCapacities(&ctx->command, 12, list) != 0) return 0;
    // The length byte does not count the 4-byte header. Its maximum of 255 gives 259, which fits
    // the buffer.
    DWORD length = list[3] + 4u;
    if (length > sizeof list) length = sizeof list;
    std::memset(list, 0, sizeof list);
    if (RomReadFormatCapacities(&ctx->command, static_cast<WORD>(length), list) != 0) return 0;
    // Descriptors take 8 bytes: the block count in the first four, the format type in the upper
    // six bits of the fifth, so a byte of 0x98 gives 0x26. The bound keeps a truncated last
    // descriptor from being read.
    for (DWORD off = 4; off + 8 <= length; off += 8)
        if ((list[off + 4] >> 2) == 0x26) return plat::GetBe32(list + off);
    return 0;
}

// The end of the space the track can still grow into: start 100000 with 2000000 free blocks gives
// 2100000. A failed query gives 0, which callers take as no known capacity.
DWORD StartPlusFree(const Branch& b, DWORD track) {
    BYTE info[28] = {};
    if (b.TrackInfo(track, sizeof info, info) != 0) return 0;
    return plat::GetBe32(info + 8) + plat::GetBe32(info + 16);
}

}  // namespace

// Rounds up to a multiple of 16: 33 becomes 48, while 32 and 0 stay.
DWORD RomRound16(DWORD length) { return length % 16 ? length + 16 - length % 16 : length; }

// Rounds up to one more than a multiple of 16: 1 and 17 stay, 2 becomes 17 and 18 becomes 33. Zero
// is kept apart because length - 1 would wrap.
DWORD RomRound16Plus1(DWORD length) {
    if (length == 0) return 0;
    const DWORD r = (length - 1) % 16;
    return r ? length + 16 - r : length;
}

// Returns the tag identifier of a descriptor, or 0 if it is not valid, so callers just compare
// with the identifier they want. The 16 tag bytes and the 496 bytes under the CRC make 512, which
// d must hold.
WORD RomCheckUdfTag(const BYTE* d) {
    if (plat::GetLe16(d + 10) != 496) return 0;
    if (plat::GetLe16(d + 8) != drvcore::UdfCrc16(d + 16, 496)) return 0;
    return plat::GetLe16(d);
}

// Follows the anchor at block 256 of the volume to the Main Volume Descriptor Sequence and takes
// the used end from the first partition descriptor there. True means that a partition was found;
// the revision may still be 0.
bool RomScanUdfVolume(DrvSffContext* ctx, bool atapi, DWORD base, DWORD* end, WORD* revision) {
    // The bd flag can stay false for BD media too, since nothing used in the scan looks at it.
    const Branch b{ctx, atapi, false};
    *end = 0;
    if (revision) *revision = 0;
    BYTE block[2048];
    bool found = false, haveRevision = false;
    b.Open();
    // The first test keeps base + 256 from wrapping to a low address. Identifier 2 is the anchor,
    // which holds the byte length of the sequence at 16 and its location at 20.
    if (base <= 0xFFFFFFFFu - 256 && b.ReadBlock(base + 256, block) && RomCheckUdfTag(block) == 2) {
        DWORD blocks = plat::GetLe32(block + 16) / 2048;
        const DWORD location = plat::GetLe32(block + 20);
        if (blocks > kMaxSequenceBlocks) blocks = kMaxSequenceBlocks;
        for (DWORD i = 0; i < blocks; ++i) {
            // Summed in 64 bits so that a location beyond the 32-bit range ends the scan instead
            // of wrapping. Locations on the medium are relative to base.
            const unsigned long long at = static_cast<unsigned long long>(base) + location + i;
            if (at > 0xFFFFFFFFull || !b.ReadBlock(static_cast<DWORD>(at), block)) break;
            const WORD tag = RomCheckUdfTag(block);
            if (tag == 5 && !found) {
                // Partition start plus length plus one: 272 and 10000 give 10273. The sum is
                // relative to base and is capped at 0xFFFFFFFF rather than wrapped.
                const unsigned long long e = static_cast<unsigned long long>(plat::GetLe32(block + 188)) + plat::GetLe32(block + 192) + 1;
                *end = e > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(e);
                found = true;
            } else if (tag == 4 && revision && !haveRevision) {
                *revision = plat::GetLe16(block + 44);
                haveRevision = true;
            }
            // Without a revision pointer the partition alone ends the scan; otherwise both
            // descriptors are needed, in either order.
            if (found && (!revision || haveRevision)) break;
        }
    }
    b.Close();
    return found;
}

namespace {

// ---- Capacity and used end ----

DWORD DiscCapacityAtapi(const Branch& b, WORD profile) {
    BYTE physical[512];
    if (profile == 0x1A || profile == 0x1B) {
        // The high nibble of byte 5 is the disc size, where 1 means an 80 mm disc. The fixed
        // capacities make the answer independent of how much is written.
        if (ReadPhysicalFormat(b.ctx, physical)) return (physical[5] >> 4) == 1 ? 714544 : 2295104;
        BYTE info[30] = {};
        if (b.DiscInfo(info) != 0) return 0;
        // For profile 0x1A this is the two-bit background format state, 0 to 3. The 4 lies outside
        // that range and so can stand for profile 0x1B.
        const int status = profile == 0x1B ? 4 : (info[7] & 3);
        if (status == 0) return CapacityFromFormatCapacities(b.ctx);
        if (status == 4) return StartPlusFree(b, info[6]);
        DWORD blocks = 0;
        b.Capacity(&blocks);
        return blocks;
    }
    if (profile == 0x2B && ReadPhysicalFormat(b.ctx, physical)) return (physical[5] >> 4) == 1 ? 1299456 : 4173824;
    BYTE info[32] = {};
    if (b.DiscInfo(info) != 0) return 0;
    // Disc status 2 is a complete disc, to which nothing can be added; it gets 0 here, as does a
    // failed query.
    if ((info[2] & 3) != 2) return StartPlusFree(b, info[6]);
    return 0;
}

// Gives the address up to which the disc counts as used; the caller subtracts it from the
// capacity. A result of 0, also after a failed query, makes the whole capacity count as free.
DWORD UsedEnd(const Branch& b, WORD profile) {
    BYTE info[32] = {};
    if (b.DiscInfo(info) != 0) return 0;
    const int status = info[2] & 3;
    const bool lastComplete = ((info[2] >> 2) & 3) == 3;
    BYTE track[28] = {};
    // Every call overwrites the shared track buffer, so its fields are read only right after a
    // call that returned true.
    auto trackInfo = [&](DWORD number) { return b.TrackInfo(number, sizeof track, track) == 0; };
    if (profile == 0x1B || (b.atapi && profile == 0x2B)) {
        if (status != 2 && trackInfo(0xFF)) return plat::GetBe32(track + 12);
        return 0;
    }
    const bool startRule = b.atapi ? (profile == 0x11 || profile == 0x16 || profile == 0x58 ||
                                      (profile >= 0x80 && profile <= 0x82) || profile == 0x41 || profile == 0x42)
                                   : profile == 0x11;
    // Here the start of the last track is the used end. For the profile in the next rule it is the
    // next writable address at byte 12.
    if (startRule) return status != 0 && trackInfo(info[6]) ? plat::GetBe32(track + 8) : 0;
    if (b.atapi && profile == 0x51) return status != 0 && trackInfo(info[6]) ? plat::GetBe32(track + 12) : 0;
    const bool restricted = b.atapi ? (profile == 0x13 || profile == 0x14 || profile == 0x17 || profile == 0x53)
                                    : (profile == 0x13 || profile == 0x14);
    if (restricted && lastComplete && trackInfo(info[6]) && (track[6] & 0x20))
        return plat::GetBe32(track + 8) + plat::GetBe32(track + 24);
    return 0;
}

DWORD DiscCapacity(const Branch& b, WORD profile) {
    if (b.atapi) return DiscCapacityAtapi(b, profile);
    BYTE info[32] = {};
    if (b.DiscInfo(info) != 0) return 0;
    return (info[2] & 3) != 2 ? StartPlusFree(b, info[6]) : 0;
}

// Stores the low byte first: 0x0043 gives 0x43 and 0. Element 0 stays 0 because both callers clear
// the record beforehand; elements 3 and 4 carry the blank mark and the write protection.
void PutProfile(SffMediaInfo3* record, WORD profile) {
    record->mediaCatalogNumber[1] = static_cast<char>(profile & 0xFF);
    record->mediaCatalogNumber[2] = static_cast<char>(profile >> 8);
}

// The request flags are the caller's input and have to survive the clearing.
void ClearKeeping(SffMediaInfo3* record) {
    const BYTE flags = record->requestFlags;
    std::memset(record, 0, sizeof *record);
    record->requestFlags = flags;
}

// BD-RE and DVD-RAM: one session, one track over the formatted disc.
DWORD OverwritableMediaInfo(const Branch& b, WORD profile, SffMediaInfo3* record) {
    std::memset(record, 0, sizeof *record);
    record->recordValid = record->mediumPresent = 1;
    record->rewritable = 1;
    record->sessionCount = record->recordedTrackCount = 1;
    // A blank disc may answer neither: its READ DISC INFORMATION below tells.
    SffTrackInfo3 track;
    std::memset(&track, 0, sizeof track);
    SingleTrackForm(b, 1, &track);
    DWORD blocks = 0;
    b.Capacity(&blocks);
    record->totalBlocks = record->freeBlocks = blocks;
    if (track.trackLength != 0) {
        const DWORD used = track.trackStart + track.trackLength;
        // The comparison prevents an unsigned wrap when the volume claims more blocks than the
        // medium has.
        record->freeBlocks = blocks > used ? blocks - used : 0;
    } else {
        record->sessionCount = record->recordedTrackCount = 0;
    }
    // A rest of 512 blocks (1 MiB) or less counts as a full disc.
    if (record->freeBlocks <= 512) record->freeBlocks = 0;
    record->noFreeSpace = record->freeBlocks == 0 ? 1 : 0;
    PutProfile(record, profile);
    if (profile == 0x12) {
        BYTE reply[8] = {};
        if (RomReadDiscStructure(&b.ctx->command, 0, 0, 0xC0, sizeof reply, 0, reply) == 0) {
            // Bit 4 wins over bit 2: a byte of 6 gives 1, a byte of 2 gives 2. Either one makes
            // the disc read-only in the record.
            const BYTE protect = (reply[4] & 4) ? 1 : (reply[4] & 2) ? 2 : 0;
            record->mediaCatalogNumber[4] = static_cast<char>(protect);
            if (protect) {
                record->rewritable = 0;
                record->freeBlocks = 0;
            }
        }
    } else {
        BYTE info[30] = {};
        if (b.DiscInfo(info) == 0 && (info[2] & 3) == 0) {
            record->totalBlocks = record->freeBlocks = 0;
            record->sessionCount = record->recordedTrackCount = 0;
            record->mediaCatalogNumber[3] = 1;
            // A disc with status 0 is blank, not full, so the flag computed from its free blocks
            // above is taken back.
            record->noFreeSpace = 0;
        }
    }
    record->resultFlags |= 4;
    return 0;
}

// Counts tracks and sessions from the disc information, takes the total from the last recorded
// track, and then corrects total and free space for open discs and for profiles 0x1A and 0x16. The
// order matters, as the later steps overwrite the earlier values.
DWORD SequentialMediaInfo(const Branch& b, WORD profile, SffMediaInfo3* record) {
    ClearKeeping(record);
    BYTE info[32] = {};
    DWORD rc = b.DiscInfo(info);
    if (rc != 0) {
        // A drive without READ DISC INFORMATION: a ready medium is one data session.
        const DWORD ready = b.atapi ? AtapiTestUnitReady(&b.ctx->command) : DrvReadyRom(b.ctx);
        if (ready != 0) return ready;
        record->sessionCount = record->recordedTrackCount = 1;
        record->discKind = 1;
        return 0;
    }
    PutProfile(record, profile);
    record->recordValid = record->mediumPresent = 1;
    record->discKind = 0;
    record->rewritable = (info[2] & 0x10) ? 1 : 0;
    // Last session incomplete and disc still appendable.
    if (b.bd && (info[2] & 0x0C) == 4 && (info[2] & 3) == 1) record->lastSessionOpen = 1;
    // Status 0 is a blank disc: all counts stay 0 from the clearing.
    if (info[2] & 3) {
        const bool lastComplete = ((info[2] >> 2) & 3) == 3;
        // An open last session ends in a track that is not recorded yet, so it is left out: first
        // track 1, last track 3, session open gives 2.
        int tracks = static_cast<int>(info[6]) - static_cast<int>(info[3]) + 1 - (lastComplete ? 0 : 1);
        // A low nibble of 1 means an appendable disc whose last session is empty; that session is
        // not counted.
        int sessions = static_cast<int>(info[4]) - ((info[2] & 0x0F) == 1 ? 1 : 0);
        if (tracks < 1) tracks = 1;
        if (sessions < 1) sessions = 1;
        record->recordedTrackCount = static_cast<WORD>(tracks);
        record->sessionCount = static_cast<WORD>(sessions);
        record->multiSession = sessions > 1 ? 1 : 0;
        record->discKind = 1;
        record->freeBlocks = 0;
        record->noFreeSpace = 1;
        SffTrackInfo3 last;
        // Cleared first, so that a failed track query leaves start and length at 0 in the sums
        // below.
        std::memset(&last, 0, sizeof last);
        const DWORD trc = b.bd ? BdTrackInfo(b, tracks, &last) : DvdTrackInfo(b, tracks, &last);
        if (trc == 0) record->totalBlocks = last.trackStart + last.trackLength;
        if (!lastComplete) {
            record->totalBlocks = DiscCapacity(b, profile);
            const DWORD used = UsedEnd(b, profile);
            record->freeBlocks = record->totalBlocks > used ? record->totalBlocks - used : 0;
            if (record->freeBlocks) record->noFreeSpace = 0;
        }
        if (!b.bd && profile == 0x1A) {
            // A formatted disc with nothing in block 16 is reported as having no recorded track
            // and its full capacity free.
            if (!b.HasVolumeDescriptor()) {
                record->recordedTrackCount = 0;
                record->totalBlocks = record->freeBlocks = DiscCapacity(b, profile);
                return 0;
            }
            record->totalBlocks = DiscCapacity(b, profile);
            const DWORD used = last.trackStart + last.trackLength;
            record->freeBlocks = record->totalBlocks > used ? record->totalBlocks - used : 0;
            DWORD end = 0;
            WORD revision = 0;
            // With a volume on the disc, free space is kept only for revision 0x0102; another
            // revision, or none found (0), counts as full.
            if (b.atapi && b.ScanUdf(last.trackStart, &end, &revision) && revision != 0x0102) record->freeBlocks = 0;
            if (record->freeBlocks) record->noFreeSpace = 0;
        } else if (!b.bd && b.atapi && profile == 0x16) {
            BYTE boundary[12] = {};
            rc = RomReadDiscStructure(&b.ctx->command, 0, 0, 0x20, sizeof boundary, 0, boundary);
            if (rc != 0) return rc;
            // The value at byte 8 covers one of two layers, so it is doubled: 2000000 gives
            // 4000000.
            record->totalBlocks = plat::GetBe32(boundary + 8) * 2;
            record->freeBlocks = 0;
            if (!lastComplete) {
                BYTE next[28] = {};
                // The track after the last recorded one is the open one; its free block count is
                // the space left.
                if (b.TrackInfo(static_cast<DWORD>(tracks) + 1, sizeof next, next) == 0)
                    record->freeBlocks = plat::GetBe32(next + 16);
            }
        }
    }
    record->resultFlags |= 4;
    return 0;
}

enum class Kind { Bd, DvdAtapi, DvdScsi, Cd };

// BD is asked first, then DVD, and CD is what remains. A query that fails counts as a no.
Kind Dispatch(DrvSffContext* ctx) {
    const RomDriveState& rom = Rom(ctx);
    const bool scsi = rom.RomCommandPath == kRomPathScsi;
    int flag = 0;
    if ((rom.RomBdFlags & 1) && DrvSFFIsBD(ctx, &flag) == 0 && flag) return Kind::Bd;
    // Reset so that an answer left by the BD query cannot pass for the DVD one.
    flag = 0;
    if ((rom.RomQuirkFlags & RomQuirkReadsDvd) && Drv_IsDVD(ctx, &flag) == 0 && flag)
        return scsi ? Kind::DvdScsi : Kind::DvdAtapi;
    if (!scsi) {
        WORD profile = 0;
        RomGetProfile(ctx, &profile);
        // These profiles take the DVD branch even if the DVD test above did not recognise them.
        if (profile >= 0x80 && profile <= 0x82) return Kind::DvdAtapi;
    }
    return Kind::Cd;
}

}  // namespace

DWORD DrvGetTrackInfo3Rom(DrvSffContext* ctx, DWORD track, SffTrackInfo3* record) {
    if (!record) return kRomErrBadArgument;
    switch (Dispatch(ctx)) {
        case Kind::Bd: return BdTrackInfo(Branch{ctx, true, true}, track, record);
        case Kind::DvdAtapi: return DvdTrackInfo(Branch{ctx, true, false}, track, record);
        case Kind::DvdScsi: return DvdTrackInfo(Branch{ctx, false, false}, track, record);
        case Kind::Cd: break;
    }
    return RomGetCdTrackInfo(ctx, track, record);
}

DWORD DrvGetMediaInfo3Rom(DrvSffContext* ctx, SffMediaInfo3* record) {
    if (!record) return kRomErrBadArgument;
    const Kind kind = Dispatch(ctx);
    if (kind == Kind::Cd) return RomGetCdMediaInfo(ctx, record);
    // BD runs with the ATAPI forms whatever the command path; only DvdScsi uses the SCSI forms.
    const Branch b{ctx, kind != Kind::DvdScsi, kind == Kind::Bd};
    const WORD profile = b.Profile();
    // Profile 0x12 on the SCSI path is not sent here but goes through the sequential query.
    if ((kind == Kind::Bd && profile == 0x43) || (kind == Kind::DvdAtapi && profile == 0x12))
        return OverwritableMediaInfo(b, profile, record);
    return SequentialMediaInfo(b, profile, record);
}
