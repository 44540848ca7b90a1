// Medium identification and disc-structure queries: the current profile (with the dual-layer
// DVD-R correction), the medium-class tests, copy-protection and burst cutting area reads,
// the disc manufacturer, the layer-0 size, the capacity and the layer-jump figures of a
// track, and the feature tests the drive-capability record is built from.
#include "drivers/mmc/core/sff_bdwrite.h"
#include "drivers/mmc/core/sff_driver.h"
#include "platform/base/byteorder.h"

namespace {

// READ DISC STRUCTURE of a format whose length the header tells: the header first, then
// N = data length + 2 (made even, at most `limit`) bytes; N and the answer go to the caller.
DWORD TwoStepStructure(DrvSffContext* ctx, BYTE format, BYTE* buffer, DWORD* outLength, DWORD limit) {
    BYTE head[4] = {};
    DWORD rc = SffCmdReadDiscStructure(&ctx->command, 0, 0, format, 0, head, sizeof(head));
    if (rc) return rc;
    // The length field at the start of the header does not count its own two bytes, hence the + 2.
    // A field of 19 gives 21, which the next line drops to 20.
    DWORD n = plat::GetBe16(head) + 2;
    if (n & 1) --n;
    // The limit has to stay within the 256 bytes of `answer`, and `buffer` must have room for that
    // many as well, because the copy below checks no size of its own.
    if (n > limit) n = limit;
    BYTE answer[256] = {};
    rc = SffCmdReadDiscStructure(&ctx->command, 0, 0, format, 0, answer, static_cast<WORD>(n));
    if (rc) return rc;
    // Set only after the second read succeeds, so a failure leaves the caller's length as it was;
    // the callers here zero it beforehand.
    if (outLength) *outLength = n;
    if (n && buffer) SffMemCopy(answer, buffer, n);
    return 0;
}

// GET CONFIGURATION with RT 2 from `feature` into `data`.
DWORD Feature(DrvSffContext* ctx, WORD feature, BYTE* data, WORD length) {
    // Clearing first makes bytes the drive does not send read as zero, so a test of the feature
    // code in byte 9 fails when only the 8-byte header comes back.
    SffMemZero(data, length);
    return SffCmdGetConfiguration(&ctx->command, 2, feature, data, length);
}

// The same feature read twice: 8 bytes to learn the length, then the whole (at most 256).
DWORD FeatureFull(DrvSffContext* ctx, WORD feature, BYTE* data /* 256 bytes */) {
    DWORD rc = Feature(ctx, feature, data, 8);
    if (rc) return rc;
    // The 32-bit length does not count its own four bytes. The cap keeps the read inside `data`
    // and the cast to WORD lossless.
    DWORD n = plat::GetBe32(data) + 4;
    if (n > 256) n = 256;
    return Feature(ctx, feature, data, static_cast<WORD>(n));
}

}  // namespace

// Only the low byte is tested, so the high byte of a profile has no influence. The HD DVD profiles
// from 0x50 up count as DVD here too.
bool SffIsDvdProfile(DWORD profile) {
    BYTE p = static_cast<BYTE>(profile);
    return (p >= 0x10 && p <= 0x17) || p == 0x1A || p == 0x1B || p == 0x2B || (p >= 0x50 && p <= 0x53) ||
           p == 0x58 || p == 0x5A;
}

// Takes the current profile from bytes 6 and 7 of the feature header. Only 0x10 leads to further
// reads; if one of those fails, its error is returned while *out already holds 0x10.
DWORD DrvSFFGetProfile(DrvSffContext* ctx, WORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    *out = 0;
    BYTE head[8] = {};
    DWORD rc = SffCmdGetConfiguration(&ctx->command, 2, 0, head, sizeof(head));
    if (rc) return rc;
    WORD profile = static_cast<WORD>(plat::GetBe16(head + 6));
    *out = profile;
    if (profile != 0x10) return 0;
    // A dual-layer DVD-R with layer-jump tracks that the drive calls DVD-ROM.
    BYTE info[30] = {};
    rc = SffReadDiscInfo(ctx, sizeof(info), info);
    if (rc) return rc;
    // Last track number minus first, plus one: tracks 1 to 3 give 3. A disc with a single track
    // keeps profile 0x10 and needs no structure read.
    int tracks = static_cast<int>(info[6]) - static_cast<int>(info[3]) + 1;
    if (tracks < 2) return 0;
    BYTE pfi[2052] = {};
    rc = SffCmdReadDiscStructure(&ctx->command, 0, 0, 0x00, 0, pfi, sizeof(pfi));
    if (rc) return rc;
    // The structure data starts after a 4-byte header. The high half of its first byte is the book
    // type, 2 for DVD-R, and bit 5 of its third byte marks the second layer.
    if ((pfi[4] >> 4) == 2 && (pfi[6] & 0x20)) *out = 0x16;
    return 0;
}

