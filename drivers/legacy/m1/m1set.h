// The MATSHITA CW-7501 command set: no block conversion (the sync and header of 2352-byte
// data blocks are stripped), track-at-once writing started per track by E2h and written with
// WRITE(6) at the drive's own next address, disc-at-once writing by a cue sheet sent with E6h,
// disc and track information from E9h and READ TOC.
#pragma once

#include "drivers/legacy/c1/c1set.h"

namespace m1 {
// The disc capacity record of E9h.
struct DiscCapacity {
    DWORD total;
    DWORD free;
    LONG nextWritable;
    DWORD blank;
};
DWORD M1ReadDiscCapacity(DrvSffContext* ctx, bool allArea, DiscCapacity* capacity);
// WRITE(6) (WRITE(10) above address 65535 or 255 blocks).
DWORD M1CmdWrite6(SffCommandBlock* b, DWORD address, DWORD count, void* data);
// The disc-at-once cue sheet into `sheet` (8 x entries bytes); its length.
DWORD M1BuildCueSheet(DrvSffContext* ctx, BYTE* sheet);
DWORD M1CueEntryCount(const DrvSffContext* ctx);
extern const c1::MessageLayout kM1Messages;
}  // namespace m1

LEGACY_OPERATIONS(M1, LEGACY_COMMON_OPERATIONS, ReadEx)
