// The system modules that programs load by name: "DSETUP.dll" (DirectSetup, looked up by
// ordinal), "ADVAPI32.dll" (token membership, privileges, user name, shutdown) and
// "NETAPI32.DLL" (local groups). Each is a small shared object whose export table
// forwards to the system queries of the kernel layer (system.h); the tables are in
// system_module_*.cpp.
#pragma once

#include "platform/kernel/system.h"
