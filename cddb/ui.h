// The dialogs, the progress window and the operations behind the exports.
#pragma once

#include "cddb/cddb_internal.h"

namespace cddb {

// The progress window (dialog 106): a captionless tool window with one animation.
struct CddbProgressWindow {
    HWND hwnd = nullptr;
    HWND owner = nullptr;
    int animation = 0;
    // Creates the window owned by the owner, disables the owner and plays the animation.
    HWND Show(HWND ownerWindow, int animationId);
    // At most one waiting message of the calling thread.
    void PumpMessage();
    // Enables the owner again and destroys the window.
    void Close();
};

// The settings dialog (105) on a copy of the options: 1 for OK, 0 for cancel.
int RunOptionsDialog(HWND owner, QKCDDBOption* options);
// Loads the options, runs the settings dialog and saves on OK; always 1.
int RunSettings(HWND owner);
// The e-mail gate: TRUE when the address is valid (perhaps after the offered dialog).
BOOL RunEmailGate(HWND working, int flags, QKCDDBOption* options);
// The CDDB service's information page (string 16137) in the desktop's browser.
void OpenCddbInfoPage();
int RunQuery(HWND owner, const QKCDDBToc* toc, QKCDDBResult* result, int flags, LPCSTR cachePath);
int RunSubmit(HWND owner, const QKCDDBToc* toc, const QKCDDBResult* result, int flags, LPCSTR cachePath);

}  // namespace cddb
