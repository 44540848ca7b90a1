// Start-up of the reading driver: the command path, the vendor index and the quirk bits
// from the drive's names, the read-speed probe and the capabilities page; the ready test
// and the driver's own command builders.
#include <cstring>

#include "drivers/core/atapicmd.h"
#include "drivers/core/mmccmd.h"
#include "drivers/core/sysutil.h"
#include "drivers/rom/romdrive.h"
#include "platform/base/byteorder.h"
#include "platform/scsi/sense.h"

namespace {
#include "drivers/rom/rom_lists.inc"
}  // namespace

const RomVendorRow RomVendorTable[26] = {
    {0, "PLEXTOR"},  {1, "TOSHIBA"},   {2, "RICOH"},   {3, "SONY"},     {4, "JVC"},      {5, "T.YUDEN"},
    {6, "MATSHITA"}, {7, "PHILIPS"},   {8, "NEC"},     {9, "SANYO"},    {10, "PIONEER"}, {11, "TEAC"},
    {12, "YAMAHA"},  {13, "FUNAI"},    {14, "E-IDE"},  {15, "KENWOOD"}, {16, "MITSUMI"}, {17, "NAKAMICH"},
    {20, "SAMSUNG"}, {18, "HITACHI"},  {19, "LG"},     {21, "IODATA"},  {22, "LITE-ON"}, {23, "HL_DT_ST"},
    {24, " SIMPLE"}, {25, "ATAPI-CD"},
};

