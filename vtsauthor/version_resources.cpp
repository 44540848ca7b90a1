// The DVD-Video authoring library's version information (its only resource), which the
// authoring program reads at start-up and stores in every project file.
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr VersionInfo kVersion = {
    .fileVersion = {1, 2, 0, 0},
    .productVersion = {1, 2, 0, 0},
    .companyName = "HALVERN",
    .fileDescription = "DVD-Video authoring library",
    .fileVersionText = "1, 2, 0, 0",
    .internalName = "vtsauthor",
    .originalFilename = "vtsauthor.dll",
    .productName = "vtsauthor",
    .productVersionText = "1, 2, 0, 0",
};
}  // namespace

DVDSUITE_RESOURCES(.version = &kVersion);
