// The MMC drive driver core: the command layer, start-up and identification, and the error
// texts, shared by every MMC driver build. A build is a small plug-in that links this core,
// names its profile (model table, alias look-up) and lists its exports by ordinal.
#pragma once

#include <cstddef>

#include "drivers/core/sff_context.h"

// ---- Build profile --------------------------------------------------------------------------

// One row of a build's model table: the start of an INQUIRY product identification (blanks
// at its end take part in the comparison) and the drive type code it gives.
struct SffCdModelRow {
    const char* pattern;
    DWORD driveType;
};

struct SffDriverProfile {
    const char* name;                 // "mmcdrive3"
    const SffCdModelRow* models;
    size_t modelCount;
    const char* aliasModule;          // module exporting FakeGetName (ordinal 4); null: none
    DWORD sixByteDriveType;           // drive type that takes 6-byte forms on a SCSI bus
};

// Defined once by each build.
const SffDriverProfile& SffActiveProfile();

// The model table of mmcdrive3 (also the base of the later MMC builds).
extern const SffCdModelRow kSffMmc3Models[];
extern const size_t kSffMmc3ModelCount;

// ---- Command templates ---------------------------------------------------------------------

// One row of the command template table, 16 bytes. The 6/12 and 10/12 rows carry 12 as their
// length and their short length in reserved[0]; the length is chosen per drive when the row
// is loaded (SffTemplate), the shared table is never written.
struct SffCommandTemplate {
    BYTE opcode;
    BYTE cdbLength;
    BYTE reserved[2];
    DWORD direction;
    DWORD unit;
    DWORD reserved2;
};
static_assert(sizeof(SffCommandTemplate) == 16);

// The drivers' shared name for a template row.
typedef SffCommandTemplate CommandDescriptor;

enum SffTemplateId {
    kTplTestUnitReady, kTplStartStopUnit, kTplStopPlayScan, kTplSeek, kTplRequestSense,
    kTplInquiry, kTplReadToc, kTplReadTocFormat, kTplReadSubChannel, kTplModeSense10,
    kTplModeSelect10, kTplModeSense6, kTplModeSelect6, kTplPlayAudio, kTplPreventAllow,
    kTplRead10, kTplReadCapacity, kTplReadCd, kTplWriteBuffer, kTplWriteBufferNoData,
    kTplReadBuffer, kTplBlank, kTplSendDiagnostic, kTplSetCdSpeed, kTplCloseTrackSession,
    kTplReadDiscInfo, kTplReadTrackInfo, kTplReserveTrack, kTplSendOpcInfo,
    kTplSendOpcInfoNoData, kTplSyncCache, kTplWrite10, kTplWrite12, kTplVerify10,
    kTplVerify12, kTplWriteVerify10, kTplSendCueSheet, kTplReadBufferCapacity,
    kTplFormatUnit, kTplFormatUnitDefault, kTplGetPerformance, kTplBlankAux,
    kTplReadDiscStructure, kTplSendDiscStructure, kTplSetStreaming, kTplGetConfiguration,
    kTplReadFormatCapacities, kTplVendorF0, kTplVendorE3, kTplVendorE9, kTplVendorED,
    kTplVendorF6In, kTplVendorF6, kTplVendorE4, kTplCount
};
extern const SffCommandTemplate kSffTemplates[kTplCount];

// The row as this drive sends it (6/12 and 10/12 rows get their length).
SffCommandTemplate SffTemplate(const SffCommandBlock* block, SffTemplateId id);

// ---- Command layer ----------------------------------------------------------------------

DWORD SffCmdSetupData(SffCommandBlock* block, const SffCommandTemplate& row, void* data, DWORD length);
DWORD SffCmdSetup(SffCommandBlock* block, const SffCommandTemplate& row);
DWORD SffCmdExecute(SffCommandBlock* block);
DWORD SffCmdRaw(SffCommandBlock* block, const BYTE* cdb, DWORD cdbLength, DWORD direction,
                void* data, DWORD byteCount);
