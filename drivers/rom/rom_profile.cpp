// The medium profile of the reading driver and the disc structures the library asks for:
// the DVD, BD and HD DVD tests, the protection flag, the capacity, the burst cutting area
// and the double-density CD flag.
#include <cstdlib>
#include <cstring>

#include "drivers/core/atapicmd.h"
#include "drivers/core/mmccmd.h"
#include "drivers/core/sysutil.h"
#include "drivers/rom/romdrive.h"
#include "platform/base/byteorder.h"

namespace {

// The stored command path picks the command form; any value other than kRomPathScsi is handled as
// the ATAPI form.
bool Scsi(DrvSffContext* ctx) { return Rom(ctx).RomCommandPath == kRomPathScsi; }


bool InDvdScsi(WORD p) { return (p >= 0x10 && p <= 0x14) || p == 0x1A; }
bool InHdDvd(BYTE low) { return (low >= 0x50 && low <= 0x53) || low == 0x58 || low == 0x5A; }
// Judges the low byte of the profile and counts the HD DVD values too, so 0x50 passes both
// Drv_IsDVD and DrvSFFIsHDDVD on the ATAPI form. 0x15 and 0x1B pass here but not in InDvdScsi.
bool InDvdAtapi(BYTE low) {
    return (low >= 0x10 && low <= 0x17) || low == 0x1A || low == 0x1B || low == 0x2B || InHdDvd(low);
}
bool InBd(BYTE low) { return low >= 0x40 && low <= 0x43; }

// Retries a read while it fails: error 1101 with adapter status 18 (data under-run) counts
// as success; otherwise 500 ms apart, at most 11 attempts.
template <typename Read>
DWORD Retry(DrvSffContext* ctx, Read read) {
    DWORD rc = 0;
    for (int attempt = 0; attempt < 11; ++attempt) {
        rc = read();
        if (rc == 0) return 0;
        if (rc == kSffErrHostAdapter && ctx->command.adapterStatus == kSffHaDataOverrun) return 0;
        // No pause follows the eleventh failure, so a read that keeps failing costs ten pauses,
        // about 5 seconds, on top of the commands themselves.
        if (attempt < 10) drvutil::SleepMs(500);
    }
    return rc;
}

}  // namespace

DWORD RomReadDiscInfoRetry(DrvSffContext* ctx, WORD length, void* buffer) {
    return Retry(ctx, [&] { return AtapiReadDiscInformation(&ctx->command, length, buffer); });
}

DWORD RomReadTrackInfoRetry(DrvSffContext* ctx, BYTE addressType, DWORD address, WORD length, void* buffer) {
    return Retry(ctx, [&] { return AtapiReadTrackInformation(&ctx->command, addressType, address, length, buffer); });
}

DWORD RomGetProfile(DrvSffContext* ctx, WORD* profile) {
    *profile = 0;
    BYTE header[8] = {};
    // Eight bytes cover just the feature header; its bytes 6 and 7 hold the current profile.
    DWORD rc = RomGetConfiguration(&ctx->command, 2, 0, sizeof header, header);
    if (rc != 0) return rc;
    *profile = plat::GetBe16(header + 6);
    if (*profile != 0x10) return 0;
    // A finished dual-layer DVD-R of more than one track reports itself as a DVD-ROM: its
    // physical format (book type 2, two layers) tells it apart. Without disc information
    // the profile stays 10h.
    BYTE disc[30] = {};
    if (RomReadDiscInfoRetry(ctx, sizeof disc, disc) != 0) return 0;
    // Last track number minus first plus one: 1 and 3 give three tracks and go on, 1 and 1 give
    // one track and keep 10h.
    if (static_cast<int>(disc[6]) - static_cast<int>(disc[3]) + 1 <= 1) return 0;
    BYTE* structure = static_cast<BYTE*>(std::calloc(1, 2052));
    if (!structure) return kSffErrNoMemory;
    rc = RomReadDiscStructure(&ctx->command, 0, 0, 0, 2052, 0, structure);
    // Byte 4 is the first one after the 4-byte reply header. If the structure read fails, its
    // error is returned although *profile already holds 0x10.
    if (rc == 0 && (structure[4] >> 4) == 2 && (structure[6] & 0x20)) *profile = 0x16;
    std::free(structure);
    return rc;
}

// Reports the profile as the drive gives it, without the dual-layer check that RomGetProfile
// makes.
DWORD RomGetProfile10(DrvSffContext* ctx, WORD* profile) {
    *profile = 0;
    BYTE header[8] = {};
    DWORD rc = RomGetConfiguration10(&ctx->command, 2, 0, sizeof header, header);
    if (rc == 0) *profile = plat::GetBe16(header + 6);
    return rc;
}

