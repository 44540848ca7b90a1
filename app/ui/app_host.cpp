/*
 * Answers where the main window is and which product version runs, asking one process-wide host
 * when it is set and Windows itself otherwise.
 */
#include "app/ui/app_host.h"

#include <vector>

#include "platform/gui/afx/afxwin.h"

namespace {
// Held, not owned: a host must be taken out with SetAppHost(nullptr) before it is destroyed.
CAppHost* g_host = nullptr;
}

void SetAppHost(CAppHost* host) { g_host = host; }

void AppGetMainWndRect(RECT* rect)
{
    if (!rect) return;
    if (g_host) {
        g_host->GetMainWndRect(rect);
        return;
    }
    HWND main = SafeHwnd(AfxGetMainWnd());
    if (main && ::GetWindowRect(main, rect)) return;
    rect->left = rect->top = 0;
    rect->right = ::GetSystemMetrics(SM_CXSCREEN);
    rect->bottom = ::GetSystemMetrics(SM_CYSCREEN);
}

CString AppGetProductVersionTag()
{
    if (g_host) return g_host->GetProductVersionTag();
    CString tag;
    WCHAR path[MAX_PATH] = {};
    DWORD handle = 0;
    if (::GetModuleFileNameW(nullptr, path, MAX_PATH)) {
        DWORD size = ::GetFileVersionInfoSizeW(path, &handle);
        if (size) {
            std::vector<BYTE> block(size);
            LPVOID value = nullptr;
            UINT length = 0;
            if (::GetFileVersionInfoW(path, 0, size, block.data()) &&
                ::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) && value &&
                length >= 4) {
                // The first language and code page pair names the string table: 0x0409 and 0x04B0
                // give \StringFileInfo\040904b0\ProductVersion.
                const WORD* pair = static_cast<const WORD*>(value);
                CString key;
                key.Format(L"\\StringFileInfo\\%04x%04x\\ProductVersion", pair[0], pair[1]);
                if (::VerQueryValueW(block.data(), key, &value, &length) && value) tag = static_cast<LPCWSTR>(value);
            }
        }
    }
    // When a step above fails, the tag is still empty and the result is just "U".
    return tag + L"U";
}
