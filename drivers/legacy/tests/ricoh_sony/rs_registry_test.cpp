// The recording library's driver registry accepts the Ricoh and Sony plug-ins: each file's
// model rows (Sony products with their blanks) become legacy-class model records with the
// speed and feature words of its string table; the scan for reading drives refuses them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "burnengine/api/lasterror.h"
#include "burnengine/drive/driverregistry.h"
#include "testing/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(RicohSonyRegistry, LibraryAcceptsTheFivePlugins) {
    const std::string folder = TestRoot() + "/rs_drivers";
    fs::remove_all(folder);
    fs::create_directories(folder);
    const char* files[] = {"wrdrv_r2.drv", "wrdrv_r1.drv", "wrdrv_r3.drv", "wrdrv_s2.drv", "wrdrv_s2b.drv"};
    for (const char* f : files) fs::copy_file(std::string(LEGACY_PLUGIN_FOLDER) + "/" + f, folder + "/" + f);
    struct Row {
        const char* file;
        const char* vendor;
        const char* product;
        int read, write, features;
    };
    const Row expected[] = {
        {"wrdrv_r2.drv", "RICOH", "RO-1420C", 11, 3, 3},        {"wrdrv_r1.drv", "RICOH", "RO1060C", 2, 2, 1},
        {"wrdrv_r3.drv", "RICOH", "MP6200S", 19, 3, 27},        {"wrdrv_r3.drv", "RICOH", "MP6201S", 19, 3, 27},
        {"wrdrv_s2.drv", "SONY", "CD-R   CDU926S", 27, 3, 9},   {"wrdrv_s2b.drv", "SONY", "CD-R   CDU948S", 35, 11, 15},
        {"wrdrv_s2b.drv", "SONY", "CD-R   CDU924S", 11, 3, 15}, {"wrdrv_s2b.drv", "SONY", "CD-R   CDU920S", 3, 3, 15},
    };
    CDriverRegistry registry(LibraryModule(), FALSE);
    registry.SetLibraryFolder(WinPath(folder) + "\\");
    ASSERT_EQ(registry.EnumerateDrivers(), 0u);
    for (const Row& r : expected) {
        int found = 0;
        for (DWORD i = 0; i < registry.ModelCount(); ++i) {
            const DriveModelRecord& m = registry.Models()[i];
            if (std::string(m.product) != r.product) continue;
            ++found;
            EXPECT_EQ(std::string(m.driverPath), WinPath(folder) + "\\" + r.file);
            EXPECT_EQ(std::string(m.vendor), r.vendor);
            EXPECT_EQ(m.caps1, r.read) << r.product;
            EXPECT_EQ(m.caps2, r.write) << r.product;
            EXPECT_EQ(m.caps3, r.features) << r.product;
            EXPECT_EQ(m.driverClass, 0) << r.product;
        }
        EXPECT_EQ(found, 1) << r.product;
    }
    // Eight model rows and the generic record, nothing else.
    EXPECT_EQ(registry.ModelCount(), 9u);
    for (const char* f : files) EXPECT_EQ(registry.LoadDriverModels(f), 0u) << f;

    CDriverRegistry reader(LibraryModule(), TRUE);
    reader.SetLibraryFolder(WinPath(folder) + "\\");
    ASSERT_EQ(reader.EnumerateDrivers(), 0u);
    for (const char* f : files) EXPECT_EQ(reader.LoadDriverModels(f), kErrDriverRejected) << f;
    fs::remove_all(folder);
}

}  // namespace
