// The program's command line: a project file to open, the easy wizard's start switches
// "EZP", "EZM" and "EZD", and "Pellmark" followed by the launching program's window handle in
// hexadecimal. The framework's own parsing runs first for every argument. An absolute path
// ("/home/me/disc.dfp") is the file to open, not a switch.
#pragma once

#include "platform/gui/afx/afxwin.h"

// Start modes of the easy wizard.
enum {
    START_MODE_NONE = 0,
    START_MODE_PICTURE = 1,
    START_MODE_MUSIC = 2,
    START_MODE_MOVIE = 3,
};

class CMyCommandLineInfo : public CCommandLineInfo {
public:
    CMyCommandLineInfo() = default;

    using CCommandLineInfo::ParseParam;
    void ParseParam(const wchar_t* pszParam, BOOL bFlag, BOOL bLast) override;

    // TRUE when the text of a "/" switch (the mark removed) is rather an absolute path: it is
    // no switch the program or the framework knows, and it holds a further "/" or names an
    // existing file or folder.
    static bool IsAbsolutePathArgument(const wchar_t* text);

    int m_nStartMode = START_MODE_NONE;
    // The launcher's window handle as the 32-bit value it was given; 0 when none.
    DWORD m_hLauncherWnd = 0;
};
