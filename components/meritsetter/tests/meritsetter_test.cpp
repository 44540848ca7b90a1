// The merit setter against a test settings root: merit writes inside FilterData, the three
// merit exports and their results, the mapper's order after a change, and registration
// through Regsvr32.exe.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "components/meritsetter/meritsetter.h"
#include "platform/kernel/module.h"
#include "platform/media/media_internal.h"
#include "platform/registry/registry.h"

namespace {

// Exercises the merit writer and the exports against real registry calls, then compares the stored
// bytes. Helpers create, read back and clear FilterData records under the same instance root the
// component uses. The tests share that registry tree, so those that write merits start by clearing
// it and then register just the filters they need. The later tests go further out: one checks that
// the filter mapper's order follows a changed merit, the other runs Regsvr32.exe and checks both
// the result and a log of its arguments.
constexpr const char* kSplitter = "{2BE4D120-6F2E-4B3A-B0BD-E880917238DC}";
constexpr const char* kAudio = "{2BE4D130-6F2E-4B3A-B0BD-E880917238DC}";
constexpr const char* kVideo = "{2BE4D140-6F2E-4B3A-B0BD-E880917238DC}";
constexpr const char* kCompanion = "{4B40E921-1C48-49B3-A6E0-3B3B380976B5}";
constexpr const char* kGroupBFirst = "{E198E473-CB83-4C7E-9D66-1E90DC6BADA6}";

std::string KeyOf(const char* clsid) { return std::string(meritsetter::kInstanceRoot) + clsid; }

// An existing FilterData is replaced together with its type, so one key can serve several cases. A
// failed ASSERT leaves this helper but not the calling test.
void Put(const std::string& key, const std::vector<BYTE>& value, DWORD type = REG_BINARY) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, "FilterData", 0, type, value.data(), static_cast<DWORD>(value.size())), ERROR_SUCCESS);
    RegCloseKey(k);
}

// Returns an empty vector when the key or value is missing, and also when the value exceeds the
// 256-byte buffer.
std::vector<BYTE> Get(const std::string& key) {
    HKEY k = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return {};
    std::vector<BYTE> out(256);
    DWORD size = 256, type = 0;
    LONG r = RegQueryValueExA(k, "FilterData", nullptr, &type, out.data(), &size);
    RegCloseKey(k);
    if (r != ERROR_SUCCESS) return {};
    out.resize(size);
    return out;
}

// Reads the merit low byte first, as WriteFilterMerit stores it. A missing or short record gives
// 0, which differs from the merits expected in these tests.
DWORD MeritOf(const char* clsid) {
    std::vector<BYTE> v = Get(KeyOf(clsid));
    if (v.size() < 8) return 0;
    return v[4] | (v[5] << 8) | (v[6] << 16) | (static_cast<DWORD>(v[7]) << 24);
}

// A 24-byte record: version 2, merit 0x00400000, pattern bytes after.
std::vector<BYTE> Record(size_t size = 24) {
    // At least 8 bytes are allocated so that the header assignments below stay in range; the
    // resize at the end then cuts the record to 7 or 1 bytes when asked.
    std::vector<BYTE> v(std::max<size_t>(size, 8));
    // Each position gets its own value, 0xA0, 0xA1 and so on, so a shifted or overwritten byte
    // shows up in a comparison.
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<BYTE>(0xA0 + i);
    v[0] = 2, v[1] = v[2] = v[3] = 0;
    v[4] = 0, v[5] = 0, v[6] = 0x40, v[7] = 0;
    v.resize(size);
    return v;
}

// Removes the whole category key with every instance below it. The result is ignored, since the
// tree may not exist yet.
void ClearInstances() {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\{083863F1-70DE-11d0-BD40-00A0C911CE86}");
}

// Leaves the companion out; tests that need it add it themselves.
void RegisterMainConcept() {
    for (const char* c : {kSplitter, kAudio, kVideo}) Put(KeyOf(c), Record());
}

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

// The rejected cases stop at different checks: 1 byte already fits the one-byte probe, 7 bytes end
// before the merit does, and the REG_QWORD has the right length but the wrong type.
TEST(Meritsetter, WritesOnlyTheMeritBytesOfUsableRecords) {
    ClearInstances();
    const std::string key = KeyOf("{11111111-2222-3333-4444-555555555555}");
    struct Case {
        const char* what;
        std::vector<BYTE> value;
        DWORD type;
        bool written;
    } cases[] = {
        {"64 bytes", Record(64), REG_BINARY, true},
        {"8 bytes", Record(8), REG_BINARY, true},
        {"7 bytes", Record(7), REG_BINARY, false},
        {"1 byte", Record(1), REG_BINARY, false},
        {"not binary", Record(8), REG_QWORD, false},
    };
    for (const Case& c : cases) {
        Put(key, c.value, c.type);
        EXPECT_EQ(meritsetter::WriteFilterMerit(key.c_str(), 0x12345678) != FALSE, c.written) << c.what;
        std::vector<BYTE> after = Get(key);
        // Stops the test on a size mismatch; the full comparison below also proves that rejected
        // records stay untouched.
        ASSERT_EQ(after.size(), c.value.size()) << c.what;
        std::vector<BYTE> expected = c.value;
        if (c.written) expected[4] = 0x78, expected[5] = 0x56, expected[6] = 0x34, expected[7] = 0x12;
        EXPECT_EQ(after, expected) << c.what;
    }
    EXPECT_FALSE(meritsetter::WriteFilterMerit(KeyOf("{99999999-0000-0000-0000-000000000000}").c_str(), 1));
    EXPECT_FALSE(meritsetter::WriteFilterMerit(nullptr, 1));
}

