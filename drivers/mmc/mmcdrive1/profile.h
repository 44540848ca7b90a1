// The capability answers by which mmcdrive1 differs from the shared drive-type table.
#pragma once

#include "drivers/core/sff_context.h"
#include "drivers/core/sff_records.h"

void Mmc1AdjustDriveInfo(DrvSffContext* ctx, SffDriveInfo3* record);
// Vendor page 30h byte 2 bit 0 with this build's tries for types 39 and 44.
DWORD Mmc1Page30LinkProbe(DrvSffContext* ctx);
