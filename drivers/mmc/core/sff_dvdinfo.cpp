// DVD-family medium and track information, capacities and next writable addresses, the
// retrying disc- and track-information reads the whole driver uses, and the track-at-once
// page swap of the next-writable-address question.
#include <cstring>

#include "drivers/mmc/core/sff_driver.h"
#include "drivers/mmc/core/sff_dvdram.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

namespace {

// These are tries after the first one, so a command can be sent eleven times, with about five
// seconds of sleeping in between.
constexpr int kInfoRetries = 10;
constexpr DWORD kInfoRetrySleepMs = 500;
// A drive that keeps reporting a medium change while the physical format is read gets this
// many more tries, a second apart.
constexpr int kUnitAttentionTries = 30;

// A host-adapter error with overrun status counts as an answer: the data arrived, only its length
// differed from the one asked for. Callers here zero their buffers first, so bytes that never came
// read as 0.
bool ShortTransfer(const DrvSffContext* ctx, DWORD rc) {
    return rc == kSffErrHostAdapter && ctx->command.adapterStatus == kSffHaDataOverrun;
}

// Sends once without delay, then sleeps before each further try. The cancel check sits between the
// sleep and the next send, so a cancelled operation issues no more commands. The result is 0,
// kSffErrCancelled or the error of the last try.
template <typename Send>
DWORD Retrying(DrvSffContext* ctx, Send send) {
    DWORD rc = send();
    if (rc == 0 || ShortTransfer(ctx, rc)) return 0;
    for (int i = 0; i < kInfoRetries; ++i) {
        SffSleep(kInfoRetrySleepMs);
        if (SffLoopTick(ctx)) return kSffErrCancelled;
        rc = send();
        if (rc == 0 || ShortTransfer(ctx, rc)) return 0;
    }
    // Some drive profiles ask for one more pause before the error goes back, which keeps the
    // caller's next command from following at once.
    if (SffActiveProfile().infoPauseAfterLast) SffSleep(kInfoRetrySleepMs);
    return rc;
}

WORD Profile(DrvSffContext* ctx) { return SffCurrentProfile(ctx); }

// Start + free blocks of the last track in the last session, or 0 on a complete disc.
DWORD LastTrackEnd(DrvSffContext* ctx, DWORD* out) {
    BYTE info[30] = {};
    DWORD rc = SffReadDiscInfo(ctx, sizeof(info), info);
    if (rc) return rc;
    // This returns success without touching *out, so each caller has to preset it to 0.
    if ((info[2] & 3) == 2) return 0;
    BYTE track[28] = {};
    rc = SffReadTrackInfo(ctx, 1, info[6], sizeof(track), track);
    if (rc) return rc;
    *out = plat::GetBe32(track + 8) + plat::GetBe32(track + 16);
    return 0;
}

// The blocks a volume recorded at `start` takes: the larger of the UDF partition end and
// the ISO 9660 volume space size (which counts the padding behind the files). 0 when there
// is neither.
DWORD VolumeEnd(DrvSffContext* ctx, DWORD start, DWORD* end) {
    DWORD udf = 0, revision = 0, iso = 0;
    // Clearing the value on failure keeps a half-filled answer from winning the comparison below.
    if (!SffReadUdfAnchor(ctx, start, &udf, &revision)) udf = 0;
    BYTE pvd[2048] = {};
    // The ISO 9660 primary descriptor lies 16 blocks behind the volume start, with type 1 and the
    // CD001 mark. Its size field is stored in both byte orders; bytes 80 to 83 are the
    // little-endian half, hence the assembly by hand instead of GetBe32.
    if (SffReadBlocks(ctx, 1, start + 16, 1, pvd, 2048) == 0 && pvd[0] == 1 && std::memcmp(pvd + 1, "CD001", 5) == 0)
        iso = static_cast<DWORD>(pvd[80]) | static_cast<DWORD>(pvd[81]) << 8 | static_cast<DWORD>(pvd[82]) << 16 |
              static_cast<DWORD>(pvd[83]) << 24;
    *end = udf > iso ? udf : iso;
    // This is a found flag and not an error code: 1 means that *end is usable.
    return *end != 0 ? 1 : 0;
}

// A restricted-overwrite track that a full format spread over the whole disc says nothing of
// what is recorded on it. Its recorded length is then that of the volume at its start, raised
// to whole packets, or 0 when nothing is recorded; false when the track is not such a track,
// or holds data of no volume to measure (which is then not written over).
bool WholeDiscRecordedLength(DrvSffContext* ctx, WORD profile, DWORD start, DWORD size, DWORD* length) {
    if (profile != 0x13) return false;
    const DWORD whole = SffGetQuickFormatCapacity(ctx);
    // A capacity of 0 means that the drive listed none. A track that ends short of the whole
    // capacity was not spread over the disc, so its own length can be believed.
    if (whole == 0 || start + size < whole) return false;
    DWORD end = 0;
    // The length is rounded up to a multiple of 16 blocks: an end of 1000 gives 1008, and 1008
    // stays as it is.
    if (VolumeEnd(ctx, start, &end)) {
        *length = (end + 15) & ~15u;
        return true;
    }
    // On false, *length is left alone. SffGetDvdNextWritable relies on that: it presets the full
    // track size, and so places the next address behind unmeasured data.
    if (SffHasVolumeData(ctx)) return false;
    *length = 0;
    return true;
}

}  // namespace

