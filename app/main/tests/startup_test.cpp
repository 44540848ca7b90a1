// The start-up run in this process through AfxWinMain: the whole first run (update notice,
// splash, the no-drive notice, the main window closed by its button), the checks that end it
// (each with its message and the launcher window brought forward), and the running-instance
// check against other processes that hold the family's mutexes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <vector>

#include "app/base/multi_util.h"
#include "app/frame/drive_manager.h"
#include "app/frame/tests/standin_burn.h"
#include "app/main/main_dlg.h"
#include "app/main/splash_wnd.h"
#include "app/main/tests/main_test_support.h"
#include "app/movie/timeline/basetimeline.h"
#include "app/resources/resource_ids.h"
#include "components/comserver/vlmediadet.h"
#include "components/effectfilter/effectfilter.h"
#include "components/pcmbridge/filter.h"
#include "platform/gui/gdi/desktop_setting.h"
#include "platform/base/codepage.h"
#include "platform/kernel/module.h"
#include "platform/kernel/path.h"
#include "platform/kernel/sync.h"
#include "platform/resources/resources.h"
#include "testing/locale_guard.h"

using namespace maintest;

namespace {

// A child process holding named mutexes until it is let go.
class Holder {
public:
    // Starts the helper program and returns only when its first output has arrived or its end of
    // the pipe has closed. A test can therefore check Ready() and run the start-up straight after,
    // with no sleep in between.
    explicit Holder(std::initializer_list<std::wstring> names, int releaseAfterMs = -1)
    {
        std::vector<std::string> args = {APP_MAIN_MUTEX_HOLDER};
        // The default of -1 leaves the option out, so the child holds on until its input is
        // closed. A delay of 0 would still be passed on.
        if (releaseAfterMs >= 0) {
            args.push_back("--release-after");
            args.push_back(std::to_string(releaseAfterMs));
        }
        for (const std::wstring& n : names) args.push_back(CStringA(CString(n.c_str())).GetString());
        int in[2], out[2];
        // If a pipe can't be made, m_pid and m_stdin keep their -1, so the destructor has nothing
        // to close or wait for and Ready() stays false.
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        m_pid = ::fork();
        // In the child, the pipes become its standard input and output. It must close its own copy
        // of in[1], or its input would never reach end of file when the parent closes the other
        // copy. A failed execv leaves through _exit, so no test code runs twice.
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            // The pointers refer to the strings in args, which must not change from here on. execv
            // needs the null pointer at the end of the list.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_stdin = in[1];
        char buffer[16] = {};
        // The parent closed its copy of out[1] first, so a child that dies without a word makes
        // this read return 0 instead of blocking for good. One byte of the buffer is kept back, so
        // at most 15 are read.
        ssize_t n = ::read(out[0], buffer, sizeof buffer - 1);
        m_ready = n > 0 && std::string(buffer, n).rfind("ready", 0) == 0;
        ::close(out[0]);
    }
    ~Holder()
    {
        // Closing the pipe is what tells the child to finish, so it has to come before waitpid,
        // which would otherwise wait for a child still reading. After the wait the process is gone
        // and its mutexes with it, so the next case can start clean.
        if (m_stdin >= 0) ::close(m_stdin);
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    bool Ready() const { return m_ready; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    bool m_ready = false;
};

// Gives the mutex name as the start-up looks for it: from system version 5.0 on, "VlKETH" becomes
// "Global\VlKETH", and below that it stays plain.
std::wstring MutexName(const wchar_t* plain)
{
    return (N_MultiUtil::IsOSVersionAtLeast(5, 0, 5, 0, 0) ? std::wstring(L"Global\\") : std::wstring()) + plain;
}

CString LoadText(UINT id)
{
    CString text;
    text.LoadString(id);
    return text;
}

class StartUp : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // DVDSUITE_TEST_ROOT must be set, since a std::string can't be made from a null pointer.
        m_folder = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/program";
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        std::filesystem::create_directories(m_folder);
        CVlDVDVer2App::SetProgramFolder(plat::ToWindowsPath(m_folder).c_str());
        // No recording library to open: the drive notice follows and the program goes on.
        CDriveManager::SetLibraryName(L"/nonexistent/burnengine.dll");
        // Marks the update notice as dismissed, so that a run isn't held up by it. The tests that
        // want the notice delete the key again.
        m_app.WriteProfileInt(L"Update", L"NotShow", 1);
        // The launcher starts hidden, so finding it visible later proves that the start-up showed
        // it.
        m_launcher = ::CreateWindowExW(0, L"Static", L"launcher", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                                       nullptr, nullptr);
        ::ShowWindow(m_launcher, SW_HIDE);
    }
    void TearDown() override
    {
        ::DestroyWindow(m_launcher);
        // The program folder, library name, desktop size and depth belong to the process and not
        // to the fixture, so they are put back for the tests that follow.
        CVlDVDVer2App::SetProgramFolder(CString());
        CDriveManager::SetLibraryName(nullptr);
        plat::gui::SetDesktopSize(1024, 768);
        plat::gui::SetDesktopDepth(32);
        // The start-up named the program's language for the process; later tests start without.
        SetProcessPreferredUILanguages(MUI_LANGUAGE_ID, nullptr, nullptr);
        AppTest::TearDown();
    }
    // The file is no real library. Its presence is enough to pass the check for a missing library,
    // while the library to be opened is named separately through SetLibraryName.
    void WithLibrary() { std::ofstream(m_folder + "/burnengine.dll") << "stand-in"; }
    void WithSkin()
    {
        for (const char* name : {"/authorstudio2_res.bmp", "/authorstudio2_res.ini"})
            std::filesystem::copy_file(std::string(APP_MAIN_ASSETS_OUT) + name, m_folder + name,
                                       std::filesystem::copy_options::overwrite_existing);
    }
    // Runs the start-up with the launcher named on the command line; true when it ended
    // (InitInstance FALSE).
    int Run(std::vector<std::string> extra = {})
    {
        // The window handle follows the switch in hexadecimal, so a handle of 0x1a2 gives
        // "/Pellmark1a2". The longest result is 9 characters, 16 digits and the terminator, 26 in
        // all, which fits.
        char launcher[32];
        std::snprintf(launcher, sizeof launcher, "/Pellmark%lx",
                      static_cast<unsigned long>(reinterpret_cast<uintptr_t>(m_launcher)));
        std::vector<std::string> args = {"authorstudio", launcher};
        args.insert(args.end(), extra.begin(), extra.end());
        // The pointers refer to the strings in args, which live until AfxWinMain has returned. The
        // list has no null at its end, so the count has to be right.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return AfxWinMain(static_cast<int>(argv.size()), argv.data());
    }
    std::vector<std::wstring> Texts()
    {
        std::vector<std::wstring> texts;
        for (const auto& r : plat::gui::MessageBoxLog()) texts.push_back(r.text);
        return texts;
    }
    // Both conditions are needed, because the launcher has to be shown as well as made the
    // foreground window.
    bool LauncherInFront() const { return ::GetForegroundWindow() == m_launcher && ::IsWindowVisible(m_launcher); }
    // The recording library's stand-in, to see whether the start-up opened it.
    static LPCWSTR StandIn()
    {
        // The string is static so that the pointer handed out stays valid after the call.
        static const std::wstring path = CString(APP_MAIN_STANDIN_LIBRARY).GetString();
        return path.c_str();
    }
    // Loads the stand-in with an empty trace; the start-up's calls show in it.
    void UseStandIn()
    {
        CDriveManager::SetLibraryName(StandIn());
        // This reference to the module is never given back, so the library stays loaded when the
        // start-up frees its own. That keeps m_standIn valid and the trace readable after Run.
        HMODULE module = ::LoadLibraryW(StandIn());
        auto get = reinterpret_cast<StandInState* (*)()>(::GetProcAddress(module, "StandInStateOf"));
        // A failed assertion returns from this helper only, and the calling test goes on with
        // m_standIn unset.
        ASSERT_NE(get, nullptr);
        m_standIn = get();
        *m_standIn = StandInState();
    }
    bool LibraryOpened() const
    {
        // rfind from position 0 tests for a prefix, so an entry counts whatever follows "QKOpen"
        // in it.
        for (const std::string& call : m_standIn->trace)
            if (call.rfind("QKOpen", 0) == 0) return true;
        return false;
    }
    // Null until UseStandIn has run, so LibraryOpened may only be called after it.
    StandInState* m_standIn = nullptr;

