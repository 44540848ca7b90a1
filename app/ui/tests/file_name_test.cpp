#include "app/ui/file_name.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/ui/tests/ui_test_support.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/gui/shell/shellapi.h"
#include "platform/kernel/process.h"

namespace {

using uitest::Win;

// `dir` and `win` name the same folder: `dir` is joined with "/" for the uitest and
// std::filesystem calls, `win` with a backslash for the functions under test. Mixing them up would
// test the path mapping instead of the helper.
class FileNameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = uitest::FreshFolder("file_name");
        win = Win(dir);
    }
    // Adds the separator itself, so `name` comes without a leading backslash; it may contain one
    // further in, as in "missing\\new.mpg".
    std::wstring At(const wchar_t* name) const { return win + L"\\" + name; }
    std::string dir;
    std::wstring win;
};

TEST_F(FileNameTest, PartsAndVariantsOfAPath)
{
    // Two dots in the name show that the extension starts at the last one: the name is
    // "trip.part1" and the extension "mpg". The folder keeps its trailing backslash.
    CFileName f(L"C:\\movies\\trip.part1.mpg");
    EXPECT_STREQ(f.GetFileName(), L"trip.part1.mpg");
    EXPECT_STREQ(f.GetFolder(), L"C:\\movies\\");
    EXPECT_STREQ(f.GetName(), L"trip.part1");
    EXPECT_STREQ(f.GetExtension(), L"mpg");
    CString out;
    f.ChangeExtension(out, L"vob");
    EXPECT_STREQ(out, L"C:\\movies\\trip.part1.vob");
    // A dot given with the new extension is not doubled, so "vob" and ".VOB" both end up behind
    // one dot. Each call starts from `f` again, not from the previous `out`.
    f.ChangeExtension(out, L".VOB");
    EXPECT_STREQ(out, L"C:\\movies\\trip.part1.VOB");
    // A null extension removes the old one together with its dot.
    f.ChangeExtension(out, nullptr);
    EXPECT_STREQ(out, L"C:\\movies\\trip.part1");
    f.InsertBeforeExtension(out, L"_small");
    EXPECT_STREQ(out, L"C:\\movies\\trip.part1_small.mpg");
    f.MakeInFolder(out, L"D:\\work");
    EXPECT_STREQ(out, L"D:\\work\\trip.part1.mpg");
    CFileName folder(L"C:\\movies");
    // Append joins the texts as they are; the backslash has to come from the caller.
    folder.Append(out, L"\\a.mpg");
    EXPECT_STREQ(out, L"C:\\movies\\a.mpg");
    EXPECT_STREQ(CFileName(L"C:\\noext").GetExtension(), L"");
    // A null path behaves like an empty one instead of failing.
    EXPECT_STREQ(CFileName(nullptr).GetFileName(), L"");
}

TEST_F(FileNameTest, UniquePathSkipsTakenNumbers)
{
    // With clip.mpg and clip(1).mpg both taken, the first free number is 2.
    uitest::WriteFile(dir + "/clip.mpg", "x");
    uitest::WriteFile(dir + "/clip(1).mpg", "x");
    CString out;
    CFileName taken(At(L"clip.mpg").c_str());
    ASSERT_TRUE(taken.GetUniquePath(out));
    EXPECT_EQ(std::wstring(out), At(L"clip(2).mpg"));
    EXPECT_TRUE(taken.Exists());
    // A free name comes back without a number, and asking for it creates nothing: Exists is still
    // false afterwards.
    CFileName free(At(L"other.mpg").c_str());
    ASSERT_TRUE(free.GetUniquePath(out));
    EXPECT_EQ(std::wstring(out), At(L"other.mpg"));
    EXPECT_FALSE(free.Exists());
}

