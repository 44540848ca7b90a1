// Whole-file replacement through a temporary file and a rename.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A writer killed half-way leaves its hidden temporary file; the cleaner removes such files
// of the names it is given and nothing else: not a file a live writer holds, not other hidden
// files, links, folders or the files themselves.
TEST_F(AtomicFileTest, StaleTemporariesGoAndEverythingElseStays) {
    const auto owned = [](std::string_view name) { return name == "menu.bmp" || name == "list.txt"; };
    struct Entry {
        const char* name;
        enum { kFile, kFolder, kLink } kind;
        bool stale;
    } entries[] = {
        {".menu.bmp.Ab12Cd", Entry::kFile, true},
        {".list.txt.000000", Entry::kFile, true},
        {"menu.bmp", Entry::kFile, false},
        {".menu.bmp.Ab12C", Entry::kFile, false},     // five characters: not mkstemp's
        {".menu.bmp.Ab_2Cd", Entry::kFile, false},    // not letters and digits only
        {".menu.bmp.Ab12Cde", Entry::kFile, false},
        {"menu.bmp.Ab12Cd", Entry::kFile, false},     // not hidden
        {".notes.txt.Ab12Cd", Entry::kFile, false},   // a name the caller does not own
        {".menu.bmp", Entry::kFile, false},
        {".menu.bmp.Fo12Ld", Entry::kFolder, false},
        {".menu.bmp.Li12Nk", Entry::kLink, false},
    };
    for (const Entry& e : entries) {
        const fs::path p = root_ / e.name;
        if (e.kind == Entry::kFile) std::ofstream(p) << "half";
        if (e.kind == Entry::kFolder) fs::create_directories(p);
        if (e.kind == Entry::kLink) fs::create_symlink("menu.bmp", p);
    }
    // A temporary file its writer still holds.
    const fs::path held = root_ / ".menu.bmp.He12Ld";
    std::ofstream(held) << "being written";
    const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);

    EXPECT_EQ(plat::RemoveStaleReplacements(root_.string(), owned), 2);
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(fs::symlink_status(root_ / e.name)), !e.stale) << e.name;
    EXPECT_TRUE(fs::exists(held));
    EXPECT_EQ(Bytes(root_ / "menu.bmp"), "half");
    // Once its writer is gone it is stale too.
    ::close(fd);
    EXPECT_EQ(plat::RemoveStaleReplacements(root_.string(), owned), 1);
    EXPECT_FALSE(fs::exists(held));
    EXPECT_EQ(plat::RemoveStaleReplacements((root_ / "none").string(), owned), 0);

    // The same through a Windows path; the names reach the caller as wide text.
    ASSERT_TRUE(plat::WriteDriveTable({{L'X', true, root_.string(), {}, {}}}));
    std::ofstream(root_ / ".list.txt.Wi12De") << "half";
    EXPECT_EQ(plat::RemoveStaleReplacements(L"X:\\", [](std::wstring_view name) { return name == L"list.txt"; }), 1);
    EXPECT_FALSE(fs::exists(root_ / ".list.txt.Wi12De"));
    std::remove(plat::SettingsPath("drives.ini").c_str());
}

// A cleaner running all the time beside a writer never takes a temporary file the writer is
// still filling: every replacement succeeds and none is left behind.
TEST_F(AtomicFileTest, ACleanerNeverTakesALiveWritersFile) {
    const fs::path file = root_ / "project.dat";
    const std::string data(256 * 1024, 'p');
    std::atomic<bool> done{false};
    int failures = 0, lastErr = 0;
    std::thread writer([&] {
        for (int i = 0; i < 60; ++i) {
            int err = 0;
            if (!plat::ReplaceFileDurably(file.string(), data, err)) {
                ++failures;
                lastErr = err;
            }
        }
        done = true;
    });
    const auto owned = [](std::string_view name) { return name == "project.dat"; };
    while (!done) plat::RemoveStaleReplacements(root_.string(), owned);
    writer.join();
    EXPECT_EQ(failures, 0) << "last error " << lastErr;
    EXPECT_EQ(Bytes(file), data);
    EXPECT_EQ(Names(), "project.dat ");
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
