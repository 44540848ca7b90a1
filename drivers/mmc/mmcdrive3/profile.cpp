// The profile of mmcdrive3: its model table, the alias look-up through phantomdrive, and the
// drive type that takes 6-byte command forms on a SCSI bus.
#include "drivers/mmc/core/sff_driver.h"

namespace {
const SffDriverProfile kProfile = {
    "mmcdrive3", kSffMmc3Models, kSffMmc3ModelCount, "phantomdrive.drv", 137,
};
}  // namespace

const SffDriverProfile& SffActiveProfile() { return kProfile; }