    std::string m_folder;
    HWND m_launcher = nullptr;
};

TEST_F(StartUp, FirstRunShowsTheNoticeTheSplashTheDriveNoticeAndTheMainWindow)
{
    WithLibrary();
    WithSkin();
    ::RegDeleteKeyW(m_app.GetAppRegistryKey(), L"Update");
    bool splashSeen = false, mainSeen = false;
    Script script;
    // The box is ticked before OK is clicked, and this is what leaves NotShow at 1 for the check
    // further down.
    script.Then("notice", [] { return FindTop(L"アップデータ情報") != nullptr; }, [] {
        HWND notice = FindTop(L"アップデータ情報");
        SaveWindow(notice, "startup_update_notice.png");
        ClickItem(notice, IDC_UPDATE_NOT_SHOW);
        ClickItem(notice, IDOK);
    });
    // The splash is up behind the drive notice, whose box runs the first message loop.
    script.Then("splash", [] { return CSplashWnd::GetSplash() != nullptr; }, [&] {
        splashSeen = true;
        SaveWindow(CSplashWnd::GetSplash()->m_hWnd, "startup_splash.png");
    });
    script.Then("main window", [] { return AfxGetMainWnd() && AfxGetMainWnd()->IsWindowVisible(); }, [&] {
        mainSeen = true;
        HWND main = AfxGetMainWnd()->m_hWnd;
        // A second copy recognises the first by this property. ASecondCopyBringsTheFirstForward
        // sets the same value on a plain window to pass it off as the main window.
        EXPECT_EQ(::GetPropW(main, CVlDVDVer2App::kMainWindowProperty), reinterpret_cast<HANDLE>(1));
        plat::gui::test::SaveDesktopPng(PngPath("startup_desktop.png"));
        // Closing the window ends the program's message loop. Without this step Run would not
        // return.
        ClickItem(main, IDC_MAIN_CLOSE);
    });
    // The script has to be started before Run, because Run blocks until the main window is closed
    // and the steps act from within its message loops.
    script.Start();
    CSplashWnd::EnableSplashScreen(TRUE);
    Run();
    EXPECT_TRUE(script.Done()) << script.Missed();
    EXPECT_TRUE(mainSeen);
    EXPECT_TRUE(splashSeen);
    EXPECT_EQ(m_app.GetProfileInt(L"Update", L"NotShow", -1), 1u) << "ticked and closed";
    auto log = plat::gui::MessageBoxLog();
    // Only the first entry is fixed: SetUp named a library that can't be opened, so the first box
    // must be the no-drive notice.
    ASSERT_GE(log.size(), 1u);
    EXPECT_EQ(log[0].text, std::wstring(LoadText(IDS_MAIN_NO_DRIVE).GetString()));
    EXPECT_EQ(log[0].caption, L"Vell's Menuwright2") << "a plain box with the program's name";
    EXPECT_TRUE(log[0].type & MB_ICONINFORMATION);
    EXPECT_EQ(CSplashWnd::GetSplash(), nullptr);
    EXPECT_TRUE(LauncherInFront());
    EXPECT_EQ(m_app.m_hInstanceMutex, nullptr) << "released by the clean-up";
    // The clean-up ran; a second one finds nothing left.
    m_app.CleanUp();
}

TEST_F(StartUp, FailedChecksEndWithTheirMessageAndTheLauncherInFront)
{
    struct Case {
        const char* name;
        bool library, skin;
        SIZE screen;
        int depth;
        CString text;
    };
    CString missing;
    missing.Format(LoadText(IDS_MAIN_LIBRARY_MISSING), L"burnengine.dll");
    // Each row spoils one condition and keeps the others good, so the message shows which check
    // failed. The sizes 1023x768 and 1024x767 are one pixel short on one side, while 1024x768
    // passes, as the "8-bit" row gets beyond the size check.
    const Case cases[] = {
        {"no library", false, true, {1024, 768}, 32, missing},
        {"no skin", true, false, {1024, 768}, 32, LoadText(IDS_MAIN_SKIN_FAILED)},
        {"narrow", true, true, {1023, 768}, 32, LoadText(IDS_MAIN_SCREEN_TOO_SMALL)},
        {"short", true, true, {1024, 767}, 32, LoadText(IDS_MAIN_SCREEN_TOO_SMALL)},
        {"8-bit", true, true, {1024, 768}, 8, LoadText(IDS_MAIN_TOO_FEW_COLOURS)},
    };
    // Compares with the written-out text, so that a wrong format string can't go unnoticed by
    // being used on both sides.
    EXPECT_EQ(missing, CString(L"burnengine.dllが見つかりません"));
    for (const Case& c : cases) {
        // Files left by the row before would satisfy a check that this row wants to fail.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
        if (c.library) WithLibrary();
        if (c.skin) WithSkin();
        plat::gui::SetDesktopSize(c.screen.cx, c.screen.cy);
        plat::gui::SetDesktopDepth(c.depth);
        plat::gui::ClearMessageBoxLog();
        ::ShowWindow(m_launcher, SW_HIDE);
        Run();
        auto log = plat::gui::MessageBoxLog();
        ASSERT_FALSE(log.empty()) << c.name;
        // The last box is the one that ended the run. A drive notice may stand before it, as it
        // does when only the skin is missing.
        EXPECT_EQ(log.back().text, std::wstring(c.text.GetString())) << c.name;
        EXPECT_EQ(log.back().caption, L"Vell's Menuwright2") << c.name;
        EXPECT_TRUE(LauncherInFront()) << c.name;
        EXPECT_EQ(CSplashWnd::GetSplash(), nullptr) << c.name;
    }
}

// The COM servers an installer would register lie beside the program (the effect filter in
// its "Filter" folder): the first start registers each whose class is missing or registered
// to a file that is gone, so the movie setting dialog's filter list, the media detector and
// the audio converter work from the start.
TEST_F(StartUp, TheFirstStartRegistersTheServersBesideTheProgram)
{
#if !defined(APP_MAIN_COMSERVER) || !defined(APP_MAIN_EFFECTFILTER) || !defined(APP_MAIN_PCMBRIDGE)
    GTEST_SKIP() << "the COM servers are not part of this build";
#else
    WithLibrary();  // no skin: the start-up ends at the skin, after the registration
    struct Server {
        const CLSID* clsid;
        const char* built;
        std::string placed;
    } servers[] = {
        {&CLSID_VlMediaDet, APP_MAIN_COMSERVER, m_folder + "/libcomserver.so"},
        {&CLSID_EffectFilter, APP_MAIN_EFFECTFILTER, m_folder + "/Filter/libeffectfilter.so"},
        {&CLSID_AudioConverterFilter, APP_MAIN_PCMBRIDGE, m_folder + "/pcmbridge.ax"},
    };
    // The effect filter goes into a subfolder, which must exist before the copy.
    for (const Server& server : servers) {
        std::filesystem::create_directories(std::filesystem::path(server.placed).parent_path());
        std::filesystem::copy_file(server.built, server.placed, std::filesystem::copy_options::overwrite_existing);
    }
    // The effect was registered once from a folder that is gone.
    ASSERT_EQ(plat::RegisterInprocServer(CLSID_EffectFilter, L"EffectFilter", L"/gone/libeffectfilter.so", L"Both"),
              S_OK);
    Run();
    ASSERT_FALSE(Texts().empty());
    EXPECT_EQ(Texts().back(), std::wstring(LoadText(IDS_MAIN_SKIN_FAILED).GetString()));
    // weakly_canonical accepts a path that doesn't exist, so a wrong registration shows up as a
    // failed comparison and not as an exception. For the effect filter the match also proves that
    // the entry under "/gone" was replaced.
    for (const Server& server : servers)
        EXPECT_EQ(std::filesystem::weakly_canonical(plat::ToNativePath(plat::ComServerPathForClass(*server.clsid))),
                  std::filesystem::canonical(server.placed))
            << server.placed;
    // SUCCEEDED also accepts S_FALSE, the answer when COM is already initialised on this thread.
    // That call has to be balanced by CoUninitialize too.
    ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
    EXPECT_TRUE(CBaseTimeline::IsEffectFilterInstalled());
    ::CoUninitialize();
    // The copies take their registrations with them.
    for (const Server& server : servers) {
        // Each server removes its own entry while its file still exists. The next SetUp deletes
        // the folder, and the entries would then point to files that are gone.
        HMODULE module = ::LoadLibraryA(server.placed.c_str());
        ASSERT_NE(module, nullptr) << server.placed;
        auto unregister = reinterpret_cast<HRESULT (*)()>(::GetProcAddress(module, "DllUnregisterServer"));
        ASSERT_NE(unregister, nullptr) << server.placed;
        EXPECT_EQ(unregister(), S_OK) << server.placed;
        ::FreeLibrary(module);
    }
#endif
}

// The program's texts are Japanese, and only some have English twins: whatever the locale,
// the start-up names Japanese for the whole process, so the texts with twins, the common
// dialogs and the message boxes speak it too, while the locale keeps the code page.
TEST_F(StartUp, EveryTextSpeaksTheProgramsLanguageInAnyLocale)
{
    const struct {
        const char* locale;
        UINT codePage;
    } cases[] = {{"C.UTF-8", 65001}, {"ja_JP.UTF-8", 932}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        testsupport::ScopedLocale locale(c.locale);
        // Clears the language that an earlier run has set for the process, so the checks below can
        // only pass if this run sets it again.
        SetProcessPreferredUILanguages(MUI_LANGUAGE_ID, nullptr, nullptr);
        plat::gui::ClearMessageBoxLog();
        Run();  // ends at once: no recording library
        // 0x0411 is the language identifier for Japanese (Japan).
        EXPECT_EQ(GetThreadUILanguage(), 0x0411);
        EXPECT_EQ(GetACP(), c.codePage);
        EXPECT_EQ(LoadText(IDS_CAPTURE_START), CString(L"キャプチャ開始"));
        auto log = plat::gui::MessageBoxLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back().text, std::wstring(L"burnengine.dllが見つかりません"));
    }
}

