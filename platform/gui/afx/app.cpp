// CWinApp, the command line, message boxes and the wait cursor.
#include <chrono>
#include <cwctype>

#include "platform/gui/afx/afx_internal.h"
#include "platform/gui/mfc/ctrl_internal.h"

namespace {
// Holds the single application object and drives the program through it: AfxWinMain rebuilds the
// command line, calls InitInstance and then Run, which pumps messages until WM_QUIT and hands back
// the exit code through ExitInstance. Message boxes and wait cursors go through the registered
// CWinApp when there is one and fall back to plain calls and file-level state when there isn't.
// CWinApp::ParseCommandLine splits the stored line and feeds it piece by piece to
// CCommandLineInfo, whose shell command and file names build up in argument order.
CWinApp* g_app = nullptr;
int g_waitCount = 0;  // CWaitCursor without an application object
HCURSOR g_waitRestore = nullptr;

// The loop stops at the end of the shorter string, so the final comparison is equal only if both
// ended together: "p" does not match "pt".
bool EqualNoCase(const CString& a, const wchar_t* b) {
    const wchar_t* s = a.GetString();
    for (; *s && *b; ++s, ++b)
        if (std::towlower(*s) != std::towlower(*b)) return false;
    return *s == *b;
}

// A positive code enters, a negative one leaves and zero shows the wait cursor again if a wait is
// still active. Only the step from 0 to 1 saves the old cursor; a nested enter would otherwise
// save the wait cursor itself. Two enters need two leaves before the saved cursor returns.
void WaitCursorStep(int& count, HCURSOR& restore, int nCode) {
    if (nCode > 0) {
        if (count++ == 0) restore = ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
        else ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    } else if (nCode < 0) {
        // The count test comes first, so a surplus leave neither drives the count below zero nor
        // touches the cursor.
        if (count > 0 && --count == 0) ::SetCursor(restore ? restore : ::LoadCursorW(nullptr, IDC_ARROW));
    } else if (count > 0) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_WAIT));
    }
}
}  // namespace

CWinApp* AfxGetApp() { return g_app; }
CWnd* AfxGetMainWnd() { return g_app ? static_cast<CWnd*>(g_app->m_pMainWnd) : nullptr; }

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

CWinApp::CWinApp(LPCWSTR lpszAppName) {
    g_app = this;
    m_bAutoDelete = FALSE;
    m_exeName = CString(program_invocation_short_name).GetString();
    // Points into m_exeName's buffer, so it holds only while that string is left unchanged.
    m_pszExeName = m_exeName.c_str();
    m_profile.SetAppName(lpszAppName ? lpszAppName : m_pszExeName);
    SyncProfileNames();
}

// Delegates with null first, so the name starts as the executable's and is replaced only when a
// narrow name was given.
CWinApp::CWinApp(LPCSTR lpszAppName) : CWinApp(static_cast<LPCWSTR>(nullptr)) {
    if (lpszAppName) {
        CString name(lpszAppName);
        m_profile.SetAppName(name);
        SyncProfileNames();
    }
}

CWinApp::~CWinApp() {
    // A later CWinApp may have taken over the pointer, so only the registered object clears it.
    if (g_app == this) g_app = nullptr;
}

// The public name pointers are copies of those in m_profile. Call this after each change to
// m_profile, or they keep the earlier values.
void CWinApp::SyncProfileNames() {
    m_pszAppName = m_profile.m_pszAppName;
    m_pszRegistryKey = m_profile.m_pszRegistryKey;
    m_pszProfileName = m_profile.m_pszProfileName;
}

void CWinApp::SetRegistryKey(LPCWSTR key) {
    m_profile.SetRegistryKey(key);
    SyncProfileNames();
}
void CWinApp::SetRegistryKey(LPCSTR key) {
    m_profile.SetRegistryKey(key);
    SyncProfileNames();
}
void CWinApp::SetRegistryKey(UINT id) {
    m_profile.SetRegistryKey(id);
    SyncProfileNames();
}

// Run leaves the last retrieved message in m_msgCur, so after WM_QUIT this is the code given to
// PostQuitMessage.
int CWinApp::ExitInstance() { return static_cast<int>(m_msgCur.wParam); }

BOOL CWinApp::PreTranslateMessage(MSG* pMsg) { return AfxPreTranslateTree(nullptr, pMsg); }