// Capacity from READ CAPACITY as a track record (the drives that only know that).
DWORD SffCapacityOnlyTrack(DrvSffContext* ctx, DWORD track, SffTrackInfo3* record) {
    BYTE answer[8] = {};
    DWORD rc = SffCmdReadCapacity(&ctx->command, answer);
    if (rc) return rc;
    // READ CAPACITY answers with the address of the last block, so one is added to get a count:
    // 999 means 1000 blocks.
    record->trackLength = plat::GetBe32(answer) + 1;
    record->trackNumber = static_cast<WORD>(track);
    record->trackStart = 0;
    record->sessionNumber = 1;
    record->trackModeNibble = 0;
    record->dataMode = 1;
    return 0;
}

// Success includes an overrun, so the buffer should be zeroed before the call; fields the drive
// did not send then read as 0.
DWORD SffReadDiscInfo(DrvSffContext* ctx, WORD length, BYTE* buffer) {
    return Retrying(ctx, [&] { return SffCmdReadDiscInfo(&ctx->command, buffer, length); });
}

// Address type 1, which the callers here pass, makes the number a track number. Retries and
// overruns are handled as in SffReadDiscInfo.
DWORD SffReadTrackInfo(DrvSffContext* ctx, BYTE addressType, DWORD number, WORD length, BYTE* buffer) {
    return Retrying(ctx, [&] { return SffCmdReadTrackInfo(&ctx->command, addressType, number, buffer, length); });
}

