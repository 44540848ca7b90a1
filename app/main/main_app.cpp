#include "app/main/main_app.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <string>

#include "app/base/multi_util.h"
#include "app/base/ui_language.h"
#include "app/frame/command_line.h"
#include "app/frame/drive_manager.h"
#include "app/frame/env_checks.h"
#include "app/frame/sys_settings.h"
#include "app/frame/vexo_proj_file.h"
#include "app/main/main_dlg.h"
#include "app/main/splash_wnd.h"
#include "app/main/update_dlg.h"
#include "app/model/music.h"
#include "app/movie/timeline/menu_encoder.h"
#include "app/movie/timeline/title_encoder.h"
#include "app/resources/resource_ids.h"
#include "app/ui/skin_sheet.h"
#include "app/workflow/dvd_writer_dialog.h"
#include "components/comserver/vlmediadet.h"
#include "components/effectfilter/effectfilter.h"
#include "components/pcmbridge/filter.h"
#include "platform/base/codepage.h"
#include "platform/base/settings.h"
#include "platform/com/com.h"
#include "platform/gui/afx/afxole.h"
#include "platform/gui/shell/shellapi.h"
#include "platform/imaging/gdiplus.h"
#include "platform/kernel/module.h"
#include "platform/kernel/path.h"
#include "platform/kernel/sync.h"
#include "platform/registry/registry.h"

const wchar_t* const CVlDVDVer2App::kMutexNames[kMutexCount] = {
    L"VlDVD", L"VlPentle", L"VlMenwr", L"VlKETH", L"VlKETH5", L"VlKETH7", L"VlSnipr", L"VlDorvex", L"vexoDVD", L"PlyxEdit",
};

const wchar_t* const CVlDVDVer2App::kPentleRunningText =
    L"Vell'sPentleが起動されています\nVell'sPentleを終了してからVell's Menuwright2を起動して下さい";

namespace {
CString g_programFolderOverride;

CString LoadText(UINT id)
{
    CString text;
    if (!text.LoadString(id)) text.Empty();
    return text;
}

// Set when the settings root takes no writes: the user has been told once, so what fails
// for that reason (the filter registration) does not bring boxes of its own.
bool g_settingsReadOnly = false;

// Whether a new file can be made in `folder` (made first when missing); else the reason.
bool Writable(const std::string& folder, std::string* why)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const std::string probe = folder + "/.write-probe-" + std::to_string(::getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Settings that cannot be kept are said once, on screen and on standard error, with the
// folder, instead of being lost without a word.
void TellIfSettingsCannotBeSaved()
{
    const std::string root = plat::SettingsRoot();
    std::string why;
    if (Writable(root, &why) && Writable(root + "/registry", &why)) return;
    g_settingsReadOnly = true;
    std::fprintf(stderr,
                 "authorstudio: settings cannot be saved: the settings folder %s is not writable (%s); changes are "
                 "lost when the program ends (DVDSUITE_SETTINGS_ROOT names another folder)\n",
                 root.c_str(), why.c_str());
    CString text;
    text.Format(LoadText(IDS_MAIN_SETTINGS_NOT_SAVED), plat::CodePageToWide(65001, root).c_str(),
                plat::CodePageToWide(65001, why).c_str());
    AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

CString WithoutTrailingSeparators(CString path)
{
    while (!path.IsEmpty() && (path.Right(1) == L"\\" || path.Right(1) == L"/")) path.Delete(path.GetLength() - 1);
    return path;
}
// The COM servers the program uses, which lie beside it as an installer leaves them: the media
// detector (movie and picture files are opened through it), the image effect that runs a
// title's digital filters in the editing timelines (without it the movie setting dialog's
// filter list stays disabled), and the audio converter filter that DirectShow puts between a
// PCM output and an input that refuses its format. Each is looked for at its places in turn.
struct BundledServer {
    const CLSID* clsid;
    const wchar_t* files[2];
};
const BundledServer kBundledServers[] = {
    {&CLSID_VlMediaDet, {L"comserver.dll", nullptr}},
    {&CLSID_EffectFilter, {L"Filter\\effectfilter.dll", L"effectfilter.dll"}},
    {&CLSID_AudioConverterFilter, {L"pcmbridge.ax", nullptr}},
};

// A path in the file system's form with links resolved, to tell two names of one file apart
// from two files; empty for an empty path.
std::string SameFileKey(const std::wstring& path)
{
    if (path.empty()) return {};
    std::error_code ec;
    const std::filesystem::path native = std::filesystem::weakly_canonical(plat::ToNativePath(path), ec);
    return ec ? plat::ToNativePath(path) : native.string();
}

// Registers each bundled server whose class is missing or registered to another file (an
// earlier build, a moved folder), as the installer's registration step does, so every feature
// works from the first start. A server that is absent leaves its feature off; one that fails
// to register is said on standard error.
void RegisterBundledServers(const CString& folder)
{
    for (const BundledServer& s : kBundledServers) {
        for (const wchar_t* file : s.files) {
            if (!file) break;
            HMODULE server = ::LoadLibraryW(folder + L"\\" + file);
            if (!server) continue;
            std::wstring loaded(4096, L'\0');
            loaded.resize(::GetModuleFileNameW(server, loaded.data(), static_cast<DWORD>(loaded.size())));
            const std::string registered = SameFileKey(plat::ComServerPathForClass(*s.clsid));
            if (registered.empty() || registered != SameFileKey(loaded)) {
                using Register = HRESULT (*)();
                auto reg = reinterpret_cast<Register>(::GetProcAddress(server, "DllRegisterServer"));
                const HRESULT hr = reg ? reg() : E_NOTIMPL;
                if (FAILED(hr) && !g_settingsReadOnly)
                    std::fprintf(stderr, "authorstudio: %s could not be registered (0x%08x)\n",
                                 plat::ToNativePath(loaded).c_str(), static_cast<unsigned>(hr));
            }
            ::FreeLibrary(server);
            break;
        }
    }
}

}  // namespace

CVlDVDVer2App* GetMenuwrightApp() { return dynamic_cast<CVlDVDVer2App*>(AfxGetApp()); }

CVlDVDVer2App::CVlDVDVer2App()
{
    // Picture decoding for the whole process starts with the application object.
    Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr) != Gdiplus::Ok) m_gdiplusToken = 0;
}

