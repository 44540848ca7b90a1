// The profile of mmcdrive3: its model table, the alias look-up through phantomdrive, and the
// drive type that takes 6-byte command forms on a SCSI bus.
#include "drivers/mmc/core/sff_driver.h"

namespace {
SffDriverProfile MakeProfile() {
    SffDriverProfile p{"mmcdrive3", kSffMmc3Models, kSffMmc3ModelCount, "phantomdrive.drv", 137};
    // The DVD medium adaptability takes at most 16 speeds from the capabilities page.
    p.dvdCapsListRoom = 16;
    return p;
}
const SffDriverProfile kProfile = MakeProfile();
}  // namespace

const SffDriverProfile& SffActiveProfile() { return kProfile; }
