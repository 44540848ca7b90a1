// The real length of a track: the number of blocks that can really be read, found by scanning
// backwards from the end the table of contents gives. Which scan works depends on how a drive
// model answers reads beyond the written area, so the method is chosen by drive type; audio
// tracks are scanned by playing, by CD-DA reads or by the Q sub-channel, data tracks by raw
// reads of several kinds. Every scan ends at the track start: a track with no readable block
// keeps the length of the table.
#include <algorithm>
#include <memory>
#include <new>

#include "drivers/mmc/core/sff_reading.h"
#include "platform/base/byteorder.h"

namespace {

// Finds the last readable block of a track when the table of contents may give too late an end.
// The closing operation stores the length from the table, then picks one scan by drive type,
// product text and track mode. Audio scans write the length themselves and leave it alone when
// nothing is found; data scans return an address, which is then turned into a length. Three of the
// five data scans share one windowed loop and differ in how they read, pause and judge a block.
constexpr DWORD kRaw = 2352;
constexpr DWORD kQBlock = 2368;  // raw sector and 16 bytes of formatted Q
// The users of the windowed scan allocate buffers for 20 blocks, so a larger piece would write
// past them.
constexpr LONG kPiece = 20;
// Hits of one play window after which the play scan stops asking the position.
constexpr DWORD kPlayHitLimit = 502;

bool At(const DrvSffContext* ctx, size_t from, const char* text) { return SffProductAt(ctx, from, text); }

// Turns packed decimal into a number: 0x59 gives 5 * 10 + 9 = 59.
DWORD Bcd(BYTE v) { return (v >> 4) * 10u + (v & 0x0Fu); }

bool ShowsData(const BYTE* block) {
    static const BYTE kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    return SffMemCompare(block, kSync, sizeof(kSync)) == 0;
}

DWORD ReadRaw(DrvSffContext* ctx, LONG address, DWORD count, BYTE* buffer) {
    return SffCmdReadCd(&ctx->command, 0, static_cast<DWORD>(address), count, 0xF8, 0, buffer);
}

DWORD ReadWithQ(DrvSffContext* ctx, LONG address, DWORD count, BYTE* buffer) {
    return SffCmdReadCd(&ctx->command, 0, static_cast<DWORD>(address), count, 0xF8, 2, buffer);
}

bool Model841(const DrvSffContext* ctx) { return ctx->driveType == 24 && At(ctx, 6, "841"); }
bool Model16102(const DrvSffContext* ctx) { return ctx->driveType == 23 && At(ctx, 5, "16102"); }
bool ModelAD7540A(const DrvSffContext* ctx) { return ctx->driveType == 160 && At(ctx, 8, "AD-7540A"); }
bool Model8515S(const DrvSffContext* ctx) { return ctx->driveType == 159 && At(ctx, 11, "8515S"); }
bool ModelH652D(const DrvSffContext* ctx) { return At(ctx, 12, "H652D"); }
bool Model230A(const DrvSffContext* ctx) { return ctx->driveType == 64 && At(ctx, 11, "230A"); }

// Drive types whose Q sub-channel time is read in binary and taken as the address.
bool TimeAddressedQ(DWORD t) { return SffTypeIn(t, {26, 47, 64, 108, 146}); }

// A windowed data scan: windows of `window` blocks from the end backwards, read forwards in
// pieces of 20; a failing piece is read again block by block, and the first block that fails
// ends its window. `written` gives the address a block proves written, or -1. The latest
// window with a written block gives its last one; none gives `end`.
template <class Read, class Written, class BeforePiece, class AfterFailure, class BeforeBlock>
LONG WindowedScan(LONG start, LONG end, LONG window, DWORD stride, BYTE* buffer, Read read, Written written,
                  BeforePiece beforePiece, AfterFailure afterFailure, BeforeBlock beforeBlock) {
    // Both ends of a window are inclusive. With start 1000, end 50000 and window 18000 the windows
    // are 32001-50000, 14001-32000 and 1000-14000; then windowEnd is -4000 and the loop stops,
    // which needs a signed counter.
    for (LONG windowEnd = end; windowEnd >= start; windowEnd -= window) {
        const LONG windowStart = std::max(start, windowEnd - window + 1);
        LONG found = -1;
        bool ended = false;
        for (LONG piece = windowStart; piece <= windowEnd && !ended; piece += kPiece) {
            const DWORD n = static_cast<DWORD>(std::min(kPiece, windowEnd - piece + 1));
            beforePiece();
            if (read(piece, n, buffer) == 0) {
                // A later block overwrites an earlier one, so found ends as the last proven
                // address. A block that reads well but proves nothing is passed over and does not
                // end the window.
                for (DWORD i = 0; i < n; ++i) {
                    const LONG a = written(piece + static_cast<LONG>(i), buffer + i * stride);
                    if (a >= 0) found = a;
                }
                continue;
            }
            afterFailure();
            for (DWORD i = 0; i < n; ++i) {
                beforeBlock();
                // Single blocks land at the front of the buffer, hence no stride below. A failure
                // ends the whole window, not just this piece, but addresses found before it still
                // count.
                if (read(piece + static_cast<LONG>(i), 1, buffer)) {
                    ended = true;
                    break;
                }
                const LONG a = written(piece + static_cast<LONG>(i), buffer);
                if (a >= 0) found = a;
            }
        }
        if (found >= 0) return found;
    }
    return end;
}

}  // namespace