DWORD SffGetBlockSize(SffCommandBlock* block, WORD* size);
DWORD SffSetBlockSize(SffCommandBlock* block, WORD size);
DWORD SffModeSelectBlockSize(SffCommandBlock* block, DWORD size);

DWORD SffCmdTestUnitReady(SffCommandBlock* block);
DWORD SffCmdStartStopUnit(SffCommandBlock* block, BYTE immediate, BYTE byte4);
DWORD SffCmdStopPlayScan(SffCommandBlock* block);
DWORD SffCmdSeek(SffCommandBlock* block, DWORD address);
DWORD SffCmdRequestSense(SffCommandBlock* block, BYTE* data, BYTE length);
DWORD SffCmdInquiry(SffCommandBlock* block, BYTE* data, BYTE length);
DWORD SffCmdReadToc(SffCommandBlock* block, BYTE byte1, BYTE format, BYTE track, BYTE* data, WORD length);
DWORD SffCmdReadTocFormat(SffCommandBlock* block, BYTE byte1, BYTE format, BYTE track, BYTE* data, WORD length);
DWORD SffCmdReadSubChannel(SffCommandBlock* block, BYTE timeBit, BYTE subQ, BYTE format, BYTE track,
                           BYTE* data, WORD length);
DWORD SffCmdModeSense10(SffCommandBlock* block, BYTE page, BYTE* data, WORD length);
DWORD SffCmdModeSelect10(SffCommandBlock* block, BYTE save, BYTE* data, WORD length);
DWORD SffCmdModeSense6(SffCommandBlock* block, BYTE page, BYTE* data, BYTE length);
DWORD SffCmdModeSelect6(SffCommandBlock* block, BYTE flags, BYTE* data, BYTE length);
DWORD SffCmdPlayAudio(SffCommandBlock* block, DWORD address, WORD length);
DWORD SffCmdPreventAllow(SffCommandBlock* block, BYTE prevent);
DWORD SffCmdRead10(SffCommandBlock* block, DWORD address, WORD blocks, BYTE* data);
DWORD SffCmdReadCapacity(SffCommandBlock* block, BYTE* data);
DWORD SffCmdReadCd(SffCommandBlock* block, BYTE sectorType, DWORD address, DWORD blocks, BYTE fields,
                   BYTE subChannel, BYTE* data);
DWORD SffCmdWriteBuffer(SffCommandBlock* block, BYTE mode, BYTE bufferId, DWORD offset, BYTE* data,
                        DWORD length);
DWORD SffCmdReadBuffer(SffCommandBlock* block, BYTE mode, BYTE bufferId, BYTE offset3, BYTE offset4,
                       BYTE offset5, BYTE* data, DWORD length);
