// DVD writing by medium family: the routing of the writing operations, the family flags,
// the five dispatchers and the shared pieces (busy-retry write, block packing, completion
// wait, write-parameters pages), and the DVD-R/RW and DVD+R/RW family steps.
#pragma once

#include "drivers/mmc/core/sff_driver.h"

// Bound of the completion waits: 2-second rounds before a wait gives up (a DVD+RW full
// format takes tens of minutes on a real drive).
inline constexpr DWORD kSffDvdWaitMaxRounds = 1800;

// True when the last command failed with sense key byte 2, ASC 04h (and ASCQ `ascq` when
// it is not negative).
bool SffSenseIs(const DrvSffContext* ctx, DWORD rc, int ascq);
DWORD SffTrackLength(const DrvSffContext* ctx, int index);

// Medium-family dispatchers.
DWORD SffStartSessionByMedia(DrvSffContext* ctx);
// Session start shared by the CD write modes: clears the DVD routing flags, and when a DVD
// writer holds a DVD medium, or the drive's high-density CD mode is switched on, starts the
// session on the DVD path, stores its result in `rc` and returns true. Returns false when the
// session is to be started as a CD session.
bool SffStartDvdSessionIfDvd(DrvSffContext* ctx, DWORD* rc);
DWORD SffStartTrackByMedia(DrvSffContext* ctx);
DWORD SffWriteBlocksByMedia(DrvSffContext* ctx, WORD count, BYTE* buffer);
DWORD SffEndTrackByMedia(DrvSffContext* ctx);
DWORD SffEndSessionByMedia(DrvSffContext* ctx);
// The routing test of the writing operations after session start.
bool SffOnDvdPath(DrvSffContext* ctx);

// Shared pieces.
BYTE* SffPackTrackDataDvd(DrvSffContext* ctx, WORD count, BYTE* buffer);
DWORD SffWriteBusyRetry(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer, bool loopCallback);
DWORD SffWaitDvdDone(DrvSffContext* ctx, DWORD wantProgress);
DWORD SffSetWriteParamsTrack(DrvSffContext* ctx, int trackIndex, DWORD hdBurn);
// The same page for the capacity queries of BD media (no product quirk; the second
// argument is not used).
DWORD SffSetWriteParamsDvd(DrvSffContext* ctx, DWORD unused, DWORD highDensity);
DWORD SffResetWriteParams(DrvSffContext* ctx);
DWORD SffBeginTrackPlain(DrvSffContext* ctx);
DWORD SffRecoverDvd(DrvSffContext* ctx);
// The BD recorder build's DVD recovery step: the flush and the wait whatever the next writable
// address, after 3000 ms for types 122, 134 and 165 and the type-162 "5582".
DWORD SffRecoverDvdWrite(DrvSffContext* ctx);

// The high-density CD mode (HD Burn) of a drive whose capability record offers it: a CD-R
// written by the DVD routines after a quick format. The write size of its streaming
// descriptor follows the CD speed code: 900 up to 16, 1800 up to 128, 2700 up to 1024, else
// 3600.
DWORD SffHdBurnWriteSize(const DrvSffContext* ctx);
DWORD SffStartSessionHdBurn(DrvSffContext* ctx);
// The default FORMAT UNIT form, then the DVD completion wait.
DWORD SffFormatQuick(DrvSffContext* ctx);
// SEND DISC STRUCTURE 0Fh with the local time (YYYYMMDDhhmmss) as the disc's timestamp.
DWORD SffSendDateStamp(DrvSffContext* ctx);
DWORD SffIsAppendable(DrvSffContext* ctx);

// DVD write speeds (kB/s, 1385 = DVD 1x) and the drive parameter table.
struct SffDvdSpeedList {
    DWORD count;
    DWORD speeds[16];
};
// One drive's row: lists A DVD-R, B DVD-RW, C DVD-R/RW offered, D DVD+R, E DVD+RW,
// F DVD+R/RW offered. Fallback rows have an empty product and are found by drive type.
struct SffDvdParamRow {
    char product[20];
    DWORD driveType;
    DWORD streaming;  // SET STREAMING is sent only when 1
    DWORD readSize;   // read size of the SET STREAMING descriptor
    SffDvdSpeedList lists[6];
};
static_assert(sizeof(SffDvdParamRow) == 440);

// A table of DVD parameter rows.
struct SffDvdTable {
    const SffDvdParamRow* rows;
    size_t count;
};
// The recorders' tables of the model builds (lists of 16 speeds): the main table, searched by
// product and drive type; the table of the type-103 recorders, searched by product alone; the
// fallback rows, searched by drive type alone.
extern const SffDvdTable kSffDvdMainTable;
extern const SffDvdTable kSffDvdType103Table;
extern const SffDvdTable kSffDvdFallbackTable;
// The tables the active build searches, built once from its profile.
struct SffDvdTables {
    SffDvdTable type103, main, fallback;
};
const SffDvdTables& SffActiveDvdTables();

