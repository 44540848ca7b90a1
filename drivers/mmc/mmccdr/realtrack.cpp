// mmccdr's searches on recorded CDs: the real end of a track (by its sub-channel for audio,
// by reading for data) and the copy permission of an audio track (by play position or by
// the Q sub-channel of raw blocks), by drive type.
#include <cstring>
#include <new>

#include "drivers/core/block_fit.h"
#include "drivers/mmc/mmccdr/mmccdr.h"
#include "platform/base/byteorder.h"

namespace mmccdr {

namespace {

constexpr DWORD kSpeed4x = 8;
constexpr DWORD kRawUnit = 2368;  // 2352 bytes of sector and 16 of Q
constexpr int kPositionReads = 500;

BYTE FromBcd(BYTE v) { return static_cast<BYTE>((v >> 4) * 10 + (v & 0x0F)); }

// Sets the raw block size for the Q reads (the listed types keep it whatever the drive said).
void RawBlockSize(DrvSffContext* ctx) {
    DrvMMCSetIOBlockSize(ctx, static_cast<WORD>(kRawUnit));
    if (SffTypeIn(ctx->driveType, {7, 9, 14, 15, 16, 21, 23, 27, 29})) ctx->command.blockSize = kRawUnit;
}

// Ten raw units into `out` (room for ten); at a larger block size (the drive's own, when it
// refused the change) nothing is read.
DWORD ReadRawQ(DrvSffContext* ctx, DWORD address, BYTE sectorType, BYTE* out) {
    if (!ScsiBlocksFit(&ctx->command, 10, 10 * kRawUnit)) return kScsiErrBlockLength;
    return SffCmdReadCd(&ctx->command, sectorType, address, 10, 0x10, 0x02, out);
}

// The current play position (READ SUB-CHANNEL format 1, 16 bytes).
DWORD ReadPosition(DrvSffContext* ctx, BYTE* reply) {
    std::memset(reply, 0, 16);
    return SffCmdReadSubChannel(&ctx->command, 0, 0x40, 1, 0, reply, 16);
}

// Type 3: the end by playing the last 170 blocks and watching the position.
void EndByPlay(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length) {
    for (;;) {
        bool matched = false;
        if (SffCmdPlayAudio(&ctx->command, end - 159, static_cast<WORD>(170)) == 0) {
            BYTE reply[16];
            // Failed reads count as position reads: a drive that stops answering ends it.
            for (int i = 0; i < kPositionReads; ++i) {
                if (ReadPosition(ctx, reply) != 0) continue;
                if (reply[6] == track) {
                    *length = plat::GetBe32(reply + 8) - start + 1;
                    matched = true;
                }
                if (reply[1] != 0x11) break;
            }
        }
        if (matched || end < start + 160) return;
        end -= 160;
    }
}

// The end by the Q sub-channel of the last 80 blocks, window by window backwards.
void EndByRawQ(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length) {
    const DWORD t = ctx->driveType;
    BYTE* buffer = new (std::nothrow) BYTE[10 * kRawUnit];
    if (!buffer) return;
    RawBlockSize(ctx);
    const BYTE sectorType = SffTypeIn(t, {7, 9, 21, 23, 29}) ? 0x04 : 0x00;
    const bool bcdTrack = SffTypeIn(t, {4, 18, 20});
    const bool byAddress = bcdTrack || SffTypeInRanges(t, {{5, 7}, {9, 11}, {13, 17}, {19, 19}, {21, 30}, {32, 34}});
    bool bcdTime = true;
    if (t == 0)
        bcdTime = RevisionChar(ctx, 0) == '1' && RevisionChar(ctx, 2) == '0' && RevisionChar(ctx, 3) <= '3';
    for (;;) {
        bool matched = false;
        for (DWORD at = end - 79; at <= end; at += 10) {
            if (ReadRawQ(ctx, at, sectorType, buffer) != 0) continue;
            for (DWORD u = 0; u < 10; ++u) {
                const BYTE* q = buffer + u * kRawUnit + 2352;
                if (byAddress) {
                    const DWORD number = bcdTrack ? FromBcd(q[1]) : q[1];
                    if (number == track && q[2] != 0) {
                        *length = at + u - start + 1;
                        matched = true;
                    }
                } else {
                    const DWORD number = bcdTime ? FromBcd(q[1]) : q[1];
                    if (number == track && q[2] != 0) {
                        const DWORD m = bcdTime ? FromBcd(q[7]) : q[7];
                        const DWORD s = bcdTime ? FromBcd(q[8]) : q[8];
                        const DWORD f = bcdTime ? FromBcd(q[9]) : q[9];
                        *length = (m * 60 + s) * 75 + f - start - 149;
                        matched = true;
                    }
                }
            }
        }
        if (matched || end < start + 80) break;
        end -= 80;
    }
    delete[] buffer;
}

// The last readable block of a data track, chunk by chunk from the end backwards.
void EndByRead(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length) {
    const DWORD t = ctx->driveType;
    if (t == 18) {
        BYTE ti[28] = {};
        if (SffCmdReadTrackInfo(&ctx->command, 1, track, ti, sizeof(ti)) == 0) end = start + plat::GetBe32(ti + 24) - 1;
    }
    DrvMMCSetIOBlockSize(ctx, 2352);
    const DWORD chunk = t == 18 ? 750 : 13500;
    const bool readCd = SffTypeIn(t, {12, 14, 15, 16, 18, 25, 26});
    const int tries = t == 23 && ProductChar(ctx, 6) == '4' ? 5 : 1;
    BYTE block[2352];
    auto readOne = [&](DWORD a) {
        DWORD rc = 0;
        // At a larger block size (the change refused) the block does not fit: no read.
        if (!ScsiBlocksFit(&ctx->command, 1, sizeof block)) return kScsiErrBlockLength;
        for (int i = 0; i < tries; ++i) {
            if (i) SffSleep(500);
            rc = readCd ? SffCmdReadCd(&ctx->command, 0, a, 1, 0xF8, 0, block) : SffCmdRead10(&ctx->command, a, 1, block);
            if (rc == 0) break;
        }
        return rc;
    };
    *length = end - start + 1;
    if (end < start) return;
    for (DWORD top = end;;) {
        const DWORD bottom = top - start + 1 > chunk ? top - chunk + 1 : start;
        bool any = false;
        DWORD lastGood = 0;
        bool whole = true;
        for (DWORD a = bottom; a <= top; ++a) {
            if (readOne(a) != 0) {
                whole = false;
                break;
            }
            any = true;
            lastGood = a;
        }
        if (any) {
            *length = (whole ? top : lastGood) - start + 1;
            return;
        }
        if (bottom == start) return;
        top = bottom - 1;
    }
}

// The copy-bit rule over a run of observations: set gives 1, clear after a set gives 2 and
// ends the run. True when the run ended.
bool Observe(bool copyBit, DWORD* permit) {
    if (copyBit) {
        *permit = 1;
        return false;
    }
    if (*permit == 1) {
        *permit = 2;
        return true;
    }
    return false;
}

}  // namespace

}  // namespace mmccdr

