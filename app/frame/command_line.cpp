#include "app/frame/command_line.h"

#include <sys/stat.h>

#include <cwchar>
#include <string>

#include "app/ui/ui_util.h"
#include "platform/base/crtstring.h"
#include "platform/base/text.h"
#include "platform/kernel/path.h"

namespace {

// The switches the program or the framework acts on; compared without regard to case.
// "Pellmark" is a prefix: the launcher handle follows it.
bool IsKnownSwitch(const wchar_t* text)
{
    static const wchar_t* const kSwitches[] = {L"EZP",      L"EZM",        L"EZD",        L"p",
                                               L"pt",       L"dde",        L"Register",   L"Regserver",
                                               L"Unregister", L"Unregserver", L"Embedding", L"Automation"};
    for (const wchar_t* known : kSwitches)
        if (_wcsicmp(text, known) == 0) return true;
    return std::wcslen(text) >= 8 && _wcsnicmp(text, L"Pellmark", 8) == 0;
}

// The file-system path the argument "/<text>" names.
std::string NativeArgument(const wchar_t* text)
{
    return "/" + plat::WideToUtf8(text);
}

}  // namespace

bool CMyCommandLineInfo::IsAbsolutePathArgument(const wchar_t* text)
{
    if (!text || !*text || IsKnownSwitch(text)) return false;
    if (std::wcschr(text, L'/')) return true;
    struct stat st {};
    return ::stat(NativeArgument(text).c_str(), &st) == 0;
}

void CMyCommandLineInfo::ParseParam(const wchar_t* pszParam, BOOL bFlag, BOOL bLast) {
    // On this system a path such as "/home/me/disc.dfp" begins with the switch mark: an
    // argument marked by "/" that is no known switch and names a path is the file to open.
    // The program works in Windows-style paths, so the path is handed on in that form.
    if (bFlag && m_chSwitchMark != L'-' && IsAbsolutePathArgument(pszParam)) {
        const std::wstring path = plat::ToWindowsPath(NativeArgument(pszParam));
        CCommandLineInfo::ParseParam(path.c_str(), FALSE, bLast);
        return;
    }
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
