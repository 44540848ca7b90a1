// The Ricoh E-series command set: first writable address (E2h), track information (E5h),
// write track (E6h), fixation (E9h), cue sheet (EDh) and disc-at-once gap sizes (EEh), with
// the vendor pages 21h/22h/31h. wrdrv_r2 (RO-1420C) runs it as it stands; wrdrv_r1
// (RO1060C) runs the same code with its own variant (E5h length, page 22h track
// parameters, host-side block conversion, its fixation bytes and searches).
#pragma once

#include "drivers/core/sff_records.h"
#include "drivers/legacy/frame/operations.h"

namespace legacy {

// Where the status texts of a set's message table stand, as offsets from its base.
struct MessageScheme {
    UINT base;
    const SenseRule* rules;
    size_t ruleCount;
    UINT rejected;     // 1103 with transport status 7
    UINT phase;        // 1103 otherwise
    UINT noSense;      // CHECK CONDITION without sense data
    UINT busy;         // BUSY, with busyAdvice
    UINT terminated;   // COMMAND TERMINATED
    UINT other;        // any other status
    UINT busyAdvice;
    UINT defaultAdvice;
};
// Message (base, "\r\n", the chosen text) and advice of an error record by a scheme.
DWORD SchemeErrMsgStr(DrvSffContext* ctx, const MessageScheme& scheme, const SffErrorRecord* record, char* message,
                      char* advice);

extern const MessageScheme kR2Scheme;
extern const MessageScheme kR1Scheme;

// The two Ricoh writers differ in these points only.
struct RicohVariant {
    BYTE trackAnswerLength;  // E5h allocation for a full answer: 20 (RO-1420C), 23 (RO1060C)
    bool older;              // the RO1060C's forms (see the members' uses)
};
extern const RicohVariant kR2Variant;
extern const RicohVariant kR1Variant;

// Shared steps the RO1060C's own operations call.
namespace ricoh {
// Byte 1 of the mode parameter header (MODE SENSE(6) of page 3Fh, 4 bytes); 0 on failure.
DWORD MediumByte(DrvSffContext* ctx, BYTE* medium);
// E5h for a track with an allocation length.
DWORD TrackAnswer(DrvSffContext* ctx, DWORD track, BYTE length, BYTE* answer);
// The sub-channel scan of an audio track (PLAY AUDIO(12) or SEEK positions per window).
void AudioScan(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length, bool seekScan,
               bool needIndex, bool playAudio10);
// The real-length frame of the Ricoh and Sony sets: speed 255, default end - start + 1,
// nothing more for the disc's last track, the set's audio or data search, block size 2048.
typedef DWORD (*SpeedFn)(DrvSffContext*, DWORD);
typedef DWORD (*CountFn)(DrvSffContext*, WORD*);
typedef DWORD (*BlockSizeFn)(DrvSffContext*, WORD);
typedef void (*AudioFn)(DrvSffContext*, DWORD track, DWORD start, DWORD end, DWORD* length);
typedef DWORD (*DataFn)(DrvSffContext*, DWORD start, DWORD end);
DWORD RealTrackLength(DrvSffContext* ctx, DWORD track, DWORD mode, DWORD start, DWORD end, DWORD* length,
                      SpeedFn speed, CountFn tracks, BlockSizeFn blockSize, AudioFn audio, DataFn data);
// The last readable block in windows of 9000 blocks from the end (single READ(10)s).
DWORD LastReadableByWindows(DrvSffContext* ctx, DWORD start, DWORD end);
// The stepped search of the RO1060C.
DWORD LastReadableByStepping(DrvSffContext* ctx, DWORD start, DWORD end);
// `count` zero blocks from the cleared conversion buffer in runs of (its size / 2352) by
// WRITE(6) at address 0 (WRITE(10) from 256 blocks).
DWORD ZeroBlocks(DrvSffContext* ctx, DWORD count);
// Whether `blocks` host blocks of the track, encoded into the drive's block size, fit the
// conversion buffer (always when the encoder passes the host blocks through).
bool EncodedRunFits(const DrvSffContext* ctx, const SffTrackRow& row, DWORD blocks);
// Failed READ SUB-CHANNEL polls allowed per scan window, and the pause after each.
inline constexpr DWORD kFailedPollLimit = 20;
inline constexpr DWORD kFailedPollPauseMs = 20;
}  // namespace ricoh

}  // namespace legacy

// ---- RO-1420C (prefix R2) ------------------------------------------------------------------
LEGACY_OPERATIONS(R2, LEGACY_COMMON_OPERATIONS, Finalize, Flush)
// Raw reading with the host block size alone.
DWORD DrvR2ReadEx(DrvSffContext* ctx, DWORD type, DWORD address, DWORD count, BYTE* buffer, DWORD blockSize);
// The disc-at-once cue sheet (20 bytes per track) of the session parameters, its running
// address starting at `start`; its length in bytes.
DWORD R2BuildCueSheet(DrvSffContext* ctx, BYTE* sheet, LONG start);

// ---- RO1060C (prefix R1): the operations that differ ---------------------------------------
LEGACY_OPERATIONS(R1, Init, GetDriveInfo, GetDriveInfo3, GetDriveSupportSpeed, SetSpeed,
                  StartSession, WriteNewTrack, WriteContinue, EndTrack, EndSession, Recover,
                  Finalize, Flush, GetAllArea, GetFreeArea, GetFirstWriteAddress, GetMediaInfo,
                  GetMediaInfo2, GetMediaInfo3, GetTrackInfo, GetTrackInfo3, Read, ReadCDDA, ReadEx,
                  GetErrMsgStr, GetRealTrackLength, IsPacket)