TEST_F(StartUp, SiblingProductsRunningEndItBeforeTheLibraryOpens)
{
    WithLibrary();
    WithSkin();
    struct Case {
        const wchar_t* mutex;
        CString text;
    };
    // Some mutexes share a message: VlKETH and VlKETH7 give one text, VlSnipr and VlDorvex
    // another.
    const Case cases[] = {
        {L"VlKETH", LoadText(IDS_MAIN_KETH_RUNNING)},   {L"VlKETH7", LoadText(IDS_MAIN_KETH_RUNNING)},
        {L"VlDVD", LoadText(IDS_MAIN_VDVD_RUNNING)},    {L"VlSnipr", LoadText(IDS_MAIN_SNIPR_RUNNING)},
        {L"VlDorvex", LoadText(IDS_MAIN_SNIPR_RUNNING)}, {L"PlyxEdit", LoadText(IDS_MAIN_PLYX_RUNNING)},
        {L"VlPentle", CVlDVDVer2App::kPentleRunningText},
    };
    // The trace is emptied once and grows over all rows. That is enough here, because no row may
    // open the library.
    UseStandIn();
    for (const Case& c : cases) {
        // The holder lives for one pass of the loop, so its mutex is released before the next row
        // takes another.
        Holder holder({MutexName(c.mutex)});
        ASSERT_TRUE(holder.Ready());
        plat::gui::ClearMessageBoxLog();
        ::ShowWindow(m_launcher, SW_HIDE);
        Run();
        auto texts = Texts();
        // Exactly one box means that the start-up ended at this check and went on to neither the
        // drive notice nor the skin.
        ASSERT_EQ(texts.size(), 1u) << CStringA(c.mutex).GetString();
        EXPECT_EQ(texts[0], std::wstring(c.text.GetString()));
        EXPECT_TRUE(LauncherInFront());
        EXPECT_FALSE(LibraryOpened()) << "the library stays closed";
        EXPECT_EQ(m_app.m_hInstanceMutex, nullptr);
    }
}