BOOL CWinApp::OnIdle(LONG lCount) {
    // Run counts up from 0 after each message, so the temporary maps are emptied once per idle
    // period, when no handler is still using a temporary wrapper.
    if (lCount == 0) {
        CWnd::DeleteTempMap();
        CDC::DeleteTempMap();
        CGdiObject::DeleteTempMap();
    }
    return FALSE;
}

int CWinApp::Run() {
    if (!m_pMainWnd) return ExitInstance();
    const bool headless = plat::gui::PresenterIsHeadless();
    auto idleSince = std::chrono::steady_clock::now();
    LONG idleCount = 0;
    for (;;) {
        MSG msg;
        if (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Stored before the WM_QUIT test because ExitInstance reads the exit code from it.
            m_msgCur = msg;
            if (msg.message == WM_QUIT) break;
            if (!PreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
            idleSince = std::chrono::steady_clock::now();
            idleCount = 0;
            continue;
        }
        // A nonzero result asks for more idle time; going round again first checks the queue, so
        // waiting messages come before further idle work.
        if (OnIdle(idleCount++)) continue;
        if (plat::gui::detail::RunOneIdleAction()) {
            idleSince = std::chrono::steady_clock::now();
            continue;
        }
        // Without a display, the loop ends by itself once neither a message nor an idle action has
        // come for m_nIdleBoundMs. Clearing m_msgCur makes the base ExitInstance return 0 rather
        // than the wParam of the last message handled.
        if (headless && std::chrono::steady_clock::now() - idleSince > std::chrono::milliseconds(m_nIdleBoundMs)) {
            m_msgCur = MSG{};
            break;
        }
        // On a display: asleep until something arrives (see RunModalLoop).
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, headless ? 10 : 500, QS_ALLINPUT);
    }
    return ExitInstance();
}

namespace {
// A message box without an icon gets the one its buttons suggest.
UINT WithDefaultIcon(UINT nType) {
    if ((nType & MB_ICONMASK) == 0) {
        switch (nType & MB_TYPEMASK) {
            case MB_OK:
            case MB_OKCANCEL: nType |= MB_ICONEXCLAMATION; break;
            case MB_YESNO:
            case MB_YESNOCANCEL: nType |= MB_ICONQUESTION; break;
            case MB_ABORTRETRYIGNORE:
            case MB_RETRYCANCEL: break;
        }
    }
    return nType;
}
}  // namespace

int CWinApp::DoMessageBox(LPCWSTR lpszPrompt, UINT nType, UINT) {
    nType = WithDefaultIcon(nType);
    HWND owner = ::GetActiveWindow();
    if (!owner) owner = SafeHwnd(AfxGetMainWnd());
    return ::MessageBoxW(owner, lpszPrompt, m_pszAppName, nType);
}

void CWinApp::DoWaitCursor(int nCode) { WaitCursorStep(m_nWaitCursorCount, m_hcurWaitCursorRestore, nCode); }

void CWinApp::ParseCommandLine(CCommandLineInfo& info) {
    std::vector<std::wstring> args;
    const std::wstring& line = m_cmdLine;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) ++i;
        // Trailing blanks end here, so they don't add an empty argument.
        if (i >= line.size()) break;
        std::wstring arg;
        bool quoted = false;
        for (; i < line.size(); ++i) {
            wchar_t c = line[i];
            if (c == L'"') {
                // Quotes are dropped and only switch whether blanks separate. The line -p "my
                // file.txt" yields -p and my file.txt, while "" yields an empty argument.
                quoted = !quoted;
                continue;
            }
            if (!quoted && (c == L' ' || c == L'\t')) break;
            arg += c;
        }
        args.push_back(arg);
    }
    for (size_t n = 0; n < args.size(); ++n) {
        const std::wstring& a = args[n];
        bool flag = !a.empty() && (a[0] == L'-' || a[0] == L'/');
        info.m_chSwitchMark = flag ? a[0] : 0;
        // The switch mark is stripped before the call, and the last argument is marked so that
        // ParseLast can settle the command.
        info.ParseParam(flag ? a.c_str() + 1 : a.c_str(), flag, n + 1 == args.size());
    }
    info.m_chSwitchMark = 0;
}

