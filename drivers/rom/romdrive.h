// romdrive: the drive driver the recording library binds for every reading drive. Its
// operations take the library's drive context first; all per-drive state lives in the
// context's driver-private area (RomDriveState), so one loaded copy serves many drives.
#pragma once

#include "drivers/core/sff_context.h"
#include "drivers/core/sff_records.h"

// RomQuirkFlags bits.
enum : DWORD {
    RomQuirkSubQEndScan = 0x1,
    RomQuirkReadCddaD4 = 0x100,
    RomQuirkEndScanReadCd = 0x200,
    RomQuirkEndScanD8 = 0x400,
    RomQuirkBcdTrackNumbers = 0x800,
    RomQuirkKme = 0x1000,
    RomQuirkReadCddaReadCd = 0x2000,
    RomQuirkAtapiCdReads = 0x4000,
    RomQuirkRawMode2 = 0x10000,
    RomQuirkVendorPage31 = 0x20000,
    RomQuirkSlowMedia = 0x40000,
    RomQuirkVendorSpeed = 0x80000,
    RomQuirkCdText = 0x100000,
    RomQuirkMmcTrackInfo = 0x200000,
    RomQuirkInfoFlagA = 0x400000,
    RomQuirkVendorLock = 0x800000,
    RomQuirkNoSpeed = 0x1000000,
    RomQuirkDirectCdText = 0x2000000,
    RomQuirkFirstReadTwice = 0x4000000,
    RomQuirkLongSessionInfo = 0x8000000,
    RomQuirkInfoFlagB = 0x10000000,
    RomQuirkReadsDvd = 0x20000000,
    RomQuirkReadsDvdRam = 0x40000000,
};

enum : DWORD { kRomPathAtapi = 0, kRomPathScsi = 1 };
inline constexpr DWORD kRomVendorUnlisted = 99;
inline constexpr DWORD kRomSpeedUnchanged = 254;

inline RomDriveState& Rom(DrvSffContext* ctx) { return ctx->driverPrivate.rom; }

// One row of the vendor table (16 bytes) and of a product list (17 bytes).
struct RomVendorRow {
    DWORD index;
    char name[12];
};
static_assert(sizeof(RomVendorRow) == 16);
struct RomProductRow {
    char name[17];
};
static_assert(sizeof(RomProductRow) == 17);
extern const RomVendorRow RomVendorTable[26];

// ---- Entry, identification and capability probe ----
DWORD DrvInitRom(DrvSffContext* ctx);
DWORD DrvReadyRom(DrvSffContext* ctx);

// The driver's own builders (data in unless noted; unit bytes).
DWORD RomGetConfiguration(SffCommandBlock* block, BYTE rt, WORD feature, WORD length, void* buffer);
DWORD RomGetConfiguration10(SffCommandBlock* block, BYTE rt, WORD feature, WORD length, void* buffer);
DWORD RomReadDiscStructure(SffCommandBlock* block, DWORD address, BYTE layer, BYTE format, WORD length, BYTE agid,
                           void* buffer);
DWORD RomReadFormatCapacities(SffCommandBlock* block, WORD length, void* buffer);
// Data out: the parameter list.
DWORD RomSetStreaming(SffCommandBlock* block, WORD length, void* buffer);

// ---- Drive information, speed, eject and tray lock ----
DWORD DrvGetDriveInfo3Rom(DrvSffContext* ctx, SffDriveInfo3* info);
DWORD DrvSetSpeedRom(DrvSffContext* ctx, DWORD speedBit);
DWORD DrvSFFSetSpeedMax(DrvSffContext* ctx);
DWORD DrvEjectRom(DrvSffContext* ctx);
DWORD DrvCtlEjectButtonRom(DrvSffContext* ctx, BYTE lock);

// ---- Medium profile and disc structures ----
DWORD RomGetProfile(DrvSffContext* ctx, WORD* profile);
DWORD RomGetProfile10(DrvSffContext* ctx, WORD* profile);
DWORD RomReadDiscInfoRetry(DrvSffContext* ctx, WORD length, void* buffer);
DWORD RomReadTrackInfoRetry(DrvSffContext* ctx, BYTE addressType, DWORD address, WORD length, void* buffer);
DWORD Drv_GetProfile(DrvSffContext* ctx, WORD* profile);
DWORD Drv_IsDVD(DrvSffContext* ctx, int* flag);
DWORD DrvSFFIsBD(DrvSffContext* ctx, int* flag);
DWORD DrvSFFIsHDDVD(DrvSffContext* ctx, int* flag);
DWORD Drv_GetCSS(DrvSffContext* ctx);
DWORD Drv_GetCapacity(DrvSffContext* ctx, int* blocks);
DWORD DrvGetBCA(DrvSffContext* ctx, BYTE* buffer, int* length);
DWORD Drv_IsDDCD(DrvSffContext* ctx, int* flag);
