#include <gtest/gtest.h>

#include "platform/scsi/aspi.h"
#include "platform/scsi/drives.h"

TEST(Discovery, ThisMachineDoesNotFail) {
    auto drives = plat::scsi::Drives();
    for (const auto& d : drives) EXPECT_GE(d.letter, 'D');
}
