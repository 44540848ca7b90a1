// Compiled into every module by project_add_module / project_module_descriptor
// (cmake/Module.cmake): defines the module's descriptor function. The module's export and
// resource tables are referenced weakly, so a module that defines neither still gets a
// descriptor (with null tables).
#include "platform/kernel/module_descriptor.h"

extern "C" __attribute__((weak, visibility("hidden"))) const plat::ModuleExportTable
    dvdsuite_module_exports;
extern "C" __attribute__((weak, visibility("hidden"))) const plat::res::ResourceTable
    dvdsuite_module_resources;

#ifndef DVDSUITE_ASSETS_DIR
#define DVDSUITE_ASSETS_DIR ""
#endif

extern "C" __attribute__((visibility("default"), used)) const plat::ModuleDescriptor*
DvdSuiteModuleDescriptor() {
    static const plat::ModuleDescriptor descriptor = {
        plat::kModuleDescriptorMagic, plat::kModuleDescriptorVersion,
        &dvdsuite_module_exports, &dvdsuite_module_resources, DVDSUITE_ASSETS_DIR};
    return &descriptor;
}
