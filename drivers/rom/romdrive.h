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
// An operation called with arguments it cannot serve (block size, buffer, track number).
inline constexpr DWORD kRomErrBadArgument = 1009;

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

// ---- Block reads and seek ----
// Layout codes 17 to 20 and 33 to 36: Mode 2 (XA) tracks.
bool RomIsMode2Layout(DWORD layout);
DWORD RomSetBlockSize(DrvSffContext* ctx, DWORD size);
DWORD RomSetDensity(DrvSffContext* ctx, DWORD size, DWORD layout);
DWORD GetCurrentBlockSize(DrvSffContext* ctx, DWORD* size);
// The whole-frame CD read of the ATAPI form (open, read, close), also used by the track
// information and the copy-permission check.
DWORD RomAtapiCdRead(DrvSffContext* ctx, DWORD op, DWORD address, DWORD count, BYTE* buffer, DWORD hostSize,
                     DWORD layout);
// The library passes the count and the block size as 16-bit values.
// The 2048-byte block read of DVD and BD media (READ(10) of the form given).
DWORD RomDvdBlockRead(DrvSffContext* ctx, bool atapi, DWORD op, DWORD address, DWORD count, BYTE* buffer,
                      DWORD hostSize);
DWORD DrvReadExRom(DrvSffContext* ctx, DWORD op, DWORD address, WORD count, BYTE* buffer, WORD hostSize,
                   DWORD layout);
DWORD DrvSeekRom(DrvSffContext* ctx, DWORD address);

// ---- Audio reads ----
DWORD RomReadCddaD4(SffCommandBlock* block, DWORD address, DWORD count, void* buffer);
DWORD RomSetVendorPage31(DrvSffContext* ctx, int subChannel);
DWORD DrvReadCDDARom(DrvSffContext* ctx, DWORD op, DWORD address, WORD count, BYTE* buffer);

// ---- CD table of contents and CD information ----
DWORD DrvGetNumSessionRom(DrvSffContext* ctx, WORD* count);
DWORD DrvGetNumTrackRom(DrvSffContext* ctx, WORD* count);
DWORD DrvGetFirstTrackNoRom(DrvSffContext* ctx, WORD* first, WORD* last);
// size: in, the buffer's size; without a buffer, out, the size the CD-Text needs.
DWORD DrvGetCDText(DrvSffContext* ctx, BYTE* buffer, DWORD* size);
// The whole full TOC (READ TOC format 2); the caller frees *buffer with free().
DWORD RomReadFullToc(DrvSffContext* ctx, DWORD* length, BYTE** buffer);
DWORD RomSessionTracks(DrvSffContext* ctx, DWORD session, DWORD* first, DWORD* last);
DWORD RomSessionOfTrack(DrvSffContext* ctx, DWORD track, DWORD* session);
DWORD RomGetCdTrackInfo(DrvSffContext* ctx, DWORD track, SffTrackInfo3* record);
DWORD RomGetCdMediaInfo(DrvSffContext* ctx, SffMediaInfo3* record);

// ---- Track and medium information ----
DWORD DrvGetTrackInfo3Rom(DrvSffContext* ctx, DWORD track, SffTrackInfo3* record);
DWORD DrvGetMediaInfo3Rom(DrvSffContext* ctx, SffMediaInfo3* record);
// Partition end + 1 of the UDF volume whose anchor lies at base + 256; revision (when asked)
// from the implementation use descriptor. False when there is no valid volume.
bool RomScanUdfVolume(DrvSffContext* ctx, bool atapi, DWORD base, DWORD* end, WORD* revision);
// The tag identifier of a valid 512-byte descriptor tag with CRC, else 0.
WORD RomCheckUdfTag(const BYTE* descriptor);
DWORD RomRound16(DWORD length);
DWORD RomRound16Plus1(DWORD length);

// ---- Real track length ----
DWORD DrvGetRealTrackLengthRom(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length);

// ---- Changer, copy permission, pass-through and error texts ----
DWORD Drv_CHGGetPrevSlot(DrvSffContext* ctx, WORD* slot);
DWORD Drv_CHGMagazineReady(DrvSffContext* ctx, WORD* ready);
DWORD Drv_CHGSlotInOut(DrvSffContext* ctx, DWORD slot, DWORD load);
DWORD Drv_CHGSlotMove(DrvSffContext* ctx, DWORD slot);
DWORD Drv_GetCopyPermit(DrvSffContext* ctx, DWORD address, DWORD* permit);
DWORD Drv_Command(DrvSffContext* ctx, const BYTE* command, WORD length, DWORD direction, void* buffer,
                  DWORD byteCount);
DWORD DrvGetErrMsgStrRom(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice);