// Reads the track record from the drive, then corrects its length by profile, because on
// rewritable media the reported length can be that of the formatted area and not of the data.
// Profile 0x12 and a few drive types take their own route and never reach the track information
// read.
DWORD SffGetDvdTrackInfo(DrvSffContext* ctx, DWORD track, SffTrackInfo3* record) {
    const WORD profile = Profile(ctx);
    DWORD rc = 0;
    if (profile == 0x12) return SffGetCapacityTrack(ctx, track, record);
    if (SffTypeIn(ctx->driveType, {40, 99, 100, 113})) {
        // A failed READ CAPACITY is reported: answering 0 would describe an empty track as read.
        rc = SffCapacityOnlyTrack(ctx, track, record);
        if (rc == 0) record->layoutCode = 9;
        return rc;
    }
    BYTE info[48] = {};
    rc = SffReadTrackInfo(ctx, 1, track, 28, info);
    if (rc) return rc;
    record->dataMode = 1;
    record->sessionNumber = info[3];
    record->trackModeNibble = info[5] & 0x0F;
    DWORD start = plat::GetBe32(info + 8);
    // A start with the top bit set would be a negative address and is recorded as 0.
    record->trackStart = start & 0x80000000u ? 0 : start;
    record->freeBlocks = plat::GetBe32(info + 16);
    record->fixedPacketSize = plat::GetBe32(info + 20);
    record->trackLength = plat::GetBe32(info + 24);
    // A length of 0 is replaced by the medium's capacity. If that read fails too, the 0 stays and
    // the call still goes on.
    if (record->trackLength == 0) {
        BYTE answer[8] = {};
        if (SffCmdReadCapacity(&ctx->command, answer) == 0) record->trackLength = plat::GetBe32(answer) + 1;
    }
    DWORD end = 0, revision = 0;
    // For DVD+RW the end found through the UDF anchor replaces the reported length; without an
    // anchor the reported length stands.
    if (profile == 0x1A) {
        if (SffReadUdfAnchor(ctx, record->trackStart, &end, &revision)) record->trackLength = end;
    } else if (profile == 0x16) {
        // The first read asked for 28 bytes only, and the address needed here is at byte 44, so
        // the track is read again at full length. The length is twice the span up to that address:
        // start 0 and address 999 give 2000 blocks.
        rc = SffReadTrackInfo(ctx, 1, track, 48, info);
        if (rc) return rc;
        record->trackLength = 2 * (plat::GetBe32(info + 44) - record->trackStart + 1);
    } else if (SffTypeIn(profile, {0x13, 0x14, 0x17, 0x53})) {
        DWORD length = 0;
        // The whole-disc measure goes first because it may rightly answer 0 for a formatted but
        // empty track. Only when it declines is the UDF anchor tried, and if that fails too the
        // drive's length is kept.
        if ((info[6] & 0x20) &&
            WholeDiscRecordedLength(ctx, profile, record->trackStart, record->trackLength, &length))
            record->trackLength = length;
        else if ((info[6] & 0x20) && SffReadUdfAnchor(ctx, record->trackStart, &end, &revision))
            record->trackLength = (end + 15) & ~15u;
    }
    record->layoutCode = 9;
    return 0;
}

DWORD SffGetDvdRamMediaInfo(DrvSffContext* ctx, SffMediaInfo3* record) {
    SffClearKeepingRequest(record);
    record->recordValid = record->mediumPresent = record->rewritable = 1;
    record->recordedTrackCount = record->sessionCount = 1;
    SffTrackInfo3 track = {};
    DWORD rc = SffGetCapacityTrack(ctx, 1, &track);
    if (rc == 0) {
        BYTE answer[8] = {};
        rc = SffCmdReadCapacity(&ctx->command, answer);
        if (rc == 0) {
            DWORD c = plat::GetBe32(answer) + 1;
            record->totalBlocks = record->freeBlocks = c;
            if (track.trackLength != 0) {
                // A session behind the volume starts one block before its recorded length, or
                // further on to keep the volume's closing anchor: the blocks it passes over
                // are not free either.
                const DWORD passed = SffDvdRamSessionStart(ctx, track.trackLength) - (track.trackLength - 1);
                // With start 0 and length 1000, a session starting at 999 passes over nothing and
                // 1000 blocks are used; one starting at 1003 passes over 4, and 1004 are used.
                DWORD used = track.trackStart + track.trackLength + passed;
                record->freeBlocks = c > used ? c - used : 0;
            } else {
                // A track length of 0 means nothing is recorded: the counts set above are taken
                // back, and the whole capacity stays free.
                record->recordedTrackCount = record->sessionCount = 0;
            }
        }
        // A remainder of 512 blocks or fewer is reported as no space at all.
        if (record->freeBlocks < 513) record->freeBlocks = 0;
        // A write-protected medium (cartridge 1, persistent 2) takes nothing more.
        const DWORD protect = DrvSFFIsDVDRamHardProtect(ctx);
        // For this profile the byte carries the protection code; for the others
        // SffFillFromDiscInfo puts byte 7 of the disc information there.
        record->mediaCatalogNumber[0] = static_cast<char>(protect);
        if (protect) record->rewritable = record->freeBlocks = 0;
        WORD profile = Profile(ctx);
        SffPutRecordProfile(record, profile);
    }
    if (record->freeBlocks == 0) record->noFreeSpace = 1;
    return rc;
}

