// Built against the CDDB client's public header and the library alone. Callers bind the
// exports by ordinal: the library's module descriptor gives the address of ordinal 8, which
// is called through the header's type for it.
#include "cddb/cddbclient.h"

#include <cstdio>
#include <cstring>

#include "platform/kernel/module_descriptor.h"

extern "C" const plat::ModuleDescriptor* DvdSuiteModuleDescriptor();

int main() {
    const plat::ModuleDescriptor* module = DvdSuiteModuleDescriptor();
    if (!module || module->magic != plat::kModuleDescriptorMagic || !module->exports) {
        std::printf("cddbclient: no module descriptor\n");
        return 1;
    }
    PFN_QKCDDBType type = nullptr;
    for (size_t i = 0; i < module->exports->count; ++i) {
        const plat::ModuleExport& row = module->exports->rows[i];
        if (row.ordinal == 8 && row.name && std::strcmp(row.name, "QKCDDBType") == 0)
            type = reinterpret_cast<PFN_QKCDDBType>(row.address());
    }
    const int answer = type ? type() : -1;
    std::printf("cddbclient: %s (type %d)\n", answer == 2 ? "ok" : "unexpected values", answer);
    return answer == 2 ? 0 : 1;
}
