// Audio reading with its transfer block size, the blanking page, and CD speed control: speed
// codes to SET CD SPEED fields by drive type, rate windows, speed masks from the drive, the
// fitting and probing of a requested speed, power calibration and the speed-control page.
#include <new>

#include "drivers/mmc/core/sff_driver.h"
#include "platform/base/byteorder.h"

namespace {

// In SET CD SPEED this value asks for the drive's maximum.
constexpr WORD kMax = 0xFFFF;

struct Speeds {
    WORD read, write;
};

DWORD Send(DrvSffContext* ctx, Speeds s) { return SffCmdSetCdSpeed(&ctx->command, s.read, s.write); }

// The kB/s of a code in the standard table (0 when the code has no entry).
WORD StandardRate(DWORD code) {
    // Codes are single bits that rise with the rate, 176 kB/s being single speed: code 32 gives
    // 1411, eight times that. Codes without an entry, such as 255, give 0, which
    // SffSetCdSpeedByCode turns into the maximum.
    switch (code) {
        case 1: return 176;
        case 2: return 353;
        case 8: return 706;
        case 16: return 1058;
        case 32: return 1411;
        case 64: return 1764;
        case 128: return 2117;
        case 512: return 2823;
        case 2048: return 3528;
        case 8192: return 4234;
        case 0x20000: return 5645;
        case 0x200000: return 7056;
        case 0x400000: return 7409;
        case 0x2000000: return 8468;
        case 0x4000000: return 8821;
        default: return 0;
    }
}

// Links a band of reported rates to one speed code. The bands reach about 50 kB/s to either side
// of the nominal rate, 656 to 756 for 706, so drives that round differently yield the same code.
struct Window {
    WORD low, high;
    DWORD code;
};

// Nominal speed windows (both ends inclusive), tested in this order.
constexpr Window kRateWindows[] = {
    {9128, 9228, 0x8000000}, {8775, 8875, 0x4000000}, {8422, 8522, 0x2000000}, {7010, 7110, 0x200000},
    {6295, 6395, 0x80000},   {5598, 5698, 0x20000},   {4186, 4286, 0x2000},    {3480, 3580, 0x800},
    {2774, 2874, 0x200},     {2068, 2168, 0x80},      {1715, 1815, 0x40},      {1362, 1462, 0x20},
    {1006, 1106, 0x10},      {656, 756, 0x8},
};

// Current write speed of page 2Ah (bytes 20-21 of the page), or false when unreadable.
bool CurrentWriteRate(DrvSffContext* ctx, WORD* rate) {
    BYTE page[30] = {};
    if (SffCmdModeSense10(&ctx->command, 0x2A, page, sizeof(page))) return false;
    *rate = static_cast<WORD>(plat::GetBe16(page + 8 + 20));
    return true;
}

bool DvdLoaded(DrvSffContext* ctx) {
    DWORD dvd = 0;
    DrvSFFIsDVD(ctx, &dvd);
    return dvd != 0;
}

}  // namespace

// ---- Audio reading and block size -----------------------------------------------------------

