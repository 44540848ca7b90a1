// What the skinned windows need of the application object: the screen rectangle of the main
// window (dialogs are centred on it) and the product version tag. The application installs
// its own answers with SetAppHost at start-up; until then (and in tests that install none)
// the main window is AfxGetMainWnd's, or the whole screen without one, and the version tag
// is the module's product version text followed by "U".
#pragma once

#include "platform/base/cstring.h"
#include "platform/base/types.h"

class CAppHost {
public:
    virtual ~CAppHost() = default;
    virtual void GetMainWndRect(RECT* rect) = 0;
    virtual CString GetProductVersionTag() = 0;
};

// Installs the host (null: back to the default answers). The host stays the caller's.
void SetAppHost(CAppHost* host);

// The main window's screen rectangle.
void AppGetMainWndRect(RECT* rect);
// The product version text with "U" appended, e.g. "2, 3, 0, 0U".
CString AppGetProductVersionTag();
