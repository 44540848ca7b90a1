// The MMC drive driver core: the command layer, start-up and identification, and the error
// texts, shared by every MMC driver build. A build is a small plug-in that links this core,
// names its profile (model table, alias look-up) and lists its exports by ordinal.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <utility>

#include "drivers/core/sff_context.h"
#include "drivers/core/sff_records.h"

// ---- Build profile --------------------------------------------------------------------------

// One row of a build's model table: the start of an INQUIRY product identification (blanks
// at its end take part in the comparison) and the drive type code it gives.
struct SffCdModelRow {
    const char* pattern;
    DWORD driveType;
};

// DVD parameter rows in the compact form of the builds whose speed lists hold 8 speeds: the
// product (zero-terminated) and a 228-byte view that begins with the drive type code.
struct SffDvdSpeedList8 {
    DWORD count;
    DWORD speeds[8];
};
struct SffDvdParamView8 {
    DWORD driveType;
    DWORD streaming;  // SET STREAMING is sent only when 1
    DWORD readSize;   // read size of the SET STREAMING descriptor
    SffDvdSpeedList8 lists[6];
};
static_assert(sizeof(SffDvdParamView8) == 228);
struct SffDvdParamRow8 {
    char product[20];
    SffDvdParamView8 view;
};
static_assert(sizeof(SffDvdParamRow8) == 248);
// A row of the shared DVD table named by its product (blanks included) and drive type.
struct SffDvdRowKey {
    const char* product;
    DWORD driveType;
};

// The BD speed record of a drive (120 bytes): whether SET STREAMING is sent, its read size, the
// write speeds offered to the host, the speeds a requested speed is placed on when the drive
// reports none, and a third list of the same form.
struct SffBdSpeedList8 {
    DWORD count;
    DWORD speeds[8];
};
struct SffBdRecord {
    DWORD typeCode;
    DWORD streamingOn;
    DWORD readSize;
    SffBdSpeedList8 offered;
    SffBdSpeedList8 match;
    SffBdSpeedList8 extra;
};
static_assert(sizeof(SffBdRecord) == 120);
// One row of a build's BD speed table: the product (zero-terminated start of the product id)
// and its record.
struct SffBdRow {
    char product[20];
    SffBdRecord record;
};
static_assert(sizeof(SffBdRow) == 140);

// A band of drive-reported speeds (kB/s) and the nominal speed it stands for.
struct SffSpeedBand {
    DWORD nominal, low, high, tolerance;
};

struct SffDriveInfo3;
struct SffCommandTemplate;

struct SffDriverProfile {
    const char* name;                 // "mmcdrive3"
    const SffCdModelRow* models;
    size_t modelCount;
    const char* aliasModule;          // module exporting FakeGetName (ordinal 4); null: none
    DWORD sixByteDriveType;           // drive type that takes 6-byte forms on a SCSI bus

    // Rows of `models` this build leaves out (patterns compared whole); they never match.
    const char* const* excludedModels = nullptr;
    size_t excludedModelCount = 0;

    // The DVD parameter tables in compact form; when both `dvdMain` and `dvdFallback` are null
    // (and `dvdFromShared` is not set) the core's own tables (lists of 16 speeds) serve.
    const SffDvdParamRow8* dvdType103 = nullptr;
    size_t dvdType103Count = 0;
    const SffDvdParamRow8* dvdMain = nullptr;
    size_t dvdMainCount = 0;
    const SffDvdParamView8* dvdFallback = nullptr;
    size_t dvdFallbackCount = 0;
    // Speeds a write-speed builder of the DVD medium adaptability keeps, and the room of its
    // list for the speeds the capabilities page announces.
    DWORD dvdBuilderSpeeds = 16;
    DWORD dvdCapsListRoom = 50;
    // The DVD tables told as differences from the shared ones: with `dvdFromShared` the
    // type-103 and fallback tables are the shared ones, and the main table is the shared rows
    // in their order less `dvdMainLeftOut`, a row named in `dvdMainChanged` (same product and
    // type) taking the speeds given there, followed by the build's own rows in `dvdMain`.
    bool dvdFromShared = false;
    const SffDvdRowKey* dvdMainLeftOut = nullptr;
    size_t dvdMainLeftOutCount = 0;
    const SffDvdParamRow8* dvdMainChanged = nullptr;
    size_t dvdMainChangedCount = 0;

