// Features of the recorders outside the MMC command set: the underrun protection and its link
// counter, laser-power recording modes, the automatic write strategy, the battery of portable
// drives, labels burnt into the outer area of a disc and the high-density CD mode. They are
// reached through the vendor mode pages 30h and 31h and the vendor commands E3h, E4h, E9h,
// F0h and F6h.
#include <memory>
#include <new>

#include "drivers/mmc/core/sff_cdwrite.h"
#include "drivers/mmc/core/sff_vendor.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

namespace {

// Reaches drive features through vendor commands and mode pages, with the drive type, product text
// or capability bits deciding what applies. Link counting runs from SffVendorFinalize, which
// filters drives, to SffAddLinkCount, which asks in the way the type needs and updates
// ctx->linkCounter; DrvSFFJustLinkCounter hands that value out. Labels need their calls in order:
// DrvSFFWriteTatoo reads the area and sends the image, then DrvSFFWriteTatooWait is called until
// it reports done. Battery, recording mode and write strategy stand apart from these.
constexpr DWORD kLabelRingBytes = 3744;
constexpr DWORD kLabelImageFirstRing = 250;
constexpr DWORD kLabelLastRing = 569;
// Must stay a multiple of 2048, or the rounded last piece could exceed the buffer.
constexpr DWORD kLabelPiece = 20480;

bool Dw(const DrvSffContext* ctx) { return SffProductAt(ctx, 1, "DW"); }

// Vendor page 30h (24 bytes with the 8-byte header); the link count is page bytes 4-5.
DWORD ReadPage30(DrvSffContext* ctx, BYTE* buf) {
    SffMemZero(buf, 24);
    return SffCmdModeSense10(&ctx->command, 0x30, buf, 24);
}

// How a drive type reports its link count at the end of a track or session.
enum class LinkKind { None, TrackPage30, TrackF0, SessionPage30, SessionPage30Less3, SessionF6, SessionPage30Set };

LinkKind LinkKindOf(const DrvSffContext* ctx) {
    const DWORD t = ctx->driveType;
    if (t == 97) return Dw(ctx) && SffProductAt(ctx, 8, "-C") ? LinkKind::TrackPage30 : LinkKind::SessionPage30Less3;
    if (SffTypeIn(t, {44, 125, 164})) return Dw(ctx) ? LinkKind::TrackPage30 : LinkKind::SessionPage30;
    if (t == 49)
        return SffProductAt(ctx, 4, "CB02") || SffProductAt(ctx, 5, "720") || SffProductAt(ctx, 5, "730")
                   ? LinkKind::TrackPage30
                   : LinkKind::SessionPage30;
    if (SffTypeIn(t, {93, 107, 122, 134, 138, 162, 165})) return LinkKind::TrackPage30;
    if (SffTypeIn(t, {23, 59, 66, 75, 76, 82, 85, 86, 91, 92, 98, 99, 110, 117, 118, 128, 129, 144, 149, 153, 157}))
        return LinkKind::TrackF0;
    if (SffTypeIn(t, {14, 33, 39, 52, 55, 56, 58, 62, 68, 69, 71, 74, 81, 84, 87, 95, 103, 106, 109, 123, 124, 127,
                      130, 136, 139, 140, 156, 160, 163, 166}))
        return LinkKind::SessionPage30;
    if (SffTypeIn(t, {46, 104, 111})) return LinkKind::SessionF6;
    if (SffTypeIn(t, {54, 70, 101})) return LinkKind::SessionPage30Set;
    return LinkKind::None;
}

// Holds the same types that LinkKindOf gives a kind other than None. A type added to only one of
// the two is never counted through SffVendorFinalize.
bool CountsLinks(DWORD t) {
    return SffTypeIn(t, {14,  23,  33,  39,  44,  46,  49,  52,  54,  55,  56,  58,  59,  62,  66,  68,  69,  70,
                         71,  74,  75,  76,  81,  82,  84,  85,  86,  87,  91,  92,  93,  95,  97,  98,  99,  101,
                         103, 104, 106, 107, 109, 110, 111, 117, 118, 122, 123, 124, 125, 127, 128, 129, 130, 134,
                         136, 138, 139, 140, 144, 149, 153, 156, 157, 160, 162, 163, 164, 165, 166});
}

}  // namespace

