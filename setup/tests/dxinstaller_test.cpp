// The DirectX step: dxinstaller over a test DirectSetup copied beside it, with an installer
// window and its owned window on the headless desktop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/gdi/gdi.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/gui/user/test_input.h"
#include "platform/kernel/system.h"
#include "setup/tests/setup_support.h"

using namespace setuptest;

namespace {

// Runs the installer library's exported entry point inside the test process, with a replacement
// DirectSetup whose version query and install call are routed to the hooks Version and Install.
// The fixture loads the replacement, sets the hooks, loads the library copy from the same folder
// and creates an installer window with one owned window. A test then picks the hooks' answers
// through the g_ variables and calls dxinstaller. Install and OwnedProc run during that call and
// write what they observe into g_seen, which the test compares afterwards. Globals carry this
// state because the hooks are plain function pointers without a context argument.
typedef INT (*VersionHook)(DWORD*, DWORD*);
typedef INT (*InstallHook)(HWND, LPSTR, DWORD, DSETUP_CALLBACK);

// Passed by address as the callback's last argument for message 18. The two in-phase fields stay 0
// in the script, so the bar positions expected later come from the overall pair alone.
struct ProgressRecord {
    DWORD phase, inPhaseMaximum, inPhaseProgress, overallMaximum, overallProgress;
};

// What the test DirectSetup was asked and what it saw of the progress window.
struct Seen {
    int installs = 0;
    HWND window = nullptr;
    std::string root;
    DWORD flags = 0;
    bool ownerDisabled = false;
    RECT progressRect = {};
    std::vector<int> positions;
    std::vector<std::string> statuses;
    std::vector<DWORD> answers;
    std::string statusAtEnd = "<none>";
    bool pngSaved = false;
};
Seen g_seen;
// Major version in the high word, minor in the low word: 0x00040009 is 4.09, the lowest version
// the tests expect to be left alone.
DWORD g_version = 0x00040009;
// Return value of the version query; 0 stands for a failed query, after which the version is
// expected to be ignored.
INT g_versionOk = 1;
INT g_result = 0;
bool g_drive = false;  // run the progress, message and picture script during the install
HWND g_owned = nullptr;

// Recognises the progress window by its owner and by a child control with id 1000, so it does not
// depend on a title or class name. Returns null when there is none, which the tests also use to
// check that the window has gone.
HWND ProgressWindow() {
    struct Find {
        HWND owner, found;
    } find = {g_owned, nullptr};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* f = reinterpret_cast<Find*>(p);
            // For a top-level popup GetParent returns the owner, not a containing window.
            if (GetParent(w) == f->owner && GetDlgItem(w, 1000)) {
                f->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

std::string StatusText(HWND progress) {
    char text[256] = {};
    GetDlgItemTextA(progress, 1001, text, sizeof(text));
    return text;
}

INT Version(DWORD* version, DWORD* revision) {
    *version = g_version;
    *revision = 0x904;
    return g_versionOk;
}

// Called synchronously from within dxinstaller, so it sees the windows as they are in the middle
// of an installation. It records the arguments first and stops early without a progress window or
// callback, or when g_drive is off; each exit returns g_result.
INT Install(HWND window, LPSTR root, DWORD flags, DSETUP_CALLBACK callback) {
    ++g_seen.installs;
    g_seen.window = window;
    // A std::string must not be built from a null pointer.
    g_seen.root = root ? root : "";
    g_seen.flags = flags;
    g_seen.ownerDisabled = !IsWindowEnabled(g_owned);
    HWND progress = ProgressWindow();
    if (!progress || !callback) return g_result;
    GetWindowRect(progress, &g_seen.progressRect);
    if (!g_drive) return g_result;
    HWND bar = GetDlgItem(progress, 1000);
    struct Step {
        // Phase, two unused in-phase numbers, overall maximum, overall progress. The fourth record
        // has a maximum of 0 with progress 7, the case where a percentage cannot be computed by
        // division.
        ProgressRecord record;
    } steps[] = {{{0, 0, 0, 1000, 0}}, {{1, 0, 0, 1000, 3}}, {{2, 0, 0, 1000, 500}}, {{3, 0, 0, 0, 7}},
                 {{7, 0, 0, 1000, 1000}}};
    for (const Step& s : steps) {
        // A modifiable copy, because the callback takes a pointer to non-const data while the loop
        // variable is const.
        ProgressRecord record = s.record;
        g_seen.answers.push_back(callback(18, 0, nullptr, nullptr, &record));
        // Bar and label are read right after each callback, before the next record replaces them.
        g_seen.positions.push_back(static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0)));
        g_seen.statuses.push_back(StatusText(progress));
    }
    // Lets queued messages, painting among them, be handled before the window is saved as a
    // picture.
    plat::gui::test::PumpMessages();
    // The picture stays in the test root; DVDSUITE_TEST_PNG_DIR keeps a copy to look at.
    const std::string png = TestRoot() + "/dxinstaller_progress.png";
    g_seen.pngSaved = plat::gui::test::SaveWindowPng(progress, png);
    if (const char* keep = std::getenv("DVDSUITE_TEST_PNG_DIR"); keep && g_seen.pngSaved)
        fs::copy_file(png, std::string(keep) + "/dxinstaller_progress.png", fs::copy_options::overwrite_existing);
    // A message without buttons pumps one message and answers 1.
    char note[] = "Copying files";
    g_seen.answers.push_back(callback(3, 0, note, nullptr, nullptr));
    // A question: the user presses "No" by posted input.
    plat::gui::RunWhenIdle([] {
        // Queued before the question is asked, because that callback returns only after the box
        // has been answered. By the time this runs, the box is expected to be the active window.
        HWND box = GetActiveWindow();
        HWND no = box ? GetDlgItem(box, IDNO) : nullptr;
        if (!no) return;
        RECT r = {};
        GetWindowRect(no, &r);
        plat::gui::test::Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    });
    char question[] = "Replace the driver?";
    g_seen.answers.push_back(callback(3, MB_YESNO, question, nullptr, nullptr));
    return g_result;
}

// The installer's window and the window it owns (the owner of the progress window).
class DxinstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The globals outlive the fixture object, so each test has to start from the defaults
        // again.
        g_seen = Seen{};
        g_version = 0x00040009;
        g_versionOk = 1;
        g_result = 0;
        g_drive = false;
        plat::gui::ClearMessageBoxLog();
        const std::string folder = TestRoot() + "/dx";
        fs::create_directories(folder);
        fs::copy_file(DSETUP_STUB, folder + "/libDSETUP.so", fs::copy_options::overwrite_existing);
        // The replacement is loaded and hooked before the installer library, so the hooks are in
        // place by the time dxinstaller asks for DirectSetup.
        stub = LoadLibraryA((folder + "/libDSETUP.so").c_str());
        auto setHooks = Export<void (*)(VersionHook, InstallHook)>(stub, "StubDsetupSetHooks");
        ASSERT_TRUE(setHooks);
        setHooks(Version, Install);
        module = LoadCopy(DXINSTALLER_LIBRARY, folder);
        dxinstaller = Export<int (*)(HWND)>(module, "Dxinstaller");
        ASSERT_TRUE(dxinstaller);
        plat::gui::RegisterStandardControls();
        // The common controls' library stays in this process whichever library brought it in
        // first (a library that loaded it and was freed takes its window procedures along).
        INITCOMMONCONTROLSEX icc = {sizeof(icc), ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&icc);
        // One class serves both windows. When several tests run in one process, the class is
        // already there from the second test on, and the result of registering it is not checked.
        WNDCLASSA wc = {};
        wc.lpfnWndProc = OwnedProc;
        wc.lpszClassName = "DxTestWindow";
        RegisterClassA(&wc);
        installer = CreateWindowExA(0, "DxTestWindow", "Setup", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480,
                                    nullptr, nullptr, nullptr, nullptr);
        // For a popup the parent argument names the owner, which makes this the window dxinstaller
        // has to find when it is given the installer.
        owned = CreateWindowExA(0, "DxTestWindow", "Setup step", WS_POPUP | WS_VISIBLE, 100, 80, 400, 300, installer,
                                nullptr, nullptr, nullptr);
        g_owned = owned;
    }
    // The owned window goes first, since destroying its owner would destroy it as well.
    void TearDown() override {
        DestroyWindow(owned);
        DestroyWindow(installer);
        FreeLibrary(module);
        FreeLibrary(stub);
    }
    // The status label read when the owner is enabled again, just before the progress window goes.
    static LRESULT CALLBACK OwnedProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_ENABLE && wp && hwnd == g_owned)
            if (HWND progress = ProgressWindow()) g_seen.statusAtEnd = StatusText(progress);
        return DefWindowProcA(hwnd, msg, wp, lp);
    }

    HMODULE stub = nullptr, module = nullptr;
    int (*dxinstaller)(HWND) = nullptr;
    HWND installer = nullptr, owned = nullptr;
};