    // Switches.
    bool bdMedia = true;                // BD media tests (reading, packet check, BD information)
    bool ad190TestClose = true;         // type 160 AD-5190A/AD-7190A close a test write
    bool plusFormatType152Fallback = true;  // a short DVD+ track reply on type 152 gives 265696
    bool uj892asCase = true;            // "DVD-RAM UJ892AS" reads track entries from the full TOC
    DWORD tocAllocationSlack = 100;     // bytes the whole-TOC buffer has beyond the reply

    // Strategy hooks.
    // Adjusts the capability record after the drive-type table, before the bits every record
    // carries are added; null: nothing to adjust.
    void (*adjustDriveInfo)(DrvSffContext* ctx, SffDriveInfo3* record) = nullptr;
    // Fills the whole capability record by the build's own drive-type table in place of the
    // core's (every reader of the record then sees the build's answers); null: the core's.
    DWORD (*fillDriveInfo)(DrvSffContext* ctx, SffDriveInfo3* record) = nullptr;

    // The drive type code of a product that none of the build's model rows names.
    DWORD unknownDriveType = kSffUnknownDriveType;
    // The build's own command template table, indexed like kSffTemplates, with the CDB
    // lengths it always sends; null: the core's table with its per-drive short forms.
    const SffCommandTemplate* templates = nullptr;

    // BD writing: with `bdWriting` set every writing operation, the blanking and the BD
    // information operations first ask whether the medium is a BD and then take the BD path
    // (sff_bdwrite.h) in front of the CD and DVD paths. The BD speed rows are searched by
    // product and type, the fallback records by type alone.
    bool bdWriting = false;
    const SffBdRow* bdRows = nullptr;
    size_t bdRowCount = 0;
    const SffBdRecord* bdFallback = nullptr;
    size_t bdFallbackCount = 0;
    // The DVD writing gate in place of the core's drive-type list; null: the core's.
    DWORD (*dvdWriterGate)(DrvSffContext* ctx) = nullptr;
    // The gate of the BD branch of the medium information in place of capability word 4 bit
    // 10h; null: that bit.
    DWORD (*bdMediaInfoGate)(DrvSffContext* ctx) = nullptr;
    // Whether the medium information reads the media catalogue number; null: the core's rules
    // by drive type and product.
    DWORD (*catalogReadGate)(const DrvSffContext* ctx) = nullptr;
    // Whether the track information reads the ISRC of an audio track; null: the core's rules by
    // drive type and product.
    DWORD (*isrcReadGate)(const DrvSffContext* ctx) = nullptr;
    // The band table of the DVD medium adaptability; null: the core's.
    const SffSpeedBand* dvdBands = nullptr;
    size_t dvdBandCount = 0;
    // The writing flow of the BD recorder build: the tray is cycled after a test write on the
    // type-141 recorders that need it, type 162 takes the session page in every round of the
    // disc-at-once session start (in place of two type-146 products), a DVD+ track end pads in
    // runs of 32 blocks (16 on types 157 and 159), and the DVD+ layer-0 size is read from any
    // track information reply.
    bool bdRecorderFlow = false;
    // The cue sheet's copy bit is refused only for type 65 with "4240" at product characters
    // 12-15 (not for type 116 or "4241").
    bool copyBitRefusedByType65Only = false;
    // The track-at-once page set around the first-write-address question carries no per-type
    // bytes (C4h/08h for types 18, 26, 47, 64, 108 and 146, 04h for the type-159 8515S).
    bool plainTaoQuestionPage = false;
    // The write-parameters page is saved around the first-write-address question for types
    // 134, 159, 165 and 113 alone (no product rules of type 108 and 146, nor types 18, 26, 47, 64).
    bool firstWritePageByTypeOnly = false;
    // The DVD-RAM session start sends the DVD-RAM write page for types 146 and 160.
    bool ramStartTypePage = true;
    // A successful TEST UNIT READY ends the general DVD wait at once, without the READ DISC
    // INFORMATION behind it (failures other than 2/04h still end the wait with their error).
    bool dvdWaitSkipsDiscInfo = false;
    // The packet test asks a BD-ROM like any disc, and checks types 146 and 162 through disc and
    // track information whatever the product.
    bool packetTestByTrackFor146And162 = false;

