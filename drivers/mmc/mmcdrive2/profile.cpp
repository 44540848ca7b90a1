// The profile of mmcdrive2: the shared model table less the products this build does not
// serve, its DVD parameter tables with lists of 8 speeds, no BD media tests, and its own
// capability answers for five LG and Optiarc products.
#include "drivers/mmc/core/sff_driver.h"
#include "drivers/mmc/mmcdrive2/profile.h"

namespace {

constexpr const char* kExcluded[] = {
    "BD-C26SS-A ",    "DVD-RAM UJ8A0AS", "DVD A  DH22A9P", "DVD A  DH16ABLH",
    "iHES208   2",    "iHES108   2",     "iHAS524   B",    "CDDVDW SH-S223C",
};

using L = SffDvdSpeedList8;
constexpr L kNone{};

constexpr SffDvdParamRow8 kType103[] = {
    {"DVD_RW ND-1300A",
     {103, 1, 13800,
      {L{2, {2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, L{2, {3320, 5520}}, L{1, {3320}},
       L{2, {3320, 5520}}}}},
    {"HDDVD HD-1100A",
     {103, 1, 65535,
      {L{4, {2770, 5540, 8310, 11080}}, L{2, {2770, 5540}}, L{4, {2770, 5540, 8310, 11080}},
       L{5, {2770, 3340, 5540, 8310, 11080}}, L{3, {3340, 4570, 5540}}, L{6, {2770, 3340, 4570, 5540, 8310, 11080}}}}},
};

constexpr SffDvdParamRow8 kMain[] = {
    {"DVDRAM GSA-4081B",
     {152, 1, 65535,
      {L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, L{3, {3320, 5540, 11080}},
       L{2, {3320, 5540}}, L{3, {3320, 5540, 11080}}}}},
    {"UJ-830P",
     {134, 1, 65535, {kNone, kNone, kNone, L{4, {3320, 5540, 8310, 11080}}, L{2, {3320, 5540}}, L{4, {3320, 5540, 8310, 11080}}}}},
};

bool Lists16h(DrvSffContext* ctx) { return SffHasProfile(ctx, 0x16) != 0; }

const SffDriverProfile kProfile = [] {
    SffDriverProfile p{"mmcdrive2", kSffMmc3Models, kSffMmc3ModelCount, "phantomdrive.drv", 137};
    p.excludedModels = kExcluded;
    p.excludedModelCount = sizeof(kExcluded) / sizeof(kExcluded[0]);
    p.dvdType103 = kType103;
    p.dvdType103Count = sizeof(kType103) / sizeof(kType103[0]);
    p.dvdMain = kMain;
    p.dvdMainCount = sizeof(kMain) / sizeof(kMain[0]);
    p.dvdFallback = kSffDvdFallback8;
    p.dvdFallbackCount = kSffDvdFallback8Count;
    p.dvdBuilderSpeeds = 8;
    p.dvdCapsListRoom = 26;
    p.bdMedia = false;
    p.ad190TestClose = false;
    p.type146FlushByName = true;
    p.plusFormatType152Fallback = false;
    p.uj892asCase = false;
    p.tocAllocationSlack = 0;
    p.adjustDriveInfo = Mmc2AdjustDriveInfo;
    return p;
}();

}  // namespace

void Mmc2AdjustDriveInfo(DrvSffContext* ctx, SffDriveInfo3* r) {
    if (ctx->driveType != 152 && ctx->driveType != 160) return;
    // Word 14: bit 0 reads BD (never for these products here), bit 1 DVD-R dual layer by
    // layer jump.
    if (SffProductBegins(ctx, "DVDRAM GT10N")) {
        r->capsD = 0;
    } else if (SffProductBegins(ctx, "DVDRAM GT30N")) {
        r->capsD = 0;
        r->capsC &= ~0x4000000u;
    } else if (SffProductBegins(ctx, "DVDRAM GU40N") || SffProductBegins(ctx, "DVD RW AD-7580A")) {
        r->capsD = (r->capsD & ~3u) | (Lists16h(ctx) ? 2u : 0u);
    } else if (SffProductBegins(ctx, "DVDRAM GH22NS50")) {
        r->capsD = (r->capsD & ~1u) | 2u;
    }
}

const SffDriverProfile& SffActiveProfile() { return kProfile; }