TEST_F(StartUp, ASecondCopyBringsTheFirstForward)
{
    WithLibrary();
    WithSkin();
    const std::string foreign = std::string(std::getenv("DVDSUITE_TEST_ROOT")) + "/foreign.ini";
    std::ofstream(foreign) << "[General]\r\nGRUOP_MAX=1\r\n";
    // A Windows-style path: the command line takes "/..." for a switch.
    const std::string foreignArg = CStringA(plat::ToWindowsPath(foreign).c_str()).GetString();
    // One mutex serves all four cases. They differ in whether a first copy's window can be found
    // and whether a project file is on the command line.
    Holder holder({MutexName(L"VlMenwr")});
    ASSERT_TRUE(holder.Ready());
    UseStandIn();
    struct Case {
        bool window;
        bool foreign;
        UINT text;
    };
    for (const Case& c : {Case{true, false, IDS_MAIN_SELF_RUNNING}, Case{true, true, IDS_MAIN_SELF_RUNNING_FOREIGN},
                          Case{false, false, IDS_MAIN_SELF_OTHER_USER},
                          Case{false, true, IDS_MAIN_SELF_OTHER_USER_FOREIGN}}) {
        HWND first = nullptr;
        // With the mutex held but no window carrying the property, the start-up takes the first
        // copy to belong to another user. The window is minimised so that its restoring can be
        // seen afterwards.
        if (c.window) {
            first = ::CreateWindowExW(0, L"Static", L"first copy", WS_POPUP | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                                      nullptr, nullptr, nullptr);
            ::SetPropW(first, CVlDVDVer2App::kMainWindowProperty, reinterpret_cast<HANDLE>(1));
            ::ShowWindow(first, SW_MINIMIZE);
        }
        plat::gui::ClearMessageBoxLog();
        Run(c.foreign ? std::vector<std::string>{foreignArg} : std::vector<std::string>{});
        auto texts = Texts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], std::wstring(LoadText(c.text).GetString())) << c.text;
        EXPECT_FALSE(LibraryOpened()) << "the library stays closed";
        if (first) {
            EXPECT_FALSE(::IsIconic(first)) << "restored";
            ::DestroyWindow(first);
        }
    }
}