DWORD SffTypeReadsPastEnd(const DrvSffContext* ctx) {
    // A result of 1 makes SffScanTrackEnd3 demand the sync pattern, because on these drives a read
    // without error does not prove that data was written.
    const DWORD t = ctx->driveType;
    if (t == 23) return At(ctx, 7, "1") && (At(ctx, 8, "4") || At(ctx, 8, "5")) ? 1 : 0;
    if (t == 44) return At(ctx, 1, "DW") ? 1 : 0;
    if (t == 134) return At(ctx, 12, "852c") ? 1 : 0;
    if (t == 152) return At(ctx, 12, "T10N") || At(ctx, 12, "H12N") ? 1 : 0;
    // Type 160 is in the list below, so this model has to be taken out first.
    if (ModelAD7540A(ctx)) return 0;
    return SffTypeIn(t, {39,  40,  59,  66,  68,  69,  71,  75,  76,  81,  82,  83,  85,  86,  91,  92,
                         97,  98,  99,  103, 106, 110, 113, 114, 115, 117, 118, 123, 124, 125, 127, 128,
                         129, 133, 140, 142, 143, 144, 149, 153, 155, 156, 157, 159, 160, 164, 168})
               ? 1
               : 0;
}

// ---- Audio scans ---------------------------------------------------------------------------------------

DWORD SffFindTrackEndBySubQ(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length) {
    // Plays the last 160 blocks, then windows of up to 2250 further back, and asks the drive for
    // its position meanwhile. Each position inside the track replaces the length, so the last one
    // seen remains. With start 10000 and end 20000 the first play starts at 19841 and the next at
    // 17591.
    const LONG first = static_cast<LONG>(start);
    LONG p = static_cast<LONG>(end), span = 160;
    for (;;) {
        const LONG from = std::max<LONG>(0, p - span + 1);
        if (SffCmdPlayAudio(&ctx->command, static_cast<DWORD>(from), static_cast<WORD>(span + 10)) == 0) {
            bool hit = false;
            for (DWORD hits = 0; hits < kPlayHitLimit;) {
                BYTE q[16] = {};
                if (SffCmdReadSubChannel(&ctx->command, 0, 0x40, 1, 0, q, sizeof(q))) break;
                // Index 0 marks the gap before a track, so such a position does not count. It ends
                // the polling, as a foreign track number does, but earlier hits stand.
                if (q[6] != (track & 0xFF) || q[7] == 0) break;
                *length = plat::GetBe32(q + 8) - start + 1;
                hit = true;
                ++hits;
                if (q[1] != 0x11) return 0;  // the play has ended
            }
            if (hit) return 0;
        }
        if (first + 10 > p) return 0;
        p -= span;
        span = p < first + 2250 ? p - first : 2250;
    }
}

