// The alias library through the module loader, as its callers bind it: FakeGetName by
// ordinal 4 (the drivers), FakeGetCount and FakeGetDrive by name (the recording library);
// name matching, the model records it builds and its version block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "drivers/legacy/phantomdrive/phantomdrive.h"
#include "platform/kernel/module.h"
#include "platform/resources/resources.h"

namespace {

class Phantom : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA(PHANTOMDRIVE_PLUGIN);
        ASSERT_NE(module_, nullptr);
        getCount_ = reinterpret_cast<FakeGetCountProc>(GetProcAddress(module_, "FakeGetCount"));
        getDrive_ = reinterpret_cast<FakeGetDriveProc>(GetProcAddress(module_, "FakeGetDrive"));
        getName_ = reinterpret_cast<FakeGetNameProc>(GetProcAddress(module_, MAKEINTRESOURCEA(4)));
        ASSERT_TRUE(getCount_ && getDrive_ && getName_);
    }
    void TearDown() override {
        if (module_) FreeLibrary(module_);
    }
    // FakeGetName into buffers pre-filled with a marker byte.
    int Name(const char* vendor, const char* product, std::string& outVendor, std::string& outProduct) {
        char v[32], p[32];
        std::memset(v, 'x', sizeof(v));
        std::memset(p, 'x', sizeof(p));
        const int r = getName_(vendor, product, v, p);
        outVendor.assign(v, strnlen(v, sizeof(v)));
        outProduct.assign(p, strnlen(p, sizeof(p)));
        return r;
    }

    HMODULE module_ = nullptr;
    FakeGetCountProc getCount_ = nullptr;
    FakeGetDriveProc getDrive_ = nullptr;
    FakeGetNameProc getName_ = nullptr;
};

// A 364-byte model record as the recording library holds it.
struct Record {
    unsigned char bytes[364] = {};
    Record(const char* path, const char* vendor, const char* product, int w1, int w2, int w3, int w4,
           const char* media, int cls) {
        std::strcpy(reinterpret_cast<char*>(bytes), path);
        std::strcpy(reinterpret_cast<char*>(bytes + 270), vendor);
        std::strcpy(reinterpret_cast<char*>(bytes + 279), product);
        const int words[4] = {w1, w2, w3, w4};
        std::memcpy(bytes + 296, words, 16);
        std::strcpy(reinterpret_cast<char*>(bytes + 312), media);
        std::memcpy(bytes + 360, &cls, 4);
    }
};

int Word(const unsigned char* r, size_t offset) {
    int v;
    std::memcpy(&v, r + offset, 4);
    return v;
}
std::string Text(const unsigned char* r, size_t offset) { return reinterpret_cast<const char*>(r + offset); }

// Index of the carried row whose alias pair is this one.
int RowOf(FakeGetDriveProc getDrive, int count, const char* vendor, const char* product, const Record& real) {
    unsigned char out[364];
    for (int i = 0; i < count; ++i)
        if (getDrive(i, out, real.bytes, 1) == 1 && Text(out, 270) == vendor && Text(out, 279) == product) return i;
    return -1;
}

TEST_F(Phantom, ExportsByFixedOrdinalAndName) {
    const struct {
        WORD ordinal;
        const char* name;
    } exports[] = {{1, "WEP"}, {2, "FakeGetCount"}, {3, "FakeGetDrive"}, {4, "FakeGetName"}};
    for (const auto& e : exports) {
        FARPROC byName = GetProcAddress(module_, e.name);
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(byName, GetProcAddress(module_, MAKEINTRESOURCEA(e.ordinal))) << e.name;
    }
    auto wep = reinterpret_cast<int (*)(int)>(GetProcAddress(module_, "WEP"));
    EXPECT_EQ(wep(0), 1);
    EXPECT_EQ(wep(12345), 1);
    // The rows carried: the eight telling rows and the 47 hidden ones (two are both).
    EXPECT_EQ(getCount_(), 53);
}

