// CD writing of the MMC driver: track at once, disc at once with a cue sheet, and the raw
// disc-at-once way with sectors and sub-channel built by the driver.
#pragma once

#include "drivers/core/cdsector.h"
#include "drivers/mmc/core/sff_driver.h"

// The raw sector writer of a raw disc-at-once session.
struct SffRawWriter {
    DWORD mode;             // 0 lead-in, 1 pre-gap, 2 track, 3 lead-out
    DWORD sectorKind;       // 00h audio, 10h Mode 1, 11h Mode 2
    WORD sourceBlockSize;
    WORD trackNumber;       // 1-based
    BYTE* rawBuffer;
    DWORD rawBufferSize;
    BYTE* toc;              // 16-byte entries, the Q frame in the first 10 bytes
    DWORD tocCount;
    DWORD tocCursor;
    const SffWriteDescription* description;
    const SffTrackRow* trackTable;
    DWORD leadInTime;
    DWORD relativeTime;
    DWORD absoluteTime;
    DWORD rawPW;
    DWORD packCursor;
    DWORD blockCapacity;    // blocks the buffer was opened for
};

inline constexpr DWORD kSffRawStrideQ = 2368;
inline constexpr DWORD kSffRawStridePW = 2448;
// Bound of the polling waits: passes before a wait gives up with its last error.
inline constexpr DWORD kSffWaitMaxPasses = 3000;
// Bound of the busy retries of one write.
inline constexpr DWORD kSffBusyRetryMax = 6000;

// Sector repacking and time helpers.
void SffRepackSectors(const BYTE* source, DWORD sourceBlockSize, DWORD count, BYTE* destination,
                      DWORD destinationBlockSize, DWORD offset);
BYTE SffToBcd(BYTE value);
DWORD SffLbaToMsf(LONG address, BYTE* minute, BYTE* second, BYTE* frame, DWORD noOffset);
WORD SffQCrc(DWORD length, const BYTE* bytes);
// The session format byte of the write parameters page for the described disc type (CD-DA or
// CD-ROM 00h, CD-I 10h, CD-ROM XA 20h); other types keep `current`.
BYTE SffSessionFormatByte(const DrvSffContext* ctx, BYTE current);

// Raw writer.
void SffRawWriterInit(SffRawWriter* writer);
DWORD SffRawWriterOpen(SffRawWriter* writer, DWORD leadInTime, const SffWriteDescription* description,
                       const SffTrackRow* trackTable, DWORD blocks);
void SffRawWriterSetMode(SffRawWriter* writer, DWORD mode, DWORD sectorKind, WORD sourceBlockSize,
                         WORD trackNumber);
BYTE* SffRawWriterFill(SffRawWriter* writer, const BYTE* data, DWORD count);
void SffRawWriterFree(SffRawWriter* writer);
DWORD SffRawWriterStride(const SffRawWriter* writer);
// How a build writes its raw runs: the command that writes one run of built blocks at an
// address, and the result of a raw write called without a running raw session or in a writing
// state other than 4 and 5. Without one the core's run write serves, and those calls answer
// with a host-adapter failure (no session) or 0 (wrong state).
struct SffRawRunStyle {
    DWORD (*write)(DrvSffContext* ctx, DWORD address, DWORD blocks, BYTE* data);
    DWORD wrongState;
};
// Writes `total` blocks built by the context's raw writer (from `data` in `sourceStep`-byte
// blocks, or none) in runs of at most `run` at the next write address, which advances.
DWORD SffWriteRawRuns(DrvSffContext* ctx, DWORD total, DWORD run, const BYTE* data, DWORD sourceStep,
                      const SffRawRunStyle* style = nullptr);
// A raw disc-at-once write of the current track: its pre-gap first (built, or the caller's
// first blocks when the data holds it), then the track's blocks; runs of at most 20.
DWORD SffWriteRawDaoBlocks(DrvSffContext* ctx, WORD blocks, BYTE* data, const SffRawRunStyle* style = nullptr);

