// The library's last public error and the mapping of internal codes to public ones.
//
// Internal codes: small numbers that are already public, 1001..1006 (registries and
// proxy), 1101/1102 (transports), 12xx (track list and data layout), 14xx (write engine),
// 1501 (the bound driver lacks the operation) and drivers' own codes. The last error is one
// value for the whole loaded library, shared by every handle and thread.
#pragma once

#include "platform/base/types.h"

// The public code for an internal code.
DWORD PublicErrorCode(int internalCode);

// Stores the public code of an internal code as the last error and returns 0, so a failing
// export can `return MapLibError(code);`.
BOOL MapLibError(int internalCode);

DWORD GetLibLastError();
void ClearLibLastError();

// Packs the failing command's operation code, sense key, ASC and ASCQ, most significant
// byte first.
struct DriverErrorCache;
DWORD PackSense(const DriverErrorCache& cache);

// The library's own module (for its string table).
HMODULE LibraryModule();