// Works in layers: disc information gives the basic flags, the last recorded track gives a first
// total, and the blocks after it overwrite total and free space for the profiles that need it.
// Their order matters, since a later block replaces what an earlier one stored.
DWORD SffGetDvdMediaInfo(DrvSffContext* ctx, SffMediaInfo3* record) {
    const WORD profile = Profile(ctx);
    if (profile == 0x12) return SffGetDvdRamMediaInfo(ctx, record);
    SffClearKeepingRequest(record);
    BYTE info[30] = {};
    DWORD rc = SffReadDiscInfo(ctx, sizeof(info), info);
    if (rc) return rc;
    SffFillFromDiscInfo(record, info, profile);
    // Bits 2 and 3 hold the state of the last session, and 3 means complete. Bits 0 and 1, tested
    // below, hold the disc state, where 0 is blank.
    const bool lastSessionComplete = ((info[2] >> 2) & 3) == 3;
    if ((info[2] & 3) && profile == 0x1A && !SffHasVolumeData(ctx)) {
        // A formatted DVD+RW with nothing in the volume area: all of it is free.
        DWORD capacity = 0;
        rc = SffGetDvdCapacity(ctx, &capacity);
        record->recordedTrackCount = 0;
        record->freeBlocks = record->totalBlocks = capacity;
        return rc;
    }
    if (info[2] & 3) {
        // This also sets the free space to 0 and marks the disc full, so every branch below that
        // finds room has to store the number itself.
        const DWORD lastTrack = SffCountRecorded(record, info);
        SffTrackInfo3 track = {};
        rc = SffGetDvdTrackInfo(ctx, lastTrack, &track);
        if (rc) {
            record->resultFlags |= kSffMediaComplete;
            return rc;
        }
        record->totalBlocks = track.trackStart + track.trackLength;
        // Drive type 99 got its track from READ CAPACITY alone, so the total just computed is all
        // that is reported for it.
        if (ctx->driveType != 99) {
            if (!lastSessionComplete) {
                DWORD total = 0, next = 0;
                rc = SffGetDvdCapacity(ctx, &total);
                // For this profile the figure from SffGetDvdCapacity is replaced:
                // DrvSFFGetFreeAreaDVDmR resets the total and fills it again.
                if (profile == 0x11) rc = DrvSFFGetFreeAreaDVDmR(ctx, &total);
                record->totalBlocks = total;
                rc = SffGetDvdNextWritable(ctx, &next);
                record->freeBlocks = total > next ? total - next : 0;
                if (total != next) record->noFreeSpace = 0;
            }
            // These profiles can still take data behind a complete session, because a track with
            // bit 0x20 set can grow up to the quick-format capacity.
            if (lastSessionComplete && SffTypeIn(profile, {0x13, 0x14, 0x17, 0x53})) {
                BYTE last[28] = {};
                rc = SffReadTrackInfo(ctx, 1, lastTrack, sizeof(last), last);
                if (rc == 0 && (last[6] & 0x20)) {
                    record->totalBlocks = SffGetQuickFormatCapacity(ctx);
                    DWORD used = track.trackStart + track.trackLength;
                    record->freeBlocks = record->totalBlocks > used ? record->totalBlocks - used : 0;
                    if (record->freeBlocks) record->noFreeSpace = 0;
                    if (profile == 0x53) {
                        DWORD current = 0;
                        SffReadFeature52(ctx, &current);
                        // Here the unused part is cut off the total instead of being offered:
                        // total 5000 with 3000 used becomes total 3000 with nothing free.
                        if ((info[7] & 3) == 0) {
                            record->totalBlocks -= record->freeBlocks;
                            record->noFreeSpace = 1;
                            record->freeBlocks = 0;
                        }
                    }
                }
            }
            if (profile == 0x1A) {
                DWORD capacity = 0;
                rc = SffGetDvdCapacity(ctx, &capacity);
                record->totalBlocks = capacity;
                DWORD used = track.trackStart + track.trackLength;
                record->freeBlocks = capacity > used ? capacity - used : 0;
                DWORD end = 0, revision = 0;
                // An anchor with a revision other than 258 means nothing can be added. With
                // revision 258, or with no anchor, the difference computed above stays.
                if (SffReadUdfAnchor(ctx, track.trackStart, &end, &revision) && revision != 258)
                    record->freeBlocks = 0;
                if (record->freeBlocks) record->noFreeSpace = 0;
            }
            if (profile == 0x16) {
                BYTE boundary[12] = {};
                // The value at byte 8 covers one layer, so it is doubled for the total. Free space
                // comes from the track behind the last recorded one, which is there only while the
                // last session is open.
                rc = SffCmdReadDiscStructure(&ctx->command, 0, 0, 0x20, 0, boundary, sizeof(boundary));
                if (rc) return rc;
                record->totalBlocks = 2 * plat::GetBe32(boundary + 8);
                record->freeBlocks = 0;
                if (!lastSessionComplete) {
                    BYTE next[28] = {};
                    rc = SffReadTrackInfo(ctx, 1, lastTrack + 1, sizeof(next), next);
                    if (rc == 0) record->freeBlocks = plat::GetBe32(next + 16);
                }
            }
        }
    }
    // SffCountRecorded never leaves a count below 1, so a 0 here belongs to a disc it was not
    // called for. All of its capacity is free.
    if (record->recordedTrackCount == 0) {
        DWORD capacity = 0;
        rc = SffGetDvdCapacity(ctx, &capacity);
        record->freeBlocks = record->totalBlocks = capacity;
    }
    record->resultFlags |= kSffMediaComplete;
    return rc;
}