// The cases cover both sides of the companion's threshold and the upper limit: 0x005FFFFD + 2 is
// 0x005FFFFF, one short of normal, so the companion keeps 0x00400000, while 0xFFFFFFFE saturates
// instead of wrapping.
TEST(Meritsetter, SetMeritRaisesTheSplitterAndItsCompanionByTwo) {
    struct Case {
        DWORD merit;
        DWORD splitter;
        DWORD companion;  // 0x00400000: untouched
    } cases[] = {
        {0x00600000, 0x00600002, 0x00600002},
        {0x005FFFFD, 0x005FFFFF, 0x00400000},
        {0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        ClearInstances();
        RegisterMainConcept();
        Put(KeyOf(kCompanion), Record());
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(MeritsetterSetMerit(c.merit), TRUE);
        // The fixed sleep is part of the expected behaviour, so its lower bound is checked.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(777));
        EXPECT_EQ(MeritOf(kVideo), c.merit);
        EXPECT_EQ(MeritOf(kAudio), c.merit);
        EXPECT_EQ(MeritOf(kSplitter), c.splitter);
        EXPECT_EQ(MeritOf(kCompanion), c.companion);
    }
    // A missing decoder fails the call, yet the later writes are made.
    ClearInstances();
    Put(KeyOf(kAudio), Record());
    Put(KeyOf(kSplitter), Record());
    // The video decoder is written first and fails here; the companion is missing too, and the
    // splitter's 0x00600002 is high enough for it to be tried.
    EXPECT_EQ(MeritsetterSetMerit(0x00600000), FALSE);
    EXPECT_EQ(MeritOf(kAudio), 0x00600000u);
    EXPECT_EQ(MeritOf(kSplitter), 0x00600002u);
}

TEST(Meritsetter, SetMerit2WritesTheNamedKeyInsteadOfTheCompanion) {
    ClearInstances();
    RegisterMainConcept();
    Put(KeyOf(kCompanion), Record());
    const std::string other = KeyOf("{ABCDEF01-2345-6789-ABCD-EF0123456789}");
    Put(other, Record(32));
    // With a null key the second merit goes unused. The splitter reaches 0x00600002, which would
    // raise the companion under MeritsetterSetMerit, yet here it stays at 0x00400000.
    EXPECT_EQ(MeritsetterSetMerit2(0x00600000, nullptr, 0x00800000), TRUE);
    EXPECT_EQ(MeritOf(kSplitter), 0x00600002u);
    EXPECT_EQ(MeritOf(kCompanion), 0x00400000u);
    EXPECT_EQ(MeritsetterSetMerit2(0x00500000, other.c_str(), 0x00800000), TRUE);
    EXPECT_EQ(MeritOf(kVideo), 0x00500000u);
    // Byte 6 holds bits 16 to 23 of the merit, which for 0x00800000 is 0x80.
    EXPECT_EQ(Get(other)[6], 0x80);
    // No key has this name, so the last write fails and makes the result FALSE although the other
    // three succeed.
    EXPECT_EQ(MeritsetterSetMerit2(0x00500000, (other + "X").c_str(), 1), FALSE);
}

TEST(Meritsetter, SetMerit3SucceedsWhenAnyGroupIsWrittenWhole) {
    ClearInstances();
    // With no records at all, each of the four groups fails.
    EXPECT_EQ(MeritsetterSetMerit3(), FALSE);
    RegisterMainConcept();
    EXPECT_EQ(MeritsetterSetMerit3(), TRUE);  // groups A and B fail
    for (const char* c : {kSplitter, kAudio, kVideo}) EXPECT_EQ(MeritOf(c), 0x005FFFFFu);
    // Group B alone, with A partly present: B is written, A's present member too.
    ClearInstances();
    // kCompanion is also the first entry of group A, so it stands for the partly present group.
    Put(KeyOf(kCompanion), Record());
    for (const char* c : {kGroupBFirst, "{74F9B1E1-3FB3-42ED-9CAB-7D10B4A7E3D6}", "{2E6B6E01-96E4-11D5-A4E5-0050BADD0E96}",
                          "{32EDFAC2-2540-11D6-919F-00A0CCA0F7C6}"})
        Put(KeyOf(c), Record());
    EXPECT_EQ(MeritsetterSetMerit3(), TRUE);
    EXPECT_EQ(MeritOf(kGroupBFirst), 0x00200000u);
    EXPECT_EQ(MeritOf(kCompanion), 0x00200000u);
}

TEST(Meritsetter, MapperOrderFollowsTheRewrittenMerit) {
    ClearInstances();
    plat::media::EnsureRegistered();
    IFilterMapper2* mapper = nullptr;
    ASSERT_EQ(plat::media::CreateFilterMapper(IID_IFilterMapper2, reinterpret_cast<void**>(&mapper)), S_OK);
    const REGPINTYPES types[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO}};
    const REGFILTERPINS pins[] = {{const_cast<LPWSTR>(L"In"), FALSE, FALSE, FALSE, FALSE, nullptr, nullptr, 1, types}};
    CLSID video{}, rival{};
    // The same CLSID as kVideo, so MeritsetterSetMerit finds the record that the mapper writes for
    // it.
    CLSIDFromString(L"{2BE4D140-6F2E-4B3A-B0BD-E880917238DC}", &video);
    CLSIDFromString(L"{0F0F0F0F-1111-2222-3333-444444444444}", &rival);
    REGFILTER2 rf{};
    // Version 1 selects the REGFILTERPINS form of the pin list, matching pins above.
    rf.dwVersion = 1;
    rf.cPins = 1;
    rf.rgPins = pins;
    rf.dwMerit = 0x00600000;
    ASSERT_EQ(mapper->RegisterFilter(video, L"MainConcept MPEG Video Decoder", nullptr, &CLSID_LegacyAmFilterCategory,
                                     nullptr, &rf), S_OK);
    rf.dwMerit = 0x00600100;
    ASSERT_EQ(mapper->RegisterFilter(rival, L"Rival", nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &rf), S_OK);
    mapper->Release();
    // Reads the registry again on each call, so it sees the merit as it is now. Gives the index
    // and merit, or -1 and 0 when the filter is not listed.
    auto position = [&](REFCLSID id) {
        auto list = plat::media::ReadFilterRegistry(CLSID_LegacyAmFilterCategory);
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].clsid == id) return std::make_pair(static_cast<long>(i), list[i].merit);
        return std::make_pair(-1L, DWORD{0});
    };
    // The rival's 0x00600100 beats 0x00600000, so it comes first until the video decoder is raised
    // to 0x00700000.
    EXPECT_LT(position(rival).first, position(video).first);
    EXPECT_EQ(MeritsetterSetMerit(0x00700000), FALSE);  // the audio decoder and splitter are not registered
    EXPECT_EQ(position(video).second, 0x00700000u);
    EXPECT_LT(position(video).first, position(rival).first);
}

