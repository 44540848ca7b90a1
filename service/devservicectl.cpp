// devservicectl: the controller library of the device-access service. Two exports make
// and destroy the controller; everything else goes through its virtual operations. The
// settings are read once, when the library is loaded, from the host program's folder.
#include <new>
#include <string>

#include "platform/kernel/fileapi.h"
#include "platform/kernel/module.h"
#include "platform/kernel/module_descriptor.h"
#include "service/kethservicectrl.h"

namespace {

std::string HostProgramFolder() {
    char path[MAX_PATH * 4] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, n);
    const size_t cut = folder.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
}

std::string TempFolder() {
    char path[MAX_PATH * 4] = {};
    const DWORD n = GetTempPathA(sizeof path, path);
    return n && n < sizeof path ? std::string(path, n) : std::string();
}

__attribute__((constructor)) void LoadSettings() {
    devsvc::ApplyControllerSettings(devsvc::ReadControllerSettings(HostProgramFolder(), TempFolder()));
    devsvc::CDriveInfoMng::Instance();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) IQkSvcCtrl* CreateQkSvcCtrl() {
    return new (std::nothrow) devsvc::CKethServiceCtrl;
}

extern "C" __attribute__((visibility("default"))) void DeleteQkSvcCtrl(IQkSvcCtrl* controller) {
    if (!controller) return;
    IObject* object = static_cast<devsvc::CKethServiceCtrl*>(controller);
    delete object;
}

DVDSUITE_EXPORTS(DVDSUITE_EXPORT(1, CreateQkSvcCtrl), DVDSUITE_EXPORT(2, DeleteQkSvcCtrl));
