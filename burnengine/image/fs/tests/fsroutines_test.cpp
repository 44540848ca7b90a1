// Support routines: sector forms, XA subheaders, dates and zone offsets, UTF-16 text,
// arithmetic, and the protected-disc marker.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "burnengine/image/fs/fsroutines.h"
#include "burnengine/image/fs/protectheader.h"

namespace {

TEST(FsRoutines, Arithmetic) {
    CFsRoutines r;
    EXPECT_EQ(r.RoundUp(4096, 2048), 4096u);
    EXPECT_EQ(r.RoundUp(4097, 2048), 6144u);
    EXPECT_EQ(r.RoundUp64(0x100000001ULL, 2048), 0x100000800ULL);
    EXPECT_EQ(r.Scale(4096, 2048, 2336), 2u * 2336);
    EXPECT_EQ(r.Divide(5, 0), 0u);
    EXPECT_EQ(r.IsDvdMinusProfile(0x15), 1);
    EXPECT_EQ(r.IsDvdMinusProfile(0x1B), 0);
}

TEST(FsRoutines, SectorFormsRoundTripAndPlaceTheData) {
    CFsRoutines r;
    for (DWORD mode : {16u, 17u}) {
        std::vector<BYTE> buf(3 * 2352, 0), original(3 * 2048);
        for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<BYTE>(i * 7 + mode);
        std::memcpy(buf.data(), original.data(), original.size());
        ASSERT_EQ(r.ConvertSectorForm(buf.data(), 3, mode, 2048, 2352), 1);
        const size_t at = mode == 16 ? 16 : 24;
        EXPECT_EQ(std::memcmp(buf.data() + 2352 + at, original.data() + 2048, 2048), 0) << mode;
        EXPECT_EQ(buf[2352 + at - 1], 0);
        ASSERT_EQ(r.ConvertSectorForm(buf.data(), 3, mode, 2352, 2048), 1);
        EXPECT_EQ(std::memcmp(buf.data(), original.data(), original.size()), 0) << mode;
    }
    std::vector<BYTE> buf(2 * 2352, 0);
    for (size_t i = 0; i < 2 * 2336; ++i) buf[i] = static_cast<BYTE>(i);
    std::vector<BYTE> copy(buf.begin(), buf.begin() + 2 * 2336);
    ASSERT_EQ(r.ConvertSectorForm(buf.data(), 2, 17, 2336, 2352), 1);
    EXPECT_EQ(std::memcmp(buf.data() + 2352 + 16, copy.data() + 2336, 2336), 0);
    ASSERT_EQ(r.ConvertSectorForm(buf.data(), 2, 17, 2352, 2336), 1);
    EXPECT_EQ(std::memcmp(buf.data(), copy.data(), copy.size()), 0);
}

TEST(FsRoutines, XaSubheadersBySizeClassAndFlag) {
    CFsRoutines r;
    std::vector<BYTE> buf(2 * 2336, 0xEE);
    const BYTE flags[2] = {0, 1};
    r.StampXaSubheaders(buf.data(), 2, flags, 3, 2336);
    const BYTE first[8] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
    const BYTE last[8] = {0, 0, 0x89, 0, 0, 0, 0x89, 0};
    EXPECT_EQ(std::memcmp(buf.data(), first, 8), 0);
    EXPECT_EQ(std::memcmp(buf.data() + 2336, last, 8), 0);
    std::vector<BYTE> raw(2352, 0xEE);
    r.StampXaSubheaders(raw.data(), 1, nullptr, 1, 2352);
    EXPECT_EQ(raw[16 + 2], 0x09);
    EXPECT_EQ(raw[15], 0xEE);
    std::vector<BYTE> plain(2048, 0xEE);
    r.StampXaSubheaders(plain.data(), 1, nullptr, 0, 2048);
    EXPECT_EQ(plain[2], 0xEE);
}

TEST(FsRoutines, ZoneOffsetsAndDates) {
    TIME_ZONE_INFORMATION tokyo{};
    tokyo.Bias = -540;
    EXPECT_EQ(CFsRoutines::ZoneOffsetFrom(tokyo, TIME_ZONE_ID_UNKNOWN), 36);
    TIME_ZONE_INFORMATION newYork{};
    newYork.Bias = 300;
    newYork.StandardDate.wMonth = 11;
    newYork.DaylightDate.wMonth = 3;
    newYork.DaylightBias = -60;
    EXPECT_EQ(CFsRoutines::ZoneOffsetFrom(newYork, TIME_ZONE_ID_DAYLIGHT), -16);
    EXPECT_EQ(CFsRoutines::ZoneOffsetFrom(newYork, TIME_ZONE_ID_STANDARD), -20);

    CFsRoutines r;
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 2;
    t.wDay = 29;
    t.wHour = 23;
    t.wMinute = 5;
    t.wSecond = 9;
    t.wMilliseconds = 470;
    BYTE d[17];
    r.MakeDescriptorDate(d, t);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d), 16), "2024022923050947");
    EXPECT_EQ(static_cast<signed char>(d[16]), r.GetZoneOffset());
    SYSTEMTIME back{};
    r.ParseDescriptorDate(reinterpret_cast<char*>(d), &back);
    EXPECT_EQ(back.wYear, 2024);
    EXPECT_EQ(back.wDay, 29);
    EXPECT_EQ(back.wMilliseconds, 470);

    BYTE record[34] = {};
    r.MakeRecordDate(record + 18, t);
    EXPECT_EQ(record[18], 124);
    EXPECT_EQ(record[21], 23);
    FILETIME ft{}, expect{};
    r.RecordDateToFileTime(&ft, record);
    t.wMilliseconds = 0;
    SystemTimeToFileTime(&t, &expect);
    EXPECT_EQ(CompareFileTime(&ft, &expect), 0);
    // A record written 4 quarter-hours east of the local zone is one hour later here.
    record[24] = static_cast<BYTE>(r.GetZoneOffset() - 4);
    r.RecordDateToLocalFileTime(&ft, record);
    EXPECT_EQ(plat::FileTimeToTicks(ft) - plat::FileTimeToTicks(expect), 3600ULL * plat::kFileTimeTicksPerSecond);
}