// Reads windows of 75 blocks from the back, in pieces of 20 and block by block after a failure.
// The calls with 0 and 2 bracket the reads with 1; the buffer is checked before the first of them
// and no path returns in between, so the pair stays complete.
DWORD SffFindTrackEndByRead(DrvSffContext* ctx, DWORD, DWORD start, DWORD end, DWORD* length) {
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[20 * kRaw]);
    if (!buffer) return 0;
    DrvSFFReadCDDA(ctx, 0, start, 0, buffer.get());
    const DWORD total = end - start + 1;
    // Windows of 75 blocks counted from the track start; the last one may be shorter.
    for (LONG window = static_cast<LONG>((total - 1) / 75); window >= 0; --window) {
        const DWORD windowStart = static_cast<DWORD>(window) * 75;
        const DWORD windowEnd = std::min(windowStart + 75, total);  // offset past the window
        bool any = false;
        for (DWORD piece = windowStart; piece < windowEnd; piece += 20) {
            const DWORD n = std::min<DWORD>(20, windowEnd - piece);
            if (DrvSFFReadCDDA(ctx, 1, start + piece, static_cast<WORD>(n), buffer.get()) == 0) {
                *length = piece + n;
                any = true;
                continue;
            }
            bool failed = false;
            for (DWORD i = 0; i < n; ++i) {
                if (DrvSFFReadCDDA(ctx, 1, start + piece + i, 1, buffer.get())) {
                    failed = true;
                    break;
                }
                *length = piece + i + 1;
                any = true;
            }
            if (failed) break;
        }
        if (any) break;
    }
    DrvSFFReadCDDA(ctx, 2, 0, 0, buffer.get());
    return 0;
}

