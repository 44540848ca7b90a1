// Medium information, track information and the writable areas of CD media (DVD-family
// media are handed to the DVD routines): sessions, tracks, catalogue number and ISRC, track
// lengths by drive type, capacity, free blocks and the next writable address.
#include <new>

#include "drivers/mmc/core/sff_ddcd.h"
#include "drivers/mmc/core/sff_driver.h"
#include "drivers/mmc/core/sff_dvdwrite.h"
#include "platform/base/byteorder.h"

namespace {

constexpr DWORD kFirstSessionGap = 11400;  // lead-out 6750 + lead-in 4500 + pre-gap 150
constexpr DWORD kLaterSessionGap = 6900;   // lead-out 2250 + lead-in 4500 + pre-gap 150
constexpr int kCatalogSeekRetries = 10;

// Turns two packed decimal digits into a number: 23h gives 2 * 10 + 3 = 23.
DWORD Bcd(DWORD v) { return (v >> 4) * 10 + (v & 0x0F); }

// READ TOC format 0 for one track (or AAh for the lead-out), 12 bytes.
DWORD TocEntry(DrvSffContext* ctx, DWORD track, BYTE* answer) {
    // Zeroed first because DrvSFFGetAllArea picks the address out of the answer before it tests
    // the result.
    SffMemZero(answer, 12);
    return SffCmdReadToc(&ctx->command, 0, 0, static_cast<BYTE>(track), answer, 12);
}

// What the disc information tells of a disc whose last session is still open (incomplete):
// its sessions, the open one counted, and the first track of that session. A drive may answer
// READ TOC with an error while no session of the disc is closed (a CD-R whose first close
// failed), though the disc holds tracks; false for any other disc.
bool OpenSessionFacts(DrvSffContext* ctx, WORD* sessions, WORD* firstInLast) {
    BYTE info[30] = {};
    // Bits 2 and 3 of byte 2 hold the state of the last session, and 1 means incomplete. On false
    // the outputs are left as they were.
    if (SffReadDiscInfo(ctx, sizeof(info), info) != 0 || ((info[2] >> 2) & 3) != 1) return false;
    // The counts are split: the high byte lies at 9 (10 for the track) and the low byte at 4 (5
    // for the track).
    if (sessions) *sessions = static_cast<WORD>(info[9] << 8 | info[4]);
    if (firstInLast) *firstInLast = static_cast<WORD>(info[10] << 8 | info[5]);
    return true;
}

// READ CD of one whole 2352-byte block (any sector type, sync, headers, user data, EDC/ECC).
DWORD ReadRawBlock(DrvSffContext* ctx, DWORD address, BYTE* block) {
    // `block` must hold 2352 bytes; the callers set the drive's block size to 2352 beforehand.
    return SffCmdReadCd(&ctx->command, 0, address, 1, 0xF8, 0, block);
}

// The status of the query is dropped; only the flag counts, and it starts as 0.
bool IsDvdFamily(DrvSffContext* ctx) {
    DWORD dvd = 0;
    DrvSFFIsDVD(ctx, &dvd);
    return dvd != 0;
}

bool IsBdMedium(DrvSffContext* ctx) {
    // Build and drive are tested first, so a drive without BD support is not asked about its
    // medium.
    if (!SffActiveProfile().bdMedia || !SffIsBdDrive(ctx)) return false;
    DWORD bd = 0;
    DrvSFFIsBD(ctx, &bd);
    return bd != 0;
}

// The BD branch of the medium information: behind the build's own gate when it has one.
bool BdMediumInfo(DrvSffContext* ctx) {
    // A gate replaces both the bdMedia flag and the drive type test of IsBdMedium; it is not an
    // addition to them.
    const auto gate = SffActiveProfile().bdMediaInfoGate;
    if (!gate) return IsBdMedium(ctx);
    if (!gate(ctx)) return false;
    DWORD bd = 0;
    DrvSFFIsBD(ctx, &bd);
    return bd != 0;
}

// The BD branch of the track information: with a BD path every drive takes it.
bool BdTrackInfo(DrvSffContext* ctx) {
    if (!SffActiveProfile().bdWriting) return IsBdMedium(ctx);
    DWORD bd = 0;
    DrvSFFIsBD(ctx, &bd);
    return bd != 0;
}

bool ReadsCatalog(const DrvSffContext* ctx) {
    // When the build has a gate, it decides alone and the SffReadsCatalogNumber list is not
    // consulted.
    const auto gate = SffActiveProfile().catalogReadGate;
    return (gate ? gate(ctx) : SffReadsCatalogNumber(ctx)) != 0;
}

bool ReadsIsrc(const DrvSffContext* ctx) {
    const auto gate = SffActiveProfile().isrcReadGate;
    return (gate ? gate(ctx) : SffReadsIsrc(ctx)) != 0;
}

// The saved write-parameters page of a page swap: 60 bytes (+4 for some drives). Only a page
// that was read from the drive (its page code is there) is put back.
struct SavedPage {
    // An 8-byte mode header comes first, so the page code lies at byte 8. The zero start matters:
    // when reading the page fails nothing is copied here, Saved() stays false and no restore is
    // sent.
    BYTE bytes[64 + 8] = {};
    bool Saved() const { return (bytes[8] & 0x3F) == 0x05; }
};

}  // namespace

// ---- Medium information ---------------------------------------------------------------------

DWORD SffReadsCatalogNumber(const DrvSffContext* ctx) {
    // A drive is taken to read the number unless its type, or its type together with a model, is
    // listed here.
    const DWORD t = ctx->driveType;
    if (SffTypeIn(t, {53, 77, 112, 131, 141, 147})) return 0;
    if (t == 116 && SffProductAt(ctx, 12, "H32N")) return 0;
    if (t == 159 && SffProductAt(ctx, 11, "8515S")) return 0;
    return 1;
}

