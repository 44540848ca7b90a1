// CFile, CStdioFile, CMemFile and CArchive; Japanese names through CP932 ANSI paths.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/base/codepage.h"
#include "platform/base/settings.h"
#include "platform/kernel/archive.h"
#include "platform/kernel/crtfile.h"
#include "platform/kernel/drivetable.h"
#include "platform/kernel/path.h"

namespace fs = std::filesystem;

namespace {

// Whether a statement throws an MFC exception of type E (thrown by pointer, as MFC does);
// the exception is deleted as its catcher must.
template <class E, class F>
bool ThrowsAfx(F&& statement) {
    // Only a pointer to E, or to a class derived from it, is caught here. A throw of another type
    // passes through to the test framework and fails the test, so a true result also proves the
    // class of the exception.
    try {
        statement();
    } catch (E* e) {
        e->Delete();
        return true;
    }
    return false;
}

// Gives each test a drive X: that maps to an empty host folder. A test can then work through the
// emulated calls and check the outcome directly on the host through root_.
class AfxFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / "afxx";
        // Clears what an earlier run may have left if it ended before TearDown.
        fs::remove_all(root_);
        fs::create_directories(root_);
        // A fatal failure in SetUp keeps the test body from running, so no test works on a drive
        // that was not mapped.
        ASSERT_TRUE(plat::WriteDriveTable({{L'X', true, root_.string(), {}, {}}}));
    }
    void TearDown() override {
        fs::remove_all(root_);
        // Without this the saved table would still map X: to a folder that no longer exists.
        std::remove(plat::SettingsPath("drives.ini").c_str());
    }
    // Reads the file through the host's streams rather than the layer under test. Binary mode
    // keeps CR LF pairs visible. A file that cannot be opened gives an empty string.
    std::string Bytes(const std::string& name) {
        std::ifstream in(root_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path root_;
};

using ByteList = std::vector<BYTE>;

// Taking int lets one list mix character literals with values above 0x7F without narrowing errors;
// the cast then keeps the low eight bits.
void Append(ByteList& out, std::initializer_list<int> bytes) {
    for (int b : bytes) out.push_back(static_cast<BYTE>(b));
}

TEST_F(AfxFileTest, ArchiveRoundTripMatchesMfcLayout) {
    const std::string shortA = "abc";
    // The string lengths pick the length forms: 3 fits in one byte, 300 needs a WORD and 70000
    // needs a DWORD.
    const std::string a300(300, 'y');
    const std::string a70000(70000, 'z');
    const std::wstring jp = L"日本語";
    const std::wstring w65534(0xFFFE, L'w');  // just past the WORD form
    {
        CFile file(L"X:\\doc.bin", CFile::modeCreate | CFile::modeWrite);
        CArchive ar(&file, CArchive::store);
        // The casts matter, since the type of the operand selects the operator and so the number
        // of bytes written.
        ar << (BYTE)0x12 << (WORD)0x3456 << (DWORD)0x789ABCDE << (LONG)-2 << (int)7 << (UINT)8
           << (short)-3 << (LONGLONG)-4 << (ULONGLONG)0x0102030405060708ull << 1.5f << -2.25 << true
           << L'\u3042';
        ar << CStringA(shortA.c_str()) << CString(jp.c_str()) << CStringA(a300.c_str())
           << CStringA(a70000.c_str()) << CString(w65534.c_str()) << CString();
        // The archive buffers its data and flushes it on Close, so it must be closed while the
        // file is still open.
        ar.Close();
        file.Close();
    }
    ByteList expected;
    // Values are stored low byte first and without type tags. For example (short)-3 becomes FD FF,
    // the LONGLONG -4 becomes FC and seven FF, and the wide character 0x3042 takes two bytes, 42
    // 30.
    Append(expected, {0x12, 0x56, 0x34, 0xDE, 0xBC, 0x9A, 0x78, 0xFE, 0xFF, 0xFF, 0xFF, 7, 0, 0, 0, 8, 0, 0, 0,
                      0xFD, 0xFF, 0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                      8, 7, 6, 5, 4, 3, 2, 1,
                      0x00, 0x00, 0xC0, 0x3F,                          // 1.5f
                      0, 0, 0, 0, 0, 0, 0x02, 0xC0,                    // -2.25
                      1, 0x42, 0x30});
    Append(expected, {3, 'a', 'b', 'c'});
    // FF FE FF marks a wide string. The length that follows counts characters, not bytes: 3 here,
    // followed by six bytes of text.
    Append(expected, {0xFF, 0xFE, 0xFF, 3, 0xE5, 0x65, 0x2C, 0x67, 0x9E, 0x8A});  // 日本語 in UTF-16LE
    // A length byte of FF says that a WORD follows: 300 is 0x012C, stored as 2C 01.
    Append(expected, {0xFF, 0x2C, 0x01});
    expected.insert(expected.end(), a300.begin(), a300.end());
    // A WORD of FFFF after the FF says that a DWORD follows: 70000 is 0x00011170, stored as 70 11
    // 01 00.
    Append(expected, {0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00});
    expected.insert(expected.end(), a70000.begin(), a70000.end());
    // After the wide marker the length 0xFFFE goes straight to the DWORD form. As a WORD it would
    // be written FF FE FF, the same bytes as the wide marker, and a reader could not tell the two
    // apart.
    Append(expected, {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00});
    for (size_t i = 0; i < w65534.size(); ++i) Append(expected, {'w', 0});
    Append(expected, {0xFF, 0xFE, 0xFF, 0});  // an empty wide string
    std::string stored = Bytes("doc.bin");
    // Checking the size first stops the test with two plain numbers when a length is off, before
    // the long byte comparison.
    ASSERT_EQ(stored.size(), expected.size());
    EXPECT_EQ(ByteList(stored.begin(), stored.end()), expected);

    CFile file(L"X:\\doc.bin", CFile::modeRead);
    CArchive ar(&file, CArchive::load);
    EXPECT_TRUE(ar.IsLoading());
    BYTE b;
    WORD w;
    DWORD d;
    LONG l;
    int i;
    UINT u;
    short s;
    LONGLONG ll;
    ULONGLONG ull;
    float f;
    double db;
    bool flag;
    wchar_t wc;
    // Order and types must repeat those of the writing statement. Nothing in the data names a
    // type, so one wrong width would shift every later value.
    ar >> b >> w >> d >> l >> i >> u >> s >> ll >> ull >> f >> db >> flag >> wc;
    EXPECT_EQ(b, 0x12);
    EXPECT_EQ(w, 0x3456);
    EXPECT_EQ(d, 0x789ABCDEu);
    EXPECT_EQ(l, -2);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(u, 8u);
    EXPECT_EQ(s, -3);
    EXPECT_EQ(ll, -4);
    EXPECT_EQ(ull, 0x0102030405060708ull);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(db, -2.25);
    EXPECT_TRUE(flag);
    EXPECT_EQ(wc, L'\u3042');
    // Either kind of record loads into either string class.
    CString wideFromNarrow, jpBack, empty;
    CStringA narrow300, narrow70000;
    CStringA narrowFromWide;
    ar >> wideFromNarrow >> jpBack >> narrow300 >> narrow70000 >> narrowFromWide >> empty;
    EXPECT_STREQ(wideFromNarrow.GetString(), L"abc");
    EXPECT_STREQ(jpBack.GetString(), jp.c_str());
    EXPECT_EQ(std::string(narrow300.GetString()), a300);
    EXPECT_EQ(std::string(narrow70000.GetString()), a70000);
    // The wide record of 0xFFFE letters 'w' loads into a narrow string at one byte per letter, so
    // the length stays the same.
    EXPECT_EQ(narrowFromWide.GetLength(), 0xFFFE);
    EXPECT_TRUE(empty.IsEmpty());
    // The values above used up the file, so one more byte must throw instead of leaving b unset
    // without notice.
    EXPECT_TRUE(ThrowsAfx<CArchiveException>([&] { ar >> b; }));
}

// Loads the whole of `bytes` as a sequence of values; returns the cause of the exception.
int LoadCause(const std::string& bytes) {
    // The memory file works directly on the caller's bytes, which must outlive it. The cast drops
    // const because the constructor takes a writable pointer; the archive here only loads.
    CMemFile mem(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())), static_cast<UINT>(bytes.size()));
    CArchive ar(&mem, CArchive::load, 64);
    try {
        DWORD d;
        CString text;
        CStringA narrow;
        ar >> d >> text >> narrow;
        return CArchiveException::none;
    } catch (CArchiveException* e) {
        // The cause is copied first because Delete ends the exception object.
        int cause = e->m_cause;
        e->Delete();
        return cause;
    }
}