TEST_F(StartUp, DriveNoticesLetTheProgramGoOn)
{
    // Without the skin the start-up ends at its check, after the drive notice.
    WithLibrary();
    UseStandIn();
    struct Case {
        std::vector<DWORD> drives;  // capability flags of each drive
        UINT notice;                // 0: none
    };
    // The rows are no drive, one drive without the 0x40000 bit, and that drive beside one that has
    // it. The last row expects no notice, so a single suitable drive among several is enough.
    const Case cases[] = {{{}, IDS_MAIN_NO_DRIVE}, {{0x3C0}, IDS_MAIN_NO_DVD_WRITER}, {{0x3C0, 0x000403C0}, 0}};
    for (const Case& c : cases) {
        // A fresh script drops the drives of the row before, which would otherwise add up.
        m_standIn->script = StandInScript();
        for (DWORD flags : c.drives) {
            StandInDrive drive;
            drive.flags = flags;
            m_standIn->script.drives.push_back(drive);
        }
        plat::gui::ClearMessageBoxLog();
        Run();
        auto log = plat::gui::MessageBoxLog();
        // The skin message always ends the run, so there are two boxes with a drive notice and one
        // without.
        ASSERT_EQ(log.size(), c.notice ? 2u : 1u) << c.drives.size();
        if (c.notice) {
            EXPECT_EQ(log[0].text, std::wstring(LoadText(c.notice).GetString()));
            EXPECT_EQ(log[0].caption, L"Vell's Menuwright2");
        }
        EXPECT_EQ(log.back().text, std::wstring(LoadText(IDS_MAIN_SKIN_FAILED).GetString())) << "and on to the skin";
    }
}

