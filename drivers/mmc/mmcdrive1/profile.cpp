// The profile of mmcdrive1, the oldest build: the shared model table less the products it
// does not serve, the shared DVD parameter tables less the rows it does not carry (with other
// speeds for four and rows of its own; no list longer than 8 speeds), no BD media, the DVD waits,
// blanking, closing and retries of its generation, and its own answers for eight products.
#include "drivers/mmc/core/sff_driver.h"
#include "drivers/mmc/mmcdrive1/profile.h"

namespace {

// Products of the shared table this build leaves out ("BD-C26SS-A " keeps its blank).
constexpr const char* kExcluded[] = {
    "DVD+-RW AD-7230S", "DVD RW TDW-082E", "DVD RW AD-5260S", "DVD RW AD-7260S", "DV-W28U-V ",
    "DV-W28U-VF",       "DV-W5000S",       "DV-W28SS-V",      "BD-C26SS-A ",     "BD-CMB UJ140AS",
    "DVD-RAM UJ890AS",  "DVD-RAM UJ892AS", "DVD-RAM UJ8A0AS", "DVD A  DH22A9P",  "DVD A  DH16AAS",
    "DVD A  DH16ABLH",  "iHES208   2",     "iHES108   2",     "iHAS524   B",     "CDDVDW TS-H653R",
    "CDDVDW SH-S223C",  "RW/DVD_GCC-H22N", "DVD-RAM GH40N",   "DVD-RAM GH60L",   "DVDRAM GU10N",
    "DVDRAM GT20N",     "DVDRAM GT30N",    "DVDRAM GS30N",    "DVDRAM GU40N",    "DVDRW  GS31N",
    "DVDRAM GH24NS50",
};
static_assert(sizeof(kExcluded) / sizeof(kExcluded[0]) == 31);

// The DVD tables are the shared ones with this build's differences. Main rows it leaves out
// (by product and type, blanks included).
constexpr SffDvdRowKey kDvdLeftOut[] = {
    {"DVD-RAM UJ-822S ", 134}, {"DVD-RAM UJ862PS", 134}, {"DVD-RAM UJ862BJ", 134}, {"BD-CMB UJ-110", 134},
    {"BD-CMB UJ130AS", 134}, {"BD-CMB UJ135AS", 134}, {"BD-CMB UJ145AS", 134}, {"BD-CMB UJ140AS", 134},
    {"DVD-RAM UJ870PS", 134}, {"DVD-RAM UJ870BJ", 134}, {"DVD-RAM UJ-85JA", 134}, {"DVD-RAM UJ-85JS", 134},
    {"DVD-R   UJ-85J", 134}, {"DVD-RAM UJ-855A", 134}, {"DVD-RAM UJ-870S", 134}, {"DVD-RAM UJ-875 ", 134},
    {"DVD-RAM UJ875AS", 134}, {"DVD-RAM UJ880AS", 134}, {"DVD-RAM UJ890AS", 134}, {"DVD-RAM UJ8A0AS", 134},
    {"DVD-RAM UJ892AS", 134},
    {"DVD-RW  DVR-111", 141}, {"DVD-RW  DVR-115", 141}, {"DVD-RW  DVR-116", 141},
    {"DVDR   PX-800A", 146}, {"DVDR   PX-810UF", 146}, {"DVDR   PX-830SA", 146}, {"iHES208   2", 146},
    {"iHES108   2", 146}, {"iHAS524   B", 146}, {"iHAS122   8", 146}, {"DVD A  DH16ABLH", 146},
    {"DVD A  DH16AAS", 146}, {"DVD A  DH22A9P", 146}, {"DVD A  DH20A4P", 146},
    {"DVDRAM GSA-T40N", 152}, {"DVDRAM_GSA-T50N", 152}, {"DVDRAM GSA-H40N", 152}, {"DVDRAM_GSA-H40N", 152},
    {"DVD-RW GSA-H41N", 152}, {"DVDRAM GSA-H42N", 152}, {"DVDRAM_GSA-H60N", 152}, {"DVDRAM GSA-H62N", 152},
    {"DVD-RAM GSA-H70N", 152}, {"DVDRAM GH20NS10", 152}, {"DVD-RAM GH22NS30", 152}, {"DVDRAM GH22NS50", 152},
    {"DVDRAM GH22NS40", 152}, {"DVDRAM GH24NS50", 152}, {"DVDRAM_GH10N", 152}, {"DVD-RAM_GA11N", 152},
    {"BDDVDRW CT10N", 152}, {"DVDRAM GSA-U20N", 152}, {"DVDRAM GT10N", 152}, {"DVDRAM GU10N", 152},
    {"DVDRAM GT20N", 152}, {"DVDRAM GT30N", 152}, {"DVDRAM GS30N", 152}, {"DVDRAM GU40N", 152}, {"DVDRW  GS31N", 152},
    {"DVD-RAM GH40L", 152}, {"DVD-RAM GH40N", 152}, {"DVD-RAM GH60L", 152},
    {"BD-ROM BC-5510S", 160}, {"BD-ROM SUR-061I", 160}, {"DVD RW TDW-082E", 160}, {"DVD-RW  DVR-118", 160},
    {"DVD RW AD-7560A", 160}, {"DVD RW AD-7640A", 160}, {"DVD RW AD-7670A", 160}, {"DVD RW AD-7670S", 160},
    {"DVD RW AD-5670A", 160}, {"DVD RW AD-5910A", 160}, {"DVD RW AD-7910A", 160}, {"DVD RW AD-5630A", 160},
    {"DVD RW AD-7630A", 160}, {"DVD RW AD-5570A", 160}, {"DVD RW AD-7570A", 160}, {"DVD RW AD-5200A", 160},
    {"DVD RW AD-7200A", 160}, {"DVD-RAM AD-7200A", 160}, {"DVD RW AD-5590A", 160}, {"DVD RW AD-7590A", 160},
    {"DVD RW AD-5190A", 160}, {"DVD RW AD-7190A", 160}, {"DVD RW AD-7580A", 160}, {"DVD RW AD-7585H", 160},
    {"DVD RW AD-7920S", 160}, {"DVD RW AD-5920S", 160}, {"DVD RW AD-7240S", 160}, {"DVD RW AD-5260S", 160},
    {"DVD RW AD-7260S", 160}, {"DVD+-RW AD-7230S", 160}, {"DVD RW AD-5240S", 160}, {"DVD RW AD-7230S", 160},
    {"DVD RW AD-5230S", 160},
    {"DVD-RAM SW-9590A", 162},
    {"BD-C26SS-A    ", 164}, {"DV-W28EAD     ", 164}, {"DV-W28SLW     ", 164}, {"DV-W28EC        ", 164},
    {"DV-W28E-R", 164}, {"DV-W28S-V", 164}, {"DV-W28U-V ", 164}, {"DV-W28U-VF", 164}, {"DV-W28SS-R", 164},
    {"DV-W28SS-V", 164}, {"DV-W5000E", 164}, {"DV-W5000S", 164},
    {"CDDVDW SH-S223C", 166}, {"CDDVDW TS-H653R", 166}, {"DVDW/HD TS-L802A", 166}, {"DVD/HDW SD-L902A", 166},
    {"DVD/HDW SD-H903A", 166}, {"DVD/HDW SD-L912A", 166},
};
static_assert(sizeof(kDvdLeftOut) / sizeof(kDvdLeftOut[0]) == 115);

using L = SffDvdSpeedList8;
constexpr L kNone{};
// DVD-R writing up to 2x, 4x and 8x; DVD-RW writing up to 1x, 2x and 4x; the DVD-R/RW speeds
// offered by an 8x recorder; DVD+R writing at 2.4x and up to 4x and 8x (3320 or 3330 as
// 2.4x); DVD+RW writing up to 4x.
constexpr L kR2{2, {1385, 2770}}, kR4{3, {1385, 2770, 5540}}, kR8{4, {2770, 5540, 8310, 11080}};
constexpr L kRw1{1, {1385}}, kRw2{2, {1385, 2770}}, kRw4{3, {1385, 2770, 5540}};
constexpr L kOffered8{5, {1385, 2770, 5540, 8310, 11080}};
constexpr L kP2{1, {3320}}, kP4{2, {3320, 5540}}, kP8{4, {3320, 5540, 8310, 11080}};
constexpr L kP4Pio{2, {3330, 5540}}, kP8Pio{4, {3330, 5540, 8310, 11080}};
// Up to 16x: DVD-R, DVD-RW (6x), DVD-R/RW offered, DVD+R, DVD+RW (8x).
constexpr L kR16{6, {2770, 5540, 8310, 11080, 16620, 22160}}, kRw6{4, {1385, 2770, 5540, 8310}};
constexpr L kOffered16{7, {1385, 2770, 5540, 8310, 11080, 16620, 22160}};
constexpr L kP16{6, {3320, 5540, 8310, 11080, 16620, 22160}}, kPrw8{4, {3320, 5540, 8310, 11080}};

constexpr SffDvdParamView8 View(DWORD driveType, L a, L b, L c, L d, L e, L f) {
    return {driveType, 1, 65535, {a, b, c, d, e, f}};
}

// Shared rows whose speeds differ in this build.
constexpr SffDvdParamRow8 kDvdChanged[] = {
    {"UJ-857F", View(134, kR4, kRw2, kR4, kP8, kP4, kP8)},
    {"DV-W28ECW       ", View(164, kR4, kRw2, kR4, kP4, kP4, kP4)},
    {"CD/DVDW TS-H652D", View(166, kR16, kRw6, kOffered16, kP16, kPrw8, kP16)},
    {"CD/DVDW TS-U632A", View(166, kR4, kRw2, kR4, kP4, kP4, kP4)},
};

// This build's own main rows, after the shared ones.
constexpr SffDvdParamRow8 kDvdOwn[] = {
    {"DVD-RAM UJ-822S", View(134, kR2, kRw1, kR2, kNone, kNone, kNone)},
    {"DVD-RAM LF-P967", View(134, kR4, kRw2, kR4, kP2, kP2, kP2)},
    {"DVD-RAM UJ-835A", View(165, kR8, kRw4, kOffered8, kP8, kP4, kP8)},
    {"DVD-RAM UJ-835", View(165, kR8, kRw4, kOffered8, kP8, kP4, kP8)},
    {"DVD-R   UJ-835", View(165, kR8, kRw4, kOffered8, kP8, kP4, kP8)},
    {"UJ-835D", View(165, kR8, kRw4, kOffered8, kP8, kP4, kP8)},
    {"UJ-835", View(165, kR8, kRw4, kOffered8, kP8, kP4, kP8)},
    {"DV-W28EAD", View(164, kR8, kRw4, kOffered8, kP8, kP4, kP8)},
    {"DV-W28SLW", View(164, kR8, kRw4, kOffered8, kP8, kP4, kP8)},
    {"DV-W28EC", View(164, kR8, kRw4, kOffered8, kP8, kP4, kP8)},
    {"BD-RW   BDR-101", View(141, kR8, kRw4, kOffered8, kP8Pio, kP4Pio, kP8Pio)},
    {"BD-MLT SW-5582", View(162, kR8, kRw4, kOffered8, kP8, kP4, kP8)},
    {"BD-MLT UJ-210S", View(162, kR8, kRw4, kOffered8, kP8, kP4, kP8)},
};

const SffDriverProfile kProfile = [] {
    SffDriverProfile p{"mmcdrive1", kSffMmc3Models, kSffMmc3ModelCount, "phantomdrive.drv", 137};
    p.excludedModels = kExcluded;
    p.excludedModelCount = sizeof(kExcluded) / sizeof(kExcluded[0]);
    p.dvdFromShared = true;
    p.dvdMainLeftOut = kDvdLeftOut;
    p.dvdMainLeftOutCount = sizeof(kDvdLeftOut) / sizeof(kDvdLeftOut[0]);
    p.dvdMainChanged = kDvdChanged;
    p.dvdMainChangedCount = sizeof(kDvdChanged) / sizeof(kDvdChanged[0]);
    p.dvdMain = kDvdOwn;
    p.dvdMainCount = sizeof(kDvdOwn) / sizeof(kDvdOwn[0]);
    p.dvdBuilderSpeeds = 8;
    p.dvdCapsListRoom = 8;
    p.bdMedia = false;
    p.uj892asCase = false;
    p.adjustDriveInfo = Mmc1AdjustDriveInfo;
    p.dvdWaitEndsOnReady = true;
    p.dvdPlusBlankRun = 20;
    p.type152TrayByName = true;
    p.ad7585hTestClose = false;
    p.ramFormatSinglePoll = true;
    p.infoPauseAfterLast = true;
    p.type160BitsByName = true;
    return p;
}();

}  // namespace

