// The raw sector writer of raw disc-at-once sessions: lead-in table of contents, pre-gap,
// track and lead-out blocks as 2352-byte sectors with 16 bytes of P-Q or 96 bytes of P-W
// sub-channel. The sector arithmetic is the shared CD sector encoder's.
#include <cstring>
#include <new>

#include "drivers/mmc/core/sff_cdwrite.h"

namespace {

// Builds raw CD sectors in memory, each with 2352 main-channel bytes followed by its sub-channel.
// A writer is initialised, opened, then given a mode for each stretch of the disc (0 lead-in, 1
// pre-gap, 2 track, others lead-out) and filled as often as needed before it is freed. The times
// and cursors in SffRawWriter run on from one fill to the next, so stretches must be filled in
// disc order. Fill first lays out blocks with 16-byte Q data and, when rawPW is set, widens them
// to 96-byte P-W in the same buffer.
constexpr BYTE kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Splits a frame count at 75 frames a second: 10000 becomes 02:13:25. Minutes wrap at 100 to stay
// within two BCD digits.
void PutMsfBcd(BYTE* at, DWORD frames) {
    at[0] = ToBcd(static_cast<BYTE>((frames / 4500) % 100));
    at[1] = ToBcd(static_cast<BYTE>((frames / 75) % 60));
    at[2] = ToBcd(static_cast<BYTE>(frames % 75));
}

const SffTrackRow& RowOf(const SffRawWriter* w, DWORD number) {
    // Track numbers count from 1. Number 0 gives the first row and a number past the end the last
    // one; this relies on the positive trackCount that SffRawWriterOpen demands.
    DWORD i = number ? number - 1 : 0;
    const DWORD count = static_cast<DWORD>(w->description->trackCount);
    if (i >= count) i = count - 1;
    return w->trackTable[i];
}

DWORD TrackSpan(const SffTrackRow& r) {
    DWORD n = r.dataBlocks + r.postgap;
    // With this flag the pre-gap is taken off the data blocks, because callers count it
    // separately: 1150 blocks with a pre-gap of 150 and no postgap span 1000.
    if (r.trackFlags & 0x04) n -= r.pregap + r.pregapExtra;
    return n;
}

// The low half is ADR 1 (position data), the high half the control bits: 0x40 data, 0x20 copy
// permitted, 0x10 pre-emphasis, which only audio tracks can get.
BYTE TrackCtl(const SffTrackRow& r) {
    if (r.trackKind != 0) return static_cast<BYTE>(0x41 | ((r.controlFlags & 0x08) ? 0x20 : 0));
    BYTE c = 0x01;
    if (r.controlFlags & 0x10) c |= 0x10;
    if (r.controlFlags & 0x08) c |= 0x20;
    return c;
}

void PositionQ(BYTE* q, BYTE ctl, BYTE track, BYTE index, DWORD rel, DWORD abs) {
    q[0] = ctl;
    q[1] = track;
    q[2] = index;
    PutMsfBcd(q + 3, rel);
    q[6] = 0;
    PutMsfBcd(q + 7, abs);
}

void CatalogQ(BYTE* q, const char* mcn, BYTE ctl, DWORD abs) {
    auto digit = [&](int i) { return static_cast<BYTE>((mcn[i] - '0') & 0x0F); };
    q[0] = ctl;
    // Two digits go into each byte and the thirteenth into the high half of q[7], so 4901234567894
    // is stored as 49 01 23 45 67 89 40. The string must hold 13 characters.
    for (int i = 0; i < 6; ++i) q[1 + i] = static_cast<BYTE>(digit(2 * i) << 4 | digit(2 * i + 1));
    q[7] = static_cast<BYTE>(digit(12) << 4);
    q[8] = 0;
    q[9] = ToBcd(static_cast<BYTE>(abs % 75));
}

void IsrcQ(BYTE* q, const char* isrc, DWORD abs) {
    BYTE c[13];
    // The first five characters become 6-bit codes packed across q[1] to q[4], the seven digits
    // after them 4-bit values. For a code starting with US, 0x25 and 0x23 make q[1] 0x96.
    for (int i = 0; i < 12; ++i) c[i + 1] = static_cast<BYTE>((isrc[i] - 0x30) & 0x3F);
    q[0] = 0x03;
    q[1] = static_cast<BYTE>(c[1] << 2 | c[2] >> 4);
    q[2] = static_cast<BYTE>(c[2] << 4 | c[3] >> 2);
    q[3] = static_cast<BYTE>(c[3] << 6 | c[4]);
    q[4] = static_cast<BYTE>(c[5] << 2);
    q[5] = static_cast<BYTE>(c[6] << 4 | (c[7] & 0x0F));
    q[6] = static_cast<BYTE>(c[8] << 4 | (c[9] & 0x0F));
    q[7] = static_cast<BYTE>(c[10] << 4 | (c[11] & 0x0F));
    q[8] = static_cast<BYTE>(c[12] << 4);
    q[9] = ToBcd(static_cast<BYTE>(abs % 75));
}

// Q and P of one block of the pre-gap or the track; the main channel built by kind.
void BuildProgramBlock(SffRawWriter* w, BYTE* block) {
    const SffTrackRow& r = RowOf(w, w->trackNumber);
    const bool pregap = w->mode == 1;
    BYTE* q = block + 2352;
    const char* mcn = w->description->catalogNumber;
    const bool audio = w->sectorKind == 0 || w->sectorKind == 1;
    BYTE ctl;
    if (audio) {
        ctl = TrackCtl(r);
        // This flag makes the copy bit alternate every four blocks, whatever TrackCtl chose: clear
        // in blocks 0 to 3, set in 4 to 7, clear again from 8.
        if (r.trackFlags & 0x01) ctl = ((w->absoluteTime / 4) & 1) ? (ctl | 0x20) : (ctl & ~0x20);
    } else {
        ctl = TrackCtl(r);
        // Main channel: sync, header, EDC, parity, scrambled.
        std::memcpy(block, kSync, 12);
        // The header goes in before the checksums because the Mode 1 EDC covers it. Parity follows
        // because it covers the EDC, and scrambling comes last because it changes the bytes both
        // were computed from.
        PutMsfBcd(block + 12, w->absoluteTime);
        const bool mode1 = w->sectorKind == 0x10 || w->sectorKind == 0x20;
        block[15] = mode1 ? 1 : 2;
        if (mode1) {
            ComputeEdc(block, 0, 2064);
            ComputeEccPQ(block + 12);
        } else if ((block[18] & 0x20) && (block[22] & 0x20)) {
            ComputeEdc(block + 16, 0, 2332);
        } else {
            ComputeEdc(block + 16, 0, 2056);
            ComputeEccPQZeroHeader(block + 12);
        }
        ScrambleSector(block);
    }
    const BYTE trackBcd = ToBcd(static_cast<BYTE>(w->trackNumber));
    // Catalog number and ISRC replace the position data in occasional blocks. Where both are due,
    // as at block 9702 (98 times 99), the catalog number wins.
    if (w->absoluteTime % 98 == 0 && mcn[0])
        CatalogQ(q, mcn, audio ? 0x02 : 0x42, w->absoluteTime);
    else if (audio && w->absoluteTime % 99 == 0 && r.isrc[0])
        IsrcQ(q, r.isrc, w->absoluteTime);
    else
        PositionQ(q, ctl, trackBcd, pregap ? 0x00 : 0x01, w->relativeTime, w->absoluteTime);
    if (pregap) q[15] |= 0x80;
    // The relative time counts down through the pre-gap and up through the track. A 150-block
    // pre-gap carries 150 in its first block and 1 in its last.
    if (pregap) {
        if (w->relativeTime) --w->relativeTime;
    } else {
        ++w->relativeTime;
    }
    ++w->absoluteTime;
}

bool PFlagInPW(const SffRawWriter* w, DWORD relBefore) {
    switch (w->mode) {
        case 0: return false;
        case 1: return true;
        case 2: {
            const SffTrackRow& r = RowOf(w, w->trackNumber);
            const DWORD span = TrackSpan(r);
            const DWORD count = static_cast<DWORD>(w->description->trackCount);
            // P is raised for the 150 blocks before the next track starts. That track's own
            // pre-gap supplies part of them, so a pre-gap of 100 leaves a tail of 50 here, and one
            // of 150 or more leaves none.
            DWORD tail = 150;
            if (w->trackNumber < count) {
                const SffTrackRow& next = w->trackTable[w->trackNumber];
                const DWORD np = next.pregap + next.pregapExtra;
                tail = np < 150 ? 150 - np : 0;
            }
            return relBefore + tail >= span;
        }
        // In the lead-out P changes every 150 blocks, starting low.
        default: return (relBefore / 150) & 1;
    }
}

}  // namespace

