// The drive-capability record: a built-in row per drive type code, refined by the product
// identification and, for some rows, by the drive's own answers (profiles, features, the
// capabilities page, vendor page 30h, READ BUFFER speed lists). Rebuilt on every request.
#include "drivers/mmc/core/sff_driver.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

namespace {

// Drive questions a row asks; each positive answer ORs the row's bits in.
enum Question : DWORD {
    kAskRam = 1u << 0,        // profile 12h: capsC C0h
    kAskMinusDl = 1u << 1,    // profile 15h: capsA 800h
    kAskJump = 1u << 2,       // profile 16h: capsD 2
    kAskPlusR = 1u << 3,      // profile 1Bh: capsA 200000h, capsC 2004h
    kAskPlusRDl = 1u << 4,    // profile 2Bh: capsC 20000000h
    kAskF3B = 1u << 5,        // feature 3Bh write bit: capsC 20000000h
    kAskF2FDl = 1u << 6,      // feature 2Fh DVD-R DL bit: capsA 800h
    kAskF2F = 1u << 7,        // features 2Fh, 2Ah, 2Bh
    kAskQuickStart = 1u << 8, // feature 2Ah quick start: capsC 400000h
    kAskBufe = 1u << 9,       // page 2Ah buffer-underrun-free bit: capsB 4000000h
    kAskDvdRead = 1u << 10,   // page 2Ah DVD reading: capsA 40000h
    kClamp = 1u << 11,        // speed masks clamped to page 2Ah
    kReadBuffer = 1u << 12,   // speed masks from READ BUFFER
};

struct Row {
    DWORD writeSpeeds, readSpeeds, capsA, capsB, capsC, capsD;
};

// Row constants by the kind of drive a code stands for (the telling rows override below).
constexpr Row kCdRWriter = {0x0000000B, 0x0000002B, 0x21, 0x101200, 0, 0};
constexpr Row kCdRwWriter = {0x000002A8, 0x000222AB, 0x23, 0x40701841, 0x1, 0};
constexpr Row kCombo = {0x000222A8, 0x020222AB, 0x40023, 0x44701841, 0x1, 0};
constexpr Row kDvdWriter = {0x020222E8, 0x0A0222AB, 0xC0423, 0x44701041, 0x10009, 0};

bool IsCdRwRow(DWORD t) {
    return SffTypeInRanges(t, {{3, 4}, {6, 24}, {26, 26}, {28, 34}, {36, 39}, {41, 48}, {50, 52}, {54, 54}, {56, 57},
                        {59, 62}, {64, 64}, {66, 68}, {70, 70}, {72, 72}, {74, 76}, {78, 79}, {81, 83},
                        {85, 92}, {94, 94}, {98, 99}, {101, 101}, {105, 105}, {108, 108}, {117, 118},
                        {121, 121}, {127, 127}, {140, 140}, {148, 148}});
}

bool IsComboRow(DWORD t) {
    return SffTypeIn(t, {25, 40, 49, 55, 58, 63, 65, 69, 77, 84, 95, 96, 97, 100, 102, 104, 107, 111, 113,
                         114, 116, 119, 120, 126, 135, 143, 145});
}

bool IsDvdWriterRow(DWORD t) {
    return SffTypeInRanges(t, {{53, 53}, {71, 71}, {73, 73}, {80, 80}, {93, 93}, {103, 103}, {106, 106}, {109, 110},
                        {112, 112}, {115, 115}, {122, 125}, {128, 134}, {136, 139}, {141, 142}, {144, 144},
                        {146, 147}, {149, 168}});
}

DWORD Questions(DWORD t) {
    DWORD q = 0;
    if (SffTypeIn(t, {134, 141, 147, 152, 157, 160, 162, 164, 165, 166, 167})) q |= kAskRam;
    if (SffTypeIn(t, {134, 141, 146, 147, 152, 159, 160, 162, 166})) q |= kAskMinusDl;
    if (SffTypeIn(t, {134, 141, 146, 152, 160, 164, 166})) q |= kAskJump;
    if (SffTypeIn(t, {134, 162, 165})) q |= kAskPlusR;
    if (SffTypeIn(t, {103, 152, 153, 160})) q |= kAskPlusRDl;
    if (SffTypeIn(t, {134, 147, 161, 162, 164, 166, 167})) q |= kAskF3B;
    if (SffTypeIn(t, {103, 159, 160, 164, 167})) q |= kAskF2FDl;
    if (SffTypeIn(t, {103, 136, 139, 160, 163, 164, 166})) q |= kAskF2F;
    if (SffTypeIn(t, {123, 124, 156, 168})) q |= kAskQuickStart;
    if (SffTypeIn(t, {50, 63, 135})) q |= kAskBufe;
    if (t == 119) q |= kAskDvdRead | kClamp;
    if (t == 121) q |= kClamp;
    if (t == 41) q |= kReadBuffer;
    return q;
}

void Apply(SffDriveInfo3* r, const Row& row) {
    r->writeSpeeds = row.writeSpeeds;
    r->readSpeeds = row.readSpeeds;
    r->capsA = row.capsA;
    r->capsB = row.capsB;
    r->capsC = row.capsC;
    r->capsD = row.capsD;
}

// Vendor page 30h byte 2 bit 0 (the link counter): type 39 asks up to ten times 100 ms apart
// and once more; type 44 up to five times 10 ms apart, and not again once the drive rejects
// the page (sense key 5).
bool Page30Bit0(DrvSffContext* ctx) {
    BYTE page[24];
    const auto ask = [&] {
        SffMemZero(page, sizeof(page));
        return SffCmdModeSense10(&ctx->command, 0x30, page, sizeof(page));
    };
    if (ctx->driveType == 39) {
        for (int i = 0; i < 10; ++i) {
            if (ask() == 0) return page[8 + 2] & 1;
            SffSleep(100);
        }
        return ask() == 0 && (page[8 + 2] & 1);
    }
    for (int i = 0; i < 5; ++i) {
        const DWORD rc = ask();
        if (rc == 0) return page[8 + 2] & 1;
        if (rc == kSffErrCheckCondition && plat::scsi::SenseKey(ctx->command.senseBuffer) == 5) return false;
        if (i < 4) SffSleep(10);
    }
    return false;
}

// A type-160 model that the row's name rules single out (speed masks or bits of its own).
bool Type160Named(const DrvSffContext* ctx) {
    for (const char* name : {"DVD RW SDW-089I", "DVD-RW  DVR-118", "DVD RW AD-7585H", "DVD RW AD-7200", "DVD RW AD-7580A",
                             "DVD RW AD-7640A"})
        if (SffProductBegins(ctx, name)) return true;
    return SffProductAt(ctx, 8, "AD-5200A") || SffProductAt(ctx, 8, "AD-7200A");
}

// The type row with its product refinements and drive questions.
void TypeRow(DrvSffContext* ctx, SffDriveInfo3* r) {
    const DWORD t = ctx->driveType;
    if (t == 27 || t == 35 || t >= kSffUnknownDriveType) return;
    if (SffTypeIn(t, {0, 1, 2, 5}))
        Apply(r, kCdRWriter);
    else if (IsDvdWriterRow(t))
        Apply(r, kDvdWriter);
    else if (IsComboRow(t))
        Apply(r, kCombo);
    else if (IsCdRwRow(t))
        Apply(r, kCdRwWriter);
    if (IsDvdWriterRow(t) && t >= 130) r->capsA |= 0x200000;  // writes both DVD families

    switch (t) {
        case 145:
            Apply(r, {0x022222E8, 0x02000028, 0x40023, 0x447010C1, 0x1, 0});
            if (SffProductAt(ctx, 14, "521")) {
                r->writeSpeeds = 0x0A2222E8;
                r->readSpeeds = 0x08000028;
            } else if (SffProductAt(ctx, 11, "081")) {
                r->writeSpeeds = 0x00222268;
                r->readSpeeds = 0x02000028;
                r->capsA |= 0x2C0000;
                r->capsC |= 0xC;
            } else if (SffProductAt(ctx, 11, "061")) {
                r->writeSpeeds = 0x00022268;
                r->readSpeeds = 0x00200028;
                r->capsA |= 0x2C0000;
                r->capsC |= 0xC;
            }
            break;
        case 119:
            Apply(r, {0x0A2222E8, 0x0A002048, 0x423, 0x44701841, 0x1, 0});
            break;
        case 41:
            Apply(r, {0, 0, 0x423, 0x40701241, 0, 0});
            break;
        case 50:
            Apply(r, {0xAA, 0x200AA, 0x23, 0x407018C1, 0, 0});
            break;
        case 39:
        case 44:
            r->capsA |= 0x10000;
            r->capsB |= 0x80000000;
            break;
        case 134:
            Apply(r, {0x228, 0x2088, 0xD0423, 0x44701041, 0x8C9, 0});
            break;
        default:
            break;
    }

    // Models whose values stand apart from their family's.
    if (t == 0 && SffProductBegins(ctx, "MP6200A")) Apply(r, {0x3, 0x13, 0x21, 0x40100001, 0, 0});
    if (t == 6) {
        // Firmware from 1.20 (or a major version above 1) adds the later write modes.
        Apply(r, {0xB, 0x8A9, 0x423, 0x40109041, 0, 0});
        const char* v = ctx->command.revision;
        if (v[0] > '1' || v[2] >= '2') r->capsB = 0x40709041;
    }
    if (t == 160 && SffProductBegins(ctx, "DVD RW AD-7200A")) Apply(r, {0x2222268, 0x2000000, 0xD0423, 0xC0781841, 0x8, 0});
    // The slim 24x writer and the 40x writer of the DVD recorder family.
    if (t == 160 && SffProductBegins(ctx, "DVD RW SDW-089I")) r->writeSpeeds = 0x2268, r->readSpeeds = 0x2000;
    if (t == 160 && SffProductBegins(ctx, "DVD-RW  DVR-118")) r->writeSpeeds = 0x222268, r->readSpeeds = 0x200000;
    // A 52x CD-RW writer that reads DVD, with buffer-underrun-free writing.
    if (t == 118 && SffProductBegins(ctx, "COMBO SOHC-5235K"))
        Apply(r, {0x0A222268, 0x0A0222AB, 0x40023, 0x44701841, 0x1, 0});
    if (t == 134 && SffProductBegins(ctx, "DVD-RAM UJ880AS")) r->writeSpeeds = 0x22E8;
    if (t == 152) {
        if (SffProductBegins(ctx, "DVD-RAM GH40L")) r->writeSpeeds = 0x2222268;
        if (SffProductBegins(ctx, "DVDRAM GT10N")) r->writeSpeeds = 0x2248;
        if (SffProductBegins(ctx, "DVDRAM GT10N") || SffProductBegins(ctx, "DVDRAM GH22NS50")) r->capsD |= 1;
    }
    if (t == 160) {
        if (SffProductBegins(ctx, "DVD RW AD-7580A") || SffProductBegins(ctx, "DVD RW AD-7640A")) r->capsD |= 1;
        if (SffProductBegins(ctx, "DVD RW AD-7585H")) r->writeSpeeds = 0x2A48;
    }
    if (t == 164 && SffProductBegins(ctx, "DV-W5000E")) r->capsB = 0x447018C1;
    if (t == 13 && (SffProductBegins(ctx, "CD-R/RW MP7083A") || SffProductBegins(ctx, "CD-R/RW RW7083A"))) {
        // Behind a bridge (the command block's word after the transport set) the drive
        // writes and reads at its lower speeds only.
        const bool bridged = ctx->command.externalBridge != 0;
        r->writeSpeeds = bridged ? 0x1A : 0x3A;
        r->readSpeeds = bridged ? 0x19 : 0x20029;
    }
    if (t == 16 && (SffProductBegins(ctx, "CD-RW  CRX700E") || SffProductBegins(ctx, "CD-RW  CRX75L"))) {
        // The same for the 8x writers of this family: 2x, 4x and 8x writing, reading up to 24x.
        const bool bridged = ctx->command.externalBridge != 0;
        r->writeSpeeds = bridged ? 0x0A : 0x2A;
        r->readSpeeds = bridged ? 0x18 : 0x2088;
    }

    DWORD q = Questions(t);
    // A build that gives the DVD-RAM, dual-layer and DVD-R write bits only to the named type-160
    // models asks an unnamed one for its DVD+R writing and the layer jump alone.
    const bool type160Plain = t == 160 && SffActiveProfile().type160BitsByName && !Type160Named(ctx);
    if (type160Plain) q &= ~DWORD{kAskRam | kAskMinusDl | kAskPlusRDl | kAskF2FDl};
    if (q & kClamp) SffClampSpeedsToDrive(ctx, r);
    if (q & kReadBuffer) SffReadBufferSpeedMasks(ctx, r);
    if ((q & kAskDvdRead) && SffReadsDvdMedia(ctx)) r->capsA |= 0x40000;
    if (t == 119 && (SffProductAt(ctx, 3, "099D") || SffProductAt(ctx, 3, "089D"))) {
        r->capsB = 0x40701841;
        r->capsC |= 0x1000;
    }
    if ((q & kAskBufe) && SffHasBufCapability(ctx)) r->capsB |= 0x4000000;
    if (q & kAskRam) {
        if (SffHasProfile(ctx, 0x12))
            r->capsC |= 0xC0;
        else if (t == 134)
            r->capsC = 0x89;
    }
    if ((q & kAskMinusDl) && SffHasProfile(ctx, 0x15)) r->capsA |= 0x800;
    if ((q & kAskJump) && SffHasProfile(ctx, 0x16)) r->capsD |= 0x2;
    if ((q & kAskPlusR) && SffHasProfile(ctx, 0x1B)) {
        r->capsA |= 0x200000;
        r->capsC |= 0x2004;
    }
    if ((q & kAskPlusRDl) && SffHasProfile(ctx, 0x2B)) r->capsC |= 0x20000000;
    if ((q & kAskF3B) && SffHasDvdPlusRDL(ctx)) r->capsC |= 0x20000000;
    if ((q & kAskF2FDl) && SffHasDvdRDualLayerWrite(ctx)) r->capsA |= 0x800;
    if (q & kAskF2F) {
        DWORD minus = 0, plusR = 0;
        SffGetDvdMinusFeature(ctx, &minus, &plusR);
        if (type160Plain) {
            // DVD+R and DVD+RW writing: Ch, and 2000h when DVD-R writing comes with them.
            if (plusR) {
                r->capsA |= 0x200000;
                r->capsC |= minus ? 0x200C : 0xC;
            }
        } else {
            if (minus) {
                r->capsA |= 0x80000;
                if (t == 166) r->capsC |= 0x8000000;
            }
            if (plusR) {
                r->capsA |= 0x200000;
                r->capsC |= 0x4;
            }
        }
    }
    if ((q & kAskQuickStart) && SffHasDvdPlusRwQuickStart(ctx)) r->capsC |= 0x400000;
    // A drive writing both DVD families by feature also records DVD+R at once.
    if (t == 160 && SffProductBegins(ctx, "DVD RW AD-7200A") && (r->capsA & 0x200000)) r->capsC |= 0x2000;

    if (t == 134) {
        // Models with a BD reader, and the camera DVD-RAM drives.
        for (const char* m : {"UJ-110", "UJ130AS", "UJ135AS", "UJ145AS", "UJ140AS"})
            if (SffProductAt(ctx, 8, m)) r->capsD |= 0x10;
        const bool camera1 = SffProductBegins(ctx, "DVD-RAM LSXK0325");
        const bool camera2 = SffProductBegins(ctx, "DVD-RAM CAM-DD4");
        if (camera1 || camera2) {
            r->writeSpeeds = r->readSpeeds = 0;
            r->capsB |= 0x41;
            r->capsA |= 0x800;
            r->capsD |= 0xC0;
            if (camera2) r->capsB &= ~DWORD{0x4000000};
        }
    }
    if (t == 39 || t == 44) {
        const bool linkCounter = Page30Bit0(ctx);
        if (!linkCounter) {
            if (t == 39 && (SffProductAt(ctx, 4, "85") || SffProductAt(ctx, 4, "84"))) {
                r->capsA = 0x423;
                r->capsB = 0x701841 | 0x40000000;
            } else if (t == 44 && SffProductAt(ctx, 5, "216")) {
                r->capsA = 0x423;
                r->capsB = 0x44701841;
            } else {
                r->capsA &= ~DWORD{0x10000};
                r->capsB &= ~DWORD{0x80000000};
            }
        }
    }
}

// The two digits after the revision's point read as a number (revision "d.dd").
int RevisionMinor(const char* v) { return (v[2] - '0') * 10 + (v[3] - '0'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Rows and firmware-revision rules of the older CD writers and DVD drives that the family rows
// do not tell apart (after the drive questions, so their whole words stand).
void RevisionAndModelRules(DrvSffContext* ctx, SffDriveInfo3* r) {
    const char* v = ctx->command.revision;
    switch (ctx->driveType) {
        case 7:
            r->writeSpeeds = 0x0B, r->readSpeeds = 0x25B, r->capsA = 0x23, r->capsB = 0x401012C1;
            r->capsC = r->capsD = 0;
            if (SffProductAt(ctx, 4, "2")) {
                r->writeSpeeds = 0x3;
            } else if (SffProductAt(ctx, 4, "8")) {
                r->writeSpeeds = 0x3B, r->readSpeeds = 0x203B, r->capsA = 0x423;
            }
            break;
        case 11: {
            r->writeSpeeds = 0x0B, r->readSpeeds = 0x202B, r->capsA = 0x423, r->capsB = 0x1010C1;
            r->capsC = r->capsD = 0;
            // Firmware from 1.36 (or a major version above 1) adds the later write modes.
            if (v[0] > '1' || v[2] > '3' || (v[2] == '3' && v[3] >= '6')) r->capsB = 0x7010C1;
            const bool twoX = (SffProductAt(ctx, 1, "R") && SffProductAt(ctx, 3, "2")) ||
                              (SffProductAt(ctx, 1, "X") && SffProductAt(ctx, 5, "2"));
            if (twoX) {
                r->writeSpeeds = 0x3;
                r->capsB = 0x7010C1;
            }
            break;
        }
        case 13:
            if (SffProductBegins(ctx, "CD-R/RW MP7083A")) {
                r->capsA = 0x423, r->capsB = 0x40709841;
                r->capsC = r->capsD = 0;
            }
            break;
        case 54:
        case 70:
        case 101:
        case 108:
            // Firmware that records audio masters.
            if (SffHasAudioMasterMode(ctx)) r->capsB |= 0x4;
            break;
        case 55:
            // The medium-type check asks this drive at 8x before it accepts a rewritable disc.
            r->capsA |= 0x400000;
            break;
        case 153:
            if (SffHasProfile(ctx, 0x81)) r->capsC |= 0x8000;
            if (SffHasProfile(ctx, 0x82)) r->capsC |= 0x2000000;
            break;
        case 109:
            if (RevisionMinor(v) < 32) r->capsC |= 0x40000;
            break;
        case 130:
            if (RevisionMinor(v) < 33) r->capsC |= 0x40000;
            break;
        case 128:
        case 149:
            if (v[0] < '2' || (v[0] == '2' && RevisionMinor(v) < 22)) r->capsC |= 0x4040000;
            break;
        case 160:
            // Every AD-7200 firmware but the 1.9x series.
            if (SffProductBegins(ctx, "DVD RW AD-7200") && !(v[0] == '1' && v[1] == '.' && v[2] == '9' && IsDigit(v[3])))
                r->modelQuirks |= 8;
            break;
        default:
            break;
    }
}

}  // namespace

DWORD DrvSFFGetDriveInfo3(DrvSffContext* ctx, SffDriveInfo3* r) {
    if (!ctx || !r) return kSffErrHostAdapter;
    if (auto fill = SffActiveProfile().fillDriveInfo) return fill(ctx, r);
    SffMemZero(r, sizeof(*r));
    SffMemCopy(&ctx->command.adapter, r->identity, sizeof(r->identity));
    r->capsA = 0x21;
    r->capsB = 0x101200;
    TypeRow(ctx, r);
    RevisionAndModelRules(ctx, r);
    if (auto adjust = SffActiveProfile().adjustDriveInfo) adjust(ctx, r);
    if (r->capsA & 0x80000) r->capsC |= 0x8000000;
    r->capsB |= 0x38000000;
    r->capsA |= 0x40000000;
    r->capsC |= 0x80080200;
    r->modelQuirks |= SffDvdRamQuirk(ctx);
    return 0;
}

DWORD DrvSFFGetDriveInfo(DrvSffContext* ctx, SffDriveInfo* record) {
    if (!ctx || !record) return kSffErrHostAdapter;
    SffDriveInfo3 full;
    DWORD rc = DrvSFFGetDriveInfo3(ctx, &full);
    if (rc) return rc;
    SffMemCopy(full.identity, record->identity, sizeof(record->identity));
    record->writeSpeeds = full.writeSpeeds;
    record->capsA = full.capsA;
    record->capsB = full.capsB;
    return 0;
}

DWORD DrvSFFGetDriveSupportSpeed(DrvSffContext* ctx, DWORD* writeSpeeds, DWORD* readSpeeds) {
    if (!ctx) return kSffErrHostAdapter;
    SffDriveInfo3 full;
    DWORD rc = DrvSFFGetDriveInfo3(ctx, &full);
    if (rc) return rc;
    if (writeSpeeds) *writeSpeeds = full.writeSpeeds;
    if (readSpeeds) *readSpeeds = full.readSpeeds;
    return 0;
}

DWORD SffReadsDvd(DrvSffContext* ctx) {
    SffDriveInfo3 r;
    DrvSFFGetDriveInfo3(ctx, &r);
    return r.capsA & 0x40000;
}

DWORD SffIsBdDrive(DrvSffContext* ctx) {
    SffDriveInfo3 r;
    DrvSFFGetDriveInfo3(ctx, &r);
    return r.capsD & 0x10;
}

DWORD SffHasProfile(DrvSffContext* ctx, BYTE profile) {
    BYTE head[8] = {};
    if (SffCmdGetConfiguration(&ctx->command, 0, 0, head, sizeof(head))) return 0;
    DWORD length = plat::GetBe32(head) + 4;
    if (plat::GetBe32(head) == 0) return 0;
    if (length > 1024) length = 1024;
    BYTE list[1024] = {};
    if (SffCmdGetConfiguration(&ctx->command, 0, 0, list, static_cast<WORD>(length))) return 0;
    if (length < 12 || plat::GetBe16(list + 8) != 0) return 0;
    DWORD additional = list[11] & ~DWORD{3};
    if (additional >= 200) return 0;
    for (DWORD i = 0; i < additional / 4; ++i) {
        DWORD at = 12 + 4 * i;
        if (at + 4 > length) break;
        if (list[at + 1] == profile) return 1;
    }
    return 0;
}

DWORD SffHasLayerJumpProfile(DrvSffContext* ctx) { return SffHasProfile(ctx, 0x16); }

DWORD SffHasDvdPlusRDL(DrvSffContext* ctx) {
    BYTE answer[256] = {};
    if (SffCmdGetConfiguration(&ctx->command, 2, 0x3B, answer, 8)) return 0;
    DWORD n = plat::GetBe32(answer) + 4;
    if (n > 256) n = 256;
    if (SffCmdGetConfiguration(&ctx->command, 2, 0x3B, answer, static_cast<WORD>(n))) return 0;
    return plat::GetBe16(answer + 8) == 0x3B && (answer[12] & 1) ? 1 : 0;
}

namespace {
// MODE SENSE(10) of page 2Ah with page control `control` (0 current, 2 default values).
DWORD CapabilitiesPage(DrvSffContext* ctx, BYTE control, BYTE* data, WORD length) {
    SffMemZero(data, length);
    return SffCmdModeSense10(&ctx->command, static_cast<BYTE>(control << 6 | 0x2A), data, length);
}
}  // namespace

DWORD SffClampSpeedsToDrive(DrvSffContext* ctx, SffDriveInfo3* record) {
    BYTE page[30];
    DWORD rc = CapabilitiesPage(ctx, 2, page, sizeof(page));
    if (rc) return rc;
    const BYTE* p = page + 8;
    DWORD r = SffSpeedCodeFromRate(static_cast<WORD>(plat::GetBe16(p + 8)));
    DWORD w = SffSpeedCodeFromRate(static_cast<WORD>(plat::GetBe16(p + 18)));
    // Keep the bits not above the drive's maximum, and the maximum itself.
    record->readSpeeds = (record->readSpeeds & ((r << 1) - 1)) | r;
    record->writeSpeeds = (record->writeSpeeds & ((w << 1) - 1)) | w;
    return 0;
}

DWORD SffReadMaxWriteRate(DrvSffContext* ctx) {
    BYTE page[30];
    if (CapabilitiesPage(ctx, 2, page, sizeof(page))) return 0;
    return plat::GetBe16(page + 8 + 18);
}

DWORD SffReadsDvdMedia(DrvSffContext* ctx) {
    BYTE page[28];
    for (int i = 0; i < 10; ++i) {
        if (CapabilitiesPage(ctx, 0, page, sizeof(page)) == 0) return page[8 + 2] & 0x38 ? 1 : 0;
        if (i < 9) SffSleep(200);
    }
    return 0;
}

// Capabilities page byte 4 bit 7: up to ten tries 100 ms apart, then one more read whose
// failure answers 0.
DWORD SffHasBufCapability(DrvSffContext* ctx) {
    BYTE page[30];
    for (int i = 0; i < 10; ++i) {
        if (CapabilitiesPage(ctx, 0, page, sizeof(page)) == 0) return page[8 + 4] & 0x80 ? 1 : 0;
        SffSleep(100);
    }
    return CapabilitiesPage(ctx, 0, page, sizeof(page)) == 0 && (page[8 + 4] & 0x80) ? 1 : 0;
}

DWORD SffIsDvdWriterType(DrvSffContext* ctx) {
    if (auto gate = SffActiveProfile().dvdWriterGate) return gate(ctx);
    const DWORD t = ctx->driveType;
    if (t == 102 || t == 145) {
        SffDriveInfo3 r;
        DrvSFFGetDriveInfo3(ctx, &r);
        return r.capsA & 0x80000 ? 1 : 0;
    }
    return IsDvdWriterRow(t) ? 1 : 0;
}

DWORD SffHasAudioMasterMode(const DrvSffContext* ctx) {
    const char* rev = ctx->command.revision;
    switch (ctx->driveType) {
        case 54:
            if (rev[0] < '2' && rev[2] < '1') return rev[3] >= 'E' ? 1 : 0;
            return 1;
        case 70:
        case 101:
            return 1;
        case 108:
            return SffProductAt(ctx, 8, "PREM") && SffProductAt(ctx, 15, "2") ? 1 : 0;
        default:
            return 0;
    }
}

DWORD SffGetCapableOption(DrvSffContext* ctx) {
    SffDriveInfo3 r;
    DrvSFFGetDriveInfo3(ctx, &r);
    return r.capsC & 0x8000 ? ctx->hdBurnOption : 0;
}
