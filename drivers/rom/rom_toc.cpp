// The CD table of contents of the reading driver: session and track counts, the full TOC,
// the sessions of tracks, CD track and medium information and the raw CD-Text.
#include <cstdlib>
#include <cstring>

#include "drivers/core/atapicmd.h"
#include "drivers/core/mmccmd.h"
#include "drivers/rom/romdrive.h"
#include "platform/base/byteorder.h"

namespace {

bool Scsi(DrvSffContext* ctx) { return Rom(ctx).RomCommandPath == kRomPathScsi; }
// Each half byte is a decimal digit: 0x12 gives 1 * 10 + 2 = 12.
int FromBcd(BYTE v) { return (v >> 4) * 10 + (v & 0x0F); }

constexpr DWORD kTocEntry = 11;
constexpr DWORD kLeadOut = 0xAA;

// A full TOC read into memory that frees itself.
struct FullToc {
    // The struct owns this buffer, which comes from calloc and is released in the destructor even
    // when the read failed. Do not copy an object, as both copies would free it, and call Read
    // once per object, as a second call would lose the first buffer.
    BYTE* data = nullptr;
    DWORD length = 0;  // bytes of whole entries that the reply holds
    ~FullToc() { std::free(data); }
    DWORD Read(DrvSffContext* ctx) {
        DWORD read = 0;
        const DWORD rc = RomReadFullToc(ctx, &read, &data);
        if (rc != 0) return rc;
        // Only what was read and what the reply's own length covers is walked.
        DWORD bytes = read;
        if (data && read >= 4 && static_cast<DWORD>(plat::GetBe16(data)) + 2 < bytes) bytes = plat::GetBe16(data) + 2u;
        // Cuts the length to the 4-byte header plus whole 11-byte entries: 50 bytes hold 46 / 11 =
        // 4 entries, so length becomes 48. A reply shorter than the header counts as one without
        // entries.
        length = bytes < 4 ? 4 : 4 + (bytes - 4) / kTocEntry * kTocEntry;
        if (!data) length = 0;
        return 0;
    }
    DWORD Entries() const { return length < 4 ? 0 : (length - 4) / kTocEntry; }
    const BYTE* Entry(DWORD i) const { return data + 4 + i * kTocEntry; }
    // Track entries: POINT 1 to 159 with ADR 0 or 1.
    static bool IsTrackEntry(const BYTE* e) { return e[3] >= 1 && e[3] <= 159 && e[1] < 0x20; }
    // Whether the drive reports track POINTs in BCD: they do not run on one by one.
    bool Bcd() const {
        // A BCD list jumps from 9 to 0x10, which is 16, and that gap gives it away. With fewer
        // than ten tracks both codings look alike, and the answer makes no difference. The upper
        // bound 159 leaves room for track 99 in BCD, 0x99 = 153.
        int previous = 0;
        for (DWORD i = 0; i < Entries(); ++i) {
            const BYTE* e = Entry(i);
            if (!IsTrackEntry(e)) continue;
            if (e[3] != previous + 1) return true;
            previous = e[3];
        }
        return false;
    }
};

// The same POINT byte 0x12 means track 12 in BCD and track 18 otherwise, so the flag must come
// from the whole TOC the entry belongs to.
int TrackNumberOf(const BYTE* entry, bool bcd) { return bcd ? FromBcd(entry[3]) : entry[3]; }

// READ TOC format 0 for a track, in the form of the drive.
DWORD TocOfTrack(DrvSffContext* ctx, BYTE track, WORD length, BYTE* buffer) {
    // Clearing first means that bytes the drive does not fill read as 0.
    std::memset(buffer, 0, length);
    if (Scsi(ctx)) return ScsiReadToc(&ctx->command, 0, track, 0, length, buffer);
    return AtapiReadTocRetry(&ctx->command, 0, 0, track, length, buffer);
}

// Serves sessions and tracks alike: 1 to 12 gives 12, 1 to 1 gives 1, and 0 to 0, an empty reply,
// gives 0.
DWORD CountOf(DWORD first, DWORD last) {
    if (first != last) return last - first + 1;
    return first != 0 ? 1 : 0;
}

}  // namespace