// Returns 1 when the structure was read and 0 otherwise, not an error code. The optional output is
// 1 for an 80 mm disc and is written only on success.
DWORD SffReadDvdPhysicalInfo(DrvSffContext* ctx, DWORD* out80mm) {
    BYTE answer[512];
    for (int i = 0; i <= kUnitAttentionTries; ++i) {
        SffMemZero(answer, sizeof(answer));
        DWORD rc = SffCmdReadDiscStructure(&ctx->command, 0, 0, 0x00, 0, answer, sizeof(answer));
        if (rc == 0) {
            if (out80mm) *out80mm = (answer[5] >> 4) == 1 ? 1 : 0;
            return 1;
        }
        const BYTE* sense = ctx->command.senseBuffer;
        // Only a unit attention for a changed medium (sense 6/28/00) is worth waiting for; any
        // other failure ends the loop at once.
        if (rc != kSffErrCheckCondition || !plat::scsi::SenseIs(sense, 6, 0x28, 0)) return 0;
        SffSleep(1000);
        if (SffLoopTick(ctx)) return 0;
    }
    return 0;
}

// Several paths return 0 with *out still 0, for example when disc information cannot be read on
// 0x1A or 0x1B. Callers therefore have to look at the number as well as the result.
DWORD SffGetDvdCapacity(DrvSffContext* ctx, DWORD* out) {
    *out = 0;
    const WORD profile = Profile(ctx);
    DWORD small = 0;
    if (profile == 0x1A || profile == 0x1B) {
        if (SffReadDvdPhysicalInfo(ctx, &small)) {
            *out = small ? 714544 : 2295104;
            return 0;
        }
        BYTE info[30] = {};
        if (SffReadDiscInfo(ctx, sizeof(info), info)) return 0;
        DWORD s = info[7] & 3;
        // The drive's state has two bits, so 4 cannot come from it. It serves as a marker that
        // sends these cases to the track information below.
        if (profile == 0x1B || (ctx->driveType == 146 && s == 0)) s = 4;
        if (s == 0) {
            DWORD blocks = 0;
            DWORD rc = SffGetFormatCapacity(ctx, 0x26, &blocks);
            if (rc == 0) *out = blocks;
            // A drive that lists no such format is not treated as an error; the capacity is then
            // 0.
            return rc == kSffErrNoFormatCapacity ? 0 : rc;
        }
        if (s == 4) {
            // Start and free blocks of the last track in the last session, also on a closed disc.
            BYTE track[28] = {};
            if (SffReadTrackInfo(ctx, 1, info[6], sizeof(track), track) == 0)
                *out = plat::GetBe32(track + 8) + plat::GetBe32(track + 16);
            return 0;
        }
        return DrvSFFGetCapacity(ctx, out);
    }
    if (profile == 0x2B) {
        if (ctx->driveType == 167) {
            DWORD end = 0;
            if (LastTrackEnd(ctx, &end) == 0) *out = end;
            return 0;
        }
        if (SffReadDvdPhysicalInfo(ctx, &small)) {
            *out = small ? 1299456 : 4173824;
            return 0;
        }
    }
    // The write parameters are set before the drive is asked about its tracks, and a failure to
    // set them is ignored. A 0x2B disc whose physical information could not be read also arrives
    // here.
    if (!SffTypeIn(profile, {0x51, 0x52, 0x53, 0x58, 0x5A})) SffSetWriteParamsTrack(ctx, 0, 0);
    DWORD end = 0;
    DWORD rc = LastTrackEnd(ctx, &end);
    if (rc == 0) *out = end;
    return rc;
}