namespace {

constexpr CommandDescriptor kGetConfiguration = {0x46, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kGetConfiguration10 = {0x46, 10, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kReadDiscStructure = {0xAD, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kReadFormatCapacities = {0x23, 12, 0, kSffDirIn, kSffUnitBytes};
constexpr CommandDescriptor kSetStreaming = {0xB6, 12, 0, kSffDirOut, kSffUnitBytes};

// A row matches when its name, over its own length, equals the start of the drive's name.
bool Matches(const char* row, const char* name) { return std::strncmp(row, name, std::strlen(row)) == 0; }

template <size_t N>
bool InList(const RomProductRow (&list)[N], const char* product) {
    for (const RomProductRow& row : list)
        if (Matches(row.name, product)) return true;
    return false;
}

const char* Vendor(DrvSffContext* ctx) { return ctx->command.vendorIdRaw; }
const char* Product(DrvSffContext* ctx) { return ctx->command.productIdRaw; }

BYTE SenseKey(const SffCommandBlock& b) { return plat::scsi::SenseKey(b.senseBuffer); }

struct ProbeSpeed {
    WORD scsi;
    WORD atapi;
    DWORD bit;
};
constexpr ProbeSpeed kProbeSpeeds[] = {
    {176, 176, 0x1},         {353, 353, 0x2},         {706, 706, 0x8},         {1056, 1056, 0x10},
    {1412, 1412, 0x20},      {1765, 1765, 0x40},      {2112, 2118, 0x80},      {2471, 2471, 0x100},
    {2824, 2824, 0x200},     {3177, 3177, 0x400},     {3530, 3530, 0x800},     {3883, 3883, 0x1000},
    {4236, 4236, 0x2000},    {4589, 4589, 0x4000},    {4942, 4942, 0x8000},    {5295, 5295, 0x10000},
    {5648, 5648, 0x20000},   {5997, 5997, 0x40000},   {6345, 6345, 0x80000},   {6702, 6702, 0x100000},
    {7060, 7060, 0x200000},
};

// Reads the capabilities page 2Ah (34 bytes by MODE SENSE(6) on the SCSI form, 28 by MODE
// SENSE(10) on the ATAPI form) and returns where the page starts in `reply`, or null.
// Up to 10 attempts; `stopOnIllegal` ends them at a sense key 5; `pause` is slept after
// each failure.
const BYTE* ReadCapsPage(DrvSffContext* ctx, BYTE* reply, bool stopOnIllegal, DWORD pause) {
    const bool scsi = Rom(ctx).RomCommandPath == kRomPathScsi;
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::memset(reply, 0, 64);
        DWORD rc = scsi ? MmcModeSense6(&ctx->command, 0x2A, 34, reply) : AtapiModeSense10(&ctx->command, 0x2A, 28, reply);
        if (rc == 0) return reply + (scsi ? 12 : 8);
        if (stopOnIllegal && rc == kSffErrCheckCondition && SenseKey(ctx->command) == 5) return nullptr;
        if (pause) drvutil::SleepMs(pause);
    }
    return nullptr;
}

void SpeedProbe(DrvSffContext* ctx) {
    RomDriveState& rom = Rom(ctx);
    const bool scsi = rom.RomCommandPath == kRomPathScsi;
    rom.RomTopSpeedBit = rom.RomReadSpeedBits = rom.RomCapabilityFlags = 0;
    if (!scsi) rom.lockSupported = 1;
    BYTE reply[64];
    const BYTE* page = ReadCapsPage(ctx, reply, true, 0);
    if (!page) return;
    const DWORD maximum = (DWORD(page[8]) << 8) | page[9];
    if (!scsi) rom.lockSupported = page[6] & 1;
    for (const ProbeSpeed& speed : kProbeSpeeds) {
        const WORD s = scsi ? speed.scsi : speed.atapi;
        if (!(maximum > DWORD(s) - 10)) continue;
        auto set = [&](WORD write) {
            return scsi ? MmcSetCdSpeed(&ctx->command, s, write) : AtapiSetCdSpeed(&ctx->command, s, write);
        };
        if (set(0) == 0 || set(0xFFFF) == 0) {
            const BYTE* now = ReadCapsPage(ctx, reply, true, 0);
            if (now) {
                const DWORD current = (DWORD(now[14]) << 8) | now[15];
                if (current + 50 >= s && current <= DWORD(s) + 50) rom.RomReadSpeedBits |= speed.bit;
            }
        }
        rom.RomTopSpeedBit = speed.bit;
    }
    if (rom.RomReadSpeedBits) {
        rom.RomReadSpeedBits |= rom.RomTopSpeedBit;
        rom.RomCapabilityFlags |= 0x20000;
    }
}

void CapabilitiesCheck(DrvSffContext* ctx) {
    RomDriveState& rom = Rom(ctx);
    BYTE reply[64];
    const BYTE* page = ReadCapsPage(ctx, reply, false, 200);
    if (page) {
        if (page[2] & 0x38) rom.RomQuirkFlags |= RomQuirkReadsDvd;
        if (page[2] & 0x20) rom.RomQuirkFlags |= RomQuirkReadsDvdRam;
        if (page[7] & 0x20) rom.RomQuirkFlags |= RomQuirkCdText;
    }
    if (rom.RomCommandPath != kRomPathAtapi) return;
    // BD Read feature (0040h): its descriptor's bytes 24 to 31 of the reply name the BD
    // classes the drive reads.
    BYTE feature[256] = {};
    if (RomGetConfiguration(&ctx->command, 2, 0x0040, 8, feature) != 0) return;
    DWORD length = plat::GetBe32(feature) + 4;
    if (length > sizeof feature) length = sizeof feature;
    std::memset(feature, 0, sizeof feature);
    if (RomGetConfiguration(&ctx->command, 2, 0x0040, static_cast<WORD>(length), feature) != 0) return;
    for (int i = 24; i < 32; ++i)
        if (feature[i]) rom.RomBdFlags |= 1;
}

}  // namespace

DWORD DrvInitRom(DrvSffContext* ctx) {
    RomDriveState& rom = Rom(ctx);
    std::memset(&rom, 0, sizeof rom);
    const char* product = Product(ctx);
    rom.RomCommandPath = ctx->command.scsiBus == 1 ? kRomPathScsi : kRomPathAtapi;
    if (ctx->command.scsiBus == 1 && InList(kRomAtapiFormList, product)) rom.RomCommandPath = kRomPathAtapi;

    rom.RomVendorIndex = kRomVendorUnlisted;
    for (const RomVendorRow& row : RomVendorTable)
        if (Matches(row.name, Vendor(ctx))) rom.RomVendorIndex = row.index;

    DWORD q = 0;
    if (InList(kRomListA, product)) q |= RomQuirkSubQEndScan;
    if (InList(kRomListB, product)) q |= RomQuirkReadCddaD4;
    if (InList(kRomListC, product)) q |= RomQuirkEndScanReadCd;
    if (InList(kRomListD, product)) q |= RomQuirkSlowMedia | RomQuirkKme;
    if (InList(kRomListE, product)) q |= RomQuirkReadCddaReadCd;
    if (InList(kRomListF, product)) q |= RomQuirkAtapiCdReads;
    if (InList(kRomListG, product)) q |= RomQuirkRawMode2;
    if (rom.RomVendorIndex == 0 && InList(kRomListH, product)) q |= RomQuirkVendorSpeed;
    if (InList(kRomListI, product)) q |= RomQuirkCdText;
    if (InList(kRomListJ, product)) q |= RomQuirkMmcTrackInfo;
    if (InList(kRomListK, product)) q |= RomQuirkInfoFlagA;
    if (InList(kRomListL, product)) q |= RomQuirkNoSpeed;
    if (InList(kRomListM, product)) q |= RomQuirkDirectCdText;
    if (InList(kRomListN, product)) q |= RomQuirkLongSessionInfo;
    if (Matches("CD-R55S", product)) q |= RomQuirkVendorPage31;
    if (Matches("CD-ROM PX-40", product)) q |= RomQuirkVendorLock;
    if (Matches("40X CD-ROM", product)) q |= RomQuirkFirstReadTwice;
    if (Matches("CD-RW  CRX200E", product)) q |= RomQuirkInfoFlagB;
    if (rom.RomVendorIndex == 11) q |= RomQuirkSubQEndScan | RomQuirkEndScanD8;
    if (rom.RomVendorIndex == 0) q |= RomQuirkEndScanD8;
    rom.RomQuirkFlags = q;
    rom.RomBdFlags = InList(kRomBdComboList, product) ? 2 : 0;

    ctx->writeState = 1;
    if (rom.RomCommandPath == kRomPathScsi) {
        rom.fullTocLength = 0;
        ScsiTestUnitReady(&ctx->command);
        SpeedProbe(ctx);
    } else {
        AtapiTestUnitReady(&ctx->command);
        rom.lockSupported = 1;
        if (!(rom.RomQuirkFlags & RomQuirkNoSpeed)) SpeedProbe(ctx);
    }
    CapabilitiesCheck(ctx);
    return 0;
}

DWORD DrvReadyRom(DrvSffContext* ctx) {
    if (Rom(ctx).RomCommandPath == kRomPathScsi) {
        DWORD rc = ScsiTestUnitReady(&ctx->command);
        if (rc != 0) rc = ScsiTestUnitReady(&ctx->command);
        if (rc == 0 && (Rom(ctx).RomQuirkFlags & RomQuirkKme)) MmcSeek10(&ctx->command, 0);
        return rc;
    }
    DWORD rc = AtapiTestUnitReady(&ctx->command);
    if (rc != 0) rc = AtapiTestUnitReady(&ctx->command);
    return rc;
}

// ---- The driver's own builders ----

namespace {
BYTE* Load(SffCommandBlock* b, const CommandDescriptor& row, void* data, DWORD count) {
    ScsiCmdSetupData(b, &row, data, count);
    return b->cdb;
}
}  // namespace

DWORD RomGetConfiguration(SffCommandBlock* b, BYTE rt, WORD feature, WORD length, void* buffer) {
    BYTE* c = Load(b, kGetConfiguration, buffer, length);
    c[1] = rt;
    plat::PutBe16(c + 2, feature);
    plat::PutBe16(c + 7, length);
    return ScsiCmdExecute(b);
}

DWORD RomGetConfiguration10(SffCommandBlock* b, BYTE rt, WORD feature, WORD length, void* buffer) {
    BYTE* c = Load(b, kGetConfiguration10, buffer, length);
    c[1] = rt;
    plat::PutBe16(c + 2, feature);
    plat::PutBe16(c + 7, length);
    return ScsiCmdExecute(b);
}

DWORD RomReadDiscStructure(SffCommandBlock* b, DWORD address, BYTE layer, BYTE format, WORD length, BYTE agid,
                           void* buffer) {
    BYTE* c = Load(b, kReadDiscStructure, buffer, length);
    plat::PutBe32(c + 2, address);
    c[6] = layer;
    c[7] = format;
    plat::PutBe16(c + 8, length);
    c[10] |= agid;
    return ScsiCmdExecute(b);
}

DWORD RomReadFormatCapacities(SffCommandBlock* b, WORD length, void* buffer) {
    plat::PutBe16(Load(b, kReadFormatCapacities, buffer, length) + 7, length);
    return ScsiCmdExecute(b);
}

DWORD RomSetStreaming(SffCommandBlock* b, WORD length, void* buffer) {
    plat::PutBe16(Load(b, kSetStreaming, buffer, length) + 9, length);
    return ScsiCmdExecute(b);
}