CVlDVDVer2App::~CVlDVDVer2App()
{
    SetAppHost(nullptr);
    if (m_gdiplusToken) Gdiplus::GdiplusShutdown(m_gdiplusToken);
}

void CVlDVDVer2App::SetProgramFolder(const CString& folder) { g_programFolderOverride = folder; }

CString CVlDVDVer2App::GetProgramFolder()
{
    if (!g_programFolderOverride.IsEmpty()) return WithoutTrailingSeparators(g_programFolderOverride);
    WCHAR path[MAX_PATH] = {};
    if (!::GetModuleFileNameW(nullptr, path, MAX_PATH)) return CString();
    CString folder(path);
    const int slash = std::max(folder.ReverseFind(L'\\'), folder.ReverseFind(L'/'));
    if (slash < 0) return CString();
    return WithoutTrailingSeparators(folder.Left(slash));
}

BOOL CVlDVDVer2App::End(HWND launcher)
{
    CSplashWnd::HideSplashScreen();
    return ReturnToLauncher(launcher, FALSE);
}

void CVlDVDVer2App::StopSplashAndShow(UINT id, UINT type)
{
    CSplashWnd::StopTimer();
    AfxMessageBox(LoadText(id), type);
}

BOOL CVlDVDVer2App::InitInstance()
{
    // 1-2: locale and command line. Every window speaks the program's language, whatever
    // the locale (which still decides the code page and the date formats).
    std::setlocale(LC_ALL, "");
    UseProgramLanguage();
    CMyCommandLineInfo cmdInfo;
    ParseCommandLine(cmdInfo);
    HWND launcher = reinterpret_cast<HWND>(static_cast<UINT_PTR>(cmdInfo.m_hLauncherWnd));

    // 3: the program folder and the libraries beside it.
    const CString folder = GetProgramFolder();
    const CString encoderPath = folder + L"\\mpegencoder.dll";
    const CString authoringPath = folder + L"\\vtsauthor.dll";
    const CString effectPath = folder + L"\\Filter\\effectfilter.dll";
    const CString recordingPath = folder + L"\\burnengine.dll";

    // 4: the profile lives under the company key.
    SetRegistryKey(L"HALVERN");
    SetAppHost(this);

    const BOOL embedded = cmdInfo.m_bRunEmbedded || cmdInfo.m_bRunAutomated;
    // A second copy must not open the recording library (selecting drives and unlocking the
    // running copy's tray), so the running-instance check comes before the settings, which
    // open it. An embedded start runs no checks.
    if (!embedded) {
        BOOL foreignProject = FALSE;
        if (!cmdInfo.m_strFileName.IsEmpty()) {
            CVexoProjFile project;
            if (project.Load(cmdInfo.m_strFileName)) foreignProject = project.IsProjectFile();
        }
        if (!CheckRunningInstances(foreignProject)) return End(launcher);
    }

    // 5-6: the settings, then the update notice before anything else is shown.
    TellIfSettingsCannotBeSaved();
    CSysSettings::GetInstance();
    {
        CUpdateDlg notice;
        if (CUpdateDlg::ShouldShowUpdateNotice()) notice.DoModal();
    }

    // 7: version strings.
    N_MultiUtil::GetFileVersionString(m_strProductVersion, nullptr, FALSE);
    N_MultiUtil::GetFileVersionString(m_strEncoderVersion, encoderPath, TRUE);
    N_MultiUtil::GetFileVersionString(m_strAuthoringVersion, authoringPath, TRUE);
    N_MultiUtil::GetFileVersionString(m_strEffectVersion, effectPath, TRUE);
    N_MultiUtil::GetFileVersionString(m_strRecordingVersion, recordingPath, TRUE);
    if (m_strRecordingVersion.GetLength() > 7) m_strRecordingVersion = m_strRecordingVersion.Left(7);

    // 8: an embedded start creates no window; it ends at once instead of waiting forever.
    if (embedded) return ReturnToLauncher(launcher, FALSE);

    // 9-10: the splash, held up while the checks run; the speaker line is saved.
    CSplashWnd::EnableSplashScreen(cmdInfo.m_bShowSplash);
    CSplashWnd::ShowSplashScreen();
    m_bVolumeSaved = GetSpeakerVolume(&m_wSpeakerVolume) && GetSpeakerMute(&m_dwSpeakerMute);
    // New music objects start at the speaker volume read here.
    if (m_bVolumeSaved) CMusic::s_savedSpeakerVolume = m_wSpeakerVolume;
    CSplashWnd::StopTimer();

    // 13: the splash may close half a second after the first message loop runs.
    CSplashWnd::RestartTimer(500);

    // 14: the recording library.
    int status = 0;
    CDriveManager* drives = CDriveManager::GetInstance(&status);
    if (!drives && status == 1) {
        CSplashWnd::StopTimer();
        if (AfxMessageBox(LoadText(IDS_MAIN_NEW_DEVICE_RESTART), MB_YESNO) == IDYES) RestartWindows(0);
        return End(launcher);
    }

    // 15: the library beside the program.
    if (!IsRecordingLibraryPresent()) {
        CSplashWnd::StopTimer();
        CString text;
        text.Format(LoadText(IDS_MAIN_LIBRARY_MISSING), L"burnengine.dll");
        AfxMessageBox(text, MB_OK);
        return End(launcher);
    }

    // 16: drive notices; the program goes on without drives (also when no manager could be
    // made at all).
    if (!drives || drives->GetDriveCount() == 0) ShowDriveNotice(IDS_MAIN_NO_DRIVE);
    else if (!drives->HasDVDWriter()) ShowDriveNotice(IDS_MAIN_NO_DVD_WRITER);

    // 17-18: the audio converter, control hosting and COM.
    EnableAudioConverter();
    AfxOleInit();
    m_bComInitialised = SUCCEEDED(::CoInitialize(nullptr));
    RegisterBundledServers(folder);

    // 19-20: DirectX and DirectShow.
    if (!N_MultiUtil::IsDirectX9Installed()) {
        StopSplashAndShow(IDS_MAIN_NO_DIRECTX);
        return End(launcher);
    }
    if (!N_MultiUtil::IsDirectShowAvailable()) {
        StopSplashAndShow(IDS_MAIN_NO_DIRECTSHOW);
        return End(launcher);
    }

    // 21-22: the screen.
    if (!IsScreenLargeEnough()) {
        StopSplashAndShow(IDS_MAIN_SCREEN_TOO_SMALL);
        return End(launcher);
    }
    if (!HasEnoughColours()) {
        StopSplashAndShow(IDS_MAIN_TOO_FEW_COLOURS);
        return End(launcher);
    }

    // 23: the skin.
    if (!g_skinSheet.Load(folder + L"\\authorstudio2_res.bmp", folder + L"\\authorstudio2_res.ini")) {
        StopSplashAndShow(IDS_MAIN_SKIN_FAILED);
        return End(launcher);
    }

    // 24-25: the program path for the family's other programs, and help.
    RegisterProgramPath();
    m_bHtmlHelp = ::HtmlHelpW(nullptr, nullptr, HH_INITIALIZE, reinterpret_cast<DWORD_PTR>(&m_dwHtmlHelpCookie)) !=
                  nullptr || m_dwHtmlHelpCookie != 0;

    // The disc model's menu pages and movie titles encode their media through the movie
    // editing's encoders.
    InstallMenuEncoder();
    InstallTitleEncoder();
    // The writer dialog answers the encoders' cancel question for its runs, and a run that
    // ends with "Shut Down" goes through the application's own shut-down.
    CDVDWriterDialog::InstallCancelQuery();
    CDVDWriterDialog::SetShutDownHandler([this](int flags) { RestartWindows(flags); });

    // 26-27: the main window, run modally; its loop is the program's.
    {
        CVlDVDVer2Dlg dlg;
        if (!cmdInfo.m_strFileName.IsEmpty()) dlg.SetProjectFile(cmdInfo.m_strFileName);
        dlg.SetStartMode(cmdInfo.m_nStartMode);
        m_pMainWnd = &dlg;
        dlg.DoModal();
        m_pMainWnd = nullptr;
    }
    CSplashWnd::HideSplashScreen();
    return ReturnToLauncher(launcher, FALSE);
}

