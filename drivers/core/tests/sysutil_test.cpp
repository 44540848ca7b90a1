// The drivers' system layer: path kinds and path objects, line-end conversion, drive
// indexes, INI keys, a file's life (create, write, seek, read, size, date, attributes,
// rename, search, delete), disk space held in 32 bits, and the system checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drivers/core/sysutil.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/system.h"

namespace {

using namespace drvutil;
namespace fs = std::filesystem;

// The folder name joins the process id and a clock count, so test programs running side by side do
// not meet in one folder. Keep the object a single local: a copy would delete the folder tree as
// soon as it went out of scope.
struct TempFolder {
    TempFolder() {
        path = fs::temp_directory_path() /
               ("sysutil_" + std::to_string(::getpid()) + "_" +
                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path); }
    // Gives the native path as a new string. Callers store it in a named variable before taking
    // c_str(), since a pointer into the temporary would dangle.
    std::string operator/(const char* name) const { return (path / name).string(); }
    fs::path path;
};

// A null result from GetParentFolder becomes "(none)", and the parent's text is copied before both
// objects are freed. In the "(none)" cases FreePathObject receives null, so the helper depends on
// it accepting that.
std::string Parent(const char* text) {
    PathObject* path = NewPathObject(text);
    PathObject* parent = GetParentFolder(path);
    std::string out = parent ? parent->text : "(none)";
    FreePathObject(parent);
    FreePathObject(path);
    return out;
}

TEST(DriverUtilities, PathObjects) {
    // In the root the parent keeps its backslash, below it the backslash is dropped. A path that
    // ends in a backslash has no parent, and neither has a bare name.
    EXPECT_EQ(Parent("C:\\a.txt"), "C:\\");
    EXPECT_EQ(Parent("C:\\dir\\a.txt"), "C:\\dir");
    EXPECT_EQ(Parent("C:\\dir\\"), "(none)");
    EXPECT_EQ(Parent("a.txt"), "(none)");

    PathObject* folder = NewPathObject("C:\\dir");
    // JoinPath returns a new object and leaves the folder to its owner, so all four objects are
    // freed at the end. The separator is added just where the folder lacks one: "C:\" gives
    // "C:\b.bin", without a doubled backslash.
    PathObject* joined = JoinPath(folder, "b.bin");
    EXPECT_STREQ(joined->text, "C:\\dir\\b.bin");
    PathObject* root = NewPathObject("C:\\");
    PathObject* atRoot = JoinPath(root, "b.bin");
    EXPECT_STREQ(atRoot->text, "C:\\b.bin");
    char name[64];
    GetFileNamePart(joined, name);
    EXPECT_STREQ(name, "b.bin");
    for (PathObject* p : {folder, joined, root, atRoot}) FreePathObject(p);
}

TEST(DriverUtilities, PathKinds) {
    TempFolder temp;
    std::string file = temp / "f.txt";
    { FILE* f = std::fopen(file.c_str(), "w"); std::fclose(f); }
    // These strings must outlive the case table below, which holds pointers into them.
    std::string folder = temp.path.string(), missing = temp / "missing.txt";
    struct Case {
        const char* text;
        DWORD kind;
    } cases[] = {{"C:", 0}, {"C:\\", 1}, {"d:\\", 1}, {missing.c_str(), 0}, {folder.c_str(), 2}, {file.c_str(), 3}};
    for (const Case& c : cases) {
        // The function takes the address of the text pointer, so a local copy is passed and the
        // table can stay const. Kind 0 covers both a missing path and "C:" without its backslash,
        // 1 is a drive root, 2 a folder and 3 a file.
        const char* p = c.text;
        EXPECT_EQ(GetPathKind(&p), c.kind) << c.text;
    }
}

TEST(DriverUtilities, ConvertLineEnds) {
    // CR LF and LF CR each count as one line end, while a repeated character counts as two:
    // "a\r\rb" becomes two CR LF pairs. An empty text still yields an allocated empty string.
    struct Case {
        const char* text;
        BOOL crlf;
        const char* expected;
    } cases[] = {
        {"a\r\nb", TRUE, "a\r\nb"}, {"a\r\nb", FALSE, "a\nb"},    {"a\n\rb", FALSE, "a\nb"},
        {"a\r\rb", TRUE, "a\r\n\r\nb"}, {"a\nb\rc", TRUE, "a\r\nb\r\nc"}, {"\n\n", FALSE, "\n\n"}, {"", TRUE, ""},
    };
    for (const Case& c : cases) {
        char* out = ConvertLineEnds(c.text, c.crlf);
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out, c.expected) << c.text;
        // The converted text belongs to the caller and goes back through FreeMemory.
        FreeMemory(out);
    }
    // The longest result is CR, LF and the terminator, three bytes. The second call must write its
    // own terminator, or the LF left by the first would still show.
    char end[4];
    PutLineEnd(end, TRUE);
    EXPECT_STREQ(end, "\r\n");
    PutLineEnd(end, FALSE);
    EXPECT_STREQ(end, "\n");
}