using namespace mmccdr;

DWORD DrvMMCGetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD kind, DWORD start, DWORD end,
                               DWORD* length) {
    if (!ctx || !length) return kSffErrHostAdapter;
    const DWORD t = ctx->driveType;
    DrvMMCSetSpeed(ctx, 255);
    *length = end - start + 1;
    WORD tracks = 0;
    DrvMMCGetNumTrack(ctx, &tracks);
    if (track < tracks) {
        if (kind == 15) {
            const bool slow = SffTypeIn(t, {19, 23, 24, 28, 29, 30, 32});
            if (slow) DrvMMCSetSpeed(ctx, kSpeed4x);
            if (t == 23 || t == 29) SffCmdSeek(&ctx->command, start);
            if (t == 3)
                EndByPlay(ctx, track, start, end, length);
            else if (t != 8)
                EndByRawQ(ctx, track, start, end, length);
            if (slow) DrvMMCSetSpeed(ctx, 255);
        } else {
            EndByRead(ctx, track, start, end, length);
        }
    }
    DrvMMCSetIOBlockSize(ctx, 2048);
    return 0;
}

DWORD DrvMMCGetCopyPermit(DrvSffContext* ctx, DWORD address, DWORD* permit) {
    if (!ctx || !permit) return kSffErrHostAdapter;
    const DWORD t = ctx->driveType;
    *permit = 0;
    DrvMMCSetSpeed(ctx, 255);
    if (t == 3 || t == 8) {
        if (SffCmdPlayAudio(&ctx->command, address, static_cast<WORD>(255)) == 0) {
            BYTE reply[16];
            bool playing = false;
            for (int i = 0; i < 10 && !playing; ++i) {
                if (i) SffSleep(200);
                playing = ReadPosition(ctx, reply) == 0 && reply[1] == 0x11;
            }
            // At most 32 position reads; failed reads count among them.
            for (int i = 0; playing && i < 32; ++i) {
                if (ReadPosition(ctx, reply) != 0) continue;
                if (Observe((reply[5] & 0x02) != 0, permit)) break;
            }
            SffCmdStopPlayScan(&ctx->command);
        }
    } else {
        BYTE* buffer = new (std::nothrow) BYTE[10 * 2368];
        if (buffer) {
            RawBlockSize(ctx);
            const BYTE sectorType = t == 7 ? 0x00 : 0x04;
            const int rounds = t == 23 || t == 29 ? 3 : 1;
            for (int round = 0; round < rounds; ++round) {
                if (round && *permit != 2) break;
                *permit = 0;
                DWORD rc = ReadRawQ(ctx, address, sectorType, buffer);
                if (rc) {
                    SffSleep(200);
                    rc = ReadRawQ(ctx, address, sectorType, buffer);
                }
                if (rc) continue;
                for (DWORD u = 0; u < 10; ++u)
                    if (Observe((buffer[u * 2368 + 2352] & 0x20) != 0, permit)) break;
            }
            delete[] buffer;
        }
    }
    DrvMMCSetIOBlockSize(ctx, 2048);
    return 0;
}
