// The recording library's driver registry accepts the TEAC, JVC, MATSHITA and IMS plug-ins:
// each file's model rows (the MATSHITA product with its blanks) become legacy-class model
// records with the speed and feature words of the string table; the reading-drive scan
// refuses them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "burnengine/api/lasterror.h"
#include "burnengine/drive/driverregistry.h"
#include "testing/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(VendorRegistry, LibraryAcceptsTheSixPlugins) {
    const std::string folder = TestRoot() + "/vendor_drivers";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const char* files[] = {"wrdrv_c1.drv",  "wrdrv_c1b.drv", "wrdrv_v2.drv",
                           "wrdrv_v2b.drv", "wrdrv_m1.drv",  "wrdrv_p1.drv"};
    for (const char* f : files)
        fs::copy_file(std::string(VENDOR_PLUGIN_FOLDER) + "/" + f, folder + "/" + f);
    struct Row {
        const char* file;
        const char* vendor;
        const char* product;
        int read, write, features;
    };
    const Row expected[] = {
        {"wrdrv_c1.drv", "TEAC", "CD-R55S", 169, 11, 15},
        {"wrdrv_c1b.drv", "TEAC", "CD-R50S", 11, 11, 15},
        {"wrdrv_v2.drv", "JVC", "XR-W2040", 19, 3, 31},
        {"wrdrv_v2.drv", "JVC", "XR-W2042", 19, 3, 31},
        {"wrdrv_v2b.drv", "JVC", "XR-W2010", 11, 3, 3},
        {"wrdrv_m1.drv", "MATSHITA", "CD-R   CW-7501  ", 11, 3, 11},
        {"wrdrv_p1.drv", "IMS", "CDD2000", 11, 3, 3},
    };
    CDriverRegistry registry(LibraryModule(), FALSE);
    registry.SetLibraryFolder(WinPath(folder) + "\\");
    ASSERT_EQ(registry.EnumerateDrivers(), 0u);
    for (const Row& r : expected) {
        bool found = false;
        for (DWORD i = 0; i < registry.ModelCount(); ++i) {
            const DriveModelRecord& m = registry.Models()[i];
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
