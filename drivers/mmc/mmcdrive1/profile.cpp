// The profile of mmcdrive1, the oldest build: the shared model table less the products it
// does not serve, its DVD parameter tables with lists of 8 speeds, no BD media, the DVD waits,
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

using L = SffDvdSpeedList8;
constexpr L kNone{};

constexpr SffDvdParamRow8 kType103[] = {
    {"DVD_RW ND-1200A ",
     {103, 1, 13800, {L{1, {2770}}, L{2, {1385, 2770}}, L{2, {1385, 2770}}, L{2, {3320, 5520}}, L{1, {3320}}, L{2, {3320, 5520}}}}},
    {"DVD_RW ND-1300A",
     {103, 1, 13800,
      {L{2, {2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, L{2, {3320, 5520}}, L{1, {3320}},
       L{2, {3320, 5520}}}}},
    {"HDDVD HD-1100A",
     {103, 1, 65535,
      {L{4, {2770, 5540, 8310, 11080}}, L{2, {2770, 5540}}, L{4, {2770, 5540, 8310, 11080}},
       L{5, {2770, 3340, 5540, 8310, 11080}}, L{3, {3340, 4570, 5540}}, L{6, {2770, 3340, 4570, 5540, 8310, 11080}}}}},
};

// Lists shared by several of this build's own rows.
constexpr L kMinus2{2, {1385, 2770}};
constexpr L kMinus3{3, {1385, 2770, 5540}};
constexpr L kPlus3{3, {3320, 5540, 11080}};
constexpr L kPlusRw2{2, {3320, 5540}};

constexpr SffDvdParamRow8 kMain[] = {
    {"DVDRAM GSA-4081B",
     {152, 1, 65535, {kMinus3, kMinus2, kMinus3, kPlus3, kPlusRw2, kPlus3}}},
    {"UJ-830P",
     {134, 1, 65535, {kNone, kNone, kNone, L{4, {3320, 5540, 8310, 11080}}, kPlusRw2, L{4, {3320, 5540, 8310, 11080}}}}},
    {"DVD RW AD-7200A",
     {160, 1, 65535,
      {L{8, {2770, 5540, 8310, 11080, 16620, 22160, 24930, 27700}}, L{4, {1385, 2770, 5540, 8310}},
       L{8, {1385, 2770, 5540, 8310, 11080, 16620, 22160, 24930}},
       L{8, {3340, 5540, 8310, 11080, 16620, 22160, 24930, 27700}}, L{4, {3340, 5540, 8310, 11080}},
       L{8, {3340, 5540, 8310, 11080, 16620, 22160, 24930, 27700}}}}},
    // This build's own rows.
    {"DVD-RAM UJ-822S", {134, 1, 8280, {kMinus2, L{1, {1385}}, kMinus2, kNone, kNone, kNone}}},
    {"DVD-RAM LF-P967", {134, 1, 8280, {kMinus2, L{1, {1385}}, kMinus2, kNone, kNone, kNone}}},
    {"DVD-RAM UJ-835A", {165, 1, 65535, {kMinus3, kMinus2, kMinus3, kPlus3, kPlusRw2, kPlus3}}},
    {"DVD-RAM UJ-835", {165, 1, 65535, {kMinus3, kMinus2, kMinus3, kPlus3, kPlusRw2, kPlus3}}},
    {"DVD-R   UJ-835", {165, 1, 65535, {kMinus3, kMinus2, kMinus3, kPlus3, kPlusRw2, kPlus3}}},
    {"UJ-835D", {165, 1, 65535, {kMinus3, kMinus2, kMinus3, kPlus3, kPlusRw2, kPlus3}}},
    {"UJ-835", {165, 1, 65535, {kMinus3, kMinus2, kMinus3, kPlus3, kPlusRw2, kPlus3}}},
    {"DV-W28EAD", {164, 1, 65535, {kMinus3, kMinus2, kMinus3, kPlus3, kPlusRw2, kPlus3}}},
    {"DV-W28SLW", {164, 1, 65535, {kMinus3, kMinus2, kMinus3, kPlus3, kPlusRw2, kPlus3}}},
    {"DV-W28EC", {164, 1, 65535, {kMinus3, kMinus2, kMinus3, kPlus3, kPlusRw2, kPlus3}}},
    {"BD-RW   BDR-101", {141, 1, 65535, {kMinus3, kMinus2, kMinus3, L{2, {3330, 5540}}, L{1, {3330}}, L{2, {3330, 5540}}}}},
    {"BD-MLT SW-5582", {162, 1, 65535, {kMinus3, kMinus3, kMinus3, kPlus3, kPlusRw2, kPlus3}}},
    {"BD-MLT UJ-210S", {162, 1, 65535, {kMinus3, kMinus3, kMinus3, kPlus3, kPlusRw2, kPlus3}}},
};

const SffDriverProfile kProfile = [] {
    SffDriverProfile p{"mmcdrive1", kSffMmc3Models, kSffMmc3ModelCount, "phantomdrive.drv", 137};
    p.excludedModels = kExcluded;
    p.excludedModelCount = sizeof(kExcluded) / sizeof(kExcluded[0]);
    p.dvdType103 = kType103;
    p.dvdType103Count = sizeof(kType103) / sizeof(kType103[0]);
    p.dvdMain = kMain;
    p.dvdMainCount = sizeof(kMain) / sizeof(kMain[0]);
    p.dvdFallback = kSffDvdFallback8;
    p.dvdFallbackCount = kSffDvdFallback8Count;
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
