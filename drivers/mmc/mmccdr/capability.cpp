// Drive capabilities and speeds of mmccdr: the capability record by drive type, speed
// setting, the fit of a requested CD write speed to the medium, the DVD speeds of the two DVD
// recorders, and the settings the writing flow reads back (OPC, link mode and counter, audio
// master, VariRec).
#include <new>

#include "drivers/mmc/core/sff_reading.h"
#include "drivers/mmc/mmccdr/mmccdr.h"
#include "platform/base/byteorder.h"

namespace mmccdr {

namespace {

// SpeedsForCode also uses this value for a speed the drive's type does not offer, so an
// unsupported code asks for the fastest speed instead of failing.
constexpr DWORD kMax = 0xFFFF;  // SET CD SPEED: the fastest the drive can

bool P(const DrvSffContext* ctx, size_t k, char c) { return ProductChar(ctx, k) == c; }
bool P2(const DrvSffContext* ctx, size_t k, const char* two) { return P(ctx, k, two[0]) && P(ctx, k + 1, two[1]); }

// One drive type's record in short form; FillDriveInfo copies w to writeSpeeds, r to readSpeeds, c
// to capsA, f to capsB and x to capsC. In w and r each bit is a speed code, so a w of 0Bh offers
// write codes 1, 2 and 8.
struct Words {
    DWORD w, r, c, f, x;
};

// The words of a drive type before the bits every record carries.
Words TypeWords(const DrvSffContext* ctx) {
    // These values stay for a type the switch does not list. With w and r at 0, SpeedsForCode
    // finds no supported code and sends the maximum for both directions.
    Words v{0, 0, 0x23, 0x101600, 0};
    switch (ctx->driveType) {
        case 0: v = {0xB, 0xA9, 0x23, RevisionOk(ctx, '7') ? 0x40301600u : 0x40101600u, 0}; break;
        case 1: v = {0xB, 0x23, 0x2B, 0x40101200, 0}; break;
        case 2: v = {0x29, 0x829, 0x423, 0x40701200, 0}; break;
        case 3: v = {0x2B, 0x83B, 0x23, 0x40101400, 0}; break;
        case 4: v = {0xB, 0x25B, 0x23, 0x401016C1, 0}; break;
        case 5:
        case 13: {
            const bool ok = RevisionOk(ctx, 'J');
            v = {ctx->driveType == 5 ? 0x1Bu : 0x3Bu, 0x2023, ok ? 0x423u : 0x23u, ok ? 0x40701600u : 0x40101600u, 0};
            break;
        }
        case 6: v = {0x2B, 0x889, 0x23, 0x40101600, 0}; break;
        case 7: v = {0x2B, 0x82B, 0x423, 0x407014C1, 0}; break;
        case 8: v = {0x3, 0x13, 0x23, 0x1014C1, 0}; break;
        case 9: {
            const bool newer = RevisionChar(ctx, 0) > '1' || RevisionChar(ctx, 2) > '1' || RevisionChar(ctx, 3) >= '3';
            v = {0xB, 0x823, 0x423, newer ? 0x40F01401u : 0x40901401u, 0};
            break;
        }
        case 10: {
            const bool eight = P(ctx, 11, '8');
            // The 400000h is added, not ORed, so it can carry: 301641h becomes 701641h, while
            // 701641h becomes B01641h. Replacing the addition with an OR would change the second
            // result.
            DWORD f = RevisionOk(ctx, '2') ? 0x701641u : 0x301641u;
            if (eight) f += 0x400000;
            v = {eight ? 0x2Bu : 0xBu, 0x829, 0x423, f + 0x40000000u, 0};
            break;
        }
        case 11: v = {0xB, 0x82B, 0x23, 0x40101600, 0}; break;
        case 12: v = {0xB, 0x20A9, 0x23, 0x101241, 0}; break;
        case 14: v = {0xB, 0x8A9, 0x423, 0x40709441, 0}; break;
        case 15: v = {0x1B, 0x2029, 0x423, 0x40709441, 0}; break;
        case 16: {
            const bool six = P(ctx, 12, '6');
            v = {six ? 0x1Bu : 0xBu, six ? 0x2029u : 0x8A9u, 0x423, 0x43709441, 0};
            break;
        }
        case 17: v = {0x1B, 0x24B, 0x423, 0x401016C1, 0}; break;
        case 18: {
            const bool six = P(ctx, 11, '6');
            v = {six ? 0xAAu : 0x2Bu, six ? 0x2002Au : 0x2002Bu, 0x423, six ? 0x40701C41u : 0x40701441u, 0};
            break;
        }
        case 19: v = {0x3B, 0x203B, 0x423, 0x401016C1, 0}; break;
        case 20: v = {0xB, 0x202B, 0x423, 0x7014C1, 0}; break;
        case 21: {
            const bool bp = P2(ctx, 4, "BP") || P2(ctx, 3, "BP");
            v = {0xAB, 0x200A8, 0x423, bp ? 0x447014C1u : 0x407014C1u, 0};
            break;
        }
        case 22: {
            const bool ten = P2(ctx, 13, "10");
            v = {ten ? 0xEBu : 0xAAu, ten ? 0x22029u : 0x20829u, 0x423, ten ? 0x44701641u : 0x40701E41u, 0};
            break;
        }
        case 23: {
            // The '4' also decides link counting: only 10423h holds bit 10000h, which
            // SffUpdateLinkCounter demands before it asks the drive.
            const bool four = P(ctx, 6, '4');
            v = {four ? 0x2EBu : 0xEBu, four ? 0x2000A8u : 0x200A8u, four ? 0x10423u : 0x423u, 0x44701441, 0};
            break;
        }
        case 24: {
            // The "21" models get bit 20000h in c, which moves them from the base speeds to Table
            // B and the constant-linear-velocity command form.
            const bool b21 = P2(ctx, 3, "21");
            v = {b21 ? 0x2ABu : 0x3Bu, b21 ? 0x222040u : 0x203Bu, b21 ? 0x20423u : 0x423u, 0x407016C1, 0};
            break;
        }
        case 25: v = {0x1B, 0x20029, 0x423, 0x40709041, 0}; break;
        case 26: {
            const bool rwd = SffProductBegins(ctx, "CDRWD-");
            v = {0xEA, rwd ? 0x22828u : 0x2082Au, rwd ? 0x10423u : 0x423u, rwd ? 0x80709841u : 0x709841u, 0};
            // These models replace both speed sets and gain bits 10000h and 1000000h in c. The
            // first lets SffUpdateLinkCounter read the drive's count, the second lets the OPC
            // setting be written to page 30h.
            if (P(ctx, 7, '2') && P(ctx, 8, '0') && P(ctx, 9, 'J')) {
                v.w = 0xAEA;
                v.r = 0x20082A;
                v.c |= 0x3010000;
                v.f |= 0xC0000000;
            } else {
                v.f |= 0x40000000;
            }
            break;
        }
        case 27: {
            const bool six = P(ctx, 6, '6');
            v = {six ? 0x2E8u : 0xEBu, six ? 0x200028u : 0x20000u, 0x423, 0x44701441, 0};
            break;
        }
        // A type 28 drive that passes the audio master test gets 4 added to f, giving 447016C5h,
        // the same word as type 30.
        case 28: v = {0xAEB, 0x222040, 0x2030423, 0x447016C1u + (SffIsAudioMasterDrive(ctx) ? 4u : 0u), 0}; break;
        case 29: v = {0x22EA, 0x2000A8, 0x20010423, 0x44701C41, 0}; break;
        case 30: v = {0x2AEB, 0x222040, 0x2030423, 0x447016C5, 0}; break;
        case 31: v = {0x1, 0x1, 0x1C0423, 0x4140800, 0}; break;
        case 32: v = {0x8222EB, 0x822040, 0x2030423, 0x447012C1, 0x4400}; break;
        case 33: {
            const bool ok = RevisionOk(ctx, '1');
            v = {ok ? 0x222AE9u : 0x222AE8u, 0x222028, 0x423, 0x44701641, ok ? 0x12u : 0x2u};
            break;
        }
        case 34: v = {0x28, 0x2000, 0x1C0423, 0x447018C1, 0}; break;
        default: break;  // an unknown drive: empty speed sets
    }
    return v;
}

// Table A (types 33 and 34): one speed for reading and writing.
DWORD TableA(DWORD code) {
    switch (code) {
        case 0x1: return 176;
        case 0x2: return 353;
        case 0x8: return 706;
        case 0x10: return 1058;
        case 0x20: return 1411;
        case 0x40: return 1764;
        case 0x80: return 2117;
        case 0x200: return 2823;
        case 0x800: return 3528;
        case 0x2000: return 4234;
        case 0x20000: return 5645;
        case 0x200000: return 7056;
        case 0x400000: return 7409;
        default: return kMax;
    }
}

// Table B (drives with capability bit 20000h), sent with the constant-linear-velocity form.
void TableB(DWORD type, DWORD code, DWORD* read, DWORD* write) {
    switch (code) {
        case 0x1: case 0x2: case 0x8: case 0x10: case 0x20: case 0x40: case 0x80:
            *read = *write = TableA(code);
            return;
        case 0x200:
            *read = *write = 2822;
            return;
        case 0x800:
            *read = 3528;
            *write = type == 30 || type == 32 ? 3528 : kMax;
            return;
        case 0x2000:
            *read = 4234;
            *write = type == 32 ? 4234 : kMax;
            return;
        case 0x20000:
            *read = 5645;
            *write = type == 32 ? 5645 : kMax;
            return;
        default:
            *read = *write = kMax;
            return;
    }
}

// The base speeds of step 3 with their per-type exceptions.
void BaseSpeeds(const DrvSffContext* ctx, DWORD code, DWORD* read, DWORD* write) {
    const DWORD t = ctx->driveType;
    DWORD r = kMax, w = kMax;
    switch (code) {
        case 0x1: r = w = 176; break;
        case 0x2: r = w = 353; break;
        case 0x8: r = w = 706; break;
        case 0x10: r = w = t == 19 || t == 24 || (t == 16 && P(ctx, 12, '6')) ? 1060 : 1056; break;
        case 0x20: r = w = 1412; break;
        case 0x40: r = w = 1765; break;
        case 0x80: r = w = SffTypeIn(t, {22, 26, 27}) || (t == 18 && P(ctx, 11, '6')) ? 2117 : 2112; break;
        case 0x100: r = w = 2471; break;
        case 0x200:
            r = 2824;
            w = t == 27 ? kMax : 2824;
            break;
        case 0x400: r = w = 3177; break;
        case 0x800:
            r = t == 22 ? 3528 : 3530;
            w = t == 22 ? kMax : 3530;
            break;
        case 0x1000: r = w = 3883; break;
        case 0x2000:
            r = 4236;
            w = t == 29 ? kMax : 4236;
            break;
        default: break;
    }
    *read = r;
    *write = w;
}

// A nominal DVD speed that a reported speed stands for, or 0.
DWORD NominalDvdSpeed(DWORD c) {
    if (c >= 1235 && c <= 1535) return 1385;
    if (c >= 2620 && c <= 2920) return 2770;
    if (c >= 3170 && c <= 3470) return 3320;
    if (c >= 5390 && c <= 5690) return 5540;
    return 0;
}

// The current write speed of the capabilities page (MODE SENSE(6), 34 bytes), or false.
bool CurrentWriteSpeed(DrvSffContext* ctx, DWORD* speed) {
    // The wanted field is the last two bytes of the 34 requested, so a shorter request would lose
    // it. *speed is written only on success.
    BYTE reply[34] = {};
    if (SffCmdModeSense6(&ctx->command, 0x2A, reply, sizeof(reply)) != 0) return false;
    *speed = plat::GetBe16(reply + 32);
    return true;
}

// Page 30h read with MODE SENSE(6) (28 bytes) and made ready to be written back.
DWORD ReadPage30(DrvSffContext* ctx, BYTE* page) {
    // The caller's buffer must hold 28 bytes: a 12-byte header and block descriptor, then the
    // 16-byte page. After the clean-up only bytes 8 to 11 and 14 to 17 still carry what the drive
    // returned, so callers change just their own bits in byte 15 and keep the other settings.
    SffMemZero(page, 28);
    DWORD rc = SffCmdModeSense6(&ctx->command, 0x30, page, 28);
    if (rc) return rc;
    page[0] = page[1] = page[2] = 0;
    page[3] = 8;
    page[4] = page[5] = page[6] = page[7] = 0;
    page[12] = 0x30;
    page[13] = 14;
    SffMemZero(page + 18, 10);
    return 0;
}

// The OPC bit of page 30h: cleared for a nonzero OPC value, set for 0, where the drive has it.
void ApplyOpcBit(const DrvSffContext* ctx, BYTE* page) {
    // Byte 14 tells whether the drive has the bit and byte 15 holds its state. The sense is
    // inverted: a nonzero opcSetting clears the bit.
    if (!(page[14] & 0x20)) return;
    if (ctx->opcSetting)
        page[15] &= static_cast<BYTE>(~0x20);
    else
        page[15] |= 0x20;
}

// The word is worked out anew from the drive type and its product and revision characters on each
// call. A failed fill leaves the zeroed record, so the result is 0 and no capability is claimed.
DWORD CapabilityWord(DrvSffContext* ctx) {
    SffDriveInfo3 info{};
    FillDriveInfo(ctx, &info);
    return info.capsA;
}

// A failed query counts as no DVD, which keeps the callers on their CD path.
bool HasDvd(DrvSffContext* ctx) {
    DWORD dvd = 0;
    return DrvMMCIsDVD(ctx, &dvd) == 0 && dvd != 0;
}

// Rewritable-medium speed maps by ATIP disc type.
DWORD MapSpeed(DWORD d, std::initializer_list<DWORD> from, DWORD to) {
    for (DWORD f : from)
        if (d == f) return to;
    return d;
}

}  // namespace

// The type's words are completed with bits common to all records before they are stored, so even
// an unknown drive reports capsA as 40000023h. No command goes to the drive.
DWORD FillDriveInfo(DrvSffContext* ctx, SffDriveInfo3* r) {
    if (!ctx || !r) return kSffErrHostAdapter;
    SffMemZero(r, sizeof(*r));
    SffMemCopy(&ctx->command.adapter, r->identity, sizeof(r->identity));
    Words v = TypeWords(ctx);
    // Bit 80000h of c is mirrored as bit 8000000h of x; among the listed types this concerns 31
    // and 34.
    if (v.c & 0x80000) v.x |= 0x8000000;
    v.c |= 0x40000000;
    v.f |= 0x38000000;
    v.x |= 0x80080200;
    r->writeSpeeds = v.w;
    r->readSpeeds = v.r;
    r->capsA = v.c;
    r->capsB = v.f;
    r->capsC = v.x;
    return 0;
}

bool SffIsAudioMasterDrive(const DrvSffContext* ctx) {
    switch (ctx->driveType) {
        case 30:
        case 32:
            return true;
        case 28:
            // A type 28 drive is turned down only if all three characters are low. With '1' and
            // '0' in the first two places tested, a last character of 'D' fails and 'E' passes; a
            // first character of '2' passes whatever follows.
            return !(RevisionChar(ctx, 0) < '2' && RevisionChar(ctx, 2) <= '0' && RevisionChar(ctx, 3) <= 'D');
        default:
            return false;
    }
}

// Turns a speed code into the pair of speeds for the SET CD SPEED command, by one of three ways:
// Table B for capability bit 20000h, Table A for types 33 and 34, and the base speeds filtered by
// the drive's speed sets for the rest. On an error *out is left untouched.
DWORD SpeedsForCode(DrvSffContext* ctx, DWORD code, SpeedPair* out) {
    const DWORD t = ctx->driveType;
    SffDriveInfo3 info{};
    DWORD rc = FillDriveInfo(ctx, &info);
    if (rc) return rc;
    DWORD read = kMax, write = kMax;
    *out = SpeedPair{};
    if (info.capsA & 0x20000) {
        TableB(t, code, &read, &write);
        out->cav = true;
        out->clv = ctx->opcSetting;
        // With amMode on, type 32 ignores opcSetting here: clv is 1 when the write speed is the
        // maximum and 0 when Table B gave a definite one.
        if (t == 32 && ctx->amMode) out->clv = write == kMax ? 1 : 0;
    } else if (t == 33 || t == 34) {
        read = write = TableA(code);
    } else {
        BaseSpeeds(ctx, code, &read, &write);
        // Code 255 is a request for the maximum, not a speed bit, so it skips the test against the
        // sets. Type 1 with code 20h shows the filter: its read set 23h holds the bit and gives
        // 1412, its write set 0Bh does not and gives FFFFh.
        if (code != 255) {
            if (!(info.readSpeeds & code)) read = kMax;
            if (!(info.writeSpeeds & code)) write = kMax;
        }
        // The exceptions from here on must follow the filter, because they override its outcome.
        if (code == 0x10 && ((SffTypeIn(t, {4, 17, 19, 24}) && P(ctx, 3, '6')) || SffTypeIn(t, {5, 15, 25})))
            write = kMax;
        if (t == 13 && code == 0x20) write = kMax;
        if (t == 13 && code == 0x10) write = 1060;
        // Type 9 writes at no more than 706. Its write set ends at code 8, so codes from 10h up,
        // and 255 too, would otherwise ask for the maximum.
        if (t == 9 && code >= 8) write = 706;
    }
    out->read = static_cast<WORD>(read);
    out->write = static_cast<WORD>(write);
    return 0;
}

// Sends the requested speed to the drive and reads back what it settled on, so the drive's speed
// is changed as a side effect. Only codes 8 and 2 are recognised: a request for 20h answered with
// 706 returns 8, while any other reported speed keeps the request.
DWORD SffProbeSlowSpeed(DrvSffContext* ctx, DWORD code) {
    DrvMMCSetSpeed(ctx, code);
    DWORD speed = 0;
    if (!CurrentWriteSpeed(ctx, &speed)) return code;
    if (speed >= 656 && speed <= 756) return 8;
    if (speed > 302 && speed < 404) return 2;
    return code;
}

// Works like SffProbeSlowSpeed but recognises the full range of codes. Each window is 50 to either
// side of a base speed, and a report between windows, such as 2000, returns the request unchanged.
DWORD SffProbeWriteSpeed(DrvSffContext* ctx, DWORD code) {
    DrvMMCSetSpeed(ctx, code);
    DWORD speed = 0;
    if (!CurrentWriteSpeed(ctx, &speed)) return code;
    static constexpr struct {
        DWORD low, high, code;
    } kWindows[] = {
        {3480, 3580, 0x800}, {3127, 3227, 0x400}, {2774, 2874, 0x200}, {2421, 2521, 0x100},
        {2062, 2162, 0x80},  {1715, 1815, 0x40},  {1362, 1462, 0x20},  {1006, 1106, 0x10},
        {656, 756, 0x8},     {303, 403, 0x2},     {126, 226, 0x1},
    };
    for (const auto& w : kWindows)
        if (speed >= w.low && speed <= w.high) return w.code;
    return code;
}

// Collects the write speeds the drive lists for the medium as a set of code bits. The first read
// learns the number of descriptors, the second fetches them. A drive that lists none gives an
// empty set with result 0, so success does not mean that *set holds a speed.
DWORD SffBuildWriteSpeedSet(DrvSffContext* ctx, DWORD* set) {
    *set = 0;
    BYTE head[44] = {};
    DWORD rc = SffCmdModeSense6(&ctx->command, 0x2A, head, sizeof(head));
    if (rc) return rc;
    DWORD n = plat::GetBe16(head + 42);
    if (n == 0) return 0;
    // The 6-byte allocation length is one byte: as many descriptors as fit in 255 bytes.
    if (n > (255 - 44) / 4) n = (255 - 44) / 4;
    // At the limit of 52 descriptors this is 44 + 208 = 252, which still fits the one-byte length
    // and the 255-byte page.
    const DWORD length = 44 + 4 * n;
    BYTE page[255] = {};
    rc = SffCmdModeSense6(&ctx->command, 0x2A, page, static_cast<BYTE>(length));
    if (rc) return rc;
    static constexpr struct {
        DWORD low, high, code;
    } kWindows[] = {
        {8422, 8522, 0x2000000}, {7716, 7816, 0x800000}, {7010, 7110, 0x200000}, {5598, 5698, 0x20000},
        {4186, 4286, 0x2000},    {3480, 3580, 0x800},    {2774, 2874, 0x200},    {2068, 2168, 0x80},
        {1715, 1815, 0x40},      {1362, 1462, 0x20},     {1006, 1106, 0x10},     {656, 756, 0x8},
        {303, 403, 0x2},         {126, 226, 0x1},
    };
    for (DWORD i = 0; i < n; ++i) {
        // Descriptors are four bytes each from offset 44, with the speed in their last two. A
        // speed outside every window adds nothing to the set.
        const DWORD speed = plat::GetBe16(page + 44 + 4 * i + 2);
        for (const auto& w : kWindows)
            if (speed >= w.low && speed <= w.high) *set |= w.code;
    }
    return 0;
}

DWORD SffMatchMediaTable(DrvSffContext* ctx, DWORD code) {
    // 255 is not a single speed bit, so the scan below could not match it; it passes through as
    // the request for the maximum.
    if (code == 255) return code;
    DWORD set = 0;
    // The result can be ignored because the set is 0 after a failure, and an empty set makes the
    // function return the request unchanged.
    SffBuildWriteSpeedSet(ctx, &set);
    DWORD lower = 0;
    // Bits are visited in rising order, so lower holds the closest speed beneath the request when
    // a higher one turns up. With the set {8h, 20h, 200h}, code 80h gives 20h, code 2000h gives
    // 200h, and code 2, with nothing beneath it, gives 8.
    for (int bit = 0; bit < 32; ++bit) {
        const DWORD b = 1u << bit;
        if (!(set & b)) continue;
        if (b == code) return code;
        if (b < code) {
            lower = b;
            continue;
        }
        return lower ? lower : b;
    }
    return lower ? lower : code;
}

// A failed query also sets *rewritable to false, so callers must look at the result before
// treating the disc as write-once.
DWORD ReadMediumRewritable(DrvSffContext* ctx, bool* rewritable) {
    // The rewritable flag of this build's medium record.
    SffMediaInfo3 record{};
    DWORD rc = DrvMMCGetMediaInfo3(ctx, &record);
    *rewritable = rc == 0 && record.rewritable != 0;
    return rc;
}

DWORD SffSetDvdStreaming(DrvSffContext* ctx, DWORD speed, DWORD start, DWORD end) {
    const SffDvdParamView8* row = FindDvdRow(ctx->driveType);
    // Only drives whose row has streaming set to 1 take the command; for the others the function
    // succeeds without sending anything.
    if (!row || row->streaming != 1) return 0;
    // Preset because DrvMMCMediaAdaptabilityDVD reads its output value when it finds no row, and
    // so that the request survives if the call fails.
    DWORD chosen = speed;
    DrvMMCMediaAdaptabilityDVD(ctx, speed, &chosen);
    BYTE d[28] = {};
    auto put32 = [&](size_t at, DWORD v) {
        d[at] = static_cast<BYTE>(v >> 24);
        d[at + 1] = static_cast<BYTE>(v >> 16);
        d[at + 2] = static_cast<BYTE>(v >> 8);
        d[at + 3] = static_cast<BYTE>(v);
    };
    // The descriptor is big-endian. Its sizes are amounts per 1000 ms, so the row's read size and
    // the chosen write speed can be stored directly as rates.
    d[0] = 0x01;
    put32(4, start);
    put32(8, end);
    put32(12, row->readSize);
    put32(16, 1000);
    put32(20, chosen);
    put32(24, 1000);
    return SffCmdSetStreaming(&ctx->command, d, sizeof(d));
}

DWORD SffSetLinkMode(DrvSffContext* ctx, DWORD protection, DWORD testWriteOff) {
    // The top two bits of linkCounter are flags and the link count lives beneath them. They are
    // set before the page is read, so they stay set even if the drive refuses page 30h.
    if (protection) ctx->linkCounter |= 0x80000000;
    if (testWriteOff) ctx->linkCounter |= 0x40000000;
    BYTE page[28];
    DWORD rc = ReadPage30(ctx, page);
    if (rc) return rc;
    page[15] = static_cast<BYTE>((page[15] & ~0x01) | (protection ? 0x01 : 0x00));
    // The OPC bit shares byte 15 with the link bit, so it is brought in line with opcSetting in
    // the same write.
    if (CapabilityWord(ctx) & 0x1000000) ApplyOpcBit(ctx, page);
    return SffWriteModePage(ctx, page, sizeof(page));
}

// Failures to read the count are not reported: the result is 0 and linkCounter keeps its value.
// Callers therefore cannot tell from the result whether the counter moved.
DWORD SffUpdateLinkCounter(DrvSffContext* ctx, LinkEvent event) {
    const DWORD t = ctx->driveType;
    if (!SffTypeIn(t, {23, 26, 28, 29, 30, 32}) || !(CapabilityWord(ctx) & 0x10000)) return 0;
    const bool sessionEnd = event != LinkEvent::Track;
    // These two types report their count through vendor command F0h, and it is added after a track
    // as well as at a session end, except for TaoSession.
    if (t == 23 || t == 29) {
        if (event == LinkEvent::TaoSession) return 0;
        BYTE reply[4] = {};
        if (SffCmdVendorF0(&ctx->command, 0, reply, sizeof(reply)) == 0) ctx->linkCounter += plat::GetBe16(reply + 2);
        return 0;
    }
    if (!sessionEnd) return 0;
    BYTE page[28] = {};
    if (SffCmdModeSense6(&ctx->command, 0x30, page, sizeof(page)) != 0) return 0;
    const DWORD links = plat::GetBe16(page + 16);
    // Type 26 adds the page's count to the running value. The others replace the counter and set
    // both flag bits, so 5 links are stored as C0000005h.
    if (t == 26)
        ctx->linkCounter += links;
    else
        ctx->linkCounter = 0xC0000000u | links;
    return 0;
}

DWORD SffApplyVariRec(DrvSffContext* ctx) {
    BYTE info[34] = {};
    DWORD rc = SffCmdReadDiscInfo(&ctx->command, info, sizeof(info));
    if (rc) return rc;
    // Bit 10h of byte 2 in the disc information marks an erasable disc, for which the setting is
    // skipped. The disc is read first, so a read error is returned even when VariRec is off.
    if ((info[2] & 0x10) || !ctx->variRecOn) return 0;
    BYTE power;
    // The setting is stored unsigned, so the cast is needed for the negative cases to match. The
    // sign travels in bit 80h of the power byte: -2 becomes 82h. Values outside -2 to 2 are sent
    // as 0.
    switch (static_cast<LONG>(ctx->variRecValue)) {
        case 1: power = 0x01; break;
        case 2: power = 0x02; break;
        case -2: power = 0x82; break;
        case -1: power = 0x81; break;
        default: power = 0x00; break;
    }
    BYTE reply[8] = {};
    return SffCmdVendorE9Get(&ctx->command, 0x01, power, reply, sizeof(reply));
}

}  // namespace mmccdr

