// phantomdrive: the alias table of rebadged recorders. A rebadged drive reports a brand and
// model name of its own in its INQUIRY data but is, inside, a model that one of the drive
// drivers knows. The recording library asks FakeGetCount and FakeGetDrive to add one model
// record per alias whose real model a driver serves; the MMC drivers with model tables ask
// FakeGetName (ordinal 4) for the real name behind an INQUIRY pair they do not know.
//
// The table carries the rows known so far, in their order; both look-ups take the first
// match, so a row's place matters. The library keeps no state: every export only reads the
// constant table and writes the caller's buffers.
#include <cstddef>
#include <cstring>

#include "platform/kernel/module_descriptor.h"
#include "drivers/legacy/phantomdrive/phantomdrive.h"

namespace {

#pragma pack(push, 1)
struct DriveAliasEntry {
    char aliasVendor[9];    // vendor the rebadged drive reports, at most 8 characters
    char aliasProduct[17];  // its product; trailing blanks are part of the text
    char realVendor[9];     // vendor of the model a driver knows
    char realProduct[17];   // product of that model
    unsigned listed;        // 0: the alias record is a hidden model (fourth word forced to 1)
};
#pragma pack(pop)
static_assert(sizeof(DriveAliasEntry) == 56, "alias rows are 56 bytes");
static_assert(offsetof(DriveAliasEntry, aliasProduct) == 9 && offsetof(DriveAliasEntry, realVendor) == 26 &&
                  offsetof(DriveAliasEntry, realProduct) == 35 && offsetof(DriveAliasEntry, listed) == 52,
              "alias row layout");

// In table order. Rows padded to 16 characters match that exact INQUIRY product; shorter
// ones match every product that begins with them.
const DriveAliasEntry kAliases[] = {
    {"HP", "CD-Writer+ 8200 ", "SONY", "CD-RW  CRX120E", 1},
    {"PHILIPS", "CDD4851 CD-R/RW ", "IDE-CD", "R/RW 12x8x32", 1},
    {"        ", "DVDRW 1004IM    ", "DVDRW", "IDE1004", 1},
    {"MATSHITA", "DVD-R   UJ-857", "MATSHITA", "UJ-857F", 1},
    {"MATSHITA", "DVD-RAM UJ862PC", "MATSHITA", "DVD-RAM UJ-852S", 0},
    {"MATSHITA", "DVD-RAM VW-BN1-2", "MATSHITA", "DVD-RAM VW-BN1-1", 0},
    {"MATSHITA", "BD-MLT LF-PB271", "MATSHITA", "BD-MLT SW-5583", 0},
    {"Optiarc", "DVD RW AD-5170B", "Optiarc", "DVD RW AD-5170A", 0},
    {"SONY", "DVD RW AW-Q170B", "Optiarc", "DVD RW AD-5170A", 0},
    {"Optiarc", "DVD RW AD-5173B", "Optiarc", "DVD RW AD-5170A", 0},
    {"SONY", "DVD RW AW-Q173B", "Optiarc", "DVD RW AD-5170A", 0},
    {"Optiarc", "DVD RW AD-7170B", "Optiarc", "DVD RW AD-7170A", 0},
    {"SONY", "DVD RW AD-G170B", "Optiarc", "DVD RW AD-7170A", 0},
    {"Optiarc", "DVD RW AD-7173B", "Optiarc", "DVD RW AD-7170A", 0},
    {"SONY", "DVD RW AD-G173B", "Optiarc", "DVD RW AD-7170A", 0},
    {"hp", "DVD RW AD-7561S", "Optiarc", "DVD RW AD-7560A", 1},
    {"Optiarc", "DVD RW AD-7583A", "Optiarc", "DVD RW AD-7580A", 0},
    {"Optiarc", "DVD RW AD-7583S", "Optiarc", "DVD RW AD-7580A", 0},
    {"Optiarc", "DVD RW AD-7660S", "Optiarc", "DVD RW AD-7580A", 0},
    {"Optiarc", "DVD RW AD-7661S", "Optiarc", "DVD RW AD-7580A", 0},
    {"Optiarc", "DVD RW AD-7663S", "Optiarc", "DVD RW AD-7580A", 0},
    {"QSI", "DVD RW SDW-088", "Optiarc", "DVD RW AD-7580A", 0},
    {"QSI", "DVD RW SDW-088I", "Optiarc", "DVD RW AD-7580A", 0},
    {"QSI", "DVD RW SDW-088L", "Optiarc", "DVD RW AD-7580A", 0},
    {"QSI", "DVD RW SDW-088H", "Optiarc", "DVD RW AD-7580A", 0},
    {"QSI", "DVD RW SDW-088F", "Optiarc", "DVD RW AD-7580A", 0},
    {"QSI", "DVD RW SDW-088A", "Optiarc", "DVD RW AD-7580A", 0},
    {"QSI", "DVD RW TDW-082I", "Optiarc", "DVD RW AD-7580A", 0},
    {"QSI", "DVD RW TDW-082H", "Optiarc", "DVD RW AD-7580A", 0},
    {"QSI", "DVD RW TDW-082A", "Optiarc", "DVD RW AD-7580A", 0},
    {"TEAC", "DV-W28EAT      ", "TEAC", "DV-W28EA", 0},
    {"TEAC", "DW-224E-D", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-E", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-F", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-G", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-H", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-I", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-J", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-K", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-L", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-M", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-N", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-O", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-P", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-Q", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-S", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-T", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-U", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-W", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-X", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-Y", "TEAC", "DW-224E-V", 0},
    {"TEAC", "DW-224E-Z", "TEAC", "DW-224E-V", 0},
    {"hp", "DVD A  DH16AAL", "ATAPI", "DVD A  DH16AAS", 1},
};
constexpr int kAliasCount = static_cast<int>(sizeof(kAliases) / sizeof(kAliases[0]));

// The supported-model record shared with the recording library (364 bytes).
constexpr size_t kRecordSize = 364;
constexpr size_t kPathOffset = 0, kPathSize = 270;
constexpr size_t kVendorOffset = 270, kVendorSize = 9;
constexpr size_t kProductOffset = 279, kProductSize = 17;
constexpr size_t kWordsOffset = 296, kWordsSize = 16, kFourthWordOffset = 308;
constexpr size_t kMediaOffset = 312, kMediaSize = 48, kClassOffset = 360;

// Work copies of the texts for the case-blind comparison: ASCII letters upper-cased, every
// other byte kept, at most 255 characters taken.
constexpr size_t kWorkSize = 256;

void UpperCopy(char (&work)[kWorkSize], const char* text) {
    std::memset(work, 0, sizeof(work));
    for (size_t i = 0; i + 1 < kWorkSize && text[i] != '\0'; ++i) {
        const char c = text[i];
        work[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
}

}  // namespace

// The table pair (first) matches the other pair when the table vendor begins the other
// vendor without regard to ASCII case and the table product begins the other product
// exactly, trailing blanks included.
int FakeMatchName(const char* tableVendor, const char* vendor, const char* tableProduct, const char* product) {
    if (!tableVendor || !vendor || !tableProduct || !product) return 0;
    const size_t n = std::strlen(tableVendor);
    if (std::strncmp(tableVendor, vendor, n) != 0) {
        char a[kWorkSize], b[kWorkSize];
        UpperCopy(a, tableVendor);
        UpperCopy(b, vendor);
        if (n >= kWorkSize || std::strncmp(a, b, n) != 0) return 0;
    }
    const size_t m = std::strlen(tableProduct);
    return std::strncmp(tableProduct, product, m) == 0 ? 1 : 0;
}

// 1 + the index of the first loaded record whose vendor and product the row's real pair
// matches, or 0.
int FakeFindLoadedModel(int row, const unsigned char* loaded, unsigned count) {
    if (row < 0 || row >= kAliasCount || !loaded) return 0;
    const DriveAliasEntry& e = kAliases[row];
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* r = loaded + static_cast<size_t>(i) * kRecordSize;
        // The record's texts are NUL-terminated inside their fields; the copies make sure.
        char vendor[kVendorSize] = {}, product[kProductSize] = {};
        std::memcpy(vendor, r + kVendorOffset, kVendorSize - 1);
        std::memcpy(product, r + kProductOffset, kProductSize - 1);
        if (FakeMatchName(e.realVendor, vendor, e.realProduct, product)) return static_cast<int>(i) + 1;
    }
    return 0;
}

int WEP(int) { return 1; }

int FakeGetCount() { return kAliasCount; }

int FakeGetDrive(int row, unsigned char* out, const unsigned char* loaded, unsigned count) {
    if (!out) return 0;
    std::memset(out, 0, kRecordSize);
    const int found = FakeFindLoadedModel(row, loaded, count);
    if (found == 0) return 0;
    const DriveAliasEntry& e = kAliases[row];
    const unsigned char* r = loaded + static_cast<size_t>(found - 1) * kRecordSize;
    std::memcpy(out + kPathOffset, r + kPathOffset, kPathSize);
    std::memcpy(out + kVendorOffset, e.aliasVendor, std::strlen(e.aliasVendor));
    std::memcpy(out + kProductOffset, e.aliasProduct, std::strlen(e.aliasProduct));
    std::memcpy(out + kWordsOffset, r + kWordsOffset, kWordsSize);
    if (e.listed == 0) {
        const int hidden = 1;
        std::memcpy(out + kFourthWordOffset, &hidden, sizeof(hidden));
    }
    std::memcpy(out + kMediaOffset, r + kMediaOffset, kMediaSize);
    std::memcpy(out + kClassOffset, r + kClassOffset, 4);
    return 1;
}

int FakeGetName(const char* vendor, const char* product, char* outVendor, char* outProduct) {
    if (outVendor) outVendor[0] = '\0';
    if (outProduct) outProduct[0] = '\0';
    if (!vendor || !product || !outVendor || !outProduct) return 0;
    for (const DriveAliasEntry& e : kAliases) {
        if (!FakeMatchName(e.aliasVendor, vendor, e.aliasProduct, product)) continue;
        std::memcpy(outVendor, e.realVendor, std::strlen(e.realVendor) + 1);
        // INQUIRY form: 16 characters, blank-padded, then NUL.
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
