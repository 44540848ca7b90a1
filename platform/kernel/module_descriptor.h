// The module descriptor: the one C function every module of the suite (program, shared
// library, plug-in) exports to describe itself. It carries
//   - the ordinal table: ordinal -> export name and address, so GetProcAddress works by
//     ordinal and by name (C++ functions need not be extern "C" to be found by name);
//   - the resource table (string tables, bitmaps, dialogs, menus, accelerators, raw data,
//     version information; see platform/resources/resource_table.h);
//   - the assets folder of the checkout the module was built from, where bitmap files
//     named in the resource table are looked for after the module's own folder.
//
// A module gets its descriptor from the CMake helper project_add_module (cmake/Module.cmake),
// which compiles platform/kernel/module_descriptor.cpp into it. That file defines
// DvdSuiteModuleDescriptor() and picks up, by hidden weak references, the tables the
// module defines with DVDSUITE_EXPORTS(...) (below) and DVDSUITE_RESOURCES(...)
// (resource_table.h). Either may be left out; the tables are private to the module, so two
// modules never see each other's tables even though the names are the same.
//
// Writing the export table, in any one source file of the module:
//
//   #include "platform/kernel/module_descriptor.h"
//   DVDSUITE_EXPORTS(
//       DVDSUITE_EXPORT(2, QKOpen),
//       DVDSUITE_EXPORT(3, QKClose),
//       DVDSUITE_EXPORT_AS(4, "QKGetDLLVersion", GetVersionImpl));
//
// The functions named must be visible at that point. Ordinals must be unique and non-zero
// (checked at compile time).
#pragma once

#include <cstddef>

#include "platform/base/types.h"

namespace plat {

namespace res {
struct ResourceTable;
}

// The address of an export is produced by a tiny function per entry, so every table stays
// a constant expression (a cast from a function pointer to void* is not one).
typedef void* (*ModuleExportAddress)();

template <auto Entity>
void* ModuleExportAddressOf() {
    return reinterpret_cast<void*>(Entity);
}

struct ModuleExport {
    WORD ordinal;
    const char* name;  // may be null: exported by ordinal only
    ModuleExportAddress address;
};

struct ModuleExportTable {
    const ModuleExport* rows;
    size_t count;
};

template <size_t N>
constexpr bool ModuleExportOrdinalsValid(const ModuleExport (&rows)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (rows[i].ordinal == 0) return false;
        for (size_t j = i + 1; j < N; ++j)
            if (rows[i].ordinal == rows[j].ordinal) return false;
    }
    return true;
}

inline constexpr DWORD kModuleDescriptorMagic = 0x4D445644;  // "DVDM"
inline constexpr DWORD kModuleDescriptorVersion = 1;

struct ModuleDescriptor {
    DWORD magic;    // kModuleDescriptorMagic
    DWORD version;  // kModuleDescriptorVersion
    const ModuleExportTable* exports;      // null when the module defines none
    const res::ResourceTable* resources;   // null when the module defines none
    const char* assetsDir;                 // compile-time assets folder (UTF-8), may be ""
};

// The name of the descriptor function every module exports.
inline constexpr const char* kModuleDescriptorSymbol = "DvdSuiteModuleDescriptor";
typedef const ModuleDescriptor* (*ModuleDescriptorFunction)();

}  // namespace plat

// The module's own tables, private to it (hidden); module_descriptor.cpp refers to them weakly.
extern "C" __attribute__((visibility("hidden"))) const plat::ModuleExportTable
    dvdsuite_module_exports;

#define DVDSUITE_EXPORT(ordinal, function) \
    ::plat::ModuleExport { ordinal, #function, &::plat::ModuleExportAddressOf<&function> }
#define DVDSUITE_EXPORT_AS(ordinal, name, function) \
    ::plat::ModuleExport { ordinal, name, &::plat::ModuleExportAddressOf<&function> }
#define DVDSUITE_EXPORT_NONAME(ordinal, function) \
    ::plat::ModuleExport { ordinal, nullptr, &::plat::ModuleExportAddressOf<&function> }

#define DVDSUITE_EXPORTS(...)                                                            \
    static constexpr ::plat::ModuleExport dvdsuite_module_export_rows[] = {__VA_ARGS__}; \
    static_assert(::plat::ModuleExportOrdinalsValid(dvdsuite_module_export_rows),       \
                  "export ordinals must be unique and non-zero");                       \
    extern "C" const ::plat::ModuleExportTable dvdsuite_module_exports = {              \
        dvdsuite_module_export_rows,                                                     \
        sizeof(dvdsuite_module_export_rows) / sizeof(dvdsuite_module_export_rows[0])}
