// The profile of mmccommon: no model rows, no alias look-up, no drive type that takes the
// six-byte forms; the capability record comes from what the drive reported at opening, so
// every core routine that reads the record sees the drive's own answers.
#include "drivers/mmc/mmccommon/generic.h"

namespace {
SffDriverProfile MakeProfile() {
    SffDriverProfile p{"mmccommon", nullptr, 0, nullptr, 0};
    p.fillDriveInfo = mmccommon::DrvSFFGetDriveInfo3;
    p.rawRunsByWrite10 = true;
    p.bdReFillByCdSpeed = true;
    p.dvdRAppendPlain = true;
    p.dvdWaitByDiscInfo = true;
    p.dvdParamsBufeBySwitch = true;
    return p;
}
const SffDriverProfile kProfile = MakeProfile();
}  // namespace

const SffDriverProfile& SffActiveProfile() { return kProfile; }