// ---- Link counter ------------------------------------------------------------------------------

DWORD SffVendorQuery(DrvSffContext* ctx, DWORD* counter) {
    BYTE buf[24];
    const DWORD rc = ReadPage30(ctx, buf);
    // Adds to the running count instead of replacing it, and leaves it alone when the command
    // fails or counter is null.
    if (rc == 0 && counter) *counter += plat::GetBe16(buf + 8 + 4);
    return rc;
}

DWORD SffVendorFinalize(DrvSffContext* ctx, DWORD perTrack, DWORD atSessionEnd) {
    const DWORD t = ctx->driveType;
    if (t < 14 || t > 166 || !CountsLinks(t)) return 0;
    SffDriveInfo3 info{};
    DrvSFFGetDriveInfo3(ctx, &info);
    if (!(info.capsA & 0x10000)) return 0;
    return SffAddLinkCount(ctx, perTrack, atSessionEnd);
}

DWORD SffAddLinkCount(DrvSffContext* ctx, DWORD perTrack, DWORD atSessionEnd) {
    const DWORD t = ctx->driveType;
    const LinkKind kind = LinkKindOf(ctx);
    const bool trackKind = kind == LinkKind::TrackPage30 || kind == LinkKind::TrackF0;
    // Track kinds are skipped when both flags are set, which keeps a caller that counts per track
    // from adding once more at the session end. The other kinds count at the session end and
    // nowhere else.
    if (trackKind ? (perTrack && atSessionEnd) : !atSessionEnd) return 0;
    switch (kind) {
        case LinkKind::TrackPage30:
        case LinkKind::SessionPage30:
            SffVendorQuery(ctx, &ctx->linkCounter);
            break;
        case LinkKind::SessionPage30Less3:
            // Tests the low 30 bits so that the subtraction cannot borrow from the top two:
            // 0xC0000005 becomes 0xC0000002, while 0xC0000002 stays. Comparing the whole word
            // would let the second turn into 0xBFFFFFFF.
            if (SffVendorQuery(ctx, &ctx->linkCounter) == 0 && (ctx->linkCounter & 0x3FFFFFFF) >= 3)
                ctx->linkCounter -= 3;
            break;
        case LinkKind::TrackF0: {
            BYTE answer[4] = {};
            if (SffCmdVendorF0(&ctx->command, 0, answer, sizeof(answer)) == 0) ctx->linkCounter += plat::GetBe16(answer + 2);
            break;
        }
        case LinkKind::SessionF6: {
            BYTE answer[24] = {};
            // Replaces the counter where the kinds above add to it. Each offset comes off only if
            // the count covers it: on type 104 an answer of 10 gives 6 and then 3, and an answer
            // of 5 gives 1 and stays there.
            if (SffCmdVendorF6(&ctx->command, 0, answer, 4) == 0) {
                DWORD c = plat::GetBe32(answer);
                if (c >= 4) c -= 4;
                if (t == 104 && c >= 3) c -= 3;
                ctx->linkCounter = c | 0xC0000000u;
            }
            break;
        }
        case LinkKind::SessionPage30Set: {
            BYTE buf[24];
            if (ReadPage30(ctx, buf) == 0) ctx->linkCounter = 0xC0000000u | plat::GetBe16(buf + 8 + 4);
            break;
        }
        case LinkKind::None:
            break;
    }
    return 0;
}

// Outside audio master mode the value goes out as stored, so callers also get the top two bits
// that SessionF6 and SessionPage30Set turn on.
DWORD DrvSFFJustLinkCounter(DrvSffContext* ctx, DWORD* count) {
    if (!ctx || !count) return 0;
    *count = ctx->amMode && SffHasAudioMasterMode(ctx) ? 0 : ctx->linkCounter;
    return 0;
}

