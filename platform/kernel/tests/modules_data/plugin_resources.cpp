// Resources of the test plug-in: a driver-style string table (generation marker at 1, no
// entry 2, Japanese message N with its English twin at N + 10000), strings in both
// languages, a dialog, a menu, accelerators, bitmaps, raw data and version information.
#include "platform/resources/resource_table.h"

namespace {
using namespace plat::res;

constexpr StringEntry kStrings[] = {
    {1, "DVDSUITE-DRV-GEN1"},
    {5, "1"},
    {9, "0"},
    {10, "ACME"},
    {11, "WRITER 9000"},
    {100, "日本語のテキスト", "English text"},
    {101, "日本語だけ"},
    {102, nullptr, "English only"},
    {5000, "ATAPI I/Oｴﾗｰが発生しました。"},
    {15000, "An ATAPI I/O error occurred."},
    {120, ""},
};

constexpr unsigned char kDotBmp[] = {
    0x42, 0x4D, 0x3E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x36, 0x00, 0x00, 0x00, 0x28, 0x00,
    0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x18, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x13, 0x0B, 0x00, 0x00, 0x13, 0x0B, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00};

constexpr Bitmap kBitmaps[] = {
    {200, nullptr, kDotBmp, sizeof(kDotBmp)},
    {201, MODULES_TEST_DATA_DIR "/dot.bmp"},
    {202, "no/such/file.bmp"},
};

constexpr DialogControl kSetupControls[] = {
    {1, "Button", "OK", 0x50010001, 0, {100, 60, 50, 14}},
    {1001, "Edit", "", 0x50810080, 0x200, {10, 10, 140, 12}},
};
constexpr DialogControl kSetupControlsEn[] = {
    {1, "Button", "OK", 0x50010001, 0, {100, 60, 50, 14}},
};

constexpr Dialog kDialogs[] = {
    {300, 0x80C80080, 0, {0, 0, 160, 80}, "MS UI Gothic", 9, "設定", kSetupControls, 0x0411},
    {300, 0x80C80080, 0, {0, 0, 160, 80}, "MS Shell Dlg", 8, "Setup", kSetupControlsEn, 0x0409},
    {"NAMEDDLG", 0x80C80080, 0, {0, 0, 50, 20}, nullptr, 0, "Named", {}},
};

constexpr MenuItem kFileItems[] = {
    {"&Open", 40001, 0, {}},
    {nullptr, 0, MF_SEPARATOR, {}},
    {"E&xit", 40002, 0, {}},
};
constexpr MenuItem kMainItems[] = {{"&File", 0, MF_POPUP, kFileItems}};
constexpr Menu kMenus[] = {{400, kMainItems}};

constexpr Accel kAccels[] = {
    {FVIRTKEY | FCONTROL, 'O', 40001},
    {FVIRTKEY, 0x1B, 40002},
};
constexpr AcceleratorTable kAcceleratorTables[] = {{500, kAccels}};

constexpr unsigned char kSkin[] = {1, 2, 3, 4, 5};
constexpr RawData kData[] = {
    {600, kSkin, sizeof(kSkin)},
    {"SKIN", kSkin, 3, "SKINFILE"},
};

constexpr VersionString kExtra[] = {{"PrivateBuild", "test build"}};

constexpr VersionInfo kVersion = {
    .fileVersion = {9, 5, 0, 7},
    .productVersion = {9, 5, 1, 2},
    .companyName = "Test Company",
    .fileDescription = "MMC Driver",
    .fileVersionText = "9, 5, 0, 7",
    .internalName = "modtest",
    .originalFilename = "modtest.drv",
    .productName = "テスト製品",
    .productVersionText = "9, 5, 1, 2",
    .legalCopyright = "Copyright (C) Test",
    .extra = kExtra,
    .language = 0x0411,
    .codePage = 932,
};
}  // namespace

DVDSUITE_RESOURCES(.strings = kStrings, .bitmaps = kBitmaps, .dialogs = kDialogs,
                   .menus = kMenus, .accelerators = kAcceleratorTables, .data = kData,
                   .version = &kVersion);
