// CProjectSettings: the user's settings a disc project works with. The program reads them
// from its settings where it makes or loads a project and hands them to the item manager; the
// project's objects ask the manager, never the settings themselves.
#pragma once

#include "app/base/tv_standard.h"
#include "platform/base/cstring.h"

struct CProjectSettings {
    CTVStandard tvStandard;
    // The disc's language type as the authoring script states it (0 or 1; any other value
    // refuses the script).
    int languageType = 0;
    // The secret title's key sequence a new project starts with: up to 16 of "8", "2", "4" and
    // "6" (anything else gives the program's default).
    CString secretKeys = L"8822";
    // The program's work folder: thumbnails and pictures that live only while the program runs.
    CString workFolder;
    // The authoring library's work folder, the script's "TempFolder".
    CString authorWorkFolder;
};