// ---- Recording mode (laser power) -------------------------------------------------------------

DWORD SffSetVendorRecordingMode(DrvSffContext* ctx, DWORD on, DWORD value, DWORD useDvdForm) {
    SffDriveInfo3 info{};
    DrvSFFGetDriveInfo3(ctx, &info);
    if (!(info.capsC & 0x2)) return 0;
    BYTE disc[30] = {};
    if (SffCmdReadDiscInfo(&ctx->command, disc, sizeof(disc)) == 0 && (disc[2] & 0x10)) return 0;
    if (!on) return 0;
    const BYTE selector = (info.capsC & 0x800000) ? 2 : 1;
    BYTE mode = 0;
    // Bit 7 carries the sign and the low bits the size: -2 gives 0x82, 2 gives 0x02, and a value
    // such as 3 falls back to 0.
    switch (static_cast<LONG>(value)) {
        case -2: mode = 0x82; break;
        case -1: mode = 0x81; break;
        case 1: mode = 0x01; break;
        case 2: mode = 0x02; break;
        default: mode = 0x00; break;
    }
    BYTE answer[8] = {};
    if (!useDvdForm) return SffCmdVendorE9Get(&ctx->command, selector, mode, answer, sizeof(answer));
    if (!(info.capsC & 0x40000000)) return 0;
    DWORD dvd = 0;
    DrvSFFIsDVD(ctx, &dvd);
    WORD profile = 0;
    DrvSFFGetProfile(ctx, &profile);
    // Profiles 11h and 1Bh are DVD-R and DVD+R. With any other disc the function returns 0 without
    // sending, so 0 does not prove that a mode was set.
    if (!dvd || (profile != 0x11 && profile != 0x1B)) return 0;
    return SffCmdVendorE9Set(&ctx->command, 2, mode, answer, sizeof(answer));
}

// ---- Battery --------------------------------------------------------------------------------------

DWORD DrvSFFGetBatteryInfo(DrvSffContext* ctx, DWORD mode, DWORD speedCode, DWORD* charging, WORD* percent,
                           WORD* value2, WORD* value3, WORD* value4) {
    if (!ctx) return kSffErrHostAdapter;
    DWORD scratchCharging = 0;
    WORD scratch[4] = {};
    if (!charging) charging = &scratchCharging;
    if (!percent) percent = &scratch[0];
    if (!value2) value2 = &scratch[1];
    if (!value3) value3 = &scratch[2];
    if (!value4) value4 = &scratch[3];
    *charging = 0;
    *percent = *value2 = *value3 = *value4 = 0;

    BYTE page[60] = {};
    DWORD rc = SffCmdModeSense10(&ctx->command, 0x05, page, sizeof(page));
    if (rc) return rc;
    // MODE SELECT reserves the length bytes that MODE SENSE filled in, so they are cleared before
    // the page goes back; byte 2 keeps what the drive reported.
    for (int i : {0, 1, 3, 4, 5, 6, 7}) page[i] = 0;
    BYTE* p = page + 8;
    p[2] = mode ? 0x02 : 0x01;
    p[3] = 0x04;
    p[4] = 0x08;
    for (int i : {5, 6, 7, 8, 9, 16, 30, 32, 45, 47}) p[i] = 0;
    rc = SffCmdModeSelect10(&ctx->command, 0, page, sizeof(page));
    if (rc) return rc;
    DrvSFFSetSpeed(ctx, speedCode);

    BYTE record[42] = {};
    rc = SffCmdVendorE3(&ctx->command, record, sizeof(record));
    if (rc == 0) {
        *charging = record[25] & 1;
        bool valid = true;
        // The top bit of each word flags it as valid, and one missing flag leaves all four values
        // at 0. The flags must be stripped before use: 0x812C becomes 300 and 0x8190 becomes 400,
        // which gives 75 percent.
        for (int at : {2, 4, 6, 8, 10}) valid = valid && (record[at] & 0x80);
        if (valid) {
            for (int at : {2, 4, 6, 8, 10}) record[at] &= 0x7F;
            const DWORD remaining = plat::GetBe16(record + 2), full = plat::GetBe16(record + 10);
            // Whole percent cut toward zero, as the charge gauge of the drives shows it.
            *percent = full ? static_cast<WORD>(static_cast<DWORD>(100.0 / full * remaining)) : 0;
            *value2 = static_cast<WORD>(plat::GetBe16(record + 4));
            *value3 = static_cast<WORD>(plat::GetBe16(record + 6));
            *value4 = static_cast<WORD>(plat::GetBe16(record + 8));
        }
    }
    // Reached whether or not the battery record could be read, so the speed does not stay at
    // speedCode. The earlier returns come before it is changed.
    DrvSFFSetSpeed(ctx, 255);
    return rc;
}

