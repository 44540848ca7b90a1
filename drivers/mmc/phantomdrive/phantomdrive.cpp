// phantomdrive stand-in: the alias table of rebadged drives, with the rows known so far,
// until the full table lands. FakeGetName (ordinal 4) names the real drive behind a rebadged
// vendor and product; FakeGetCount and FakeGetDrive derive model records for the recording
// library.
#include <cstring>

#include "platform/kernel/module_descriptor.h"

namespace {

struct DriveAliasEntry {
    char aliasVendor[9];
    char aliasProduct[17];
    char realVendor[9];
    char realProduct[17];
    unsigned listed;
};

const DriveAliasEntry kAliases[] = {
    {"HP", "CD-Writer+ 8200 ", "SONY", "CD-RW  CRX120E", 1},
    {"PHILIPS", "CDD4851 CD-R/RW ", "IDE-CD", "R/RW 12x8x32", 1},
    {"        ", "DVDRW 1004IM    ", "DVDRW", "IDE1004", 1},
    {"MATSHITA", "DVD-R   UJ-857", "MATSHITA", "UJ-857F", 1},
    {"MATSHITA", "BD-MLT LF-PB271", "MATSHITA", "BD-MLT SW-5583", 0},
    {"hp", "DVD RW AD-7561S", "Optiarc", "DVD RW AD-7560A", 1},
    {"TEAC", "DV-W28EAT      ", "TEAC", "DV-W28EA", 0},
    {"hp", "DVD A  DH16AAL", "ATAPI", "DVD A  DH16AAS", 1},
};
constexpr int kAliasCount = sizeof(kAliases) / sizeof(kAliases[0]);

// The record layout the recording library shares with this module (364 bytes).
constexpr size_t kRecordSize = 364;
constexpr size_t kPathOffset = 0, kPathSize = 270;
constexpr size_t kVendorOffset = 270, kProductOffset = 279;
constexpr size_t kWordsOffset = 296, kMediaOffset = 312, kMediaSize = 48, kClassOffset = 360;

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The table pair begins the other pair: vendor without regard to ASCII case, product exactly.
bool MatchName(const char* tableVendor, const char* vendor, const char* tableProduct, const char* product) {
    size_t n = std::strlen(tableVendor);
    if (std::strlen(vendor) < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Upper(tableVendor[i]) != Upper(vendor[i])) return false;
    size_t m = std::strlen(tableProduct);
    return std::strlen(product) >= m && std::memcmp(tableProduct, product, m) == 0;
}

}  // namespace

int WEP(int) { return 1; }

int FakeGetCount() { return kAliasCount; }

int FakeGetDrive(int row, unsigned char* out, const unsigned char* loaded, unsigned count) {
    if (!out) return 0;
    std::memset(out, 0, kRecordSize);
    if (row < 0 || row >= kAliasCount || !loaded) return 0;
    const DriveAliasEntry& e = kAliases[row];
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* r = loaded + i * kRecordSize;
        char vendor[9] = {}, product[17] = {};
        std::memcpy(vendor, r + kVendorOffset, 8);
        std::memcpy(product, r + kProductOffset, 16);
        if (!MatchName(e.realVendor, vendor, e.realProduct, product)) continue;
        std::memcpy(out + kPathOffset, r + kPathOffset, kPathSize);
        std::memcpy(out + kVendorOffset, e.aliasVendor, std::strlen(e.aliasVendor));
        std::memcpy(out + kProductOffset, e.aliasProduct, std::strlen(e.aliasProduct));
        std::memcpy(out + kWordsOffset, r + kWordsOffset, 16);
        if (e.listed == 0) {
            const int one = 1;
            std::memcpy(out + kWordsOffset + 12, &one, 4);
        }
        std::memcpy(out + kMediaOffset, r + kMediaOffset, kMediaSize);
        std::memcpy(out + kClassOffset, r + kClassOffset, 4);
        return 1;
    }
    return 0;
}

int FakeGetName(const char* vendor, const char* product, char* outVendor, char* outProduct) {
    if (outVendor) outVendor[0] = '\0';
    if (outProduct) outProduct[0] = '\0';
    if (!vendor || !product || !outVendor || !outProduct) return 0;
    for (const DriveAliasEntry& e : kAliases) {
        if (!MatchName(e.aliasVendor, vendor, e.aliasProduct, product)) continue;
        std::strcpy(outVendor, e.realVendor);
        std::memset(outProduct, ' ', 16);
        std::memcpy(outProduct, e.realProduct, std::strlen(e.realProduct));
        outProduct[16] = '\0';
        return 1;
    }
    return 0;
}

DVDSUITE_EXPORTS(
    DVDSUITE_EXPORT(1, WEP),
    DVDSUITE_EXPORT(2, FakeGetCount),
    DVDSUITE_EXPORT(3, FakeGetDrive),
    DVDSUITE_EXPORT(4, FakeGetName));
