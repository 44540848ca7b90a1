// The profile of bddrive, the build for BD recorders: 29 model rows (types 116, 141, 146, 160
// and 162, 170 for a drive in no row), the BD speed rows with the type-141 fallback, DVD rows
// in the compact form, the BD writing path in front of the CD and DVD paths, its DVD speed
// bands and writing gate, and its capability record by drive type.
#include "drivers/mmc/bddrive/profile.h"

#include "drivers/mmc/core/sff_driver.h"
#include "platform/base/byteorder.h"

namespace {

// Blanks are part of each text: "BDR-206 " ends in one, which keeps it apart from "BDR-206M". The
// number chosen here selects the case in FillDriveInfo. The same strings come back in kBdRows, in
// kDvdMain and in several name tests further down, so a new or altered row has to be carried
// through to those places too.
constexpr SffCdModelRow kModels[] = {
    {"BD-RW   BDR-101", 141},  {"BD-RW   BDR-203", 141},  {"BD-RW   BDR-205", 141},  {"BD-RW   BDR-206 ", 141},
    {"BD-RW   BDR-206M", 141}, {"BD-MLT SW-5582", 162},   {"BD-MLT SW-5583", 162},   {"BD-MLT SW-5584", 162},
    {"BD-MLT UJ-210S", 162},   {"BD-MLT UJ-220S", 162},   {"BD-MLT UJ230AS", 162},   {"BD-MLT UJ235AS", 162},
    {"BD-MLT UJ245AS", 162},   {"LKM-KB23", 162},         {"BD-MLT UJ240AS", 162},   {"BD-MLT UJ242AS", 162},
    {"BD-MLT UJ240AF", 162},   {"BD-RE BT10N", 116},      {"BD-RE  GGW-H20N", 116},  {"BD-RE  GBW-T10N", 116},
    {"BD-RE  BH20N", 116},     {"BD-RE  BH08NS20", 116},  {"BD-RE  BH10NS30", 116},  {"BD RW BD-5510S", 160},
    {"BD RW SUW-061I", 160},   {"BD RW BD-5730S", 160},   {"BD RW BD-5300S", 160},   {"iHBS112   2", 146},
    {"iHBS212   2", 146},
};

using B = SffBdSpeedList8;

// Gives each BD row the same 1 and 65535, so that a row states just its type and its three lists,
// in the order offered, match, extra.
constexpr SffBdRecord Rec(DWORD type, B offered, B match, B extra) { return {type, 1, 65535, offered, match, extra}; }

// The leading number of a list is the count of speeds that follow and must be changed along with
// them: k12 says 2 and holds 4446 and 8992.
constexpr B k1{1, {4446}};
constexpr B k12{2, {4446, 8992}};
constexpr B k2{1, {8992}};
constexpr B kP6{6, {8992, 17984, 26974, 35965, 44960, 53952}};
constexpr B kP5{5, {8992, 17984, 26974, 35965, 53952}};
constexpr B kP4{4, {8992, 17984, 26974, 35965}};
constexpr B kP3{3, {8992, 17984, 26974}};
// These lists come close to the kP ones without being equal (17982 against 17984, 26973 against
// 26974), so they cannot be merged with them.
constexpr B kM3{3, {4446, 8992, 17982}};
constexpr B kM4{4, {4446, 8992, 17982, 26973}};
constexpr B kL3{3, {8992, 17982, 26973}};
constexpr B kO3{3, {8992, 17982, 22230}};

// The three lists of a row may differ. SW-5583 offers 4446, 8992 and 17984, matches just 8992 and
// 17984, and has 4446 and 8992 as extra. For BH08NS20 the speed 10338 is offered and stands in the
// extra list, but is left out of the match list.
constexpr SffBdRow kBdRows[] = {
    {"BD-RW   BDR-101", Rec(141, k12, k12, k12)},
    {"BD-RW   BDR-203", Rec(141, kP4, kP4, k2)},
    {"BD-RW   BDR-205", Rec(141, kP6, kP6, k2)},
    {"BD-RW   BDR-206M", Rec(141, kP3, kP3, k2)},
    {"BD-RW   BDR-206 ", Rec(141, kP5, kP5, k2)},
    {"BD-MLT SW-5582", Rec(162, k12, k12, k12)},
    {"BD-MLT SW-5583", Rec(162, B{3, {4446, 8992, 17984}}, B{2, {8992, 17984}}, k12)},
    {"BD-MLT SW-5584", Rec(162, B{5, {4446, 8992, 17984, 26974, 35965}}, kP4, k12)},
    {"BD-MLT UJ-210S", Rec(162, k1, k1, k1)},
    {"BD-MLT UJ-220S", Rec(162, k12, k12, k12)},
    {"BD-MLT UJ230AS", Rec(162, kM3, kM3, k12)},
    {"BD-MLT UJ235AS", Rec(162, kM3, kM3, k12)},
    {"BD-MLT UJ245AS", Rec(162, kM4, kM4, k12)},
    {"BD-MLT UJ240AS", Rec(162, kM4, kM4, k12)},
    {"BD-MLT UJ242AS", Rec(162, k12, k12, k12)},
    {"BD-MLT UJ240AF", Rec(162, kM4, kM4, k12)},
    {"LKM-KB23", Rec(162, B{2, {8992, 17982}}, B{2, {8992, 17982}}, k2)},
    {"BD-RE  GGW-H20N", Rec(116, kL3, kL3, k2)},
    {"BD-RE BT10N", Rec(116, kL3, kL3, k2)},
    {"BD-RE  GBW-T10N", Rec(116, kM3, kM3, k12)},
    {"BD-RE  BH20N", Rec(116, kL3, kL3, k2)},
    {"BD-RE  BH08NS20", Rec(116, B{5, {8992, 10338, 17982, 26973, 35968}}, B{4, {8992, 17982, 26973, 35968}},
                            B{2, {8992, 10338}})},
    {"BD-RE  BH10NS30", Rec(116, B{6, {8992, 10338, 17982, 26973, 35968, 44960}},
                            B{5, {8992, 17982, 26973, 35968, 44960}}, B{1, {10338}})},
    {"BD RW BD-5510S", Rec(160, B{2, {8992, 17982}}, B{2, {8992, 17982}}, k2)},
    {"BD RW SUW-061I", Rec(160, kO3, kO3, k2)},
    {"BD RW BD-5730S", Rec(160, kO3, kO3, k2)},
    {"BD RW BD-5300S", Rec(160, kP5, kP5, k2)},
    {"iHBS112   2", Rec(146, kP5, kP5, k2)},
    {"iHBS212   2", Rec(146, kP5, kP5, k2)},
};
// Ties the table to the 29 rows of kModels by number alone; a misspelt product text would still
// compile.
static_assert(sizeof(kBdRows) / sizeof(kBdRows[0]) == 29);

// A type-141 drive without a row of its own takes the speeds of the first row.
constexpr SffBdRecord kBdFallback[] = {Rec(141, k12, k12, k12)};

// DVD parameter rows: one per model but the LKM-KB23. Lists: DVD-R, DVD-RW, DVD-R/RW offered,
// DVD+R, DVD+RW, DVD+R/RW offered.
using L = SffDvdSpeedList8;
// As in the BD lists, the first number counts the speeds after it, so kDvd16 says 6 and holds six.
constexpr L kDvd16{6, {2770, 5540, 8310, 11080, 16620, 22160}};
constexpr L kDvd12{5, {2770, 5540, 8310, 11080, 16620}};
constexpr L kDvd8{4, {2770, 5540, 8310, 11080}};
constexpr L kDvdRw{3, {1385, 2770, 5540}};
constexpr L kDvdPlusRw{3, {3320, 5540, 11080}};
constexpr L kSlim{2, {2770, 11080}};
constexpr L kSlimRw{2, {1385, 2770}};

// Spreads two lists over six places: `write` serves DVD-R, DVD+R and both offered lists, `rw`
// serves DVD-RW, and DVD+RW gets kDvdPlusRw whatever the caller passes. A UJ-210S thus writes
// DVD-R at 2770 or 11080 but still has 3320, 5540 and 11080 for DVD+RW.
constexpr SffDvdParamView8 DvdView(DWORD type, L write, L rw) { return {type, 1, 65535, {write, rw, write, write, kDvdPlusRw, write}}; }

constexpr SffDvdParamRow8 kDvdMain[] = {
    {"BD-RW   BDR-101", DvdView(141, kDvd8, kDvdRw)},      {"BD-RW   BDR-203", DvdView(141, kDvd16, kDvdRw)},
    {"BD-RW   BDR-205", DvdView(141, kDvd16, kDvdRw)},     {"BD-RW   BDR-206 ", DvdView(141, kDvd16, kDvdRw)},
    {"BD-RW   BDR-206M", DvdView(141, kDvd16, kDvdRw)},    {"BD-MLT SW-5582", DvdView(162, kDvd8, kDvdRw)},
    {"BD-MLT SW-5583", DvdView(162, kDvd8, kDvdRw)},       {"BD-MLT SW-5584", DvdView(162, kDvd8, kDvdRw)},
    {"BD-MLT UJ-210S", DvdView(162, kSlim, kSlimRw)},      {"BD-MLT UJ-220S", DvdView(162, kSlim, kSlimRw)},
    {"BD-MLT UJ230AS", DvdView(162, kDvd8, kDvdRw)},       {"BD-MLT UJ235AS", DvdView(162, kDvd8, kDvdRw)},
    {"BD-MLT UJ245AS", DvdView(162, kDvd8, kDvdRw)},       {"BD-MLT UJ240AS", DvdView(162, kDvd8, kDvdRw)},
    {"BD-MLT UJ242AS", DvdView(162, kDvd8, kDvdRw)},       {"BD-MLT UJ240AF", DvdView(162, kDvd8, kDvdRw)},
    {"BD-RE BT10N", DvdView(116, kDvd8, kDvdRw)},          {"BD-RE  GGW-H20N", DvdView(116, kDvd16, kDvdRw)},
    {"BD-RE  GBW-T10N", DvdView(116, kDvd8, kDvdRw)},      {"BD-RE  BH20N", DvdView(116, kDvd16, kDvdRw)},
    {"BD-RE  BH08NS20", DvdView(116, kDvd16, kDvdRw)},     {"BD-RE  BH10NS30", DvdView(116, kDvd16, kDvdRw)},
    {"BD RW BD-5510S", DvdView(160, kDvd8, kDvdRw)},       {"BD RW SUW-061I", DvdView(160, kDvd8, kDvdRw)},
    {"BD RW BD-5730S", DvdView(160, kDvd8, kDvdRw)},       {"BD RW BD-5300S", DvdView(160, kDvd16, kDvdRw)},
    {"iHBS112   2", DvdView(146, kDvd12, kDvdRw)},         {"iHBS212   2", DvdView(146, kDvd12, kDvdRw)},
};
// 28 is the 29 models less the LKM-KB23; adding a model with a DVD row means raising this number.
static_assert(sizeof(kDvdMain) / sizeof(kDvdMain[0]) == 28);

// DVD recorders of drive type 103, searched by product alone.
constexpr SffDvdParamRow8 kDvdType103[] = {
    {"DVD_RW ND-1200A ", {103, 1, 13800, {L{2, {2770, 5540}}, L{1, {1385}}, L{2, {2770, 5540}}, L{2, {3320, 5540}}, L{1, {3320}}, L{2, {3320, 5540}}}}},
    {"DVD_RW ND-4570A", {103, 1, 65535, {kDvd16, kDvdRw, kDvd16, kDvd16, kDvdPlusRw, kDvd16}}},
};

// The DVD speed bands of this build.
constexpr SffSpeedBand kDvdBands[] = {
    {1385, 1235, 1535, 150},   {2078, 1928, 2228, 150},   {2770, 2620, 2920, 150},   {3320, 3170, 3470, 150},
    {4570, 4420, 4720, 150},   {5540, 5390, 5690, 150},   {6925, 6525, 7325, 400},   {8310, 7910, 8710, 400},
    {11080, 10680, 11480, 400}, {13850, 13450, 14250, 400}, {16620, 16220, 17020, 400}, {22160, 21760, 22560, 400},
    {24930, 24530, 25330, 400},
};

// Positions given to this helper count from 1, unlike an index into productId. In "BD-RW
// BDR-101" the digits start at index 12, and the test for them below passes 13.
bool At(const DrvSffContext* ctx, size_t from, const char* text) { return SffProductAt(ctx, from, text); }

// The capability record of this build: five drive types with their product variants.
DWORD FillDriveInfo(DrvSffContext* ctx, SffDriveInfo3* r) {
    // Works in three stages: clear the record and set defaults, let the drive type overwrite them
    // and add bits for the profiles the drive reports, then add the bits common to all types. The
    // cases assign whole values, so anything meant for every type has to come after the switch.
    SffMemZero(r, sizeof(*r));
    SffMemCopy(&ctx->command.adapter, r->identity, sizeof(r->identity));
    // These two values last just for a type without a case, such as 170 for an unknown drive; the
    // five cases replace both.
    r->capsA = 0x21;
    r->capsB = 0x101200;
    const DWORD t = ctx->driveType;
    auto has = [ctx](BYTE profile) { return SffHasProfile(ctx, profile) != 0; };
    switch (t) {
        case 146: {
            // A type-146 drive with neither name gets 0 for both speed masks and the shorter capsC
            // value.
            const bool listed = SffProductBegins(ctx, "iHBS112   2") || SffProductBegins(ctx, "iHBS212   2");
            r->writeSpeeds = r->readSpeeds = listed ? 0x2222268 : 0;
            r->capsA = 0x2C0423;
            r->capsB = 0x44700641;
            r->capsC = listed ? 0x200020CD : 0x200D;
            r->capsD = 0x1000 | 0x63C;
            if (has(0x15)) r->capsA |= 0x800;
            if (has(0x16)) r->capsD |= 2;
            break;
        }
        case 162: {
            // Starting values for the type, kept by the SW-5582, which none of the name tests
            // below picks out.
            r->writeSpeeds = 0x22E8;
            r->readSpeeds = 0x20000;
            // The position is 11 here and 10 for the next names because "UJ-210S" has a hyphen
            // that "UJ230AS" lacks, which moves the digits by one.
            if (At(ctx, 11, "210") || At(ctx, 11, "220")) {
                r->writeSpeeds = 0x28, r->readSpeeds = 0x2000;
            } else if (At(ctx, 10, "230AS")) {
                r->writeSpeeds = 0x2E8, r->readSpeeds = 0x2000;
            } else if (At(ctx, 10, "235AS") || At(ctx, 10, "245AS") || At(ctx, 10, "240AS")) {
                r->writeSpeeds = 0x22A8, r->readSpeeds = 0x2000;
            } else if (At(ctx, 10, "240AF")) {
                r->writeSpeeds = 0x22E8, r->readSpeeds = 0x2000;
            } else if (At(ctx, 10, "242AS")) {
                r->writeSpeeds = 0x228, r->readSpeeds = 0x2000;
            } else if (At(ctx, 11, "5583")) {
                r->writeSpeeds = 0x222268, r->readSpeeds = 0x200000;
            } else if (At(ctx, 11, "5584")) {
                r->writeSpeeds = 0x2222268, r->readSpeeds = 0x2000000;
            }
            r->capsA = 0xD0423;
            r->capsB = 0x44701041;
            r->capsC = 9;
            r->capsD = 0x73C;
            if (has(0x12)) r->capsC |= 0x8C8;
            // The comma puts both updates under the one test; split into two statements without
            // braces, the second would run for every drive.
            if (has(0x1B)) r->capsC |= 0x200C, r->capsA |= 0x200000;
            if (SffHasDvdPlusRDL(ctx)) r->capsC |= 0x20000000;
            if (has(0x15)) r->capsA |= 0x800;
            if (has(0x16)) r->capsD |= 2;
            // Has to stay behind the profile tests, since it takes back bits they may have set.
            // With profile 0x1B, capsC goes from 9 to 0x200D and returns to 9 here; with profile
            // 0x16, capsD goes from 0x73C to 0x73E and ends as 0x77C.
            if (SffProductBegins(ctx, "LKM-KB23")) {
                r->writeSpeeds = 0xFE, r->readSpeeds = 0x888;
                r->capsB &= ~0x400000u;
                r->capsC &= ~0x2004u;
                r->capsA &= ~0x200800u;
                r->capsD = (r->capsD & ~2u) | 0x40;
            }
            break;
        }
        case 141: {
            // What a type-141 drive keeps when its digits are none of 101, 203, 205 and 206.
            r->writeSpeeds = 0x2E8;
            r->readSpeeds = 0x20000;
            r->capsA = 0x2C0423;
            r->capsB = 0x441018C1;
            r->capsC = 0x200D;
            r->capsD = 0;
            if (At(ctx, 13, "101")) {
                r->writeSpeeds = 0x222A48, r->readSpeeds = 0x200000;
                r->capsC = 0x2000200D;
                r->capsD |= 0xC0;
                if (has(0x15)) r->capsA |= 0x800;
            } else if (At(ctx, 13, "203") || At(ctx, 13, "205") || At(ctx, 13, "206")) {
                if (At(ctx, 13, "203")) {
                    r->writeSpeeds = 0x22248, r->readSpeeds = 0x222000;
                } else if (ctx->productId[15] == 'M') {
                    // Index 15 is the character right after the three digits, where "BDR-206M" has
                    // its M and "BDR-206 " its blank.
                    r->writeSpeeds = 0x2248, r->readSpeeds = 0x2000;
                    r->capsD |= 0x80000;
                } else {
                    r->writeSpeeds = 0x222248, r->readSpeeds = 0x222000;
                }
                r->capsB = 0x447018C1;
                r->capsC = 0x2000200D;
                if (has(0x15)) r->capsA |= 0x800;
                if (has(0x12)) r->capsC |= 0xC0;
                r->capsD |= 0x63C;
                // Needs both the model and the profile: a 203 or 205 that reports profile 0x16
                // does not get this bit.
                if (At(ctx, 13, "206") && has(0x16)) r->capsD |= 2;
            }
            break;
        }
        case 116: {
            // The GGW-H20N matches none of the tests below and keeps these values.
            r->writeSpeeds = 0x222268, r->readSpeeds = 0x200000;
            if (At(ctx, 12, "T10N")) {
                r->writeSpeeds = 0x248, r->readSpeeds = 0x2000;
            } else if (At(ctx, 8, "BH20N")) {
                r->writeSpeeds = 0x222268, r->readSpeeds = 0x200000;
            } else if (At(ctx, 7, "BT10N")) {
                r->writeSpeeds = 0x2248, r->readSpeeds = 0x2000;
            } else if (SffProductBegins(ctx, "BD-RE  BH08NS20")) {
                r->writeSpeeds = 0x2222268, r->readSpeeds = 0x2000000;
            } else if (SffProductBegins(ctx, "BD-RE  BH10NS30")) {
                r->writeSpeeds = 0x2222248, r->readSpeeds = 0x2200000;
            }
            r->capsA = 0xD0423;
            r->capsB = 0x44701041;
            r->capsC = 0x20000809;
            r->capsD = 0x63C;
            if (has(0x12)) r->capsC |= 0xC0;
            if (has(0x1B)) r->capsC |= 0x200C, r->capsA |= 0x200000;
            if (has(0x15)) r->capsA |= 0x800;
            if (has(0x16)) r->capsD |= 2;
            break;
        }
        case 160: {
            // Kept by the BD-5510S and the SUW-061I. The BD-5730S changes just the write mask, the
            // BD-5300S both.
            r->writeSpeeds = 0x2A48, r->readSpeeds = 0x2000;
            r->capsA = 0x2D0423;
            r->capsB = 0xC0781841;
            r->capsC = 0x2000200C;
            r->capsD = 0x63C;
            if (SffProductBegins(ctx, "BD RW BD-5730S")) {
                r->writeSpeeds = 0x2268;
                r->capsC |= 0x4000000;
            } else if (SffProductBegins(ctx, "BD RW BD-5300S")) {
                r->writeSpeeds = 0x2222268, r->readSpeeds = 0x2000000;
            }
            if (has(0x12)) r->capsC |= 0xC0;
            if (has(0x15)) r->capsA |= 0x800;
            if (has(0x16)) r->capsD |= 2;
            break;
        }
        default: break;
    }
    // Sends commands to the drive, for every type. A failed query counts as a missing feature and
    // does not fail the record.
    if (SffHasBdWriteSvnr(ctx)) r->capsD |= 0x100;
    // Reads capsA as the switch left it. All five cases set 0x80000 and the default value 0x21
    // does not, so a type without a case stays without 0x8000000.
    if (r->capsA & 0x80000) r->capsC |= 0x8000000;
    // Added for unknown types as well: a type-170 drive ends with capsA 0x40000021 and capsB
    // 0x38101200.
    r->capsA |= 0x40000000;
    r->capsB |= 0x38000000;
    r->capsC |= 0x80080200;
    r->modelQuirks = 0;
    return 0;
}

// The lambda runs once, when the constant is initialised, and lets the fields be set by name.
// Tables and functions are stored as pointers, so they must live as long as the program. Counts of
// this file's own tables come from sizeof and follow a change of rows by themselves.
const SffDriverProfile kProfile = [] {
    SffDriverProfile p{"mmcdrive2", kModels, sizeof(kModels) / sizeof(kModels[0]), "phantomdrive.drv", 137};
    // Must remain a number without a case in FillDriveInfo if unknown drives are to keep the
    // default record.
    p.unknownDriveType = 170;
    p.dvdType103 = kDvdType103;
    p.dvdType103Count = sizeof(kDvdType103) / sizeof(kDvdType103[0]);
    p.dvdMain = kDvdMain;
    p.dvdMainCount = sizeof(kDvdMain) / sizeof(kDvdMain[0]);
    p.dvdFallback = kSffDvdFallback8;
    p.dvdFallbackCount = kSffDvdFallback8Count;
    p.dvdBuilderSpeeds = 8;
    p.dvdCapsListRoom = 26;
    p.ad190TestClose = false;
    p.fillDriveInfo = FillDriveInfo;
    p.bdWriting = true;
    p.bdRecorderFlow = true;
    p.copyBitRefusedByType65Only = true;
    p.plainTaoQuestionPage = true;
    p.firstWritePageByTypeOnly = true;
    p.ramStartTypePage = false;
    p.dvdWaitSkipsDiscInfo = true;
    p.packetTestByTrackFor146And162 = true;
    p.dvdPlusBlankRun = 20;
    p.bdRows = kBdRows;
    p.bdRowCount = sizeof(kBdRows) / sizeof(kBdRows[0]);
    p.bdFallback = kBdFallback;
    p.bdFallbackCount = sizeof(kBdFallback) / sizeof(kBdFallback[0]);
    // The gates are stored here, not called; each takes the drive context and answers 1 or 0.
    p.dvdWriterGate = BdSffHasUnderrunFree;
    p.bdMediaInfoGate = SffHasBdMediaInfo;
    p.catalogReadGate = SffAllowsMcnRead;
    p.isrcReadGate = SffAllowsIsrc;
    p.dvdBands = kDvdBands;
    p.dvdBandCount = sizeof(kDvdBands) / sizeof(kDvdBands[0]);
    return p;
}();

}  // namespace