DWORD DrvSFFReadCDDA(DrvSffContext* ctx, DWORD phase, DWORD address, WORD count, BYTE* buffer) {
    if (!ctx) return kSffErrHostAdapter;
    DWORD rc = 0;
    if (phase == 0) {
        // Opens a run of reads: the block size becomes that of a raw audio sector, and the flag
        // arms one positioning play before the next read. Phase 2 disarms it and sets 2048 bytes
        // again only when sixByteForms is set.
        rc = SffSetBlockSize(&ctx->command, 2352);
        ctx->seekBeforeRead = 1;
    } else if (phase == 2) {
        ctx->seekBeforeRead = 0;
        if (ctx->command.sixByteForms) SffSetBlockSize(&ctx->command, 2048);
    }
    // Without a count or buffer the call is a pure phase change, and only then does the block size
    // result reach the caller; a read overwrites it.
    if (count == 0 || !buffer) return rc;
    const DWORD t = ctx->driveType;
    const bool playZero = SffTypeIn(t, {16, 45, 46, 51, 104, 111, 115, 133, 142, 155});
    const bool playTen = SffTypeIn(t, {1, 4, 8}) || (t == 23 && SffProductBegins(ctx, "LTR"));
    if (ctx->seekBeforeRead && (playZero || playTen)) {
        // The short play moves the pickup to the address before the first read. It is done once
        // per run and its results are ignored, so only the read that follows decides the outcome.
        if (playZero) {
            SffCmdPlayAudio(&ctx->command, address, 0);
            SffSleep(1000);
        } else {
            SffCmdPlayAudio(&ctx->command, address, 10);
        }
        SffCmdStopPlayScan(&ctx->command);
        ctx->seekBeforeRead = 0;
    }
    // 0xF8 requests all main-channel fields, so the buffer needs 2352 bytes per sector. A failed
    // read is tried once more, and the second result stands.
    rc = SffCmdReadCd(&ctx->command, 0, address, count, 0xF8, 0, buffer);
    if (rc) rc = SffCmdReadCd(&ctx->command, 0, address, count, 0xF8, 0, buffer);
    return rc;
}

// Rewrites the current write-parameters page for blanking. The test-write bit has to be off,
// because a simulated blank would erase nothing; the write type in the same byte is kept as the
// drive reported it.
DWORD SffPrepareBlank(DrvSffContext* ctx) {
    const DWORD length = 60 + SffModePageExtraLength(ctx);
    BYTE page[64] = {};
    DWORD rc = SffReadWritePage(ctx, page, static_cast<WORD>(length));
    if (rc) return rc;
    for (int i : {0, 1, 3, 4, 5, 6, 7}) page[i] = 0;
    page[8 + 2] &= static_cast<BYTE>(~0x10);  // no test write
    for (int i : {5, 6, 7, 9, 16, 30, 32, 45, 47}) page[8 + i] = 0;
    if (SffTypeModePageQuirk(ctx->driveType)) return SffCmdModeSelect10(&ctx->command, 1, page, 60);
    return SffCmdModeSelect10(&ctx->command, 0, page, static_cast<WORD>(length));
}

// ---- Speed tables -----------------------------------------------------------------------------

DWORD SffSetCdSpeedByCode(DrvSffContext* ctx, DWORD code) {
    WORD rate = StandardRate(code);
    if (code == 512) rate = 2823;
    return Send(ctx, rate ? Speeds{rate, rate} : Speeds{kMax, kMax});
}

DWORD SffSetCdSpeedByCode2(DrvSffContext* ctx, DWORD code) {
    const DWORD t = ctx->driveType;
    Speeds s{kMax, kMax};
    switch (code) {
        case 1: s = {176, 176}; break;
        case 2: s = {353, 353}; break;
        case 8: s = {706, 706}; break;
        case 32: s = {1411, 1411}; break;
        case 64: s = {1764, 1764}; break;
        case 16:
            s = {1058, 1058};
            if (t == 62 || t == 74) s = {1059, 1059};
            if (t == 51) s.read = kMax;
            if (t == 16 && SffProductAt(ctx, 11, "70") && ctx->command.externalBridge) s.read = kMax;
            break;
        case 128:
            s = {2117, 2117};
            if (t == 46 && SffProductAt(ctx, 11, "85")) s.write = kMax;
            break;
        case 512:
            // The default holds writing at 2117 while reading runs at 2822; the listed drives
            // write at 2823. The later test for types 44 and 67 has the last word and lifts the
            // write limit.
            s = {2822, 2117};
            if ((t == 26 && SffProductAt(ctx, 13, "6")) || (t == 28 && SffProductAt(ctx, 7, "6")) ||
                (t == 39 && (SffProductAt(ctx, 4, "78") || SffProductAt(ctx, 10, "78"))) ||
                SffTypeIn(t, {46, 52, 56, 58, 60, 63, 64, 65, 68, 72, 74}))
                s.write = 2823;
            if (t == 44 || t == 67) s.write = kMax;
            break;
        case 2048:
            s = {3528, 2117};
            if (SffTypeIn(t, {52, 58, 64, 68}) || (t == 46 && SffProductAt(ctx, 11, "85"))) s.write = 3528;
            break;
        case 8192:
            s = {4234, 2117};
            if ((t == 46 && (SffProductAt(ctx, 12, "75") || SffProductAt(ctx, 13, "90MU"))) ||
                SffTypeIn(t, {52, 64, 65, 68, 72, 74}))
                s.write = 4234;
            break;
        case 0x20000:
            s = {5645, 2117};
            if (SffTypeIn(t, {64, 65, 68})) s.write = 5645;
            if (t == 45) s = {kMax, kMax};
            break;
        default: break;
    }
    return Send(ctx, s);
}

