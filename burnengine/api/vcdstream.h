// The Video CD stream write's state and its sector forming, shared by the exports and their
// tests.
#pragma once

#include "platform/base/types.h"

class CTrackList;
struct QKLibHandle;
struct QKWriteParam;

// Kept in the handle from QKVCDStreamStart to QKVCDStreamEnd.
struct VcdStreamState {
    DWORD reservedBlocks = 0;  // blocks of track 1, written last with the file system
    BYTE* work = nullptr;      // the driver's work buffer, 28 x 2336 bytes
    BYTE* sectors = nullptr;   // formed sectors, 28 x 2336 bytes
    BYTE* carry = nullptr;     // caller's bytes not yet formed into sectors, 2 x 28 x 2336 bytes
    DWORD carryCount = 0;
    DWORD videoPackSize = 0;   // bytes between two pack starts, found by a track's first write
    DWORD audioPackSize = 0;
    DWORD videoStandard = 0;   // video standard code of the current track
    DWORD trackSectors = 0;    // sectors written in the current track
    DWORD trackOpen = 0;
};

// The kind of the pack starting at `pack` (at least 26 bytes): 0 video, 1 audio, 2 other.
int VcdStreamPackKind(const BYTE* pack);

// Appends `count` bytes of `data` to the carry, then forms at most `maxSectors` 2336-byte
// sectors into `out`, one whole pack each behind its Video CD subheader (file number,
// channel, submode, coding, twice). Bytes of an incomplete pack, and whole packs beyond
// `maxSectors`, stay in the carry. Returns the sectors formed.
DWORD VcdStreamFormSectors(VcdStreamState* state, BYTE fileNumber, const BYTE* data, DWORD count, DWORD maxSectors,
                           BYTE* out);

// The CD rules of the write speed choice (the speed of the parameters, or the fastest or
// slowest the medium allows as the handle's speed selection asks); defined with the writes.
void SelectCdWriteSpeed(QKLibHandle* handle, const QKWriteParam* param);

// The stream check of an MPEG track just added to the list at `position` (the second track
// when the list now holds two), shown in the library's MPEG-check window owned by `parent`.
void CheckAddedMpegTrack(CTrackList* list, int position, HWND parent);

// Composed Video CD: the track information block from the list, and the layout handed to
// track 1 when it is the play-back-control builder.
void RebuildTrackInfo(QKLibHandle* handle);
