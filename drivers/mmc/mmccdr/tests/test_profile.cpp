// The profile the directly linked tests run with: mmccdr's, with the tests' alias module.
#include "drivers/mmc/mmccdr/mmccdr.h"

const SffDriverProfile& SffActiveProfile() {
    static const SffDriverProfile profile = mmccdr::MakeProfile(MMCCDR_ALIAS_FIXTURE);
    return profile;
}