// Either pointer may be null. Both results are 0 after a failure; the numbers come from bytes 2
// and 3 of the TOC header.
DWORD DrvGetFirstTrackNoRom(DrvSffContext* ctx, WORD* first, WORD* last) {
    if (first) *first = 0;
    if (last) *last = 0;
    BYTE header[4] = {};
    const DWORD rc = TocOfTrack(ctx, 0, sizeof header, header);
    if (rc == 0) {
        if (first) *first = header[2];
        if (last) *last = header[3];
    }
    return rc;
}

// Counts from the first track number, so a disc with tracks 3 to 7 has five tracks, not seven.
DWORD DrvGetNumTrackRom(DrvSffContext* ctx, WORD* count) {
    *count = 0;
    WORD first = 0, last = 0;
    const DWORD rc = DrvGetFirstTrackNoRom(ctx, &first, &last);
    if (rc != 0) return rc;
    *count = static_cast<WORD>(CountOf(first, last));
    return 0;
}

DWORD DrvGetNumSessionRom(DrvSffContext* ctx, WORD* count) {
    *count = 0;
    const RomDriveState& rom = Rom(ctx);
    if (Scsi(ctx)) {
        BYTE header[4] = {};
        // The SCSI form takes the first and last session numbers from a 4-byte header.
        const DWORD rc = ScsiReadToc(&ctx->command, 0, 0, 0x80, sizeof header, header);
        if (rc == 0) *count = static_cast<WORD>(CountOf(header[2], header[3]));
        return rc;
    }
    if (rom.RomQuirkFlags & RomQuirkSlowMedia) {
        FullToc toc;
        const DWORD rc = toc.Read(ctx);
        if (rc != 0) return rc;
        // On slow-media drives the count is the highest session number in the full TOC, and at
        // least 1 even when no entry was read.
        DWORD sessions = 1;
        for (DWORD i = 0; i < toc.Entries(); ++i)
            if (toc.Entry(i)[0] > sessions) sessions = toc.Entry(i)[0];
        *count = static_cast<WORD>(sessions);
        return 0;
    }
    BYTE reply[12] = {};
    // Some drives are asked for 12 bytes, though just the header is used. A last session number of
    // 100 or more is not believed and counts as one session.
    const WORD length = (rom.RomQuirkFlags & RomQuirkLongSessionInfo) ? 12 : 4;
    const DWORD rc = AtapiReadTocRetry(&ctx->command, 0, 1, 0, length, reply);
    if (rc != 0) return rc;
    *count = reply[3] >= 100 ? 1 : static_cast<WORD>(CountOf(reply[2], reply[3]));
    return 0;
}

