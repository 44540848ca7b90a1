// System utilities: text measuring with the Japanese UI font, folder deletion and size with
// links that must not be followed, path tests, version strings, message boxes, the folder
// browser, version tests and the power-control rule.
#include <set>
#include <string>
#include <vector>

#include "app/base/multi_util.h"
#include "app/base/tests/test_support.h"
#include "app/resources/resource_ids.h"
#include "platform/com/com.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/shell/commdlg.h"
#include "platform/gui/user/winuser.h"
#include "platform/kernel/fileapi.h"
#include "platform/kernel/path.h"
#include "platform/kernel/system.h"

namespace fs = std::filesystem;

namespace {

// A negative height asks for the height of the characters themselves, not of the cell with its
// internal leading.
LOGFONTW UiGothic(int height) {
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfCharSet = SHIFTJIS_CHARSET;
    std::wcscpy(font.lfFaceName, L"MS UI Gothic");
    return font;
}

// Pixel sizes depend on the font installed, so single lines are measured first and the texts with
// several lines are checked against those results instead of fixed numbers.
TEST(MeasureText, LinesBreaksAndEmptyText) {
    HDC screen = GetDC(nullptr);
    const LOGFONTW font = UiGothic(-16);
    int half = 0;
    ASSERT_TRUE(N_MultiUtil::GetHalfMaxCharWidth(screen, font, half));
    EXPECT_GT(half, 0);
    SIZE one{}, two{}, empty{};
    ASSERT_TRUE(N_MultiUtil::MeasureTextLine(one, screen, font, L"メニュー一覧 Menu"));
    ASSERT_TRUE(N_MultiUtil::MeasureTextLine(two, screen, font, L"Two"));
    ASSERT_TRUE(N_MultiUtil::MeasureTextLine(empty, screen, font, L""));
    // An empty line is as high as "鉄" and as wide as the two half-character margins.
    EXPECT_EQ(empty.cx, 2 * half);
    EXPECT_GT(empty.cy, 10);
    EXPECT_GT(one.cx, two.cx);
    // Line height does not depend on the characters, which lets an empty line count as a full one
    // below.
    EXPECT_EQ(one.cy, empty.cy);

    // The width is that of the widest line and the height is the sum of all lines. "\r\n", "\n"
    // and "\r" each count as one break, and a break at the end opens a further empty line:
    // "Two\r\n\r\n" is "Two" plus two empty lines, so its height is two.cy + 2 * empty.cy.
    struct Case {
        const wchar_t* text;
        LONG cx, cy;
    } cases[] = {
        {L"メニュー一覧 Menu\r\nTwo", one.cx, one.cy + two.cy},
        {L"Two\nメニュー一覧 Menu", one.cx, one.cy + two.cy},
        {L"メニュー一覧 Menu\rTwo", one.cx, one.cy + two.cy},
        {L"Two\r\n", two.cx, two.cy + empty.cy},
        {L"Two\r\n\r\n", two.cx, two.cy + 2 * empty.cy},
        {L"Two", two.cx, two.cy},
        {L"", empty.cx, empty.cy},
    };
    for (const Case& c : cases) {
        SIZE size{};
        ASSERT_TRUE(N_MultiUtil::MeasureText(size, screen, font, c.text));
        EXPECT_EQ(size.cx, c.cx) << &c - cases;
        EXPECT_EQ(size.cy, c.cy) << &c - cases;
    }
    // Starts at 1 so that the zero below proves that a failed call resets the size instead of
    // leaving it.
    SIZE size{1, 1};
    EXPECT_FALSE(N_MultiUtil::MeasureText(size, screen, font, nullptr));
    EXPECT_EQ(size.cx, 0);
    ReleaseDC(nullptr, screen);
}

// Native() gives the host's path for a place that the Windows calls reach under X:\, so files are
// set up and checked without the functions under test.
class FolderTest : public basetest::DriveX {};

TEST_F(FolderTest, PathExists) {
    fs::create_directories(Native("dir/sub"));
    WriteBytes(Native("dir/file.txt"), "x");
    // Closing backslashes make no difference, even doubled ones, and files count as well as
    // folders. Q: has nothing set up behind it and passes purely as a drive root.
    struct Case {
        const wchar_t* path;
        BOOL exists;
    } cases[] = {
        {L"X:", TRUE},          {L"X:\\", TRUE},          {L"Q:\\", TRUE},  // drive roots always exist
        {L"X:\\dir", TRUE},     {L"X:\\dir\\\\", TRUE},   {L"X:\\dir\\sub\\", TRUE},
        {L"X:\\dir\\file.txt", TRUE}, {L"X:\\dir\\none", FALSE}, {L"", FALSE}, {nullptr, FALSE},
    };
    for (const Case& c : cases) EXPECT_EQ(N_MultiUtil::PathExists(c.path), c.exists) << (c.path ? c.path : L"(null)");
}

TEST_F(FolderTest, DeleteFolderResultsAndLinksLeftAlone) {
    // Outside the tree: a read-only file and a folder that links inside point at.
    fs::create_directories(Native("outside/keep"));
    WriteBytes(Native("outside/target.txt"), "keep me");
    fs::permissions(Native("outside/target.txt"), fs::perms::owner_read);
    WriteBytes(Native("outside/keep/inner.txt"), "keep me too");

    fs::create_directories(Native("work/sub/deeper"));
    WriteBytes(Native("work/a.txt"), "a");
    WriteBytes(Native("work/sub/deeper/b.txt"), "bb");
    WriteBytes(Native("work/sub/readonly.txt"), "r");
    // A read-only file inside the tree must not stop the deletion, unlike one that is in use.
    fs::permissions(Native("work/sub/readonly.txt"), fs::perms::owner_read);
    fs::create_symlink(Native("outside/target.txt"), Native("work/filelink"));
    fs::create_directory_symlink(Native("outside"), Native("work/sub/dirlink"));
    // This link points back to the folder that contains it, so a walk that followed links would go
    // round in circles.
    fs::create_directory_symlink(Native("work"), Native("work/sub/loop"));

    EXPECT_EQ(N_MultiUtil::GetFolderSize(L"X:\\work\\"), 4u);  // a, bb, r: links not followed

    // Roots are refused with or without the backslash and whatever the flag says; the file check
    // that follows shows that nothing was removed before the refusal.
    EXPECT_EQ(N_MultiUtil::DeleteFolder(L"X:\\", FALSE), DELETEFOLDER_DRIVE_ROOT);
    EXPECT_EQ(N_MultiUtil::DeleteFolder(L"X:", TRUE), DELETEFOLDER_DRIVE_ROOT);
    EXPECT_TRUE(fs::exists(Native("work/a.txt")));
    EXPECT_EQ(N_MultiUtil::DeleteFolder(L"X:\\missing", TRUE), DELETEFOLDER_NOT_FOUND);
    EXPECT_EQ(N_MultiUtil::DeleteFolder(nullptr, TRUE), DELETEFOLDER_NOT_FOUND);

    // FALSE empties the folder but keeps the folder itself; TRUE, further down, removes it too.
    EXPECT_EQ(N_MultiUtil::DeleteFolder(L"X:\\work\\\\", FALSE), DELETEFOLDER_DONE);
    EXPECT_TRUE(fs::is_directory(Native("work")));
    EXPECT_TRUE(fs::is_empty(Native("work")));
    EXPECT_EQ(ReadBytes(Native("outside/target.txt")), "keep me");
    // The target must still be read-only: making a link writable before deleting it would change
    // the mode of the file it points at.
    EXPECT_EQ(fs::status(Native("outside/target.txt")).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_EQ(ReadBytes(Native("outside/keep/inner.txt")), "keep me too");
    EXPECT_EQ(N_MultiUtil::DeleteFolder(L"X:\\work", TRUE), DELETEFOLDER_DONE);
    EXPECT_FALSE(fs::exists(Native("work")));
}

TEST_F(FolderTest, DeleteFolderStopsAtAFileInUse) {
    fs::create_directories(Native("busy"));
    WriteBytes(Native("busy/a.txt"), "a");
    WriteBytes(Native("busy/b.txt"), "b");
    // A share mode of 0 denies every other access while the handle is open, deletion included.
    HANDLE held = CreateFileW(L"X:\\busy\\b.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // Deletion ends at the first failure and undoes nothing. The check on a.txt relies on the walk
    // reaching it before b.txt.
    EXPECT_EQ(N_MultiUtil::DeleteFolder(L"X:\\busy", TRUE), DELETEFOLDER_FAILED);
    EXPECT_FALSE(fs::exists(Native("busy/a.txt")));  // deleted before the failure, stays deleted
    EXPECT_TRUE(fs::exists(Native("busy/b.txt")));
    CloseHandle(held);
    EXPECT_EQ(N_MultiUtil::DeleteFolder(L"X:\\busy", TRUE), DELETEFOLDER_DONE);
    // A missing folder and a null path both have size 0, so a result of 0 does not tell an empty
    // folder from a missing one.
    EXPECT_EQ(N_MultiUtil::GetFolderSize(L"X:\\busy"), 0u);
    EXPECT_EQ(N_MultiUtil::GetFolderSize(nullptr), 0u);
}

// A null path still gives a version, the same for both values of the flag, while a file that
// cannot be found gives an empty text.
TEST(MultiUtil, VersionStringsAndStringTableTexts) {
    CString text;
    N_MultiUtil::GetFileVersionString(text, nullptr, TRUE);
    EXPECT_EQ(std::wstring(text), L"2, 3, 0, 0");
    N_MultiUtil::GetFileVersionString(text, nullptr, FALSE);
    EXPECT_EQ(std::wstring(text), L"2, 3, 0, 0");
    N_MultiUtil::GetFileVersionString(text, L"C:\\no\\such\\file.dll", TRUE);
    EXPECT_TRUE(text.IsEmpty());

    N_MultiUtil::LoadStringPrompt(IDS_APP_TITLE, text);
    EXPECT_EQ(std::wstring(text), L"Vell's Menuwright2");
    N_MultiUtil::LoadStringTip(IDS_APP_TITLE, text);
    EXPECT_EQ(std::wstring(text), L"Vell's Menuwright2");
    // No string has this id. The text still holds the title from the call before, so the check
    // proves that a failed load empties it.
    N_MultiUtil::LoadStringPrompt(65000, text);
    EXPECT_TRUE(text.IsEmpty());
    N_MultiUtil::LoadStringTip(65000, text);
    EXPECT_TRUE(text.IsEmpty());

    // Set right before the call because any system call in between could replace the thread's
    // error code. The text keeps the line break that the system's messages end with.
    SetLastError(ERROR_FILE_NOT_FOUND);
    N_MultiUtil::GetLastErrorText(text);
    EXPECT_EQ(std::wstring(text), L"The system cannot find the file specified.\r\n");
}

// The box takes its caption from the owner window's title. An unknown string id still shows a box,
// with empty text.
TEST(MultiUtil, MessageBoxCarriesTheOwnersTitle) {
    plat::gui::RegisterStandardControls();
    HWND owner = CreateWindowExW(0, L"Static", L"Owner title", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    plat::gui::ClearMessageBoxLog();
    // Supplies the answer in advance, so that no box waits for a user.
    plat::gui::ScriptMessageBoxAnswer(IDNO);
    EXPECT_EQ(N_MultiUtil::MessageBoxFromResource(owner, IDS_APP_TITLE, MB_YESNO), IDNO);
    N_MultiUtil::MessageBoxFromResource(owner, 65000, MB_OK);
    const auto log = plat::gui::MessageBoxLog();
    // Stops the test when the count is wrong, as the lines below index into the log.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].text, L"Vell's Menuwright2");
    EXPECT_EQ(log[0].caption, L"Owner title");
    EXPECT_EQ(log[1].text, L"");
    HDC dc = GetDC(owner);
    EXPECT_FALSE(N_MultiUtil::StretchResourceBitmap(65000, dc, owner));  // no such bitmap
    ReleaseDC(owner, dc);
    DestroyWindow(owner);
}

TEST(MultiUtil, BrowseForFolderTitleAndAnswers) {
    plat::gui::SetModalIdleBound(3000);
    std::wstring shownTitle;
    // Has to be queued before the call, because BrowseForFolder returns only once its dialog is
    // closed. The callback runs while the dialog is open, reads its title text and cancels it.
    plat::gui::RunWhenIdle([&] {
        HWND dialog = GetActiveWindow();
        wchar_t text[128] = {};
        GetDlgItemTextW(dialog, 0x3742, text, 128);
        shownTitle = text;
        SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    wchar_t path[MAX_PATH] = L"C:\\";
    EXPECT_FALSE(N_MultiUtil::BrowseForFolder(path, nullptr, nullptr));
    // The text used when no title is passed.
    EXPECT_EQ(shownTitle, L"Please choose a folder.");
    // Cancelling leaves the caller's path as it was.
    EXPECT_STREQ(path, L"C:\\");

    // The test needs this environment variable to be set to an existing folder.
    const std::wstring folder = plat::ToWindowsPath(std::getenv("DVDSUITE_TEST_ROOT"));
    plat::gui::ScriptFolderAnswer(folder);
    EXPECT_TRUE(N_MultiUtil::BrowseForFolder(path, L"Own title", nullptr));
    EXPECT_EQ(std::wstring(path), folder);
    EXPECT_FALSE(N_MultiUtil::BrowseForFolder(nullptr, nullptr, nullptr));
}

TEST(MultiUtil, VersionAndComponentTests) {
    // This system reports Windows XP with Service Pack 3 (5.1).
    struct Case {
        DWORD ntMajor, ntMinor, servicePack;
        BOOL expected;
    } cases[] = {
        {5, 1, 2, TRUE}, {5, 1, 3, TRUE}, {5, 1, 4, FALSE}, {5, 0, 9, TRUE},
        {5, 2, 0, FALSE}, {4, 0, 9, TRUE}, {6, 0, 0, FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(N_MultiUtil::IsOSVersionAtLeast(4, 10, c.ntMajor, c.ntMinor, c.servicePack), c.expected)
            << c.ntMajor << "." << c.ntMinor << " SP" << c.servicePack;
    EXPECT_TRUE(N_MultiUtil::IsDirectX9Installed());
    // The filter graph is created as start-up does, with COM initialised on the thread.
    EXPECT_FALSE(N_MultiUtil::IsDirectShowAvailable());
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // The same question now gives TRUE, so the earlier FALSE must not be cached.
    EXPECT_TRUE(N_MultiUtil::IsDirectShowAvailable());
    CoUninitialize();
}

// The argument list of each shutdown command that would have been run, oldest first.
std::vector<std::vector<std::string>> g_shutdowns;
// Reports success without running anything, so the test never turns the machine off.
bool RecordShutdown(const std::vector<std::string>& argv) {
    g_shutdowns.push_back(argv);
    return true;
}

TEST(MultiUtil, ShutdownOnlyWhenTheSettingsAllowPowerControl) {
    // Must be in place before the first ShutdownWindows call, or a real command could run.
    plat::ShutdownRunner old = plat::SetShutdownRunner(RecordShutdown);
    const std::string ini = plat::SettingsPath("system.ini");
    // Removes a settings file left from before, so that the first call meets no permission at all.
    std::remove(ini.c_str());
    N_MultiUtil::ShutdownWindows(TRUE);
    EXPECT_TRUE(g_shutdowns.empty());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the next call reads it.
    std::ofstream(ini) << "[System]\nAllowPowerControl=1\n";
    N_MultiUtil::ShutdownWindows(TRUE);
    N_MultiUtil::ShutdownWindows(FALSE);
    // Taken away again so that later tests start with power control not allowed.
    std::remove(ini.c_str());
    plat::SetShutdownRunner(old);
    // Three calls but two records: the one made without the setting left none. TRUE powers off and
    // FALSE restarts, as the last argument shows.
    ASSERT_EQ(g_shutdowns.size(), 2u);
    EXPECT_EQ(g_shutdowns[0].back(), "poweroff");
    EXPECT_EQ(g_shutdowns[1].back(), "reboot");
}

}  // namespace