// BD and DVD media leave early through their own routines; the rest is the CD path. It reads the
// disc information, then the tracks of a disc that is not blank, then the free and total blocks.
// An error ends it with the record partly filled.
DWORD DrvSFFGetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    if (BdMediumInfo(ctx)) return SffGetBdMediaInfo(ctx, record);
    if ((SffIsDvdWriterType(ctx) || SffReadsDvd(ctx)) && IsDvdFamily(ctx)) return SffGetDvdMediaInfo(ctx, record);
    if (SffIsProfile80h(ctx)) return SffGetDvdMediaInfo(ctx, record);

    // Clearing the record would lose the caller's request flags, so they are kept aside for the
    // catalogue and capacity tests below.
    const BYTE request = SffClearKeepingRequest(record);
    BYTE info[30] = {};
    DWORD rc = SffReadDiscInfo(ctx, sizeof(info), info);
    if (rc) return rc;
    record->recordValid = record->mediumPresent = 1;
    record->rewritable = info[2] & 0x10 ? 1 : 0;
    record->discKind = 0;

    // Status 0 is a blank disc, which has no tracks, sessions or catalogue number to ask for.
    if (info[2] & 3) {
        const DWORD t = ctx->driveType;
        // The table is read and thrown away: only the command sent to these drives matters, and
        // its failure is not reported. delete[] accepts the null pointer left when nothing was
        // allocated.
        if (SffTypeIn(t, {57, 65, 116, 148})) {
            WORD length = 0;
            BYTE* toc = nullptr;
            SffReadTocSessions(ctx, &length, &toc);
            delete[] toc;
        }
        WORD tracks = 0, sessions = 0;
        rc = DrvSFFGetNumTrack(ctx, &tracks);
        if (rc) return rc;
        record->recordedTrackCount = tracks;
        rc = DrvSFFGetNumSession(ctx, &sessions);
        if (rc) return rc;
        record->sessionCount = sessions;
        record->multiSession = sessions > 1 ? 1 : 0;

        // This disc type settles the kind by itself; the others are told apart by the data mode of
        // a track.
        if (info[8] == 0x10) {
            record->discKind = 3;
        } else {
            BYTE session[12] = {};
            // Format 1 gives the session data, with the first track of the last complete session
            // in byte 6.
            rc = SffCmdReadToc(&ctx->command, 0, 1, 0, session, sizeof(session));
            WORD openFirst = 0;
            DWORD dataMode = 0;
            if (rc && OpenSessionFacts(ctx, nullptr, &openFirst)) {
                // No table of contents: the data mode of the open session's first track comes
                // from its track information alone (returning the READ TOC error would fail the
                // medium record of every CD-R whose first close failed).
                BYTE track[28] = {};
                rc = SffReadTrackInfo(ctx, 1, openFirst, sizeof(track), track);
                if (rc) return rc;
                dataMode = track[6] & 0x0F;
            } else {
                if (rc) return rc;
                DWORD first = session[6];
                // Firmware whose third and fourth revision characters are below "34" gives the
                // track number in BCD: with "33" a value of 12h is taken as track 12, with "34" as
                // 18.
                if (t == 25 && SffProductAt(ctx, 13, "1")) {
                    const char* rev = ctx->command.revision;
                    if (rev[2] < '3' || (rev[2] == '3' && rev[3] < '4')) first = Bcd(first);
                }
                SffTrackInfo3 track = {};
                rc = DrvSFFGetTrackInfo3(ctx, static_cast<WORD>(first), &track);
                if (rc) return rc;
                dataMode = track.dataMode;
            }
            // Modes other than 1 and 2 give kind 0, among them the 15 that SffReadTrackMode sets
            // for audio.
            record->discKind = dataMode == 1 ? 1 : dataMode == 2 ? 2 : 0;
        }

        if (ReadsCatalog(ctx) && !(request & kSffMediaNoCatalog)) {
            const bool seekRetry = SffTypeIn(t, {5, 9, 10, 19, 43, 57, 65, 67, 78, 116, 148}) ||
                                   (t == 15 && SffProductAt(ctx, 13, "8"));
            // Drives on the list get up to 11 attempts, the others one. Each repeat moves the head
            // to block 0 and then to block 10 with pauses of 100 ms, so ten repeats add at least 2
            // seconds.
            for (int attempt = 0; attempt <= (seekRetry ? kCatalogSeekRetries : 0); ++attempt) {
                if (attempt > 0) {
                    SffCmdSeek(&ctx->command, 0);
                    SffSleep(100);
                    SffCmdSeek(&ctx->command, 10);
                    SffSleep(100);
                }
                BYTE sub[24] = {};
                // Byte 8 carries the valid flag; without it the 13 digits behind it mean nothing.
                if (SffCmdReadSubChannel(&ctx->command, 0, 0x40, 2, 0, sub, sizeof(sub)) == 0 && sub[8]) {
                    // SffMemCopy takes the source first and the destination second, the reverse of
                    // memcpy.
                    SffMemCopy(sub + 9, record->mediaCatalogNumber, 13);
                    record->resultFlags |= kSffMediaHasCatalog;
                }
                if (record->mediaCatalogNumber[0]) break;
            }
        }
    }

    DWORD free = 0;
    // The figure is stored before the result is tested, so a failed call still hands back what was
    // found.
    rc = DrvSFFGetFreeArea(ctx, &free);
    record->freeBlocks = free;
    if (rc) return rc;
    if (free)
        record->writable = 1;
    else
        record->noFreeSpace = 1;
    // The total needs more drive commands, which the shorter records spare themselves with this
    // flag.
    if (!(request & kSffMediaNoCapacity)) {
        DWORD total = 0;
        rc = DrvSFFGetAllArea(ctx, &total);
        record->totalBlocks = total;
        if (rc) return rc;
    }
    // Set on the CD path only after every step has succeeded, so its absence marks a partly filled
    // record.
    record->resultFlags |= kSffMediaComplete;
    return 0;
}

namespace {
// Clears a short media record except its request flags and reads the full record for it,
// without the capacity figures.
template <class Record>
DWORD ReadFullMediaInfo(DrvSffContext* ctx, Record* record, SffMediaInfo3* full) {
    const BYTE request = SffClearKeepingRequest(record);
    *full = {};
    // The caller's flags are carried over, so a request to skip the catalogue number still works
    // through the shorter records.
    full->requestFlags = static_cast<BYTE>(request | kSffMediaNoCapacity);
    return DrvSFFGetMediaInfo3(ctx, full);
}
}  // namespace