TEST_F(FileNameTest, FolderPathsQuotingAndNames)
{
    // A trailing backslash is dropped except after a drive, where it is needed: "C:" alone means
    // the current folder of that drive, "C:\\" its root.
    const std::pair<const WCHAR*, const WCHAR*> normal[] = {
        {L"C:", L"C:\\"}, {L"C:\\", L"C:\\"}, {L"C:\\work\\", L"C:\\work"}, {L"C:\\work", L"C:\\work"}};
    for (auto [in, expected] : normal) {
        WCHAR out[MAX_PATH];
        ASSERT_TRUE(NormalizeFolderPath(in, out));
        EXPECT_STREQ(out, expected) << in;
    }
    // The backslash of a drive root is doubled inside the quotes, because in Windows argument
    // parsing a single backslash before the closing quote would escape that quote. "C:\\work\\"
    // loses its backslash and so needs no doubling.
    const std::pair<const WCHAR*, const WCHAR*> quoted[] = {
        {L"C:", L"\"C:\\\\\""}, {L"C:\\", L"\"C:\\\\\""}, {L"C:\\work\\", L"\"C:\\work\""}};
    for (auto [in, expected] : quoted) {
        WCHAR out[MAX_PATH];
        ASSERT_TRUE(QuotePath(out, in));
        EXPECT_STREQ(out, expected) << in;
    }
    // The refused names each hold one character that Windows reserves; letters outside ASCII are
    // fine.
    const std::pair<const WCHAR*, BOOL> names[] = {{L"movie.mpg", TRUE}, {L"what?.mpg", FALSE}, {L"a:b", FALSE},
                                                   {L"a|b", FALSE},      {L"x\"y", FALSE},      {L"日本語.mpg", TRUE}};
    for (auto [name, ok] : names)
        EXPECT_EQ(IsValidFileName(name), ok) << name;
    // The file itself need not exist, but its folder must, and there must be a name after the last
    // backslash. The three calls check these in turn.
    EXPECT_TRUE(IsValidNewFile(At(L"new.mpg").c_str()));
    EXPECT_FALSE(IsValidNewFile(At(L"missing\\new.mpg").c_str()));
    EXPECT_FALSE(IsValidNewFile((win + L"\\").c_str()));

    CString path = L"C:\\Old\\sub\\a.mpg";
    EXPECT_TRUE(ChangePathRoot(L"c:\\old", L"D:\\New", path));
    EXPECT_STREQ(path, L"D:\\New\\sub\\a.mpg");
    EXPECT_FALSE(ChangePathRoot(L"E:\\", L"F:\\", path));
    CString text = L"prefix-rest";
    EXPECT_TRUE(StripPrefix(L"prefix-", text));
    EXPECT_STREQ(text, L"rest");
    CStringArray exts;
    // The list behind the separator is split at the semicolon, and each piece loses its blanks and
    // its "*.": "*.mpg; *.m2v" gives two entries, the second "m2v". Without a separator the call
    // fails.
    EXPECT_TRUE(SplitExtensionList(L"Video|*.mpg; *.m2v", L'|', exts));
    ASSERT_EQ(exts.GetSize(), 2);
    EXPECT_STREQ(exts[1], L"m2v");
    EXPECT_FALSE(SplitExtensionList(L"Video only", L'|', exts));
    CString first;
    EXPECT_TRUE(SplitFirst(L"Video|*.mpg", L'|', first));
    EXPECT_STREQ(first, L"Video");
}

TEST_F(FileNameTest, SizesInKilobytes)
{
    // `high` and `low` are the two halves of a 64-bit byte count.
    struct Case { DWORD high, low; const WCHAR* text; };
    // Sizes round up to whole kilobytes, so 1 byte shows as 1KB while 0 stays 0KB. The case {1, 0}
    // is 4,294,967,296 bytes, or 4,194,304KB, and would come out as 0KB if the high half were
    // ignored.
    const Case cases[] = {{0, 1048576, L"1,024KB"}, {0, 1, L"1KB"}, {0, 0, L"0KB"}, {0, 1024 * 999, L"999KB"},
                          {0, 1024000 * 1024u, L"1,024,000KB"}, {1, 0, L"4,194,304KB"}};
    for (const Case& c : cases) {
        CString out;
        ASSERT_TRUE(FormatSizeKB(c.high, c.low, out));
        EXPECT_STREQ(out, c.text);
    }
    // One byte over 1024 has to count as a second kilobyte.
    uitest::WriteFile(dir + "/k.bin", std::string(1025, 'x'));
    ULONGLONG kb = 0;
    ASSERT_TRUE(GetFileSizeKB(At(L"k.bin").c_str(), &kb));
    EXPECT_EQ(kb, 2u);
}

