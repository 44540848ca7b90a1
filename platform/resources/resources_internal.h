// Shared between the resource finder and the version code of plat_resources.
#pragma once

#include <string>
#include <vector>

#include "platform/resources/resources.h"

namespace plat::res::detail {

// The whole version image of a table: the VS_VERSIONINFO tree (UTF-16, laid out as Windows
// does) followed by the wide and ANSI copies of its string values.
std::vector<BYTE> BuildVersionImage(const VersionInfo& version);

// The version image of a loaded module; false with the last error set when the module has
// none.
bool ModuleVersionImage(HMODULE module, std::vector<BYTE>* image);

}  // namespace plat::res::detail
