// dxinstaller: the installer's DirectX step. Asks DirectSetup (loaded by name, bound by
// ordinal) for the installed version and, when it is older than 9, runs DirectSetup's
// installation from this library's folder under a small modeless progress window over the
// installer's window. Nothing survives the call.
#include <string>

#include "drivers/core/utility.h"
#include "platform/gui/comctl/commctrl.h"
#include "platform/gui/gdi/gdi.h"
#include "platform/gui/mfc/winctrl.h"
#include "platform/kernel/module.h"
#include "platform/kernel/system.h"
#include "platform/resources/resources.h"
#include "setup/dxinstaller/resources.h"

namespace {

// DirectSetup's callback reason for progress and the record it passes with it.
constexpr DWORD kCallbackProgress = 18;
struct SetupProgress {
    DWORD phase;
    DWORD inPhaseMaximum;
    DWORD inPhaseProgress;
    DWORD overallMaximum;
    DWORD overallProgress;
};

constexpr DWORD kInstallFlags = 0x10018;  // core runtime, display and sound drivers

typedef INT (*GetVersionFn)(DWORD*, DWORD*);
typedef INT (*SetCallbackFn)(DSETUP_CALLBACK);
typedef INT (*InstallFn)(HWND, LPSTR, DWORD);

// The window and the progress window of the running call.
HWND g_owner = nullptr;
HWND g_progress = nullptr;

void SelfMarker() {}

HMODULE Self() { return plat::ModuleOfAddress(reinterpret_cast<const void*>(&SelfMarker)); }

std::string Text(UINT id) {
    char text[256] = {};
    LoadStringA(Self(), id, text, sizeof(text));
    return text;
}

struct OwnerSearch {
    HWND installer;
    HWND found;
};

BOOL CALLBACK FindOwned(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<OwnerSearch*>(param);
    if (GetParent(window) != search->installer) return TRUE;
    search->found = window;
    return FALSE;
}

// Centres the window over the owner, kept on the screen.
void CentreOver(HWND window, HWND owner) {
    RECT own = {}, mine = {};
    GetWindowRect(owner, &own);
    GetWindowRect(window, &mine);
    const int width = mine.right - mine.left, height = mine.bottom - mine.top;
    int x = own.left + ((own.right - own.left) - width) / 2;
    int y = own.top + ((own.bottom - own.top) - height) / 2;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    if (x + width > screenWidth) x = screenWidth - width;
    if (y + height > screenHeight) y = screenHeight - height;
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR ProgressProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    if (g_owner) {
        CentreOver(dialog, g_owner);
        EnableWindow(g_owner, FALSE);
    }
    SendDlgItemMessageA(dialog, IDC_DXPROGRESS, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    return TRUE;
}

DWORD SetupCallback(DWORD reason, DWORD messageType, LPSTR message, LPSTR, void* information) {
    if (reason == kCallbackProgress && information && g_progress) {
        const auto* progress = static_cast<const SetupProgress*>(information);
        int percent = 0;
        if (progress->overallMaximum != 0 && progress->overallProgress != 0) {
            percent = static_cast<int>(static_cast<double>(progress->overallProgress) * 100.0 /
                                       static_cast<double>(progress->overallMaximum));
            if (percent == 0) percent = 1;  // something happened: never show an empty bar
        }
        SendDlgItemMessageA(g_progress, IDC_DXPROGRESS, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
        if (progress->phase <= 3)
            SetDlgItemTextA(g_progress, IDC_DXSTATUS, Text(IDS_DXPHASE_FIRST + progress->phase).c_str());
    }
    if (!message) return 1;
    if (messageType & 0x0F)
        return static_cast<DWORD>(MessageBoxA(g_owner, message, Text(IDS_DXCAPTION).c_str(), messageType));
    // Keep the window alive: one waiting message a call.
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!g_progress || !IsDialogMessageA(g_progress, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    return 1;
}

// The text id of a DirectSetup failure code, or 0 for codes without a text.
UINT FailureText(INT code) {
    switch (code) {
        case -1: case -2: case -5: case -6: case -7: case -8: case -9: case -11: case -14:
            return static_cast<UINT>(11 - code);
        default: return 0;
    }
}

}  // namespace

int WEP(int) { return 1; }

int Dxinstaller(HWND installer) {
    int result = 1;
    INITCOMMONCONTROLSEX controls = {sizeof(controls), 0x0DFF};
    InitCommonControlsEx(&controls);

    OwnerSearch search = {installer, nullptr};
    EnumWindows(FindOwned, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return 1;

    HMODULE setup = LoadLibraryA("DSETUP.dll");
    auto getVersion = reinterpret_cast<GetVersionFn>(GetProcAddress(setup, MAKEINTRESOURCEA(11)));
    auto setCallback = reinterpret_cast<SetCallbackFn>(GetProcAddress(setup, MAKEINTRESOURCEA(10)));
    auto install = reinterpret_cast<InstallFn>(GetProcAddress(setup, MAKEINTRESOURCEA(5)));
    // Without DirectSetup nothing can be checked or installed: that is a failure.
    if (!setup || !getVersion || !setCallback || !install) {
        if (setup) FreeLibrary(setup);
        return 0;
    }
    DWORD version = 0, revision = 0;
    if (getVersion(&version, &revision) && (version & 0xFFFF) >= 9) {
        FreeLibrary(setup);
        return 1;
    }

    g_owner = search.found;
    g_progress = CreateDialogParamA(Self(), MAKEINTRESOURCEA(IDD_DXPROGRESS), g_owner, ProgressProc, 0);

    char root[MAX_PATH + 1] = {};
    drvcore::GetModuleFolder(Self(), root, sizeof(root));
    setCallback(SetupCallback);
    const INT code = install(installer, root, kInstallFlags);
    if (code != DSETUPERR_SUCCESS && code != DSETUPERR_SUCCESS_RESTART) {
        result = 0;
        if (UINT text = FailureText(code); text && g_progress)
            SetDlgItemTextA(g_progress, IDC_DXSTATUS, Text(text).c_str());
    }
    setCallback(nullptr);

    EnableWindow(g_owner, TRUE);
    if (g_progress) DestroyWindow(g_progress);
    g_progress = nullptr;
    g_owner = nullptr;
    FreeLibrary(setup);
    return result;
}

DVDSUITE_EXPORTS(DVDSUITE_EXPORT(1, WEP), DVDSUITE_EXPORT(2, Dxinstaller));