// Asks for feature 41h twice: first for the 8-byte header alone, to learn the length, then for the
// whole reply. Returns 1 or 0, and 0 also when either command fails.
DWORD SffHasBdWriteSvnr(DrvSffContext* ctx) {
    BYTE head[8] = {};
    if (SffCmdGetConfiguration(&ctx->command, 2, 0x41, head, sizeof(head))) return 0;
    // The length field does not count its own four bytes, hence the 4 added.
    DWORD length = plat::GetBe32(head) + 4;
    // Keeps the second request within the 256 bytes of `reply`.
    if (length > 256) length = 256;
    // Byte 12 is the last one needed. A drive without the feature answers with the header alone, 4
    // + 4 = 8 bytes, and stops here.
    if (length < 13) return 0;
    BYTE reply[256] = {};
    if (SffCmdGetConfiguration(&ctx->command, 2, 0x41, reply, static_cast<WORD>(length))) return 0;
    // The feature descriptor begins after the 8-byte header and has four bytes of its own in
    // front, so byte 12 is its first data byte.
    return reply[12] & 1;
}

DWORD BdSffHasUnderrunFree(DrvSffContext* ctx) {
    // The list and ranges settle the answer without building a record. All five recorder types of
    // this build are among them: 116, 141 and 146 by number, 160 and 162 through the range 149 to
    // 168.
    if (SffTypeIn(ctx->driveType, {53, 71, 73, 80, 93, 103, 106, 109, 110, 112, 115, 116, 122, 123, 124, 125, 141,
                                   142, 144, 146, 147}) ||
        SffTypeInRanges(ctx->driveType, {{128, 134}, {136, 139}, {149, 168}}))
        return 1;
    // The result of the call is not looked at; starting from zeros makes an unfilled record answer
    // 0. Type 170 comes this way.
    SffDriveInfo3 r{};
    DrvSFFGetDriveInfo3(ctx, &r);
    return r.capsA & 0x80000 ? 1 : 0;
}