DWORD SffCmdBlank(SffCommandBlock* block, BYTE typeAndImmediate, DWORD address);
DWORD SffCmdSendDiagnostic(SffCommandBlock* block);
DWORD SffCmdSetCdSpeed(SffCommandBlock* block, WORD readSpeed, WORD writeSpeed);
DWORD SffCmdSetCdSpeedCav(SffCommandBlock* block, WORD readSpeed, WORD writeSpeed, DWORD flag);
DWORD SffCmdCloseTrackSession(SffCommandBlock* block, BYTE immediate, BYTE function, BYTE track);
DWORD SffCmdReadDiscInfo(SffCommandBlock* block, BYTE* data, WORD length);
DWORD SffCmdReadTrackInfo(SffCommandBlock* block, BYTE addressType, DWORD address, BYTE* data, WORD length);
DWORD SffCmdReserveTrack(SffCommandBlock* block, DWORD size);
DWORD SffCmdSendOpcInfo(SffCommandBlock* block, BYTE byte1, BYTE byte9, BYTE* data, WORD length);
DWORD SffCmdSyncCache(SffCommandBlock* block, BYTE immediate, DWORD address, WORD blocks);
DWORD SffCmdWrite10(SffCommandBlock* block, BYTE byte1, DWORD address, WORD blocks, BYTE* data);
DWORD SffCmdWrite12(SffCommandBlock* block, BYTE byte1, DWORD address, DWORD blocks, BYTE* data);
DWORD SffCmdVerify10(SffCommandBlock* block, DWORD address, WORD length, BYTE byte9);
DWORD SffCmdVerify12(SffCommandBlock* block, DWORD address, DWORD length);
DWORD SffCmdWriteVerify10(SffCommandBlock* block, DWORD address, WORD blocks, BYTE* data);
DWORD SffCmdSendCueSheet(SffCommandBlock* block, BYTE* data, DWORD length);
DWORD SffCmdReadBufferCapacity(SffCommandBlock* block, BYTE* data, WORD length);
DWORD SffCmdFormatUnit(SffCommandBlock* block, BYTE flags, BYTE* data, DWORD length);
DWORD SffCmdFormatUnitDefault(SffCommandBlock* block);
DWORD SffCmdGetPerformance(SffCommandBlock* block, BYTE dataType, DWORD address, WORD descriptors,
                           BYTE type, BYTE* data);
DWORD SffCmdBlankAux(SffCommandBlock* block);
DWORD SffCmdReadDiscStructure(SffCommandBlock* block, DWORD address, BYTE layer, BYTE format, BYTE agid,
                              BYTE* data, WORD length);
DWORD SffCmdSendDiscStructure(SffCommandBlock* block, BYTE format, BYTE* data, WORD length);
DWORD SffCmdSetStreaming(SffCommandBlock* block, BYTE* data, WORD length);
DWORD SffCmdGetConfiguration(SffCommandBlock* block, BYTE requestType, WORD feature, BYTE* data, WORD length);
DWORD SffCmdReadFormatCapacities(SffCommandBlock* block, BYTE* data, WORD length);
DWORD SffCmdVendorF0(SffCommandBlock* block, BYTE flags, BYTE* data, DWORD length);
DWORD SffCmdVendorE3(SffCommandBlock* block, BYTE* data, WORD length);
DWORD SffCmdVendorE9Get(SffCommandBlock* block, BYTE byte3, BYTE byte4, BYTE* data, WORD length);
DWORD SffCmdVendorE9Set(SffCommandBlock* block, BYTE byte3, BYTE byte4, BYTE* data, WORD length);
DWORD SffCmdVendorCodeED(SffCommandBlock* block, BYTE byte1, BYTE* data, WORD length);
DWORD SffCmdVendorF6(SffCommandBlock* block, DWORD mode, BYTE* data, WORD length);
DWORD SffCmdVendorE4(SffCommandBlock* block, BYTE byte2, BYTE* data, WORD length);

// ---- Helpers ---------------------------------------------------------------------------------

DWORD SffLoadMessage(HMODULE module, UINT id, char* buffer);  // buffer of 255 bytes
void SffSleep(DWORD ms);
WORD SffCrc16(const BYTE* data, int n);
DWORD SffPercent(DWORD total, DWORD part);
int SffMemCompare(const void* a, const void* b, size_t n);
void SffMemCopy(const void* src, void* dst, size_t n);
void SffMemZero(void* dst, size_t n);
void SffStrAppend(char* dst, const char* src);
size_t SffStrLength(const char* s);
void SffStrCopyN(char* dst, const char* src, size_t n);
bool SffStrMatch(const char* productId, const char* pattern, size_t n);
// Calls the context's loop callback when one is set (once per polling pass of a wait loop).
void SffLoopTick(DrvSffContext* ctx);

// ---- Start-up and identification --------------------------------------------------------------