using namespace mmccdr;

DWORD DrvMMCGetDriveInfo3(DrvSffContext* ctx, SffDriveInfo3* record) { return FillDriveInfo(ctx, record); }

// Capability bit 20000h, passed on as s.cav, selects the command form that also carries the clv
// flag; other drives get the plain form.
DWORD DrvMMCSetSpeed(DrvSffContext* ctx, DWORD code) {
    if (!ctx) return kSffErrHostAdapter;
    // The DVD recorders set DVD speeds through the DVD operations.
    if ((ctx->driveType == kDvdRecorderA || ctx->driveType == kDvdRecorderB) && HasDvd(ctx)) return 0;
    SpeedPair s{};
    DWORD rc = SpeedsForCode(ctx, code, &s);
    if (rc) return rc;
    if (s.cav) return SffCmdSetCdSpeedCav(&ctx->command, s.read, s.write, s.clv);
    return SffCmdSetCdSpeed(&ctx->command, s.read, s.write);
}

// Fits a CD write speed code to the drive and the loaded medium. After the medium query *out
// starts as the request and each branch changes only the codes its type cannot use on that disc. A
// rewritable disc in a type with no branch of its own gets code 2.
DWORD DrvMMCMediaAdaptability(DrvSffContext* ctx, DWORD d, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    const DWORD t = ctx->driveType;
    if ((t == kDvdRecorderA || t == kDvdRecorderB) && HasDvd(ctx)) {
        *out = d;
        return 0;
    }
    bool rw = false;
    DWORD rc = ReadMediumRewritable(ctx, &rw);
    if (rc) return rc;
    *out = d;
    const bool six11 = P(ctx, 11, '6');
    if (t == 4) {
        if (rw) *out = MapSpeed(d, {1}, 2);
    } else if (SffTypeIn(t, {14, 15, 16, 21, 25}) || (t == 18 && !six11)) {
        // The probe sends the speed to the drive, so asking for a fit on these types also changes
        // the current speed.
        if (rw) *out = mmccdr::SffProbeSlowSpeed(ctx, d);
    } else if ((t == 18 && six11) || t == 26) {
        // Type 26 is probed for write-once discs too, type 18 only for rewritable ones.
        if (rw || t == 26) *out = mmccdr::SffProbeWriteSpeed(ctx, d);
    } else if (t == 17) {
        *out = rw ? MapSpeed(MapSpeed(d, {1}, 2), {16}, 8) : MapSpeed(d, {2}, 1);
    } else if (t == 19) {
        *out = rw ? MapSpeed(MapSpeed(d, {1}, 2), {16, 32}, 8) : MapSpeed(d, {2}, 1);
    } else if (t == 22 && P2(ctx, 13, "10")) {
        if (rw) {
            switch (SffReadAtipDiscType(ctx)) {
                case 1: *out = 2; break;
                case 2: *out = d == 1 ? 2 : (d == 2 || d == 8) ? d : 8; break;
                default: *out = MapSpeed(MapSpeed(d, {1, 2}, 8), {128}, 64); break;
            }
        } else {
            *out = MapSpeed(MapSpeed(d, {2}, 1), {64}, 32);
        }
    } else if (t == 22) {
        if (rw) {
            BYTE atip[28] = {};
            // A failed ATIP read is not an error here; it takes the general map, which lowers
            // codes 32 and 128 to 8.
            if (SffCmdReadTocFormat(&ctx->command, 0, 4, 0, atip, sizeof(atip)) == 0 && (atip[16] & 0x0F) == 1)
                *out = 2;
            else
                *out = MapSpeed(d, {32, 128}, 8);
        }
    } else if (t == 23 || t == 29) {
        // A rewritable disc is mapped by its ATIP type. On a write-once disc code 64 drops to 32,
        // and code 1 rises to 2 only while underrunFree is set.
        if (rw) {
            switch (SffReadAtipDiscType(ctx)) {
                case 1: *out = 2; break;
                case 2: *out = d == 1 || d == 2 ? 2 : 8; break;
                default: *out = MapSpeed(MapSpeed(d, {1, 2}, 8), {128, 512, 8192}, 64); break;
            }
        } else {
            *out = MapSpeed(ctx->underrunFree ? MapSpeed(d, {1}, 2) : d, {64}, 32);
        }
    } else if ((t == 24 && P2(ctx, 3, "21")) || t == 28 || t == 30) {
        if (rw) {
            switch (SffReadAtipDiscType(ctx)) {
                case 1: *out = 2; break;
                case 2: *out = MapSpeed(MapSpeed(d, {1}, 2), {32, 64, 128, 512, 2048, 8192}, 8); break;
                default:
                    *out = MapSpeed(MapSpeed(d, {1, 2}, 8), {128, 512, 2048, 8192}, t == 24 ? 32 : 64);
                    break;
            }
        } else {
            *out = MapSpeed(d, {64}, 32);
        }
    } else if (t == 24) {
        if (rw) {
            switch (SffReadAtipDiscType(ctx)) {
                case 1: *out = 2; break;
                case 2: *out = MapSpeed(MapSpeed(d, {1}, 2), {16, 32}, 8); break;
                default: *out = MapSpeed(d, {1, 2, 16}, 8); break;
            }
        } else {
            *out = MapSpeed(d, {2}, 1);
        }
    } else if (t == 27) {
        if (rw) {
            switch (SffReadAtipDiscType(ctx)) {
                case 1: *out = P(ctx, 6, '6') ? 8 : 2; break;
                case 2: *out = MapSpeed(MapSpeed(d, {1}, 2), {32, 64, 128, 512}, 8); break;
                default: *out = MapSpeed(MapSpeed(d, {1, 2, 32}, 8), {128, 512}, 64); break;
            }
        } else {
            *out = MapSpeed(d, {64}, 32);
        }
    } else if (t == 32) {
        *out = mmccdr::SffMatchMediaTable(ctx, d);
        // With a nonzero opcSetting, write-once discs are held to code 200h where the media table
        // gave 2000h or 20000h.
        if (!rw && ctx->opcSetting) *out = MapSpeed(*out, {0x2000, 0x20000}, 512);
    } else if (t == 33 || t == 34) {
        *out = mmccdr::SffMatchMediaTable(ctx, d);
    } else if (rw) {
        *out = 2;
    }
    return 0;
}

