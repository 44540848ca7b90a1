// Calls an export of an in-process server that takes nothing and answers an HRESULT
// (DllRegisterServer, DllUnregisterServer), loading the module for the call and freeing it
// after: what tests and benchmarks do to register the components they use.
#pragma once

#include <cstdlib>

#include "platform/kernel/module.h"

namespace testing_support {

inline HRESULT CallServerExport(const char* module, const char* name) {
    HMODULE loaded = LoadLibraryA(module);
    if (!loaded) return E_FAIL;
    auto entry = reinterpret_cast<HRESULT (*)()>(GetProcAddress(loaded, name));
    const HRESULT hr = entry ? entry() : E_FAIL;
    FreeLibrary(loaded);
    return hr;
}

// The server a benchmark registers: COMSERVER from the environment when set, else the
// build's own.
inline const char* ServerModule(const char* builtIn) {
    const char* chosen = std::getenv("COMSERVER");
    return chosen && *chosen ? chosen : builtIn;
}

}  // namespace testing_support
