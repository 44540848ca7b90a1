// Resources of the test shared library.
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;
constexpr StringEntry kStrings[] = {{1, "ライブラリ", "Library"}};
constexpr VersionInfo kVersion = {
    .fileVersion = {1, 2, 3, 4},
    .productVersion = {1, 2, 0, 0},
    .fileDescription = "Test Library",
    .fileVersionText = "1.2.3.4",
    .productName = "Test Suite",
    .language = 0x0409,
    .codePage = 1252,
};
}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings, .version = &kVersion);
