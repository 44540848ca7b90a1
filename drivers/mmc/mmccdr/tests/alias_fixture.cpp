// A stand-in alias module for mmccdr's tests: FakeGetName (ordinal 4) names the real model
// behind a few rebadged names of this build's writers, in the alias table's manner (vendor
// prefix without regard to case, product prefix exactly; the real product blank-padded to
// 16 characters).
#include <cstring>

#include "platform/kernel/module_descriptor.h"

namespace {

struct Alias {
    const char* vendor;
    const char* product;
    const char* realVendor;
    const char* realProduct;
};

const Alias kAliases[] = {
    {"ACME", "BURNER BP4 ", "SANYO", "CRD-BP4"},
    {"ACME", "QUAD 4420", "RICOH", "CDRW4420 "},
    {"ACME", "GHOST 1", "NOBODY", "NOT A ROW"},
};

bool Begins(const char* table, const char* text, bool anyCase) {
    for (size_t i = 0; table[i]; ++i) {
        char a = table[i], b = text[i];
        if (!b) return false;
        if (anyCase) {
            if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
            if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
        }
        if (a != b) return false;
    }
    return true;
}

}  // namespace

int WEP(int) { return 1; }

int FakeGetName(const char* vendor, const char* product, char* outVendor, char* outProduct) {
    if (!vendor || !product || !outVendor || !outProduct) return 0;
    outVendor[0] = outProduct[0] = '\0';
    for (const Alias& a : kAliases) {
        if (!Begins(a.vendor, vendor, true) || !Begins(a.product, product, false)) continue;
        std::strcpy(outVendor, a.realVendor);
        std::memset(outProduct, ' ', 16);
        std::memcpy(outProduct, a.realProduct, std::strlen(a.realProduct));
        outProduct[16] = '\0';
        return 1;
    }
    return 0;
}

DVDSUITE_EXPORTS(DVDSUITE_EXPORT(1, WEP), DVDSUITE_EXPORT(4, FakeGetName));
