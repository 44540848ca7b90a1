// The Y3 command set: the Yamaha writers that answer the MMC information and writing
// commands (disc and track information, write parameters page 05h, cue sheet, close
// track/session, SET CD SPEED). Shared by wrdrv_y3 and, under the Y3 prefix, by
// wrdrv_y3b and wrdrv_y4; each plug-in supplies its profile as legacy::g_PluginProfile.
#pragma once

#include "drivers/core/sff_records.h"
#include "drivers/legacy/frame/legacy_frame.h"

namespace legacy {
// The profile of the plug-in that links the set (defined by the plug-in).
extern const Profile g_PluginProfile;
// The Y3 sense-key table.
extern const SenseRule kY3SenseRules[];
extern const size_t kY3SenseRuleCount;
}  // namespace legacy

DWORD DrvY3Init(DrvSffContext* ctx);
DWORD DrvY3GetDriveInfo(DrvSffContext* ctx, BYTE* record);
DWORD DrvY3Ready(DrvSffContext* ctx);
DWORD DrvY3StartSession(DrvSffContext* ctx);
DWORD DrvY3WriteNewTrack(DrvSffContext* ctx);
DWORD DrvY3WriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD DrvY3EndTrack(DrvSffContext* ctx);
DWORD DrvY3EndSession(DrvSffContext* ctx);
DWORD DrvY3GetAllArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvY3GetFreeArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvY3GetNumSession(DrvSffContext* ctx, WORD* count);
DWORD DrvY3GetNumTrack(DrvSffContext* ctx, WORD* count);
DWORD DrvY3Read(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer);
DWORD DrvY3GetIOBlockSize(DrvSffContext* ctx, WORD* size);
DWORD DrvY3SetIOBlockSize(DrvSffContext* ctx, WORD size);
DWORD DrvY3SetSpeed(DrvSffContext* ctx, DWORD speedCode);
DWORD DrvY3GetFirstWriteAddress(DrvSffContext* ctx, DWORD* address);
DWORD DrvY3Recover(DrvSffContext* ctx);
DWORD DrvY3Eject(DrvSffContext* ctx);
DWORD DrvY3CtlEjectButton(DrvSffContext* ctx, DWORD lock);
DWORD DrvY3GetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice);
DWORD DrvY3GetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last);
DWORD DrvY3ReadCDDA(DrvSffContext* ctx, DWORD type, DWORD address, WORD count, BYTE* buffer);
DWORD DrvY3Verify(DrvSffContext* ctx, DWORD address, DWORD count);
DWORD DrvDoDiagnostic(DrvSffContext* ctx);
DWORD DrvY3GetDriveSupportSpeed(DrvSffContext* ctx, DWORD* writeSpeeds, DWORD* readSpeeds);
DWORD DrvY3StartSessionDO(DrvSffContext* ctx);
DWORD DrvY3WriteNewTrackDO(DrvSffContext* ctx);
DWORD DrvY3WriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD DrvY3EndTrackDO(DrvSffContext* ctx);
DWORD DrvY3EndSessionDO(DrvSffContext* ctx);
DWORD DrvY3GetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvGetBuffSize(DrvSffContext* ctx, DWORD* size);
DWORD DrvY3GetDriveInfo3(DrvSffContext* ctx, BYTE* record);
DWORD DrvY3Diagnostic(DrvSffContext* ctx, BYTE* out);
DWORD DrvY3GetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length);
DWORD DrvY3MediaCheck(DrvSffContext* ctx, DWORD* flags);
DWORD DrvY3MediaRepair(DrvSffContext* ctx);
DWORD DrvY3IsPacket(DrvSffContext* ctx, WORD* out);
DWORD DrvY3IsRW(DrvSffContext* ctx, WORD* out);

// The audio scan of the real track length: the last block of the track whose Q sub-channel
// names the track with a non-zero index, searched backwards in windows of 80 blocks.
DWORD Y3FindTrackEndBySubcode(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length);
// The disc-at-once cue sheet of the session parameters into `sheet` (1800 bytes); its length
// in bytes, 0 with 1001 in *rc for a track mode the set cannot write or a sheet too long.
DWORD Y3BuildCueSheet(DrvSffContext* ctx, BYTE* sheet, DWORD* rc);

// The CRW4260's additions: BLANK (A1h) of a type at an address, without a wait; and the
// medium kind a write may use: 2 on an erasable disc, else the kind asked for.
DWORD DrvY5Blank(DrvSffContext* ctx, DWORD type, DWORD address);
DWORD DrvY5MediaAdaptability(DrvSffContext* ctx, DWORD kind, DWORD* out);
// Its medium records also report whether the disc is erasable; its track records skip the
// ISRC.
DWORD DrvY5GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record);
DWORD DrvY5GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record);
DWORD DrvY5GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvY5GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);

// Medium and track records, the session record (first track of the last session and the
// catalogue number, in the first layout of the medium record) and the raw read.
DWORD DrvY3GetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record);
DWORD DrvY3GetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record);
DWORD DrvY3GetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record);
DWORD DrvY3GetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record);
DWORD DrvY3GetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvY3GetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvGetSessionInfo(DrvSffContext* ctx, SffMediaInfo* record);
// type 0 prepares (block size 2352, a raw buffer, the sub-header offset of the sub-mode),
// 1 reads into the caller's layout, 2 ends.
DWORD DrvY3ReadEx(DrvSffContext* ctx, DWORD type, DWORD address, DWORD count, BYTE* buffer, DWORD hostBlockSize,
                  DWORD subMode);