DWORD RomReadFullToc(DrvSffContext* ctx, DWORD* length, BYTE** buffer) {
    *length = 0;
    *buffer = nullptr;
    // The caller owns *buffer and releases it with free. It can be set even when an error is
    // returned, so it must be freed in that case as well.
    RomDriveState& rom = Rom(ctx);
    if (Scsi(ctx)) {
        auto read = [&](DWORD n, BYTE* into) { return ScsiReadToc(&ctx->command, 0, 0, 0x80, static_cast<WORD>(n), into); };
        // The length found earlier by the growing reads further down is reused here, which spares
        // repeating that search on each call.
        if ((rom.RomQuirkFlags & RomQuirkKme) && rom.fullTocLength != 0) {
            const DWORD n = rom.fullTocLength;
            BYTE* toc = static_cast<BYTE*>(std::calloc(1, n + 10));
            if (!toc) return kSffErrNoMemory;
            const DWORD rc = read(n, toc);
            *buffer = toc;
            *length = n;
            return rc;
        }
        rom.fullTocLength = 0;
        BYTE header[4] = {};
        DWORD rc = read(sizeof header, header);
        if (rc != 0) return rc;
        const DWORD dataLength = plat::GetBe16(header);
        // A data length of 48 gives a read of 50 bytes. A length of 4 or less cannot hold an
        // entry, so the TOC has to be found by trial instead.
        if (dataLength > 4) {
            // The reply is its data length and the two bytes of the length field itself.
            DWORD n = dataLength + 2;
            BYTE* toc = static_cast<BYTE*>(std::calloc(1, n + 10));
            if (!toc) return kSffErrNoMemory;
            rc = read(n, toc);
            // A drive that refuses an odd length gets a second try with one byte more, for example
            // 38 instead of 37. The 10 spare bytes of the allocation leave room for it.
            if (rc != 0 && (n & 1)) {
                ++n;
                rc = read(n, toc);
            }
            *buffer = toc;
            *length = n;
            return rc;
        }
        // Drives that give no length: longer and longer reads until one fails.
        WORD sessions = 0, tracks = 0;
        // On the SCSI form neither count calls RomReadFullToc, so this does not recurse. Keep it
        // that way when changing them.
        rc = DrvGetNumSessionRom(ctx, &sessions);
        if (rc == 0) rc = DrvGetNumTrackRom(ctx, &tracks);
        if (rc != 0) return rc;
        // 1654 bytes are the header and 150 entries of 11 bytes. The loop stays below that, so the
        // longest read is 1643 bytes.
        constexpr DWORD kMax = 1654;
        BYTE* result = static_cast<BYTE*>(std::calloc(1, kMax));
        BYTE* work = static_cast<BYTE*>(std::calloc(1, kMax));
        if (!result || !work) {
            std::free(result);
            std::free(work);
            return kSffErrNoMemory;
        }
        DWORD good = 0;
        DWORD firstError = 0;
        // Starts with one entry per track and session and adds one entry at a time: 12 tracks and
        // 1 session begin at 13 * 11 + 4 = 147 bytes, then 158, and so on.
        for (DWORD n = (tracks + sessions) * kTocEntry + 4; n < kMax; n += kTocEntry) {
            std::memset(work, 0, kMax);
            const DWORD r = read(n, work);
            if (r != 0) {
                firstError = r;
                break;
            }
            // Only a successful read is copied, so whatever a failing read leaves in work never
            // reaches the result.
            std::memcpy(result, work, n);
            good = n;
        }
        std::free(work);
        // Remembers the longest length that worked for the shortcut at the top; 0 means none is
        // known.
        rom.fullTocLength = good;
        if (good == 0) {
            std::free(result);
            // firstError is still 0 when the starting length was already too large and the loop
            // never ran, so a check condition is reported in its place.
            return firstError ? firstError : kSffErrCheckCondition;
        }
        *buffer = result;
        *length = good;
        return 0;
    }
    auto read = [&](DWORD n, BYTE* into) {
        return AtapiReadTocRetry(&ctx->command, 0, 2, 0, static_cast<WORD>(n), into);
    };
    BYTE header[4] = {};
    DWORD rc = read(sizeof header, header);
    if (rc != 0) return rc;
    // The two bytes of the length field are not part of the count it holds.
    DWORD n = plat::GetBe16(header) + 2u;
    if (rom.RomQuirkFlags & RomQuirkSlowMedia) {
        // Slow-media drives are asked for a fixed, generous length. The returned length can then
        // exceed the real TOC, which is why FullToc::Read also applies the length stated in the
        // reply.
        n = 1984;
    } else if (rom.RomVendorIndex == 15) {
        // Vendor 15 starts high and comes down by 2 until the drive accepts or n reaches 6. The
        // allocation is made for the largest length and fits all later ones.
        n = 2000;
        BYTE* toc = static_cast<BYTE*>(std::calloc(1, n + 10));
        if (!toc) return kSffErrNoMemory;
        rc = read(n, toc);
        // Shorter even lengths while the drive refuses, down to the header alone.
        while (rc != 0 && n > 6) {
            n -= 2;
            rc = read(n, toc);
        }
        *buffer = toc;
        *length = n;
        return rc;
    } else if (n & 1) {
        // An odd length is rounded up, so 37 becomes 38; the spare bytes of the allocation cover
        // the extra one.
        ++n;
    }
    BYTE* toc = static_cast<BYTE*>(std::calloc(1, n + 10));
    if (!toc) return kSffErrNoMemory;
    rc = read(n, toc);
    *buffer = toc;
    *length = n;
    return rc;
}