TEST(DriverUtilities, DriveIndexOfPath) {
    // The index is the letter's distance from A in either case, so "d:\x" gives 3 and "Z:" gives
    // 25; no colon is needed. Texts without a drive letter give 0, which a caller cannot tell from
    // drive A.
    struct Case {
        const char* text;
        WORD index;
    } cases[] = {{"d:\\x", 3}, {"D", 3}, {"a", 0}, {"Z:", 25}, {"\\\\server", 0}, {"1:", 0}, {"", 0}};
    for (const Case& c : cases) {
        const char* p = c.text;
        WORD* index = DriveIndexOfPath(&p);
        ASSERT_NE(index, nullptr);
        EXPECT_EQ(*index, c.index) << c.text;
        // The index comes back in allocated memory that the caller must free, even for the empty
        // text.
        FreeMemory(index);
    }
}

TEST(DriverUtilities, IniKeys) {
    TempFolder temp;
    std::string ini = temp / "drv.ini";
    const char* path = ini.c_str();
    // The buffer starts with junk to show that a missing key empties it as well as returning 1.
    char value[300] = "junk";
    EXPECT_EQ(ReadIniString(&path, "Drive", "Missing", value), 1u);
    EXPECT_STREQ(value, "");
    EXPECT_EQ(WriteIniString(&path, "Drive", "Name", "reader"), 0u);
    EXPECT_EQ(WriteIniInt(&path, "Drive", "Speed", -40), 0u);
    EXPECT_EQ(ReadIniString(&path, "Drive", "Name", value), 0u);
    EXPECT_STREQ(value, "reader");
    // Both numbers start at 1, so the 0 for the missing key must have been written by the call.
    // Unlike the string read, the integer read reports success for a missing key, so a stored 0
    // looks the same.
    int speed = 1, missing = 1;
    EXPECT_EQ(ReadIniInt(&path, "Drive", "Speed", &speed), 0u);
    EXPECT_EQ(speed, -40);
    EXPECT_EQ(ReadIniInt(&path, "Drive", "None", &missing), 0u);
    EXPECT_EQ(missing, 0);
}

