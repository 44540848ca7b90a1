// CreateFile and the handle calls, sharing, large files, find, move/copy, temporary names.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "platform/base/settings.h"
#include "platform/base/text.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/iocp.h"
#include "platform/kernel/path.h"

namespace fs = std::filesystem;

namespace {

// Drive X: is a fresh folder of the test's settings root.
class FileApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "apix";
        fs::remove_all(root_);
        fs::create_directories(root_);
        ASSERT_TRUE(plat::WriteDriveTable({{L'X', true, root_.string(), {}, {}}}));
    }
    void TearDown() override {
        // Entries can be removed only from a folder that is writable, so the permissions are added
        // before remove_all.
        fs::permissions(root_, fs::perms::all, fs::perm_options::add);
        fs::remove_all(root_);
        std::remove(plat::SettingsPath("drives.ini").c_str());
    }
    // Creates or overwrites a file through the host, past the layer under test. The default text
    // is four bytes long, which is where the sizes of 4 in the tests come from.
    static void Touch(const fs::path& p, const std::string& text = "data") { std::ofstream(p) << text; }
    // Shortens CreateFileW to the arguments that the tests vary; security attributes and template
    // stay null.
    static HANDLE Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
        return CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    }
    fs::path root_;
};

TEST_F(FileApiTest, DispositionsAndTheirLastErrors) {
    // One row gives the disposition, whether the file exists beforehand, and the expected outcome.
    // CREATE_ALWAYS and OPEN_ALWAYS succeed on an existing file and still report
    // ERROR_ALREADY_EXISTS. sizeAfter tells truncation (0) from kept content (4).
    struct Case {
        DWORD disposition;
        bool exists;
        bool opens;
        DWORD error;
        uintmax_t sizeAfter;
    } cases[] = {
        {CREATE_NEW, false, true, 0, 0},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, 4},
        {CREATE_ALWAYS, false, true, 0, 0},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
        {OPEN_EXISTING, true, true, 0, 4},
        {OPEN_ALWAYS, false, true, 0, 0},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 4},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
        {TRUNCATE_EXISTING, true, true, 0, 0},
        {0, true, false, ERROR_INVALID_PARAMETER, 4},
    };
    for (const Case& c : cases) {
        fs::remove(root_ / "f.bin");
        if (c.exists) Touch(root_ / "f.bin");
        // A value that none of the rows expects shows whether the call sets the last error at all.
        // Rows that expect 0 would fail if a successful opening left it alone.
        SetLastError(12345);
        HANDLE h = Open(L"X:\\f.bin", GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
        SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
        EXPECT_EQ(GetLastError(), c.error);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        // A file that is absent after the call is right only if the opening failed; a refused
        // opening must not create one.
        if (fs::exists(root_ / "f.bin")) EXPECT_EQ(fs::file_size(root_ / "f.bin"), c.sizeAfter);
        else EXPECT_FALSE(c.opens);
    }
    SetLastError(0);
    EXPECT_EQ(Open(L"X:\\nodir\\f.bin", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    // A missing folder gives a different error from a missing file, and CREATE_ALWAYS below does
    // not create the folder either.
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Open(L"X:\\nodir\\f.bin", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A folder opens only with backup semantics.
    EXPECT_EQ(Open(L"X:\\", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    HANDLE dir = Open(L"X:\\", GENERIC_READ, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    ASSERT_NE(dir, INVALID_HANDLE_VALUE);
    FILETIME written{};
    EXPECT_TRUE(GetFileTime(dir, nullptr, nullptr, &written));
    // FILETIME counts 100-nanosecond steps from the year 1601, so a present-day time has a nonzero
    // high half.
    EXPECT_NE(written.dwHighDateTime, 0u);
    CloseHandle(dir);
}

TEST_F(FileApiTest, ShareModesBetweenHandles) {
    Touch(root_ / "s.txt");
    // This handle stays open through the cases below and sets the limits they run into: it reads,
    // and it lets others read but not write.
    HANDLE reader = Open(L"X:\\s.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    struct Case {
        DWORD access, share;
        bool opens;
    } cases[] = {
        {GENERIC_READ, FILE_SHARE_READ, true},
        {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        {GENERIC_READ, 0, false},                          // the reader does not allow it
        {GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, false},  // the reader denies writing
        {FILE_READ_ATTRIBUTES, 0, true},                   // no data access: no clash
    };
    for (const Case& c : cases) {
        SetLastError(0);
        // The other spelling of the name shows that sharing is tracked by file and not by the text
        // of the path.
        HANDLE h = Open(L"X:\\S.TXT", c.access, c.share, OPEN_EXISTING);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens) << c.access << " " << c.share;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        else EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    // Delete and rename need FILE_SHARE_DELETE from every open handle.
    EXPECT_FALSE(DeleteFileW(L"X:\\s.txt"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileW(L"X:\\s.txt", L"X:\\t.txt"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // CREATE_ALWAYS on a clashing file fails without truncating it.
    EXPECT_EQ(Open(L"X:\\s.txt", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    // The four bytes are still there, so the sharing check must come before the truncation.
    EXPECT_EQ(fs::file_size(root_ / "s.txt"), 4u);
    CloseHandle(reader);
    // With the reader closed its limits are gone, and even an opening that shares nothing
    // succeeds.
    HANDLE writer = Open(L"X:\\s.txt", GENERIC_WRITE, 0, OPEN_EXISTING);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    CloseHandle(writer);
    EXPECT_TRUE(DeleteFileW(L"X:\\s.txt"));
}

// Signals through the handle table as an event would.
struct FlagObject : plat::KernelObject {
    bool signalled = false;
    // Records that the call arrived, so the test can check the effect on an event without waiting
    // on one.
    bool Signal() override { return signalled = true; }
};

TEST_F(FileApiTest, LargeSparseFileAndFilePointerRules) {
    HANDLE h = Open(L"X:\\big.bin", GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LONG high = 1;  // 4 GiB + 16
    // The high part works both ways: it supplies the upper 32 bits of the distance and receives
    // those of the new position.
    EXPECT_EQ(SetFilePointer(h, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, "abcd", 4, &done, nullptr));
    EXPECT_EQ(done, 4u);
    DWORD sizeHigh = 0;
    // Four bytes written at 4 GiB + 16 end at 4 GiB + 20, so the low half is 20 and the high half
    // is 1.
    EXPECT_EQ(GetFileSize(h, &sizeHigh), 20u);
    EXPECT_EQ(sizeHigh, 1u);
    LARGE_INTEGER size;
    ASSERT_TRUE(GetFileSizeEx(h, &size));
    EXPECT_EQ(size.QuadPart, 0x100000014ll);

    // Moving back 2 from the end with a negative 64-bit distance.
    high = -1;
    // Together -1 and -2 form the 64-bit value -2. From the end at 4 GiB + 20 this leads to 4 GiB
    // + 18, whose low half is 18, and the last two bytes remain to be read.
    EXPECT_EQ(SetFilePointer(h, -2, &high, FILE_END), 18u);
    char buf[8] = {};
    ASSERT_TRUE(ReadFile(h, buf, 8, &done, nullptr));
    EXPECT_EQ(std::string(buf, done), "cd");
    ASSERT_TRUE(ReadFile(h, buf, 8, &done, nullptr));  // at the end: success, nothing read
    EXPECT_EQ(done, 0u);

    // Without a high part the result must fit 32 bits; a negative position fails.
    SetLastError(0);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    // A low part of 0xFFFFFFFF is a success told apart by the last error.
    high = 0;
    // With a high part given, the low part counts as unsigned, so -1 means position 4294967295 and
    // not one before the start. The result equals INVALID_SET_FILE_POINTER, so the call must also
    // replace the error left by the failed seek above.
    EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), 0xFFFFFFFFu);
    EXPECT_EQ(GetLastError(), (DWORD)NO_ERROR);
    EXPECT_EQ(high, 0);

    // An OVERLAPPED record gives the offset and receives the result; its event is set.
    auto flag = std::make_shared<FlagObject>();
    // The test shares ownership of the object with the handle table, so it can still look at the
    // flag after the read.
    HANDLE event = plat::InsertHandle(flag);
    OVERLAPPED ov{};
    // Offset 17 with a high half of 1 is 4 GiB + 17, the second byte of "abcd", so two bytes give
    // "bc". The record overrides the current file pointer.
    ov.Offset = 17;
    ov.OffsetHigh = 1;
    ov.hEvent = event;
    ASSERT_TRUE(ReadFile(h, buf, 2, nullptr, &ov));
    EXPECT_EQ(std::string(buf, 2), "bc");
    EXPECT_EQ(ov.Internal, 0u);
    // No byte counter was passed, so the count comes back in InternalHigh, and Internal holds a
    // status of 0.
    EXPECT_EQ(ov.InternalHigh, 2u);
    EXPECT_TRUE(flag->signalled);
    // OffsetHigh is still 1, so this is 4 GiB + 100, beyond the end. With an OVERLAPPED record a
    // read there fails with ERROR_HANDLE_EOF, while the plain read above succeeded with zero
    // bytes.
    ov.Offset = 100;
    EXPECT_FALSE(ReadFile(h, buf, 2, nullptr, &ov));
    EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
    CloseHandle(event);

    // A handle tied to a completion port queues its completions there too.
    HANDLE port = CreateIoCompletionPort(h, nullptr, 77, 0);
    ASSERT_NE(port, nullptr);
    // The empty record has no event, so the completion can be seen only through the port.
    OVERLAPPED wov{};
    wov.Offset = 2;
    ASSERT_TRUE(WriteFile(h, "XY", 2, nullptr, &wov));
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* done_ov = nullptr;
    // The wait is limited to one second, so a completion that never arrives fails the test instead
    // of hanging it. The packet must carry the address of the same record and the key 77 given
    // when the file was tied to the port.
    ASSERT_TRUE(GetQueuedCompletionStatus(port, &bytes, &key, &done_ov, 1000));
    EXPECT_EQ(done_ov, &wov);
    EXPECT_EQ(bytes, 2u);
    EXPECT_EQ(key, 77u);
    CloseHandle(port);

    // SetEndOfFile cuts at the pointer.
    LARGE_INTEGER to;
    to.QuadPart = 3;
    ASSERT_TRUE(SetFilePointerEx(h, to, nullptr, FILE_BEGIN));
    // The file shrinks from over 4 GiB to 3 bytes, because the pointer was set to 3 just before.
    ASSERT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(GetFileSize(h, nullptr), 3u);
    EXPECT_EQ(GetFileType(h), (DWORD)FILE_TYPE_DISK);
    CloseHandle(h);
    // The handle value is used once more after closing, to check that the table no longer knows
    // it.
    EXPECT_FALSE(ReadFile(h, buf, 1, &done, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FileApiTest, FindPatterns) {
    fs::create_directories(root_ / "d" / "Sub");
    for (const char* name : {"a.txt", "B.TXT", "ab.txt", "readme", "x.tar.gz", ".hidden"})
        Touch(root_ / "d" / name);
    // Runs one search to its end and returns the names. A set makes the comparison independent of
    // the order of the listing, and a search that finds nothing gives an empty set.
    auto find = [](const wchar_t* pattern) {
        std::set<std::wstring> names;
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(pattern, &data);
        if (h == INVALID_HANDLE_VALUE) return names;
        do names.insert(data.cFileName);
        while (FindNextFileW(h, &data));
        // The last error must be read before FindClose, which may change it. It separates a normal
        // end of the listing from a real failure.
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
        FindClose(h);
        return names;
    };
    using S = std::set<std::wstring>;
    // By the Windows rule "*.*" also matches names without a dot, such as "readme" and "Sub".
    EXPECT_EQ(find(L"X:\\d\\*.*"), (S{L".", L"..", L"a.txt", L"B.TXT", L"ab.txt", L"readme",
                                      L"x.tar.gz", L".hidden", L"Sub"}));
    EXPECT_EQ(find(L"X:\\d\\*"), find(L"X:\\d\\*.*"));
    EXPECT_EQ(find(L"X:\\D\\*.txt"), (S{L"a.txt", L"B.TXT", L"ab.txt"}));
    // The question mark stands for one character here, so "ab.txt" is left out.
    EXPECT_EQ(find(L"X:/d/?.TXT"), (S{L"a.txt", L"B.TXT"}));
    // A pattern that ends in a dot selects names without an extension, and the two dot entries
    // count among them.
    EXPECT_EQ(find(L"X:\\d\\*."), (S{L".", L"..", L"readme", L"Sub"}));
    EXPECT_EQ(find(L"X:\\d\\*.gz"), (S{L"x.tar.gz"}));
    // The ".*" part also matches when there is no extension, and the result carries the spelling
    // on the disk, not that of the pattern.
    EXPECT_EQ(find(L"X:\\d\\README.*"), (S{L"readme"}));
    EXPECT_EQ(find(L"X:\\d\\sub"), (S{L"Sub"}));
    EXPECT_EQ(find(L"X:\\*"), (S{L"d"}));  // a drive root has no "." or ".."

    WIN32_FIND_DATAW data;
    // No match in an existing folder and a folder that does not exist give different errors.
    EXPECT_EQ(FindFirstFileW(L"X:\\d\\*.doc", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(L"X:\\none\\*", &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    HANDLE h = FindFirstFileW(L"X:\\d\\sub", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(FindClose(h));
    h = FindFirstFileW(L"X:\\d\\.hidden", &data);
    // The leading dot alone makes the file hidden; no attribute was set on it.
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(data.nFileSizeLow, 4u);
    FindClose(h);
    // The search was closed by the line above, so a second close must be refused.
    EXPECT_FALSE(FindClose(h));
}

TEST_F(FileApiTest, FindMarksSymbolicLinksAsReparsePoints) {
    fs::create_directories(root_ / "d" / "real");
    Touch(root_ / "d" / "file");
    fs::create_directory_symlink(root_ / "d" / "real", root_ / "d" / "dirlink");
    fs::create_symlink(root_ / "d" / "file", root_ / "d" / "filelink");
    // The target is never created, so this link points to nothing and must still be listed.
    fs::create_symlink(root_ / "d" / "gone", root_ / "d" / "dangling");
    std::map<std::wstring, DWORD> attributes;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(L"X:\\d\\*", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    do attributes[data.cFileName] = data.dwFileAttributes;
    while (FindNextFileW(h, &data));
    FindClose(h);
    for (const wchar_t* link : {L"dirlink", L"filelink", L"dangling"})
        EXPECT_TRUE(attributes[link] & FILE_ATTRIBUTE_REPARSE_POINT) << link;
    for (const wchar_t* plain : {L"real", L"file", L".", L".."})
        EXPECT_FALSE(attributes[plain] & FILE_ATTRIBUTE_REPARSE_POINT) << plain;
    // A link to a folder carries both flags, so callers that test for folders still recognize it.
    EXPECT_TRUE(attributes[L"dirlink"] & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FileApiTest, MoveCopyDelete) {
    Touch(root_ / "a.txt", "first");
    Touch(root_ / "b.txt", "second");
    // "B.txt" and the existing "b.txt" count as the same name, so the move is refused unless
    // replacing is allowed.
    EXPECT_FALSE(MoveFileW(L"X:\\a.txt", L"X:\\B.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileExW(L"X:\\a.txt", L"X:\\B.txt", MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(fs::exists(root_ / "a.txt"));
    // The content moved in under "B.txt" is read back from the host as "b.txt", so the replaced
    // file kept its spelling on the disk.
    std::ifstream in(root_ / "b.txt");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "first");
    // A change of letter case only.
    EXPECT_TRUE(MoveFileW(L"X:\\b.txt", L"X:\\B.TXT"));
    // The target name already matches the source file itself, which must not count as a clash.
    EXPECT_TRUE(fs::exists(root_ / "B.TXT"));
    EXPECT_FALSE(MoveFileW(L"X:\\missing", L"X:\\c"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(CopyFileW(L"X:\\B.TXT", L"X:\\c.txt", TRUE));
    // TRUE means that an existing target is an error. Copying reports ERROR_FILE_EXISTS where
    // moving reported ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(CopyFileW(L"X:\\B.TXT", L"X:\\c.txt", TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(fs::file_size(root_ / "c.txt"), 5u);
    // A copy keeps the modification time of its source, as CopyFile does on Windows.
    EXPECT_EQ(fs::last_write_time(root_ / "c.txt"), fs::last_write_time(root_ / "B.TXT"));

    // Read-only: no writing, no deleting, no overwriting by copy, until the bit is cleared.
    EXPECT_TRUE(SetFileAttributesW(L"X:\\c.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // The set attributes come back exactly, without an archive bit.
    EXPECT_EQ(GetFileAttributesW(L"X:\\c.txt"), (DWORD)(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(Open(L"X:\\c.txt", GENERIC_WRITE, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteFileW(L"X:\\c.txt"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // FALSE permits overwriting, yet the read-only bit of the target still prevents it.
    EXPECT_FALSE(CopyFileW(L"X:\\B.TXT", L"X:\\c.txt", FALSE));
    EXPECT_TRUE(SetFileAttributesW(L"X:\\c.txt", FILE_ATTRIBUTE_NORMAL));
    // FILE_ATTRIBUTE_NORMAL stands for the absence of other attributes, so this shows that both
    // bits were cleared.
    EXPECT_EQ(GetFileAttributesW(L"X:\\c.txt"), (DWORD)FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(DeleteFileW(L"X:\\c.txt"));
    EXPECT_FALSE(DeleteFileW(L"X:\\c.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(CreateDirectoryW(L"X:\\dir", nullptr));
    EXPECT_FALSE(CreateDirectoryW(L"X:\\DIR", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(L"X:\\no\\dir", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesW(L"X:\\dir"), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
    Touch(root_ / "dir" / "f");
    EXPECT_FALSE(RemoveDirectoryW(L"X:\\dir"));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    // DeleteFile refuses a folder whether or not it is empty; folders go through RemoveDirectory,
    // which needs them empty.
    EXPECT_FALSE(DeleteFileW(L"X:\\dir"));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(DeleteFileW(L"X:\\dir\\f"));
    EXPECT_TRUE(RemoveDirectoryW(L"X:\\dir"));

    // Delete-on-close removes the file with its last handle.
    HANDLE h = Open(L"X:\\temp.bin", GENERIC_WRITE, 0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The file stays visible under its name while the handle is open.
    EXPECT_TRUE(fs::exists(root_ / "temp.bin"));
    CloseHandle(h);
    EXPECT_FALSE(fs::exists(root_ / "temp.bin"));
}

TEST_F(FileApiTest, TempPathAndTempFileNames) {
    wchar_t path[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, path);
    ASSERT_GT(n, 3u);
    // On success the count leaves out the terminator, so the last character is at n - 1, and it
    // must be a backslash.
    EXPECT_EQ(path[n - 1], L'\\');
    EXPECT_EQ(path[1], L':');
    // When the buffer is too small the result is the size needed, this time with the terminator,
    // hence n + 1.
    EXPECT_EQ(GetTempPathW(2, path), n + 1);

    wchar_t name1[MAX_PATH], name2[MAX_PATH];
    // A number of 0 asks the call to choose a free name and create the file. That file keeps the
    // name taken, so the second call must give another one.
    UINT u1 = GetTempFileNameW(L"X:\\", L"dvdsuite", 0, name1);
    UINT u2 = GetTempFileNameW(L"X:\\", L"dvdsuite", 0, name2);
    ASSERT_NE(u1, 0u);
    ASSERT_NE(u2, 0u);
    EXPECT_NE(std::wstring(name1), std::wstring(name2));
    // Only the first three letters of the prefix go into the name.
    EXPECT_EQ(std::wstring(name1).rfind(L"X:\\dvd", 0), 0u);
    EXPECT_EQ(std::wstring(name1).substr(std::wcslen(name1) - 4), L".tmp");
    EXPECT_EQ(GetFileAttributesW(name1), (DWORD)FILE_ATTRIBUTE_ARCHIVE);  // created, empty
    // A given number only forms the name.
    EXPECT_EQ(GetTempFileNameW(L"X:", L"ab", 0x1A2B, name1), 0x1A2Bu);
    // The missing backslash after the drive is added, and the number appears in hexadecimal.
    EXPECT_STREQ(name1, L"X:\\ab1A2B.tmp");
    // With a number given, no file is created.
    EXPECT_EQ(GetFileAttributesW(name1), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetTempFileNameW(L"X:\\missing", L"ab", 0, name1), 0u);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
}

}  // namespace

namespace {
// What a reading opening gives: the file's text, or the last error when it fails.
std::string ReadAll(const wchar_t* path, DWORD disposition = OPEN_EXISTING) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, disposition, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "error " + std::to_string(GetLastError());
    char buffer[64] = {};
    DWORD done = 0;
    // Neither this call nor CloseHandle may change the last error on success, because a caller
    // below checks the error left by the opening after this function has returned.
    ReadFile(h, buffer, sizeof(buffer), &done, nullptr);
    CloseHandle(h);
    return std::string(buffer, done);
}

// Builds the same text as a failed ReadAll, so file contents and errors can share one column of
// expected results.
std::string Error(DWORD code) { return "error " + std::to_string(code); }

// A path is found as written, in another case at any component, through a linked folder,
// and as the disk changes behind the layer's back; the opening for reading, the opening that
// may create and the attribute query agree on every path.
TEST_F(FileApiTest, PathsResolveInAnyCaseAndFollowTheDisk) {
    fs::create_directories(root_ / "Dir" / "Sub");
    Touch(root_ / "Dir" / "Sub" / "Name.Txt", "one");
    fs::create_directory_symlink(root_ / "Dir", root_ / "linkdir");
    // A link whose target does not exist: the name is there, but opening it must report a missing
    // file.
    fs::create_symlink(root_ / "Dir" / "gone", root_ / "Dir" / "ghost");
    struct Case {
        const wchar_t* path;
        std::string read;  // text, or the error of a reading opening
    } cases[] = {
        {L"X:\\Dir\\Sub\\Name.Txt", "one"},
        {L"X:\\Dir\\Sub\\NAME.TXT", "one"},   // the last component in another case
        {L"x:/dir/sub/name.txt", "one"},       // every component in another case
        {L"X:\\DIR\\Sub\\Name.Txt", "one"},   // a folder in another case
        {L"X:\\LinkDir\\sub\\Name.txt", "one"},
        {L"X:\\Dir\\Sub\\missing.txt", Error(ERROR_FILE_NOT_FOUND)},
        {L"X:\\Dir\\nope\\Name.Txt", Error(ERROR_PATH_NOT_FOUND)},
        {L"X:\\Dir\\Sub\\Name.Txt\\below", Error(ERROR_PATH_NOT_FOUND)},
        {L"X:\\Dir\\GHOST", Error(ERROR_FILE_NOT_FOUND)},  // a link to nothing
        {L"X:\\Dir\\Sub", Error(ERROR_ACCESS_DENIED)},     // a folder without backup semantics
    };
    for (const Case& c : cases) {
        const std::string name = plat::WideToUtf8(c.path);
        EXPECT_EQ(ReadAll(c.path), c.read) << name;
        WIN32_FILE_ATTRIBUTE_DATA info{};
        // The query runs for failing paths as well, so it can be compared with the outcome of the
        // opening.
        const bool found = GetFileAttributesExW(c.path, GetFileExInfoStandard, &info);
        if (c.read == "one") {
            EXPECT_TRUE(found) << name;
            EXPECT_EQ(info.nFileSizeLow, 3u) << name;
            // Tried only on paths that were found, since OPEN_ALWAYS would create "missing.txt"
            // and change the disk for later checks.
            EXPECT_EQ(ReadAll(c.path, OPEN_ALWAYS), "one") << name;
            EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS) << name;
        } else {
            // Of the failing paths only the folder exists.
            EXPECT_EQ(found, c.read == Error(ERROR_ACCESS_DENIED)) << name;
        }
    }
    // The native path names the link itself in its spelling on the disk, not the missing target.
    EXPECT_EQ(plat::ToNativePath(L"X:\\dir\\GHOST"), (root_ / "Dir" / "ghost").string());

    // Behind the layer's back: a new file, a name whose case changed, a removed file.
    Touch(root_ / "Dir" / "Sub" / "Later.DAT", "two");
    // The folder was already searched above, so an answer remembered from then must not hide the
    // new file.
    EXPECT_EQ(ReadAll(L"X:\\Dir\\Sub\\later.dat"), "two");
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(L"X:\\dir\\sub\\LATER.*", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, L"Later.DAT");
    FindClose(h);
    fs::rename(root_ / "Dir" / "Sub" / "Name.Txt", root_ / "Dir" / "Sub" / "name.txt");
    // The path that was right before the rename now differs from the disk in case and must still
    // lead to the file.
    EXPECT_EQ(ReadAll(L"X:\\Dir\\Sub\\Name.Txt"), "one");
    EXPECT_EQ(plat::ToNativePath(L"X:\\Dir\\Sub\\Name.Txt"), (root_ / "Dir" / "Sub" / "name.txt").string());
    fs::remove(root_ / "Dir" / "Sub" / "name.txt");
    EXPECT_EQ(ReadAll(L"X:\\Dir\\Sub\\Name.Txt"), Error(ERROR_FILE_NOT_FOUND));
}

// A listing tells of plain entries what the attribute query tells of each of them, and a
// folders-only search keeps folders and links to folders.
TEST_F(FileApiTest, FindAgreesWithAttributeQueries) {
    fs::create_directories(root_ / "d" / "real");
    Touch(root_ / "d" / "file", "12345");
    Touch(root_ / "d" / "ro", "1");
    // Leaves only the owner's read permission, which the layer must show as the read-only
    // attribute.
    fs::permissions(root_ / "d" / "ro", fs::perms::owner_read);
    ASSERT_TRUE(SetFileAttributesW(L"X:\\d\\file", FILE_ATTRIBUTE_HIDDEN));
    fs::create_directory_symlink(root_ / "d" / "real", root_ / "d" / "dirlink");
    fs::create_symlink(root_ / "d" / "file", root_ / "d" / "filelink");
    fs::create_symlink(root_ / "d" / "gone", root_ / "d" / "dangling");
    std::map<std::wstring, WIN32_FIND_DATAW> listed;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(L"X:\\d\\*", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    do listed[data.cFileName] = data;
    while (FindNextFileW(h, &data));
    FindClose(h);
    // The dangling link is left out because the attribute query does not find a link to nothing;
    // that it is listed is checked separately below.
    for (const wchar_t* name : {L"real", L"file", L"ro", L"dirlink", L"filelink"}) {
        ASSERT_TRUE(listed.count(name)) << plat::WideToUtf8(name);
        const WIN32_FIND_DATAW& f = listed[name];
        WIN32_FILE_ATTRIBUTE_DATA info{};
        ASSERT_TRUE(GetFileAttributesExW((L"X:\\d\\" + std::wstring(name)).c_str(),
                                         GetFileExInfoStandard, &info));
        // The reparse flag is masked on the listing's side only, so the query must not report it
        // for links.
        EXPECT_EQ(f.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT),
                  info.dwFileAttributes) << plat::WideToUtf8(name);
        EXPECT_EQ(f.nFileSizeLow, info.nFileSizeLow) << plat::WideToUtf8(name);
        EXPECT_EQ(f.ftCreationTime.dwLowDateTime, info.ftCreationTime.dwLowDateTime);
        EXPECT_EQ(f.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwHighDateTime);
        EXPECT_EQ(f.ftLastWriteTime.dwLowDateTime, info.ftLastWriteTime.dwLowDateTime);
        EXPECT_EQ(f.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwHighDateTime);
    }
    EXPECT_EQ(listed[L"file"].nFileSizeLow, 5u);
    EXPECT_TRUE(listed[L"file"].dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(listed[L"ro"].dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(listed.count(L"dangling"));

    std::set<std::wstring> folders;
    h = FindFirstFileExW(L"X:\\d\\*", FindExInfoStandard, &data, FindExSearchLimitToDirectories, nullptr, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    do folders.insert(data.cFileName);
    while (FindNextFileW(h, &data));
    FindClose(h);
    // Both dot entries and the link to a folder stay, while the files, the link to a file and the
    // dangling link drop out.
    EXPECT_EQ(folders, (std::set<std::wstring>{L".", L"..", L"real", L"dirlink"}));
}

// A drive letter's folder follows the table: at once when it changes through the layer or
// after RefreshDriveTable, and within about a second when the file is edited behind it.
TEST_F(FileApiTest, DriveLetterChangesReachPaths) {
    // Each folder holds an f.txt whose text is the name of the folder, so the text read through Y:
    // tells which folder the letter leads to.
    for (const char* side : {"A", "BB"}) {
        fs::create_directories(root_ / side);
        Touch(root_ / side / "f.txt", side);
    }
    const plat::DriveMapping x{L'X', true, root_.string(), {}, {}};
    auto mapY = [&](const char* side) { return plat::DriveMapping{L'Y', true, (root_ / side).string(), {}, {}}; };
    ASSERT_TRUE(plat::WriteDriveTable({x, mapY("A")}));
    EXPECT_EQ(ReadAll(L"Y:\\f.txt"), "A");
    ASSERT_TRUE(plat::WriteDriveTable({x, mapY("BB")}));
    // The same file was read through Y: just before, so a path remembered from the old table must
    // be dropped at once.
    EXPECT_EQ(ReadAll(L"Y:\\F.TXT"), "BB");
    ASSERT_TRUE(plat::WriteDriveTable({x}));
    // A letter that is no longer in the table gives a path error, not a missing file.
    EXPECT_EQ(ReadAll(L"Y:\\f.txt"), Error(ERROR_PATH_NOT_FOUND));

    const std::string file = plat::SettingsPath("drives.ini");
    // Writes the settings file directly, so the layer is not told of the change.
    auto edit = [&](const char* side) {
        std::ofstream(file) << "[Drives]\nX=folder:" << root_.string() << "\nY=folder:"
                            << (root_ / side).string() << "\n";
    };
    edit("A");
    plat::RefreshDriveTable();
    EXPECT_EQ(ReadAll(L"Y:\\f.txt"), "A");
    edit("BB");
    std::string seen;
    // Polls up to 60 times with 50 ms between tries, about three seconds, which leaves a margin
    // over the expected second. The loop ends at the first "BB", and otherwise seen keeps the last
    // answer for the failure message.
    for (int i = 0; i < 60 && (seen = ReadAll(L"Y:\\f.txt")) != "BB"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(seen, "BB");
    edit("A");
    // Y is bit 24. The call reads the edited file in full, so the path below leads to "A" without
    // a wait.
    EXPECT_EQ(GetLogicalDrives() & (1u << ('Y' - 'A')), 1u << ('Y' - 'A'));  // a full read
    EXPECT_EQ(ReadAll(L"Y:\\f.txt"), "A");
}

TEST_F(FileApiTest, FinalPathOfAHandleNamesItsDrive) {
    HANDLE h = Open(L"X:\\named.bin", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    wchar_t small[4] = {};
    EXPECT_EQ(GetFinalPathNameByHandleW(h, small, 4, 0), 13u);   // the 12 characters and the terminator
    wchar_t path[MAX_PATH] = {};
    // With enough room the result counts only the 12 characters of X:\named.bin; the terminator is
    // included only when the buffer is too small.
    EXPECT_EQ(GetFinalPathNameByHandleW(h, path, MAX_PATH, 0), 12u);
    EXPECT_STREQ(path, L"X:\\named.bin");
    CloseHandle(h);
    // A null handle gives 0, which no successful call returns.
    EXPECT_EQ(GetFinalPathNameByHandleW(nullptr, path, MAX_PATH, 0), 0u);
}
}  // namespace