void SffRawWriterInit(SffRawWriter* w) {
    // Null pointers let SffRawWriterFree run on a writer that was never opened. Calling this on an
    // open writer would lose its buffers.
    std::memset(w, 0, sizeof *w);
    InitSectorEncoder();
}

DWORD SffRawWriterStride(const SffRawWriter* w) { return w->rawPW ? kSffRawStridePW : kSffRawStrideQ; }

DWORD SffRawWriterOpen(SffRawWriter* w, DWORD leadInTime, const SffWriteDescription* d, const SffTrackRow* table,
                       DWORD blocks) {
    if (!d || !table || d->trackCount <= 0) return kSffErrHostAdapter;
    // 3000 bytes a block leave room for the wider form of 2352 + 96 = 2448.
    w->rawBufferSize = blocks * 3000;
    w->rawBuffer = new (std::nothrow) BYTE[w->rawBufferSize];
    if (!w->rawBuffer) return kSffErrNoMemory;
    w->blockCapacity = blocks;
    // Description and table are only referenced, so they must outlive the filling.
    w->description = d;
    w->trackTable = table;
    w->leadInTime = leadInTime;
    w->rawPW = d->cdTextPresent && d->cdTextPackCount && d->cdTextPacks ? 1 : 0;
    const DWORD count = static_cast<DWORD>(d->trackCount);
    // Rows for A0, A1, A2 and each track, every one repeated three times: 12 tracks make 45 rows.
    w->tocCount = (count + 3) * 3;
    w->toc = new (std::nothrow) BYTE[w->tocCount * 16];
    if (!w->toc) {
        SffRawWriterFree(w);
        return kSffErrNoMemory;
    }
    std::memset(w->toc, 0, w->tocCount * 16);
    BYTE* e = w->toc;
    auto add = [&](BYTE ctl, BYTE point, BYTE pm, BYTE ps, BYTE pf) {
        for (int k = 0; k < 3; ++k, e += 16) {
            e[0] = ctl;
            e[2] = point;
            e[7] = pm;
            e[8] = ps;
            e[9] = pf;
        }
    };
    const BYTE firstCtl = table[0].trackKind ? 0x41 : 0x01;
    const BYTE lastCtl = table[count - 1].trackKind ? 0x41 : 0x01;
    const BYTE discType = d->discType == 3 ? 0x10 : (d->discType == 4 || d->discType == 6) ? 0x20 : 0x00;
    DWORD starts[100] = {};
    DWORD sum = 0;
    for (DWORD i = 0; i < count && i < 99; ++i) {
        const SffTrackRow& r = table[i];
        // A track starts behind its own pre-gap. Two tracks with pre-gaps of 150 and spans of 1000
        // start at 150 and 1300, and the final sum, 2300, is where the lead-out starts.
        starts[i] = sum + r.pregap + r.pregapExtra;
        sum += r.pregap + r.pregapExtra + TrackSpan(r);
    }
    add(firstCtl, 0xA0, 0x01, discType, 0);
    add(lastCtl, 0xA1, ToBcd(static_cast<BYTE>(count % 100)), 0, 0);
    BYTE l[3];
    PutMsfBcd(l, sum);
    add(lastCtl, 0xA2, l[0], l[1], l[2]);
    for (DWORD i = 0; i < count && i < 99; ++i) {
        BYTE t[3];
        PutMsfBcd(t, starts[i]);
        add(static_cast<BYTE>(TrackCtl(table[i])), ToBcd(static_cast<BYTE>(i + 1)), t[0], t[1], t[2]);
    }
    return 0;
}