DWORD Drv_GetProfile(DrvSffContext* ctx, WORD* profile) {
    *profile = 0;
    return Scsi(ctx) ? RomGetProfile10(ctx, profile) : RomGetProfile(ctx, profile);
}

DWORD Drv_IsDVD(DrvSffContext* ctx, int* flag) {
    *flag = 0;
    WORD profile = 0;
    if (Scsi(ctx)) {
        DWORD rc = RomGetProfile10(ctx, &profile);
        if (rc == 0 && InDvdScsi(profile)) *flag = 1;
        return rc;
    }
    DWORD rc = RomGetProfile(ctx, &profile);
    if (rc == 0 && InDvdAtapi(static_cast<BYTE>(profile))) *flag = 1;
    return rc;
}

DWORD DrvSFFIsBD(DrvSffContext* ctx, int* flag) {
    *flag = 0;
    WORD profile = 0;
    DWORD rc = RomGetProfile(ctx, &profile);
    if (rc == 0 && InBd(static_cast<BYTE>(profile))) *flag = 1;
    return rc;
}

DWORD DrvSFFIsHDDVD(DrvSffContext* ctx, int* flag) {
    *flag = 0;
    WORD profile = 0;
    DWORD rc = RomGetProfile(ctx, &profile);
    if (rc == 0 && InHdDvd(static_cast<BYTE>(profile))) *flag = 1;
    return rc;
}

DWORD Drv_GetCSS(DrvSffContext* ctx) {
    if (!Scsi(ctx)) {
        WORD profile = 0;
        // The return code is ignored: unless the profile comes out as 0x12, the structure read
        // below decides.
        RomGetProfile(ctx, &profile);
        if (profile == 0x12) return 0;
    }
    BYTE reply[8] = {};
    // A failed read answers 0, the same as a disc without the flag, so callers cannot tell the two
    // apart.
    if (RomReadDiscStructure(&ctx->command, 0, 0, 1, sizeof reply, 0, reply) != 0) return 0;
    return reply[4] & 1;
}

DWORD Drv_GetCapacity(DrvSffContext* ctx, int* blocks) {
    if (Scsi(ctx)) {
        DWORD last = 0, length = 0;
        // The drive reports the address of the last block, so 999 means 1000 blocks. A failure
        // also returns 0 and leaves *blocks as it was, so callers need to preset it.
        if (MmcReadCapacity(&ctx->command, &last, &length) == 0) *blocks = static_cast<int>(last + 1);
        return 0;
    }
    BYTE reply[8] = {};
    if (AtapiReadCapacity(&ctx->command, sizeof reply, reply) == 0) *blocks = static_cast<int>(plat::GetBe32(reply) + 1);
    return 0;
}

DWORD DrvGetBCA(DrvSffContext* ctx, BYTE* buffer, int* length) {
    BYTE reply[256] = {};
    // The first read fetches the 4-byte header to learn the length, the second fetches the data. A
    // data length of 190 gives 192 bytes. The cap at 256 keeps the second read inside reply, and
    // the caller's buffer needs room for as much.
    DWORD rc = RomReadDiscStructure(&ctx->command, 0, 0, 3, 4, 0, reply);
    if (rc != 0) return rc;
    const DWORD dataLength = plat::GetBe16(reply);
    DWORD n = dataLength + 2 - (dataLength & 1);
    if (n > sizeof reply) n = sizeof reply;
    std::memset(reply, 0, sizeof reply);
    rc = RomReadDiscStructure(&ctx->command, 0, 0, 3, static_cast<WORD>(n), 0, reply);
    if (rc == 0) {
        if (length) *length = static_cast<int>(n);
        if (n && buffer) std::memcpy(buffer, reply, n);
    }
    return rc;
}

DWORD Drv_IsDDCD(DrvSffContext* ctx, int* flag) {
    *flag = 0;
    // On the SCSI form the flag stays 0 without a command being sent.
    if (Scsi(ctx)) return 0;
    BYTE header[4] = {};
    DWORD rc = AtapiReadToc(&ctx->command, 0, 4, 0, sizeof header, header);
    if (rc != 0) return rc;
    const DWORD length = plat::GetBe16(header);
    // The length counts the two reserved bytes that follow it, so 2 or less means there is no ATIP
    // data. A length of 26 leads to a 28-byte read.
    if (length <= 2) return 0;
    BYTE* atip = static_cast<BYTE*>(std::malloc(length + 16));
    if (!atip) return 0;
    std::memset(atip, 0, length + 2);
    rc = AtapiReadToc(&ctx->command, 0, 4, 0, static_cast<WORD>(length + 2), atip);
    // The flag becomes 8, not 1, when the bit is set, so callers must test for nonzero.
    if (rc == 0) *flag = atip[4] & 8;
    std::free(atip);
    return rc;
}