BOOL CVlDVDVer2App::IsScreenLargeEnough()
{
    return ::GetSystemMetrics(SM_CXSCREEN) >= 1024 && ::GetSystemMetrics(SM_CYSCREEN) >= 768;
}

BOOL CVlDVDVer2App::HasEnoughColours()
{
    HWND desktop = ::GetDesktopWindow();
    HDC dc = ::GetDC(desktop);
    if (!dc) return FALSE;
    const int planes = ::GetDeviceCaps(dc, PLANES);
    const int bits = ::GetDeviceCaps(dc, BITSPIXEL);
    ::ReleaseDC(desktop, dc);
    // (2 x planes) to the power of the bits per pixel, as a 64-bit count (capped well above
    // the bound so a large depth cannot overflow).
    ULONGLONG colours = 1;
    for (int i = 0; i < bits && colours < (1ULL << 40); ++i) colours *= static_cast<ULONGLONG>(2 * planes);
    return colours >= 65536;
}

BOOL CVlDVDVer2App::PreTranslateMessage(MSG* pMsg)
{
    if (CSplashWnd::PreTranslateAppMessage(pMsg)) return TRUE;
    if (::HtmlHelpW(nullptr, nullptr, HH_PRETRANSLATEMESSAGE, reinterpret_cast<DWORD_PTR>(pMsg))) return TRUE;
    if (pMsg && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_F1) {
        OnHelp();
        return TRUE;
    }
    return CWinApp::PreTranslateMessage(pMsg);
}