DWORD DrvSFFGetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    SffMediaInfo3 full;
    if (DWORD rc = ReadFullMediaInfo(ctx, record, &full)) return rc;
    // The status joins two facts: with a medium present it is 1 when full and 2 when there is
    // room; without one it is 3 or 4.
    if (full.noFreeSpace)
        record->status = full.mediumPresent > 0 ? 1 : 3;
    else
        record->status = full.mediumPresent > 0 ? 2 : 4;
    record->reserved4 = full.reserved32;
    SffMemCopy(full.mediaCatalogNumber, record->mediaCatalogNumber, sizeof(record->mediaCatalogNumber));
    return 0;
}

DWORD DrvSFFGetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    SffMediaInfo3 full;
    if (DWORD rc = ReadFullMediaInfo(ctx, record, &full)) return rc;
    // A plain byte copy: `head` must keep the layout of the first bytes of SffMediaInfo3, and a
    // change to the start of that record changes this one too.
    SffMemCopy(&full, record->head, sizeof(record->head));
    return 0;
}

DWORD DrvSFFGetNumSession(DrvSffContext* ctx, WORD* count) {
    if (!ctx || !count) return kSffErrHostAdapter;
    *count = 0;
    BYTE answer[12] = {};
    // Four bytes are enough for the two session numbers, but these types are asked for the whole
    // 12-byte answer.
    const WORD length = SffTypeIn(ctx->driveType, {40, 114, 140}) ? 12 : 4;
    DWORD rc = SffCmdReadToc(&ctx->command, 0, 1, 0, answer, length);
    // If READ TOC fails on a disc with an open session, the count comes from the disc information
    // and includes the open session.
    if (rc && OpenSessionFacts(ctx, count, nullptr)) return 0;
    if (rc) return rc;
    // First and last complete session: 1 and 3 give 3 sessions, 1 and 1 give one, 0 and 0 give
    // none.
    const DWORD s1 = answer[2], s2 = answer[3];
    if (s1 == s2)
        *count = s1 && s2 ? 1 : 0;
    else
        *count = static_cast<WORD>(s2 - s1 + 1);
    return 0;
}

DWORD DrvSFFGetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last) {
    if (!ctx || !first || !last) return kSffErrHostAdapter;
    *first = *last = 0;
    BYTE info[30] = {};
    DWORD rc = SffReadDiscInfo(ctx, sizeof(info), info);
    if (rc) return rc;
    *first = info[3];
    *last = info[6];
    // State 0 means the last session is empty; its one track is still to be written, so a last
    // track of 4 becomes 3.
    if (((info[2] >> 2) & 3) == 0 && *last > 0) --*last;
    // A first track of 0 counts as no tracks and is no error.
    if (*first == 0) return 0;
    BYTE toc[12] = {};
    // When the lead-out can be read, the table's own first and last track replace the disc
    // information's figures.
    if (TocEntry(ctx, 0xAA, toc) == 0) {
        *first = toc[2];
        *last = toc[3];
    } else if (((info[2] >> 2) & 3) == 1 && *last > *first) {
        // No table of contents on a disc whose last session is open: its last track is the
        // one still to be written when that track is blank, and holds nothing yet.
        BYTE track[28] = {};
        // Bit 6 of byte 6 marks a blank track.
        if (SffReadTrackInfo(ctx, 1, *last, sizeof(track), track) == 0 && (track[6] & 0x40)) --*last;
    }
    return 0;
}

DWORD DrvSFFGetNumTrack(DrvSffContext* ctx, WORD* count) {
    if (!ctx || !count) return kSffErrHostAdapter;
    *count = 0;
    WORD first = 0, last = 0;
    DWORD rc = DrvSFFGetFirstTrackNo(ctx, &first, &last);
    if (rc) return rc;
    // With first 1 and last 5 the count is 5. A blank disc can come back as 1 and 0, because the
    // empty track was dropped; the range then runs backwards and counts as 0.
    if (first == last)
        *count = first && last ? 1 : 0;
    else
        *count = last >= first ? static_cast<WORD>(last - first + 1) : 0;
    return 0;
}

// Reads the 4-byte header for the length and then the full table into a new buffer, which the
// caller must release with delete[]. The buffer is handed over before the second read, so it can
// be set even when an error is returned.
DWORD SffReadTocSessions(DrvSffContext* ctx, WORD* length, BYTE** toc) {
    *toc = nullptr;
    *length = 0;
    BYTE head[4] = {};
    DWORD rc = SffCmdReadToc(&ctx->command, 0, 2, 0, head, sizeof(head));
    if (rc) return rc;
    // The length field does not count its own 2 bytes, and odd totals are rounded up: 46 gives 48,
    // 47 gives 50.
    DWORD n = plat::GetBe16(head) + 2;
    if (n & 1) ++n;
    if (n > 0xFFFF) n = 0xFFFE;  // the plain 16-bit length of the longest TOC wraps to 2: no entry read
    *length = static_cast<WORD>(n);
    // The slack enlarges and zeroes only the buffer; the drive is still asked for n bytes.
    const DWORD slack = SffActiveProfile().tocAllocationSlack;
    BYTE* buffer = new (std::nothrow) BYTE[n + slack];
    if (!buffer) return kSffErrNoMemory;
    SffMemZero(buffer, n + slack);
    *toc = buffer;
    return SffCmdReadToc(&ctx->command, 0, 2, 0, buffer, static_cast<WORD>(n));
}

// ---- Track information ----------------------------------------------------------------------