// The drive's row: the DVD speed operations, the medium adaptability and SET STREAMING read it.
const SffDvdParamRow* SffFindDvdParamRow(const DrvSffContext* ctx);
DWORD SffSetStreamingForMedia(DrvSffContext* ctx, DWORD speed, DWORD start, DWORD end);
DWORD SffSetStreamingDefault(DrvSffContext* ctx);
DWORD DrvSFFGetDVDPerfNum(DrvSffContext* ctx, DWORD* out);
DWORD DrvSFFGetDVDPerf(DrvSffContext* ctx, DWORD index, DWORD* out);
DWORD DrvSFFSetDVDPerf(DrvSffContext* ctx, DWORD speed);
DWORD DrvSFFGetDVDPlusPerfNum(DrvSffContext* ctx, DWORD* out);
DWORD DrvSFFGetDVDPlusPerf(DrvSffContext* ctx, DWORD index, DWORD* out);
DWORD DrvSFFSetDVDPlusPerf(DrvSffContext* ctx, DWORD speed);
DWORD DrvSFFGetDVDCurPerf(DrvSffContext* ctx);
DWORD DrvSFFSetDVDCurPerf(DrvSffContext* ctx, DWORD speed);
DWORD DrvSFFMediaAdaptabilityDVD(DrvSffContext* ctx, DWORD speed, DWORD* inout);
DWORD SffCheckDvdMediaId(DrvSffContext* ctx, DWORD speed, DWORD* inout);
// The write speeds the DVD medium adaptability gathers for one call: room for 50 speeds, of
// which a build uses its profile's share.
struct SffDvdWriteSpeedList {
    DWORD count;
    DWORD speeds[50];
};
DWORD SffGetDvdWriteSpeeds(DrvSffContext* ctx, SffDvdWriteSpeedList* list);
DWORD SffMergeDvdRowSpeeds(DrvSffContext* ctx, SffDvdWriteSpeedList* list, const SffDvdParamRow* row);
DWORD SffGetCapsWriteSpeedsDvd(DrvSffContext* ctx, SffDvdWriteSpeedList* list);
bool SffIsGetPerfQuirk(const DrvSffContext* ctx);

// Blanking of rewritable media (ordinal 46) and its erasing speed.
DWORD DrvSFFBlank(DrvSffContext* ctx, DWORD type, DWORD address);
DWORD SffSetBlankSpeed(DrvSffContext* ctx);

// DVD-R / DVD-RW.
DWORD SffIsDvdRAppend(DrvSffContext* ctx);
DWORD SffIsDvdRwAppend(DrvSffContext* ctx);
DWORD SffIsDvdRDLLayerJump(DrvSffContext* ctx);
DWORD SffSetWriteParamsDvdMinus(DrvSffContext* ctx);
DWORD SffStartSessionDvdRAppend(DrvSffContext* ctx);
DWORD SffBeginTrackDvdRAppend(DrvSffContext* ctx);
DWORD SffWriteBlocksDvdRAppend(DrvSffContext* ctx, WORD count, BYTE* buffer);
DWORD SffEndTrackDvdRAppend(DrvSffContext* ctx);
DWORD SffEndSessionDvdRAppend(DrvSffContext* ctx);
DWORD SffRepeatWriteParamsDvdMinus(DrvSffContext* ctx);
DWORD SffStartSessionDvdRwAppend(DrvSffContext* ctx);
DWORD SffQuickFormatDvdRw(DrvSffContext* ctx);
DWORD SffQuickGrowDvdRw(DrvSffContext* ctx);
DWORD SffWriteBlocksDvdRwAppend(DrvSffContext* ctx, WORD count, BYTE* buffer);
DWORD SffEndTrackSync(DrvSffContext* ctx);
DWORD SffEndSessionDvdRwAppend(DrvSffContext* ctx);
DWORD SffBeginTrackLayerJump(DrvSffContext* ctx);
DWORD SffSetWriteParamsLayerJump(DrvSffContext* ctx, int trackIndex, DWORD reserveBlocks, DWORD pageOnly);
DWORD SffReadLayer0Size(DrvSffContext* ctx, DWORD* out);
DWORD SffWriteBlocksLayerJump(DrvSffContext* ctx, WORD count, BYTE* buffer);
DWORD SffEndSessionLayerJump(DrvSffContext* ctx);
DWORD SffRepeatWriteParamsLayerJump(DrvSffContext* ctx);

