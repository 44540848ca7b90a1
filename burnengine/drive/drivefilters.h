// The filter installer run when the library opens: when the device-access library's own
// kernel driver is not the one in use, the outside CDRVL2K library may add its filter
// drivers, after which the system must restart.
#pragma once

#include "platform/base/types.h"

// Calls CDRVL2K's AllAddFilter(out added, out changed) when it can be loaded (from the
// recording library's folder) on the NT family from version 5 on; both stay 0 otherwise.
void InstallDriveFilters(int* added, int* changed);

// True when QKOpen must refuse with error 34: the device-access library reports that its
// driver is not in use (ordinal 14 answers 0, or the library is missing) and the filter
// installer changed the system.
bool DriveFiltersNeedRestart();
