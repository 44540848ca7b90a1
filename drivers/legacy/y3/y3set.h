// The Y3 command set: the Yamaha writers that answer the MMC information and writing
// commands (disc and track information, write parameters page 05h, cue sheet, close
// track/session, SET CD SPEED). Shared by wrdrv_y3 and, under the Y3 prefix, by
// wrdrv_y3b and wrdrv_y4; each plug-in supplies its profile as legacy::g_PluginProfile.
#pragma once

#include "drivers/core/sff_records.h"
#include "drivers/legacy/frame/operations.h"

namespace legacy {
// The profile of the plug-in that links the set (defined by the plug-in).
extern const Profile g_PluginProfile;
// The Y3 sense-key table.
extern const SenseRule kY3SenseRules[];
extern const size_t kY3SenseRuleCount;
}  // namespace legacy

// ReadEx prepares with type 0 (block size 2352, a raw buffer, the sub-header offset of the
// sub-mode). The session record (first track of the last session and the catalogue number, in
// the first layout of the medium record), the diagnostic and the buffer size go by the
// interface's plain names.
LEGACY_OPERATIONS(Y3, LEGACY_COMMON_OPERATIONS, ReadEx, MediaCheck, MediaRepair)
LEGACY_OPERATIONS(, GetSessionInfo, DoDiagnostic, GetBuffSize)

// The audio scan of the real track length: the last block of the track whose Q sub-channel
// names the track with a non-zero index, searched backwards in windows of 80 blocks.
DWORD Y3FindTrackEndBySubcode(DrvSffContext* ctx, DWORD track, DWORD start, DWORD end, DWORD* length);
// The disc-at-once cue sheet of the session parameters into `sheet` (1800 bytes); its length
// in bytes, 0 with 1001 in *rc for a track mode the set cannot write or a sheet too long.
DWORD Y3BuildCueSheet(DrvSffContext* ctx, BYTE* sheet, DWORD* rc);

// The CRW4260's additions: BLANK (A1h) of a type at an address, without a wait; and the
// medium kind a write may use: 2 on an erasable disc, else the kind asked for. Its medium
// records also report whether the disc is erasable; its track records skip the ISRC.
LEGACY_OPERATIONS(Y5, Blank, MediaAdaptability, GetMediaInfo2, GetMediaInfo3, GetTrackInfo2,
                  GetTrackInfo3)