DWORD SffSetCdSpeedByCodeCav(DrvSffContext* ctx, DWORD code) {
    const DWORD t = ctx->driveType;
    Speeds s{kMax, kMax};
    switch (code) {
        case 1: s = {176, 176}; break;
        case 2: s = {353, 353}; break;
        case 8: s = {706, 706}; break;
        case 16: s = {1058, 1058}; break;
        case 32: s = {1411, 1411}; break;
        case 64: s = {1764, 1764}; break;
        case 128: s = {2117, 2117}; break;
        case 512: s = {2822, 2822}; break;
        // From this code on, reading is fixed but writing goes to the maximum unless the type is
        // listed: type 70 writes at 3528 with this code, but at the maximum with 8192.
        case 2048: s = {3528, SffTypeIn(t, {70, 101}) ? WORD{3528} : kMax}; break;
        case 8192: s = {4234, t == 101 ? WORD{4234} : kMax}; break;
        case 0x20000: s = {5645, t == 101 ? WORD{5645} : kMax}; break;
        default: break;
    }
    DWORD flag = ctx->opcSetting;
    // In amMode, type 101 derives the flag from the write rate instead of opcSetting: code 8192
    // gives 4234 and flag 0, while 255 gives the maximum and flag 1.
    if (t == 101 && ctx->amMode) flag = s.write == kMax ? 1 : 0;
    return SffCmdSetCdSpeedCav(&ctx->command, s.read, s.write, flag);
}

namespace {

// The general table of the drive types without a table of their own.
Speeds GeneralTable(const DrvSffContext* ctx, DWORD code) {
    const DWORD t = ctx->driveType;
    auto at = [ctx](size_t from, const char* text) { return SffProductAt(ctx, from, text); };
    const bool eightAt4 = (t == 7 || t == 30) && at(4, "8");
    Speeds s{kMax, kMax};
    switch (code) {
        case 1: s = {176, 176}; break;
        case 2: s = {353, 353}; break;
        case 8:
            // By default only the read rate is fixed and writing is left at the maximum; the type
            // and product tests then override that, later ones winning.
            s = {706, kMax};
            if (SffTypeIn(t, {11, 13, 17, 18, 23, 24, 31, 33, 36, 38, 41, 43, 47, 49, 55, 59})) s.write = 706;
            if ((t == 12 && at(12, "8")) || eightAt4 || (t == 16 && at(12, "4")) || (t == 15 && at(13, "80")) ||
                (t == 3 && at(1, "CQ")))
                s = {706, 706};
            break;
        case 16:
            s = {1056, kMax};
            if (t == 22 || (t == 32 && at(6, "03"))) s.read = kMax;
            if (eightAt4 || (t == 13 && at(13, "8")) || (t == 13 && at(12, "408")) || t == 38) s = {1058, 1058};
            if (t == 33 || t == 49) s = {1059, 1059};
            if (t == 4 && at(14, "43")) s = {kMax, kMax};
            break;
        case 32:
            s = {1412, kMax};
            if (eightAt4 || SffTypeIn(t, {23, 24, 31, 33, 36, 38, 49, 59})) s = {1411, 1411};
            break;
        case 64:
            s = {1765, kMax};
            if (t == 49) s = {1765, 1765};
            break;
        case 128:
            s = {2118, kMax};
            if (t == 23 && SffProductBegins(ctx, "CDRW161040X")) s.write = 2118;
            if ((t == 23 && at(7, "14")) || t == 59 || t == 66 || (t == 23 && at(7, "CRX")) || (t == 23 && at(5, "16")))
                s = {2118, 2118};
            if (t == 49) s.write = 2118;
            break;
        case 256: s = {2471, kMax}; break;
        case 512:
            s = {2824, kMax};
            if (t == 49 || t == 59) s.write = 2824;
            if (t == 31 || t == 36) s.read = 2822;
            break;
        case 1024: s = {3177, kMax}; break;
        case 2048:
            s = {3530, kMax};
            if (t == 49) s.write = 3530;
            break;
        default:
            if (t == 31 || t == 36) s.read = 5645;
            break;
    }
    if (t == 30 && (code == 255 || code == 8192)) s = {4234, kMax};
    return s;
}

}  // namespace