// Each profile group picks its own track and field. A result of 0 with *out 0 can mean an empty
// disc, a closed one, or a profile with no rule here, such as 0x1A.
DWORD SffGetDvdNextWritable(DrvSffContext* ctx, DWORD* out) {
    *out = 0;
    const WORD profile = Profile(ctx);
    BYTE info[30] = {};
    BYTE track[28] = {};
    DWORD rc = 0;
    if (profile == 0x1B || profile == 0x2B) {
        rc = SffReadDiscInfo(ctx, sizeof(info), info);
        if (rc || (info[2] & 3) == 2) return rc;
        // Track number 0xFF asks for the open track, whichever number it has; bytes 12 to 15 of
        // the answer are its next writable address.
        rc = SffReadTrackInfo(ctx, 1, 0xFF, sizeof(track), track);
        if (rc) {
            // These drives refuse the question, and their refusal is passed on as success with
            // address 0.
            if (ctx->driveType == 158 || (ctx->driveType == 166 && SffProductAt(ctx, 12, "H652D"))) return 0;
            return rc;
        }
        *out = plat::GetBe32(track + 12);
        return 0;
    }
    if (SffTypeIn(profile, {0x11, 0x16, 0x58, 0x80, 0x81, 0x82, 0x51})) {
        rc = SffReadDiscInfo(ctx, sizeof(info), info);
        if (rc || (info[2] & 3) == 0) return rc;
        // For 0x51 the next writable address at byte 12 is used; the other profiles take the start
        // of the last track at byte 8.
        rc = SffReadTrackInfo(ctx, 1, info[6], sizeof(track), track);
        if (rc) return rc;
        *out = plat::GetBe32(track + (profile == 0x51 ? 12 : 8));
        return 0;
    }
    if (SffTypeIn(profile, {0x13, 0x14, 0x17, 0x53})) {
        rc = SffReadDiscInfo(ctx, sizeof(info), info);
        if (rc || ((info[2] >> 2) & 3) != 3) return rc;
        rc = SffReadTrackInfo(ctx, 1, info[6], sizeof(track), track);
        if (rc) return rc;
        if (!(track[6] & 0x20)) return 0;
        const DWORD start = plat::GetBe32(track + 8), size = plat::GetBe32(track + 24);
        DWORD length = size;
        // The result is ignored on purpose, since the preset size stands when the track cannot be
        // measured. Start 0 with a volume ending at 1000 gives address 1008.
        WholeDiscRecordedLength(ctx, profile, start, size, &length);
        *out = start + length;
        return 0;
    }
    return 0;
}

DWORD SffGetFormatCapacity(DrvSffContext* ctx, BYTE formatType, DWORD* out) {
    BYTE list[260] = {};
    // The first 12 bytes serve to learn the list length in byte 3; the second read fetches
    // everything. The length is at most 255 + 4 = 259, which fits the buffer.
    DWORD rc = SffCmdReadFormatCapacities(&ctx->command, list, 12);
    if (rc) return rc;
    DWORD length = list[3] + 4u;
    rc = SffCmdReadFormatCapacities(&ctx->command, list, static_cast<WORD>(length));
    if (rc) return rc;
    if (list[3] < 8) return kSffErrNoFormatCapacity;
    // The header's list length counts the capacity descriptor too; every 8-byte descriptor
    // after the header is looked at.
    for (DWORD at = 4; at + 8 <= length && at + 8 <= sizeof(list); at += 8) {
        // The format type sits in the upper six bits of byte 4, so type 0x26 appears as 0x98. The
        // first match decides, and a match with 0 blocks counts as missing.
        if ((list[at + 4] >> 2) != formatType) continue;
        DWORD blocks = plat::GetBe32(list + at);
        if (blocks == 0) return kSffErrNoFormatCapacity;
        if (out) *out = blocks;
        return 0;
    }
    return kSffErrNoFormatCapacity;
}

