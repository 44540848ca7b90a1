// mmccdr: the MMC drive driver build for SCSI CD-R/RW writers and two early DVD recorders,
// a profile of the shared MMC core (drivers/mmc/core): its own model rows (type codes 0 to
// 34, 35 for a drive it does not know), command templates with the real CDB lengths, its
// capability table and speed rules, and the changer and audio-play operations only this
// build serves.
#pragma once

#include "drivers/mmc/core/sff_driver.h"

// ---- Build profile ------------------------------------------------------------------------------

namespace mmccdr {

constexpr DWORD kUnknownType = 35;       // a drive none of the model rows names
constexpr DWORD kDvdRecorderA = 31;      // the build's two DVD recorders
constexpr DWORD kDvdRecorderB = 34;

// The model rows (74), in table order.
extern const SffCdModelRow kModels[];
extern const size_t kModelCount;

// The command templates: the core's rows by SffTemplateId with the lengths this build sends,
// and the rows of the commands only this build sends.
extern const SffCommandTemplate kTemplates[kTplCount];
enum OwnTemplateId { kOwnRezero, kOwnPlayAudio12, kOwnPauseResume, kOwnLoadUnload, kOwnMechanismStatus,
                     kOwnCount };
extern const SffCommandTemplate kOwnTemplates[kOwnCount];

// The DVD parameter rows of the two DVD recorders (type 34 first, then 31): type code,
// streaming flag, read speed, six groups of a count and up to four speeds.
extern const SffDvdParamView8 kDvdRows[];
extern const size_t kDvdRowCount;
const SffDvdParamView8* FindDvdRow(DWORD driveType);
constexpr DWORD kDvdGroupRoom = 4;  // speeds one group of a row holds

// The profile with the given alias module (the one holding FakeGetName at ordinal 4).
SffDriverProfile MakeProfile(const char* aliasModule);
constexpr const char* kAliasModule = "phantomdrive.drv";

// ---- Product and revision tests (characters counted from 0) --------------------------------

inline char ProductChar(const DrvSffContext* ctx, size_t k) { return k < 16 ? ctx->productId[k] : '\0'; }
inline char RevisionChar(const DrvSffContext* ctx, size_t k) { return k < 4 ? ctx->command.revision[k] : '\0'; }
// Revision character 0 above "1", or character 2 above "0", or character 3 at or above `letter`.
bool RevisionOk(const DrvSffContext* ctx, char letter);

// ---- Command layer --------------------------------------------------------------------------

DWORD SffCmdRezeroUnit(SffCommandBlock* block, BYTE byte5);
// PLAY AUDIO(10), or PLAY AUDIO(12) for a length above FFFFh.
DWORD SffCmdPlayAudio(SffCommandBlock* block, DWORD start, DWORD length);
DWORD SffCmdPlayAudio12(SffCommandBlock* block, DWORD start, DWORD length);
DWORD SffCmdPauseResume(SffCommandBlock* block, BYTE resume);
DWORD SffCmdLoadUnloadCd(SffCommandBlock* block, BYTE immediate, BYTE loUnloStart, BYTE slot);
DWORD SffCmdMechanismStatus(SffCommandBlock* block, BYTE* data, WORD length);

// MODE SELECT(10) of a parameter list in the 6-byte form (type 34): 1003 when no buffer.
DWORD SffModeSelectAs10(DrvSffContext* ctx, const BYTE* list, DWORD length);
// Writes a mode parameter list in the 6-byte form: MODE SELECT(6) with PF, or for type 34
// through SffModeSelectAs10. Every mode page this build writes goes through here.
DWORD SffWriteModePage(DrvSffContext* ctx, BYTE* list, BYTE length);

// ---- Capabilities and speeds ---------------------------------------------------------------

DWORD FillDriveInfo(DrvSffContext* ctx, SffDriveInfo3* record);
bool SffIsAudioMasterDrive(const DrvSffContext* ctx);
// The two kB/s speeds a speed code sends (without the SET CD SPEED); table A, B or the
// base speeds with their adjustments.
struct SpeedPair {
    WORD read;
    WORD write;
    bool cav;     // table B: sent with SffCmdSetCdSpeedCav
    DWORD clv;    // its constant-linear-velocity argument
};
DWORD SpeedsForCode(DrvSffContext* ctx, DWORD code, SpeedPair* out);
DWORD SffProbeSlowSpeed(DrvSffContext* ctx, DWORD code);
DWORD SffProbeWriteSpeed(DrvSffContext* ctx, DWORD code);
DWORD SffBuildWriteSpeedSet(DrvSffContext* ctx, DWORD* set);
DWORD SffMatchMediaTable(DrvSffContext* ctx, DWORD code);
// Whether the medium in the drive is rewritable; the result of the medium read.
DWORD ReadMediumRewritable(DrvSffContext* ctx, bool* rewritable);
DWORD SffSetDvdStreaming(DrvSffContext* ctx, DWORD speed, DWORD start, DWORD end);
// Link mode of the write-parameters step (feature word bit 80000000h).
DWORD SffSetLinkMode(DrvSffContext* ctx, DWORD protection, DWORD testWriteOff);
enum class LinkEvent { Track, TaoSession, DaoSession };
DWORD SffUpdateLinkCounter(DrvSffContext* ctx, LinkEvent event);
DWORD SffApplyVariRec(DrvSffContext* ctx);

}  // namespace mmccdr