DWORD SffReadsIsrc(const DrvSffContext* ctx) {
    // Much like the catalogue list but kept apart, because some drives read one and not the other:
    // type 161 is refused only here.
    const DWORD t = ctx->driveType;
    if (SffTypeIn(t, {53, 77, 112, 131, 141, 147, 161})) return 0;
    if (t == 107 && SffProductAt(ctx, 5, "782")) return 0;
    if (t == 116 && SffProductAt(ctx, 12, "H32N")) return 0;
    if (t == 146)
        for (const char* m : {"iHAS122   8", "DVD A  DH20A4P", "DVD A  DH16AAS", "DVD A  DH16ABLH", "DVD A  DH22A9P"})
            if (SffProductBegins(ctx, m)) return 0;
    if (t == 152 && (SffProductAt(ctx, 12, "4083B") || SffProductAt(ctx, 12, "4161") || SffProductAt(ctx, 11, "8515S")))
        return 0;
    if (t == 159 && SffProductAt(ctx, 11, "8515S")) return 0;
    if (t == 160) {
        // The pieces join up from character 8 on: "DVD RW AD-7190A" has "AD-" at 8, "7" at 11 and
        // "190A" at 12.
        if (SffProductAt(ctx, 8, "AD-") && (SffProductAt(ctx, 11, "5") || SffProductAt(ctx, 11, "7")) &&
            (SffProductAt(ctx, 12, "530A") || SffProductAt(ctx, 12, "190A")))
            return 0;
        if (SffProductAt(ctx, 5, "782")) return 0;
    }
    if (SffTypeIn(t, {152, 159, 166})) {
        if (SffProductAt(ctx, 12, "L632D")) return 0;
        // Together these mean "H652D" or "H653F" from character 12 on.
        if (SffProductAt(ctx, 12, "H65") && (SffProductAt(ctx, 15, "2D") || SffProductAt(ctx, 15, "3F"))) return 0;
        if (SffProductBegins(ctx, "CDDVDW TS-H653R") || SffProductBegins(ctx, "CDDVDW TS-L633C")) return 0;
    }
    return 1;
}

DWORD SffIsUJ892AS(const DrvSffContext* ctx) {
    // Both the build's switch and the product name are needed, so other builds treat this drive
    // like its type.
    return SffActiveProfile().uj892asCase && SffProductBegins(ctx, "DVD-RAM UJ892AS") ? 1 : 0;
}

// Expects trackStart and trackModeNibble to be filled in already. It replaces the data mode the
// drive reported with the one found in the track's first block.
DWORD SffReadTrackMode(DrvSffContext* ctx, SffTrackInfo3* record) {
    // Bit 2 of the control nibble marks a data track; without it the track is audio, recorded as
    // mode 15 without a read.
    if (!(record->trackModeNibble & 0x04)) {
        record->dataMode = 15;
        return 0;
    }
    SffSetBlockSize(&ctx->command, 2352);
    BYTE block[2352];
    // A throwaway read for these types: its result is ignored and the buffer is cleared right
    // after.
    if (SffTypeIn(ctx->driveType, {134, 165})) ReadRawBlock(ctx, record->trackStart + 1, block);
    SffMemZero(block, sizeof(block));
    DWORD rc = ReadRawBlock(ctx, record->trackStart, block);
    // Up to ten repeats 100 ms apart, so an unreadable track costs a second or more before the
    // error is returned.
    for (int i = 0; rc && i < 10; ++i) {
        SffSleep(100);
        rc = ReadRawBlock(ctx, record->trackStart, block);
    }
    if (rc) return rc;
    // In a raw block the mode byte follows 12 sync bytes and 3 address bytes. Any value but 1 is
    // recorded as mode 2.
    record->dataMode = block[15] == 1 ? 1 : 2;
    return 0;
}

DWORD SffTrackLengthByInfo(DrvSffContext* ctx, DWORD lastTrack, DWORD track, SffTrackInfo3* record, DWORD size) {
    // The drive's own size is used for every track but the last, and for these types for the last
    // one too.
    if (SffTypeIn(ctx->driveType, {77, 112, 131, 147}) || track != lastTrack) {
        record->trackLength = size;
        return 0;
    }
    BYTE toc[12];
    DWORD rc = TocEntry(ctx, 0xAA, toc);
    if (rc) {
        // For these types a missing lead-out is no error; the drive's own size takes its place.
        if (SffTypeIn(ctx->driveType, {49, 107})) {
            record->trackLength = size;
            return 0;
        }
        return rc;
    }
    // The last track runs up to the lead-out: a lead-out at 20000 and a start at 5000 give 15000
    // blocks.
    record->trackLength = plat::GetBe32(toc + 8) - record->trackStart;
    return 0;
}

DWORD SffTrackLengthToNext(DrvSffContext* ctx, DWORD lastTrack, DWORD track, SffTrackInfo3* record) {
    BYTE toc[12];
    // Measures up to the next track's start or, behind the last track, the lead-out. Where a
    // session ends in between, the gap is counted too, and SubtractGapBeforeNext takes it off.
    DWORD rc = TocEntry(ctx, track == lastTrack ? 0xAA : track + 1, toc);
    if (rc) return rc;
    record->trackLength = plat::GetBe32(toc + 8) - record->trackStart;
    return 0;
}

DWORD SffSessionTrackRange(DrvSffContext* ctx, DWORD session, DWORD* first, DWORD* last) {
    *first = *last = 0;
    WORD length = 0;
    BYTE* toc = nullptr;
    DWORD rc = SffReadTocSessions(ctx, &length, &toc);
    if (rc == 0 && toc) {
        const DWORD end = length;
        // Track POINTs that do not run 1, 2, 3, ... are BCD.
        bool bcd = false;
        // The whole table is checked before any number is used, since a single entry cannot settle
        // it: after track 9 a binary table continues with 0Ah, a BCD one with 10h, which is 16
        // instead of the expected 10.
        DWORD expect = 1;
        // Entries of 11 bytes follow a 4-byte header; the loop condition drops an incomplete entry
        // at the end.
        for (DWORD at = 4; at + 11 <= end; at += 11) {
            const BYTE* e = toc + at;
            // The high nibble of byte 1 is the ADR, and entries with 2 or more describe no track.
            // The limit of 159 leaves out points from A0h on, such as the lead-out.
            if (e[1] < 0x20 && e[3] >= 1 && e[3] <= 159) {
                if (e[3] != expect) bcd = true;
                ++expect;
            }
        }
        // A session without tracks leaves both outputs at 0, which SffFindTrackSession takes for
        // "no match".
        bool found = false;
        for (DWORD at = 4; at + 11 <= end; at += 11) {
            const BYTE* e = toc + at;
            if (e[1] >= 0x20) continue;
            DWORD point = bcd ? Bcd(e[3]) : e[3];
            if (point < 1 || point > 99 || e[0] != session) continue;
            if (!found) *first = point;
            found = true;
            *last = point;
        }
    }
    delete[] toc;
    return rc;
}

