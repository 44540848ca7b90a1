#include "burnengine/drive/servicectl.h"

#include "burnengine/drive/devaccess.h"
#include "platform/kernel/module.h"

bool LoadServiceCtrl(HMODULE libraryModule, ServiceCtrlHandle* out) {
    *out = ServiceCtrlHandle{};
    HMODULE module = LoadLibraryA(ModuleSibling(libraryModule, "devservicectl.dll").c_str());
    if (!module) return false;
    auto create = reinterpret_cast<CreateQkSvcCtrlFunc>(GetProcAddress(module, "CreateQkSvcCtrl"));
    auto destroy = reinterpret_cast<DeleteQkSvcCtrlFunc>(GetProcAddress(module, "DeleteQkSvcCtrl"));
    IQkSvcCtrl* controller = create && destroy ? create() : nullptr;
    if (!controller) {
        FreeLibrary(module);
        return false;
    }
    out->module = module;
    out->controller = controller;
    out->destroy = destroy;
    return true;
}

void UnloadServiceCtrl(ServiceCtrlHandle* handle) {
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