int AfxWinMain(int argc, char** argv) {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    std::wstring line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += L' ';
        CString arg(argv[i]);
        // Arguments that are empty or hold a space are quoted, so that ParseCommandLine gets them
        // back as one piece each.
        bool space = arg.Find(L' ') >= 0 || arg.IsEmpty();
        if (space) line += L'"';
        line += arg.GetString();
        if (space) line += L'"';
    }
    app->m_cmdLine = line;
    // Points into m_cmdLine, which must not be changed while this pointer is in use.
    app->m_lpCmdLine = app->m_cmdLine.data();
    app->m_hInstance = AfxGetInstanceHandle();
    if (!app->InitInstance()) return app->ExitInstance();
    return app->Run();
}

int AfxMessageBox(LPCWSTR lpszText, UINT nType, UINT nIDHelp) {
    if (CWinApp* app = AfxGetApp()) return app->DoMessageBox(lpszText, nType, nIDHelp);
    return ::MessageBoxW(::GetActiveWindow(), lpszText, nullptr, WithDefaultIcon(nType));
}

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT nIDHelp) {
    CString text(lpszText ? lpszText : "");
    return AfxMessageBox(text.GetString(), nType, nIDHelp);
}

int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
    CString text;
    if (!text.LoadString(nIDPrompt)) return 0;
    // A help ID of -1 means none was given, so the prompt's own ID stands in.
    return AfxMessageBox(text.GetString(), nType, nIDHelp == static_cast<UINT>(-1) ? nIDPrompt : nIDHelp);
}

CWaitCursor::CWaitCursor() {
    if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(1);
    else WaitCursorStep(g_waitCount, g_waitRestore, 1);
}
CWaitCursor::~CWaitCursor() {
    if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(-1);
    else WaitCursorStep(g_waitCount, g_waitRestore, -1);
}
void CWaitCursor::Restore() {
    if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(0);
    else WaitCursorStep(g_waitCount, g_waitRestore, 0);
}

// ---- Command line ----------------------------------------------------------------------------

void CCommandLineInfo::ParseParam(const char* pszParam, BOOL bFlag, BOOL bLast) {
    CString p(pszParam ? pszParam : "");
    ParseParam(p.GetString(), bFlag, bLast);
}

void CCommandLineInfo::ParseParam(const wchar_t* pszParam, BOOL bFlag, BOOL bLast) {
    CString p(pszParam ? pszParam : L"");
    if (bFlag)
        ParseParamFlag(p);
    else
        ParseParamNotFlag(p);
    // Runs after the argument is stored, so a file name that comes last is already seen.
    ParseLast(bLast);
}

void CCommandLineInfo::ParseParamFlag(const CString& flag) {
    if (EqualNoCase(flag, L"pt")) {
        m_nShellCommand = FilePrintTo;
    } else if (EqualNoCase(flag, L"p")) {
        m_nShellCommand = FilePrint;
    } else if (EqualNoCase(flag, L"Register") || EqualNoCase(flag, L"Regserver")) {
        m_nShellCommand = AppRegister;
    } else if (EqualNoCase(flag, L"Unregister") || EqualNoCase(flag, L"Unregserver")) {
        m_nShellCommand = AppUnregister;
    } else if (EqualNoCase(flag, L"dde")) {
        m_bShowSplash = FALSE;
        m_nShellCommand = FileDDE;
    } else if (EqualNoCase(flag, L"Embedding")) {
        m_bShowSplash = FALSE;
        m_bRunEmbedded = TRUE;
    } else if (EqualNoCase(flag, L"Automation")) {
        m_bShowSplash = FALSE;
        m_bRunAutomated = TRUE;
    }
}

// Slots fill in order, and the printer, driver and port are taken only once the pt flag has been
// seen: -pt a.txt P D O fills all four. Without that flag, names after the first are dropped.
void CCommandLineInfo::ParseParamNotFlag(const CString& param) {
    if (m_strFileName.IsEmpty())
        m_strFileName = param;
    else if (m_nShellCommand == FilePrintTo && m_strPrinterName.IsEmpty())
        m_strPrinterName = param;
    else if (m_nShellCommand == FilePrintTo && m_strDriverName.IsEmpty())
        m_strDriverName = param;
    else if (m_nShellCommand == FilePrintTo && m_strPortName.IsEmpty())
        m_strPortName = param;
}

void CCommandLineInfo::ParseLast(BOOL bLast) {
    // A lone a.txt turns FileNew into FileOpen, whereas -p a.txt keeps FilePrint because a flag
    // has already chosen the command.
    if (bLast && m_nShellCommand == FileNew && !m_strFileName.IsEmpty()) m_nShellCommand = FileOpen;
}
