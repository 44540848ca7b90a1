// The T1 command set: the T.YUDEN CD-WO EW-50 and SANYO CD-WO CRD-R24S. Vendor commands E2h
// (first writable address), E5h (track information), E6h (write track), E9h (fixation), EDh
// (session table) and EEh (lead-area sizes), vendor pages 22h (catalogue number) and 23h
// (speed, test writing); in disc-at-once mode the host writes the lead-in, the pre-gaps
// and the lead-out as encoded raw sectors.
#pragma once

#include "drivers/core/sff_records.h"
#include "drivers/legacy/frame/operations.h"

namespace legacy {
extern const SenseRule kT1SenseRules[];
extern const size_t kT1SenseRuleCount;
extern const Profile kT1Profile;
}  // namespace legacy

LEGACY_OPERATIONS(T1, LEGACY_COMMON_OPERATIONS, ReadEx)

// The 20-byte-per-track session table of the session parameters; its length.
DWORD T1BuildSessionTable(DrvSffContext* ctx, LONG start, BYTE* table);
// The audio scan of the real track length by SEEK and the current position.
DWORD T1FindTrackEndByPosition(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length);