// ---- Operations of this build by ordinal -----------------------------------------------------

DWORD DrvMMCInit(DrvSffContext* ctx);                                                  // 2
DWORD DrvMMCGetIOBlockSize(DrvSffContext* ctx, WORD* size);                             // 17
DWORD DrvMMCSetIOBlockSize(DrvSffContext* ctx, WORD size);                              // 18
DWORD DrvMMCSetSpeed(DrvSffContext* ctx, DWORD code);                                   // 19
DWORD DrvMMCGetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message,
                         char* advice);                                                 // 24
DWORD DrvMMCGetDriveInfo3(DrvSffContext* ctx, SffDriveInfo3* record);                   // 47
DWORD DrvMMCMediaAdaptability(DrvSffContext* ctx, DWORD code, DWORD* out);              // 53
DWORD DrvMMC_CHGGetPrevSlot(DrvSffContext* ctx, WORD* slot);                            // 67
DWORD DrvMMC_CHGMagazineReady(DrvSffContext* ctx, WORD* ready);                         // 68
DWORD DrvMMC_CHGSlotInOut(DrvSffContext* ctx, int slot, int load);                      // 69
DWORD DrvMMC_CHGSlotMove(DrvSffContext* ctx, int slot);                                 // 70
DWORD DrvMMCPlay(DrvSffContext* ctx, DWORD start, DWORD length);                        // 71
DWORD DrvMMCStop(DrvSffContext* ctx);                                                   // 72
DWORD DrvMMCPauseResume(DrvSffContext* ctx, int resume);                                // 73
DWORD DrvMMCCurrentPos(DrvSffContext* ctx, BYTE* track, BYTE* minute, BYTE* second, BYTE* frame,
                       BYTE* audioStatus);                                              // 74
DWORD DrvMMCJustLinkCounter(DrvSffContext* ctx, DWORD* count);                         // 78
DWORD DrvMMCIsBufferUnderRun(DrvSffContext* ctx, const SffErrorRecord* record, DWORD* flag);  // 79
DWORD DrvMMCSetCDSpeedOPC(DrvSffContext* ctx, DWORD value);                             // 80
DWORD DrvMMCGetBUEFImage(DrvSffContext* ctx);                                           // 88
DWORD DrvMMCMediaAdaptabilityDVD(DrvSffContext* ctx, DWORD speed, DWORD* out);          // 122
DWORD DrvMMCSetDVDCurPerf(DrvSffContext* ctx, DWORD speed);                             // 124
DWORD DrvMMCGetDVDCurPerf(DrvSffContext* ctx);                                          // 125
DWORD DrvMMCAdvAudioMASTERSpeed(DrvSffContext* ctx, DWORD* out);                        // 127
DWORD DrvMMCGetCapability(DrvSffContext* ctx, DWORD length, BYTE* buffer);              // 153
