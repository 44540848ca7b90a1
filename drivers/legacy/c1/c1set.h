// The C1 vendor command set of the TEAC writers (CD-R55S, CD-R50S), which the JVC writers
// also speak: disc, session and track information from READ TOC and the vendor capacity,
// reading (plain, CD-DA, raw 2340-byte), the real length of a track, and writing with the
// layout announced area by area (B3h start and length, C2h sub-code descriptor), the lead-in
// sent as a TOC list (C2h) and the session closed with E3h. Track-at-once, disc-at-once and
// the DCut set (track lengths not known in advance), and Recover of an interrupted write.
//
// The helpers below the operations are shared with the JVC, MATSHITA and IMS sets.
#pragma once

#include <cstddef>
#include <initializer_list>

#include "drivers/core/sff_records.h"
#include "drivers/legacy/frame/operations.h"
#include "platform/scsi/sense.h"

namespace c1 {

// What a C1-family write keeps per drive, in the driver-private area of the context (so two
// drives served by one loaded driver never share a layout position).
struct C1State {
    legacy::LegacyState frame;  // the frame's members (raw-read buffer)
    LONG sessionStart;          // first block of the session being written
    DWORD blocksExpected;       // blocks the current track takes (DCut: the free blocks)
    WORD firstTrack;            // first track number of the session
    WORD hostBlockSize;         // host block size of the current track
    WORD payloadOffset;         // raw read: offset of the payload in the 2340/2352-byte block
    BYTE form;                  // Mode 2 form the drive is set to (FFh none, 1 Form 1, 0 Form 2)
    BYTE prevMode;              // mode of the previous track of the write
    // CD-R50S: the track layout announced track by track.
    WORD layoutIndex;
    WORD layoutTrack;
    LONG layoutAddress;
    // IMS disc at once: block counts before the first and after the last track, and the
    // running addresses of the program area and of the leading blocks.
    WORD leadingBlocks;
    WORD trailingBlocks;
    LONG programAddress;
    LONG leadingAddress;
};
static_assert(sizeof(C1State) <= sizeof(DrvSffContext::DriverPrivate));
inline C1State& St(DrvSffContext* ctx) {
    return *reinterpret_cast<C1State*>(ctx->driverPrivate.bytes);
}

inline SffCommandBlock* Cmd(DrvSffContext* ctx) { return &ctx->command; }
inline BYTE SenseKey(const DrvSffContext* ctx) { return plat::scsi::SenseKey(ctx->command.senseBuffer); }
inline BYTE SenseAsc(const DrvSffContext* ctx) { return plat::scsi::SenseAsc(ctx->command.senseBuffer); }
// A failed command whose sense carries the ASC.
inline bool FailedWithAsc(const DrvSffContext* ctx, DWORD rc, BYTE asc) {
    return rc == kSffErrCheckCondition && SenseAsc(ctx) == asc;
}

// The message layout of a set: base, advice ids and the status texts as offsets from the base.
struct MessageLayout {
    UINT base;
    UINT rejected, phase, noSense, busy, terminated, other;  // offsets
    UINT defaultAdvice, busyAdvice;                          // absolute ids
    // Sense data -> message offset and advice id.
    void (*sense)(const SffErrorRecord* record, UINT* message, UINT* advice);
};
DWORD ErrMsgStr(DrvSffContext* ctx, const MessageLayout& layout, const SffErrorRecord* record,
                char* message, char* advice);

// The message offset and advice id of the first row of a sense table (advice as an offset from
// `base`) that the sense data matches; the tables end with a row for any key.
void SenseByRules(const SffErrorRecord* record, const legacy::SenseRule* rules, size_t count,
                  UINT base, UINT* message, UINT* advice);
template <size_t N>
void SenseByRules(const SffErrorRecord* record, const legacy::SenseRule (&rules)[N], UINT base,
                  UINT* message, UINT* advice) {
    SenseByRules(record, rules, N, base, message, advice);
}
extern const MessageLayout kC1Messages;

// The track row being written.
inline const SffTrackRow& Row(DrvSffContext* ctx) { return ctx->trackTable[ctx->trackIndex]; }
// A 10-byte command block of the listed bytes (the rest 0) with its data; data-in is cleared
// first.
DWORD Cdb10(DrvSffContext* ctx, std::initializer_list<BYTE> bytes, DWORD direction = kSffDirNone,
            void* data = nullptr, DWORD length = 0);
// The short track record of a set from its full record (asked with request bits 0Ch more).
DWORD ShortTrackInfoFrom(DWORD (*full)(DrvSffContext*, WORD, SffTrackInfo3*), DrvSffContext* ctx,
                         WORD track, SffTrackInfo* record);
// The second medium record of a set from its full record: asked with `extraRequest` bits more;
// a failure of the full record leaves the caller's record alone when `stopOnFailure`, else it is
// filled all the same and the failure returned.
DWORD MediaInfo2From(DWORD (*full)(DrvSffContext*, SffMediaInfo3*), DrvSffContext* ctx,
                     SffMediaInfo2* record, BYTE extraRequest, bool stopOnFailure);

// Control/ADR byte of a track row: 41h data, 01h audio (11h with pre-emphasis), 20h ORed in
// when copying is permitted.
BYTE ControlAdr(const SffTrackRow& row);
inline bool IsData(const SffTrackRow& row) { return row.trackKind != 0; }

// The C1 helpers the other sets reuse.
DWORD C1IsDiscClosed(DrvSffContext* ctx, DWORD* closed);
DWORD C1GetNextSessionStart(DrvSffContext* ctx, LONG* start);
DWORD C1SetTestWrite(DrvSffContext* ctx, DWORD flag);
DWORD C1SetWriteSpeed(DrvSffContext* ctx, DWORD speedCode);
DWORD C1SetTrackBlockFormat(DrvSffContext* ctx, const SffTrackRow& row);
// The block format of a track when it is the first or its kind differs from the track before.
DWORD C1SetTrackBlockFormatOnChange(DrvSffContext* ctx, const SffTrackRow& row);
// The sector encoder's sub-mode word of a track row (its control flags, the track flags above).
inline WORD SubMode(const SffTrackRow& r) {
    return static_cast<WORD>(r.controlFlags | WORD(r.trackFlags) << 8);
}
// The start of a session: state 3, the next track number and, as the write address, the start
// of the next session.
DWORD C1EnterSessionAtNext(DrvSffContext* ctx);
// WriteNewTrack after the state change: the set's block-format step, the sector encoder, the
// pre-gap, and the blocks the track expects.
DWORD C1PrepareTrack(DrvSffContext* ctx, DWORD flags, DWORD (*pregap)(DrvSffContext*),
                     DWORD (*blockFormat)(DrvSffContext*, const SffTrackRow&));
// The free blocks of the disc from the vendor capacity (0 on a closed disc), less the lead-out
// reserve the set keeps.
DWORD C1FreeArea(DrvSffContext* ctx, DWORD* blocks, DWORD reserve);
DWORD C1CheckDisc(DrvSffContext* ctx);
DWORD C2WritePregap(DrvSffContext* ctx);
DWORD C1WriteDaoPregap(DrvSffContext* ctx);
// EncodeBlocksForWrite for a run of host blocks, refused (null) when the run would not fit
// the write buffer the conversion fills.
BYTE* EncodeRun(DrvSffContext* ctx, BYTE* data, DWORD count, LONG address, DWORD hostBlockSize);
// An area of the layout: B3h (start, count) and the 4-byte descriptor through C2h.
DWORD SendArea(DrvSffContext* ctx, DWORD start, DWORD count, BYTE flag, BYTE control, DWORD track,
               BYTE index);
// TOC list of the session's tracks (5n + 18 bytes) into `list`; returns its length.
DWORD BuildTocList(DrvSffContext* ctx, BYTE* list, bool discAtOnce, bool runOut);
DWORD C2CloseSession(DrvSffContext* ctx);
DWORD C2SetDaoPage22(DrvSffContext* ctx);
DWORD C2SendDaoToc(DrvSffContext* ctx);
// The track descriptor block of a data track's pre-gap (2352 bytes).
void BuildTrackDescriptor(DrvSffContext* ctx, BYTE* block);
// Raw, CD-DA and plain reading helpers.
DWORD C1SetReadBlockSize(DrvSffContext* ctx, DWORD size);

// How a set of the C1 family reads: raw 2340-byte blocks (ReadEx), CD-DA and the read check.
struct ReadStyle {
    DWORD (*setReadBlockSize)(DrvSffContext* ctx, DWORD size);
    DWORD bufferStride;  // bytes the raw read buffer holds per block
    // A 2336-byte host block takes the Mode 2 offset whatever the sector type.
    bool modeTwoOffsetForAny;
    bool wholeRunRetry;  // a failed raw run is read once more whole (else block by block)
    // The step of the CD-DA opening after the block size; without blocks asked its result is
    // the opening's.
    DWORD (*openCdda)(DrvSffContext* ctx);
    DWORD checkReads;  // reads of a run by the read check before its failure stands
};
DWORD ReadExWith(DrvSffContext* ctx, const ReadStyle& style, DWORD phase, DWORD address,
                 DWORD count, BYTE* buffer, DWORD hostBlockSize, DWORD sectorType);
DWORD ReadCddaWith(DrvSffContext* ctx, const ReadStyle& style, DWORD phase, DWORD address,
                   WORD count, BYTE* buffer);
DWORD VerifyWith(DrvSffContext* ctx, const ReadStyle& style, DWORD address, DWORD count);
// How a set of the C1 family finds a track's real length: its speed step before the scans, its
// track count (the last track keeps the given range), the sub-channel scan of an audio track
// (mode 15), the read scan of a data track (the last readable block ends the track), and its
// block-size step for 2048 again at the end.
struct TrackLengthStyle {
    DWORD (*speedStep)(DrvSffContext* ctx);
    DWORD (*trackCount)(DrvSffContext* ctx, WORD* count);
    DWORD (*audioScan)(DrvSffContext* ctx, DWORD track, DWORD first, DWORD last, DWORD* length);
    DWORD (*setBlockSize)(DrvSffContext* ctx, WORD size);
    DWORD (*dataScan)(DrvSffContext* ctx, DWORD first, DWORD last, DWORD* length);
};
// The read scan of the TEAC and JVC writers: 2340-byte blocks, then the last readable block.
DWORD C1GetRealTrackLengthByRead(DrvSffContext* ctx, DWORD first, DWORD last, DWORD* length);
// The sub-channel scan of the JVC and MATSHITA writers: PLAY AUDIO(12) from e - 159, the current
// position polled while it lies in the track.
DWORD V2FindTrackEndBySubchannel(DrvSffContext* ctx, DWORD track, DWORD first, DWORD last,
                                 DWORD* length);
DWORD RealTrackLengthWith(DrvSffContext* ctx, const TrackLengthStyle& style, DWORD track,
                          DWORD mode, DWORD first, DWORD last, DWORD* length);
// The track-information core shared by the C1 and JVC records.
DWORD C1TrackInfo2(DrvSffContext* ctx, WORD track, SffTrackInfo3* record, bool readIsrc);
DWORD C1TrackInfoShort(DrvSffContext* ctx, WORD track, SffTrackInfo* record, bool readIsrc);
// The data mode of the first track of the last session as a disc type code (1, 2, else 0).
DWORD C1DiscTypeFromTracks(DrvSffContext* ctx, WORD count, BYTE* kind);
// IsPacket over a list buffer of `bufferSize` bytes; a longer list is cut at the buffer.
DWORD C1IsPacketWithBuffer(DrvSffContext* ctx, WORD* out, DWORD bufferSize);
// Backward sub-channel scan of an audio track's end (PLAY AUDIO from e - 159, polls of the
// current position); `play10` uses PLAY AUDIO(10), `needIndex1` requires index 1 and
// `retryRead` repeats a failing READ SUB-CHANNEL. Polls are bounded per window.
DWORD FindTrackEndBySubchannel(DrvSffContext* ctx, DWORD track, DWORD first, DWORD last,
                               DWORD* length, bool play10, bool needIndex1, bool retryRead);
inline constexpr DWORD kSubchannelPolls = 501;
inline constexpr DWORD kSubchannelPollPause = 10;  // ms
// Recover's areas and TOC after an interrupted track-at-once write (shared with the JVC set).
DWORD C1RecoverLayout(DrvSffContext* ctx);

}  // namespace c1