TEST_F(StartUp, ANewDeviceAsksForARestartAndEnds)
{
    WithLibrary();
    WithSkin();
    UseStandIn();
    // This error from opening the library makes the start-up ask for a restart instead of showing
    // a drive notice.
    m_standIn->script.openError = 34;
    // The answer must be set before Run, because the box comes up and is answered inside it.
    plat::gui::ScriptMessageBoxAnswer(IDNO);
    Run();
    auto log = plat::gui::MessageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, std::wstring(LoadText(IDS_MAIN_NEW_DEVICE_RESTART).GetString()));
    EXPECT_EQ(log[0].caption, L"Vell's Menuwright2");
    // The mask leaves only the button set to compare and drops the icon and default button bits.
    EXPECT_EQ(log[0].type & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
    EXPECT_EQ(log[0].answer, IDNO);
    EXPECT_TRUE(LauncherInFront());
    EXPECT_EQ(CSplashWnd::GetSplash(), nullptr);
}

TEST_F(StartUp, TheFramewellMutexIsWaitedForAtMostTenSeconds)
{
    // Released after 1.5 s: the start-up goes on (to the missing library here, which ends it).
    Holder early({MutexName(L"vexoDVD")}, 1500);
    ASSERT_TRUE(early.Ready());
    UseStandIn();
    // The clock starts after the holder has reported ready, when part of its 1.5 seconds may
    // already be gone. The lower bound below is therefore 1300 ms and not 1500.
    const auto start = std::chrono::steady_clock::now();
    Run();
    const auto waited = std::chrono::steady_clock::now() - start;
    auto texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    CString missing;
    missing.Format(LoadText(IDS_MAIN_LIBRARY_MISSING), L"burnengine.dll");
    EXPECT_EQ(texts[0], std::wstring(missing.GetString()));
    EXPECT_GE(waited, std::chrono::milliseconds(1300));
    // Staying well below ten seconds shows that the release ended the wait and not the time limit.
    EXPECT_LT(waited, std::chrono::milliseconds(9000));
    EXPECT_TRUE(LibraryOpened()) << "past the check the library opens";

    // Held on: the start-up gives up after about ten seconds, before the library.
    Holder held({MutexName(L"vexoDVD")});
    // This child also inherits the write end of the first holder's pipe. The two are destroyed in
    // reverse order, so it has ended before the first one is waited for.
    ASSERT_TRUE(held.Ready());
    // The first run opened the library, so the trace must be emptied again or the last check would
    // see that call.
    UseStandIn();
    plat::gui::ClearMessageBoxLog();
    const auto again = std::chrono::steady_clock::now();
    Run();
    const auto gaveUp = std::chrono::steady_clock::now() - again;
    texts = Texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], std::wstring(LoadText(IDS_MAIN_FRAMEWELL_RUNNING).GetString()));
    // The lower bound allows a little for timing around ten seconds, and the upper one leaves room
    // for a slow machine.
    EXPECT_GE(gaveUp, std::chrono::milliseconds(9500));
    EXPECT_LT(gaveUp, std::chrono::milliseconds(20000));
    EXPECT_FALSE(LibraryOpened());
}