// Reads raw blocks with their Q, ten at a time in windows of 80, and matches the track number
// found there. A group that fails to read is skipped and the next one is still tried, so the last
// match in a window sets the length.
DWORD SffFindTrackEndBySubcode(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length) {
    const DWORD t = ctx->driveType;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[10 * kQBlock]);
    if (!buffer) return 0;
    // Model16102 is type 23, which is also in the list set to 8, so its own test has to come
    // before that list.
    if (SffTypeIn(t, {30, 54, 70, 101}) || Model841(ctx))
        DrvSFFSetSpeed(ctx, 1);
    else if (Model16102(ctx))
        DrvSFFSetSpeed(ctx, 255);
    else if (SffTypeIn(t, {23, 59, 66, 75, 92, 98, 110, 128, 129, 144, 149, 153}))
        DrvSFFSetSpeed(ctx, 8);
    DrvSFFSetIOBlockSize(ctx, static_cast<WORD>(kQBlock));

    const bool seeks = (t == 23 && !At(ctx, 1, "Z")) || Model841(ctx) ||
                       SffTypeIn(t, {59, 66, 75, 92, 98, 110, 128, 129, 144, 149, 153});
    const bool standard = SffTypeIn(t, {0,  1,  4,  5,  8,   9,   10,  15,  19,  21,  25,  27,  31,  34,  35,  36,  37,
                                        40, 42, 43, 48, 55,  63,  73,  84,  95,  96,  109, 114, 130, 135, 136, 139, 140,
                                        163, 166}) ||
                          Model230A(ctx) || Model8515S(ctx);
    // Chooses how the track number is read: 0x12 is track 12 in BCD but track 18 in binary.
    // Model230A is type 64 and so in this list, but it counts as standard, which wins below.
    const bool binaryTrack =
        !Model16102(ctx) &&
        SffTypeIn(t, {3,   6,   7,   12,  13,  14,  18,  22,  23,  24,  26,  30,  32,  33,  47,  50,  52,  53,  54,  56,
                      58,  59,  61,  62,  64,  66,  70,  71,  74,  75,  77,  81,  87,  89,  92,  98,  101, 102, 106, 108,
                      110, 112, 121, 123, 124, 128, 129, 131, 141, 144, 145, 146, 147, 149, 153, 154, 156, 167, 168});
    const bool timeAddressed = TimeAddressedQ(t);

    const LONG first = static_cast<LONG>(start);
    // The 10 extra blocks make later windows overlap for time-addressed types. With end 5000 their
    // first window is 4921-5000 and the second 4851-4930; other types go on with 4841-4920.
    LONG upper = static_cast<LONG>(end) + (timeAddressed ? 10 : 0);
    LONG windowStart = static_cast<LONG>(end) - 79;
    for (;;) {
        bool hit = false;
        for (LONG step = windowStart; step < windowStart + 80 && step < upper; step += 10) {
            if (seeks) SffCmdSeek(&ctx->command, static_cast<DWORD>(step));
            if (ReadWithQ(ctx, step, 10, buffer.get())) continue;
            for (LONG i = 0; i < 10; ++i) {
                const BYTE* q = buffer.get() + i * kQBlock + kRaw;
                const DWORD number = standard || !binaryTrack ? Bcd(q[1]) : q[1];
                if (number != (track & 0xFF) || q[2] == 0) continue;
                LONG address = step + i;
                // The time in Q counts from two seconds before address 0, hence the 150. BCD
                // 02:30:10 gives (2 * 60 + 30) * 75 + 10 - 150 = 11110.
                if (standard)
                    address = static_cast<LONG>((Bcd(q[7]) * 60 + Bcd(q[8])) * 75 + Bcd(q[9])) - 150;
                else if (timeAddressed)
                    address = static_cast<LONG>((q[7] * 60u + q[8]) * 75u + q[9]) - 150;
                *length = static_cast<DWORD>(address - first + 1);
                hit = true;
            }
        }
        if (hit || upper < first + 80) break;
        upper -= 80;
        windowStart = upper - 79;
    }
    // Covers each type that was slowed down above, so these lists must be changed together.
    if (SffTypeIn(t, {23, 24, 30, 54, 59, 66, 70, 75, 92, 98, 101, 110, 128, 129, 144, 149, 153}))
        DrvSFFSetSpeed(ctx, 255);
    return 0;
}

// ---- Data scans -------------------------------------------------------------------------------------------

DWORD SffScanTrackEnd1(DrvSffContext* ctx, DWORD mode, DWORD start, DWORD end) {
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[20 * kRaw]);
    if (!buffer) return end;
    const DWORD blockSize = mode == 1 ? 2048 : 2336, layout = mode == 1 ? 16 : 17;
    auto read = [&](LONG a, DWORD n, BYTE* b) {
        return SffReadRawSectors(ctx, 1, static_cast<DWORD>(a), n, b, blockSize, layout);
    };
    return static_cast<DWORD>(WindowedScan(static_cast<LONG>(start), static_cast<LONG>(end), 18000, blockSize,
                                           buffer.get(), read, [](LONG a, const BYTE*) { return a; }, [] {},
                                           [] { SffSleep(1000); }, [] { SffSleep(500); }));
}

