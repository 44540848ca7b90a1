// Windows paths to file-system paths and back, and the drive table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/base/settings.h"
#include "platform/base/text.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/path.h"

namespace fs = std::filesystem;

namespace {

// A folder mapped as drive X: through drives.ini in the test's settings root, with a few
// entries to resolve against, and the current folder set inside it.
class PathTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "pathx";
        fs::remove_all(root_);
        fs::create_directories(root_ / "Work" / "Sub");
        std::ofstream(root_ / "Work" / "ReadMe.TXT") << "x";
        ASSERT_TRUE(plat::WriteDriveTable({{L'X', true, root_.string(), {}, {}}}));
        ASSERT_TRUE(SetCurrentDirectoryW(L"X:\\work"));
    }
    void TearDown() override {
        SetCurrentDirectoryW(L"C:\\");
        std::remove(plat::SettingsPath("drives.ini").c_str());
    }
    fs::path root_;
};

TEST_F(PathTest, MapsWindowsPathsToNative) {
    const std::string r = root_.string();
    struct Case {
        const wchar_t* in;
        std::string out;
    } cases[] = {
        {L"C:\\tmp\\a.txt", "/tmp/a.txt"},
        {L"c:/tmp/a.txt", "/tmp/a.txt"},
        {L"C:\\", "/"},
        {L"C:\\..\\..\\etc", "/etc"},
        {L"X:\\Work\\Sub\\f.bin", r + "/Work/Sub/f.bin"},
        {L"x:/Work\\Sub/./f.bin", r + "/Work/Sub/f.bin"},
        {L"X:\\Work\\Sub\\..\\..\\Work\\f.bin", r + "/Work/f.bin"},
        // relative to the current folder X:\work (itself matched case-insensitively)
        {L"sub\\f.bin", r + "/Work/Sub/f.bin"},
        {L"..\\Work", r + "/Work"},
        {L"X:Sub", r + "/Work/Sub"},
        {L"\\Work", r + "/Work"},
        // an existing entry in another case is used; missing parts are kept as written
        {L"X:\\WORK\\readme.txt", r + "/Work/ReadMe.TXT"},
        {L"X:\\WORK\\NEW\\Name.txt", r + "/Work/NEW/Name.txt"},
        {L"\\\\?\\X:\\work", r + "/Work"},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::ToNativePath(c.in), c.out) << plat::WideToUtf8(c.in);
}

