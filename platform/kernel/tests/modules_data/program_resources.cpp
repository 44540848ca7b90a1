// Resources of the test program itself.
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;
constexpr StringEntry kStrings[] = {
    {1, "プログラム", "Program"},
    {61446, "%1 を開けません。", "Cannot open %1."},
};
constexpr DialogControl kControls[] = {{2, "Button", "キャンセル", 0x50010000, 0, {5, 5, 40, 14}}};
constexpr Dialog kDialogs[] = {
    {129, 0x80C80080, 0, {0, 0, 100, 40}, "MS UI Gothic", 9, "プログラム", kControls}};
constexpr VersionInfo kVersion = {
    .fileVersion = {2, 0, 0, 1},
    .productVersion = {2, 0, 0, 1},
    .fileDescription = "Test Program",
    .productName = "Test Suite",
    .fileType = 1,
};
}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings, .dialogs = kDialogs, .version = &kVersion);
