// The recording library's driver registry reading VLPROOF.INI, the list of drive models that
// takes the place of the drivers' own tables: the input is the file beside the library, read
// by the recorder registry into its model table; every model row
// must name one of the two drivers beside the library, keep its names within their fields,
// and be reachable by number, the table never growing past its size.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "burnengine/drive/driverregistry.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string g_folder;

void CheckTable(const CDriverRegistry& registry) {
    const DWORD count = registry.ModelCount();
    if (count > kMaxDriveModels) __builtin_trap();
    const std::string scsi = g_folder + "VLSCSI.DLL", atapi = g_folder + "VLATAPI.DLL";
    for (DWORD n = 1; n <= count; ++n) {
        DriveModelRecord model;
        if (registry.GetModel(n, &model) != 0) __builtin_trap();
        if (::strnlen(model.vendor, sizeof model.vendor) > 8 || ::strnlen(model.product, sizeof model.product) > 16)
            __builtin_trap();
        const std::string path(model.driverPath, ::strnlen(model.driverPath, sizeof model.driverPath));
        // The generic row when the file names no count at all.
        if (path != scsi && path != atapi && !(model.caps3 & kCapsGenericModel)) __builtin_trap();
    }
    DriveModelRecord past;
    if (registry.GetModel(count + 1, &past) != kErrRegistryRange) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The library folder is the fuzz root: no drivers, no alias library, no ASPI module
    // beside the "library", so only the file decides the table.
    g_folder = fuzz::Root() + "/";
    // The device bus the registry attaches finds no drives: no Linux devices, no plug-ins.
    FILE* f = std::fopen((g_folder + "scsi.ini").c_str(), "wb");
    if (!f) std::abort();
    std::fputs("[Options]\nLinuxDevices=0\n", f);
    std::fclose(f);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput(data, size, "VLPROOF.INI");
    // The table is built once (attaching the device bus costs far more than the file); each
    // input is then read over the table the one before left.
    static CDriverRegistry* registry = [] {
        auto* r = new CDriverRegistry(nullptr, FALSE);
        r->SetLibraryFolder(g_folder);
        if (r->EnumerateDrivers() != 0) std::abort();
        return r;
    }();
    registry->LoadProofList();
    CheckTable(*registry);
    return 0;
}