void CVlDVDVer2App::OnHelp()
{
    if (auto* dlg = dynamic_cast<CVlDVDVer2Dlg*>(GetMainWnd())) dlg->ShowHelp();
}

int CVlDVDVer2App::ExitInstance()
{
    CleanUp();
    return CWinApp::ExitInstance();
}

int CVlDVDVer2App::ShowDriveNotice(UINT textId)
{
    // The box carries the program's name: an empty caption left a title bar that did not say
    // which program found no drive.
    return ::MessageBoxW(nullptr, LoadText(textId), LoadText(IDS_APP_TITLE), MB_OK | MB_ICONINFORMATION);
}

int CVlDVDVer2App::DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT nIDPrompt)
{
    // Every framework message box carries the program's caption.
    std::wstring caption(4096, L'\0');
    CString title = LoadText(IDS_APP_TITLE);
    wcsncpy(caption.data(), title.GetString(), caption.size() - 1);
    LPCWSTR previous = m_pszAppName;
    m_pszAppName = caption.c_str();
    const int answer = CWinApp::DoMessageBox(lpszPrompt, nType, nIDPrompt);
    m_pszAppName = previous;
    return answer;
}

BOOL CVlDVDVer2App::ProbeMutex(int index, BOOL allowGlobal)
{
    if (index < 0 || index >= kMutexCount) return TRUE;
    CString name = kMutexNames[index];
    // "Global\" only on NT 5.0 and later: no 9x system reaches major version 5.
    if (allowGlobal && N_MultiUtil::IsOSVersionAtLeast(5, 0, 5, 0, 0)) name = L"Global\\" + name;
    HANDLE mutex = ::CreateMutexW(nullptr, index == kOwnMutex, name);
    if (!mutex) return TRUE;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        m_hInstanceMutex = nullptr;
        return TRUE;
    }
    m_hInstanceMutex = mutex;
    return FALSE;
}

