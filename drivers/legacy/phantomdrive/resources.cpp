// phantomdrive's version block; the library has no other resources.
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr VersionInfo kVersion = {
    .fileVersion = {9, 4, 8, 3},
    .productVersion = {9, 4, 8, 3},
    .fileDescription = "CDR(W) Driver",
    .fileVersionText = "9, 4, 8, 3",
    .internalName = "phantomdrive",
    .originalFilename = "phantomdrive.DLL",
    .productVersionText = "9, 4, 8, 3",
    .comments = "CDR Recording software",
};
}  // namespace

DVDSUITE_RESOURCES(.version = &kVersion);
