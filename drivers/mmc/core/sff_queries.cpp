// Queries that only read from the disc or the drive: the CD-Text of an audio CD, the copy
// permission of an audio track, the last possible lead-out of a disc with PMA entries, the
// raw INQUIRY data and the start of the capabilities page.
#include <memory>
#include <new>

#include "drivers/mmc/core/sff_reading.h"
#include "platform/base/byteorder.h"

namespace {

// Asks the drive about the disc and about itself, choosing the command form by drive type where
// drives differ. CD-Text, PMA and ATIP data come through two READ TOC variants. The
// copy-permission query samples the copy bit of the Q sub-channel, either while the drive plays or
// from sectors read with READ CD. Both samplers pass the bit to ObserveCopyBit, which keeps its
// progress in the caller's state variable, and DrvSFFGetCopyPermit sets the block size back to
// 2048 after them.
constexpr DWORD kQBlock = 2368;  // a raw sector with its formatted Q sub-channel
// Bound of the sampling reads of the copy bit (the sub-channel reads that fail count too).
constexpr int kCopySamples = 32;

bool Sony(const DrvSffContext* ctx) { return SffStrMatch(ctx->vendorId, "SONY", 4); }

bool ReadsCdTextPlain(DWORD t) { return SffTypeIn(t, {31, 36, 50, 63, 89, 96, 121, 135, 154, 167}); }

DWORD ReadCdText(DrvSffContext* ctx, BYTE* data, WORD length) {
    if (ReadsCdTextPlain(ctx->driveType)) return SffCmdReadTocFormat(&ctx->command, 0, 5, 0, data, length);
    SffCmdSeek(&ctx->command, 0);
    return SffCmdReadToc(&ctx->command, 0, 5, 0, data, length);
}

// Picks the drives for which no sampling is done; setsBlockSize marks those that still get the
// 2048-byte block size from the caller.
bool CopyQueryLeftOut(const DrvSffContext* ctx, bool* setsBlockSize) {
    const DWORD t = ctx->driveType;
    *setsBlockSize = false;
    if (t == 105 && SffProductAt(ctx, 5, "552")) return true;
    if (t == 118 && (SffProductBegins(ctx, "CD-RW52XMAX") || SffProductBegins(ctx, "CD-RW CR52 "))) return true;
    if (t == 107 && (SffProductBegins(ctx, "CDRCB05") || SffProductBegins(ctx, "CDRCB06"))) return true;
    if (SffTypeIn(t, {12, 40, 55, 95, 102, 109, 112, 114, 130, 136, 139, 140, 141, 145, 163, 166})) {
        *setsBlockSize = true;
        return true;
    }
    return false;
}

// One step of the copy-bit watch: set → 1; clear after it was set → 2 (the bit alternates).
bool ObserveCopyBit(bool set, DWORD* state) {
    // A set bit overwrites state 2 as well. A confirming pass that starts at 2 therefore falls
    // back to 1 once it sees the bit set, and returns to 2 only if the bit clears again.
    if (set) {
        *state = 1;
        return false;
    }
    if (*state == 1) {
        *state = 2;
        return true;
    }
    return false;
}

}  // namespace

// ---- CD-Text ----------------------------------------------------------------------------------------

DWORD DrvSFFGetCDText(DrvSffContext* ctx, BYTE* buffer, WORD* length) {
    if (!ctx || !length) return kSffErrHostAdapter;
    // With a null buffer the call only reports the size through length; a second call with a
    // buffer then reads that many bytes.
    if (buffer) return ReadCdText(ctx, buffer, *length);
    WORD header = 4;
    if (!ReadsCdTextPlain(ctx->driveType) && ctx->driveType == 114 &&
        SffStrMatch(ctx->command.productIdRaw, "CDW/DVD TS-L462D", 16))
        header = 6;
    BYTE area[64] = {};
    const DWORD rc = ReadCdText(ctx, area, header);
    if (rc) return rc;
    // The first two bytes hold the big-endian data length. An odd value is rounded down, 2503 to
    // 2502, and 16 or less is too short to hold an 18-byte text pack.
    DWORD size = plat::GetBe16(area);
    if (size & 1) --size;
    if (size <= 16) {
        *length = 0;
        return kSffErrNoCdText;
    }
    *length = static_cast<WORD>(size);
    return 0;
}

// ---- Copy permission ------------------------------------------------------------------------------

DWORD SffCopyBitByPlay(DrvSffContext* ctx, DWORD address, DWORD* state) {
    // If playing cannot start, the state stays as it was and the call still returns 0.
    if (SffCmdPlayAudio(&ctx->command, address, 225)) return 0;
    BYTE q[16];
    for (int i = 0; i < 10; ++i) {
        SffMemZero(q, sizeof(q));
        // Status 0x11 means that audio is playing. After ten polls sampling begins regardless.
        if (SffCmdReadSubChannel(&ctx->command, 0, 0x40, 1, 0, q, sizeof(q)) == 0 && q[1] == 0x11) break;
        if (i < 9) SffSleep(100);
    }
    for (int sample = 0; sample < kCopySamples; ++sample) {
        SffMemZero(q, sizeof(q));
        const DWORD rc = SffCmdReadSubChannel(&ctx->command, 0, 0x40, 1, 0, q, sizeof(q));
        SffSleep(100);
        // In this answer the control bits are the low half of byte 5, so the copy bit is 0x02.
        if (rc == 0 && ObserveCopyBit(q[5] & 0x02, state)) break;
    }
    SffCmdStopPlayScan(&ctx->command);
    return 0;
}

