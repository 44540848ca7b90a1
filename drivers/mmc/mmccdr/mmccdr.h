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

// ---- Writing -------------------------------------------------------------------------------

// A writing operation called in a writing state it does not take.
constexpr DWORD kWrongState = 1108;

// True when `rc` is a check condition whose sense matches (a negative field matches any).
bool SenseIs(const DrvSffContext* ctx, DWORD rc, int key, int asc, int ascq);

// The write parameters page as MODE SENSE(6) gives it: a 4-byte header, an 8-byte block
// descriptor and the page; 68 bytes for the drives with a 56-byte page, 64 for the others.
struct WritePage {
    BYTE list[68];
    BYTE length;
    BYTE* Page() { return list + 12; }
};
BYTE WritePageLength(DWORD driveType);
// Read and write with one more try 4 bytes shorter for types 3, 7, 21, 23 and 29.
DWORD ReadWritePage(DrvSffContext* ctx, WritePage* page);
DWORD WriteWritePage(DrvSffContext* ctx, WritePage* page);
DWORD SffSetupSessionWriteParams(DrvSffContext* ctx, bool flush);
DWORD SffSetupTrackWriteParams(DrvSffContext* ctx, int index);
// Leaves the page set for a test write until the next write parameters.
DWORD SffResetWriteParams(DrvSffContext* ctx);
// Waits until the drive is idle: mode 0 after a track, 1 after a session, 2 after blanking
// (no loop callback). Bounded by kSffWaitMaxPasses polls; the last answer is the result.
DWORD SffWaitDriveIdle(DrvSffContext* ctx, DWORD mode);
DWORD SffCycleTray(DrvSffContext* ctx);
DWORD SffReloadChangerSlot(DrvSffContext* ctx);

struct StartAddresses {
    DWORD leadInTime;    // ATIP start time of the lead-in, in blocks
    LONG leadInStart;
    DWORD leadInLength;
    LONG nextWritable;
    LONG firstCue;       // the first address of the cue sheet
};
DWORD SffReadStartAddresses(DrvSffContext* ctx, StartAddresses* out);
// Entries (8 bytes each) the cue sheet of the session's track table holds.
DWORD SffCueSheetEntries(const DrvSffContext* ctx);
// Builds the cue sheet from `start` into `sheet`; returns the entries written.
DWORD SffBuildCueSheet(const DrvSffContext* ctx, LONG start, bool cdText, BYTE* sheet);
DWORD SffWriteCdTextLeadIn(DrvSffContext* ctx);

// ---- DVD path of the two DVD recorders ---------------------------------------------------

bool IsDvdRecorderWithDvd(DrvSffContext* ctx);
DWORD SffWaitDvd(DrvSffContext* ctx);
DWORD SffSetupDvdWriteParams(DrvSffContext* ctx);
DWORD SffSetupDvdIncrementalParams(DrvSffContext* ctx);
DWORD SffDvdNextWritableAddress(DrvSffContext* ctx, DWORD* out);
DWORD SffDvdStartSession(DrvSffContext* ctx);
DWORD SffDvdNewTrack(DrvSffContext* ctx);
DWORD SffDvdWriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD SffDvdEndTrack(DrvSffContext* ctx);
DWORD SffDvdEndSession(DrvSffContext* ctx);
DWORD SffDvdRecover(DrvSffContext* ctx);
// Reads 2048-byte DVD blocks; for a caller's 2352-byte sectors each block goes to offset 16
// of its slot, the rest of the slot zeros.
DWORD SffDvdReadBlocks(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer,
                       DWORD sectorSize);

// The DVD medium and track records of the DVD recorders, and the end of the UDF volume
// recorded at a track's start (0 when none is found).
DWORD SffDvdMediaInfo(DrvSffContext* ctx, SffMediaInfo3* record);
DWORD SffDvdTrackInfo(DrvSffContext* ctx, DWORD track, SffTrackInfo3* record);
DWORD SffUdfTrackEnd(DrvSffContext* ctx, DWORD start);

// ---- Recovery, blanking, repair --------------------------------------------------------------

DWORD SffCloseTrackAfterRecovery(DrvSffContext* ctx);
DWORD SffSetBlankSpeed(DrvSffContext* ctx);
DWORD SffPrepareBlankParams(DrvSffContext* ctx);
// Repair state: 1 damaged track, 2 incomplete session, 4 blank, 8 nothing to repair.
DWORD SffReadRepairState(DrvSffContext* ctx, DWORD* state, BYTE* info, BYTE* track);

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