    // DVD handling of the oldest build (defaults: the later builds' behaviour).
    // The general DVD wait ends as soon as TEST UNIT READY succeeds and keeps polling while it
    // fails, whatever the sense (still bounded; the last failure is reported at the bound).
    bool dvdWaitEndsOnReady = false;
    // Blocks per zero-write run of the DVD+RW blanking.
    DWORD dvdPlusBlankRun = 16;
    // Type 152 cycles the tray after closing by product name alone (no read-speed test, no
    // exception for the GSA-H30 family beyond its name).
    bool type152TrayByName = false;
    // A test write on "DVD RW AD-7585H" closes the session again.
    bool ad7585hTestClose = true;
    // On the generic DVD close a type-146 drive is flushed before the wait only when its
    // product names model 750, 751, 755 or 760 (the others go straight to the wait).
    bool type146FlushByName = false;
    // The DVD-RAM format wait polls one command (TEST UNIT READY, or READ DISC INFORMATION for
    // type 152 "H62N") while it reports not ready; one zero-write run is retried once.
    bool ramFormatSinglePoll = false;
    // READ DISC/TRACK INFORMATION with retry pauses after the last failure too.
    bool infoPauseAfterLast = false;
    // A type-160 model without a name rule of its own takes from the drive's answers only its
    // DVD+R writing (capability word 1 200000h, word 3 Ch, 2000h with DVD-R writing) and the
    // layer jump (word 4 2); DVD-RAM, the dual-layer profiles and DVD-R writing add nothing.
    bool type160BitsByName = false;

    // Writing of the generic build (defaults: the model builds' behaviour).
    // The raw disc-at-once runs go out with WRITE(10), without the drive-type resends.
    bool rawRunsByWrite10 = false;
    // The BD-RE zero fill after a full format runs in 16-block WRITE(10) runs and starts with
    // SET CD SPEED FFFFh for reading and writing in place of SET STREAMING.
    bool bdReFillByCdSpeed = false;
    // The DVD-R append test covers profile 11h alone, without drive-type cases: a recorded disc
    // is appended to when its last session is not complete or track 1 is a packet track.
    bool dvdRAppendPlain = false;
    // The DVD wait of the generic build, for every drive alike: each round the loop callback,
    // the progress from REQUEST SENSE when asked for, READ DISC INFORMATION, a 2-second pause
    // and, after an answered READ DISC INFORMATION, TEST UNIT READY.
    bool dvdWaitByDiscInfo = false;
    // The DVD write parameters of the generic build: BUFE follows the protection switch for
    // every drive, without the capability record, and the link counter is cleared.
    bool dvdParamsBufeBySwitch = false;
};

// The fallback DVD views of the compact-row builds (41 drive types, in search order).
extern const SffDvdParamView8 kSffDvdFallback8[];
extern const size_t kSffDvdFallback8Count;

// Defined once by each build.
const SffDriverProfile& SffActiveProfile();

// The DVD parameter row of a product and drive type in the active build's tables (the view
// begins with the type code); null when none serves.
struct SffDvdParamRow;
const SffDvdParamRow* SffFindDvdParamRowById(const char* product, DWORD driveType);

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
// Test seam: a function that takes the place of the driver's sleeps (null: real sleeps). Set
// only by tests of the statically linked core, before any driver operation runs.
void SffSetSleepHook(void (*hook)(DWORD ms));
WORD SffCrc16(const BYTE* data, int n);
DWORD SffPercent(DWORD total, DWORD part);
int SffMemCompare(const void* a, const void* b, size_t n);
void SffMemCopy(const void* src, void* dst, size_t n);
void SffMemZero(void* dst, size_t n);
// Clears an information record except its request flags, which it returns.
template <class Record>
BYTE SffClearKeepingRequest(Record* record) {
    const BYTE request = record->requestFlags;
    SffMemZero(record, sizeof(*record));
    record->requestFlags = request;
    return request;
}
void SffStrAppend(char* dst, const char* src);
size_t SffStrLength(const char* s);
void SffStrCopyN(char* dst, const char* src, size_t n);
bool SffStrMatch(const char* productId, const char* pattern, size_t n);
// Calls the context's loop callback when one is set (once per polling pass of a wait loop).
// True when the library asked for the wait to end (cancelRequested, which it clears).
bool SffLoopTick(DrvSffContext* ctx);