TEST_F(FileNameTest, ReadTextLineSplitsAtCarriageReturnLineFeed)
{
    // The literal is split after \x1A because the letters "af" of "after" are hex digits and would
    // be read as part of the escape. The size is reduced by one below to keep the terminating zero
    // out of the file.
    static const char text[] = "first\r\nsecond\nsame\r\n\r\nlast\x1A" "after";
    uitest::WriteFile(dir + "/lines.txt", std::string(text, sizeof(text) - 1));
    HANDLE h = CreateFileW(At(L"lines.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Only the pair CR LF ends a line: the lone LF stays inside the second entry, and two pairs in
    // a row give an empty line. The 0x1A ends the last line, so "after" is not returned.
    const char* expected[] = {"first", "second\nsame", "", "last"};
    char line[64];
    for (const char* e : expected) {
        ASSERT_TRUE(ReadTextLine(line, sizeof(line), h));
        EXPECT_STREQ(line, e);
    }
    EXPECT_FALSE(ReadTextLine(line, sizeof(line), h));   // the end-of-file mark
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    // "first" needs six bytes with its terminator. A failed read must not use up part of the line,
    // or a caller could not retry with a larger buffer.
    char tiny[4];
    EXPECT_FALSE(ReadTextLine(tiny, sizeof(tiny), h));   // "first" does not fit
    ASSERT_TRUE(ReadTextLine(line, sizeof(line), h));    // and the position stayed
    EXPECT_STREQ(line, "first");
    CloseHandle(h);
}

TEST_F(FileNameTest, CopyingAppendingAndCheckedWrites)
{
    uitest::WriteFile(dir + "/a.txt", "hello ");
    uitest::WriteFile(dir + "/b.txt", std::string(1200, 'b'));
    ASSERT_TRUE(AppendFile(At(L"a.txt").c_str(), At(L"b.txt").c_str()));
    EXPECT_EQ(uitest::ReadFile(dir + "/a.txt"), "hello " + std::string(1200, 'b'));
    // The first 8 bytes are the six of "hello " and two of the appended b's.
    ASSERT_TRUE(CopyFileHead(At(L"head.txt").c_str(), At(L"a.txt").c_str(), 8));
    EXPECT_EQ(uitest::ReadFile(dir + "/head.txt"), "hello bb");

    HANDLE out = CreateFileW(At(L"w.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteChecked(out, "abc", 3));
    EXPECT_TRUE(WriteNewLine(out));
    // CopyBlock takes 4 bytes from the input handle and writes them at the output's current
    // position, behind "abc" and the line end.
    HANDLE in = CreateFileW(At(L"b.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_TRUE(CopyBlock(out, 4, in));
    CloseHandle(in);
    // The output was opened with share mode 0, so it is closed before the file is read back.
    CloseHandle(out);
    EXPECT_EQ(uitest::ReadFile(dir + "/w.bin"), "abc\r\nbbbb");
    EXPECT_FALSE(WriteChecked(nullptr, "abc", 3));

    // Testing writability never costs an existing file its contents.
    EXPECT_TRUE(TestOpen(At(L"a.txt").c_str(), 1));
    EXPECT_EQ(uitest::ReadFile(dir + "/a.txt").size(), 1206u);
    EXPECT_TRUE(TestOpen(At(L"probe.tmp").c_str(), 1));
    EXPECT_FALSE(std::filesystem::exists(dir + "/probe.tmp"));
    EXPECT_TRUE(TestOpen(At(L"a.txt").c_str(), 0));
    EXPECT_FALSE(TestOpen(At(L"none.txt").c_str(), 0));
}

TEST_F(FileNameTest, NumberedAndTemporaryNames)
{
    uitest::WriteFile(dir + "/pic0.bmp", "x");
    uitest::WriteFile(dir + "/pic1.bmp", "x");
    // The search starts at the counter's value and leaves it at the number used, not at the next
    // one: pic0 and pic1 exist, so it stops at 2.
    int counter = 0;
    WCHAR out[MAX_PATH];
    ASSERT_TRUE(MakeNumberedPath(win.c_str(), L"pic", L".bmp", &counter, out));
    EXPECT_EQ(std::wstring(out), At(L"pic2.bmp"));
    EXPECT_EQ(counter, 2);

    // The last argument decides whether the file stays on disk (TRUE) or only its name is handed
    // out (FALSE). The extension is given without a dot.
    ASSERT_TRUE(MakeTempFileWithExtension(win.c_str(), L"tmp", L"wav", out, TRUE));
    EXPECT_EQ(std::wstring(out).substr(wcslen(out) - 4), L".wav");
    EXPECT_TRUE(FileExists(out));
    ASSERT_TRUE(MakeTempFileWithExtension(win.c_str(), L"tmp", L"wav", out, FALSE));
    EXPECT_FALSE(FileExists(out));
    size_t files = 0;
    // The comparison adds 0 or 1 for each entry, so this counts files ending in .tmp; the .wav
    // file kept above does not disturb it.
    for (auto& e : std::filesystem::directory_iterator(dir))
        files += e.path().extension() == ".tmp";
    EXPECT_EQ(files, 0u);   // no temporary file left behind

    ASSERT_TRUE(SetTempFolder(win.c_str()));
    WCHAR temp[MAX_PATH];
    ASSERT_TRUE(GetTempFolder(temp));
    EXPECT_EQ(std::wstring(temp), win);
    // `temp` is input and output at once: it holds the folder on entry and the full file path on
    // return. The rfind at position 0 below is a "starts with" check.
    ASSERT_TRUE(GetTempFileInFolder(temp, L"ab", 0));
    EXPECT_EQ(std::wstring(temp).rfind(win, 0), 0u);
    // The setting is not part of the fixture and would outlast this test, whose folder later tests
    // do not use.
    SetTempFolder(L"");
}

TEST_F(FileNameTest, FoldersAndTheirCase)
{
    std::wstring sub = At(L"Movies");
    EXPECT_TRUE(CreateFolder(sub.c_str()));
    // Create and remove are judged by the final state, not by whether work was done: creating an
    // existing folder succeeds, and so does deleting a file or removing a folder that is already
    // gone.
    EXPECT_TRUE(CreateFolder(sub.c_str()));   // already there
    uitest::WriteFile(dir + "/Movies/Clip.MPG", "x");
    WCHAR path[MAX_PATH];
    wcscpy(path, (win + L"\\movies\\clip.mpg").c_str());
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {   // the file system may fold case
        // The path is rewritten in place with the case stored on disk. Only the part behind `win`
        // is compared, so the case of the folders above does not matter.
        ASSERT_TRUE(GetLongPathCase(path));
        EXPECT_EQ(std::wstring(path).substr(win.size()), L"\\Movies\\Clip.MPG");
    }
    wcscpy(path, (win + L"\\Movies\\gone.mpg").c_str());
    EXPECT_FALSE(GetLongPathCase(path));
    EXPECT_FALSE(RemoveFolder(sub.c_str()));   // not empty
    // The file has to go before RemoveFolder can succeed.
    EXPECT_TRUE(DeleteFileIfExists((sub + L"\\Clip.MPG").c_str()));
    EXPECT_TRUE(DeleteFileIfExists((sub + L"\\Clip.MPG").c_str()));
    EXPECT_TRUE(RemoveFolder(sub.c_str()));
    EXPECT_TRUE(RemoveFolder(sub.c_str()));
    // Versions compare as number pairs, not as text: 1.2 is below 1.10, and a higher first number
    // wins even against 65535.
    EXPECT_EQ(CompareVersion(1, 2, 1, 10), -1);
    EXPECT_EQ(CompareVersion(2, 0, 1, 65535), 1);
    EXPECT_EQ(CompareVersion(3, 3, 3, 3), 0);
}

TEST_F(FileNameTest, ExtensionFilter)
{
    FileExtCheck check;
    // Three descriptions against two extensions do not pair up. The call fails as a whole and
    // leaves both arrays empty rather than half filled.
    EXPECT_FALSE(check.SetFilter(L"MPEG|AVI|WMV", L"mpg|avi"));
    EXPECT_EQ(check.m_extensions.GetSize(), 0);
    EXPECT_EQ(check.m_descriptions.GetSize(), 0);
    EXPECT_FALSE(check.SetFilter(nullptr, L"x"));
    ASSERT_TRUE(check.SetFilter(L"MPEG|AVI", L".mpg|avi"));
    EXPECT_STREQ(check.m_extensions[0], L"mpg");
    // Only the text behind the last dot counts, in either case. "mpg" has no dot and "clip." has
    // nothing behind it, so neither matches.
    const std::pair<const WCHAR*, BOOL> files[] = {
        {L"C:\\a\\clip.MPG", TRUE}, {L"clip.avi", TRUE}, {L"clip.wmv", FALSE}, {L"mpg", FALSE}, {L"clip.", FALSE}};
    for (auto [file, ok] : files)
        EXPECT_EQ(check.CheckFile(file), ok) << file;

    FileExtCheck media;
    ASSERT_TRUE(media.SetExtensions(L".wmv|.asf"));
    EXPECT_TRUE(media.CheckFile(L"x.ASF"));

    // The open dialog answers with the scripted file; Cancel leaves the path.
    uitest::WriteFile(dir + "/pick.avi", "x");
    plat::gui::ScriptFileDialogAnswer({At(L"pick.avi")});
    // start.mpg is never created; it only gives the path a value that the dialog's answer must
    // replace.
    CString path = At(L"start.mpg").c_str();
    ASSERT_TRUE(check.ShowFileDialog(nullptr, &path, nullptr, TRUE, 0));
    EXPECT_EQ(std::wstring(path), At(L"pick.avi"));
    // An empty answer list plays Cancel.
    plat::gui::ScriptFileDialogAnswer({});
    EXPECT_FALSE(check.ShowFileDialog(nullptr, &path, L"Title", TRUE, 0));
    EXPECT_EQ(std::wstring(path), At(L"pick.avi"));

    // Nothing here writes saved.mpg, so this call must accept a name that does not exist yet.
    plat::gui::ScriptFileDialogAnswer({At(L"saved.mpg")});
    CString saved = At(L"x.mpg").c_str();
    ASSERT_TRUE(BrowseFileWithFilter(nullptr, saved, FALSE, L"MPEG", L"mpg", L"All files", 0));
    EXPECT_EQ(std::wstring(saved), At(L"saved.mpg"));
}

TEST_F(FileNameTest, ShellVerbsHandOverNamesUnchanged)
{
    // Double quotes cannot be part of a Windows file name, so they travel in the parameters.
    const std::string tricky = "clip 'quoted'; $(touch pwned) `id`.mpg";
    uitest::WriteFile(dir + "/" + tricky, "x");
    std::vector<plat::gui::ShellExecuteRequest> seen;
    // The handler holds a reference to the local `seen`, so it is removed before the test ends.
    plat::gui::SetShellExecuteHandler([&](const plat::gui::ShellExecuteRequest& r) {
        seen.push_back(r);
        return true;
    });
    std::wstring file = win + L"\\clip 'quoted'; $(touch pwned) `id`.mpg";
    INT_PTR result = 0;
    EXPECT_TRUE(::Run(nullptr, L"open", file.c_str(), L"--title \"a; b\" $(touch pwned)", nullptr, SW_SHOW, &result));
    // ShellExecute reports success with values above 32.
    EXPECT_GT(result, 32);
    ASSERT_EQ(seen.size(), 1u);
    // The request carries the file twice: `target` keeps the Windows spelling, `native` is the
    // host path.
    EXPECT_EQ(seen[0].target, file);
    EXPECT_EQ(seen[0].native, dir + "/" + tricky);
    EXPECT_EQ(seen[0].parameters, L"--title \"a; b\" $(touch pwned)");
    EXPECT_FALSE(std::filesystem::exists(dir + "/pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    // Both fail without reaching the handler, so the count stays at one.
    EXPECT_FALSE(ShowFind(nullptr, win.c_str()));
    EXPECT_FALSE(ShowProperties(nullptr, file.c_str()));
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_FALSE(::Run(nullptr, L"open", At(L"missing.mpg").c_str(), nullptr, nullptr, SW_SHOW, &result));
    plat::gui::SetShellExecuteHandler(nullptr);
}

TEST(FileUtil, DbcsSearchAndSmallTextHelpers)
{
    // 0x95 0x5C is one double-byte character whose second byte looks like a backslash.
    const char text[] = "\x95\x5C" "a\\b";
    const char* found = FindCharDbcs(text, '\\');
    ASSERT_TRUE(found);
    EXPECT_EQ(found - text, 3);
    EXPECT_EQ(FindCharDbcs("", 'a'), nullptr);

    WCHAR blanks[16] = L"abc   ";
    TrimTrailingBlanks(blanks);
    EXPECT_STREQ(blanks, L"abc");
    WCHAR padded[16] = L"ab", copy[16];
    // The number is the total width, not the count of blanks to add: two letters get three blanks.
    PadRight(padded, copy, 5);
    EXPECT_STREQ(copy, L"ab   ");
    WCHAR mid[16];
    // The start counts from zero, and a length past the end is cut: from "abc" at 2 only "c" is
    // left, though 9 were asked for.
    CopyMid(L"abcdef", mid, 2, 3);
    EXPECT_STREQ(mid, L"cde");
    CopyMid(L"abc", mid, 2, 9);
    EXPECT_STREQ(mid, L"c");
    // Unlike the blanks above, tab and line feed have to go as well.
    WCHAR spaces[16] = L"x \t\n";
    TrimTrailingSpaces(spaces);
    EXPECT_STREQ(spaces, L"x");
    // The text is replaced by its extension, without the surrounding blanks but with its case
    // kept.
    CString ext = L"  Video.MPG ";
    EXPECT_TRUE(TakeExtension(ext));
    EXPECT_STREQ(ext, L"MPG");

    RECT r = {0, 0, 100, 50};
    // The hits lie near the four edges: (50,48) is 2 from the bottom and (97,25) is 3 from the
    // right. The centre misses, and so does (150,2), which has the right height but lies beyond
    // the right edge.
    const std::pair<POINT, BOOL> points[] = {{{50, 2}, TRUE}, {{50, 48}, TRUE}, {{3, 25}, TRUE}, {{97, 25}, TRUE},
                                             {{50, 25}, FALSE}, {{150, 2}, FALSE}};
    for (auto [p, hit] : points)
        EXPECT_EQ(HitTestFrame(&r, 5, p, 5), hit) << p.x << "," << p.y;
    EXPECT_EQ(SizeToKB(0, 1025), 2u);
    EXPECT_TRUE(EqualQuad(5, 5));

    SYSTEMTIME t{};
    t.wYear = 2026;
    t.wMonth = 1;
    t.wDay = 2;
    t.wHour = 3;
    t.wMinute = 4;
    CString when, date, time;
    ASSERT_TRUE(FormatDateTime(t, when));
    FormatShortDate(t, date);
    FormatShortTime(t, time);
    // Compared with the two parts rather than a fixed text, so the test does not prescribe a date
    // format.
    EXPECT_EQ(when, date + L" " + time);
}

TEST(FileUtil, DialogItemHelpers)
{
    HWND dialog = CreateWindowExW(0, L"Static", L"", WS_POPUP, 10, 10, 200, 100, nullptr, nullptr, nullptr, nullptr);
    // For a child window the menu argument carries the control id, here 7 and 8; the helpers find
    // the controls by it.
    HWND edit = CreateWindowExW(0, L"Edit", L"", WS_CHILD, 5, 6, 50, 20, dialog, reinterpret_cast<HMENU>(7), nullptr,
                                nullptr);
    HWND box = CreateWindowExW(0, L"Button", L"", WS_CHILD | BS_AUTOCHECKBOX, 5, 40, 50, 20, dialog,
                               reinterpret_cast<HMENU>(8), nullptr, nullptr);
    ASSERT_TRUE(edit && box);
    ASSERT_TRUE(SetItemNumber(dialog, 7, 2.5, 8, 2));
    WCHAR text[32];
    GetDlgItemTextW(dialog, 7, text, 32);
    EXPECT_STREQ(text, L"2.50");
    // With no decimals 2.5 must become 3. Rounding halves to the even digit, as printf may do,
    // would give 2. GetItemDouble then reads 3.0, because only the shown text is kept.
    SetItemNumber(dialog, 7, 2.5, 8, 0);
    GetDlgItemTextW(dialog, 7, text, 32);
    EXPECT_STREQ(text, L"3");
    EXPECT_DOUBLE_EQ(GetItemDouble(dialog, 7), 3.0);
    SetCheck(dialog, 8, BST_CHECKED);
    EXPECT_EQ(GetCheck(dialog, 8), BST_CHECKED);
    EXPECT_TRUE(EnableItem(dialog, 8, FALSE));
    EXPECT_FALSE(IsWindowEnabled(box));
    // No control has the id 99, so the helper reports failure.
    EXPECT_FALSE(ShowItem(dialog, 99, TRUE));
    RECT r{};
    ASSERT_TRUE(GetDlgItemRect(dialog, 7, &r));
    // The position is relative to the dialog, which itself stands at (10, 10) on the screen.
    EXPECT_EQ(r.left, 5);
    EXPECT_EQ(r.top, 6);
    EXPECT_EQ(r.right, 50);   // (x, y, width, height)
    // Moving adds to the position (5+10, 6+1) and leaves the size alone; resizing adds to the size
    // (50+5) and leaves the position.
    ASSERT_TRUE(MoveItemBy(dialog, 7, 10, 1));
    ASSERT_TRUE(ResizeItemBy(dialog, 7, 5, 0));
    GetDlgItemRect(dialog, 7, &r);
    EXPECT_EQ(r.left, 15);
    EXPECT_EQ(r.top, 7);
    EXPECT_EQ(r.right, 55);
    GetWindowSize(dialog, &r);
    EXPECT_EQ(r.right, 200);
    DestroyWindow(dialog);
}

TEST(FileUtil, PlacementRectIsTheNormalPlacementInTheGivenParent)
{
    HWND frame = CreateWindowExW(0, L"Static", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50, 300, 200, nullptr,
                                 nullptr, nullptr, nullptr);
    HWND child = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 5, 6, 50, 20, frame, nullptr, nullptr,
                                 nullptr);
    HWND popup = CreateWindowExW(0, L"Static", L"", WS_POPUP | WS_VISIBLE, 30, 40, 120, 90, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_TRUE(frame && child && popup);
    POINT origin{0, 0};
    // The frame has a caption and borders, so its client area does not begin at (100, 50); the
    // expected values are built from the measured origin.
    ClientToScreen(frame, &origin);  // the frame's client area on the screen
    struct Case {
        HWND window;
        int show;  // applied to `window` first
        HWND parent;
        RECT expected;  // (x, y, width, height)
    };
    // The cases share their windows and run in order, so each starts from the state the last one
    // left. A rectangle is moved from one parent to another through screen coordinates: the child
    // at 5 in the frame is at origin.x + 5 on the screen, and 30 less than that inside the popup.
    const Case cases[] = {
        {child, SW_SHOWNORMAL, frame, {5, 6, 50, 20}},
        {child, SW_MAXIMIZE, frame, {5, 6, 50, 20}},  // where it was, not the whole client area
        {child, SW_MAXIMIZE, nullptr, {origin.x + 5, origin.y + 6, 50, 20}},
        {child, SW_RESTORE, popup, {origin.x + 5 - 30, origin.y + 6 - 40, 50, 20}},
        {popup, SW_MINIMIZE, nullptr, {30, 40, 120, 90}},
        {popup, SW_MINIMIZE, frame, {30 - origin.x, 40 - origin.y, 120, 90}},
        {popup, SW_RESTORE, nullptr, {30, 40, 120, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        ShowWindow(c.window, c.show);
        RECT r{};
        ASSERT_TRUE(GetPlacementRect(c.parent, c.window, &r));
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
    RECT r{};
    EXPECT_FALSE(GetPlacementRect(frame, child, nullptr));
    // The popup goes first so that the next call gets the handle of a dead window, which must
    // fail; the frame takes the child with it.
    DestroyWindow(popup);
    EXPECT_FALSE(GetPlacementRect(nullptr, popup, &r));
    DestroyWindow(frame);
}

}  // namespace