// Track at once (ordinals 5-9, 100).
DWORD DrvSFFStartSession(DrvSffContext* ctx);
DWORD DrvSFFWriteNewTrack(DrvSffContext* ctx);
DWORD DrvSFFWriteContinue(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD DrvSFFEndTrack(DrvSffContext* ctx);
DWORD DrvSFFEndSession(DrvSffContext* ctx);
DWORD DrvSFFFlushTao(DrvSffContext* ctx);
DWORD SffSetupTrackWriteParams(DrvSffContext* ctx, DWORD index, DWORD force);
DWORD SffWaitUntilDone(DrvSffContext* ctx, DWORD mode);
// 1 for the drives that close the session of a test write too (the session-close list).
DWORD SffClosesInTestWrite(const DrvSffContext* ctx);
// After a session end: the session write parameters sent three times (test write 1, 0, 1, then
// restored) for types 113, 121, 135, 143, 148, 159 and the type-81 "52"/"5224" models; 0.
DWORD SffNeedsParamReset(DrvSffContext* ctx);
// The track write parameters of index 0 sent three times (test write 1, 0, 1, then restored):
// for types 119, 142 and 148, or for any drive with `always`; 0.
DWORD SffRefreshWriteParams(DrvSffContext* ctx, DWORD always);
DWORD SffUsesWrite10(const DrvSffContext* ctx);
DWORD SffRetryWhenBusy(DrvSffContext* ctx);
BYTE* SffPackTaoBlocks(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD SffWriteBlocks(DrvSffContext* ctx, DWORD address, DWORD blocks, BYTE* data);

// Disc at once (ordinals 38-42).
DWORD DrvSFFStartSessionDO(DrvSffContext* ctx);
DWORD DrvSFFWriteNewTrackDO(DrvSffContext* ctx);
DWORD DrvSFFWriteContinueDO(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD DrvSFFEndTrackDO(DrvSffContext* ctx);
DWORD DrvSFFEndSessionDO(DrvSffContext* ctx);
DWORD SffSetupSessionWriteParams(DrvSffContext* ctx, DWORD pause);
DWORD SffSendCueSheet(DrvSffContext* ctx, DWORD cdText, LONG start);
void SffMakeCueEntry(BYTE* entry, BYTE ctlAdr, BYTE track, BYTE index, BYTE dataForm, BYTE scms, LONG address);
DWORD SffGetSessionStart(DrvSffContext* ctx, LONG* leadInStart, DWORD* leadInTime, DWORD* leadInLength,
                         LONG* nextWritable);
DWORD SffWriteCdTextLeadIn(DrvSffContext* ctx);
// The cue-sheet session start of a disc with CD-Text: the track count's failure does not end it,
// the cue sheet announces the text in the lead-in, and the lead-in's start and length are kept.
DWORD SffStartDaoSessionCdText(DrvSffContext* ctx);
// The run as the repacking drives take it: Mode 1 blocks of other sizes as their 2048 bytes at
// offset 16, Mode 2 as 2336 bytes from offset 16, in the work buffer; other data as given;
// null when the run does not fit the work buffer.
BYTE* SffPackDaoBlocks(DrvSffContext* ctx, WORD blocks, BYTE* data);
// The raw way: the session start (page, speed, lead-in written by the raw writer), the raw
// page, the track start (state 3 or 6 to 4, no command), the blocks, the track end (state 6)
// and the session end (lead-out, flush and wait, the writer freed).
DWORD SffStartRawDaoSession(DrvSffContext* ctx);
DWORD SffSetupRawWriteParams(DrvSffContext* ctx, DWORD cdText);
DWORD SffBeginDaoTrack(DrvSffContext* ctx);
DWORD SffWriteDaoBlocks(DrvSffContext* ctx, WORD blocks, BYTE* data);
DWORD SffEndDaoTrack(DrvSffContext* ctx);
DWORD SffFinishDaoSession(DrvSffContext* ctx);
DWORD SffUsesRawDao(const DrvSffContext* ctx);
DWORD SffDaoRepacks(const DrvSffContext* ctx);
DWORD SffCueCopyBitAllowed(const DrvSffContext* ctx);

// Helpers of the recovery and vendor Parts used by the closing steps.
DWORD SffSetSessionCloseParams(DrvSffContext* ctx);
DWORD SffCycleTray(DrvSffContext* ctx);
DWORD SffVendorFinalize(DrvSffContext* ctx, DWORD perTrack, DWORD atSessionEnd);
DWORD SffSetVendorRecordingMode(DrvSffContext* ctx, DWORD on, DWORD value, DWORD useDvdForm);
DWORD SffSetWriteParamsCd(DrvSffContext* ctx, DWORD first, DWORD second);