// ---- Start-up and identification --------------------------------------------------------------

DWORD SffIdentifyDrive(DrvSffContext* ctx);
// The folder of the module's file with its trailing separator; out holds MAX_PATH bytes.
void SffGetIniPath(HMODULE module, char* out);
// `key` of section General in REVORIVE9.INI in the folder of `module`; 0 when absent.
int SffReadIniInt(HMODULE module, const char* key);
// The same key in the settings file beside the host program.
int SffReadHostIniInt(const char* key);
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
DWORD DrvSFFCtlEjectButton(DrvSffContext* ctx, DWORD lock);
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
// Incremental recording of a blank sequential DVD-RW on the appendable DVD-R path (non-zero:
// on); always 0.
DWORD DrvSFFSetIncRec(DrvSffContext* ctx, DWORD value);
// Closes the last track and the session of a DVD-R/RW left open: 1 when closed, else 0.
DWORD DrvSFFCloseDisc(DrvSffContext* ctx);

// ---- Product identification tests ------------------------------------------------------------

// Characters `from` (counted from 1) of the product identification are `text`.
bool SffProductAt(const DrvSffContext* ctx, size_t from, const char* text);
// The product identification begins with `prefix`.
bool SffProductBegins(const DrvSffContext* ctx, const char* prefix);
// Characters `from` (counted from 1) of the firmware revision are `text`.
bool SffRevisionAt(const DrvSffContext* ctx, size_t from, const char* text);
// The drive type is one of the listed codes.
bool SffTypeIn(DWORD driveType, std::initializer_list<DWORD> codes);
// The drive type lies in one of the inclusive ranges.
bool SffTypeInRanges(DWORD driveType, std::initializer_list<std::pair<DWORD, DWORD>> ranges);

// ---- Medium identification and disc structures -------------------------------------------

DWORD DrvSFFGetProfile(DrvSffContext* ctx, WORD* out);
DWORD DrvSFFIsDVD(DrvSffContext* ctx, DWORD* out);
DWORD DrvSFFIsBD(DrvSffContext* ctx, DWORD* out);
DWORD DrvSFFIsRW(DrvSffContext* ctx, WORD* out);
DWORD DrvSFFIsPacketDVD(DrvSffContext* ctx, WORD* out);
DWORD DrvSFFGetCSS(DrvSffContext* ctx);
DWORD DrvSFFGetAACS(DrvSffContext* ctx, BYTE* buffer, DWORD* outLength);
DWORD DrvSFFGetBCA(DrvSffContext* ctx, BYTE* buffer, DWORD* outLength);
DWORD DrvSFFReadDVDManufacture(DrvSffContext* ctx, BYTE* buffer);
// The pre-recorded information of a DVD-R/RW (format 0Eh, `n` bytes read): the six bytes of
// fields 3 and 4, one after the other, into `buffer`, where found.
void SffCopyPrerecordedIds(const BYTE* answer, DWORD n, BYTE* buffer);
DWORD DrvSFFGetDLSep(DrvSffContext* ctx, DWORD* out);
DWORD DrvSFFGetCapacity(DrvSffContext* ctx, DWORD* out);
DWORD DrvSFFGetTrackFormat4(DrvSffContext* ctx, DWORD track, DWORD* out1, DWORD* out2, DWORD* out3,
                            DWORD* out4);
