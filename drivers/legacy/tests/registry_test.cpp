// The recording library's driver registry accepts the five legacy plug-ins: each file's
// model rows become model records of the legacy driver class (0) with the speed and
// feature words of its string table; the scan for reading drives refuses them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "burnengine/api/lasterror.h"
#include "burnengine/drive/driverregistry.h"
#include "testing/test_support.h"

namespace fs = std::filesystem;

namespace {

// Copies the plug-in files into a scratch folder and lets two registries scan it. The first, built
// with FALSE, must list one record per expected row, matched by product name, and then load each
// file again by its bare name. The second, built with TRUE, must also finish its scan with 0, yet
// refuse each of the same files with kErrDriverRejected.
TEST(LegacyRegistry, LibraryAcceptsTheFivePlugins) {
    const std::string folder = TestRoot() + "/legacy_drivers";
    // A failed ASSERT leaves before the cleanup at the end, and copy_file fails when its target
    // exists, so leftovers of an earlier run go first.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const char* files[] = {"wrdrv_y1.drv", "wrdrv_y3.drv", "wrdrv_y3b.drv", "wrdrv_y4.drv", "wrdrv_t1.drv"};
    for (const char* f : files) fs::copy_file(std::string(LEGACY_PLUGIN_FOLDER) + "/" + f, folder + "/" + f);
    struct Row {
        const char* file;
        const char* vendor;
        const char* product;
        int read, write, features;
    };
    const Row expected[] = {
        {"wrdrv_y1.drv", "YAMAHA", "CDR100", 11, 11, 3},
        {"wrdrv_y1.drv", "YAMAHA", "CDR102", 11, 3, 3},
        {"wrdrv_y3.drv", "YAMAHA", "CDR400", 27, 11, 15},
        {"wrdrv_y3b.drv", "YAMAHA", "CRW4260", 27, 11, 31},
        {"wrdrv_y4.drv", "YAMAHA", "CDR200", 27, 3, 15},
        {"wrdrv_t1.drv", "T.YUDEN", "CD-WO EW-50", 11, 3, 11},
        {"wrdrv_t1.drv", "SANYO", "CD-WO CRD-R24S", 11, 3, 11},
    };
    CDriverRegistry registry(LibraryModule(), FALSE);
    registry.SetLibraryFolder(WinPath(folder) + "\\");
    ASSERT_EQ(registry.EnumerateDrivers(), 0u);
    for (const Row& r : expected) {
        // Without this flag a missing product would pass unnoticed, since the checks inside the
        // loop would then not run.
        bool found = false;
        for (DWORD i = 0; i < registry.ModelCount(); ++i) {
            const DriveModelRecord& m = registry.Models()[i];
            // The seven product names are distinct, so the product alone picks the record, and
            // vendor and path can be checked as results.
            if (std::string(m.product) != r.product) continue;
            found = true;
            EXPECT_EQ(std::string(m.driverPath), WinPath(folder) + "\\" + r.file);
            EXPECT_EQ(std::string(m.vendor), r.vendor);
            EXPECT_EQ(m.caps1, r.read) << r.product;
            EXPECT_EQ(m.caps2, r.write) << r.product;
            EXPECT_EQ(m.caps3, r.features) << r.product;
            EXPECT_EQ(m.driverClass, 0) << r.product;
        }
        EXPECT_TRUE(found) << r.product;
    }
    // Seven model rows and the generic record, nothing else.
    EXPECT_EQ(registry.ModelCount(), 8u);
    for (const char* f : files) EXPECT_EQ(registry.LoadDriverModels(f), 0u) << f;

    CDriverRegistry reader(LibraryModule(), TRUE);
    reader.SetLibraryFolder(WinPath(folder) + "\\");
    ASSERT_EQ(reader.EnumerateDrivers(), 0u);
    for (const char* f : files) EXPECT_EQ(reader.LoadDriverModels(f), kErrDriverRejected) << f;
    fs::remove_all(folder);
}

}  // namespace