// Searches from the last session back and reads the full table again for each one. If no session
// holds the track, the result is 0 and *session keeps its value.
DWORD SffFindTrackSession(DrvSffContext* ctx, DWORD track, BYTE* session) {
    WORD sessions = 0;
    DWORD rc = DrvSFFGetNumSession(ctx, &sessions);
    if (rc) return rc;
    if (sessions == 1) {
        *session = 1;
        return 0;
    }
    for (DWORD s = sessions; s >= 1; --s) {
        DWORD first = 0, last = 0;
        rc = SffSessionTrackRange(ctx, s, &first, &last);
        if (rc) return rc;
        // The test of `first` rejects the 0 to 0 range of a session without tracks.
        if (track >= first && track <= last && first) {
            *session = static_cast<BYTE>(s);
            return 0;
        }
    }
    return 0;
}

// Rebuilds the 12-byte answer of TocEntry from the full table, so CdTrackInfo can read either one
// at the same offsets. A track that is not in the table leaves its address bytes at 0.
DWORD SffTocEntryFromFullToc(DrvSffContext* ctx, DWORD track, BYTE* buffer) {
    SffMemZero(buffer, 12);
    WORD length = 0;
    BYTE* toc = nullptr;
    DWORD rc = SffReadTocSessions(ctx, &length, &toc);
    if (rc == 0 && toc) {
        bool first = true;
        for (DWORD at = 4; at + 11 <= length; at += 11) {
            const BYTE* e = toc + at;
            if (e[3] < 1 || e[3] > 99) continue;
            if (first) buffer[2] = e[3];
            first = false;
            if (e[3] > buffer[3]) buffer[3] = e[3];
            if (e[3] == track) {
                buffer[5] = e[1];
                buffer[6] = e[3];
                // Minutes, seconds and frames become a block address, less the 150 blocks before
                // address 0: 2:10:00 gives 130 * 75 - 150 = 9600.
                DWORD address = (e[8] * 60u + e[9]) * 75u + e[10] - 150u;
                buffer[8] = static_cast<BYTE>(address >> 24);
                buffer[9] = static_cast<BYTE>(address >> 16);
                buffer[10] = static_cast<BYTE>(address >> 8);
                buffer[11] = static_cast<BYTE>(address);
            }
        }
    }
    delete[] toc;
    return rc;
}

