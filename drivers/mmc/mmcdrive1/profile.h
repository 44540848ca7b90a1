// The capability answers of the eight products by which mmcdrive1 differs from the shared
// drive-type table.
#pragma once

#include "drivers/core/sff_context.h"
#include "drivers/core/sff_records.h"

void Mmc1AdjustDriveInfo(DrvSffContext* ctx, SffDriveInfo3* record);
