// The IMS CDD2000 command set: a track starts with E6h carrying its first blocks and goes on
// with WRITE(6); E9h closes the session; E5h answers track information. Disc-at-once writing
// sends a track table with EDh and then writes every block raw (sync, header, EDC/ECC,
// scrambled), the blocks before the first track, the pre-gaps and the blocks after the last
// track synthesised by the sector encoder. Audio goes to the drive with its byte pairs swapped
// and is swapped back when read.
#pragma once

#include "drivers/legacy/c1/c1set.h"

namespace p1 {
extern const c1::MessageLayout kP1Messages;
// The catalogue page 22h (14 bytes) for the write's catalogue number.
void BuildCataloguePage(const DrvSffContext* ctx, BYTE page[14]);
// The 20-byte track-table entries of the write from `start`.
void BuildTrackTable(const DrvSffContext* ctx, LONG start, BYTE* table);
// The disc code of the track table and of the session close.
BYTE TrackTableDiscCode(const DrvSffContext* ctx);
}  // namespace p1

LEGACY_OPERATIONS(P1, LEGACY_COMMON_OPERATIONS, ReadEx)