TEST(Meritsetter, RegistersServersThroughRegsvr32AndReportsTheOutcome) {
    // The variable must be set, because a std::string cannot be built from a null pointer.
    const std::string root = std::getenv("DVDSUITE_TEST_ROOT");
    const std::string log = root + "/meritsetter-regsvr32.log";
    // A log left by an earlier run would break the check that nothing was started.
    std::filesystem::remove(log);
    // Set in this process's environment, which the Regsvr32.exe it starts inherits.
    setenv("DVDSUITE_REGSVR32_LOG", log.c_str(), 1);
    // Nothing is started for a folder, a missing file or no path.
    std::filesystem::create_directories(root + "/a folder");
    EXPECT_EQ(MeritsetterRegSvr((root + "/a folder").c_str()), FALSE);
    EXPECT_EQ(MeritsetterUnRegSvr((root + "/missing.ax").c_str()), FALSE);
    EXPECT_EQ(MeritsetterRegSvr(nullptr), FALSE);
    EXPECT_FALSE(std::filesystem::exists(log));

#ifdef PCMBRIDGE_PATH
    const CLSID bridge = {0xACE0312B, 0x7F79, 0x443D, {0x89, 0x0C, 0x5C, 0x09, 0xF0, 0x8C, 0x27, 0xA8}};
    // True only when the filter is listed with merit 0x00600001; another merit counts as not
    // listed.
    auto listed = [&] {
        for (const auto& f : plat::media::ReadFilterRegistry(CLSID_LegacyAmFilterCategory))
            if (f.clsid == bridge) return f.merit == 0x00600001;
        return false;
    };
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MeritsetterRegSvr(PCMBRIDGE_PATH), TRUE);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(777));
    EXPECT_TRUE(listed());
    EXPECT_EQ(MeritsetterUnRegSvr(PCMBRIDGE_PATH), TRUE);
    EXPECT_FALSE(listed());
    const std::string path = PCMBRIDGE_PATH;
    // A file that is no server: the program runs and fails, and so does the call.
    const std::string text = root + "/not a server.ax";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Regsvr32.exe gets it.
    std::ofstream(text) << "text";
    EXPECT_EQ(MeritsetterRegSvr(text.c_str()), FALSE);
    // Three runs in order, one argument per line and a blank line after each. The path arrives
    // without its quotes, and a path with spaces stays on one line.
    EXPECT_EQ(ReadAll(log), "/s\n" + path + "\n\n/s\n/u\n" + path + "\n\n/s\n" + text + "\n\n");
#endif
    // Keeps processes started later from inheriting the log setting.
    unsetenv("DVDSUITE_REGSVR32_LOG");
}