// Fits a requested DVD speed to those the drive reports, falling back on the lists in its table
// row. If the type has no row, *out is compared as the caller passed it, so it must be set before
// the call.
DWORD DrvMMCMediaAdaptabilityDVD(DrvSffContext* ctx, DWORD request, DWORD* out) {
    if (!ctx || !out) return kSffErrHostAdapter;
    DWORD highest = 0;
    if (const SffDvdParamView8* row = FindDvdRow(ctx->driveType)) {
        *out = 0;
        // The drive's list is written into a local copy, so the row returned by FindDvdRow stays
        // as it was for later calls.
        SffDvdParamView8 copy = *row;
        BYTE head[44] = {};
        if (SffCmdModeSense6(&ctx->command, 0x2A, head, sizeof(head)) != 0 || plat::GetBe16(head + 42) == 0) {
            *out = request;
            return 0;
        }
        DWORD n = plat::GetBe16(head + 42);
        if (n > (255 - 44) / 4) n = (255 - 44) / 4;
        // If the allocation or the second read fails, the copy keeps the row's own lists and the
        // selection goes on with them.
        BYTE* page = new (std::nothrow) BYTE[44 + 4 * n];
        if (page) {
            SffMemZero(page, 44 + 4 * n);
            if (SffCmdModeSense6(&ctx->command, 0x2A, page, static_cast<BYTE>(44 + 4 * n)) == 0) {
                // A group holds four speeds: a drive reporting more gives its first four.
                const DWORD take = n < kDvdGroupRoom ? n : kDvdGroupRoom;
                for (int g : {0, 3}) {
                    copy.lists[g] = SffDvdSpeedList8{};
                    copy.lists[g].count = take;
                    for (DWORD i = 0; i < take; ++i) copy.lists[g].speeds[i] = plat::GetBe16(page + 44 + 4 * i + 2);
                }
            }
            delete[] page;
        }
        const SffDvdSpeedList8& first = copy.lists[0];
        // An exact match always replaces the choice; otherwise the first entry below request + 150
        // wins and later ones do not displace it. For a request of 4000 and a list of 5540 and
        // 2770, the first is too fast and 2770 is taken.
        for (DWORD i = 0; i < first.count && i < kDvdGroupRoom; ++i) {
            const DWORD c = first.speeds[i];
            const DWORD nominal = NominalDvdSpeed(c);
            if (!nominal) continue;
            if (nominal > highest) highest = nominal;
            if (c == request)
                *out = nominal;
            else if (c < request + 150 && *out == 0)
                *out = nominal;
        }
    }
    const DWORD o = *out;
    // A choice within 150 of the request gives way to the request itself: 5500 matched to 5540
    // returns 5500. The larger value comes first in the subtraction because the operands are
    // unsigned and would wrap.
    if ((o > request ? o - request : request - o) <= 150) *out = request;
    // Nothing fitted, so the fastest recognised speed is used: a request of 1000 against 2770 and
    // 5540 gives 5540.
    if (*out == 0) *out = highest;
    return 0;
}