DWORD SffIdentifyDrive(DrvSffContext* ctx);
// The folder of the module's file with its trailing separator; out holds MAX_PATH bytes.
void SffGetIniPath(HMODULE module, char* out);
// `key` of section General in REVORIVE9.INI in the folder of `module`; 0 when absent.
int SffReadIniInt(HMODULE module, const char* key);
DWORD SffDvdRamQuirk(const DrvSffContext* ctx);

// ---- Error texts ---------------------------------------------------------------------------

DWORD SffHostErrorText(HMODULE module, const SffErrorRecord* record, char* text, char* advice);
DWORD SffSenseToMessageIds(const DrvSffContext* ctx, const SffErrorRecord* record, DWORD* messageId,
                           DWORD* adviceId);
// The drive types that take the mode-page quirk of the write-parameter Parts.
bool SffTypeModePageQuirk(DWORD driveType);

// ---- Operations by ordinal ------------------------------------------------------------------

DWORD WEP(DWORD code);
DWORD DrvSFFInit(DrvSffContext* ctx);
DWORD DrvSFFReady(DrvSffContext* ctx);
DWORD DrvSFFGetIOBlockSize(DrvSffContext* ctx, WORD* size);
DWORD DrvSFFSetIOBlockSize(DrvSffContext* ctx, WORD size);
DWORD DrvSFFEject(DrvSffContext* ctx);
DWORD DrvSFFGetErrMsgStr(DrvSffContext* ctx, const SffErrorRecord* record, char* message, char* advice);
DWORD DrvSFFLoad(DrvSffContext* ctx);
DWORD DrvSFFDiagnostic(DrvSffContext* ctx, BYTE* out);
DWORD DrvSFFGetEraseProgress(DrvSffContext* ctx, WORD* progress);
DWORD DrvSFFUnderRunFree(DrvSffContext* ctx, DWORD on);
DWORD DrvSFFIsBufferUnderRun(DrvSffContext* ctx, const SffErrorRecord* record, DWORD* flag);
DWORD DrvSFFSetJustLinkCounter(DrvSffContext* ctx, DWORD value);
DWORD DrvSFFGetCurrentSpeed(DrvSffContext* ctx);
DWORD DrvSFFCommand(DrvSffContext* ctx, const BYTE* cdb, WORD cdbLength, DWORD direction, void* data,
                    DWORD byteCount);
DWORD DrvSFFSetDVDPlusCpmpatible(DrvSffContext* ctx, DWORD value);
DWORD DrvSFFSetAM_mode(DrvSffContext* ctx, DWORD value);
DWORD DrvSFFGetAM_mode(DrvSffContext* ctx, DWORD* out);
DWORD DrvSFFSetVariRec(DrvSffContext* ctx, DWORD on, DWORD value);
DWORD DrvSFFGetVariRec(DrvSffContext* ctx, DWORD* on, DWORD* value);
DWORD DrvSFFSetVerify(DrvSffContext* ctx, DWORD value);
DWORD DrvSFFGetVerify(DrvSffContext* ctx, DWORD* out);
DWORD DrvSetLoopCallback(DrvSffContext* ctx, DrvLoopCallback callback, DWORD_PTR user);
DWORD DrvSFFAdvAudioMASTERSpeed(DrvSffContext* ctx, DWORD* mask);
DWORD DrvSFFSetHDBurn(DrvSffContext* ctx, DWORD value);
DWORD DrvSFFGetHDBurn(DrvSffContext* ctx, DWORD* out);
DWORD DrvSFFSetQuickStart(DrvSffContext* ctx, DWORD value);
DWORD DrvSFFHDBurnSpeed(DrvSffContext* ctx, DWORD* mask);
DWORD DrvSFFSetAddressFP(DrvSffContext* ctx, DWORD address);
DWORD DrvSFFNothingFP(DrvSffContext* ctx);  // ordinals 144 and 147
DWORD DrvSFFGetDVDVariRecLimitPerf(DrvSffContext* ctx, DWORD* out);
DWORD DrvSFFSetDLSep(DrvSffContext* ctx, DWORD value);