DWORD RomSessionTracks(DrvSffContext* ctx, DWORD session, DWORD* first, DWORD* last) {
    *first = *last = 0;
    // The entries are walked in TOC order, so the first match gives the first track and the last
    // match the last one. A session without track entries leaves both at 0 and still returns 0.
    FullToc toc;
    const DWORD rc = toc.Read(ctx);
    if (rc != 0) return rc;
    const bool bcd = toc.Bcd();
    for (DWORD i = 0; i < toc.Entries(); ++i) {
        const BYTE* e = toc.Entry(i);
        if (e[0] != session || !FullToc::IsTrackEntry(e)) continue;
        const int t = TrackNumberOf(e, bcd);
        // Drops POINT values that pass the track test but do not decode to a track number, such as
        // 0x9F, which gives 105 in BCD.
        if (t < 1 || t > 99) continue;
        if (*first == 0) *first = static_cast<DWORD>(t);
        *last = static_cast<DWORD>(t);
    }
    return 0;
}

DWORD RomSessionOfTrack(DrvSffContext* ctx, DWORD track, DWORD* session) {
    *session = 1;
    // Slow-media drives read the full TOC once and search it for the track, whereas the way below
    // reads it anew for each session it tests. A track that is not found stays in session 1.
    if (!Scsi(ctx) && (Rom(ctx).RomQuirkFlags & RomQuirkSlowMedia)) {
        FullToc toc;
        const DWORD rc = toc.Read(ctx);
        if (rc != 0) return rc;
        const bool bcd = toc.Bcd();
        for (DWORD i = 0; i < toc.Entries(); ++i) {
            const BYTE* e = toc.Entry(i);
            if (FullToc::IsTrackEntry(e) && static_cast<DWORD>(TrackNumberOf(e, bcd)) == track) {
                *session = e[0];
                break;
            }
        }
        return 0;
    }
    WORD count = 0;
    DWORD rc = DrvGetNumSessionRom(ctx, &count);
    if (rc != 0) return rc;
    if (count <= 1) return 0;
    // The unsigned counter ends at 0 and stops the loop. A session without tracks gives 0 to 0,
    // which matches no track from 1 up.
    for (DWORD s = count; s >= 1; --s) {
        DWORD first = 0, last = 0;
        rc = RomSessionTracks(ctx, s, &first, &last);
        if (rc != 0) return rc;
        if (first <= track && track <= last) {
            *session = s;
            break;
        }
    }
    return 0;
}