TEST_F(Phantom, NameLookupFollowsVendorCaseAndProductPrefix) {
    struct Case {
        const char* vendor;
        const char* product;
        int result;
        const char* realVendor;
        const char* realProduct;
    };
    const Case cases[] = {
        // Vendor case does not matter; the table's trailing blank takes part.
        {"hp      ", "CD-Writer+ 8200 ", 1, "SONY", "CD-RW  CRX120E  "},
        {"HP      ", "CD-Writer+ 8200 ", 1, "SONY", "CD-RW  CRX120E  "},
        {"Hp", "CD-Writer+ 8200 ", 1, "SONY", "CD-RW  CRX120E  "},
        {"hp      ", "CD-Writer+ 8200", 0, "", ""},
        {"HP      ", "cd-writer+ 8200 ", 0, "", ""},  // product case matters
        {"H       ", "CD-Writer+ 8200 ", 0, "", ""},  // vendor shorter than the table's
        // A shorter table product answers every product that begins with it.
        {"TEAC    ", "DW-224E-D", 1, "TEAC", "DW-224E-V       "},
        {"TEAC    ", "DW-224E-DX  rev", 1, "TEAC", "DW-224E-V       "},
        {"teac", "DW-224E-Z       ", 1, "TEAC", "DW-224E-V       "},
        {"TEAC    ", "DW-224E-R       ", 0, "", ""},  // no such alias
        {"TEAC    ", "DV-W28EAT      ", 1, "TEAC", "DV-W28EA        "},
        {"TEAC    ", "DV-W28EAT", 0, "", ""},
        // Eight blanks are a vendor like any other.
        {"        ", "DVDRW 1004IM    ", 1, "DVDRW", "IDE1004         "},
        {"", "DVDRW 1004IM    ", 0, "", ""},
        // The earlier, shorter row wins over the later ones it begins.
        {"QSI     ", "DVD RW SDW-088I ", 1, "Optiarc", "DVD RW AD-7580A "},
        {"MATSHITA", "DVD-R   UJ-857  ", 1, "MATSHITA", "UJ-857F         "},
        {"hp      ", "DVD A  DH16AAL  ", 1, "ATAPI", "DVD A  DH16AAS  "},
        {"SONY    ", "CD-RW  CRX120E  ", 0, "", ""},  // a real model is no alias
    };
    for (const Case& c : cases) {
        std::string v, p;
        EXPECT_EQ(Name(c.vendor, c.product, v, p), c.result) << c.vendor << "/" << c.product;
        EXPECT_EQ(v, c.realVendor) << c.product;
        EXPECT_EQ(p, c.realProduct) << c.product;
        if (c.result) {
            EXPECT_EQ(p.size(), 16u);
        }
    }
    char v[16] = "x", p[32] = "x";
    EXPECT_EQ(getName_(nullptr, "CD-Writer+ 8200 ", v, p), 0);
    EXPECT_EQ(v[0], '\0');
    EXPECT_EQ(p[0], '\0');
}

TEST_F(Phantom, VendorWorkCopiesAreBounded) {
    // A vendor text far longer than any INQUIRY field still compares by its beginning.
    const std::string longVendor = "hP" + std::string(600, 'z');
    std::string v, p;
    EXPECT_EQ(Name(longVendor.c_str(), "CD-Writer+ 8200 ", v, p), 1);
    EXPECT_EQ(v, "SONY");
    // Only ASCII letters fold: a byte above 7Fh stays itself.
    EXPECT_EQ(Name("h\xd0", "CD-Writer+ 8200 ", v, p), 0);
}

TEST_F(Phantom, DriveRecordsFromTheFirstLoadedMatch) {
    const int count = getCount_();
    const Record sony("C:\\drv\\cd.drv", "SONY", "CD-RW  CRX120E  ", 11, 22, 33, 0, "CD-R/RW", 1);
    // Row 0: listed, so the fourth word is copied as it is; every other field as described.
    unsigned char out[364];
    std::memset(out, 0xAA, sizeof(out));
    ASSERT_EQ(getDrive_(0, out, sony.bytes, 1), 1);
    EXPECT_EQ(Text(out, 0), "C:\\drv\\cd.drv");
    EXPECT_EQ(Text(out, 270), "HP");
    EXPECT_EQ(Text(out, 279), "CD-Writer+ 8200 ");
    EXPECT_EQ(Word(out, 296), 11);
    EXPECT_EQ(Word(out, 300), 22);
    EXPECT_EQ(Word(out, 304), 33);
    EXPECT_EQ(Word(out, 308), 0);
    EXPECT_EQ(Text(out, 312), "CD-R/RW");
    EXPECT_EQ(Word(out, 360), 1);
    // Bytes behind the texts are zero.
    for (size_t i = 2; i < 9; ++i) EXPECT_EQ(out[270 + i], 0) << i;
    for (size_t i = 20; i < 270; ++i) ASSERT_EQ(out[i], 0) << i;

    // No loaded model, a count of 0, a row out of range: 0 and an all-zero record.
    const unsigned char zero[364] = {};
    for (int row : {0, 1, -1, count, 100000}) {
        std::memset(out, 0xAA, sizeof(out));
        EXPECT_EQ(getDrive_(row, out, sony.bytes, row == 0 ? 0 : 1), 0) << row;
        EXPECT_EQ(std::memcmp(out, zero, sizeof(out)), 0) << row;
    }

    // Two loaded records whose products both begin with the row's real product: the
    // lower index is copied; a hidden row forces the fourth word to 1.
    unsigned char two[2 * 364];
    const Record first("C:\\drv\\a.drv", "Optiarc", "DVD RW AD-7580A ", 1, 2, 3, 0, "A", 5);
    const Record second("C:\\drv\\b.drv", "OPTIARC", "DVD RW AD-7580A2", 4, 5, 6, 7, "B", 6);
    std::memcpy(two, second.bytes, 364);
    std::memcpy(two + 364, first.bytes, 364);
    const int hidden = RowOf(getDrive_, count, "Optiarc", "DVD RW AD-7583A", first);
    ASSERT_GE(hidden, 0);
    ASSERT_EQ(getDrive_(hidden, out, two, 2), 1);
    EXPECT_EQ(Text(out, 0), "C:\\drv\\b.drv");
    EXPECT_EQ(Word(out, 296), 4);
    EXPECT_EQ(Word(out, 308), 1);
    std::memcpy(two, first.bytes, 364);
    ASSERT_EQ(getDrive_(hidden, out, two, 2), 1);
    EXPECT_EQ(Text(out, 0), "C:\\drv\\a.drv");
    EXPECT_EQ(Word(out, 304), 3);
    EXPECT_EQ(Word(out, 308), 1);  // forced even though the real model's word is 0
    EXPECT_EQ(Text(out, 312), "A");
    EXPECT_EQ(Word(out, 360), 5);
}