// Returns the block count itself, so 0 stands for a failed command as well as for a missing
// descriptor.
DWORD SffGetQuickFormatCapacity(DrvSffContext* ctx) {
    BYTE list[260] = {};
    if (SffCmdReadFormatCapacities(&ctx->command, list, 12)) return 0;
    DWORD length = list[3] + 4u;
    if (SffCmdReadFormatCapacities(&ctx->command, list, static_cast<WORD>(length))) return 0;
    // The whole byte is compared here: 0x54 is format type 0x15 with both low bits clear.
    for (DWORD at = 4; at + 8 <= length && at + 8 <= sizeof(list); at += 8)
        if (list[at + 4] == 0x54) return plat::GetBe32(list + at);
    return 0;
}

// Hands back the address at which the writable area ends, not an amount of free space;
// SffGetDvdMediaInfo subtracts the next writable address from it. The two plus-format branches use
// fixed sizes without asking for track information.
DWORD DrvSFFGetFreeAreaDVDmR(DrvSffContext* ctx, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    *out = 0;
    const WORD profile = Profile(ctx);
    if (profile == 0x1A || profile == 0x1B) {
        *out = 2295104;
        return 0;
    }
    if (profile == 0x2B) {
        *out = 4590208;
        return 0;
    }
    SffSetWriteParamsDvdMinus(ctx);
    return LastTrackEnd(ctx, out);
}

// Callers add this to 60, so the longest page transfer is 64 bytes. That is exactly the work
// buffer in SffSwapTaoWriteParams, which must grow if this value does.
DWORD SffModePageExtraLength(const DrvSffContext* ctx) {
    return SffTypeIn(ctx->driveType, {7, 30, 54, 70, 101}) ? 4 : 0;
}

// With set nonzero a track-at-once page is built and sent; with set 0 savedPage goes back to the
// drive. The buffer must hold 60 bytes plus SffModePageExtraLength, with the page itself starting
// behind the 8-byte header.
DWORD SffSwapTaoWriteParams(DrvSffContext* ctx, BYTE* savedPage, DWORD set) {
    const WORD length = static_cast<WORD>(60 + SffModePageExtraLength(ctx));
    BYTE* page = savedPage + 8;
    if (!set) {
        // The header's length fields are reserved in MODE SELECT, so they are cleared along with
        // the rest; byte 2 is left as it was. The caller's buffer is changed in place.
        for (int i : {0, 1, 3, 4, 5, 6, 7}) savedPage[i] = 0;
        for (int i : {5, 6, 7, 9, 16, 30, 32, 45, 47}) page[i] = 0;
        return SffCmdModeSelect10(&ctx->command, SffTypeModePageQuirk(ctx->driveType) ? 1 : 0, savedPage, length);
    }
    BYTE work[64] = {};
    DWORD rc = SffCmdModeSense10(&ctx->command, 0x05, work, length);
    if (rc) return rc;
    SffMemCopy(work, savedPage, length);
    BYTE* p = work + 8;
    for (int i : {0, 1, 3, 4, 5, 6, 7}) work[i] = 0;
    // Storing the whole byte selects track-at-once and also clears the flag bits that share it,
    // test write among them.
    p[2] = 0x01;
    const bool typeBytes = !SffActiveProfile().plainTaoQuestionPage;
    // These drives want their own track-mode and block-type bytes; a profile with
    // plainTaoQuestionPage set skips such exceptions.
    if (typeBytes && SffTypeIn(ctx->driveType, {18, 26, 47, 64, 108, 146})) {
        p[3] = 0xC4;
        p[4] = 0x08;
    }
    if (typeBytes && ctx->driveType == 159 && SffProductAt(ctx, 11, "8515S")) p[3] = 0x04;
    for (int i : {5, 6, 7, 8, 9, 16, 30, 32, 45, 47}) p[i] = 0;
    rc = SffCmdModeSelect10(&ctx->command, 0, work, length);
    if (rc == 0) return 0;
    // A refused page is sent once more with common values in these two bytes, and only that second
    // result is reported.
    p[3] = 0x04;
    p[4] = 0x08;
    return SffCmdModeSelect10(&ctx->command, 0, work, length);
}