// DVD+R / DVD+RW.
DWORD DrvSFFForceWriteDVDPlus(DrvSffContext* ctx, DWORD address, WORD count, BYTE* buffer);
DWORD SffHasDvdPlusWrite(DrvSffContext* ctx);
DWORD SffHasPlusSpeedList(DrvSffContext* ctx);
DWORD SffSetWriteParamsDvdPlus(DrvSffContext* ctx);
DWORD SffFormatDvdPlusRW(DrvSffContext* ctx, DWORD restart);
DWORD SffSendLayerBoundary(DrvSffContext* ctx, DWORD blocks);
DWORD SffGetPlusLayer0Size(DrvSffContext* ctx, DWORD* out);
DWORD SffSetAutoLayerBreak(DrvSffContext* ctx, DWORD length);
DWORD SffSetPlusPadding(DrvSffContext* ctx, DWORD length);
DWORD SffStartSessionDvdPlus(DrvSffContext* ctx);
DWORD SffBeginTrackDvdPlus(DrvSffContext* ctx);
DWORD SffWriteBlocksDvdPlus(DrvSffContext* ctx, WORD count, BYTE* buffer);
DWORD SffEndTrackDvdPlus(DrvSffContext* ctx);
DWORD SffEndSessionDvdPlus(DrvSffContext* ctx);
DWORD SffBlankDvdPlus(DrvSffContext* ctx, DWORD mode);

// Rewritable-medium probes (blocks of 2048 bytes; UDF structures by their descriptor tags).
DWORD SffReadBlocks(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize);
DWORD SffCheckUdfTag(const BYTE* tag, DWORD crcLength);
DWORD SffHasVolumeData(DrvSffContext* ctx);
DWORD SffAllBlocksZero(DrvSffContext* ctx);
DWORD SffReadUdfAnchor(DrvSffContext* ctx, DWORD volumeStart, DWORD* outEnd, DWORD* outRevision);
DWORD SffFindUdfPartitionEnd(DrvSffContext* ctx, DWORD* outEnd);
DWORD SffGetCapacityTrack(DrvSffContext* ctx, DWORD track, SffTrackInfo3* record);

// Reading back in the caller's sector layout, and the read check of written runs.
DWORD DrvSFFReadEx(DrvSffContext* ctx, DWORD phase, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize,
                   DWORD layout);
DWORD DrvSFFVerify(DrvSffContext* ctx, DWORD address, DWORD count);

// The profile of a DVD or BD medium in its medium record: a 16-bit value in the record's
// byte order (low byte first) behind the disc-information byte, so a reader of byte 37
// finds the medium type.
inline void SffPutRecordProfile(SffMediaInfo3* record, WORD profile) {
    record->mediaCatalogNumber[1] = static_cast<char>(profile & 0xFF);
    record->mediaCatalogNumber[2] = static_cast<char>(profile >> 8);
}

// The medium's current profile (0 when it cannot be read).
inline WORD SffCurrentProfile(DrvSffContext* ctx) {
    WORD profile = 0;
    DrvSFFGetProfile(ctx, &profile);
    return profile;
}
// The fields of a DVD or BD medium record taken from disc information (catalogue byte,
// profile, presence, rewritable), and for a disc that is not blank the counts of recorded
// tracks and sessions; the latter answers the number of the last recorded track.
void SffFillFromDiscInfo(SffMediaInfo3* record, const BYTE* info, WORD profile);
DWORD SffCountRecorded(SffMediaInfo3* record, const BYTE* info);

// BD track and medium information and the free-area figures behind them.
DWORD SffCapacityOnlyTrack(DrvSffContext* ctx, DWORD track, SffTrackInfo3* record);
DWORD SffIsBDRE(DrvSffContext* ctx);
DWORD SffGetWritableEnd(DrvSffContext* ctx, DWORD* out);
DWORD SffGetBdFreeBlocks(DrvSffContext* ctx, DWORD* out);
// The free area of a BD: 0 on a complete disc, else the start of the last track plus its free
// blocks (the end of the writable area).
DWORD SffGetUsedBlocks(DrvSffContext* ctx, DWORD* out);
DWORD SffGetBdTrackInfo(DrvSffContext* ctx, DWORD track, SffTrackInfo3* record);
DWORD SffGetBdMediaInfo(DrvSffContext* ctx, SffMediaInfo3* record);
DWORD SffGetBdReMediaInfo(DrvSffContext* ctx, SffMediaInfo3* record);

// BD-RE written through the track-at-once and disc-at-once operations of this driver: a
// random-write medium written at addresses from the end of what it holds, without the
// write-parameters page. The session runs on `dvdPath` kSffBdRePath.
constexpr DWORD kSffBdRePath = 2;
bool SffStartBdReSessionIfBdRe(DrvSffContext* ctx, DWORD* rc);
DWORD SffStartSessionBdRe(DrvSffContext* ctx);
DWORD SffBeginTrackBdRe(DrvSffContext* ctx);
DWORD SffWriteBlocksBdRe(DrvSffContext* ctx, WORD count, BYTE* buffer);
DWORD SffEndTrackBdRe(DrvSffContext* ctx);
DWORD SffEndSessionBdRe(DrvSffContext* ctx);
DWORD DrvSFFGetDVDDefaultPerf(DrvSffContext* ctx, DWORD* out);
