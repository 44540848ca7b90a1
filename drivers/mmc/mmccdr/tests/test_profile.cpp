// The profile the directly linked tests run with: mmccdr's, with the tests' alias module.
#include "drivers/mmc/mmccdr/mmccdr.h"

const SffDriverProfile& SffActiveProfile() {
    static const SffDriverProfile profile = mmccdr::MakeProfile("mmccdr_alias_fixture.drv");
    return profile;
}