TEST_F(PathTest, RejectsPathsItCannotMap) {
    struct Case {
        const wchar_t* in;
        DWORD error;
    } cases[] = {
        {L"\\\\server\\share\\f", ERROR_BAD_PATHNAME},
        {L"//server/share", ERROR_BAD_PATHNAME},
        {L"\\\\?\\UNC\\server\\share", ERROR_BAD_PATHNAME},
        {L"\\\\.\\CdRom0", ERROR_BAD_PATHNAME},
        {L"Q:\\nothing", ERROR_PATH_NOT_FOUND},
        {L"", ERROR_PATH_NOT_FOUND},
        {L"X:\\a*b", ERROR_INVALID_NAME},
        {L"X:\\a\\b:stream", ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(plat::ToNativePath(c.in), "");
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(PathTest, NativeBackToWindows) {
    EXPECT_EQ(plat::ToWindowsPath((root_ / "Work" / "Sub").string()), L"X:\\Work\\Sub");
    EXPECT_EQ(plat::ToWindowsPath(root_.string()), L"X:\\");
    EXPECT_EQ(plat::ToWindowsPath("/usr/share/../lib"), L"C:\\usr\\lib");
    EXPECT_EQ(plat::ToWindowsPath("/"), L"C:\\");
    EXPECT_EQ(plat::ToWindowsPath("Sub"), L"X:\\Work\\Sub");  // relative to the current folder
}

// What a window shows of a path is the file-system path the user knows; what the user types
// as such a path maps back. Optical drives, relative names and paths that cannot be mapped
// are shown as given.
TEST_F(PathTest, ShownPathsAreTheFileSystemPaths) {
    ASSERT_TRUE(plat::WriteDriveTable({{L'X', true, root_.string(), {}, {}}, {L'E', false, {}, "emu", "drive0"}}));
    const std::wstring r = plat::Utf8ToWide(root_.string());
    const struct {
        std::wstring in;
        std::wstring shown;
    } shown[] = {
        {L"C:\\tmp\\wide.mpg", L"/tmp/wide.mpg"},
        {L"C:\\", L"/"},
        {L"c:/tmp/../etc", L"/etc"},
        {L"X:\\WORK\\readme.txt", r + L"/Work/ReadMe.TXT"},  // the names as on the disk
        {L"X:\\Work\\New Folder\\", r + L"/Work/New Folder/"},
        {L"\\Work\\Sub", r + L"/Work/Sub"},  // from the current drive's root
        {L"E:\\VIDEO_TS", L"E:\\VIDEO_TS"},
        {L"Q:\\nothing", L"Q:\\nothing"},
        {L"wide.mpg", L"wide.mpg"},
        {L"sub\\wide.mpg", L"sub\\wide.mpg"},
        {L"\\\\server\\share", L"\\\\server\\share"},
        {L"", L""},
    };
    for (const auto& c : shown) {
        SetLastError(1234);
        EXPECT_EQ(plat::DisplayPath(c.in), c.shown) << plat::WideToUtf8(c.in);
        EXPECT_EQ(GetLastError(), 1234u) << plat::WideToUtf8(c.in);
    }

    const char* savedHome = std::getenv("HOME");
    const std::string saved = savedHome ? savedHome : "";
    setenv("HOME", (root_ / "Work").string().c_str(), 1);
    const struct {
        std::wstring typed;
        std::wstring path;
    } typed[] = {
        {L"/tmp/wide.mpg", L"C:\\tmp\\wide.mpg"},
        {r + L"/Work/Sub/a.mpg", L"X:\\Work\\Sub\\a.mpg"},
        {L"~", L"X:\\Work"},
        {L"~/Sub/a.mpg", L"X:\\Work\\Sub\\a.mpg"},
        {L"C:\\tmp", L"C:\\tmp"},
        {L"a.mpg", L"a.mpg"},
        {L"~name", L"~name"},
    };
    for (const auto& c : typed) EXPECT_EQ(plat::PathFromDisplay(c.typed), c.path) << plat::WideToUtf8(c.typed);
    // What is shown maps back to the same file.
    EXPECT_EQ(plat::PathFromDisplay(plat::DisplayPath(L"X:\\Work\\Sub")), L"X:\\Work\\Sub");
    if (savedHome) setenv("HOME", saved.c_str(), 1);
    else unsetenv("HOME");
}

TEST_F(PathTest, CurrentAndFullPathNames) {
    wchar_t buf[MAX_PATH];
    EXPECT_EQ(GetCurrentDirectoryW(MAX_PATH, buf), 7u);
    EXPECT_STREQ(buf, L"X:\\work");
    EXPECT_EQ(GetCurrentDirectoryW(3, buf), 8u);  // too small: the size needed
    wchar_t* part = nullptr;
    DWORD n = GetFullPathNameW(L"sub\\..\\a.txt", MAX_PATH, buf, &part);
    EXPECT_STREQ(buf, L"X:\\work\\a.txt");
    EXPECT_EQ(n, 13u);
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, L"a.txt");
    GetFullPathNameW(L"C:/tmp/", MAX_PATH, buf, &part);
    EXPECT_STREQ(buf, L"C:\\tmp\\");
    EXPECT_EQ(part, nullptr);
    char abuf[MAX_PATH];
    EXPECT_TRUE(SetCurrentDirectoryA("X:\\WORK\\sub"));
    GetCurrentDirectoryA(MAX_PATH, abuf);
    EXPECT_STREQ(abuf, "X:\\WORK\\sub");
    EXPECT_EQ(fs::current_path(), root_ / "Work" / "Sub");
    SetLastError(0);
    EXPECT_FALSE(SetCurrentDirectoryW(L"X:\\Work\\ReadMe.txt"));
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
    EXPECT_FALSE(SetCurrentDirectoryW(L"X:\\nope"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(DriveTable, ReadsWritesAndReportsDrives) {
    const std::string file = plat::SettingsPath("drives.ini");
    std::remove(file.c_str());
    EXPECT_EQ(GetLogicalDrives(), 1u << 2);  // only C:
    {
        std::ofstream out(file);
        out << "; comment\n[Other]\nD=folder:/nope\n[Drives]\n"
               "d=folder:/tmp/\nE=device:linux:/dev/sr0\nF=folder:relative\nbad line\n"
               "GG=folder:/x\nH=device:nothing\nC=folder:/srv\nD=folder:/second\n";
    }
    auto table = plat::ReadDriveTable();
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].letter, L'D');
    EXPECT_EQ(table[0].folder, "/tmp");
    EXPECT_FALSE(table[1].isFolder);
    EXPECT_EQ(table[1].provider, "linux");
    EXPECT_EQ(table[1].deviceId, "/dev/sr0");
    EXPECT_EQ(table[2].folder, "/srv");  // C: remapped by the table
    EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 3) | (1u << 4));

    EXPECT_EQ(GetDriveTypeW(L"C:\\"), (UINT)DRIVE_FIXED);
    EXPECT_EQ(GetDriveTypeA("e:"), (UINT)DRIVE_CDROM);
    EXPECT_EQ(GetDriveTypeW(L"Q:\\"), (UINT)DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(GetDriveTypeW(L"D:\\tmp"), (UINT)DRIVE_NO_ROOT_DIR);
    plat::SetDriveTypeResolver([](wchar_t) -> UINT { return DRIVE_REMOVABLE; });
    EXPECT_EQ(GetDriveTypeW(L"E:\\"), (UINT)DRIVE_REMOVABLE);
    plat::SetDriveTypeResolver(nullptr);

    plat::SetExtraDriveProvider([]() {
        return std::vector<plat::DriveMapping>{{L'E', true, "/ignored", {}, {}},
                                               {L'G', false, {}, "linux", "/dev/sr1"}};
    });
    wchar_t list[64];
    DWORD n = GetLogicalDriveStringsW(64, list);
    EXPECT_EQ(std::wstring(list, n), std::wstring(L"C:\\\0D:\\\0E:\\\0G:\\\0", 16));
    EXPECT_EQ(GetLogicalDriveStringsW(4, list), 17u);
    plat::DriveMapping m;
    ASSERT_TRUE(plat::FindDriveMapping(L'e', m));
    EXPECT_FALSE(m.isFolder);  // the table's meaning wins over a discovered drive
    plat::SetExtraDriveProvider(nullptr);

    wchar_t fsName[32];
    DWORD serial = 0, maxLen = 0;
    EXPECT_TRUE(GetVolumeInformationW(L"D:\\", nullptr, 0, &serial, &maxLen, nullptr, fsName, 32));
    EXPECT_EQ(maxLen, 255u);
    EXPECT_FALSE(GetVolumeInformationW(L"E:\\", nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
    ULARGE_INTEGER avail{}, total{};
    EXPECT_TRUE(GetDiskFreeSpaceExW(L"D:\\", &avail, &total, nullptr));
    EXPECT_GT(total.QuadPart, 0u);

    // Writing keeps what was read and refuses bad entries without touching the file.
    EXPECT_FALSE(plat::WriteDriveTable({{L'1', true, "/x", {}, {}}}));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(plat::ReadDriveTable().size(), 3u);
    ASSERT_TRUE(plat::WriteDriveTable(table));
    auto again = plat::ReadDriveTable();
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[1].deviceId, "/dev/sr0");
    std::remove(file.c_str());
}

}  // namespace