// *out is 0 on every error path once the pointers are accepted, which lets callers ignore the
// return code and test only the flag.
DWORD DrvSFFIsDVD(DrvSffContext* ctx, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    *out = 0;
    WORD profile = 0;
    DWORD rc = DrvSFFGetProfile(ctx, &profile);
    if (rc) return rc;
    *out = SffIsDvdProfile(profile) ? 1 : 0;
    return 0;
}

DWORD DrvSFFIsBD(DrvSffContext* ctx, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    *out = 0;
    WORD profile = 0;
    DWORD rc = DrvSFFGetProfile(ctx, &profile);
    if (rc) return rc;
    BYTE p = static_cast<BYTE>(profile);
    *out = p >= 0x40 && p <= 0x43 ? 1 : 0;
    return 0;
}

// Whether the medium is erasable, from the disc information; an unreadable answer reads as
// not rewritable, and the call itself never fails.
DWORD DrvSFFIsRW(DrvSffContext* ctx, WORD* out) {
    if (!ctx || !out) return 0;
    *out = 0;
    BYTE info[30] = {};
    if (SffReadDiscInfo(ctx, sizeof(info), info) == 0) *out = (info[2] & 0x10) ? 1 : 0;
    return 0;
}

// The answer is only in *out. Any failed query returns 0, just like success, so a caller cannot
// tell "not packet written" from "could not be read".
DWORD DrvSFFIsPacketDVD(DrvSffContext* ctx, WORD* out) {
    if (!ctx || !out) return 0;
    *out = 0;
    WORD profile = 0;
    if (DrvSFFGetProfile(ctx, &profile)) return 0;
    // The BD recorder build knows no HD DVD profile and counts its type-162 recorders among the
    // drives whose incomplete last session means packet writing.
    const bool bdRecorder = SffActiveProfile().bdRecorderFlow;
    if (!SffTypeIn(profile, {0x11, 0x13, 0x14, 0x17}) && (bdRecorder || profile != 0x53)) return 0;
    BYTE info[30] = {};
    // The low two bits are the disc status, where 0 means blank; a blank disc has no track worth
    // asking about.
    if (SffReadDiscInfo(ctx, sizeof(info), info) || (info[2] & 3) == 0) return 0;
    // Bits 2 and 3 give the state of the last session, 3 being complete. For example, info[2] =
    // 0x05 has disc status 1 and session state 1, so a listed drive type reports packet writing.
    if ((SffTypeIn(ctx->driveType, {80, 115, 133, 137, 142, 152, 155, 161}) || (bdRecorder && ctx->driveType == 162)) &&
        ((info[2] >> 2) & 3) < 3)
        *out = 1;
    BYTE track[28] = {};
    // Runs for all drive types, and can only set the flag, never clear the one set above. Bit 5 of
    // byte 6 is the packet bit of track 1.
    if (SffReadTrackInfo(ctx, 1, 1, sizeof(track), track) == 0 && (track[6] & 0x20)) *out = 1;
    return 0;
}

// The return value is the flag itself, not an error code, so a failed read counts as unprotected.
// Profile 0x12 is answered without asking for the structure.
DWORD DrvSFFGetCSS(DrvSffContext* ctx) {
    if (!ctx) return 0;
    WORD profile = 0;
    DrvSFFGetProfile(ctx, &profile);
    if (profile == 0x12) return 0;
    BYTE answer[8] = {};
    if (SffCmdReadDiscStructure(&ctx->command, 0, 0, 0x01, 0, answer, sizeof(answer))) return 0;
    return answer[4] & 1;
}