namespace {

// The session gap to subtract when the next track lies in another session.
DWORD SessionGap(const SffTrackInfo3* record) {
    return record->sessionNumber == 1 ? kFirstSessionGap : kLaterSessionGap;
}

// Reads the next track's information; subtracts the gap when its session differs (and, with
// `needAdjacent`, only when this track ends where the next one starts).
DWORD SubtractGapBeforeNext(DrvSffContext* ctx, DWORD track, SffTrackInfo3* record, bool needAdjacent) {
    BYTE next[28] = {};
    DWORD rc = SffReadTrackInfo(ctx, 1, track + 1, sizeof(next), next);
    if (rc) return rc;
    // Both tracks in one session have no gap between them.
    if (next[3] == record->sessionNumber) return 0;
    // If the length already ends short of the next start, the gap is not in it and must not be
    // taken off again.
    if (needAdjacent && record->trackStart + record->trackLength != plat::GetBe32(next + 8)) return 0;
    // A track of 30000 blocks that ends session 1 shrinks by 11400 to 18600.
    record->trackLength -= SessionGap(record);
    return 0;
}

// For these drives CdTrackInfo takes the start from the table of contents and, in most cases,
// measures the length up to the next start.
bool UsesPathC(const DrvSffContext* ctx) {
    const DWORD t = ctx->driveType;
    if (t == 23) return SffProductAt(ctx, 5, "16102");
    return SffTypeIn(t, {1, 4, 11, 16, 17, 40, 45, 46, 51, 76, 82, 85, 86, 91, 93, 99, 104, 111, 113, 114, 115, 117,
                         118, 122, 133, 134, 138, 140, 142, 143, 145, 155, 157, 159, 162, 165});
}

// Drives whose reported data mode is not relied on: CdTrackInfo reads the track's first block for
// them.
bool ProbesTrackMode(DWORD t) {
    return SffTypeInRanges(t, {{7, 7},     {12, 12},   {14, 15},   {18, 18},   {20, 20},   {23, 26},
                               {28, 30},   {36, 36},   {38, 39},   {41, 42},   {44, 44},   {47, 48},
                               {50, 50},   {52, 56},   {58, 61},   {63, 64},   {66, 66},   {68, 73},
                               {75, 77},   {80, 86},   {88, 89},   {91, 99},   {101, 103}, {105, 106},
                               {108, 110}, {112, 113}, {117, 118}, {121, 132}, {134, 139}, {141, 141},
                               {143, 154}, {156, 168}});
}

// Fills the record from the track information, then corrects it from the table of contents and the
// medium itself. The order matters: start and control nibble come first, because the mode check,
// the lengths and the gap correction work from them.
DWORD CdTrackInfo(DrvSffContext* ctx, DWORD track, SffTrackInfo3* record) {
    const DWORD t = ctx->driveType;
    BYTE info[28] = {};
    DWORD rc = SffReadTrackInfo(ctx, 1, track, sizeof(info), info);
    if (rc) return rc;
    record->trackStart = plat::GetBe32(info + 8);
    record->sessionNumber = info[3];

    if (SffTypeIn(t, {57, 65, 116, 148})) {
        BYTE block[2352];
        // These drives may report data mode 0 at first; reading the track's first block and asking
        // again is tried up to five times.
        for (int i = 0; i < 5 && (info[6] & 0x0F) == 0; ++i) {
            SffSetBlockSize(&ctx->command, 2352);
            ReadRawBlock(ctx, record->trackStart, block);
            rc = SffReadTrackInfo(ctx, 1, track, sizeof(info), info);
            if (rc) return rc;
        }
        SffSetBlockSize(&ctx->command, 2352);
        // The blocks and results of these reads are discarded; nothing in the record depends on
        // them.
        for (DWORD k = 16; k <= 18; ++k) ReadRawBlock(ctx, record->trackStart + k, block);
    }
    // Session 0 does not exist, so for this type the number is looked up in the full table.
    if (t == 1 && record->sessionNumber == 0) {
        rc = SffFindTrackSession(ctx, track, &record->sessionNumber);
        if (rc) return rc;
    }
    record->dataMode = info[6] & 0x0F;
    record->trackModeNibble = info[5] & 0x0F;
    record->freeBlocks = plat::GetBe32(info + 16);
    record->fixedPacketSize = plat::GetBe32(info + 20);

    BYTE toc[12] = {};
    rc = SffIsUJ892AS(ctx) ? SffTocEntryFromFullToc(ctx, track, toc) : TocEntry(ctx, track, toc);
    if (rc) return rc;
    record->adr = toc[5] >> 4;
    record->control = toc[5] & 0x0F;
    // For this type the bit counts as set when either the track information or the table of
    // contents has it.
    if (t == 15 && (info[5] & 0x02)) record->control |= 0x02;
    const DWORD lastTrack = toc[3];

    // Runs after the start and control nibble are known, and overwrites the data mode from the
    // track information.
    if (ProbesTrackMode(t)) {
        rc = SffReadTrackMode(ctx, record);
        if (rc) return rc;
    }

    const DWORD size = plat::GetBe32(info + 24);
    if (!UsesPathC(ctx)) {
        rc = SffTrackLengthByInfo(ctx, lastTrack, track, record, size);
        if (rc) return rc;
        // The drive's size may or may not include the session gap here, so it is taken off only if
        // the track reaches the next start.
        if (t == 25 && track != lastTrack) {
            rc = SubtractGapBeforeNext(ctx, track, record, true);
            if (rc) return rc;
        }
    } else {
        rc = SffReadTrackMode(ctx, record);
        if (rc) return rc;
        // Replaced only after the mode was read at the drive's own start address. From here on
        // start and end both come from the same table.
        record->trackStart = plat::GetBe32(toc + 8);
        BYTE f = info[6];
        if (SffTypeIn(t, {23, 76, 82, 85, 86, 91, 99, 113, 117, 118, 143, 145, 157, 159})) {
            DWORD free = 0;
            // On a disc with no free blocks left, the flags are ignored and the length is measured
            // from the table.
            DrvSFFGetFreeArea(ctx, &free);
            if (free == 0) f = 0;
        }
        // The top three bits are reserved track, blank and packet. The value 4 means reserved
        // alone: 81h gives 4 and takes the drive's size below, 21h gives 1 and is measured to the
        // next start.
        if ((f >> 5) != 0x4) {
            rc = SffTrackLengthToNext(ctx, lastTrack, track, record);
            if (rc) return rc;
            const bool gapTypes =
                SffTypeIn(t, {11, 17, 23, 25, 40, 45, 46, 51, 76, 82, 85, 86, 91, 93, 99, 104, 111, 113, 114, 115, 117,
                              118, 122, 133, 134, 138, 140, 142, 143, 145, 155, 157, 159, 162, 165}) ||
                (t == 16 && (SffProductAt(ctx, 12, "4") || SffProductAt(ctx, 12, "6") || SffProductAt(ctx, 11, "7"))) ||
                (t == 4 && SffProductAt(ctx, 14, "43"));
            // The last track has no successor to compare sessions with. The length was measured up
            // to the next start, so the gap is certain to be in it and no adjacency test is
            // needed.
            if (gapTypes && track != lastTrack) {
                rc = SubtractGapBeforeNext(ctx, track, record, false);
                if (rc) return rc;
            }
        } else {
            rc = SffTrackLengthByInfo(ctx, lastTrack, track, record, size);
            if (rc) return rc;
            // Here the length is the drive's own figure, so the gap is taken off only when the
            // track really reaches the next start.
            if (SffTypeIn(t, {122, 134, 165}) && track != lastTrack) {
                rc = SubtractGapBeforeNext(ctx, track, record, true);
                if (rc) return rc;
            }
        }
    }

    // Only audio tracks, mode 15, carry an ISRC, so the data mode must be final by now.
    if (ReadsIsrc(ctx) && (!SffIsUJ892AS(ctx) || track < 91) && !(record->requestFlags & kSffTrackNoIsrc) &&
        record->dataMode == 15) {
        const bool warmUp = SffTypeIn(t, {28, 60, 72, 88, 105, 150, 151});
        if (warmUp) {
            BYTE block[2352];
            SffSetBlockSize(&ctx->command, 2352);
            ReadRawBlock(ctx, record->trackStart, block);
        }
        // Types that first read a block are asked twice, since the code may be missing from the
        // first answer. A failed command ends the search without an error, and the field stays
        // empty.
        for (int ask = 0; ask < (warmUp ? 2 : 1); ++ask) {
            BYTE sub[24] = {};
            if (SffCmdReadSubChannel(&ctx->command, 0, 0x40, 3, static_cast<BYTE>(track), sub, sizeof(sub))) break;
            if (sub[8]) {
                SffMemCopy(sub + 9, record->isrc, sizeof(record->isrc));
                break;
            }
        }
    }
    record->layoutCode = 9;
    return 0;
}

}  // namespace

DWORD DrvSFFGetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    // Clears what an earlier call left but keeps the request flags, which the ISRC step still
    // needs.
    SffClearKeepingRequest(record);
    record->trackNumber = track;
    if (BdTrackInfo(ctx)) return SffGetBdTrackInfo(ctx, track, record);
    if ((SffIsDvdWriterType(ctx) || SffReadsDvd(ctx)) && (IsDvdFamily(ctx) || SffIsProfile80h(ctx)))
        return SffGetDvdTrackInfo(ctx, track, record);
    DWORD rc = CdTrackInfo(ctx, track, record);
    const DWORD t = ctx->driveType;
    // The pause follows failed queries as well, so the next command to these drives never comes at
    // once.
    if ((t == 16 && SffProductAt(ctx, 11, "7")) || t == 51 || t == 66) SffSleep(500);
    return rc;
}

DWORD DrvSFFGetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record) {
    return DrvSFFGetTrackInfo3(ctx, track, record);
}

DWORD DrvSFFGetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    const BYTE request = SffClearKeepingRequest(record);
    SffTrackInfo3 full = {};
    full.requestFlags = static_cast<BYTE>(request | 0x0C);
    DWORD rc = DrvSFFGetTrackInfo3(ctx, track, &full);
    if (rc) return rc;
    record->trackLength = full.trackLength;
    record->trackStart = full.trackStart;
    record->sessionNumber = full.sessionNumber;
    SffMemCopy(full.isrc, record->isrc, sizeof(record->isrc));
    // Audio (15) and any other mode become kind 0.
    record->trackKind = full.dataMode == 1 ? 1 : full.dataMode == 2 ? 2 : 0;
    return 0;
}