TEST_F(StartUp, AnEmbeddedStartEndsAtOnceAfterTheNotice)
{
    ::RegDeleteKeyW(m_app.GetAppRegistryKey(), L"Update");
    bool noticeSeen = false;
    Script script;
    script.Then("notice", [] { return FindTop(L"アップデータ情報") != nullptr; }, [&] {
        noticeSeen = true;
        Key(VK_ESCAPE);
    });
    script.Start();
    // The splash is switched on here so that its absence below comes from "/Embedding" and not
    // from the setting.
    CSplashWnd::EnableSplashScreen(TRUE);
    Run({"/Embedding"});
    EXPECT_TRUE(noticeSeen);
    EXPECT_TRUE(script.Done()) << script.Missed();
    EXPECT_EQ(CSplashWnd::GetSplash(), nullptr) << "no splash";
    // The program folder is empty in this test, so the checks would have reported the missing
    // library had they run.
    EXPECT_TRUE(plat::gui::MessageBoxLog().empty()) << "no checks";
    // The default of -1 comes back because the value doesn't exist, which tells "not stored" from
    // a stored 0 or 1.
    EXPECT_EQ(m_app.GetProfileInt(L"Update", L"NotShow", -1), static_cast<UINT>(-1)) << "Esc stores nothing";
}

}  // namespace

namespace {

// The versions the start-up reads beside the program: its own product version, which
// classifies its project files as the current format, and the libraries' file versions.
TEST(Versions, TheProgramAndItsLibrariesCarryVersionInformation)
{
    CString own, encoder, authoring;
    // A null file name stands for the running program itself.
    N_MultiUtil::GetFileVersionString(own, nullptr, FALSE);
    EXPECT_EQ(own, CString(L"2, 3, 0, 0"));
    // This test has no fixture and relies on StartUp::TearDown having reset the program folder.
    // The folder named here must hold both libraries.
    const CString folder = CVlDVDVer2App::GetProgramFolder();
    N_MultiUtil::GetFileVersionString(encoder, folder + L"\\mpegencoder.dll", TRUE);
    N_MultiUtil::GetFileVersionString(authoring, folder + L"\\vtsauthor.dll", TRUE);
    EXPECT_EQ(encoder, CString(L"3, 1, 0, 0"));
    EXPECT_EQ(authoring, CString(L"1, 2, 0, 0"));
}

}  // namespace