// A medium outside the listed profiles returns 0 with a length of 0, so callers must look at the
// length to learn whether `buffer` was filled. The buffer needs 256 bytes.
DWORD DrvSFFGetAACS(DrvSffContext* ctx, BYTE* buffer, DWORD* outLength) {
    if (!ctx) return kSffErrHostAdapter;
    if (outLength) *outLength = 0;
    WORD profile = 0;
    DWORD rc = DrvSFFGetProfile(ctx, &profile);
    if (rc) return rc;
    if (!SffTypeIn(profile, {0x50, 0x51, 0x52, 0x53, 0x58, 0x5A})) return 0;
    return TwoStepStructure(ctx, 0x12, buffer, outLength, 256);
}

// No profile test comes first: on a medium without this structure, the error of the drive's
// refusal goes to the caller.
DWORD DrvSFFGetBCA(DrvSffContext* ctx, BYTE* buffer, DWORD* outLength) {
    if (!ctx) return kSffErrHostAdapter;
    if (outLength) *outLength = 0;
    return TwoStepStructure(ctx, 0x03, buffer, outLength, 256);
}

// Writes up to 12 bytes with no terminator, field 3 always ahead of field 4. If field 3 is absent,
// field 4 moves to the start of `buffer`.
void SffCopyPrerecordedIds(const BYTE* answer, DWORD n, BYTE* buffer) {
    // 8-byte entries from byte 4, field id first.
    DWORD at = 0;
    for (BYTE id : {BYTE{3}, BYTE{4}}) {
        // An entry must fit whole: with n = 20 the entries at 4 and 12 are examined, and a tail
        // shorter than 8 bytes is ignored.
        for (DWORD e = 4; e + 8 <= n; e += 8) {
            if (answer[e] != id) continue;
            SffMemCopy(answer + e + 1, buffer + at, 6);
            at += 6;
            break;
        }
    }
}

// Copies 6 to 48 raw bytes depending on the profile, so `buffer` must hold at least 48. Each path
// reads once for the length and again for the data, then picks the identification from a fixed
// place or by field id.
DWORD DrvSFFReadDVDManufacture(DrvSffContext* ctx, BYTE* buffer) {
    if (!ctx || !buffer) return kSffErrHostAdapter;
    // Marks the result as empty for media that are neither DVD nor a BD this build handles; those
    // return 0 as well.
    buffer[0] = 0;
    DWORD dvd = 0;
    DrvSFFIsDVD(ctx, &dvd);
    DWORD bd = 0;
    if (!dvd && SffActiveProfile().bdWriting && DrvSFFIsBD(ctx, &bd) == 0 && bd) {
        // The disc manufacturer of the first disc information unit of a BD.
        BYTE answer[2048] = {};
        DWORD rc = SffCmdReadDiscStructureBd(&ctx->command, answer, sizeof(answer));
        if (rc) return rc;
        DWORD n = plat::GetBe16(answer) + 2;
        // An odd length is rounded up here, whereas the DVD path below rounds down.
        if (n & 1) ++n;
        if (n > sizeof(answer)) n = sizeof(answer);
        SffMemZero(answer, sizeof(answer));
        rc = SffCmdReadDiscStructureBd(&ctx->command, answer, static_cast<WORD>(n));
        if (rc) return rc;
        SffMemCopy(answer + 104, buffer, 6);
        return 0;
    }
    if (!dvd) return 0;
    WORD profile = 0;
    DrvSFFGetProfile(ctx, &profile);
    const bool plus = SffTypeIn(profile, {0x1A, 0x1B, 0x2B});
    BYTE format = profile == 0x12 ? 0x00 : plus ? 0x11 : 0x0E;
    BYTE answer[2048] = {};
    DWORD rc = SffCmdReadDiscStructure(&ctx->command, 0, 0, format, 0, answer, sizeof(answer));
    if (rc && plus) {
        // `format` itself is changed, not just the call, so that the second read below asks for
        // the structure whose length was just learned.
        format = 0x00;
        rc = SffCmdReadDiscStructure(&ctx->command, 0, 0, format, 0, answer, sizeof(answer));
    }
    if (rc) return rc;
    DWORD n = plat::GetBe16(answer) + 2;
    if (n & 1) --n;
    if (n > sizeof(answer)) n = sizeof(answer);
    // Clears the first answer so that nothing of it can be mistaken for data of the second read.
    SffMemZero(answer, sizeof(answer));
    rc = SffCmdReadDiscStructure(&ctx->command, 0, 0, format, 0, answer, static_cast<WORD>(n));
    if (rc) return rc;
    switch (profile) {
        case 0x11:
            SffCopyPrerecordedIds(answer, n, buffer);
            break;
        case 0x12:
            SffMemCopy(answer + 553, buffer, 48);
            break;
        case 0x1A:
        case 0x1B:
        case 0x2B:
            SffMemCopy(answer + 23, buffer, 8);
            break;
        default:
            // With 8-byte entries from byte 4, the third one starts at 20. Its field id is skipped
            // and the six bytes from 21 are taken, without checking the id.
            SffMemCopy(answer + 21, buffer, 6);
            break;
    }
    return rc;
}

