// Drive information, read speed, the maximum-speed request of one BD drive, eject and the
// tray lock of the reading driver.
#include <cstring>

#include "drivers/core/atapicmd.h"
#include "drivers/core/mmccmd.h"
#include "drivers/rom/romdrive.h"
#include "platform/base/byteorder.h"

namespace {

bool Scsi(DrvSffContext* ctx) { return Rom(ctx).RomCommandPath == kRomPathScsi; }

// Read speed in kB/s for a speed bit; 0xFFFF (the drive's maximum) for any other value.
WORD SpeedOfBit(DWORD bit, bool scsi) {
    struct Row {
        DWORD bit;
        WORD scsi, atapi;
    } static const kRows[] = {
        {0x1, 176, 176},       {0x2, 353, 353},       {0x8, 706, 706},         {0x10, 1056, 1056},
        {0x20, 1412, 1412},    {0x40, 1765, 1765},    {0x80, 2112, 2118},      {0x100, 2471, 2471},
        {0x200, 2824, 2824},   {0x400, 3177, 3177},   {0x800, 3530, 3530},     {0x1000, 3883, 3883},
        {0x2000, 4236, 4236},  {0x4000, 4589, 4589},  {0x8000, 4942, 4942},    {0x10000, 5295, 5295},
        {0x20000, 5648, 5648}, {0x40000, 5997, 5997}, {0x80000, 6345, 6345},   {0x100000, 6702, 6702},
        {0x200000, 7060, 0xFFFF},
    };
    for (const Row& r : kRows)
        if (r.bit == bit) return scsi ? r.scsi : r.atapi;
    return 0xFFFF;
}

// The vendor page 31h (16 bytes of MODE SENSE(6)), its header cleared for MODE SELECT.
bool ReadVendorPage(DrvSffContext* ctx, BYTE* page) {
    std::memset(page, 0, 16);
    if (ScsiModeSense6(&ctx->command, 0x31, 16, page) != 0) return false;
    page[0] = page[1] = page[2] = page[8] = 0;
    return true;
}

}  // namespace

DWORD DrvGetDriveInfo3Rom(DrvSffContext* ctx, SffDriveInfo3* info) {
    const RomDriveState& rom = Rom(ctx);
    const DWORD q = rom.RomQuirkFlags;
    const bool scsi = Scsi(ctx);
    std::memset(info, 0, sizeof *info);
    std::memcpy(info->identity, &ctx->command.adapter, sizeof info->identity);
    info->readSpeeds = scsi && (q & RomQuirkVendorSpeed) ? 0x82B : rom.RomReadSpeedBits;
    info->capsA = ((q & RomQuirkInfoFlagB) ? 0x44000000u : 0x40000000u) | ((q & RomQuirkReadsDvd) ? 0x40000u : 0);
    DWORD caps = rom.RomCapabilityFlags | 0x1000 | 0x8010000;
    if (q & RomQuirkCdText) caps |= 0x200000;
    if (scsi && (q & RomQuirkVendorSpeed)) caps |= 0x20000;
    if (scsi && (q & RomQuirkInfoFlagA)) caps |= 0x1000000;
    info->capsB = caps;
    info->capsC = (q & RomQuirkReadsDvdRam) ? 0x40 : 0;
    info->capsD = (rom.RomBdFlags & 1) ? 0x10 : 0;
    return 0;
}

DWORD DrvSetSpeedRom(DrvSffContext* ctx, DWORD speedBit) {
    if (speedBit == kRomSpeedUnchanged) return 0;
    const RomDriveState& rom = Rom(ctx);
    if (Scsi(ctx)) {
        if (rom.RomQuirkFlags & RomQuirkVendorSpeed) {
            BYTE page[16];
            if (!ReadVendorPage(ctx, page)) return 0;
            page[14] = speedBit == 0x1 ? 0 : speedBit == 0x2 ? 1 : speedBit == 0x8 ? 2 : speedBit == 0x20 ? 3 : 255;
            ScsiModeSelect6(&ctx->command, 0x10, 16, page);
            return 0;
        }
        const WORD s = SpeedOfBit(speedBit, true);
        if (MmcSetCdSpeed(&ctx->command, s, 0) != 0) MmcSetCdSpeed(&ctx->command, s, 0xFFFF);
        return 0;
    }
    if (rom.RomQuirkFlags & RomQuirkNoSpeed) return 0;
    const WORD s = speedBit == rom.RomTopSpeedBit ? 0xFFFF : SpeedOfBit(speedBit, false);
    if (AtapiSetCdSpeed(&ctx->command, s, 0) != 0) AtapiSetCdSpeed(&ctx->command, s, 0xFFFF);
    return 0;
}

DWORD DrvSFFSetSpeedMax(DrvSffContext* ctx) {
    static const char kDrive[] = "BD-MLT SW-5582";
    if (std::strncmp(ctx->command.productIdRaw, kDrive, sizeof kDrive - 1) != 0) return 0;
    BYTE descriptor[28] = {};
    plat::PutBe32(descriptor + 4, 0);
    plat::PutBe32(descriptor + 8, 0xFFFFFFFF);
    plat::PutBe32(descriptor + 12, 0xFFFF);
    plat::PutBe32(descriptor + 16, 1000);
    plat::PutBe32(descriptor + 20, 0xFFFF);
    plat::PutBe32(descriptor + 24, 1000);
    return RomSetStreaming(&ctx->command, sizeof descriptor, descriptor);
}

DWORD DrvEjectRom(DrvSffContext* ctx) {
    if (Scsi(ctx)) {
        Rom(ctx).fullTocLength = 0;
        return ScsiStartStopUnit(&ctx->command, 2);
    }
    return AtapiStartStopUnit(&ctx->command, 0, 2);
}

DWORD DrvCtlEjectButtonRom(DrvSffContext* ctx, BYTE lock) {
    const RomDriveState& rom = Rom(ctx);
    if (rom.RomQuirkFlags & RomQuirkSlowMedia) return 0;
    if (!Scsi(ctx)) {
        if (!rom.lockSupported) return 0;
        if (lock) return AtapiPreventAllowMediumRemoval(&ctx->command, 1);
        AtapiPreventAllowMediumRemoval(&ctx->command, 2);
        return AtapiPreventAllowMediumRemoval(&ctx->command, 0);
    }
    if (rom.RomQuirkFlags & RomQuirkVendorLock) {
        BYTE page[16];
        if (ReadVendorPage(ctx, page)) {
            page[15] = lock ? static_cast<BYTE>(page[15] | 4) : 0;
            ScsiModeSelect6(&ctx->command, 0x10, 16, page);
        }
    }
    if (!lock) ScsiPreventAllowRemoval(&ctx->command, 2);
    return ScsiPreventAllowRemoval(&ctx->command, lock);
}