BOOL CVlDVDVer2App::CheckRunningInstances(BOOL foreignProject)
{
    m_hInstanceMutex = nullptr;
    // A probe that finds nothing running made the mutex; it goes again at once.
    auto running = [this](int index) {
        if (ProbeMutex(index, TRUE)) return true;
        ::CloseHandle(m_hInstanceMutex);
        m_hInstanceMutex = nullptr;
        return false;
    };
    auto refuse = [](const CString& text) {
        AfxMessageBox(text, MB_OK);
        return FALSE;
    };

    for (int index : {3, 4, 5})
        if (running(index)) return refuse(LoadText(IDS_MAIN_KETH_RUNNING));

    if (running(kFramewellMutex)) {
        const DWORD deadline = ::GetTickCount() + kFramewellWaitMs;
        for (int round = 0; round < 1000; ++round) {
            ::Sleep(100);
            const DWORD now = ::GetTickCount();
            if (!running(kFramewellMutex)) break;
            if (static_cast<LONG>(now - deadline) > 0) break;
        }
        if (running(kFramewellMutex)) return refuse(LoadText(IDS_MAIN_FRAMEWELL_RUNNING));
    }

    if (running(6) || running(7)) return refuse(LoadText(IDS_MAIN_SNIPR_RUNNING));
    if (!CheckUdfDriverIdle()) return refuse(LoadText(IDS_MAIN_SNIPR_RUNNING));
    RestoreUdfDriverStates();
    if (running(0)) return refuse(LoadText(IDS_MAIN_VDVD_RUNNING));
    if (running(9)) return refuse(LoadText(IDS_MAIN_PLYX_RUNNING));
    if (running(1)) return refuse(kPentleRunningText);

    // Other processes find this copy's main window by its property through a shared record.
    plat::gui::ShareWindowProperty(kMainWindowProperty);
    if (!ProbeMutex(kOwnMutex, TRUE)) return TRUE;  // ours now, held until the clean-up

    HWND found = nullptr;
    for (HWND h = ::GetWindow(::GetDesktopWindow(), GW_CHILD); h; h = ::GetWindow(h, GW_HWNDNEXT)) {
        if (::GetPropW(h, kMainWindowProperty)) {
            found = h;
            break;
        }
    }
    if (found) {
        AfxMessageBox(LoadText(foreignProject ? IDS_MAIN_SELF_RUNNING_FOREIGN : IDS_MAIN_SELF_RUNNING), MB_OK);
        if (::IsIconic(found)) ::ShowWindow(found, SW_RESTORE);
        ::SetForegroundWindow(::GetLastActivePopup(found));
        return FALSE;
    }
    // Each process has its own windows: the first copy's main window is found through its
    // published record, and its own message loop restores and raises it on request.
    plat::gui::PublishedWindow other;
    if (plat::gui::FindPublishedWindow(kMainWindowProperty, &other)) {
        AfxMessageBox(LoadText(foreignProject ? IDS_MAIN_SELF_RUNNING_FOREIGN : IDS_MAIN_SELF_RUNNING), MB_OK);
        plat::gui::RaisePublishedWindow(other);
        return FALSE;
    }
    return refuse(LoadText(foreignProject ? IDS_MAIN_SELF_OTHER_USER_FOREIGN : IDS_MAIN_SELF_OTHER_USER));
}

BOOL CVlDVDVer2App::ReleaseInstanceMutex()
{
    if (!m_hInstanceMutex) return TRUE;
    const BOOL released = ::ReleaseMutex(m_hInstanceMutex);
    ::CloseHandle(m_hInstanceMutex);
    m_hInstanceMutex = nullptr;
    return released;
}