// Decides in three stages: leave at once when a loaded DVD or BD makes a CD speed pointless, use
// the CAV form of the command if the capability bit is set, and otherwise choose a table by drive
// type. A result of 0 can therefore mean that no command was sent.
DWORD DrvSFFSetSpeed(DrvSffContext* ctx, DWORD code) {
    if (!ctx) return kSffErrHostAdapter;
    const DWORD t = ctx->driveType;
    const bool dvdRecorder =
        SffTypeInRanges(t, {{69, 69}, {71, 71}, {80, 80}, {93, 93}, {103, 103}, {106, 106}, {110, 110}, {115, 115},
                            {122, 125}, {128, 129}, {132, 134}, {137, 138}, {142, 142}, {144, 144}, {146, 146},
                            {149, 149}, {152, 156}, {158, 158}, {160, 162}, {164, 165}, {167, 168}});
    if (dvdRecorder) {
        if (DvdLoaded(ctx)) return 0;
        // The BD recorder build leaves the speed of a BD to the BD streaming operations.
        DWORD bd = 0;
        if (SffActiveProfile().bdWriting && DrvSFFIsBD(ctx, &bd) == 0 && bd) return 0;
    } else if (t == 73 && SffActiveProfile().bdWriting) {
        return 0;
    } else if (t == 73) {
        return SffProductAt(ctx, 9, "VW") ? SffSetCdSpeedByCode(ctx, code) : 0;
    } else if (SffReadsDvd(ctx) && DvdLoaded(ctx)) {
        return 0;
    }
    SffDriveInfo3 drive;
    DrvSFFGetDriveInfo3(ctx, &drive);
    if (drive.capsA & 0x20000) return SffSetCdSpeedByCodeCav(ctx, code);
    // This list must be tested before the ranges below, since type 106 belongs to both.
    if (SffTypeIn(t, {14, 26, 28, 39, 42, 44, 45, 46, 48, 50, 51, 52, 53, 56, 57, 58, 60, 61, 62, 63, 64, 65, 67, 68,
                      69, 71, 72, 74, 106}) ||
        (t == 16 && (SffProductAt(ctx, 12, "45") || SffProductAt(ctx, 12, "6") || SffProductAt(ctx, 11, "7"))) ||
        (t == 40 && SffProductAt(ctx, 15, "8")))
        return SffSetCdSpeedByCode2(ctx, code);
    // Type 101 is left out of the ranges, so without the capability bit it ends up with the
    // general table.
    if (t == 66 || SffTypeInRanges(t, {{75, 100}, {102, 168}})) return SffSetCdSpeedByCode(ctx, code);
    if (t == 15 && SffProductAt(ctx, 13, "80") && (code == 0x20000 || code == 255))
        return Send(ctx, {1412, kMax});
    return Send(ctx, GeneralTable(ctx, code));
}