// The steps build on one another: the file is created and closed, then dated, renamed, searched
// for and deleted by path. Moving a step means checking which name and state the later ones
// expect.
TEST(DriverUtilities, FileLife) {
    TempFolder temp;
    std::string name = temp / "data.bin";
    const char* path = name.c_str();
    HANDLE file = nullptr;
    EXPECT_EQ(OpenFileHandle(&path, 1, &file), 1u) << "a missing file is not opened without flag 8";
    ASSERT_EQ(OpenFileHandle(&path, 4 | 8, &file), 0u);
    EXPECT_EQ(WriteFileHandle(&file, "0123456789", 10), 0u);
    // Origin 2 counts from the end: 10 - 4 = 6, so the next four bytes are "6789". The read adds
    // no terminator; the zeroed fifth byte of the buffer ends the string.
    EXPECT_EQ(SeekFileHandle(&file, -4, 2), 0u);
    char tail[5] = {};
    EXPECT_EQ(ReadFileHandle(&file, tail, 4), 0u);
    EXPECT_STREQ(tail, "6789");
    // Origin 1 counts from the start here, unlike SEEK_CUR in the C library. The position is
    // already 10 after the last read, yet offset 2 leads to "23".
    EXPECT_EQ(SeekFileHandle(&file, 2, 1), 0u);
    char two[3] = {};
    ReadFileHandle(&file, two, 2);
    EXPECT_STREQ(two, "23");
    EXPECT_EQ(CloseFileHandle(&file), 0u);

    DWORD size = 0;
    EXPECT_EQ(GetFileSizeOf(&path, &size), 0u);
    EXPECT_EQ(size, 10u);

    DateTime date = {2024, 3, 5, 6, 7, 8, 0, 0};
    EXPECT_EQ(SetFileDate(&path, &date), 0u);
    DateTime back = {};
    EXPECT_EQ(GetFileDate(&path, &back), 0u);
    EXPECT_EQ(std::vector<WORD>({back.year, back.month, back.day, back.hour, back.minute, back.second}),
              std::vector<WORD>({2024, 3, 5, 6, 7, 8}));

    DWORD bits = 0;
    EXPECT_EQ(SetFileAttributesOf(&path, kAttrReadOnly), 0u);
    EXPECT_EQ(GetFileAttributesOf(&path, &bits), 0u);
    EXPECT_TRUE(bits & kAttrReadOnly);
    // Clear the read-only bit again, so the rename and delete below work on an ordinary file.
    EXPECT_EQ(SetFileAttributesOf(&path, 0), 0u);

    FileInfo info;
    EXPECT_EQ(GetFileInfo(&path, &info), 0u);
    EXPECT_EQ(info.size, 10u);
    EXPECT_STREQ(info.longName, "data.bin");

    PathObject* object = NewPathObject(path);
    // RenameFile returns a second object with the new name, and the old one must still be freed.
    // The name is joined with a backslash even though the folder is a native path with forward
    // slashes.
    PathObject* renamed = RenameFile(object, "moved.bin");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(std::string(renamed->text), temp.path.string() + "\\moved.bin");
    EXPECT_FALSE(fs::exists(name));

    std::string sub = temp / "sub";
    const char* subPath = sub.c_str();
    EXPECT_EQ(CreateFolder(&subPath), 0u);
    const char* folder = temp.path.c_str();
    FolderSearch search = {};
    EXPECT_EQ(OpenFolderSearch(&folder, &search), 0u);
    std::vector<std::string> names;
    // The last argument is 0 for the first entry and 1 for the following ones; a nonzero result
    // ends the loop. The tests below look for names, not for an order.
    for (DWORD next = 0; FindFolderEntry(&search, &info, next) == 0; next = 1) {
        names.push_back(info.longName);
        if (names.back() == "sub") {
            EXPECT_TRUE(info.attributes & kAttrFolder);
        }
    }
    EXPECT_EQ(CloseFolderSearch(&search), 0u);
    EXPECT_NE(std::find(names.begin(), names.end(), "moved.bin"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "sub"), names.end());
    EXPECT_EQ(RemoveFolder(&subPath), 0u);

    // This pointer reaches into the renamed object, so that object is freed after both deletes.
    // The second delete returns 1 because the file is already gone.
    const char* movedPath = renamed->text;
    EXPECT_EQ(DeletePath(&movedPath), 0u);
    EXPECT_EQ(DeletePath(&movedPath), 1u);
    FreePathObject(object);
    FreePathObject(renamed);
}