namespace {

void ClearKeeping(SffTrackInfo3* record) {
    // requestFlags is input from the caller and must survive the clearing of the record.
    const BYTE flags = record->requestFlags;
    std::memset(record, 0, sizeof *record);
    record->requestFlags = flags;
}

// Start and ADR/control of a track's descriptor in a READ TOC format 0 reply. Vendor 24
// answers from the first track on whatever is asked, so its descriptor is searched.
// `extra` is the allocation beyond 8 bytes a track up to `asked` (4 for the track, 12 for
// the one after it).
bool DescriptorOf(DrvSffContext* ctx, BYTE track, BYTE asked, DWORD extra, DWORD* start, BYTE* adrControl,
                  BYTE* lastTrack, DWORD* rc) {
    const bool searched = !Scsi(ctx) && Rom(ctx).RomVendorIndex == 24;
    // Normally 4 header bytes and one 8-byte descriptor are enough. For the searched reply the
    // length covers all descriptors up to the track: track 3 needs 3 * 8 + 4 = 28 bytes, and 36
    // with the one after it.
    const WORD length = searched ? static_cast<WORD>(asked * 8u + extra) : 12;
    BYTE* reply = static_cast<BYTE*>(std::calloc(1, length + 8u));
    if (!reply) {
        *rc = kSffErrNoMemory;
        return false;
    }
    *rc = TocOfTrack(ctx, track, length, reply);
    bool found = false;
    if (*rc == 0) {
        if (lastTrack) *lastTrack = reply[3];
        if (!searched) {
            *start = plat::GetBe32(reply + 8);
            *adrControl = reply[5];
            found = true;
        } else {
            // The walk is bounded by the length in the reply as well as by what was requested, so
            // it does not run into bytes the drive never sent.
            DWORD bytes = plat::GetBe16(reply) + 2u;
            if (bytes > length) bytes = length;
            for (DWORD off = 4; off + 8 <= bytes; off += 8) {
                if (reply[off + 2] != track) continue;
                *start = plat::GetBe32(reply + off + 4);
                *adrControl = reply[off + 1];
                found = true;
                break;
            }
            // The missing descriptor must become an error here, because callers return *rc when
            // this function gives false and would otherwise report success.
            if (!found) *rc = kSffErrCheckCondition;
        }
    }
    std::free(reply);
    return found;
}

// Sector mode (1 or 2) of a data track from one raw block at its start.
BYTE ModeOfRawBlock(DrvSffContext* ctx, DWORD start) {
    const RomDriveState& rom = Rom(ctx);
    // Byte 15 of a frame, after 12 sync bytes and the 3-byte address, is the mode. The buffer
    // starts as zeros and is larger than a 2352-byte frame.
    BYTE raw[2448] = {};
    if (!Scsi(ctx)) {
        // Runs a complete open, read and close of its own. This uses the raw buffer in the drive
        // state, so a data read that is open at this moment loses its buffer and gets a new one at
        // its next read.
        RomAtapiCdRead(ctx, 0, 0, 1, nullptr, 2352, 16);
        RomAtapiCdRead(ctx, 1, start, 1, raw, 2352, 16);
        RomAtapiCdRead(ctx, 2, 0, 0, nullptr, 2352, 16);
        return raw[15] == 1 ? 1 : 2;
    }
    DWORD old = 0;
    GetCurrentBlockSize(ctx, &old);
    // An unknown size, or one beyond the 2448 bytes of the local buffer, is replaced by 2048, as
    // this is the size the drive is set back to afterwards.
    if (old == 0 || old > 2448) old = 2048;
    // The block is read only once the raw size is set: a read at the old size would judge
    // the sector mode from a byte of the user data.
    if (rom.RomVendorIndex == 1) {
        if (RomSetDensity(ctx, 2352, 16) == 0) ScsiRead6Alt(&ctx->command, start, 1, raw);
        RomSetDensity(ctx, old, 16);
    } else {
        // Up to three attempts, ending at the first that succeeds; the old size is restored below
        // in either case.
        if (RomSetBlockSize(ctx, 2352) == 0)
            for (int attempt = 0; attempt < 3; ++attempt)
                if (ScsiRead6Alt(&ctx->command, start, 1, raw) == 0) break;
        RomSetBlockSize(ctx, old);
    }
    if (rom.RomQuirkFlags & RomQuirkKme) return raw[1] == 0xFF ? 2 : 1;
    return raw[15] == 1 ? 1 : 2;
}

void ReadIsrc(DrvSffContext* ctx, BYTE track, SffTrackInfo3* record) {
    BYTE reply[24] = {};
    const DWORD rc = Scsi(ctx) ? ScsiReadSubChannel(&ctx->command, reply, sizeof reply, 3, 0, 0x40, track)
                               : AtapiReadSubChannel(&ctx->command, 0, 0x40, 3, track, sizeof reply, reply);
    // Byte 8 tells whether the drive found a code; the 12 characters follow from byte 9. A failure
    // or a missing code is no error, and the record keeps its zeros.
    if (rc == 0 && reply[8] != 0) {
        std::memcpy(record->isrc, reply + 9, 12);
        record->reserved52 = 0;
    }
}

DWORD MmcTrackInfoForm(DrvSffContext* ctx, BYTE t, SffTrackInfo3* record) {
    ClearKeeping(record);
    BYTE toc[12] = {}, info[28] = {};
    DWORD rc = MmcReadToc(&ctx->command, 0, 0, t, sizeof toc, toc);
    if (rc != 0) return rc;
    rc = MmcReadTrackInformation(&ctx->command, 1, t, sizeof info, info);
    if (rc != 0) return rc;
    record->trackNumber = t;
    record->trackStart = plat::GetBe32(info + 8);
    record->trackLength = plat::GetBe32(info + 24);
    record->sessionNumber = info[3];
    record->adr = toc[5] >> 4;
    record->control = toc[5] & 0x0F;
    // For the last track the length is recomputed from the lead-out: a lead-out at 200000 and a
    // start at 150000 give 50000 blocks, whatever the track information said.
    if (t == toc[3]) {
        BYTE out[12] = {};
        rc = MmcReadToc(&ctx->command, 0, 0, kLeadOut, sizeof out, out);
        if (rc != 0) return rc;
        record->trackLength = plat::GetBe32(out + 8) - record->trackStart;
    }
    // The mask removes the copy-permitted bit, so control 6 gives 4 and control 2 gives 0. Values
    // other than 1, 4 and 5 are stored as 0.
    const BYTE form = record->control & 0x0D;
    record->trackModeNibble = (form == 1 || form == 4 || form == 5) ? form : 0;
    record->layoutCode |= 9;
    // Control bit 4 marks a data track, whose mode comes from the track information; audio tracks
    // get 15.
    record->dataMode = (record->control & 4) ? ((info[6] & 0x0F) == 1 ? 1 : 2) : 15;
    return 0;
}

}  // namespace