// ---- Rates and masks --------------------------------------------------------------------------

DWORD SffSpeedCodeFromRate(WORD rate) {
    // Rates outside the windows mostly fall back to code 1: 500 lies between the bands for 353 and
    // 706 and gives 1, as does anything above 9228. Only 303 to 403 gives 2.
    for (const Window& w : kRateWindows)
        if (rate >= w.low && rate <= w.high) return w.code;
    if (rate < 303) return 1;
    if (rate <= 403) return 2;
    return 1;
}

DWORD SffReadWriteSpeedMask(DrvSffContext* ctx, DWORD* mask) {
    *mask = 0;
    // First pass: 8 header and 32 page bytes reach the descriptor count in page bytes 30-31. With
    // a count of 5 the second pass asks for 60 bytes.
    BYTE head[40] = {};
    DWORD rc = SffCmdModeSense10(&ctx->command, 0x2A, head, sizeof(head));
    if (rc) return rc;
    const DWORD n = plat::GetBe16(head + 8 + 30);
    if (n == 0) return 0;
    const DWORD length = 40 + 4 * n;
    // MODE SENSE(10) carries a 16-bit length. A larger list, like a failed allocation, returns
    // success with an empty mask, so callers must take 0 as speeds unknown.
    if (length > 0xFFFF) return 0;
    BYTE* page = new (std::nothrow) BYTE[length];
    if (!page) return 0;
    SffMemZero(page, length);
    rc = SffCmdModeSense10(&ctx->command, 0x2A, page, static_cast<WORD>(length));
    if (rc == 0) {
        static constexpr Window kWriteWindows[] = {
            {8422, 8522, 0x2000000}, {7716, 7816, 0x800000}, {7010, 7110, 0x200000}, {5598, 5698, 0x20000},
            {4186, 4286, 0x2000},    {3480, 3580, 0x800},    {2774, 2874, 0x200},    {2068, 2168, 0x80},
            {1715, 1815, 0x40},      {1362, 1462, 0x20},     {1006, 1106, 0x10},     {656, 756, 0x8},
            {303, 403, 0x2},         {126, 226, 0x1},
        };
        // Descriptors begin behind the 8-byte header and 32 page bytes, 4 bytes each.
        for (DWORD i = 0; i < n; ++i) {
            const DWORD speed = plat::GetBe16(page + 8 + 32 + 4 * i + 2);
            for (const Window& w : kWriteWindows)
                if (speed >= w.low && speed <= w.high) *mask |= w.code;
        }
    }
    delete[] page;
    return rc;
}

// Chooses a supported speed for a request: the exact code, else the nearest lower one, else the
// lowest available. With mask 0x888, code 0x200 gives 0x80, 2 gives 8 and 0x2000 gives 0x800. An
// empty mask returns the request, and 255 passes unchanged.
DWORD SffFitWriteSpeed(DrvSffContext* ctx, DWORD code) {
    if (code == 255) return code;
    DWORD mask = 0;
    SffReadWriteSpeedMask(ctx, &mask);
    DWORD lower = 0;
    for (int bit = 0; bit < 32; ++bit) {
        const DWORD b = 1u << bit;
        if (!(mask & b)) continue;
        if (b == code) return code;
        if (b < code) {
            lower = b;
            continue;
        }
        return lower ? lower : b;
    }
    return lower ? lower : code;
}

// Sets the requested speed and reads back what the drive adopted; the request is not undone
// afterwards. An unreadable page or an unmatched rate returns the requested code itself.
DWORD SffProbeWriteSpeed2(DrvSffContext* ctx, DWORD code) {
    DrvSFFSetSpeed(ctx, code);
    WORD rate = 0;
    if (!CurrentWriteRate(ctx, &rate)) return code;
    for (const Window& w : kRateWindows) {
        if (w.code == 0x4000000 || w.code == 0x80000) continue;
        if (rate >= w.low && rate <= w.high) return w.code;
    }
    if (rate >= 303 && rate <= 403) return 2;
    return code;
}

