// CVlDVDVer2App: authorstudio's application object. Its start-up reads the command line and
// the library versions, shows the update notice and the splash, refuses to run beside the
// family's other programs and beside a second copy of itself, opens the recording library,
// checks the system and the screen, loads the skin and runs the main window modally; its
// clean-up releases everything in a fixed order and may run twice.
#pragma once

#include "app/base/volume_ctrl.h"
#include "app/ui/app_host.h"
#include "platform/gui/afx/afxwin.h"

class CVlDVDVer2Dlg;

class CVlDVDVer2App : public CWinApp, public CAppHost {
public:
    static constexpr int kMutexCount = 10;
    static constexpr int kOwnMutex = 2;
    static constexpr int kFramewellMutex = 8;
    static constexpr DWORD kFramewellWaitMs = 10000;
    // Plain names of the family's running-instance mutexes; "Global\" goes before each on
    // systems that have per-session names.
    static const wchar_t* const kMutexNames[kMutexCount];
    static constexpr const wchar_t* kMainWindowProperty = L"Vell's Menuwright MainWindow Property";
    // The fixed text for a running Vell'sPentle (not in the string table).
    static const wchar_t* const kPentleRunningText;

    CVlDVDVer2App();
    ~CVlDVDVer2App() override;

    BOOL InitInstance() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    int ExitInstance() override;
    int DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT nIDPrompt) override;
    // F1: the main window's help.
    void OnHelp();

    BOOL CheckRunningInstances(BOOL foreignProject);
    BOOL ProbeMutex(int index, BOOL allowGlobal);
    BOOL ReleaseInstanceMutex();
    // The start-up's notice that no recorder (or no DVD recorder) was found: a plain system
    // box of the text `textId`, with no owner and the program's name as its caption.
    static int ShowDriveNotice(UINT textId);
    static void ActivateLauncher(HWND launcher);
    static BOOL ReturnToLauncher(HWND launcher, BOOL result);
    void EnableAudioConverter();
    void DisableAudioConverter();
    BOOL IsRecordingLibraryPresent();
    BOOL RegisterProgramPath();
    void CleanUp();
    void RestartWindows(int flags);

    // What the program's other windows ask of the application object.
    void GetMainWndRect(RECT* rect) override;
    CString GetProductVersionTag() override;
    void ActivateMainWindow();
    CString GetRecordingLibraryVersion() const { return m_strRecordingVersion; }
    const CString& GetProductVersion() const { return m_strProductVersion; }
    const CString& GetEncoderVersion() const { return m_strEncoderVersion; }
    const CString& GetAuthoringVersion() const { return m_strAuthoringVersion; }
    const CString& GetEffectFilterVersion() const { return m_strEffectVersion; }

    // The program folder: the executable's folder without trailing separators, unless a
    // caller (a test) names another one; empty restores the executable's.
    static void SetProgramFolder(const CString& folder);
    static CString GetProgramFolder();

    // Fields, in the application object's order.
    WORD m_wSpeakerVolume = 0;
    DWORD m_dwSpeakerMute = 0;
    CString m_strProductVersion;
    CString m_strEncoderVersion;
    CString m_strAuthoringVersion;
    CString m_strEffectVersion;
    CString m_strRecordingVersion;
    CVolumeCtrl m_volume;
    HANDLE m_hInstanceMutex = nullptr;
    ULONG_PTR m_gdiplusToken = 0;

protected:
    // Steps of the start-up that end it: the splash goes and the launcher comes forward.
    BOOL End(HWND launcher);
    // A framework message box of string `id` with the splash timer stopped first.
    void StopSplashAndShow(UINT id, UINT type = MB_OK);
    BOOL IsScreenLargeEnough();
    BOOL HasEnoughColours();

    DWORD m_dwHtmlHelpCookie = 0;
    BOOL m_bHtmlHelp = FALSE;
    BOOL m_bAudioConverterOn = FALSE;
    BOOL m_bVolumeSaved = FALSE;
    BOOL m_bComInitialised = FALSE;
};

// The application object of the running program (null when there is none).
CVlDVDVer2App* GetMenuwrightApp();