TEST(ArchiveDamage, TruncatedOrMalformedDataThrows) {
    // Holds a DWORD of 1, the wide string "ab" and the narrow string "xyz": 4 + 8 + 4 = 16 bytes.
    // The length is passed explicitly because the data contains zero bytes, and the literal is
    // split so that the 'a' is not taken as part of the hex escape.
    std::string good("\x01\x00\x00\x00" "\xFF\xFE\xFF\x02" "a\0b\0" "\x03xyz", 16);
    EXPECT_EQ(LoadCause(good), CArchiveException::none);
    // Tries each proper prefix, from no bytes up to 15, so the cut falls inside the number, the
    // marker, a length and the text in turn.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_EQ(LoadCause(good.substr(0, n)), CArchiveException::endOfFile) << n;
    // A 64-bit length escape and a doubled wide marker are refused.
    EXPECT_EQ(LoadCause(std::string("\1\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 11)), CArchiveException::badIndex);
    EXPECT_EQ(LoadCause(std::string("\1\0\0\0\xFF\xFE\xFF\xFF\xFE\xFF", 10)), CArchiveException::badIndex);
    // A length far beyond the data ends at the data, without reserving that much.
    EXPECT_EQ(LoadCause(std::string("\1\0\0\0\xFF\xFF\xFF\xF0\xFF\xFF\xFF" "abc", 14)), CArchiveException::endOfFile);

    // Storing into a loading archive and the reverse are errors, not corruption.
    CMemFile mem;
    CArchive out(&mem, CArchive::store);
    CString s;
    EXPECT_TRUE(ThrowsAfx<CArchiveException>([&] { out >> s; }));
    CArchive in(&mem, CArchive::load);
    EXPECT_TRUE(ThrowsAfx<CArchiveException>([&] { in << 1; }));
}

TEST_F(AfxFileTest, CFileOpenReadWriteSeekAndStatus) {
    CFileException error;
    CFile missing;
    // With an error object, Open reports failure by returning false and filling the object,
    // without throwing.
    EXPECT_FALSE(missing.Open(L"X:\\none.bin", CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_lOsError, ERROR_FILE_NOT_FOUND);
    // A missing folder is told apart from a missing file: badPath here, fileNotFound above. This
    // call also covers the narrow path overload.
    EXPECT_FALSE(missing.Open("X:\\nodir\\a.bin", CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::badPath);

    CFile file;
    ASSERT_TRUE(file.Open(L"x:/Data.Movie.bin", CFile::modeCreate | CFile::modeReadWrite | CFile::shareExclusive));
    // The reported path is normalized: the drive letter is in upper case and the slash became a
    // backslash. The title below drops only the last extension, so "Data.Movie" keeps its dot.
    EXPECT_STREQ(file.GetFilePath().GetString(), L"X:\\Data.Movie.bin");
    EXPECT_STREQ(file.GetFileName().GetString(), L"Data.Movie.bin");
    EXPECT_STREQ(file.GetFileTitle().GetString(), L"Data.Movie");
    file.Write("0123456789", 10);
    EXPECT_EQ(file.GetLength(), 10u);
    // Four back from the end of ten bytes is position 6, so the read of 8 below finds only "6789"
    // and returns 4.
    EXPECT_EQ(file.Seek(-4, CFile::end), 6u);
    char buf[8] = {};
    EXPECT_EQ(file.Read(buf, 8), 4u);
    EXPECT_EQ(std::string(buf, 4), "6789");
    file.SetLength(3);
    EXPECT_EQ(file.GetLength(), 3u);
    file.SeekToBegin();
    EXPECT_EQ(file.GetPosition(), 0u);
    EXPECT_TRUE(ThrowsAfx<CFileException>([&] { file.Seek(-1, CFile::begin); }));

    // An exclusive file refuses a second opening; the constructor throws.
    try {
        // The first file is still open here. A constructor has no result to return, so the refusal
        // arrives as an exception.
        CFile second(L"X:\\Data.Movie.bin", CFile::modeRead);
        ADD_FAILURE() << "opened twice";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_cause, CFileException::sharingViolation);
        wchar_t message[128];
        EXPECT_TRUE(e->GetErrorMessage(message, 128));
        EXPECT_NE(std::wstring(message).find(L"Data.Movie.bin"), std::wstring::npos);
        e->Delete();
    }
    file.Close();
    EXPECT_EQ((HANDLE)file, CFile::hFileNull);

    CFileStatus status;
    // The name is given in lower case on purpose, since the lookup must ignore case.
    ASSERT_TRUE(CFile::GetStatus(L"X:\\data.movie.bin", status));
    EXPECT_EQ(status.m_size, 3u);
    EXPECT_EQ(status.m_attribute, CFile::archive);
    EXPECT_GT(status.m_mtime.GetTime(), 0);
    CFile::Rename(L"X:\\Data.Movie.bin", L"X:\\renamed.bin");
    EXPECT_FALSE(CFile::GetStatus(L"X:\\Data.Movie.bin", status));
    CFile::Remove(L"X:\\renamed.bin");
    EXPECT_TRUE(ThrowsAfx<CFileException>([&] { CFile::Remove(L"X:\\renamed.bin"); }));
}

TEST_F(AfxFileTest, StdioFileTextLines) {
    {
        CStdioFile out(L"X:\\list.txt", CFile::modeCreate | CFile::modeWrite | CFile::typeText);
        // Wide text is stored as UTF-8, and in text mode the newline becomes CR LF. The third
        // string has no newline, which tests a last line without an end.
        out.WriteString(L"first 日本\n");
        out.WriteString("second\n");
        out.WriteString(L"third");
    }
    EXPECT_EQ(Bytes("list.txt"), "first \xE6\x97\xA5\xE6\x9C\xAC\r\nsecond\r\nthird");
    CStdioFile in;
    ASSERT_TRUE(in.Open(L"X:\\list.txt", CFile::modeRead | CFile::typeText));
    CString line;
    ASSERT_TRUE(in.ReadString(line));
    EXPECT_STREQ(line.GetString(), L"first 日本");
    CStringA narrow;
    ASSERT_TRUE(in.ReadString(narrow));
    EXPECT_STREQ(narrow.GetString(), "second");
    ASSERT_TRUE(in.ReadString(line));
    EXPECT_STREQ(line.GetString(), L"third");
    // The last line was returned although nothing ended it; only the call after it reports the
    // end.
    EXPECT_FALSE(in.ReadString(line));
    in.Close();

    CStdioFile bin(L"X:\\list.txt", CFile::modeRead | CFile::typeBinary);
    char raw[8];
    ASSERT_NE(bin.ReadString(raw, 8), nullptr);
    // A buffer of 8 leaves room for 7 bytes and the terminator. The six bytes of "first " and E6
    // fill it, which cuts the next character after its first byte.
    EXPECT_STREQ(raw, "first \xE6");
    // 14 + 8 + 5 = 27 bytes, with the two CR LF pairs counted.
    EXPECT_EQ(bin.GetLength(), 27u);
}

TEST(MemFile, GrowsSeeksAndRespectsFixedBuffers) {
    CMemFile mem(16);
    mem.Write("hello", 5);
    // Seeking past the end is allowed, and the write then extends the file to 41 bytes. The gap
    // from 5 to 39 reads as zeros, which buf[20] samples.
    mem.Seek(40, CFile::begin);
    mem.Write("!", 1);
    EXPECT_EQ(mem.GetLength(), 41u);
    mem.SeekToBegin();
    char buf[64];
    EXPECT_EQ(mem.Read(buf, 64), 41u);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(buf[20], 0);
    EXPECT_TRUE(ThrowsAfx<CFileException>([&] { mem.Seek(-1, CFile::begin); }));
    // The length has to be taken before Detach, which leaves the file empty.
    ULONGLONG length = mem.GetLength();
    BYTE* data = mem.Detach();
    EXPECT_EQ(data[40], '!');
    EXPECT_EQ(length, 41u);
    // Detach hands the block over to the caller, who releases it with free.
    std::free(data);
    EXPECT_EQ(mem.GetLength(), 0u);

    BYTE fixed[4] = {1, 2, 3, 4};
    // An attached buffer is used in place and cannot grow. The write at position 2 fills the last
    // two bytes of the array, so one more byte throws.
    CMemFile view(fixed, 4);
    EXPECT_EQ(view.GetLength(), 4u);
    view.Seek(2, CFile::begin);
    view.Write("ab", 2);
    EXPECT_EQ(fixed[3], 'b');
    EXPECT_TRUE(ThrowsAfx<CFileException>([&] { view.Write("c", 1); }));

    // Many small writes (the buffer grows ahead of them) keep every byte in place.
    CMemFile many(7);
    for (int i = 0; i < 200000; ++i) {
        // Each piece holds its own index, low byte first: 199999 is 0x030D3F and gives 3F 0D 03. A
        // lost or shifted piece therefore shows up in the comparison.
        BYTE piece[3] = {BYTE(i), BYTE(i >> 8), BYTE(i >> 16)};
        many.Write(piece, 3);
    }
    ASSERT_EQ(many.GetLength(), 600000u);
    ULONGLONG manyLength = many.GetLength();
    BYTE* bytes = many.Detach();
    // One flag ends the loop at the first wrong byte and gives one failure instead of thousands.
    bool intact = manyLength == 600000u;
    for (int i = 0; i < 200000 && intact; ++i)
        intact = bytes[3 * i] == BYTE(i) && bytes[3 * i + 1] == BYTE(i >> 8) && bytes[3 * i + 2] == BYTE(i >> 16);
    EXPECT_TRUE(intact);
    std::free(bytes);
}

// ANSI paths under a Japanese locale are CP932: "表" (95 5C) has a trail byte that equals
// '\', which must not split the name.
TEST_F(AfxFileTest, JapaneseNamesThroughCp932Paths) {
    const char* saved = std::getenv("LC_ALL");
    // The value is copied because a later setenv may invalidate the pointer that getenv returned.
    std::string savedValue = saved ? saved : "";
    setenv("LC_ALL", "ja_JP.SJIS", 1);
    ASSERT_EQ(GetACP(), 932u);
    // The file name holds a second such character: "ソ" is 83 5C. A plain search for the last
    // backslash byte would therefore split inside the name.
    const char* name = "X:\\\x95\x5C\x8E\xA6\\\x83\x5C\x83\x74\x83\x67.txt";  // X:\表示\ソフト.txt
    EXPECT_TRUE(CreateDirectoryA("X:\\\x95\x5C\x8E\xA6", nullptr));
    HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    // The host folder shows the real characters, which proves that the CP932 bytes were converted
    // and not stored as they came.
    EXPECT_TRUE(fs::exists(root_ / "表示" / "ソフト.txt"));

    WIN32_FIND_DATAA data;
    h = FindFirstFileA("X:\\\x95\x5C\x8E\xA6\\*.txt", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(data.cFileName, "\x83\x5C\x83\x74\x83\x67.txt");
    FindClose(h);

    char full[MAX_PATH];
    char* part = nullptr;
    GetFullPathNameA(name, MAX_PATH, full, &part);
    ASSERT_NE(part, nullptr);
    EXPECT_STREQ(part, "\x83\x5C\x83\x74\x83\x67.txt");
    char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
    _splitpath(name, drive, dir, fname, ext);
    EXPECT_STREQ(dir, "\\\x95\x5C\x8E\xA6\\");
    EXPECT_STREQ(fname, "\x83\x5C\x83\x74\x83\x67");

    CFile file;
    ASSERT_TRUE(file.Open(name, CFile::modeRead));
    EXPECT_STREQ(file.GetFileName().GetString(), L"ソフト.txt");
    file.Close();
    // The environment belongs to the whole process, so the former locale is put back, or removed
    // if there was none.
    if (saved) setenv("LC_ALL", savedValue.c_str(), 1);
    else unsetenv("LC_ALL");
}

// Under a Japanese locale, a name CP932 cannot write reaches the file system unchanged through
// the ANSI calls, and what the ANSI listing gives back opens the same file.
TEST_F(AfxFileTest, NamesOutsideCp932ThroughAnsiPaths) {
    const char* saved = std::getenv("LC_ALL");
    std::string savedValue = saved ? saved : "";
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    ASSERT_EQ(GetACP(), 932u);
    // These names contain characters that CP932 lacks, such as é and the emoji, so the narrow form
    // comes from the layer's own conversion and is not written out as bytes.
    const std::string folder = "X:\\" + plat::WideToAnsi(L"Café_ß_😀");
    const std::string name = folder + "\\" + plat::WideToAnsi(L"Café_ß.img");
    EXPECT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
    CloseHandle(h);
    EXPECT_TRUE(fs::exists(root_ / "Café_ß_😀" / "Café_ß.img"));

    WIN32_FIND_DATAA data;
    h = FindFirstFileA((folder + "\\*.img").c_str(), &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FindClose(h);
    // The listed name is compared after conversion back to wide text, so the test does not depend
    // on how the narrow form encodes such characters.
    EXPECT_EQ(plat::AnsiToWide(data.cFileName), L"Café_ß.img");
    EXPECT_NE(GetFileAttributesA((folder + "\\" + data.cFileName).c_str()), INVALID_FILE_ATTRIBUTES);
    char full[MAX_PATH];
    char* part = nullptr;
    ASSERT_GT(GetFullPathNameA(name.c_str(), MAX_PATH, full, &part), 0u);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(plat::AnsiToWide(part), L"Café_ß.img");
    CFile file;
    ASSERT_TRUE(file.Open(name.c_str(), CFile::modeRead));
    EXPECT_EQ(std::wstring(file.GetFileName().GetString()), L"Café_ß.img");
    file.Close();
    if (saved) setenv("LC_ALL", savedValue.c_str(), 1);
    else unsetenv("LC_ALL");
}

}  // namespace