// Both refusals answer 1, the same as a successful installation, so only the install count shows
// that nothing was run.
TEST_F(DxinstallerTest, NoOwnedWindowOrRecentVersionInstallsNothing) {
    EXPECT_EQ(dxinstaller(owned), 1) << "nothing is owned by the step window";
    EXPECT_EQ(dxinstaller(installer), 1) << "version 4.09";
    EXPECT_EQ(g_seen.installs, 0);
    EXPECT_FALSE(ProgressWindow());
    EXPECT_TRUE(IsWindowEnabled(owned));
}

// Codes 0 and 1 count as success and give 1; the others give 0. Codes without a text of their own,
// such as -12, -3 and 2, leave the label at "...". As g_drive is off, no progress record changes
// the label.
TEST_F(DxinstallerTest, ResultCodesAndTheirTexts) {
    struct Case {
        DWORD version;
        INT versionOk;
        INT code;
        int result;
        std::string status;
    } cases[] = {
        {0x00040008, 1, 0, 1, "..."},
        {0x00040009, 0, 1, 1, "..."},  // a failed query counts as old
        {0x00040008, 1, -1, 0, "DirectX does not support the Windows version on the system."},
        {0x00040008, 1, -2, 0, "One of the required source files could not be found."},
        {0x00040008, 1, -5, 0, "A file's version could not be verified or was incorrect."},
        {0x00040008, 1, -6, 0, "The setup program ran out of disk space during installation."},
        {0x00040008, 1, -7, 0, "A required .inf file could not be found."},
        {0x00040008, 1, -8, 0, "The setup program could not find the working directory."},
        {0x00040008, 1, -9, 0, "An internal error occurred."},
        {0x00040008, 1, -11, 0, "The operating system on your system is not currently supported."},
        {0x00040008, 1, -14, 0, "Installation is newer than one being installed"},
        {0x00040008, 1, -12, 0, "..."},
        {0x00040008, 1, -3, 0, "..."},
        {0x00040008, 1, 2, 0, "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A fresh record for each row keeps the install count at exactly 1 and stops a status from
        // carrying over.
        g_seen = Seen{};
        g_version = c.version;
        g_versionOk = c.versionOk;
        g_result = c.code;
        EXPECT_EQ(dxinstaller(installer), c.result);
        EXPECT_EQ(g_seen.installs, 1);
        EXPECT_EQ(g_seen.window, installer);
        EXPECT_EQ(g_seen.flags, 0x10018u);
        EXPECT_TRUE(g_seen.ownerDisabled);
        EXPECT_EQ(g_seen.statusAtEnd, c.status);
        EXPECT_TRUE(IsWindowEnabled(owned));
        EXPECT_FALSE(ProgressWindow());
    }
    // The root path is this library's folder.
    char folder[MAX_PATH] = {};
    GetModuleFileNameA(module, folder, sizeof(folder));
    std::string path = folder;
    // The expected root keeps its final separator: "/t/dx/lib.so" gives "/t/dx/".
    EXPECT_EQ(g_seen.root, path.substr(0, path.find_last_of("\\/") + 1));
}

TEST_F(DxinstallerTest, ProgressWindowPhasesAndQuestions) {
    g_version = 0x00040005;
    g_drive = true;
    EXPECT_EQ(dxinstaller(installer), 1);
    ASSERT_EQ(g_seen.installs, 1);
    // Centred over the owned window (100, 80, 400 x 300).
    const RECT& r = g_seen.progressRect;
    // 100 + 400 / 2 = 300 and 80 + 300 / 2 = 230; the tolerance of 1 allows for halving odd sizes.
    EXPECT_NEAR((r.left + r.right) / 2, 300, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2, 230, 1);
    // The bar runs in percent: 500 of 1000 is 50, while 3 of 1000 is below one percent and still
    // shows 1. A maximum of 0 shows 0.
    EXPECT_EQ(g_seen.positions, (std::vector<int>{0, 1, 50, 0, 100}));
    EXPECT_EQ(g_seen.statuses, (std::vector<std::string>{"Initializing ...", "Extracting ...", "Copying ...",
                                                          "Finalizing ...", "Finalizing ..."}));
    // Five progress records, the note without buttons, then the question answered with No.
    EXPECT_EQ(g_seen.answers, (std::vector<DWORD>{1, 1, 1, 1, 1, 1, IDNO}));
    auto log = plat::gui::MessageBoxLog();
    // Only the question became a message box; the note left no entry in the log.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, L"Replace the driver?");
    EXPECT_EQ(log[0].caption, L"Installing Microsoft DirectX 9...");
    EXPECT_EQ(log[0].answer, IDNO);
    EXPECT_TRUE(g_seen.pngSaved);
}

TEST_F(DxinstallerTest, WindowNearTheScreenEdgeStaysOnScreen) {
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // The owned window's centre lies 20 pixels from the right edge and 10 from the bottom, so a
    // progress window centred on it would overhang the screen and has to be pushed back.
    SetWindowPos(owned, nullptr, screenWidth - 60, screenHeight - 30, 80, 40, SWP_NOZORDER);
    // Any version below 4.09 will do; Install must run because it records the rectangle.
    g_version = 1;
    dxinstaller(installer);
    EXPECT_EQ(g_seen.progressRect.right, screenWidth);
    EXPECT_EQ(g_seen.progressRect.bottom, screenHeight);
    // Now the centre is at (-290, -190), which tests the left and top limits.
    SetWindowPos(owned, nullptr, -300, -200, 20, 20, SWP_NOZORDER);
    dxinstaller(installer);
    EXPECT_EQ(g_seen.progressRect.left, 0);
    EXPECT_EQ(g_seen.progressRect.top, 0);
}

}  // namespace