DWORD DrvMMCStartSession(DrvSffContext* ctx);                                           // 5
DWORD DrvMMCWriteNewTrack(DrvSffContext* ctx);                                          // 6
DWORD DrvMMCWriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data);                 // 7
DWORD DrvMMCEndTrack(DrvSffContext* ctx);                                               // 8
DWORD DrvMMCEndSession(DrvSffContext* ctx);                                             // 9
DWORD DrvMMCGetAllArea(DrvSffContext* ctx, DWORD* blocks);                              // 10
DWORD DrvMMCGetFreeArea(DrvSffContext* ctx, DWORD* blocks);                             // 11
DWORD DrvMMCGetNumSession(DrvSffContext* ctx, WORD* count);                             // 14
DWORD DrvMMCGetNumTrack(DrvSffContext* ctx, WORD* count);                               // 15
DWORD DrvMMCGetFirstWriteAddress(DrvSffContext* ctx, int* address);                     // 20
DWORD DrvMMCRecover(DrvSffContext* ctx);                                                // 21
DWORD DrvMMCEject(DrvSffContext* ctx);                                                  // 22
DWORD DrvMMCCtlEjectButton(DrvSffContext* ctx, DWORD lock);                             // 23
DWORD DrvMMCGetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last);               // 25
DWORD DrvMMCVerify(DrvSffContext* ctx, DWORD address, DWORD count);                     // 34
DWORD DrvMMCStartSessionDO(DrvSffContext* ctx);                                         // 38
DWORD DrvMMCWriteNewTrackDO(DrvSffContext* ctx);                                        // 39
DWORD DrvMMCWriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data);               // 40
DWORD DrvMMCEndTrackDO(DrvSffContext* ctx);                                             // 41
DWORD DrvMMCEndSessionDO(DrvSffContext* ctx);                                           // 42
DWORD DrvMMCReadEx(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer,
                   DWORD blockSize, DWORD layout);                                      // 45
DWORD DrvMMCBlank(DrvSffContext* ctx, DWORD type, DWORD address);                       // 46
DWORD DrvMMCGetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record);                   // 48
DWORD DrvMMCGetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);       // 49
DWORD DrvMMCLoad(DrvSffContext* ctx);                                                   // 51
DWORD DrvMMCMediaRepair(DrvSffContext* ctx);                                            // 57
DWORD DrvMMCIsRW(DrvSffContext* ctx, WORD* out);                                        // 66
DWORD DrvMMCOpenTrayBeforeVerify(DrvSffContext* ctx);                                   // 90
DWORD DrvMMCIsDVD(DrvSffContext* ctx, DWORD* out);                                      // 92
DWORD DrvMMCGetProfile(DrvSffContext* ctx, WORD* out);                                  // 95
DWORD DrvMMCFlushTao(DrvSffContext* ctx);                                               // 100
DWORD DrvMMCGetCapacity(DrvSffContext* ctx, DWORD* out);                                // 123
DWORD DrvMMCIsPacketDVD(DrvSffContext* ctx, WORD* out);                                 // 131
DWORD DrvMMCGetFreeAreaDVDmR(DrvSffContext* ctx, DWORD* blocks);                        // 136
DWORD DrvMMCGetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record);                     // 12
DWORD DrvMMCGetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record);         // 13
DWORD DrvMMCReadCDDA(DrvSffContext* ctx, DWORD phase, DWORD address, WORD count, BYTE* buffer);  // 26
DWORD DrvMMCGetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);       // 30
DWORD DrvMMCGetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record);                   // 32
DWORD DrvMMCIsPacket(DrvSffContext* ctx, WORD* flag);                                   // 64
DWORD DrvMMCGetCDText(DrvSffContext* ctx, BYTE* buffer, WORD* length);                  // 65
DWORD DrvMMCGetATIP(DrvSffContext* ctx, WORD length, BYTE* buffer);                     // 77
DWORD DrvMMCReadDVDManufacture(DrvSffContext* ctx, BYTE* out);                          // 141
DWORD DrvMMCGetRealTrackLength(DrvSffContext* ctx, DWORD track, DWORD kind, DWORD start, DWORD end,
                               DWORD* length);                                          // 55
DWORD DrvMMCGetCopyPermit(DrvSffContext* ctx, DWORD address, DWORD* permit);            // 76
DWORD DrvMMCGetTatooArea(DrvSffContext* ctx, DWORD* first, DWORD* last);                // 110
DWORD DrvMMCWriteTatoo(DrvSffContext* ctx, const BYTE* image);                          // 111
DWORD DrvMMCWriteTatooWait(DrvSffContext* ctx, DWORD* done);                            // 126
DWORD DrvMMCGetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks);                     // 43
DWORD DrvMMCMediaCheck(DrvSffContext* ctx, DWORD* flags);                               // 56
DWORD DrvMMCIsTao(DrvSffContext* ctx, DWORD* blocks);                                   // 101
DWORD DrvMMCDiagnostic(DrvSffContext* ctx, BYTE* out);                                  // 54
