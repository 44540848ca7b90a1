// devservicecompat: the controller library over the service's shared-memory protocol. It
// exports what devservicectl exports, so it can be installed under that library's file
// name (libdevservicectl.so) and its callers load it unchanged.
#include <new>

#include "platform/kernel/module_descriptor.h"
#include "platform/resources/resource_table.h"
#include "service/compat/compatservicectrl.h"

extern "C" __attribute__((visibility("default"))) IQkSvcCtrl* CreateQkSvcCtrl() {
    return new (std::nothrow) CCompatServiceCtrl;
}

extern "C" __attribute__((visibility("default"))) void DeleteQkSvcCtrl(IQkSvcCtrl* controller) {
    if (!controller) return;
    IObject* object = static_cast<CCompatServiceCtrl*>(controller);
    delete object;
}

DVDSUITE_EXPORTS(DVDSUITE_EXPORT(1, CreateQkSvcCtrl), DVDSUITE_EXPORT(2, DeleteQkSvcCtrl));

namespace {
// The version information by which callers tell this library from devservicectl when it is
// installed under that library's name.
constexpr plat::res::VersionInfo kVersion = {
    .fileVersion = {9, 0, 0, 0},
    .productVersion = {9, 0, 0, 0},
    .fileDescription = "Device-access service controller (shared memory)",
    .fileVersionText = "9, 0, 0, 0",
    .internalName = kCompatControllerName,
    .originalFilename = "devservicecompat.dll",
    .productVersionText = "9, 0, 0, 0",
};
}  // namespace

DVDSUITE_RESOURCES(.version = &kVersion);