// Goes by the Q of each block instead of the address asked for, so the result is the time stored
// there turned into an address. Track number and time are read in binary.
DWORD SffScanTrackEnd2(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end) {
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[20 * kQBlock]);
    if (!buffer) return end;
    DrvSFFSetIOBlockSize(ctx, static_cast<WORD>(kQBlock));
    auto read = [&](LONG a, DWORD n, BYTE* b) { return ReadWithQ(ctx, a, n, b); };
    auto written = [track](LONG, const BYTE* block) -> LONG {
        const BYTE* q = block + kRaw;
        if (q[1] != (track & 0xFF) || q[2] == 0) return -1;
        // A time before 00:02:00 gives a negative address, which the scan takes as not written:
        // 00:01:74 is 149 - 150 = -1.
        return static_cast<LONG>((q[7] * 60u + q[8]) * 75u + q[9]) - 150;
    };
    const LONG last = WindowedScan(static_cast<LONG>(start), static_cast<LONG>(end), 18000, kQBlock, buffer.get(),
                                   read, written, [] {}, [] { SffSleep(1000); }, [] { SffSleep(500); });
    DrvSFFSetIOBlockSize(ctx, static_cast<WORD>(kRaw));
    return static_cast<DWORD>(last);
}

DWORD SffScanTrackEnd3(DrvSffContext* ctx, DWORD start, DWORD end) {
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[20 * kRaw]);
    if (!buffer) return end;
    // These are the same types whose end SffFindTrackEnd first takes from the track information;
    // the two lists belong together.
    const LONG window = SffTypeIn(ctx->driveType, {16, 45, 46, 51, 104, 111, 115, 133, 142, 155}) ? 750 : 18000;
    const bool pastEnd = SffTypeReadsPastEnd(ctx) != 0;
    auto read = [&](LONG a, DWORD n, BYTE* b) { return ReadRaw(ctx, a, n, b); };
    auto written = [pastEnd](LONG a, const BYTE* block) -> LONG { return !pastEnd || ShowsData(block) ? a : -1; };
    auto ready = [ctx](DWORD ms) {
        return [ctx, ms] {
            DrvSFFReady(ctx);
            SffSleep(ms);
        };
    };
    return static_cast<DWORD>(WindowedScan(static_cast<LONG>(start), static_cast<LONG>(end), window, kRaw, buffer.get(),
                                           read, written, ready(50), ready(200), ready(200)));
}

// Reads one block at a time and ends a window at the first block that fails twice or lacks the
// sync pattern, unlike the shared scan, which passes over blocks without sync. The result is the
// end of the unbroken run of data from the window start.
DWORD SffScanTrackEnd4(DrvSffContext* ctx, DWORD start, DWORD end) {
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[20 * kRaw]);
    if (!buffer) return end;
    const LONG first = static_cast<LONG>(start);
    for (LONG windowEnd = static_cast<LONG>(end); windowEnd >= first; windowEnd -= 2250) {
        const LONG windowStart = std::max(first, windowEnd - 2249);
        LONG found = -1;
        for (LONG b = windowStart; b <= windowEnd; ++b) {
            DWORD rc = ReadRaw(ctx, b, 1, buffer.get());
            if (rc) {
                SffSleep(100);
                rc = ReadRaw(ctx, b, 1, buffer.get());
            }
            if (rc || !ShowsData(buffer.get())) break;
            found = b;
        }
        if (found >= 0) return static_cast<DWORD>(found);
    }
    return end;
}

// Looks for a failure instead of a success: it reads overlapping pairs and keeps the first block
// of the last pair that failed. If the pair 5000-5001 fails and every later pair reads well, the
// result is 5000.
DWORD SffScanTrackEnd5(DrvSffContext* ctx, DWORD start, DWORD end) {
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[20 * kRaw]);
    if (!buffer) return end;
    const LONG first = static_cast<LONG>(start);
    for (LONG windowEnd = static_cast<LONG>(end); windowEnd >= first; windowEnd -= 18000) {
        const LONG windowStart = std::max(first, windowEnd - 17999);
        LONG failed = -1;
        for (LONG b = windowStart; b < windowEnd; ++b)
            if (ReadRaw(ctx, b, 2, buffer.get())) failed = b;
        if (failed >= 0) return static_cast<DWORD>(failed);
    }
    return end;
}