// ---- Exports --------------------------------------------------------------------------------
LEGACY_OPERATIONS(C1, Init, Ready, GetIOBlockSize, SetIOBlockSize, Eject, CtlEjectButton, Diagnostic,
                  GetNumSession, GetNumTrack, GetFirstTrackNo, GetFirstWriteAddress, GetAllArea,
                  GetFreeArea, GetFreeAreaMultiSes, GetMediaInfo, GetMediaInfo2, GetMediaInfo3,
                  GetTrackInfo, GetTrackInfo2, GetTrackInfo3, IsPacket, IsRW, MediaAdaptability,
                  Read, Verify, ReadCDDA, ReadEx, GetRealTrackLength, GetErrMsgStr, WriteNewTrackDO,
                  WriteContinueDO, EndTrackDO, Recover)

// CD-R55S writing (C2 prefix) and the shared disc-at-once track operations and Recover.
LEGACY_OPERATIONS(C2, GetDriveInfo, GetDriveInfo3, GetDriveSupportSpeed, SetSpeed, StartSession,
                  WriteNewTrack, WriteContinue, EndTrack, EndSession, StartSessionDO, EndSessionDO,
                  StartSessionDCut, WriteNewTrackDCut, WriteContinueDCut, EndSessionDCut)

// CD-R50S: its own drive information and writing with the layout sent track by track.
LEGACY_OPERATIONS(C1b, GetDriveInfo, GetDriveInfo3, GetDriveSupportSpeed, SetSpeed, StartSession,
                  WriteNewTrack, EndSession, EndSessionDO)
// Eject (load = false) or load and wait for the drive (120 polls, 1000 ms apart).
DWORD C1ReloadDisc(DrvSffContext* ctx, bool load);
