// An image built by QKCreateImg from a folder added with QKAddFile, listed by xorriso.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "burnengine/api/lasterror.h"
#include "burnengine/api/qkapi.h"
#include "testing/test_support.h"
#include "testing/recorder/tests/host.h"

namespace {

// A folder added with its sub-folder: ISO 9660 with Joliet names.
// With a file-event callback registered (as QKAddFile registers it) the sub-folder must land
// under its folder, not at the root.
TEST(DataImage, NestedFolderBuildsAnIsoJolietImageThatXorrisoLists) {
    // Checked before any file is written or handle opened, so a skipped test leaves nothing to
    // clean up.
    if (!rectest::HaveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
    const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
    const std::string src = root + "/tree";
    std::filesystem::create_directories(src + "/Sub Folder");
    std::ofstream(src + "/A Long File Name.txt") << "long name\n";
    // 3000 bytes take two 2048-byte sectors, the second only partly filled.
    std::ofstream(src + "/Sub Folder/inner.bin") << std::string(3000, 'b');

    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(QKOpen(&handle));
    ASSERT_TRUE(QKAddTrack(handle, 0, nullptr, nullptr));
    ASSERT_TRUE(QKSetLgType(handle, 0));
    ASSERT_TRUE(QKSetVolume(handle, "TREEDISC"));
    // The folder itself is added to the root, not just its contents, so the paths in the image
    // have to begin with /tree.
    ASSERT_TRUE(QKAddFile(handle, "", WinPath(src).c_str())) << GetLibLastError();
    const std::string image = root + "/tree.iso";
    ASSERT_TRUE(QKCreateImg(handle, WinPath(image).c_str())) << GetLibLastError();
    // The image is complete once QKCreateImg has returned, so the handle can go before xorriso
    // reads the file.
    QKClose(handle);

    // xorriso prints paths in single quotes and the expected strings include them: the closing
    // quote keeps '/tree' from matching the start of a longer path.
    const std::string list = rectest::RunTool("xorriso -indev '" + image + "' -find / 2>/dev/null");
    for (const char* path : {"'/tree'", "'/tree/A Long File Name.txt'", "'/tree/Sub Folder'",
                             "'/tree/Sub Folder/inner.bin'"})
        EXPECT_NE(list.find(path), std::string::npos) << path << " in\n" << list;
    // The label is looked up in the primary volume descriptor, which the path listing does not
    // show.
    const std::string pvd = rectest::RunTool("xorriso -indev '" + image + "' -pvd_info 2>/dev/null");
    EXPECT_NE(pvd.find("TREEDISC"), std::string::npos) << pvd;
}

// The same without a sub-folder: the files land under the added folder.
TEST(DataImage, FolderBuildsAnIsoJolietImageThatXorrisoLists) {
    if (!rectest::HaveTool("xorriso")) GTEST_SKIP() << "xorriso is not installed";
    const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
    const std::string src = root + "/flat";
    std::filesystem::create_directories(src);
    std::ofstream(src + "/A Long File Name.txt") << "long name\n";
    std::ofstream(src + "/zeta.bin") << std::string(3000, 'b');

    QKLibHandle* handle = nullptr;
    ASSERT_TRUE(QKOpen(&handle));
    ASSERT_TRUE(QKAddTrack(handle, 0, nullptr, nullptr));
    ASSERT_TRUE(QKSetLgType(handle, 0));
    ASSERT_TRUE(QKSetVolume(handle, "FLATDISC"));
    ASSERT_TRUE(QKAddFile(handle, "", WinPath(src).c_str())) << GetLibLastError();
    // Works only after the add, which puts flat into the layout. The new folder stays empty and
    // must still appear in the image.
    ASSERT_TRUE(QKCreateDir(handle, "flat", "Made Here"));
    const std::string image = root + "/flat.iso";
    ASSERT_TRUE(QKCreateImg(handle, WinPath(image).c_str())) << GetLibLastError();
    QKClose(handle);

    const std::string list = rectest::RunTool("xorriso -indev '" + image + "' -find / 2>/dev/null");
    for (const char* path : {"'/flat'", "'/flat/A Long File Name.txt'", "'/flat/zeta.bin'", "'/flat/Made Here'"})
        EXPECT_NE(list.find(path), std::string::npos) << path << " in\n" << list;
    const std::string pvd = rectest::RunTool("xorriso -indev '" + image + "' -pvd_info 2>/dev/null");
    EXPECT_NE(pvd.find("FLATDISC"), std::string::npos) << pvd;
    // ISO 9660 data is laid out in 2048-byte sectors, so the image must be a whole number of them
    // although its files are not: zeta.bin's 3000 bytes occupy 4096.
    EXPECT_EQ(std::filesystem::file_size(image) % 2048, 0u);
}

}  // namespace