bool SffIsDvdProfile(DWORD profile);
DWORD SffIsProfile80h(DrvSffContext* ctx);
DWORD SffHasDvdPlusRwQuickStart(DrvSffContext* ctx);
DWORD SffGetDvdMinusFeature(DrvSffContext* ctx, DWORD* outMinus, DWORD* outPlusR);
DWORD SffHasDvdRDualLayerWrite(DrvSffContext* ctx);
DWORD SffReadFeature52(DrvSffContext* ctx, DWORD* outCurrent);
DWORD SffCheckAdip(DrvSffContext* ctx);

// ---- DVD medium and track information ------------------------------------------------------

// READ DISC INFORMATION and READ TRACK INFORMATION with retries (a short transfer counts as
// success).
DWORD SffReadDiscInfo(DrvSffContext* ctx, WORD length, BYTE* buffer);
DWORD SffReadTrackInfo(DrvSffContext* ctx, BYTE addressType, DWORD number, WORD length, BYTE* buffer);
DWORD SffGetDvdMediaInfo(DrvSffContext* ctx, SffMediaInfo3* record);
DWORD SffGetDvdRamMediaInfo(DrvSffContext* ctx, SffMediaInfo3* record);
DWORD SffGetDvdTrackInfo(DrvSffContext* ctx, DWORD track, SffTrackInfo3* record);
DWORD SffGetDvdCapacity(DrvSffContext* ctx, DWORD* out);
DWORD SffGetDvdNextWritable(DrvSffContext* ctx, DWORD* out);
DWORD SffReadDvdPhysicalInfo(DrvSffContext* ctx, DWORD* out80mm);
DWORD SffGetFormatCapacity(DrvSffContext* ctx, BYTE formatType, DWORD* out);
DWORD SffGetQuickFormatCapacity(DrvSffContext* ctx);
DWORD DrvSFFGetFreeAreaDVDmR(DrvSffContext* ctx, DWORD* out);
DWORD SffModePageExtraLength(const DrvSffContext* ctx);
// Reads the write parameters page (`length` bytes with the 8-byte header), moving the page
// behind a block descriptor of the drives that send one.
DWORD SffReadWritePage(DrvSffContext* ctx, BYTE* page, WORD length);
DWORD SffSwapTaoWriteParams(DrvSffContext* ctx, BYTE* savedPage, DWORD set);

// ---- Drive information ----------------------------------------------------------------------

DWORD DrvSFFGetDriveInfo3(DrvSffContext* ctx, SffDriveInfo3* record);
DWORD DrvSFFGetDriveInfo(DrvSffContext* ctx, SffDriveInfo* record);
DWORD DrvSFFGetDriveSupportSpeed(DrvSffContext* ctx, DWORD* writeSpeeds, DWORD* readSpeeds);
DWORD SffReadsDvd(DrvSffContext* ctx);
DWORD SffIsBdDrive(DrvSffContext* ctx);
DWORD SffHasProfile(DrvSffContext* ctx, BYTE profile);
DWORD SffHasLayerJumpProfile(DrvSffContext* ctx);
DWORD SffHasDvdPlusRDL(DrvSffContext* ctx);
DWORD SffClampSpeedsToDrive(DrvSffContext* ctx, SffDriveInfo3* record);
DWORD SffReadMaxWriteRate(DrvSffContext* ctx);
DWORD SffReadsDvdMedia(DrvSffContext* ctx);
DWORD SffHasBufCapability(DrvSffContext* ctx);
// Drive types that write DVD media (types 102 and 145 by capsA 80000h).
DWORD SffIsDvdWriterType(DrvSffContext* ctx);
// The drives with the audio-master recording mode.
DWORD SffHasAudioMasterMode(const DrvSffContext* ctx);
// hdBurnOption when the drive has the high-density CD mode, else 0.
DWORD SffGetCapableOption(DrvSffContext* ctx);

// ---- Medium, track and area information ----------------------------------------------------

