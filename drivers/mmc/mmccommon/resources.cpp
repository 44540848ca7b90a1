// The string table of mmccommon: messages only (the recording library reads no model rows
// from it), with the ATAPI host-adapter text 5000 and the English advice 17607 that this build
// carries; and its version block.
#include "drivers/mmc/core/sff_message_strings.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    SFF_MESSAGE_STRINGS_WITH("ATAPI I/Oｴﾗｰが発生しました。",
                             "Please check the ATAPI connection:\r\n1. Check the ATAPI cable, master/slave "
                             "order\r\n2. Insert another disc\r\n3. Restart the computer/drive\r\n4. Enable the "
                             "VadoZoraz option."),
};

constexpr VersionInfo kVersion = {
    .fileVersion = {9, 4, 2, 1},
    .productVersion = {9, 4, 2, 1},
    .fileVersionText = "9, 4, 2, 1",
    .internalName = "mmccommon",
    .originalFilename = "mmccommon.DLL",
    .productVersionText = "9, 4, 2, 1",
};
}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings, .version = &kVersion);