// ---- The picture of the underrun protection ---------------------------------------------------------

DWORD DrvSFFGetBUEFImage(DrvSffContext* ctx) {
    if (!ctx) return 0;
    const DWORD t = ctx->driveType;
    const bool sony = SffStrMatch(ctx->vendorId, "SONY", 4);
    // Type 97 is also in the next list, so these models must be tested first. Another letter after
    // the hyphen falls through to that list and gives 1.
    if (t == 97 && Dw(ctx) && SffProductAt(ctx, 8, "-")) {
        if (SffProductAt(ctx, 9, "C")) return 6;
        if (SffProductAt(ctx, 9, "R") || SffProductAt(ctx, 9, "V")) return 3;
    }
    if (SffTypeIn(t, {14, 39, 44, 56, 58, 62, 68, 71, 74, 81, 87, 97, 106, 123, 124, 127, 140, 156}))
        return t == 81 && SffProductAt(ctx, 11, "215E4") ? 7 : 1;
    if (t == 23)
        return SffProductAt(ctx, 1, "LTR") && SffProductAt(ctx, 5, "1610") && SffProductAt(ctx, 9, "2") ? 3 : 0;
    if (SffTypeIn(t, {24, 26, 28, 47, 59, 60, 64, 66, 72, 75, 88, 92, 98, 108, 110, 128, 129, 144, 146, 149, 153}))
        return sony ? 7 : 0;
    if (t == 46)
        return SffProductAt(ctx, 11, "85") || SffProductAt(ctx, 12, "75") || SffProductAt(ctx, 11, "810") ||
                       SffProductAt(ctx, 11, "820") || SffProductAt(ctx, 13, "90MU")
                   ? 5
                   : 3;
    if (SffTypeIn(t, {49, 93, 107, 122, 134, 138, 162, 165})) return 6;
    if (t == 52) return SffProductAt(ctx, 8, "CRX175") ? 3 : 1;
    if (SffTypeIn(t, {54, 70, 101})) return 2;
    if (SffTypeIn(t, {61, 67, 78, 94, 102, 145})) return 4;
    if (t == 104 || t == 111) return SffProductAt(ctx, 10, "880") ? 3 : 5;
    if (t == 135) return SffProductAt(ctx, 11, "8221") ? 6 : 3;
    return sony || SffProductAt(ctx, 8, "CRX") ? 7 : 3;
}

// ---- Disc labels ------------------------------------------------------------------------------------

DWORD DrvSFFGetTatooArea(DrvSffContext* ctx, DWORD* first, DWORD* last) {
    if (!ctx) return kSffErrHostAdapter;
    DWORD scratch[2] = {};
    if (!first) first = &scratch[0];
    if (!last) last = &scratch[1];
    *first = *last = 0;
    BYTE buf[24] = {};
    const DWORD rc = SffCmdModeSense10(&ctx->command, 0x31, buf, sizeof(buf));
    if (rc) return rc;
    const BYTE* p = buf + 8;
    *first = static_cast<DWORD>(p[4]) << 16 | static_cast<DWORD>(p[5]) << 8 | p[6];
    *last = static_cast<DWORD>(p[7]) << 16 | static_cast<DWORD>(p[8]) << 8 | p[9];
    // Bounds what DrvSFFWriteTatoo takes from the image to rings 250 to 569, 320 * 3744 = 1198080
    // bytes. The cap can put last below first, and that function refuses such an area.
    if (*last > kLabelLastRing) *last = kLabelLastRing;
    return 0;
}

