// The running-instance test of the family's programs: the recording library's QKGetMutex and
// QKFreeMutex and the set-up helpers' QKCtrl_GetMutex and QKCtrl_FreeMutex both call it, so
// every program sees the others whichever of the two it asks. The exclusive-use mutex is
// refused while any program of the family runs (each holds a mutex of a known name).
#pragma once

#include <string>

#include "platform/base/types.h"

// True where mutex names take the "Global\" prefix (the NT family at 5.1, 5.2 and 6.x).
bool UseGlobalNames();
// The name with the prefix where it applies.
std::string MakeMutexName(const char* name);
// 1 when a mutex of that (full) name exists.
BOOL IsMutexPresent(const std::string& fullName);
// The new mutex, or null when access is refused (a family program or another holder of
// the name runs). `waiveDvd` skips the test of "VlDVD".
HANDLE AcquireDriveMutex(const char* name, BOOL waiveDvd);
// Closes the mutex; the result of closing it (FALSE for no handle).
BOOL ReleaseDriveMutex(HANDLE mutex);

// The library's own mutex name.
inline constexpr const char* kLibraryMutexName = "FSUDcbugF70";