// Yields 0 for a drive that is not ready, another profile or a failed read; the return code is 0
// in all these cases. A disc corrected to profile 0x16 is not asked.
DWORD DrvSFFGetDLSep(DrvSffContext* ctx, DWORD* out) {
    if (!ctx || !out) return 0;
    *out = 0;
    if (SffCmdTestUnitReady(&ctx->command)) return 0;
    DWORD dvd = 0;
    DrvSFFIsDVD(ctx, &dvd);
    if (!dvd) return 0;
    WORD profile = 0;
    DrvSFFGetProfile(ctx, &profile);
    if (profile != 0x2B && profile != 0x15) return 0;
    BYTE answer[12] = {};
    if (SffCmdReadDiscStructure(&ctx->command, 0, 0, 0x20, 0, answer, sizeof(answer)) == 0)
        *out = plat::GetBe32(answer + 8);
    return 0;
}

DWORD DrvSFFGetCapacity(DrvSffContext* ctx, DWORD* out) {
    if (!ctx || !out) return 0;
    BYTE answer[8] = {};
    // The drive reports the last block address, so one is added to get the block count. When the
    // command fails, *out keeps the caller's value although 0 is returned.
    if (SffCmdReadCapacity(&ctx->command, answer) == 0) *out = plat::GetBe32(answer) + 1;
    return 0;
}

DWORD DrvSFFGetTrackFormat4(DrvSffContext* ctx, DWORD track, DWORD* out1, DWORD* out2, DWORD* out3,
                            DWORD* out4) {
    if (!ctx) return kSffErrHostAdapter;
    for (DWORD* out : {out1, out2, out3, out4})
        if (out) *out = 0;
    BYTE info[48] = {};
    DWORD rc = SffReadTrackInfo(ctx, 1, track, sizeof(info), info);
    if (rc) return rc;
    if (out1) *out1 = plat::GetBe32(info + 40) + 1;
    if (out2) *out2 = plat::GetBe32(info + 44) + 1;
    // Rounds the track size up to a multiple of 16 blocks: 1000 becomes 1008, while 1008 stays.
    // The other three figures are addresses turned into counts by adding one.
    if (out3) *out3 = (plat::GetBe32(info + 24) + 15) & ~DWORD{15};
    if (out4) *out4 = plat::GetBe32(info + 28) + 1;
    return 0;
}

DWORD SffIsProfile80h(DrvSffContext* ctx) {
    SffDriveInfo3 drive;
    DrvSFFGetDriveInfo3(ctx, &drive);
    // The capability bit is checked first, so drives without it are never asked for the profile.
    if (!(drive.capsC & 0x8000)) return 0;
    WORD profile = 0;
    DrvSFFGetProfile(ctx, &profile);
    return profile >= 0x80 && profile <= 0x82 ? 1 : 0;
}