// ---- Writable areas -------------------------------------------------------------------------

DWORD SffNeedsTaoPageForFreeArea(const DrvSffContext* ctx) {
    // For the drives listed, DrvSFFGetFreeArea puts a track-at-once page in place before it asks
    // and restores the old one afterwards.
    return SffTypeInRanges(ctx->driveType,
                           {{4, 7},     {9, 11},    {13, 19},   {21, 21},   {23, 24},   {26, 26},   {30, 31},
                            {34, 34},   {36, 43},   {45, 48},   {50, 52},   {54, 54},   {56, 59},   {63, 71},
                            {75, 76},   {78, 83},   {85, 86},   {89, 94},   {96, 104},  {106, 106}, {108, 108},
                            {110, 111}, {113, 121}, {123, 124}, {126, 129}, {132, 135}, {137, 138}, {140, 140},
                            {142, 146}, {148, 149}, {152, 162}, {164, 165}, {167, 168}})
               ? 1
               : 0;
}

namespace {

void ClearForSelect(BYTE* page, std::initializer_list<int> pageBytes) {
    // Header fields such as the data length are reserved in MODE SELECT and have to be 0; byte 2
    // keeps its value. `pageBytes` count from the start of the page, behind the 8-byte header, so
    // 5 clears byte 13.
    for (int i : {0, 1, 3, 4, 5, 6, 7}) page[i] = 0;
    for (int i : pageBytes) page[8 + i] = 0;
}

}  // namespace

DWORD SffReadWritePage(DrvSffContext* ctx, BYTE* page, WORD length) {
    SffMemZero(page, length);
    DWORD rc = SffCmdModeSense10(&ctx->command, 0x05, page, length);
    if (rc) return rc;
    // With neither the page code nor the page length in place, an 8-byte block descriptor is taken
    // to lie in between. The page is read again with 8 more bytes, and header and page are joined
    // without the descriptor: 8 + 52 = 60 bytes.
    if (SffTypeIn(ctx->driveType, {10, 19, 43, 67, 78}) && page[8] != 0x05 && page[9] != 0x32) {
        BYTE longer[64 + 16] = {};
        rc = SffCmdModeSense10(&ctx->command, 0x05, longer, static_cast<WORD>(length + 8));
        if (rc) return rc;
        SffMemCopy(longer, page, 8);
        SffMemCopy(longer + 16, page + 8, 52);
    }
    return 0;
}

// With `set` nonzero it saves the current page and installs one for data, track at once; with 0 it
// sends the saved page back. If reading the page fails, `saved` is not touched, so the caller must
// pass it zeroed.
DWORD SffSwapFreeAreaWriteParams(DrvSffContext* ctx, BYTE* saved, DWORD set) {
    const WORD length = static_cast<WORD>(60 + SffModePageExtraLength(ctx));
    const BYTE save = SffTypeModePageQuirk(ctx->driveType) ? 1 : 0;
    if (!set) {
        ClearForSelect(saved, {5, 6, 7, 9, 16, 30, 32, 45, 47});
        return SffCmdModeSelect10(&ctx->command, save, saved, length);
    }
    BYTE work[64] = {};
    DWORD rc = SffReadWritePage(ctx, work, length);
    if (rc) return rc;
    // Copied before any change, so the restore brings back the drive's own settings.
    SffMemCopy(work, saved, length);
    // Byte 8 is cleared here but not in the restore, which returns the saved value.
    ClearForSelect(work, {5, 6, 7, 8, 9, 16, 30, 32, 45, 47});
    work[8 + 2] = 0x01;  // track at once
    work[8 + 3] = 0x04;  // data track
    work[8 + 4] = 0x08;  // Mode 1
    if (SffTypeIn(ctx->driveType, {134, 165})) {
        // Bytes 14 and 15 are the audio pause length, here 150 blocks or 2 seconds.
        work[8 + 14] = 0;
        work[8 + 15] = 150;
    }
    return SffCmdModeSelect10(&ctx->command, save, work, length);
}

DWORD DrvSFFGetFreeArea(DrvSffContext* ctx, DWORD* blocks) {
    if (!ctx || !blocks) return kSffErrHostAdapter;
    *blocks = 0;
    if (SffActiveProfile().bdWriting) {
        DWORD bd = 0;
        if (DrvSFFIsBD(ctx, &bd) == 0 && bd) return SffGetUsedBlocks(ctx, blocks);
    }
    if (ctx->driveType == 45) {
        DWORD ddcd = 0;
        if (DrvSFFIsDDCD(ctx, &ddcd) == 0 && ddcd) return SffGetCdFreeBlocks(ctx, blocks);
    }
    if ((SffIsDvdWriterType(ctx) || SffReadsDvd(ctx)) && IsDvdFamily(ctx)) return SffGetDvdCapacity(ctx, blocks);
    const DWORD t = ctx->driveType;
    SavedPage page;
    const bool swap = SffNeedsTaoPageForFreeArea(ctx) != 0;
    // The result is ignored, so the query goes on even when the page could not be changed.
    if (swap) SffSwapFreeAreaWriteParams(ctx, page.bytes, 1);

    BYTE info[30] = {};
    DWORD rc = SffReadDiscInfo(ctx, sizeof(info), info);
    const BYTE status = info[2] & 3;
    // A complete disc has no room left: the answer stays 0 and is no error.
    if (rc == 0 && status != 2) {
        BYTE track[28] = {};
        // Track FFh asks for the track that is still open for writing, whatever its number.
        rc = SffReadTrackInfo(ctx, 1, 0xFF, sizeof(track), track);
        if (rc == 0) {
            DWORD free = plat::GetBe32(track + 16);
            if (status == 0 && SffTypeIn(t, {93, 122, 134, 138, 162, 165})) free += 2;
            if (SffHasAudioMasterMode(ctx) && ctx->amMode) {
                // In this mode the free space is one of two fixed figures: 340000 becomes 283350
                // and 360000 becomes 305850, while sizes outside both ranges stay as they are.
                if (free >= 333000 && free < 351000)
                    free = 283350;
                else if (free >= 351000 && free < 369000)
                    free = 305850;
            }
            *blocks = free;
        } else if (SffTypeIn(t, {21, 34, 37, 40, 42, 48, 79, 90, 96, 100, 114, 120, 126, 140, 158})) {
            // For these types a failed track query means 0 free blocks instead of an error.
            rc = 0;
        }
    }
    // Only a page that was read from the drive is put back.
    if (swap && page.Saved()) SffSwapFreeAreaWriteParams(ctx, page.bytes, 0);
    // Tested only after the page was put back, so a failed query does not leave the drive with the
    // temporary settings.
    if (rc) return rc;
    // Applies to a blank disc only: 300000 blocks become 600000.
    if (status == 0 && SffGetCapableOption(ctx)) *blocks *= 2;
    return 0;
}