void CVlDVDVer2App::ActivateLauncher(HWND launcher)
{
    if (!launcher || !::IsWindow(launcher)) return;
    ::ShowWindow(launcher, SW_SHOW);
    ::SetForegroundWindow(launcher);
}

BOOL CVlDVDVer2App::ReturnToLauncher(HWND launcher, BOOL result)
{
    ActivateLauncher(launcher);
    return result;
}

void CVlDVDVer2App::EnableAudioConverter()
{
    if (SetAudioConverterSwitch(1)) m_bAudioConverterOn = TRUE;
    else if (!g_settingsReadOnly) AfxMessageBox(LoadText(IDS_MAIN_FILTER_REGISTER_FAILED), MB_OK);
}

void CVlDVDVer2App::DisableAudioConverter()
{
    if (!SetAudioConverterSwitch(0) && !g_settingsReadOnly)
        AfxMessageBox(LoadText(IDS_MAIN_FILTER_UNREGISTER_FAILED), MB_OK);
    m_bAudioConverterOn = FALSE;
}

BOOL CVlDVDVer2App::IsRecordingLibraryPresent()
{
    const CString folder = GetProgramFolder();
    if (folder.IsEmpty()) return FALSE;
    const CString path = folder + L"\\burnengine.dll";
    if (N_MultiUtil::PathExists(path)) return TRUE;
    // Here the library is the shared object the module name stands for.
    return N_MultiUtil::PathExists(folder + L"\\libburnengine.so");
}

BOOL CVlDVDVer2App::RegisterProgramPath()
{
    WCHAR path[MAX_PATH] = {};
    if (!::GetModuleFileNameW(nullptr, path, MAX_PATH)) return FALSE;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, LoadText(IDS_MAIN_PROGRAM_PATH_KEY), 0, nullptr, 0, KEY_ALL_ACCESS,
                          nullptr, &key, nullptr) != ERROR_SUCCESS)
        return FALSE;
    const LONG result = ::RegSetValueExW(key, L"DVDVideoApp", 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                                         static_cast<DWORD>((wcslen(path) + 1) * sizeof(WCHAR)));
    ::RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

void CVlDVDVer2App::CleanUp()
{
    ReleaseInstanceMutex();
    if (m_bHtmlHelp) {
        ::HtmlHelpW(nullptr, nullptr, HH_UNINITIALIZE, m_dwHtmlHelpCookie);
        m_bHtmlHelp = FALSE;
        m_dwHtmlHelpCookie = 0;
    }
    // Only a switch this copy turned on is turned off: a copy refused at start-up would
    // otherwise switch off the converter of the copy that runs.
    if (m_bAudioConverterOn) DisableAudioConverter();
    if (m_bVolumeSaved) {
        m_volume.SetSpeakerVolume(m_wSpeakerVolume);
        SetSpeakerMute(m_dwSpeakerMute);
        m_bVolumeSaved = FALSE;
    }
    CSysSettings::ReleaseInstance();
    CDriveManager::Release();
    if (m_bComInitialised) {
        ::CoUninitialize();
        m_bComInitialised = FALSE;
    }
}

void CVlDVDVer2App::RestartWindows(int flags)
{
    CSysSettings::ReleaseInstance();
    CleanUp();
    ::Sleep(10000);
    N_MultiUtil::ShutdownWindows(flags != 0);
}

void CVlDVDVer2App::GetMainWndRect(RECT* rect)
{
    if (!rect) return;
    HWND main = SafeHwnd(GetMainWnd());
    if (main && ::GetWindowRect(main, rect)) return;
    rect->left = rect->top = 0;
    rect->right = ::GetSystemMetrics(SM_CXSCREEN);
    rect->bottom = ::GetSystemMetrics(SM_CYSCREEN);
}

CString CVlDVDVer2App::GetProductVersionTag()
{
    if (m_strProductVersion.IsEmpty()) N_MultiUtil::GetFileVersionString(m_strProductVersion, nullptr, FALSE);
    return m_strProductVersion + L"U";
}

void CVlDVDVer2App::ActivateMainWindow()
{
    if (HWND main = SafeHwnd(GetMainWnd())) ::SetForegroundWindow(main);
}