// A narrower probe than SffProbeWriteSpeed2: only the bands of codes 8 and 2 correct the request.
// Asked for 16 with the drive reporting 706, it returns 8.
DWORD SffProbeWriteSpeed(DrvSffContext* ctx, DWORD code) {
    DrvSFFSetSpeed(ctx, code);
    WORD rate = 0;
    if (!CurrentWriteRate(ctx, &rate)) return code;
    if (rate >= 656 && rate <= 756) return 8;
    if (rate >= 303 && rate <= 403) return 2;
    return code;
}

DWORD SffReadBufferDescriptor(DrvSffContext* ctx, BYTE selector, DWORD* mask) {
    *mask = 0;
    BYTE head[8] = {};
    DWORD rc = SffCmdReadBuffer(&ctx->command, 1, 1, selector, 0, 0, head, sizeof(head));
    if (rc) return rc;
    if (plat::GetBe32(head) == 0) return 0;
    const DWORD length = plat::GetBe16(head) + 2;
    BYTE* list = new (std::nothrow) BYTE[length + 64];
    if (!list) return 0;
    SffMemZero(list, length + 64);
    rc = SffCmdReadBuffer(&ctx->command, 1, 1, selector, 0, 0, list, length);
    if (rc == 0) {
        // Entries of 10 bytes follow an 8-byte header and hold the rate in their last two bytes. A
        // length of 28 gives entries at 8 and 18; an incomplete tail is skipped. Rates must match
        // exactly here, without tolerance bands.
        for (DWORD at = 8; at + 10 <= length; at += 10) {
            switch (plat::GetBe16(list + at + 8)) {
                case 176: *mask |= 0x1; break;
                case 353: *mask |= 0x2; break;
                case 706: *mask |= 0x8; break;
                case 1411: *mask |= 0x20; break;
                case 1764: *mask |= 0x40; break;
                case 2117: *mask |= 0x80; break;
                case 3528: *mask |= 0x800; break;
                case 5645: *mask |= 0x20000; break;
                default: break;
            }
        }
    }
    delete[] list;
    return rc;
}

// A failed query leaves a mask of 0 for that direction, because the callee clears it first; this
// also keeps write speeds out of the read mask. The function itself reports success regardless.
DWORD SffReadBufferSpeedMasks(DrvSffContext* ctx, SffDriveInfo3* record) {
    DWORD mask = 0;
    SffReadBufferDescriptor(ctx, 0x80, &mask);
    record->writeSpeeds = mask;
    SffReadBufferDescriptor(ctx, 0x00, &mask);
    record->readSpeeds = mask;
    return 0;
}

// ---- Power calibration, speed-control page, monitoring ----------------------------------------

DWORD SffReadSpeedControlFlags(DrvSffContext* ctx, DWORD* present, DWORD* bit4, DWORD* mediumCheck) {
    if (present) *present = 0;
    if (bit4) *bit4 = 0;
    if (mediumCheck) *mediumCheck = 0;
    BYTE page[24] = {};
    DWORD rc = SffCmdModeSense10(&ctx->command, 0x30, page, sizeof(page));
    if (rc) return rc;
    const BYTE* p = page + 8;
    if (present) *present = p[2] & 0x20 ? 1 : 0;
    if (bit4) *bit4 = p[2] & 0x10 ? 1 : 0;
    if (mediumCheck) *mediumCheck = p[6] & 1;
    return 0;
}

