// The real length of a CD track: where its readable content ends inside the length the
// table of contents gives, found from the Q sub-channel of its last blocks (audio) or by
// probing which blocks read (audio and data).
#include <cstdlib>
#include <cstring>
#include <functional>

#include "drivers/core/atapicmd.h"
#include "drivers/core/mmccmd.h"
#include "drivers/core/sysutil.h"
#include "drivers/rom/romdrive.h"
#include "platform/base/byteorder.h"

namespace {

bool Scsi(DrvSffContext* ctx) { return Rom(ctx).RomCommandPath == kRomPathScsi; }
int FromBcd(BYTE v) { return (v >> 4) * 10 + (v & 0x0F); }

constexpr DWORD kSubBlock = 2368;   // 2352 bytes of the block and 16 of Q
constexpr DWORD kScanBlocks = 10;   // blocks a sub-channel read asks for
constexpr DWORD kScanWindow = 80;   // blocks a sub-channel scan window covers
constexpr DWORD kProbeChunk = 20;   // blocks a read-probe chunk asks for

using Reader = std::function<DWORD(DWORD address, DWORD count, BYTE* buffer)>;

// How a sub-channel scan reads its blocks and finds the track in their Q data.
struct SubScan {
    Reader read;
    int trackByte = 1;
    int indexByte = 2;
    bool bcd = false;
    bool absolute = false;   // the length comes from the Q absolute time
    bool learnBcd = false;   // the vendor READ CD-DA scan: BCD numbering is learnt on the way
};

bool SubScanRun(DrvSffContext* ctx, const SubScan& scan, DWORD track, DWORD start, DWORD end, DWORD* length) {
    BYTE* buffer = static_cast<BYTE*>(std::malloc(kScanBlocks * kSubBlock));
    if (!buffer) return false;
    bool found = false;
    for (long long e = end; e >= static_cast<long long>(start) && !found; e -= kScanWindow) {
        for (long long off = e - (kScanWindow - 1); off < e; off += kScanBlocks) {
            if (off < 0) continue;
            std::memset(buffer, 0, kScanBlocks * kSubBlock);
            if (scan.read(static_cast<DWORD>(off), kScanBlocks, buffer) != 0) continue;
            for (DWORD i = 0; i < kScanBlocks; ++i) {
                const BYTE* q = buffer + i * kSubBlock + 2352;
                const BYTE number = q[scan.trackByte];
                if (q[scan.indexByte] == 0) continue;
                bool bcd = scan.bcd;
                if (scan.learnBcd) {
                    RomDriveState& rom = Rom(ctx);
                    if (!(rom.RomQuirkFlags & RomQuirkBcdTrackNumbers) && static_cast<DWORD>(FromBcd(number)) == track)
                        rom.RomQuirkFlags |= RomQuirkBcdTrackNumbers;
                    bcd = (rom.RomQuirkFlags & RomQuirkBcdTrackNumbers) != 0;
                }
                const DWORD decoded = bcd ? static_cast<DWORD>(FromBcd(number)) : number;
                if (decoded != track) continue;
                if (scan.absolute) {
                    const long long at = FromBcd(q[7]) * 4500LL + FromBcd(q[8]) * 75LL + FromBcd(q[9]) - 150;
                    *length = static_cast<DWORD>(at - start + 1);
                } else {
                    *length = static_cast<DWORD>(off + i - start + 1);
                }
                found = true;
            }
        }
    }
    std::free(buffer);
    return found;
}

// How a read probe reads and which blocks it takes.
struct Probe {
    Reader read;
    DWORD window = 4500;
    bool sync = false;          // only blocks that start with the CD sync pattern count
    bool retryChunk = false;    // a failed chunk is read once more before single blocks
    bool readyFirst = false;    // TEST UNIT READY before the single-block reads
    DWORD blockBytes = 2352;
};

bool HasSync(const BYTE* b) {
    static const BYTE kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    return std::memcmp(b, kSync, sizeof kSync) == 0;
}

// The last block of [start, end] that the probe takes, from the end backwards in windows.
bool RomProbeReadableEnd(DrvSffContext* ctx, const Probe& p, DWORD start, DWORD end, DWORD* last) {
    BYTE* buffer = static_cast<BYTE*>(std::malloc(kProbeChunk * p.blockBytes));
    if (!buffer) return false;
    bool taken = false;
    DWORD remaining = end - start + 1;
    while (remaining > 0 && !taken) {
        const DWORD w = p.window < remaining ? p.window : remaining;
        const DWORD first = start + remaining - w;
        DWORD at = first;
        bool ended = false;
        while (at < first + w && !ended) {
            const DWORD n = (first + w - at) < kProbeChunk ? first + w - at : kProbeChunk;
            DWORD rc = p.read(at, n, buffer);
            if (rc != 0 && p.retryChunk) rc = p.read(at, n, buffer);
            if (rc == 0) {
                for (DWORD i = 0; i < n; ++i)
                    if (!p.sync || HasSync(buffer + i * p.blockBytes)) {
                        *last = at + i;
                        taken = true;
                    }
                at += n;
                continue;
            }
            if (p.readyFirst) AtapiTestUnitReady(&ctx->command);
            for (DWORD i = 0; i < n; ++i) {
                if (p.read(at + i, 1, buffer) != 0) {
                    ended = true;
                    break;
                }
                if (!p.sync || HasSync(buffer)) {
                    *last = at + i;
                    taken = true;
                }
            }
            at += n;
        }
        if (taken || remaining == w) break;
        remaining -= w;
    }
    std::free(buffer);
    return taken;
}

// The single-block sync scan of vendor 11 (ATAPI form).
bool SyncScan(DrvSffContext* ctx, DWORD start, DWORD end, DWORD* last) {
    constexpr DWORD kWindow = 2250;
    BYTE block[2352];
    auto read = [&](DWORD address) {
        ctx->command.blockSize = 2352;
        DWORD rc = AtapiReadCd(&ctx->command, address, 0, 0xF8, 0, 1, block);
        if (rc != 0) {
            drvutil::SleepMs(100);
            ctx->command.blockSize = 2352;
            rc = AtapiReadCd(&ctx->command, address, 0, 0xF8, 0, 1, block);
        }
        return rc;
    };
    DWORD remaining = end - start + 1;
    while (remaining > 0) {
        const DWORD w = kWindow < remaining ? kWindow : remaining;
        const DWORD first = start + remaining - w;
        bool found = false;
        for (DWORD a = first; a < first + w; ++a) {
            if (read(a) != 0 || !HasSync(block)) break;
            *last = a;
            found = true;
        }
        if (found) return true;
        remaining -= w;
    }
    return false;
}

DWORD AudioByProbe(DrvSffContext* ctx, DWORD start, DWORD end, DWORD* length) {
    Probe p;
    p.read = [ctx](DWORD a, DWORD n, BYTE* b) { return DrvReadCDDARom(ctx, 1, a, static_cast<WORD>(n), b); };
    p.window = 4500;
    DrvReadCDDARom(ctx, 0, start, 0, nullptr);
    DWORD last = 0;
    if (RomProbeReadableEnd(ctx, p, start, end, &last)) *length = last - start + 1;
    DrvReadCDDARom(ctx, 2, 0, 0, nullptr);
    return 0;
}

void RestoreScsi2048(DrvSffContext* ctx) {
    RomSetBlockSize(ctx, 2048);
    if (Rom(ctx).RomVendorIndex == 21) ctx->command.blockSize = 2048;
}

void ScsiAudio(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length) {
    RomDriveState& rom = Rom(ctx);
    const DWORD vendor = rom.RomVendorIndex;
    SubScan scan;
    if (rom.RomQuirkFlags & RomQuirkVendorPage31) {
        RomSetVendorPage31(ctx, 1);
        scan.read = [ctx](DWORD a, DWORD n, BYTE* b) {
            if (ctx->command.blockSize != kSubBlock) return kRomErrBadArgument;
            return ScsiRead6Alt(&ctx->command, a, static_cast<WORD>(n), b);
        };
        scan.trackByte = 2;
        scan.indexByte = 3;
        scan.absolute = true;
        SubScanRun(ctx, scan, track, start, end, length);
        return;
    }
    if (rom.RomQuirkFlags & RomQuirkEndScanReadCd) {
        RomSetBlockSize(ctx, kSubBlock);
        if (vendor == 21 || vendor == 3 || vendor == 11) ctx->command.blockSize = kSubBlock;
        scan.read = [ctx](DWORD a, DWORD n, BYTE* b) {
            if (ctx->command.blockSize != kSubBlock) return kRomErrBadArgument;
            return MmcReadCd(&ctx->command, 0, a, n, 0x10, 0, 2, b);
        };
        scan.bcd = vendor == 3;
        SubScanRun(ctx, scan, track, start, end, length);
        RestoreScsi2048(ctx);
        return;
    }
    if (rom.RomQuirkFlags & RomQuirkEndScanD8) {
        ctx->command.blockSize = kSubBlock;
        scan.read = [ctx](DWORD a, DWORD n, BYTE* b) {
            ctx->command.blockSize = kSubBlock;
            return MmcReadCdda(&ctx->command, a, b, n, 1);
        };
        scan.learnBcd = true;
        SubScanRun(ctx, scan, track, start, end, length);
        RestoreScsi2048(ctx);
        return;
    }
    AudioByProbe(ctx, start, end, length);
}

void ScsiData(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length) {
    const DWORD vendor = Rom(ctx).RomVendorIndex;
    // A track size of 0 in the track information keeps the TOC end: taken plainly it would
    // put the end before the start.
    if (vendor == 3) {
        BYTE info[28] = {};
        if (MmcReadTrackInformation(&ctx->command, 1, track, sizeof info, info) == 0 && plat::GetBe32(info + 24) != 0)
            end = start + plat::GetBe32(info + 24) - 1;
    }
    const DWORD layout = mode == 1 ? 16 : 17;
    Probe p;
    p.read = [ctx, layout](DWORD a, DWORD n, BYTE* b) {
        return DrvReadExRom(ctx, 1, a, static_cast<WORD>(n), b, 2352, layout);
    };
    p.window = vendor == 3 ? 750 : 13500;
    DrvReadExRom(ctx, 0, 0, 13500, nullptr, 2352, layout);
    DWORD last = 0;
    if (RomProbeReadableEnd(ctx, p, start, end, &last)) *length = last - start + 1;
    DrvReadExRom(ctx, 2, 0, 0, nullptr, 2352, layout);
}

void AtapiAudio(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length) {
    const RomDriveState& rom = Rom(ctx);
    const DWORD vendor = rom.RomVendorIndex;
    if (rom.RomQuirkFlags & RomQuirkSubQEndScan) {
        AtapiSetBlockSize(&ctx->command, kSubBlock);
        SubScan scan;
        scan.read = [ctx](DWORD a, DWORD n, BYTE* b) {
            ctx->command.blockSize = kSubBlock;
            return AtapiReadCd(&ctx->command, a, 0, 0xF8, 2, n, b);
        };
        scan.bcd = !(vendor == 0 || vendor == 12);
        scan.absolute = !(vendor == 3 || vendor == 0 || vendor == 12);
        SubScanRun(ctx, scan, track, start, end, length);
        return;
    }
    AudioByProbe(ctx, start, end, length);
}

void AtapiData(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length) {
    const DWORD vendor = Rom(ctx).RomVendorIndex;
    // As on the SCSI form, a track size of 0 keeps the TOC end (a length of 0 otherwise).
    if (vendor == 3) {
        BYTE info[28] = {};
        if (AtapiReadTrackInformation(&ctx->command, 1, track, sizeof info, info) == 0 && plat::GetBe32(info + 24) != 0)
            end = start + plat::GetBe32(info + 24) - 1;
    }
    AtapiSetBlockSize(&ctx->command, 2352);
    DWORD last = 0;
    bool found = false;
    if (vendor == 11) {
        found = SyncScan(ctx, start, end, &last);
    } else {
        Probe p;
        p.read = [ctx](DWORD a, DWORD n, BYTE* b) {
            ctx->command.blockSize = 2352;
            return AtapiReadCd(&ctx->command, a, 0, 0xF8, 0, n, b);
        };
        p.window = vendor == 3 ? 750 : 13500;
        p.sync = true;
        p.retryChunk = true;
        p.readyFirst = true;
        found = RomProbeReadableEnd(ctx, p, start, end, &last);
    }
    *length = (found ? last : end) - start + 1;
}

}  // namespace

DWORD DrvGetRealTrackLengthRom(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length) {
    if (!length || end < start || track < 1 || track > 99) return kRomErrBadArgument;
    *length = end - start + 1;
    WORD tracks = 0;
    const DWORD rc = DrvGetNumTrackRom(ctx, &tracks);
    if (rc != 0) return rc;
    if (Scsi(ctx)) {
        if (mode == 15) ScsiAudio(ctx, track, start, end, length);
        else ScsiData(ctx, track, mode, start, end, length);
        return 0;
    }
    if (mode == 15) AtapiAudio(ctx, track, start, end, length);
    else AtapiData(ctx, track, start, end, length);
    AtapiSetBlockSize(&ctx->command, 2048);
    return 0;
}
