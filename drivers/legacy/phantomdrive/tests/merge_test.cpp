// The recording library's driver scan with the alias library beside two driver files: every
// alias row whose real model a driver lists adds a record under the alias name, served by
// that driver with its words (hidden rows with the fourth word 1), before the generic record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "burnengine/api/lasterror.h"
#include "burnengine/drive/driverregistry.h"
#include "testing/test_support.h"

namespace fs = std::filesystem;

namespace {

TEST(PhantomMerge, AliasRecordsFollowTheDriversModels) {
    const std::string folder = TestRoot() + "/phantom_merge";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(std::string(PHANTOM_TEST_DRIVERS) + "/testdrv1.drv", folder + "/cdw.drv");
    fs::copy_file(std::string(PHANTOM_TEST_DRIVERS) + "/testdrv2.drv", folder + "/dvdw.drv");
    const std::string win = WinPath(folder) + "\\";

    // Without the alias library: four model records and the generic one.
    {
        CDriverRegistry registry(LibraryModule(), FALSE);
        registry.SetLibraryFolder(win);
        ASSERT_EQ(registry.EnumerateDrivers(), 0u);
        EXPECT_EQ(registry.ModelCount(), 5u);
    }

    fs::copy_file(PHANTOMDRIVE_PLUGIN, folder + "/phantomdrive.drv");
    CDriverRegistry registry(LibraryModule(), FALSE);
    registry.SetLibraryFolder(win);
    ASSERT_EQ(registry.EnumerateDrivers(), 0u);
    const DriveModelRecord* m = registry.Models();
    const DWORD n = registry.ModelCount();
    ASSERT_GE(n, 5u);

    // Alias records with the serving driver's path and words.
    struct Expect {
        const char* vendor;
        const char* product;
        const char* file;
        int caps1, caps4;
        const char* media;
    };
    const Expect expected[] = {
        {"HP", "CD-Writer+ 8200 ", "cdw.drv", 11, 0, "CD-R/RW"},
        {"hp", "DVD RW AD-7561S", "dvdw.drv", 101, 0, "DVD"},
        {"MATSHITA", "BD-MLT LF-PB271", "dvdw.drv", 301, 1, "BD"},  // hidden; the driver's 7 is replaced
        {"Optiarc", "DVD RW AD-7583A", "dvdw.drv", 201, 1, "DVD DL"},
        {"QSI", "DVD RW TDW-082A", "dvdw.drv", 201, 1, "DVD DL"},
    };
    for (const Expect& e : expected) {
        bool found = false;
        for (DWORD i = 0; i < n; ++i) {
            if (std::string(m[i].vendor) != e.vendor || std::string(m[i].product) != e.product) continue;
            found = true;
            EXPECT_EQ(std::string(m[i].driverPath), win + e.file) << e.product;
            EXPECT_EQ(m[i].caps1, e.caps1) << e.product;
            EXPECT_EQ(m[i].caps4, e.caps4) << e.product;
            EXPECT_STREQ(m[i].media, e.media) << e.product;
            EXPECT_EQ(m[i].driverClass, 1) << e.product;
        }
        EXPECT_TRUE(found) << e.product;
    }
    // Rows behind models no driver lists add nothing: one CD alias, one DVD+R alias, the
    // BD alias, and fourteen hidden aliases of the dual-layer writer.
    std::map<std::string, int> perFile;
    int hidden = 0;
    for (DWORD i = 0; i < n - 1; ++i) {
        const std::string path = m[i].driverPath;
        perFile[path.substr(path.rfind('\\') + 1)]++;
        if (m[i].caps4 == 1) ++hidden;
    }
    EXPECT_EQ(perFile["cdw.drv"], 1 + 1);
    EXPECT_EQ(perFile["dvdw.drv"], 3 + 1 + 1 + 14);
    EXPECT_EQ(hidden, 1 + 14);
    EXPECT_EQ(std::string(m[n - 1].driverPath), win + "mmccommon.drv");
    EXPECT_EQ(m[n - 1].vendor[0], '\0');
    fs::remove_all(folder);
}

}  // namespace
