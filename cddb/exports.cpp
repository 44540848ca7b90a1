// The exports of cddbclient, bound by ordinal.
#include <cstring>

#include "cddb/ui.h"
#include "platform/kernel/module_descriptor.h"

using namespace cddb;

// Thin entry points that hand each call on to the settings, query and submit code. The option,
// About and type calls first run EnsureCddbOptions, so a complete set of settings is normally
// stored before they go on.
int WEP(int) { return 1; }

int QKCDDBGetOption(QKCDDBOption* options) {
    EnsureCddbOptions();
    // The defaults are stored even when the caller passes null; only the copy is skipped.
    if (!options) return 0;
    return LoadCddbOptions(options);
}

int QKCDDBSetOption(const QKCDDBOption* options) {
    EnsureCddbOptions();
    if (!options) return 0;
    return SaveCddbOptions(options);
}

int QKCDDBOptionDlg(HWND owner) { return RunSettings(owner); }

int QKCDDBQuery(HWND owner, const QKCDDBToc* toc, QKCDDBResult* result, int flags, LPCSTR cachePath) {
    return RunQuery(owner, toc, result, flags, cachePath);
}

int QKCDDBSubmit(HWND owner, const QKCDDBToc* toc, const QKCDDBResult* result, int flags, LPCSTR cachePath) {
    return RunSubmit(owner, toc, result, flags, cachePath);
}

int QKCDDBAbout(HWND) {
    EnsureCddbOptions();
    OpenCddbInfoPage();
    return 1;
}

int QKCDDBType() {
    EnsureCddbOptions();
    return 2;
}

// Callers bind by these numbers, so an existing number has to stay with its function.
DVDSUITE_EXPORTS(
    DVDSUITE_EXPORT(1, WEP),
    DVDSUITE_EXPORT(2, QKCDDBGetOption),
    DVDSUITE_EXPORT(3, QKCDDBSetOption),
    DVDSUITE_EXPORT(4, QKCDDBOptionDlg),
    DVDSUITE_EXPORT(5, QKCDDBQuery),
    DVDSUITE_EXPORT(6, QKCDDBSubmit),
    DVDSUITE_EXPORT(7, QKCDDBAbout),
    DVDSUITE_EXPORT(8, QKCDDBType));