// Returns the address of the last block, not a length. The order of the tests matters: Model230A
// is type 64, which is also in the list for SffScanTrackEnd2, so it has to be caught first. Types
// that no test claims end in SffScanTrackEnd3.
DWORD SffFindTrackEnd(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end) {
    const DWORD t = ctx->driveType;
    DrvSFFSetIOBlockSize(ctx, static_cast<WORD>(kRaw));
    if (SffTypeIn(t, {16, 45, 46, 51, 104, 111, 115, 133, 142, 155})) {
        BYTE info[28] = {};
        // A size of zero or a failed command keeps the end from the table. A size of 4000 with
        // start 1000 sets it to 4999.
        if (SffReadTrackInfo(ctx, 1, track, sizeof(info), info) == 0 && plat::GetBe32(info + 24) > 0)
            end = start + plat::GetBe32(info + 24) - 1;
    }
    if (t == 13 && At(ctx, 12, "9")) return SffScanTrackEnd1(ctx, mode, start, end);
    if (Model230A(ctx)) return SffScanTrackEnd3(ctx, start, end);
    if (SffTypeIn(t, {18, 26, 47, 64, 108, 146})) return SffScanTrackEnd2(ctx, track, start, end);
    if (SffTypeIn(t, {29, 44, 97, 125, 131, 132, 135, 147, 148, 150, 151, 164, 168}))
        return SffScanTrackEnd4(ctx, start, end);
    if (SffTypeIn(t, {2, 5, 8, 27, 35}) || Model8515S(ctx) || (t == 166 && ModelH652D(ctx)) || t > 168)
        return SffScanTrackEnd5(ctx, start, end);
    return SffScanTrackEnd3(ctx, start, end);
}

// ---- The operation -----------------------------------------------------------------------------------------

DWORD DrvSFFGetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end,
                               DWORD* length) {
    if (!ctx || !length) return kSffErrHostAdapter;
    if (!SffStrMatch(ctx->vendorId, "SONY", 4)) DrvSFFSetSpeed(ctx, 255);
    // A table end before the start leaves nothing to read.
    if (end < start) {
        *length = 0;
        return 0;
    }
    *length = end - start + 1;
    WORD count = 0;
    // The table length is already stored, so a failed query leaves that value along with the error
    // code.
    const DWORD rc = DrvSFFGetNumTrack(ctx, &count);
    if (rc) return rc;
    if ((track & 0xFFFF) == count) return 0;  // the last track is never scanned
    const DWORD t = ctx->driveType;
    if ((mode & 0xFF) == 15) {
        if (SffTypeIn(t, {0, 1})) {
            SffFindTrackEndBySubQ(ctx, track, start, end, length);
        } else if (SffTypeIn(t, {8, 12, 21, 40, 43, 48, 50, 53, 73, 79, 89, 96, 102, 112, 114, 120, 121, 131, 140, 141,
                                 145, 147, 154, 167}) ||
                   (t == 116 && At(ctx, 12, "4522")) || ModelAD7540A(ctx)) {
            SffFindTrackEndByRead(ctx, track, start, end, length);
        } else if (t == 116 || t == 164) {
            if (At(ctx, 5, "28EC"))
                SffFindTrackEndByRead(ctx, track, start, end, length);
            else if (ModelH652D(ctx))
                SffFindTrackEndBySubQ(ctx, track, start, end, length);
            else
                SffFindTrackEndBySubcode(ctx, track, start, end, length);
        } else if (t == 166 && ModelH652D(ctx)) {
            SffFindTrackEndBySubQ(ctx, track, start, end, length);
        } else {
            SffFindTrackEndBySubcode(ctx, track, start, end, length);
        }
    } else {
        // The returned address is inclusive: last 4999 with start 1000 gives 4000 blocks.
        const DWORD last = SffFindTrackEnd(ctx, track, mode, start, end);
        *length = last + 1 - start;
        if (Model8515S(ctx)) SffSleep(2000);
    }
    // Scans may leave the size at 2352 or 2368. The earlier returns come before any scan has run,
    // so this one call is enough to put it to 2048.
    DrvSFFSetIOBlockSize(ctx, 2048);
    return 0;
}
