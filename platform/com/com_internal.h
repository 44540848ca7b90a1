// Shared between the parts of the COM library; not for other modules.
#pragma once

#include "platform/com/com.h"

namespace plat {

bool ComInitializedOnThread();

// The creation function of a class this layer implements itself, or null.
ComCreateFunction BuiltInClass(REFCLSID clsid);

// The class object of an in-process server registered for the class.
HRESULT GetServerClassObject(REFCLSID clsid, REFIID riid, void** ppv);

// Unloads servers whose DllCanUnloadNow answers S_OK.
void FreeUnusedServers();

}  // namespace plat
