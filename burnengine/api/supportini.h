// Support.ini: the product names of the supported drivers, from the host program's folder.
//   [Support]
//   Num=<count>
//   Drv0=<product> ... Drv<Num-1>=<product>
#pragma once

#include <string>

#include "burnengine/api/handle.h"

// Reads the list (each name cut to its 16-byte slot); a missing file gives an empty list.
// The list is allocated with new[] (null when empty).
void ReadSupportIni(const std::string& path, QKSupportedName** list, DWORD* count);

// True when a product name matches a slot over its 16 bytes.
bool SupportedNameMatches(const QKSupportedName& slot, LPCSTR product);