void Mmc1AdjustDriveInfo(DrvSffContext* ctx, SffDriveInfo3* r) {
    switch (ctx->driveType) {
        case 134:
            if (SffProductBegins(ctx, "DVD-RAM UJ880AS")) r->writeSpeeds = 0x2268;
            break;
        case 152:
            if (SffProductBegins(ctx, "DVD-RAM GH40L")) {
                r->writeSpeeds = 0x2022248;
            } else if (SffProductBegins(ctx, "DVDRAM GH22NS50")) {
                // Word 4: bit 1 (DVD-R dual layer by layer jump) whatever the drive lists.
                r->capsD = (r->capsD & ~1u) | 2u;
            } else if (SffProductBegins(ctx, "DVDRAM GT10N")) {
                r->writeSpeeds = 0x2240;
                r->capsD &= ~1u;
            }
            break;
        case 160:
            if (SffProductBegins(ctx, "DVD RW AD-7580A") || SffProductBegins(ctx, "DVD RW AD-7640A"))
                r->capsD &= ~1u;
            else if (SffProductBegins(ctx, "DVD RW AD-7585H"))
                r->writeSpeeds = 0x2A40;
            break;
        case 164:
            if (SffProductBegins(ctx, "DV-W5000E")) r->capsB &= ~0x80u;
            break;
        default:
            break;
    }
}

const SffDriverProfile& SffActiveProfile() { return kProfile; }
