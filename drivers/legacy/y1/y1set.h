// The Y1 command set: the YAMAHA CDR100 and CDR102, writers without the MMC writing
// commands. The disc state comes from the MODE SENSE header, speed and test writing from
// vendor page 31h, and writing uses the vendor commands E2h (first writable address), E5h
// (track information), E6h (write track), E9h (fixation) and EAh (cue sheet) with WRITE(10);
// the sector encoder builds the raw sectors of data tracks.
#pragma once

#include "drivers/core/sff_records.h"
#include "drivers/legacy/frame/operations.h"

namespace legacy {
extern const SenseRule kY1SenseRules[];
extern const size_t kY1SenseRuleCount;
// The profile of the plug-in; the write set follows the drive (CDR102: 3, else 11).
Profile Y1Profile(const DrvSffContext* ctx);
}  // namespace legacy

LEGACY_OPERATIONS(Y1, LEGACY_COMMON_OPERATIONS, ReadEx, DoDiagnostic, GetBuffSize)
// The session record of the session numbered `session` (the interface's form has no number).
DWORD DrvY1GetSessionInfo(DrvSffContext* ctx, WORD session, SffMediaInfo* record);

// The BCD disc-at-once cue sheet into `sheet` (up to 1800 bytes); its length, 0 with 1001 in
// *rc for a track the set cannot describe or a sheet that does not fit.
DWORD Y1BuildCueSheet(DrvSffContext* ctx, BYTE* sheet, DWORD* rc);
// The audio scan of the real track length: plays 235 blocks from end - 159 and polls the
// current position; windows move back 160 blocks. Polls are bounded per window.
DWORD Y1FindTrackEndBySubchannel(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length);
// Bounds of the waits that the drive ends: TEST UNIT READY polls of the session close.
inline constexpr DWORD kY1CloseWaitPolls = 1200;