DWORD SffCopyBitByReadCd(DrvSffContext* ctx, DWORD address, DWORD* state) {
    const DWORD n = ctx->driveType == 12 ? 20 : 10;
    std::unique_ptr<BYTE[]> blocks(new (std::nothrow) BYTE[n * kQBlock]);
    if (!blocks) return 0;
    SffSetBlockSize(&ctx->command, static_cast<WORD>(kQBlock));
    // One retry; if that fails too, the state is left alone and 0 is returned.
    if (SffCmdReadCd(&ctx->command, 0, address, n, 0xF8, 2, blocks.get())) {
        SffSleep(200);
        if (SffCmdReadCd(&ctx->command, 0, address, n, 0xF8, 2, blocks.get())) return 0;
    }
    // Each block has its Q data behind the 2352 main bytes. Here the control bits are the high
    // half of the byte, so the copy bit is 0x20.
    for (DWORD i = 0; i < n; ++i)
        if (ObserveCopyBit(blocks[i * kQBlock + 2352] & 0x20, state)) break;
    return 0;
}

DWORD DrvSFFGetCopyPermit(DrvSffContext* ctx, DWORD address, DWORD* state) {
    if (!ctx || !state) return kSffErrHostAdapter;
    *state = 0;
    if (!Sony(ctx)) DrvSFFSetSpeed(ctx, 255);
    bool setsBlockSize = false;
    // These drives yield state 0 with success, the same answer as for a bit that was never set.
    if (CopyQueryLeftOut(ctx, &setsBlockSize)) {
        if (setsBlockSize) DrvSFFSetIOBlockSize(ctx, 2048);
        return 0;
    }
    const bool byPlay = SffTypeIn(ctx->driveType, {0, 1, 5, 8, 9, 10, 21, 42, 43, 48, 53, 79, 89, 96, 120, 121, 131,
                                                   147, 154, 157});
    DWORD rc = byPlay ? SffCopyBitByPlay(ctx, address, state) : SffCopyBitByReadCd(ctx, address, state);
    // An alternating bit is confirmed by playing the audio once more.
    if (rc == 0 && *state == 2) rc = SffCopyBitByPlay(ctx, address, state);
    DrvSFFSetIOBlockSize(ctx, 2048);
    return rc;
}

// ---- PMA, ATIP, INQUIRY, capabilities -----------------------------------------------------------------

DWORD DrvSFFGetATIP(DrvSffContext* ctx, WORD length, BYTE* buffer) {
    if (!ctx || !buffer) return kSffErrHostAdapter;
    const DWORD rc = SffCmdReadToc(&ctx->command, 0, 4, 0, buffer, length);
    // Any failure of the first command form leads to a second try with the other one, whose result
    // is final.
    if (rc == 0) return 0;
    return SffCmdReadTocFormat(&ctx->command, 0, 4, 0, buffer, length);
}

DWORD DrvSFFIsTao(DrvSffContext* ctx, DWORD* blocks) {
    if (!ctx || !blocks) return kSffErrHostAdapter;
    *blocks = 0;
    BYTE area[28] = {};
    DWORD rc = SffCmdReadTocFormat(&ctx->command, 0, 3, 0, area, 4);
    if (rc) return rc;
    // The length field counts the bytes after itself; 2 covers just the rest of the header.
    if (plat::GetBe16(area) == 2) return 0;  // no PMA entries
    // ATIP bytes 12 to 14 are minute, second and frame, converted at 75 frames a second: 79:59:74
    // gives 359999.
    rc = DrvSFFGetATIP(ctx, sizeof(area), area);
    if (rc) return rc;
    *blocks = (static_cast<DWORD>(area[12]) * 60 + area[13]) * 75 + area[14];
    return 0;
}

DWORD DrvSFFInquiry(DrvSffContext* ctx, BYTE* buffer, WORD length) {
    if (!ctx || !buffer) return kSffErrHostAdapter;
    // The 6-byte INQUIRY carries a one-byte allocation length.
    return SffCmdInquiry(&ctx->command, buffer, static_cast<BYTE>(length > 255 ? 255 : length));
}

DWORD DrvSFFGetCapability(DrvSffContext* ctx, DWORD length, BYTE* buffer) {
    if (!ctx || (!buffer && length)) return kSffErrHostAdapter;
    // Clearing the whole buffer first leaves zeros behind the page: with length 64, 22 bytes are
    // copied and 42 stay zero.
    SffMemZero(buffer, length);
    BYTE page[30] = {};
    const DWORD rc = SffCmdModeSense10(&ctx->command, 0x2A, page, sizeof(page));
    // The first 8 bytes of the answer are the mode parameter header, which leaves 22 of the 30 for
    // the page.
    if (rc == 0) SffMemCopy(page + 8, buffer, length < 22 ? length : 22);
    return rc;
}
