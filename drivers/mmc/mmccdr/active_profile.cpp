// The profile the mmccdr plug-in runs with: its alias look-up goes to phantomdrive.
#include "drivers/mmc/mmccdr/mmccdr.h"

const SffDriverProfile& SffActiveProfile() {
    static const SffDriverProfile profile = mmccdr::MakeProfile(mmccdr::kAliasModule);
    return profile;
}
