// The string table of mmcdrive3: the generation marker, the driver class, the model records
// the recording library registers, and the messages with their English twins; and its
// version block.
#include "drivers/mmc/core/sff_message_strings.h"
#include "drivers/core/sff_context.h"
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, SFF_GENERATION_MARKER},
    {2, ""},
    {5, "1"},  // driver class: MMC driver
    {9, "1"},  // model records after the first
    // Model record 0: vendor, product, capability numbers, media text.
    {10, "Optiarc"},
    {11, "DVD RW AD-5910A"},
    {12, "8192"},
    {13, "8192"},
    {14, "243"},
    {16, "CD-R/RW\nDVD±R/RW"},
    // Model record 1: a BD reader that writes CD and DVD media (and BD media through the
    // recording library's BD paths).
    {20, "MATSHITA"},
    {21, "BD-CMB UJ-110"},
    {22, "8192"},
    {23, "8192"},
    {24, "243"},
    {26, "CD-R/RW\nDVD±R/RW\nDVD-RAM"},
    SFF_MESSAGE_STRINGS,
};

constexpr VersionInfo kVersion = {
    .fileVersion = {9, 5, 0, 7},
    .productVersion = {9, 5, 0, 7},
    .fileDescription = "CDR(W) Driver",
    .fileVersionText = "9, 5, 0, 7",
    .internalName = "mmcdrive3",
    .originalFilename = "mmcdrive3.DLL",
    .productVersionText = "9, 5, 0, 7",
    .comments = "CDR Recording software",
};

}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings, .version = &kVersion);
