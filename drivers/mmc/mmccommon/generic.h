// mmccommon, the generic MMC drive driver: the MMC core under a profile without model rows,
// drive types or settings file. What a drive can do comes from the drive itself (capabilities
// page, profile list, features) at opening; the operations that differ from the core's live
// here, in namespace mmccommon, and are exported under the interface names by ordinal.
#pragma once

#include "drivers/core/sff_context.h"
#include "drivers/core/sff_records.h"
#include "drivers/mmc/core/sff_driver.h"

namespace mmccommon {

// The general options (ordinals 132, 133, 151): three words owned by the caller.
struct GenOptionRecord {
    DWORD extraCapBits;  // 0: non-zero starts the second capability word with 200000h and 400000h
    DWORD leadInRun32;   // 1: disc-at-once lead-in R-W data is written 32 blocks at a time
    DWORD useCueSheet;   // 2: disc-at-once CD goes through SEND CUE SHEET (else the raw writer)
};
static_assert(sizeof(GenOptionRecord) == 12);

// Per-drive state of this build, kept in the driver-private area of the context (zero when
// the library creates the context).
struct GenericDriveState {
    DWORD writeSpeedBit;  // speed bit of the drive's maximum write speed
    DWORD readSpeedBit;   // speed bit of the drive's maximum read speed
    DWORD capWord1, capWord2, capWord3, capWord4;
    GenOptionRecord options;
    DWORD bdPerformance;  // kB/s for BD-R and BD-RE writing
};
static_assert(sizeof(GenericDriveState) <= sizeof(DrvSffContext::DriverPrivate));
GenericDriveState& State(DrvSffContext* ctx);

// ---- Capability discovery and opening ----------------------------------------------------

DWORD SffSpeedToBit(DWORD kBps);
DWORD SffWaitReadyAtOpen(DrvSffContext* ctx, int tries);
// The profile list's low bytes; see the opening's description in discovery.cpp. With a list,
// `count` holds its room on entry and the entries copied on return.
DWORD SffReadProfileList(DrvSffContext* ctx, BYTE* list, DWORD* count);
DWORD SffListHasByte(const BYTE* list, DWORD length, DWORD value);
DWORD SffHasPage30Link(DrvSffContext* ctx);
DWORD SffHasDvdMinusWrite(DrvSffContext* ctx);
DWORD SffCanWriteDvdPlusRW(DrvSffContext* ctx);
DWORD SffBdReadClassFlag(DrvSffContext* ctx);
DWORD SffBdWriteClassFlag(DrvSffContext* ctx);
DWORD SffBdWriteHeaderFlag(DrvSffContext* ctx);
DWORD SffHdDvdReadFlag(DrvSffContext* ctx);
DWORD SffBdWriteSvnrFlag(DrvSffContext* ctx);
DWORD SffDiscoverCapabilities(DrvSffContext* ctx);

DWORD DrvSFFInit(DrvSffContext* ctx);
DWORD DrvSFFGetDriveInfo3(DrvSffContext* ctx, SffDriveInfo3* record);
DWORD DrvSFFGetDriveInfo(DrvSffContext* ctx, SffDriveInfo* record);

DWORD DrvSFFSetGenOption(DrvSffContext* ctx, const GenOptionRecord* options);
DWORD DrvSFFGetGenOption(DrvSffContext* ctx, GenOptionRecord* options);
DWORD DrvSFFGetDefOption(DrvSffContext* ctx, GenOptionRecord* options);

// ---- Media families and write speeds ----------------------------------------------------

DWORD SffGetCapableOption(DrvSffContext* ctx);
DWORD DrvSFFIsPacketDVD(DrvSffContext* ctx, WORD* out);
DWORD DrvSFFIsPacketBD(DrvSffContext* ctx, WORD* out);
DWORD DrvSFFGetFixWriteLen(DrvSffContext* ctx, DWORD* length);
DWORD DrvSFFSetSpeed(DrvSffContext* ctx, DWORD speedBit);
DWORD SffProbeWriteSpeed2(DrvSffContext* ctx, DWORD speedBit);
DWORD SffProbeSupportedSpeeds(DrvSffContext* ctx);
DWORD DrvSFFGetDriveSupportSpeed(DrvSffContext* ctx, DWORD* writeSpeeds, DWORD* readSpeeds);
DWORD SffGetWriteSpeedMask(DrvSffContext* ctx, DWORD* mask);
DWORD DrvSFFMediaAdaptability(DrvSffContext* ctx, DWORD speed, DWORD* out);
DWORD DrvSFFGetDVDPerfNum(DrvSffContext* ctx, DWORD* count);
DWORD DrvSFFGetDVDPerf(DrvSffContext* ctx, DWORD index, DWORD* out);
DWORD DrvSFFSetDVDPerf(DrvSffContext* ctx, DWORD speed);
DWORD DrvSFFSetBDPerf(DrvSffContext* ctx, DWORD speed);
DWORD DrvSFFMediaAdaptabilityAny(DrvSffContext* ctx, DWORD speed, DWORD* out);  // 122, 175, 184
DWORD DrvSFFMediaTypeAdaptability(DrvSffContext* ctx, DWORD* suits);             // 89
DWORD DrvSFFGetBUEFImage(DrvSffContext* ctx);                                    // 88
DWORD DrvSFFNothingFP(DrvSffContext* ctx);                                       // 144, 147
// The SET STREAMING forms (28-byte descriptor, read size 65535, read and write time 1000).
DWORD SffSetStreamingForMedia(DrvSffContext* ctx, DWORD performance, DWORD start, DWORD end);
DWORD SffSetStreamingMax(DrvSffContext* ctx, DWORD start, DWORD end);
DWORD SffSetStreamingHdDvd(DrvSffContext* ctx, DWORD performance, DWORD start, DWORD end);
DWORD SffSetStreamingBd(DrvSffContext* ctx, DWORD performance, DWORD start, DWORD end);

// ---- Information operations ---------------------------------------------------------------

DWORD SffReadDiscInfo(DrvSffContext* ctx, WORD length, BYTE* buffer);
DWORD SffReadTrackInfo(DrvSffContext* ctx, BYTE addressType, DWORD number, WORD length, BYTE* buffer);
DWORD DrvSFFGetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record);
DWORD DrvSFFGetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
// The first- and second-layout records (ordinals 12, 32, 13; 30 is ordinal 49 itself).
DWORD DrvSFFGetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record);
DWORD DrvSFFGetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record);
DWORD DrvSFFGetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record);
DWORD DrvSFFGetFreeArea(DrvSffContext* ctx, DWORD* blocks);
DWORD SffForceTaoParams(DrvSffContext* ctx, DWORD on, BYTE* saved);
DWORD DrvSFFGetFirstWriteAddress(DrvSffContext* ctx, DWORD* address);
DWORD SffGetDvdBlocks(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvSFFGetNumSession(DrvSffContext* ctx, WORD* count);
DWORD DrvSFFIsPacket(DrvSffContext* ctx, WORD* flag);
DWORD DrvSFFGetCDText(DrvSffContext* ctx, BYTE* buffer, WORD* length);
DWORD DrvSFFGetCopyPermit(DrvSffContext* ctx, DWORD address, DWORD* answer);
DWORD DrvSFFGetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* out);
DWORD DrvSFFReadDVDManufacture(DrvSffContext* ctx, BYTE* buffer);
DWORD DrvSFFGetAACS(DrvSffContext* ctx, BYTE* buffer, DWORD* length);
DWORD DrvSFFCtlEjectButton(DrvSffContext* ctx, DWORD lock);
DWORD DrvSFFGetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice);
// The message and advice ids of an error record (the table of DrvSFFGetErrMsgStr); false
// when the host adapter's own texts answer it.
bool SffErrorMessageIds(const SffErrorRecord* record, DWORD* messageId, DWORD* adviceId);

}  // namespace mmccommon