DWORD DrvSFFSetCDSpeedOPC(DrvSffContext* ctx, DWORD value) {
    if (!ctx) return 0;
    // Stored before the drive is asked, because it counts even when neither command below applies:
    // the CAV speed command, the media check and the performance report read it later.
    ctx->opcSetting = value;
    SffDriveInfo3 drive;
    DrvSFFGetDriveInfo3(ctx, &drive);
    // The settings file lies beside the host program, not beside the driver.
    if (SffReadHostIniInt("NonUsePoweRec") == 0 && (drive.capsC & 0x1000000)) {
        BYTE answer[8] = {};
        SffCmdVendorCodeED(&ctx->command, value ? 0x11 : 0x10, answer, sizeof(answer));
    }
    if (drive.capsA & 0x1000000) {
        BYTE page[24] = {};
        if (SffCmdModeSense10(&ctx->command, 0x30, page, sizeof(page)) == 0) {
            for (int i : {0, 1, 3, 4, 5, 6, 7}) page[i] = 0;
            BYTE* p = page + 8;
            // Writing the page code afresh clears the top bit that MODE SENSE may set. 0x0E counts
            // the bytes behind the length byte, so the page has 16 bytes and fills the 24-byte
            // buffer together with the header.
            p[0] = 0x30;
            p[1] = 0x0E;
            for (int i = 6; i <= 15; ++i) p[i] = 0;
            // Bit 0x20 of byte 3 works inversely and changes only if the same bit of byte 2 is
            // set: a non-zero value clears it, 0 sets it.
            if (p[2] & 0x20) {
                if (value)
                    p[3] &= static_cast<BYTE>(~0x20);
                else
                    p[3] |= 0x20;
            }
            SffCmdModeSelect10(&ctx->command, SffTypeModePageQuirk(ctx->driveType) ? 1 : 0, page, sizeof(page));
        }
    }
    return 0;
}

DWORD DrvSFFCheckMediaSpeed(DrvSffContext* ctx, DWORD* flag) {
    if (!ctx || !flag) return kSffErrHostAdapter;
    *flag = 0;
    if (ctx->opcSetting) return 0;
    return SffReadSpeedControlFlags(ctx, nullptr, nullptr, flag);
}

DWORD SffSampleWriteSpeed(DrvSffContext* ctx) {
    // 75 blocks make a second and 60 seconds a minute: address 8999 is minute 1 and 9000 is minute
    // 2. The rate is read only when the minute changes; other calls record 0, so 0 does not mean
    // that the drive stopped.
    const DWORD minute = static_cast<DWORD>(ctx->nextWriteAddress) / 75 / 60;
    if (minute != ctx->monitorMinute) {
        WORD rate = 0;
        ctx->currentWriteSpeed = CurrentWriteRate(ctx, &rate) ? rate : 0;
    } else {
        ctx->currentWriteSpeed = 0;
    }
    ctx->monitorMinute = minute;
    return 0;
}

DWORD DrvSFFGetPerformanceReport(DrvSffContext* ctx, BYTE* buffer, WORD* length) {
    if (!ctx || !length) return kSffErrHostAdapter;
    // Meant for two calls: a null buffer only yields the length needed, and the second call passes
    // a buffer of that size. The first call runs power calibration unless opcSetting is non-zero.
    if (!buffer) {
        if (ctx->opcSetting == 0) {
            DWORD rc = SffCmdSendOpcInfo(&ctx->command, 0, 1, nullptr, 0);
            if (rc) return rc;
        }
        BYTE head[8] = {};
        DWORD rc = SffCmdGetPerformance(&ctx->command, 0x14, 0, 0, 0, head);
        if (rc) return rc;
        *length = static_cast<WORD>(plat::GetBe16(head + 2) + 4);
        return 0;
    }
    // Keeps the subtraction below from going negative. Behind the 8-byte header come 16-byte
    // entries: a length of 40 asks for 2.
    if (*length < 8) return kSffErrHostAdapter;
    return SffCmdGetPerformance(&ctx->command, 0x14, 0, static_cast<WORD>((*length - 8) / 16), 0, buffer);
}
