// The drive operations that the earlier-session reader and the data track need from the
// library's driver proxy. The library lends an adapter over its proxy; tests lend drives
// made over image files.
#pragma once

#include "platform/base/types.h"

struct SessionTrackInfo {
    DWORD start;     // first sector of the track
    DWORD length;    // sectors
    BYTE dataMode;   // 1 Mode 1; anything else Mode 2 Form 1
    BYTE status;     // 15: no usable track
};

class CSessionDrive {
public:
    virtual ~CSessionDrive() = default;
    // Track information of one track (1-based); 0 or a drive error.
    virtual int GetTrackInfo(int track, SessionTrackInfo* info) = 0;
    // Phase 0 prepares reading with the sector size and mode code, 1 reads count sectors
    // (at most 20) from sector into the buffer in the source form, 2 ends reading.
    virtual int ReadSectors(int phase, DWORD sector, WORD count, BYTE* buffer, WORD sectorSize,
                            int modeCode) = 0;
    // Number of sessions on the medium.
    virtual int GetSessionCount(DWORD* sessions) = 0;
    // The first writable address: where a new session starts.
    virtual int GetFirstWritableAddress(DWORD* sector) = 0;
    virtual int LockDisc(int on) { (void)on; return 0; }
    // Double-layer queries of the UDF builders; 1501 when the drive lacks them.
    // Layer-0 capacity in blocks (0 unless the medium is a double-layer DVD±R).
    virtual int GetLayerCapacity(DWORD* blocks) { *blocks = 0; return 1501; }
    // The layer break: 0 automatic, 0xFFFFFFFF none, else the blocks on layer 0.
    virtual int SetLayerBreak(DWORD blocks) { (void)blocks; return 1501; }
    // Current profile and number of recorded tracks of the medium.
    virtual int GetMediumProfile(WORD* profile, DWORD* tracks) { *profile = 0; *tracks = 0; return 1501; }
    // Size of a track in blocks, raised to a multiple of 16.
    virtual int GetTrackSize(int track, DWORD* blocks) { (void)track; *blocks = 0; return 1501; }
    // Capability words A and C of the drive's information record (layer-break support).
    virtual int GetLayerCapabilities(DWORD* wordA, DWORD* wordC) { *wordA = 0; *wordC = 0; return 1501; }
    virtual void ClearLastError() {}
};
