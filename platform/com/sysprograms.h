// Programs that Windows keeps in its system folder and that the suite starts by path.
//
// Regsvr32.exe: registers (or with "/u" unregisters) an in-process server by loading it
// and calling its DllRegisterServer (DllUnregisterServer) on a thread that has joined a COM
// apartment. "/s" keeps it silent; without it one line reports the outcome on standard
// output. Exit codes: 0 done, 1 bad arguments, 2 COM cannot be initialised, 3 the module
// cannot be loaded, 4 it lacks the entry point, 5 the entry point failed. When the environment variable DVDSUITE_REGSVR32_LOG names a file, each run
// appends its arguments there, one per line, then a blank line.
#pragma once

#include "platform/base/types.h"

namespace plat {
// Puts Regsvr32.exe into the system folder (GetSystemDirectory) when it is not there yet:
// a link to the stand-in program built beside this library. FALSE when the stand-in is
// missing or the link cannot be made.
BOOL EnsureSystemRegsvr32();
}  // namespace plat
