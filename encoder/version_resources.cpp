// The MPEG encoder library's version information (its only resource), which the authoring
// program reads at start-up and stores in every project file.
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr VersionInfo kVersion = {
    .fileVersion = {3, 1, 0, 0},
    .productVersion = {3, 1, 0, 0},
    .companyName = "HALVERN",
    .fileDescription = "MPEG-1/MPEG-2 encoder library",
    .fileVersionText = "3, 1, 0, 0",
    .internalName = "mpegencoder",
    .originalFilename = "mpegencoder.dll",
    .productName = "mpegencoder",
    .productVersionText = "3, 1, 0, 0",
};
}  // namespace

DVDSUITE_RESOURCES(.version = &kVersion);