TEST_F(Phantom, TableRowsAreWellFormed) {
    // Against records of every real model the rows name, each row builds a record whose
    // alias texts keep their sizes; 47 rows are hidden models.
    const int count = getCount_();
    int hiddenRows = 0;
    // Hidden rows counted from the records built against every real model the table uses.
    const Record reals[] = {
        {"p", "SONY", "CD-RW  CRX120E", 0, 0, 0, 0, "", 0},      {"p", "IDE-CD", "R/RW 12x8x32", 0, 0, 0, 0, "", 0},
        {"p", "DVDRW", "IDE1004", 0, 0, 0, 0, "", 0},           {"p", "MATSHITA", "UJ-857F", 0, 0, 0, 0, "", 0},
        {"p", "MATSHITA", "DVD-RAM UJ-852S", 0, 0, 0, 0, "", 0}, {"p", "MATSHITA", "DVD-RAM VW-BN1-1", 0, 0, 0, 0, "", 0},
        {"p", "MATSHITA", "BD-MLT SW-5583", 0, 0, 0, 0, "", 0}, {"p", "Optiarc", "DVD RW AD-5170A", 0, 0, 0, 0, "", 0},
        {"p", "Optiarc", "DVD RW AD-7170A", 0, 0, 0, 0, "", 0}, {"p", "Optiarc", "DVD RW AD-7560A", 0, 0, 0, 0, "", 0},
        {"p", "Optiarc", "DVD RW AD-7580A", 0, 0, 0, 0, "", 0}, {"p", "TEAC", "DV-W28EA", 0, 0, 0, 0, "", 0},
        {"p", "TEAC", "DW-224E-V", 0, 0, 0, 0, "", 0},          {"p", "ATAPI", "DVD A  DH16AAS", 0, 0, 0, 0, "", 0},
    };
    unsigned char all[sizeof(reals) / sizeof(reals[0]) * 364];
    for (size_t k = 0; k < sizeof(reals) / sizeof(reals[0]); ++k) std::memcpy(all + k * 364, reals[k].bytes, 364);
    for (int i = 0; i < count; ++i) {
        unsigned char out[364];
        ASSERT_EQ(getDrive_(i, out, all, sizeof(reals) / sizeof(reals[0])), 1) << i;
        const std::string vendor = Text(out, 270), product = Text(out, 279);
        EXPECT_GE(vendor.size(), 2u) << i;
        EXPECT_LE(vendor.size(), 8u) << i;
        EXPECT_GE(product.size(), 9u) << i;
        EXPECT_LE(product.size(), 16u) << i;
        if (Word(out, 308) == 1) ++hiddenRows;
    }
    EXPECT_EQ(hiddenRows, 47);
}

TEST_F(Phantom, VersionBlock) {
    char path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameA(module_, path, MAX_PATH), 0u);
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &handle);
    ASSERT_GT(size, 0u);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));
    const struct {
        const char* key;
        const char* value;
    } values[] = {{"FileVersion", "9, 4, 8, 3"},         {"ProductVersion", "9, 4, 8, 3"},
                  {"FileDescription", "CDR(W) Driver"},  {"Comments", "CDR Recording software"},
                  {"InternalName", "phantomdrive"},      {"OriginalFilename", "phantomdrive.DLL"}};
    for (const auto& v : values) {
        void* text = nullptr;
        UINT length = 0;
        const std::string key = std::string("\\StringFileInfo\\041103a4\\") + v.key;
        ASSERT_TRUE(VerQueryValueA(block.data(), key.c_str(), &text, &length)) << v.key;
        EXPECT_STREQ(static_cast<const char*>(text), v.value);
    }
}

}  // namespace
