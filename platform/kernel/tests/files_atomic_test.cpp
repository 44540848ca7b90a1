// Whole-file replacement through a temporary file and a rename.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "platform/base/settings.h"
#include "platform/kernel/atomicfile.h"
#include "platform/kernel/drivetable.h"

namespace fs = std::filesystem;

namespace {

class AtomicFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "atomic";
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    std::string Bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    unsigned Mode(const fs::path& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
    }
    // Every name in the folder: a temporary file left behind shows up here.
    std::string Names() {
        std::string names;
        for (const auto& e : fs::directory_iterator(root_)) names += e.path().filename().string() + " ";
        return names;
    }
    fs::path root_;
};

TEST_F(AtomicFileTest, ReplacesContentKeepingModeAndLinks) {
    const fs::path file = root_ / "project.dat";
    std::ofstream(file) << std::string(10000, 'o');
    ::chmod(file.c_str(), 0640);
    int err = 0;
    ASSERT_TRUE(plat::ReplaceFileDurably(file.string(), "new", err)) << err;
    EXPECT_EQ(Bytes(file), "new");
    EXPECT_EQ(Mode(file), 0640u);
    EXPECT_EQ(Names(), "project.dat ");
    // An explicit mode is taken as it is.
    ASSERT_TRUE(plat::ReplaceFileDurably(file.string(), "again", err, 0600)) << err;
    EXPECT_EQ(Mode(file), 0600u);
    // A link is followed: the target gets the content and the link stays a link.
    fs::create_symlink("project.dat", root_ / "link.dat");
    ASSERT_TRUE(plat::ReplaceFileDurably((root_ / "link.dat").string(), "through the link", err)) << err;
    EXPECT_TRUE(fs::is_symlink(root_ / "link.dat"));
    EXPECT_EQ(Bytes(file), "through the link");
    // A new file gets the mode a plain create gives.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(plat::ReplaceFileDurably((root_ / "fresh.dat").string(), "", err)) << err;
    ::umask(mask);
    EXPECT_EQ(Mode(root_ / "fresh.dat"), 0644u);
    EXPECT_EQ(Bytes(root_ / "fresh.dat"), "");
}

TEST_F(AtomicFileTest, FailureLeavesTheFolderAsItWas) {
    struct Case {
        const char* what;
        fs::path path;
        int err;
    };
    fs::create_directories(root_ / "folder");
    std::ofstream(root_ / "folder" / "inside") << "kept";
    const Case cases[] = {
        {"missing folder", root_ / "none" / "file.dat", ENOENT},
        {"a folder at the path", root_ / "folder", EISDIR},
        {"empty path", fs::path(), ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int err = 0;
        EXPECT_FALSE(plat::ReplaceFileDurably(c.path.string(), "data", err));
        EXPECT_EQ(err, c.err);
    }
    EXPECT_EQ(Names(), "folder ");
    EXPECT_EQ(Bytes(root_ / "folder" / "inside"), "kept");
}

TEST_F(AtomicFileTest, WindowsPathsThroughTheDriveTable) {
    ASSERT_TRUE(plat::WriteDriveTable({{L'X', true, root_.string(), {}, {}}}));
    EXPECT_TRUE(plat::ReplaceFileContents(L"X:\\list.txt", "one\r\ntwo\r\n"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(Bytes(root_ / "list.txt"), "one\r\ntwo\r\n");
    EXPECT_FALSE(plat::ReplaceFileContents(L"X:\\none\\list.txt", "x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    std::remove(plat::SettingsPath("drives.ini").c_str());
}

}  // namespace