DWORD DrvSFFGetMediaInfo3(DrvSffContext* ctx, SffMediaInfo3* record);
DWORD DrvSFFGetMediaInfo2(DrvSffContext* ctx, SffMediaInfo2* record);
DWORD DrvSFFGetMediaInfo(DrvSffContext* ctx, SffMediaInfo* record);
DWORD DrvSFFGetNumSession(DrvSffContext* ctx, WORD* count);
DWORD DrvSFFGetNumTrack(DrvSffContext* ctx, WORD* count);
DWORD DrvSFFGetFirstTrackNo(DrvSffContext* ctx, WORD* first, WORD* last);
// Reads the full TOC into a buffer it allocates (delete[] by the caller).
DWORD SffReadTocSessions(DrvSffContext* ctx, WORD* length, BYTE** toc);
DWORD SffReadsCatalogNumber(const DrvSffContext* ctx);

DWORD DrvSFFGetTrackInfo3(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvSFFGetTrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record);
DWORD DrvSFFGetTrackInfo(DrvSffContext* ctx, WORD track, SffTrackInfo* record);
DWORD SffReadTrackMode(DrvSffContext* ctx, SffTrackInfo3* record);
DWORD SffTrackLengthToNext(DrvSffContext* ctx, DWORD lastTrack, DWORD track, SffTrackInfo3* record);
DWORD SffTrackLengthByInfo(DrvSffContext* ctx, DWORD lastTrack, DWORD track, SffTrackInfo3* record,
                           DWORD size);
DWORD SffFindTrackSession(DrvSffContext* ctx, DWORD track, BYTE* session);
DWORD SffSessionTrackRange(DrvSffContext* ctx, DWORD session, DWORD* first, DWORD* last);
DWORD SffTocEntryFromFullToc(DrvSffContext* ctx, DWORD track, BYTE* buffer);
DWORD SffReadsIsrc(const DrvSffContext* ctx);
DWORD SffIsUJ892AS(const DrvSffContext* ctx);

DWORD DrvSFFGetAllArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvSFFGetFreeArea(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvSFFGetFreeAreaMultiSes(DrvSffContext* ctx, DWORD* blocks);
DWORD DrvSFFGetFirstWriteAddress(DrvSffContext* ctx, DWORD* address);
DWORD SffNeedsTaoPageForFreeArea(const DrvSffContext* ctx);
DWORD SffSwapFreeAreaWriteParams(DrvSffContext* ctx, BYTE* saved, DWORD set);

// ---- Audio reading and the blanking page -----------------------------------------------------

DWORD DrvSFFReadCDDA(DrvSffContext* ctx, DWORD phase, DWORD address, WORD count, BYTE* buffer);
DWORD SffPrepareBlank(DrvSffContext* ctx);

// ---- Speed control ----------------------------------------------------------------------------

DWORD DrvSFFSetSpeed(DrvSffContext* ctx, DWORD speedCode);
DWORD DrvSFFSetCDSpeedOPC(DrvSffContext* ctx, DWORD value);
DWORD DrvSFFCheckMediaSpeed(DrvSffContext* ctx, DWORD* flag);
DWORD DrvSFFGetPerformanceReport(DrvSffContext* ctx, BYTE* buffer, WORD* length);
DWORD SffSetCdSpeedByCode(DrvSffContext* ctx, DWORD code);
DWORD SffSetCdSpeedByCode2(DrvSffContext* ctx, DWORD code);
DWORD SffSetCdSpeedByCodeCav(DrvSffContext* ctx, DWORD code);
DWORD SffSpeedCodeFromRate(WORD kBps);
DWORD SffReadWriteSpeedMask(DrvSffContext* ctx, DWORD* mask);
DWORD SffFitWriteSpeed(DrvSffContext* ctx, DWORD code);
DWORD SffProbeWriteSpeed(DrvSffContext* ctx, DWORD code);
DWORD SffProbeWriteSpeed2(DrvSffContext* ctx, DWORD code);
DWORD SffReadBufferSpeedMasks(DrvSffContext* ctx, SffDriveInfo3* record);
DWORD SffReadBufferDescriptor(DrvSffContext* ctx, BYTE selector, DWORD* mask);
DWORD SffReadSpeedControlFlags(DrvSffContext* ctx, DWORD* present, DWORD* bit4, DWORD* mediumCheck);
DWORD SffSampleWriteSpeed(DrvSffContext* ctx);
