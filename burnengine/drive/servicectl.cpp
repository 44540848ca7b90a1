/*
 * Loads the service controller library from beside the recording library, creates a controller
 * through its exports and hands both back in one handle. The handle owns module and controller
 * together, so a successful load must be paired with an unload. The running check does this within
 * one call and keeps nothing loaded.
 */
#include "burnengine/drive/servicectl.h"

#include "burnengine/drive/devaccess.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Whether the loaded controller library names itself devservicecompat in its version
// information.
bool IsCompatController(HMODULE module) {
    char path[4096] = {};
    // A return equal to the buffer size means the path was cut off, so it counts as failure.
    const DWORD n = GetModuleFileNameA(module, path, sizeof path);
    if (n == 0 || n >= sizeof path) return false;
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &unused);
    if (!size) return false;
    std::vector<BYTE> block(size);
    if (!GetFileVersionInfoA(path, 0, size, block.data())) return false;
    WORD* translation = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<LPVOID*>(&translation),
                        &length) ||
        length < 4)
        return false;
    // The key is built from the first language and code page pair: 0x0409 and 0x04B0 give
    // "\StringFileInfo\040904b0\InternalName".
    char key[64];
    std::snprintf(key, sizeof key, "\\StringFileInfo\\%04x%04x\\InternalName", translation[0], translation[1]);
    char* name = nullptr;
    if (!VerQueryValueA(block.data(), key, reinterpret_cast<LPVOID*>(&name), &length) || !name) return false;
    return std::strcmp(name, kCompatControllerName) == 0;
}

}  // namespace

bool LoadServiceCtrl(HMODULE libraryModule, ServiceCtrlHandle* out) {
    *out = ServiceCtrlHandle{};
    HMODULE module = LoadLibraryA(ModuleSibling(libraryModule, "devservicectl.dll").c_str());
    if (!module) return false;
    auto create = reinterpret_cast<CreateQkSvcCtrlFunc>(GetProcAddress(module, "CreateQkSvcCtrl"));
    auto destroy = reinterpret_cast<DeleteQkSvcCtrlFunc>(GetProcAddress(module, "DeleteQkSvcCtrl"));
    // Creation is tried only when both exports exist, since a controller without its delete
    // function could not be released.
    IQkSvcCtrl* controller = create && destroy ? create() : nullptr;
    if (!controller) {
        FreeLibrary(module);
        return false;
    }
    out->module = module;
    out->controller = controller;
    out->destroy = destroy;
    out->compat = IsCompatController(module);
    return true;
}

void UnloadServiceCtrl(ServiceCtrlHandle* handle) {
    // The controller goes first: its delete function lies in the module that is freed next.
    if (handle->controller && handle->destroy) handle->destroy(handle->controller);
    if (handle->module) FreeLibrary(handle->module);
    *handle = ServiceCtrlHandle{};
}

BOOL IsDevServiceRunning(HMODULE libraryModule) {
    ServiceCtrlHandle handle;
    if (!LoadServiceCtrl(libraryModule, &handle)) return FALSE;
    BOOL running = handle.controller->IsServiceRunning() == 1 ? TRUE : FALSE;
    UnloadServiceCtrl(&handle);
    return running;
}
