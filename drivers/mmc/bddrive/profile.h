// The parts of bddrive's profile its tests reach: the BD speed rows, the model rows and the
// capability record by drive type.
#pragma once

#include "drivers/core/sff_context.h"
#include "drivers/core/sff_records.h"

// The DVD writing gate of this build.
DWORD BdSffHasUnderrunFree(DrvSffContext* ctx);
// Whether the drive's BD Write feature says verify is not required.
DWORD SffHasBdWriteSvnr(DrvSffContext* ctx);
// The BD information gate (capability word 4, bit 20h).
DWORD SffHasBdMediaInfo(DrvSffContext* ctx);
// Capability word 1, bit 10h.
DWORD SffHasCapability10(DrvSffContext* ctx);
// Whether the media catalogue number is read.
DWORD SffAllowsMcnRead(const DrvSffContext* ctx);
// Whether ISRC entries are written and read: every drive but the type-152 BH08NS20.
DWORD SffAllowsIsrc(const DrvSffContext* ctx);
// The BD gate: every drive of this build writes BD.
DWORD SffCanWriteBd(DrvSffContext* ctx);