DWORD DrvSFFGetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks) { return DrvSFFGetFreeArea(ctx, blocks); }

DWORD DrvSFFGetAllArea(DrvSffContext* ctx, DWORD* blocks) {
    if (!ctx || !blocks) return kSffErrHostAdapter;
    *blocks = 0;
    BYTE info[30] = {};
    DWORD rc = SffReadDiscInfo(ctx, sizeof(info), info);
    if (rc) return rc;
    // On a blank disc nothing is in use, so the total is the free area alone.
    if ((info[2] & 3) == 0) return DrvSFFGetFreeArea(ctx, blocks);
    BYTE toc[12];
    rc = TocEntry(ctx, 0xAA, toc);
    DWORD leadOut = plat::GetBe32(toc + 8);
    if (rc && OpenSessionFacts(ctx, nullptr, nullptr)) {
        // No lead-out yet: the blocks before the open session's blank track are in use.
        BYTE track[28] = {};
        if (SffReadTrackInfo(ctx, 1, 0xFF, sizeof(track), track) == 0) {
            // The start of the open track stands in for the lead-out, and clearing the error lets
            // the sum below go on.
            leadOut = plat::GetBe32(track + 8);
            rc = 0;
        }
    }
    if (rc) return rc;
    DWORD free = 0;
    // The free area is added to the used part: a lead-out at 200000 and 100000 free blocks give
    // 300000. If this call fails, the sum is still stored and the error returned.
    rc = DrvSFFGetFreeArea(ctx, &free);
    *blocks = leadOut + free;
    return rc;
}

DWORD DrvSFFGetFirstWriteAddress(DrvSffContext* ctx, DWORD* address) {
    if (!ctx || !address) return kSffErrHostAdapter;
    *address = 0;
    // A BD-RE has no track to ask for a next writable address: new data goes behind what
    // the disc holds (the end of its one track).
    if (SffActiveProfile().bdMedia && SffIsBdDrive(ctx) && SffIsBDRE(ctx)) return SffGetBdFreeBlocks(ctx, address);
    if (SffActiveProfile().bdWriting) {
        DWORD bd = 0;
        if (DrvSFFIsBD(ctx, &bd) == 0 && bd) return SffGetBdFreeBlocks(ctx, address);
    }
    // Only writer types are sent to the DVD routine here; a drive that merely reads DVD goes on
    // along the CD path, unlike in DrvSFFGetFreeArea.
    if (SffIsDvdWriterType(ctx) && IsDvdFamily(ctx)) return SffGetDvdNextWritable(ctx, address);
    const DWORD t = ctx->driveType;
    if (SffTypeIn(t, {21, 34, 37, 40, 42, 48, 50, 79, 90, 96, 100, 114, 120, 121, 126, 140, 154, 158, 167}) ||
        (t == 89 && !SffProductAt(ctx, 6, "5232X"))) {
        WORD tracks = 0;
        // Without a track to go by, these types get address 0 and success, and no query for the
        // open track is sent.
        if (DrvSFFGetNumTrack(ctx, &tracks) || tracks == 0) return 0;
    }
    const bool premium = SffProductAt(ctx, 8, "PREM") && SffProductAt(ctx, 15, "2");
    const bool byTypeOnly = SffActiveProfile().firstWritePageByTypeOnly;
    // At most one of the two swaps is chosen, because both save into the same page buffer and each
    // must be undone by its own routine.
    enum { kNone, kTao, kFreeArea } swap = kNone;
    // The conditional covers the whole right side: builds that go by type alone use the short
    // list, the others the long one or type 108 without the model exception.
    if (byTypeOnly ? SffTypeIn(t, {134, 159, 165})
                   : SffTypeIn(t, {18, 26, 47, 64, 134, 159, 165}) || (t == 108 && !premium))
        swap = kTao;
    if (t == 113) swap = kFreeArea;
    if (t == 146 && !byTypeOnly) {
        // Type 146 swaps by default; the models named here are the exceptions.
        bool exempt = premium;
        for (const char* m : {"750", "751", "755", "760", "800", "830"})
            if (SffProductAt(ctx, 11, m)) exempt = true;
        for (const char* m : {"iHAS122   8", "DVDR   PX-810UF", "DVD A  DH20A4P", "DVD A  DH16AAS", "DVD A  DH16ABLH",
                              "DVD A  DH22A9P", "iHES208   2", "iHES108   2", "iHAS524   B"})
            if (SffProductBegins(ctx, m)) exempt = true;
        if (!exempt) swap = kTao;
    }
    SavedPage page;
    if (swap == kTao) SffSwapTaoWriteParams(ctx, page.bytes, 1);
    if (swap == kFreeArea) SffSwapFreeAreaWriteParams(ctx, page.bytes, 1);

    BYTE track[28] = {};
    DWORD rc = SffReadTrackInfo(ctx, 1, 0xFF, sizeof(track), track);
    if (rc == 0) {
        *address = plat::GetBe32(track + 12);
        // A set top bit is a negative address, before block 0: FFFFFF6Ah is -150 and becomes 0.
        if (*address & 0x80000000u) *address = 0;
    }
    // Done whether or not the query succeeded, and only for a page that was really read, so the
    // drive gets its own settings back before the return.
    if (swap == kTao && page.Saved()) SffSwapTaoWriteParams(ctx, page.bytes, 0);
    if (swap == kFreeArea && page.Saved()) SffSwapFreeAreaWriteParams(ctx, page.bytes, 0);
    return rc;
}
