// The C runtime's wide file calls: encodings and line ends of _wfopen streams, share flags,
// stat/access/mkdir, and _splitpath/_makepath.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/settings.h"
#include "platform/kernel/crtfile.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/fileapi.h"

namespace fs = std::filesystem;

namespace {

class CrtFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "crtx";
        fs::remove_all(root_);
        fs::create_directories(root_);
        ASSERT_TRUE(plat::WriteDriveTable({{L'X', true, root_.string(), {}, {}}}));
    }
    void TearDown() override {
        fs::remove_all(root_);
        std::remove(plat::SettingsPath("drives.ini").c_str());
    }
    std::string Bytes(const char* name) {
        std::ifstream in(root_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Put(const char* name, const std::string& bytes) {
        std::ofstream(root_ / name, std::ios::binary) << bytes;
    }
    fs::path root_;
};

TEST_F(CrtFileTest, Utf8StreamsWriteMarkAndCrlfAndReadWideText) {
    FILE* f = _wfopen(L"X:\\u8.txt", L"w, ccs=UTF-8");
    ASSERT_NE(f, nullptr);
    EXPECT_GE(fputws(L"日本語\nb\n", f), 0);
    fclose(f);
    EXPECT_EQ(Bytes("u8.txt"), "\xEF\xBB\xBF\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\r\nb\r\n");

    // A file without a mark, with Windows line ends, read as wide text.
    Put("plain.txt", "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\r\nzwei\r\n");
    f = _wfopen(L"X:\\PLAIN.txt", L"r,ccs=UTF-8");
    ASSERT_NE(f, nullptr);
    wchar_t line[64];
    ASSERT_NE(fgetws(line, 64, f), nullptr);
    EXPECT_STREQ(line, L"テスト\n");
    ASSERT_NE(fgetws(line, 64, f), nullptr);
    EXPECT_STREQ(line, L"zwei\n");
    EXPECT_EQ(fgetws(line, 64, f), nullptr);
    fclose(f);

    // The mark is skipped, and a UTF-16 mark wins over the ccs asked for.
    f = _wfopen(L"X:\\u8.txt", L"r, ccs=UTF-8");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(fgetws(line, 64, f), nullptr);
    EXPECT_STREQ(line, L"日本語\n");
    fclose(f);
    Put("le.txt", std::string("\xFF\xFE\x41\x00\x0D\x00\x0A\x00", 8));
    f = _wfopen(L"X:\\le.txt", L"r, ccs=UTF-8");
    ASSERT_NE(f, nullptr);
    ASSERT_NE(fgetws(line, 64, f), nullptr);
    EXPECT_STREQ(line, L"A\n");
    fclose(f);
}

TEST_F(CrtFileTest, Utf16StreamsWriteMarkAndUnits) {
    FILE* f = _wfopen(L"X:\\u16.txt", L"w,ccs=UTF-16LE");
    ASSERT_NE(f, nullptr);
    fwprintf(f, L"%ls=%d\n", L"日本", 5);
    fputws(L"\U0001F600", f);  // outside the BMP: a surrogate pair
    fclose(f);
    EXPECT_EQ(Bytes("u16.txt"),
              std::string("\xFF\xFE\xE5\x65\x2C\x67=\0" "5\0\r\0\n\0\x3D\xD8\x00\xDE", 18));
    f = _wfopen(L"X:\\u16.txt", L"rt, ccs=UNICODE");
    ASSERT_NE(f, nullptr);
    wchar_t line[64];
    ASSERT_NE(fgetws(line, 64, f), nullptr);
    EXPECT_STREQ(line, L"日本=5\n");
    ASSERT_NE(fgetws(line, 64, f), nullptr);
    EXPECT_STREQ(line, L"\U0001F600");
    fclose(f);
    // Appending keeps the file's encoding and adds no second mark.
    f = _wfopen(L"X:\\u16.txt", L"a, ccs=UTF-16LE");
    ASSERT_NE(f, nullptr);
    fputws(L"!", f);
    fclose(f);
    EXPECT_EQ(Bytes("u16.txt").substr(18), std::string("!\0", 2));
}

TEST_F(CrtFileTest, BinaryAndNarrowTextStreams) {
    FILE* f = _wfopen(L"X:\\b.bin", L"wb");
    ASSERT_NE(f, nullptr);
    fwrite("a\nb\r\n\0c", 1, 7, f);
    fclose(f);
    EXPECT_EQ(Bytes("b.bin"), std::string("a\nb\r\n\0c", 7));
    f = _wfopen(L"X:\\b.bin", L"rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseek(f, 0, SEEK_END), 0);
    EXPECT_EQ(ftell(f), 7);
    fseek(f, 2, SEEK_SET);
    EXPECT_EQ(fgetc(f), 'b');
    fclose(f);
    // Narrow text mode translates line ends both ways.
    f = _fsopen("X:\\t.txt", "w", _SH_DENYNO);
    ASSERT_NE(f, nullptr);
    fprintf(f, "one\ntwo\n");
    fclose(f);
    EXPECT_EQ(Bytes("t.txt"), "one\r\ntwo\r\n");
    f = _fsopen("X:\\t.txt", "r", _SH_DENYNO);
    char buf[16];
    ASSERT_NE(fgets(buf, 16, f), nullptr);
    EXPECT_STREQ(buf, "one\n");
    fclose(f);

    errno = 0;
    EXPECT_EQ(_wfopen(L"X:\\missing.txt", L"r"), nullptr);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_wfopen(L"X:\\t.txt", L"q"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(_wfopen(L"X:\\t.txt", L"r,ccs=KOI8"), nullptr);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(_wfopen(L"X:\\t.txt", L"wx"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    FILE* out = nullptr;
    EXPECT_EQ(_wfopen_s(&out, L"X:\\nodir\\f", L"w"), ENOENT);
    EXPECT_EQ(out, nullptr);
}

TEST_F(CrtFileTest, ShareFlagsJoinTheShareTable) {
    FILE* f = _wfsopen(L"X:\\s.txt", L"w", _SH_DENYRW);
    ASSERT_NE(f, nullptr);
    HANDLE h = CreateFileW(L"X:\\s.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(_wfsopen(L"X:\\s.txt", L"r", _SH_DENYNO), nullptr);
    EXPECT_EQ(errno, EACCES);
    fclose(f);
    f = _wfsopen(L"X:\\s.txt", L"r", _SH_DENYWR);
    ASSERT_NE(f, nullptr);
    FILE* g = _wfsopen(L"X:\\s.txt", L"r", _SH_DENYWR);
    EXPECT_NE(g, nullptr);
    EXPECT_EQ(_wremove(L"X:\\s.txt"), -1);  // open without delete sharing
    fclose(g);
    fclose(f);
    EXPECT_EQ(_wremove(L"X:\\s.txt"), 0);
}

TEST_F(CrtFileTest, StatAccessAndFolders) {
    EXPECT_EQ(_wmkdir(L"X:\\dir"), 0);
    EXPECT_EQ(_wmkdir(L"X:\\dir"), -1);
    EXPECT_EQ(errno, EEXIST);
    Put("dir/f.txt", "12345");
    struct _stat64 st;
    ASSERT_EQ(_wstat64(L"X:\\DIR\\F.TXT", &st), 0);
    EXPECT_EQ(st.st_size, 5);
    EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFREG);
    EXPECT_EQ(st.st_mode & 0777, 0666);
    EXPECT_EQ(st.st_dev, 23u);  // X:
    EXPECT_GT(st.st_mtime, 0);
    ASSERT_EQ(_wstat64(L"X:\\dir", &st), 0);
    EXPECT_EQ(st.st_mode & _S_IFMT, _S_IFDIR);
    EXPECT_EQ(_wstat64(L"X:\\none", &st), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(_waccess(L"X:\\dir\\f.txt", 6), 0);
    SetFileAttributesW(L"X:\\dir\\f.txt", FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(_waccess(L"X:\\dir\\f.txt", 2), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(_waccess(L"X:\\dir\\f.txt", 4), 0);
    SetFileAttributesW(L"X:\\dir\\f.txt", FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(_wrename(L"X:\\dir\\f.txt", L"X:\\g.txt"), 0);
    EXPECT_EQ(_wrmdir(L"X:\\dir"), 0);
    EXPECT_EQ(_wrmdir(L"X:\\g.txt"), -1);
    EXPECT_EQ(errno, ENOTDIR);
}

TEST(CrtPathNames, SplitAndMake) {
    struct Case {
        const wchar_t* path;
        const wchar_t *drive, *dir, *fname, *ext;
    } cases[] = {
        {L"C:\\dir\\sub\\name.tar.gz", L"C:", L"\\dir\\sub\\", L"name.tar", L".gz"},
        {L"c:name", L"c:", L"", L"name", L""},
        {L"dir.x/file", L"", L"dir.x/", L"file", L""},
        {L"\\\\server\\share\\f.txt", L"", L"\\\\server\\share\\", L"f", L".txt"},
        {L".profile", L"", L"", L"", L".profile"},
        {L"", L"", L"", L"", L""},
    };
    for (const Case& c : cases) {
        wchar_t drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
        _wsplitpath(c.path, drive, dir, fname, ext);
        EXPECT_STREQ(drive, c.drive);
        EXPECT_STREQ(dir, c.dir);
        EXPECT_STREQ(fname, c.fname);
        EXPECT_STREQ(ext, c.ext);
    }
    wchar_t path[_MAX_PATH];
    _wmakepath(path, L"D", L"\\video", L"movie", L"mpg");
    EXPECT_STREQ(path, L"D:\\video\\movie.mpg");
    EXPECT_EQ(_wmakepath_s(path, 8, L"D:", L"\\video\\", L"movie", L".mpg"), ERANGE);
    EXPECT_STREQ(path, L"");
    char small[4], fname[_MAX_FNAME];
    EXPECT_EQ(_splitpath_s("C:\\folder\\x.y", nullptr, 0, small, sizeof(small), fname, sizeof(fname),
                           nullptr, 0),
              ERANGE);
    EXPECT_STREQ(fname, "");
    EXPECT_EQ(_splitpath_s("C:\\f\\x.y", nullptr, 0, small, sizeof(small), fname, sizeof(fname), nullptr, 0), 0);
    EXPECT_STREQ(small, "\\f\\");
    EXPECT_STREQ(fname, "x");
    EXPECT_EQ(_splitpath_s(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), EINVAL);
    char apath[_MAX_PATH];
    _makepath(apath, "", "dir/", "f", "");
    EXPECT_STREQ(apath, "dir/f");
}

}  // namespace