void SffRawWriterSetMode(SffRawWriter* w, DWORD mode, DWORD sectorKind, WORD sourceBlockSize, WORD trackNumber) {
    w->mode = mode;
    w->sectorKind = sectorKind;
    w->sourceBlockSize = sourceBlockSize;
    w->trackNumber = trackNumber;
    // The absolute time is reset only for the lead-in, so it runs unbroken through the pre-gaps,
    // tracks and lead-out that follow.
    if (mode == 0) {
        w->tocCursor = 0;
        w->relativeTime = w->leadInTime;
        w->absoluteTime = 0;
    } else if (mode == 1) {
        const SffTrackRow& r = RowOf(w, trackNumber);
        w->relativeTime = r.pregap + r.pregapExtra;
    } else if (mode == 2 || mode == 3) {
        w->relativeTime = 0;
    }
}

BYTE* SffRawWriterFill(SffRawWriter* w, const BYTE* data, DWORD count) {
    if (!w->rawBuffer) return nullptr;
    // A larger request is cut to the capacity given at opening; the returned buffer belongs to the
    // writer and is overwritten by the next fill.
    if (count > w->blockCapacity) count = w->blockCapacity;
    std::memset(w->rawBuffer, 0, w->rawBufferSize);
    const DWORD stride = kSffRawStrideQ;
    // Building the blocks advances relativeTime, and the P flag computed afterwards needs the
    // value from before.
    DWORD relStart = w->relativeTime;
    for (DWORD n = 0; n < count; ++n) {
        BYTE* b = w->rawBuffer + static_cast<size_t>(n) * stride;
        BYTE* q = b + 2352;
        switch (w->mode) {
            case 0:
                // The row supplies control, point and its time; bytes 3 to 5 are then replaced by
                // the running lead-in time.
                std::memcpy(q, w->toc + w->tocCursor * 16, 10);
                if (++w->tocCursor == w->tocCount) w->tocCursor = 0;
                PutMsfBcd(q + 3, w->relativeTime);
                ++w->relativeTime;
                break;
            case 1:
            case 2:
                // Without data the main channel starts out as zeros. Otherwise sources that
                // include the first 16 sector bytes have them skipped, because BuildProgramBlock
                // writes its own sync and header; audio needs full 2352-byte blocks.
                if (data) {
                    const BYTE* src = data + static_cast<size_t>(n) * w->sourceBlockSize;
                    if (w->sectorKind == 0 || w->sectorKind == 1)
                        std::memcpy(b, src, 2352);
                    else if (w->sectorKind == 0x10 || w->sectorKind == 0x20)
                        std::memcpy(b + 16, src + (w->sourceBlockSize == 2048 ? 0 : 16), 2048);
                    else
                        std::memcpy(b + 16, src + (w->sourceBlockSize == 2336 ? 0 : 16), 2336);
                }
                BuildProgramBlock(w, b);
                break;
            default: {
                const SffTrackRow& last = w->trackTable[w->description->trackCount - 1];
                PositionQ(q, last.trackKind ? 0x41 : 0x01, 0xAA, 0x01, w->relativeTime, w->absoluteTime);
                ++w->relativeTime;
                ++w->absoluteTime;
                break;
            }
        }
    }
    if (w->rawPW) {
        // Widening runs from the last block to the first, since a wider block reaches into the
        // narrow ones after it. Q is saved beforehand because the move can overwrite it.
        for (DWORD n = count; n-- > 0;) {
            BYTE* src = w->rawBuffer + static_cast<size_t>(n) * stride;
            BYTE q[12];
            std::memcpy(q, src + 2352, 10);
            const bool pOn = PFlagInPW(w, w->mode == 1 ? 0 : relStart + n);
            const WORD crc = CdQCrc(q, 10);
            q[10] = static_cast<BYTE>(crc >> 8);
            q[11] = static_cast<BYTE>(crc);
            BYTE* dst = w->rawBuffer + static_cast<size_t>(n) * kSffRawStridePW;
            // A 2048- or 2336-byte source's sector, encoded above, moves to its wider place (the
            // two may overlap); 2352-byte sources are copied as they are below.
            if (w->mode == 2 && data && w->sourceBlockSize != 2352) {
                std::memmove(dst, src, 2352);
                std::memset(dst + 2352, 0, kSffRawStridePW - 2352);
            } else {
                std::memset(dst, 0, kSffRawStridePW);
            }
            BYTE* sub = dst + 2352;
            if (w->mode == 0) {
                const SffWriteDescription* d = w->description;
                // Four 24-byte packs fill the 96 bytes, and the cursor starts over after the last
                // pack. P and Q are then ORed into the top two bits.
                for (int k = 0; k < 4; ++k) {
                    std::memcpy(sub + k * 24, d->cdTextPacks + static_cast<size_t>(w->packCursor) * 24, 24);
                    if (++w->packCursor == d->cdTextPackCount) w->packCursor = 0;
                }
            }
            // Each of the 96 bytes carries one Q bit, highest first, in 0x40 and the P flag in
            // 0x80. A first Q byte of 0x41 sets 0x40 in sub[1] and sub[7].
            for (int i = 0; i < 96; ++i) {
                if (q[i / 8] & (0x80 >> (i % 8))) sub[i] |= 0x40;
                if (pOn) sub[i] |= 0x80;
            }
            if (w->mode == 2 && data && w->sourceBlockSize == 2352)
                std::memcpy(dst, data + static_cast<size_t>(n) * 2352, 2352);
        }
    } else {
        for (DWORD n = 0; n < count; ++n) {
            BYTE* q = w->rawBuffer + static_cast<size_t>(n) * stride + 2352;
            q[10] = q[11] = 0;
        }
    }
    return w->rawBuffer;
}

void SffRawWriterFree(SffRawWriter* w) {
    delete[] w->rawBuffer;
    delete[] w->toc;
    // Cleared pointers make a second call harmless and make a later fill return null.
    w->rawBuffer = nullptr;
    w->toc = nullptr;
}
