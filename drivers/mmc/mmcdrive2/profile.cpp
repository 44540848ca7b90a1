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

// Fallback views by drive type, in search order.
constexpr SffDvdParamView8 kFallback[] = {
    {53, 1, 5520, {L{2, {1385, 2770}}, L{1, {1385}}, L{2, {1385, 2770}}, kNone, kNone, kNone}},
    {131, 1, 5520, {L{2, {1385, 2770}}, L{2, {1385, 2770}}, L{2, {1385, 2770}}, kNone, kNone, kNone}},
    {147, 1, 65535, {L{2, {1385, 2770}}, L{2, {1385, 2770}}, L{2, {1385, 2770}}, L{1, {3330}}, L{1, {3330}}, L{1, {3330}}}},
    {71, 1, 11040, {kNone, kNone, kNone, L{1, {3320}}, kNone, L{1, {3320}}}},
    {106, 1, 11040, {kNone, kNone, kNone, L{1, {3320}}, L{1, {3320}}, L{1, {3320}}}},
    {123, 1, 11040, {kNone, kNone, kNone, L{1, {3320}}, L{1, {3320}}, L{1, {3320}}}},
    {156, 1, 65535, {kNone, kNone, kNone, L{2, {3320, 5520}}, L{1, {3320}}, L{2, {3320, 5520}}}},
    {124, 1, 11040, {kNone, kNone, kNone, L{2, {3320, 5520}}, L{2, {3320, 5520}}, L{2, {3320, 5520}}}},
    {154, 1, 65535, {kNone, kNone, kNone, L{2, {3320, 5520}}, L{2, {3320, 5520}}, L{2, {3320, 5520}}}},
    {73, 1, 8280, {L{1, {1385}}, kNone, L{1, {1385}}, kNone, kNone, kNone}},
    {93, 1, 8280, {L{2, {1385, 2770}}, L{1, {1385}}, L{2, {1385, 2770}}, kNone, kNone, kNone}},
    {138, 1, 8280, {L{3, {1385, 2770, 5540}}, L{1, {1385}}, L{3, {1385, 2770, 5540}}, kNone, kNone, kNone}},
    {162, 1, 65535, {L{3, {1385, 5540, 11080}}, L{3, {1385, 2770, 5540}}, L{4, {1385, 2770, 5540, 11080}}, L{3, {3320, 5540, 11080}}, L{2, {3320, 5540}}, L{3, {3320, 5540, 11080}}}},
    {122, 1, 8280, {L{1, {1385}}, L{1, {1385}}, L{1, {1385}}, kNone, kNone, kNone}},
    {134, 1, 8280, {L{2, {1385, 2770}}, L{1, {1385}}, L{2, {1385, 2770}}, kNone, kNone, kNone}},
    {109, 1, 8280, {L{2, {1385, 2770}}, L{1, {1385}}, L{2, {1385, 2770}}, kNone, kNone, kNone}},
    {136, 1, 13800, {L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, kNone, kNone, kNone}},
    {130, 1, 13800, {L{1, {1385}}, L{1, {1385}}, L{1, {1385}}, kNone, kNone, kNone}},
    {139, 1, 13800, {L{2, {1385, 2770}}, L{1, {1385}}, L{2, {1385, 2770}}, kNone, kNone, kNone}},
    {80, 1, 13800, {L{2, {1385, 2770}}, L{1, {1385}}, L{2, {1385, 2770}}, kNone, kNone, kNone}},
    {137, 1, 13800, {L{2, {1385, 2770}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, L{2, {3320, 5540}}, L{1, {3320}}, L{2, {3320, 5540}}}},
    {152, 1, 65535, {L{4, {1385, 2770, 5540, 11080}}, L{3, {1385, 2770, 5540}}, L{4, {1385, 2770, 5540, 11080}}, L{3, {3320, 5540, 11080}}, L{2, {3320, 5540}}, L{3, {3320, 5540, 11080}}}},
    {132, 1, 13800, {L{2, {1385, 2770}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, L{2, {3320, 5520}}, L{1, {3320}}, L{2, {3320, 5520}}}},
    {110, 1, 13800, {L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, kNone, kNone, kNone}},
    {112, 1, 16620, {L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, kNone, kNone, kNone}},
    {115, 1, 16620, {L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, L{1, {3320}}, L{1, {3320}}, L{1, {3320}}}},
    {155, 1, 65535, {L{1, {1385}}, L{1, {1385}}, L{1, {1385}}, L{1, {2770}}, L{1, {2770}}, L{1, {2770}}}},
    {133, 1, 16620, {L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, L{2, {3330, 5540}}, L{1, {3330}}, L{2, {3330, 5540}}}},
    {142, 1, 16620, {L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, L{2, {3330, 5540}}, L{2, {3330, 5540}}, L{2, {3330, 5540}}}},
    {125, 1, 8280, {L{2, {1385, 2770}}, L{1, {1385}}, L{2, {1385, 2770}}, kNone, kNone, kNone}},
    {128, 1, 16620, {L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, L{3, {1385, 3324, 5540}}, L{3, {1385, 3324, 0}}, L{3, {1385, 3324, 5540}}}},
    {144, 1, 16620, {kNone, kNone, kNone, L{2, {3324, 5540}}, L{1, {3324}}, L{2, {3324, 5540}}}},
    {149, 1, 16620, {L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, L{2, {3324, 5540}}, L{1, {3324}}, L{2, {3324, 5540}}}},
    {129, 1, 16620, {L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, L{1, {3320}}, L{1, {3320}}, L{1, {3320}}}},
    {141, 1, 65535, {L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, L{2, {3330, 5540}}, L{1, {3330}}, L{2, {3330, 5540}}}},
    {146, 1, 65535, {L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, L{3, {3340, 5540, 11080}}, L{2, {3340, 5540}}, L{3, {3340, 5540, 11080}}}},
    {150, 1, 65535, {kNone, kNone, kNone, L{4, {2770, 5540, 8310, 11080}}, L{2, {2770, 5540}}, L{4, {2770, 5540, 8310, 11080}}}},
    {151, 1, 65535, {L{3, {1385, 2770, 5540}}, L{3, {1385, 2770, 5540}}, L{3, {1385, 2770, 5540}}, L{4, {2770, 5540, 8310, 11080}}, L{2, {2770, 5540}}, L{4, {2770, 5540, 8310, 11080}}}},
    {153, 1, 65535, {L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, L{3, {3324, 5540, 11080}}, L{2, {3324, 5540}}, L{3, {3324, 5540, 11080}}}},
    {157, 1, 65535, {kNone, kNone, kNone, L{2, {3324, 5540}}, L{2, {3324, 5540}}, L{2, {3324, 5540}}}},
    {158, 1, 65535, {L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}, L{3, {1385, 2770, 5540}}, L{2, {1385, 2770}}, L{3, {1385, 2770, 5540}}}},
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
    p.dvdFallback = kFallback;
    p.dvdFallbackCount = sizeof(kFallback) / sizeof(kFallback[0]);
    p.dvdBuilderSpeeds = 8;
    p.dvdCapsListRoom = 26;
    p.bdMedia = false;
    p.ad190TestClose = false;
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