// Only remembers the speed; nothing is sent to the drive. Profiles 1Ah and 1Bh, the DVD+RW and
// DVD+R discs, have their own field, and DVD-RAM (12h) keeps none.
DWORD DrvMMCSetDVDCurPerf(DrvSffContext* ctx, DWORD speed) {
    if (!ctx || !HasDvd(ctx)) return 0;
    WORD profile = 0;
    DrvMMCGetProfile(ctx, &profile);
    if (profile == 0x12) return 0;
    (profile == 0x1A || profile == 0x1B ? ctx->dvdPlusSpeed : ctx->dvdSpeed) = speed;
    return 0;
}

// The profile tests must mirror those of DrvMMCSetDVDCurPerf, or a speed would be read from the
// other field. The return value is the speed, with 0 meaning none, not a result code.
DWORD DrvMMCGetDVDCurPerf(DrvSffContext* ctx) {
    if (!ctx || !HasDvd(ctx)) return 0;
    WORD profile = 0;
    DrvMMCGetProfile(ctx, &profile);
    if (profile == 0x12) return 0;
    return profile == 0x1A || profile == 0x1B ? ctx->dvdPlusSpeed : ctx->dvdSpeed;
}

DWORD DrvMMCSetCDSpeedOPC(DrvSffContext* ctx, DWORD value) {
    if (!ctx) return 0;
    // Stored before the capability test because SpeedsForCode and DrvMMCMediaAdaptability use the
    // value even on drives without the page 30h bit.
    ctx->opcSetting = value;
    if (!(CapabilityWord(ctx) & 0x1000000)) return 0;
    BYTE page[28];
    if (ReadPage30(ctx, page) != 0) return 0;  // nothing read, nothing written back
    ApplyOpcBit(ctx, page);
    SffWriteModePage(ctx, page, sizeof(page));
    return 0;
}