DWORD SffHasDvdPlusRwQuickStart(DrvSffContext* ctx) {
    BYTE answer[16];
    if (Feature(ctx, 0x2A, answer, sizeof(answer))) return 0;
    // The descriptor follows the 8-byte header: byte 9 is the low half of its feature code and
    // byte 13 is the sixth byte of the descriptor.
    return answer[9] == 0x2A && (answer[13] & 0x02) ? 1 : 0;
}

DWORD SffGetDvdMinusFeature(DrvSffContext* ctx, DWORD* outMinus, DWORD* outPlusR) {
    if (outMinus) *outMinus = 0;
    if (outPlusR) *outPlusR = 0;
    BYTE answer[16];
    if (Feature(ctx, 0x2F, answer, sizeof(answer)) == 0 && answer[9] == 0x2F && outMinus) *outMinus = 1;
    // The plus R result depends on both features: without 0x2A, feature 0x2B is not even queried
    // and *outPlusR stays 0. The minus result above is independent of this.
    if (Feature(ctx, 0x2A, answer, sizeof(answer)) || answer[9] != 0x2A) return 0;
    if (Feature(ctx, 0x2B, answer, sizeof(answer)) == 0 && answer[9] == 0x2B && outPlusR) *outPlusR = 1;
    return 0;
}

DWORD SffHasDvdRDualLayerWrite(DrvSffContext* ctx) {
    BYTE answer[256];
    if (FeatureFull(ctx, 0x2F, answer)) return 0;
    return answer[9] == 0x2F && (answer[12] & 0x08) ? 1 : 0;
}

// Delivers two separate bits: the current flag through `outCurrent`, and the first
// feature-specific bit as the return value. A failed read gives 0 for both.
DWORD SffReadFeature52(DrvSffContext* ctx, DWORD* outCurrent) {
    if (outCurrent) *outCurrent = 0;
    BYTE answer[256];
    if (FeatureFull(ctx, 0x52, answer)) return 0;
    if (outCurrent) *outCurrent = answer[10] & 1;
    return answer[12] & 1;
}

DWORD SffCheckAdip(DrvSffContext* ctx) {
    BYTE answer[512] = {};
    if (SffCmdReadDiscStructure(&ctx->command, 0, 0, 0x11, 0, answer, sizeof(answer))) return 0;
    // Offsets include the 4-byte header, so these are bytes 64 and 96 of the structure data. A
    // short answer leaves zeros there and fails the test.
    return answer[68] == 0x02 && answer[100] == 0x82 ? 1 : 0;
}

// ---- Product identification tests ----------------------------------------------------------

bool SffProductAt(const DrvSffContext* ctx, size_t from, const char* text) {
    const char* p = ctx->productId;
    size_t n = SffStrLength(text);
    size_t have = 0;
    while (have < sizeof(ctx->productId) && p[have]) ++have;
    // The order matters: `from` is checked first because from - 1 would wrap at 0, and the length
    // check keeps the comparison inside the characters present.
    return from >= 1 && have >= from - 1 + n && SffMemCompare(p + from - 1, text, n) == 0;
}

bool SffProductBegins(const DrvSffContext* ctx, const char* prefix) { return SffProductAt(ctx, 1, prefix); }

// Same 1-based rule as SffProductAt, applied to the firmware revision. The count stops at the
// field size, so a full field needs no terminator.
bool SffRevisionAt(const DrvSffContext* ctx, size_t from, const char* text) {
    const char* r = ctx->command.revision;
    size_t n = SffStrLength(text);
    size_t have = 0;
    while (have < sizeof(ctx->command.revision) && r[have]) ++have;
    return from >= 1 && have >= from - 1 + n && SffMemCompare(r + from - 1, text, n) == 0;
}

// Plain membership test, used in this code for medium profiles as well as drive types. An empty
// list matches nothing.
bool SffTypeIn(DWORD driveType, std::initializer_list<DWORD> codes) {
    for (DWORD c : codes)
        if (c == driveType) return true;
    return false;
}

// Both ends of a range belong to it, so a single code is written as a pair of equal values.
bool SffTypeInRanges(DWORD driveType, std::initializer_list<std::pair<DWORD, DWORD>> ranges) {
    for (const auto& r : ranges)
        if (driveType >= r.first && driveType <= r.second) return true;
    return false;
}