DWORD RomGetCdTrackInfo(DrvSffContext* ctx, DWORD track, SffTrackInfo3* record) {
    if (!record || track < 1 || track > 99) return kRomErrBadArgument;
    const RomDriveState& rom = Rom(ctx);
    const bool scsi = Scsi(ctx);
    const BYTE t = static_cast<BYTE>(track);
    if (scsi && (rom.RomQuirkFlags & RomQuirkMmcTrackInfo)) return MmcTrackInfoForm(ctx, t, record);
    // The steps build on each other: descriptor of the track, descriptor of the one after it,
    // length as the difference, and then corrections for a session border. The sector mode and
    // ISRC come last as they need further reads.
    ClearKeeping(record);
    const bool slow = !scsi && (rom.RomQuirkFlags & RomQuirkSlowMedia);
    DWORD session = 1;
    DWORD rc = 0;
    if (scsi) {
        rc = RomSessionOfTrack(ctx, t, &session);
        if (rc != 0) return rc;
        record->sessionNumber = static_cast<BYTE>(session);
    }
    record->trackNumber = t;
    DWORD start = 0;
    BYTE adrControl = 0, lastTrack = 0;
    if (!DescriptorOf(ctx, t, t, 4, &start, &adrControl, &lastTrack, &rc)) return rc;
    // On the SCSI form track 1 is taken to begin at block 0, so blocks before its reported start
    // count towards its length.
    if (scsi && t == 1 && start != 0) start = 0;
    record->trackStart = start;
    record->adr = adrControl >> 4;
    record->control = adrControl & 0x0F;
    // After the last track the lead-out 0xAA takes the place of the next track. The call below
    // still passes t as `asked`, with 12 extra bytes to include that descriptor.
    const BYTE next = t == lastTrack ? static_cast<BYTE>(kLeadOut) : static_cast<BYTE>(t + 1);
    DWORD nextStart = 0;
    BYTE nextControl = 0;
    if (!DescriptorOf(ctx, next, t, 12, &nextStart, &nextControl, nullptr, &rc)) return rc;
    DWORD length = nextStart - start;
    if (!scsi) {
        rc = RomSessionOfTrack(ctx, t, &session);
        if (rc != 0) return rc;
        record->sessionNumber = static_cast<BYTE>(session);
    }
    if (next != kLeadOut) {
        // The last track of a session: the lead-out, the next lead-in and pre-gap lie between.
        DWORD nextSession = session;
        rc = RomSessionOfTrack(ctx, next, &nextSession);
        if (rc != 0) return rc;
        // After session 1 the gap is 6750 blocks of lead-out, 4500 of lead-in and 150 of pre-gap,
        // 11400 together; later lead-outs have 2250, which makes 6900. A next start of 31400 after
        // a start of 0 leaves 20000 blocks.
        if (nextSession != session) length -= session == 1 ? 11400 : 6900;
    }
    if (scsi && (rom.RomQuirkFlags & RomQuirkKme) && next == kLeadOut) length -= 2;
    record->trackLength = length;
    record->dataMode = (record->control & 4) ? ModeOfRawBlock(ctx, start) : 15;
    // The ISRC is read for audio tracks unless the caller set bit 0x02 in requestFlags; slow-media
    // drives are spared the extra command.
    if (!(record->requestFlags & 0x02) && record->dataMode == 15 && !slow) ReadIsrc(ctx, t, record);
    return 0;
}