TEST(DriverUtilities, DiskSpaceIsHeldIn32Bits) {
    // C: is the root file system, larger than 4 GiB on any build machine.
    DWORD perCluster = 0, perSector = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &perCluster, &perSector, &freeClusters, &clusters));
    // The leading 1ULL widens the whole product to 64 bits; in DWORD arithmetic a large disk would
    // wrap round. A total of 8 GiB, for example, must be reported as FFFFFFFFh.
    unsigned long long total = 1ULL * perCluster * perSector * clusters;
    DWORD freeBytes = 0, totalBytes = 0;
    EXPECT_EQ(GetDiskSpace(2, &freeBytes, &totalBytes), 0u);
    EXPECT_EQ(totalBytes, total > 0xFFFFFFFFULL ? 0xFFFFFFFFu : static_cast<DWORD>(total));
    EXPECT_LE(freeBytes, totalBytes);
    DWORD spc = 0, bps = 0;
    EXPECT_EQ(GetDiskGeometry(2, &spc, &bps), 0u);
    // Just the product, the bytes per cluster, has to agree; the split into sectors may differ.
    EXPECT_EQ(spc * bps, perCluster * perSector);
    EXPECT_EQ(GetDriveKind(2), 2u);
}

TEST(DriverUtilities, MemoryAndAttributes) {
    BYTE* zeroed = static_cast<BYTE*>(AllocMemory(64, 1));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(std::vector<BYTE>(zeroed, zeroed + 64), std::vector<BYTE>(64, 0));
    FreeMemory(zeroed);
    // The global block follows the order allocate, lock, unlock, free, and a successful free
    // returns null. Flag 1 asks for zeroed memory here as in AllocMemory; byte 15 is the last of
    // the 16.
    HGLOBAL global = AllocGlobalMemory(16, 1);
    ASSERT_NE(global, nullptr);
    BYTE* locked = static_cast<BYTE*>(LockGlobalMemory(global));
    ASSERT_NE(locked, nullptr);
    EXPECT_EQ(locked[15], 0);
    UnlockGlobalMemory(global);
    EXPECT_EQ(FreeGlobalMemory(global), nullptr);

    // The last argument sets the direction: 1 turns Windows bits into the library's own, 0 turns
    // them back. The five Windows flags together fill the five lowest library bits, 1 + 2 + 4 + 8
    // + 16 = 31.
    DWORD library = 0, system = 0;
    ConvertAttributes(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY,
                      &library, 1);
    EXPECT_EQ(library, 31u);
    ConvertAttributes(kAttrArchive | kAttrFolder, &system, 0);
    EXPECT_EQ(system, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_DIRECTORY));
}

TEST(DriverUtilities, SystemChecksAndEntries) {
    EXPECT_EQ(IsUserAdministrator(), IsUserAnAdmin() ? 1u : 0u);
    OSVERSIONINFOEXA info = {};
    // GetVersionExA reads the size field to learn which structure it was given, so it must be set
    // before the call. Product types 2 and 3 are a domain controller and a server.
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&info));
    EXPECT_EQ(IsServerEdition(), info.wProductType == 2 || info.wProductType == 3 ? 1u : 0u);
    EXPECT_EQ(WEP(), 1);
    EXPECT_EQ(DllMain(nullptr, 1, nullptr), 1);
    EXPECT_EQ(ReturnZero(), 0u);
    DWORD start = 0, elapsed = 99;
    StartTickTimer(&start);
    EXPECT_EQ(SleepMs(20), 0u);
    ElapsedTicks(start, &elapsed);
    // The bound lies 5 ms under the sleep, so a tick counter that moves in coarse steps still
    // passes. There is no upper bound, as a busy machine may wake the test late.
    EXPECT_GE(elapsed, 15u);
    DateTime now = {};
    GetLocalDateTime(&now);
    EXPECT_GE(now.year, 2020);
    EXPECT_EQ(now.zero, 0);
}

}  // namespace