DWORD DrvSFFWriteTatoo(DrvSffContext* ctx, const BYTE* image) {
    if (!ctx || !image) return kSffErrHostAdapter;
    DWORD first = 0, last = 0;
    DWORD rc = DrvSFFGetTatooArea(ctx, &first, &last);
    if (rc) return rc;
    // The caller's image covers the rings from 250 on: a plain offset from ring 250 would read
    // before the image for a first ring below it, and a last ring below the first would wrap
    // the area's size, so such an area is refused before anything is sent.
    if (first < kLabelImageFirstRing || last < first) return kSffErrHostAdapter;
    // For rings 300 to 310 this is 11 * 3744 = 41184 bytes, taken from offset 50 * 3744 = 187200
    // of the image: two whole pieces and a rest of 224, which is sent as 2048.
    const DWORD size = kLabelRingBytes * (last - first + 1);
    const BYTE* area = image + static_cast<size_t>(kLabelRingBytes) * (first - kLabelImageFirstRing);
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kLabelPiece]);
    if (!buffer) return 0;
    const DWORD whole = size / kLabelPiece;
    for (DWORD i = 0; i < whole; ++i) {
        SffMemCopy(area + static_cast<size_t>(i) * kLabelPiece, buffer.get(), kLabelPiece);
        rc = SffCmdWriteBuffer(&ctx->command, 1, 0, i == 0 ? first : 0, buffer.get(), kLabelPiece);
        if (rc) return rc;
    }
    const DWORD rest = size - whole * kLabelPiece;
    if (rest) {
        // The buffer may still hold the piece before, so it is cleared to pad the rest with zeros.
        SffMemZero(buffer.get(), kLabelPiece);
        SffMemCopy(area + static_cast<size_t>(whole) * kLabelPiece, buffer.get(), rest);
        rc = SffCmdWriteBuffer(&ctx->command, 1, 0, 0, buffer.get(), (rest + 2047) / 2048 * 2048);
        if (rc) return rc;
    }
    return SffCmdWriteBuffer(&ctx->command, 1, 0, last, nullptr, 0);
}

// Checks once, after a wait of one second; the caller repeats it while both the result and done
// are 0. Disc information that can be read is taken as the end of writing.
DWORD DrvSFFWriteTatooWait(DrvSffContext* ctx, DWORD* done) {
    if (!ctx) return kSffErrHostAdapter;
    DWORD scratch = 0;
    if (!done) done = &scratch;
    *done = 0;
    SffSleep(1000);
    BYTE disc[30] = {};
    const DWORD rc = SffCmdReadDiscInfo(&ctx->command, disc, sizeof(disc));
    if (rc == 0) {
        *done = 1;
        return 0;
    }
    const BYTE* sense = ctx->command.senseBuffer;
    // Sense 2/04/08 means not ready, long write in progress, so it is reported as success with
    // done still 0. Other failures go back to the caller.
    if (rc == kSffErrCheckCondition && plat::scsi::SenseIs(sense, 2, 0x04, 0x08)) return 0;
    return rc;
}

// ---- Automatic write strategy ----------------------------------------------------------------------

DWORD DrvSFFGetAutoStorategy(DrvSffContext* ctx, DWORD* on) {
    if (!ctx) return kSffErrHostAdapter;
    BYTE answer[8] = {};
    const DWORD rc = SffCmdVendorE4(&ctx->command, 0x00, answer, sizeof(answer));
    // A failed query reports off along with the error code.
    if (on) *on = rc == 0 ? (answer[2] & 1) : 0;
    return rc;
}

DWORD DrvSFFSetAutoStorategy(DrvSffContext* ctx, DWORD on) {
    if (!ctx) return kSffErrHostAdapter;
    BYTE buffer[8] = {};
    return SffCmdVendorE4(&ctx->command, on ? 0x11 : 0x10, buffer, sizeof(buffer));
}