DWORD SffGetWritableEnd(DrvSffContext* ctx, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    *out = 0;
    SffSetWriteParamsDvd(ctx, 0, 0);
    return LastTrackEnd(ctx, out);
}

// Gives a block address: the end of the recorded track for 0x43, the start of the last track for
// 0x41 and 0x42. A blank disc or another profile yields 0 with success.
DWORD SffGetBdFreeBlocks(DrvSffContext* ctx, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    *out = 0;
    const WORD profile = Profile(ctx);
    if (profile == 0x43) {
        SffTrackInfo3 track = {};
        const DWORD rc = SffGetCapacityTrack(ctx, 1, &track);
        if (rc == 0) *out = track.trackStart + track.trackLength;
        return rc;
    }
    if (profile != 0x41 && profile != 0x42) return 0;
    BYTE info[30] = {};
    DWORD rc = SffReadDiscInfo(ctx, sizeof(info), info);
    if (rc || (info[2] & 3) == 0) return rc;
    BYTE track[28] = {};
    rc = SffReadTrackInfo(ctx, 1, info[6], sizeof(track), track);
    if (rc == 0) *out = plat::GetBe32(track + 8);
    return rc;
}

DWORD SffGetUsedBlocks(DrvSffContext* ctx, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    *out = 0;
    // The write-parameters page is read once more first (its content is not used here).
    BYTE page[64 + 8] = {};
    SffReadWritePage(ctx, page, static_cast<WORD>(60 + SffModePageExtraLength(ctx)));
    BYTE info[30] = {};
    DWORD rc = SffReadDiscInfo(ctx, sizeof(info), info);
    if (rc || (info[2] & 3) == 2) return rc;
    // The last track of the last session: where it starts plus what is still free in it.
    const DWORD last = static_cast<DWORD>(info[11]) << 8 | info[6];
    BYTE track[28] = {};
    // The track number is joined from two bytes, so numbers above 255 work: high byte 1 and low
    // byte 2 give track 258.
    rc = SffReadTrackInfo(ctx, 1, last, sizeof(track), track);
    if (rc == 0) *out = plat::GetBe32(track + 8) + plat::GetBe32(track + 16);
    return rc;
}

void SffFillFromDiscInfo(SffMediaInfo3* record, const BYTE* info, WORD profile) {
    record->mediaCatalogNumber[0] = static_cast<char>(info[7]);
    SffPutRecordProfile(record, profile);
    record->recordValid = record->mediumPresent = 1;
    record->discKind = 0;
    record->rewritable = info[2] & 0x10 ? 1 : 0;
}

// Returns the number of the last recorded track, which SffGetDvdMediaInfo then reads. Both counts
// are held at 1 or more, so call it only for a disc that is not blank.
DWORD SffCountRecorded(SffMediaInfo3* record, const BYTE* info) {
    const bool lastSessionComplete = ((info[2] >> 2) & 3) == 3;
    // The last track of an open session is not counted as recorded. With first track 1 and last
    // track 3, an open session gives 2 tracks and returns 2; a complete one gives 3 and returns 3.
    const int tracks = static_cast<int>(info[6]) - static_cast<int>(info[3]) + (lastSessionComplete ? 1 : 0);
    // A low nibble of 1 means an appendable disc whose last session is still empty, so that
    // session is left out: 2 becomes 1.
    const int sessions = static_cast<int>(info[4]) - ((info[2] & 0x0F) == 1 ? 1 : 0);
    record->recordedTrackCount = static_cast<WORD>(tracks < 1 ? 1 : tracks);
    record->sessionCount = static_cast<WORD>(sessions < 1 ? 1 : sessions);
    record->multiSession = record->sessionCount > 1 ? 1 : 0;
    record->discKind = 1;
    record->freeBlocks = 0;
    record->noFreeSpace = 1;
    return info[3] + record->recordedTrackCount - 1u;
}