TEST(FsRoutines, Utf16BothWaysWithOwnBuffers) {
    CFsRoutines r;
    DWORD len = 0;
    BYTE* be = r.ToUtf16("Aあ", &len, TRUE);
    ASSERT_NE(be, nullptr);
    ASSERT_EQ(len, 4u);
    EXPECT_EQ(std::memcmp(be, "\x00\x41\x30\x42", 4), 0);
    EXPECT_EQ(r.Utf16ByteLength("abc"), 6u);
    // Two results stay valid side by side: each call converts into its caller's buffer.
    char first[kFromUtf16Capacity], second[kFromUtf16Capacity];
    char* a = r.FromUtf16(be, &len, TRUE, first);
    EXPECT_STREQ(a, "Aあ");
    EXPECT_EQ(len, std::strlen("Aあ"));
    BYTE le[4] = {'x', 0, 'y', 0};
    DWORD len2 = 4;
    char* b = r.FromUtf16(le, &len2, FALSE, second);
    EXPECT_STREQ(b, "xy");
    EXPECT_STREQ(a, "Aあ");
    r.FreeUtf16(be);
    // The output keeps at most 269 bytes and never splits a character.
    std::vector<BYTE> many;
    for (int i = 0; i < 200; ++i) {
        many.push_back(0x42);
        many.push_back(0x30);
    }
    DWORD big = static_cast<DWORD>(many.size());
    char out[kFromUtf16Capacity];
    r.FromUtf16(many.data(), &big, FALSE, out);
    EXPECT_EQ(big, 267u);  // 89 three-byte characters
    EXPECT_EQ(std::strlen(out), 267u);
}

TEST(ProtectedDiscHeader, MarkerAtOffset1400Only) {
    std::vector<BYTE> sector(2048, 0);
    EXPECT_EQ(IsProtectedDiscHeader(sector.data()), 0);
    std::memcpy(sector.data() + 1400, "VlSimpleSecurityXYZ", 19);
    EXPECT_EQ(IsProtectedDiscHeader(sector.data()), 1);
    std::vector<BYTE> shifted(2048, 0);
    std::memcpy(shifted.data() + 1401, "VlSimpleSecurity", 16);
    EXPECT_EQ(IsProtectedDiscHeader(shifted.data()), 0);
    EXPECT_EQ(IsProtectedDiscHeader(nullptr), 0);
}

}  // namespace
