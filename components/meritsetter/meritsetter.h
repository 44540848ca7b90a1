// meritsetter: the installer's helper that sets the merits of registered media filters and
// registers COM server files through the system folder's Regsvr32.exe.
#pragma once

#include "platform/base/types.h"

extern "C" {
// Decoders to merit, splitter to merit + 2 (saturating); the companion filter too when
// merit + 2 reaches normal. 1 when every write succeeded.
BOOL MeritsetterSetMerit(DWORD merit);
// As above without the companion; instanceKey (under HKEY_LOCAL_MACHINE, may be null)
// gets secondMerit.
BOOL MeritsetterSetMerit2(DWORD merit, const char* instanceKey, DWORD secondMerit);
// Two lists of filters to do-not-use, decoders and splitter to one below normal. 1 when
// one of its four groups was written whole.
BOOL MeritsetterSetMerit3();
// Registers (unregisters) a server file silently; 1 when Regsvr32.exe reported success.
BOOL MeritsetterRegSvr(const char* path);
BOOL MeritsetterUnRegSvr(const char* path);
}

namespace meritsetter {
// "SOFTWARE\Classes\CLSID\{083863F1-...}\Instance\" + the filter's CLSID.
inline constexpr const char* kInstanceRoot =
    "SOFTWARE\\Classes\\CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}\\Instance\\";
// Rewrites the 32-bit merit at byte 4 of the key's "FilterData" value.
BOOL WriteFilterMerit(const char* keyPath, DWORD merit);
}  // namespace meritsetter