// Depends on the model, not just the type: FillDriveInfo puts 0x63C in capsD for a BDR-203, which
// contains 0x20, but 0xC0 for a BDR-101, which does not.
DWORD SffHasBdMediaInfo(DrvSffContext* ctx) {
    SffDriveInfo3 r{};
    DrvSFFGetDriveInfo3(ctx, &r);
    return r.capsD & 0x20 ? 1 : 0;
}

// None of the values FillDriveInfo puts in capsA contains 0x10, so a record filled there gives 0.
DWORD SffHasCapability10(DrvSffContext* ctx) {
    SffDriveInfo3 r{};
    DrvSFFGetDriveInfo3(ctx, &r);
    return r.capsA & 0x10 ? 1 : 0;
}

// A list of refusals: types not named may read. Of the types in kModels, 141 alone is refused.
DWORD SffAllowsMcnRead(const DrvSffContext* ctx) {
    return SffTypeIn(ctx->driveType, {53, 77, 112, 131, 141, 147}) ? 0 : 1;
}

// Both conditions must hold for a refusal, as && binds tighter than the ?: after it; all other
// drives get 1.
DWORD SffAllowsIsrc(const DrvSffContext* ctx) {
    return ctx->driveType == 152 && SffProductBegins(ctx, "BD-RE  BH08NS20") ? 0 : 1;
}

// A fixed answer for the build, given without asking the drive or looking at the medium.
DWORD SffCanWriteBd(DrvSffContext*) { return 1; }

// Hands out a reference to the one shared constant, so callers neither copy nor release it.
const SffDriverProfile& SffActiveProfile() { return kProfile; }
