#include "app/frame/command_line.h"

#include <cwchar>

#include "app/ui/ui_util.h"
#include "platform/base/crtstring.h"

void CMyCommandLineInfo::ParseParam(const wchar_t* pszParam, BOOL bFlag, BOOL bLast) {
    CCommandLineInfo::ParseParam(pszParam, bFlag, bLast);
    if (!bFlag || !pszParam) return;
    if (_wcsicmp(pszParam, L"EZP") == 0) {
        m_nStartMode = START_MODE_PICTURE;
    } else if (_wcsicmp(pszParam, L"EZM") == 0) {
        m_nStartMode = START_MODE_MUSIC;
    } else if (_wcsicmp(pszParam, L"EZD") == 0) {
        m_nStartMode = START_MODE_MOVIE;
    } else if (std::wcslen(pszParam) >= 8 && _wcsnicmp(pszParam, L"Pellmark", 8) == 0 && pszParam[8]) {
        m_hLauncherWnd = ParseHexNumber(pszParam + 8);
    }
}