DWORD RomGetCdMediaInfo(DrvSffContext* ctx, SffMediaInfo3* record) {
    const BYTE flags = record->requestFlags;
    std::memset(record, 0, sizeof *record);
    record->requestFlags = flags;
    DWORD rc = DrvReadyRom(ctx);
    if (rc != 0) return rc;
    WORD sessions = 0, tracks = 0;
    rc = DrvGetNumSessionRom(ctx, &sessions);
    if (rc != 0) return rc;
    rc = DrvGetNumTrackRom(ctx, &tracks);
    if (rc != 0) return rc;
    record->sessionCount = sessions;
    record->recordedTrackCount = tracks;
    // A disc without sessions or tracks is a success with discKind 0; there is no TOC to look
    // into.
    if (sessions == 0 || tracks == 0) return 0;
    {
        FullToc toc;
        rc = toc.Read(ctx);
        if (rc != 0) return rc;
        for (DWORD i = 0; i < toc.Entries(); ++i) {
            const BYTE* e = toc.Entry(i);
            if (e[3] == 0xC0) record->reserved32 = e[5];
            // Byte 9 of the A0 entry is the disc type. Each session has its own A0 entry, and the
            // last one in the TOC wins.
            if (e[3] == 0xA0) record->discKind = e[9] == 0x10 ? 3 : e[9] == 0x20 ? 2 : 0;
        }
    }
    if (record->discKind != 0) return 0;
    DWORD first = 0, last = 0;
    // Disc type 0 does not tell data from audio, so the first track of the last session is
    // examined: mode 1 gives 1, mode 2 gives 2, and audio leaves 0.
    rc = RomSessionTracks(ctx, sessions, &first, &last);
    if (rc != 0) return rc;
    if (first == 0) return 0;
    SffTrackInfo3 track;
    // RomGetCdTrackInfo keeps and reads requestFlags, so the record must be cleared before the
    // call and not just after it.
    std::memset(&track, 0, sizeof track);
    rc = RomGetCdTrackInfo(ctx, first, &track);
    if (rc != 0) return rc;
    record->discKind = track.dataMode == 1 ? 1 : track.dataMode == 2 ? 2 : 0;
    return 0;
}

DWORD DrvGetCDText(DrvSffContext* ctx, BYTE* buffer, DWORD* size) {
    if (!size) return kRomErrBadArgument;
    const bool scsi = Scsi(ctx);
    const RomDriveState& rom = Rom(ctx);
    // Without a buffer the call is a size query that reads the 4-byte header and stores the total
    // in *size; with one it reads up to *size bytes and leaves *size unchanged. The limit is the
    // 16-bit length of the command.
    const DWORD wanted = buffer ? *size : 4;
    if (wanted == 0 || wanted > 0xFFFF) return kRomErrBadArgument;
    BYTE header[4] = {};
    BYTE* into = buffer ? buffer : header;
    const WORD length = static_cast<WORD>(wanted);
    DWORD rc = 0;
    if (scsi) {
        // The drive is sent back to the start before the CD-Text is read; the result is ignored,
        // as is that of the seek on the ATAPI form.
        MmcRezeroUnit(&ctx->command, 0);
        rc = MmcReadToc(&ctx->command, 0, 5, 0, length, into);
        if (buffer || rc != 0) return rc;
        // The whole reply: the data length alone would cut the last pack's CRC.
        *size = plat::GetBe16(header) + 2u;
        return 0;
    }
    // With this flag the data is read at once, without the seek and without repeats. The size
    // query goes the longer way in any case.
    if (buffer && (rom.RomQuirkFlags & RomQuirkDirectCdText)) {
        rc = AtapiReadToc(&ctx->command, 0, 5, 0, length, into);
    } else {
        AtapiSeek10(&ctx->command, 0);
        rc = AtapiReadTocRetry(&ctx->command, 0, 5, 0, length, into);
    }
    if (buffer || rc != 0) return rc;
    DWORD dataLength = plat::GetBe16(header);
    if (dataLength & 1) --dataLength;
    // Two reserved bytes and one 18-byte pack make 20, so 16 or less cannot hold a pack and counts
    // as no CD-Text. One pack gives a size of 22.
    if (dataLength <= 16) {
        *size = 0;
        return kSffErrNoCdText;
    }
    // The whole reply: the data length does not count its own two bytes, and the last pack
    // would lose its CRC without them.
    *size = dataLength + 2;
    return 0;
}