// While amMode is on for an audio master drive the count is reported as 0, though linkCounter
// itself is kept. Otherwise the value includes the two flag bits at the top.
DWORD DrvMMCJustLinkCounter(DrvSffContext* ctx, DWORD* count) {
    if (!ctx || !count) return 0;
    *count = ctx->amMode && SffIsAudioMasterDrive(ctx) ? 0 : ctx->linkCounter;
    return 0;
}

DWORD DrvMMCIsBufferUnderRun(DrvSffContext* ctx, const SffErrorRecord* record, DWORD* flag) {
    if (!flag) return 0;
    // Only the low four bits of the sense key byte are the key. The flag is raised for type 26
    // alone, and only for valid sense with key 5 or 0Bh and additional code 10h.
    const WORD key = record ? record->senseKey & 0x0F : 0;
    *flag = ctx && record && ctx->driveType == 26 && record->code == kSffErrCheckCondition && record->status == 2 &&
                    record->senseValid && (key == 5 || key == 0x0B) && record->asc == 0x10
                ? 1
                : 0;
    return 0;
}

DWORD DrvMMCGetBUEFImage(DrvSffContext* ctx) {
    const DWORD t = ctx ? ctx->driveType : kUnknownType;
    if (SffTypeIn(t, {21, 22, 23, 27, 29, 33})) return 0;
    if (t == 26) return 1;
    if (SffTypeIn(t, {28, 30, 32})) return 2;
    return 3;
}

DWORD DrvMMCAdvAudioMASTERSpeed(DrvSffContext* ctx, DWORD* out) {
    if (out) *out = ctx && ctx->driveType == 32 ? 41 : 0;
    return 0;
}

DWORD DrvMMCGetCapability(DrvSffContext* ctx, DWORD length, BYTE* buffer) {
    if (!ctx) return kSffErrHostAdapter;
    BYTE reply[34] = {};
    DWORD rc = SffCmdModeSense6(&ctx->command, 0x2A, reply, sizeof(reply));
    // The page starts after 12 bytes of header and block descriptor, which leaves 22 bytes of the
    // reply; a larger length is cut to that. Without a buffer the call still tells whether the
    // drive answers the page.
    if (rc == 0 && buffer) SffMemCopy(reply + 12, buffer, length < 23 ? length : 22);
    return rc;
}
