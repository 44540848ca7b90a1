// The file-filter plug-in manager against a stand-in filter library: loading beside a
// module, the plug-in records, the active list of a track and the order the filters run in,
// pointer-sized plug-in handles, and the loads that must fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "burnengine/image/track/filtermanager.h"
#include "burnengine/image/track/tests/track_fixtures.h"
#include "burnengine/image/track/wavetrack.h"
#include "platform/kernel/module.h"

namespace {

constexpr ULONG_PTR kHandleBase = ULONG_PTR(0x12345) << 32;

// The stand-in library, loaded by its own path; the manager then finds it beside itself.
class FakeLibrary {
public:
    explicit FakeLibrary(const char* folder) {
        module_ = LoadLibraryA((std::string(folder) + "/VLFILMGR.DLL").c_str());
        if (!module_) return;
        log_ = reinterpret_cast<const char* (*)()>(GetProcAddress(module_, "FakeFilterLog"));
        reset_ = reinterpret_cast<void (*)()>(GetProcAddress(module_, "FakeFilterReset"));
        if (reset_) reset_();
    }
    ~FakeLibrary() {
        if (module_) FreeLibrary(module_);
    }
    HMODULE Module() const { return module_; }
    std::string Log() const { return log_ ? log_() : ""; }
    void Reset() {
        if (reset_) reset_();
    }

private:
    HMODULE module_ = nullptr;
    const char* (*log_)() = nullptr;
    void (*reset_)() = nullptr;
};

}  // namespace

TEST(FilterManager, RunsTheTracksFiltersInItsOrder) {
    unsetenv("FAKE_FILTER_LOAD");
    unsetenv("FAKE_FILTER_COUNT");
    FakeLibrary lib(FAKE_FILTER_FOLDER);
    ASSERT_NE(lib.Module(), nullptr);
    {
        CFilterPlugInManager manager;
        ASSERT_EQ(manager.Load(lib.Module()), 3);
        EXPECT_EQ(lib.Log(), "load Software\\HALVERN\\Vell'sKETH9|c:\\;open 0;open 1;open 2;");
        EXPECT_EQ(manager.GetCount(), 3);

        std::vector<BYTE> record(kFilterRecordSize, 0xEE);
        ASSERT_EQ(manager.GetRecord(2, record.data()), 1);
        const DWORD handleLow = record[0] | record[1] << 8 | record[2] << 16 | static_cast<DWORD>(record[3]) << 24;
        EXPECT_EQ(handleLow, static_cast<DWORD>(kHandleBase + 16));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(&record[4])), "fake filter");
        EXPECT_EQ(std::string(reinterpret_cast<char*>(&record[728])), "VLFILMGR.DLL");
        EXPECT_EQ(record[999], 0) << "zeroed before filling";
        for (int n : {0, 4, -1}) EXPECT_EQ(manager.GetRecord(n, record.data()), 0) << n;

        // Numbers from 1; the whole handle reaches the plug-in.
        struct Query {
            int number;
            ULONG_PTR expected[6];  // id, icon, configure(5), enabled(5), set(5), get(5)
        };
        const Query queries[] = {
            {1, {101, kHandleBase + 1, 50, 6, 7, 8}},
            {3, {303, kHandleBase + 33, 52, 6, 7, 8}},
            {4, {0, 0, 0, 0, 0, 0}},
            {0, {0, 0, 0, 0, 0, 0}},
        };
        for (const Query& q : queries) {
            SCOPED_TRACE(q.number);
            EXPECT_EQ(manager.GetId(q.number), q.expected[0]);
            EXPECT_EQ(manager.GetIcon(q.number), q.expected[1]);
            EXPECT_EQ(manager.Configure(q.number, 5), q.expected[2]);
            EXPECT_EQ(manager.IsEnabled(q.number, 5), q.expected[3]);
            EXPECT_EQ(manager.SetConfig(q.number, 5), q.expected[4]);
            EXPECT_EQ(manager.GetConfig(q.number, 5), q.expected[5]);
        }

        // A track naming 303, an unknown 999 and 101: plug-ins 3 then 1, with the default
        // format and the 64-bit length split in two words.
        lib.Reset();
        const int ids[3] = {303, 999, 101};
        EXPECT_EQ(manager.BeginTrack(ids, 3, 0x100000010ull, nullptr), 1);
        ASSERT_EQ(manager.GetActiveCount(), 2);
        EXPECT_EQ(manager.GetActive(0), 3);
        EXPECT_EQ(manager.GetActive(1), 1);
        std::vector<BYTE> block(8, 10);
        manager.Process(block.data(), 8);
        EXPECT_EQ(block, std::vector<BYTE>(8, 14));
        EXPECT_EQ(lib.Log(), "init 2 16 1 44100 2 16;init 0 16 1 44100 2 16;exec 2 8;exec 0 8;");
        FilterWaveFormat mono = CFilterPlugInManager::kDefaultFormat;
        mono.channels = 1;
        mono.samplesPerSec = 22050;
        lib.Reset();
        manager.BeginTrack(ids + 1, 1, 100, &mono);
        EXPECT_EQ(manager.GetActiveCount(), 0);
        manager.BeginTrack(ids + 2, 1, 100, &mono);
        EXPECT_EQ(lib.Log(), "init 0 100 0 22050 1 16;");
        manager.EndTrack();
        EXPECT_EQ(manager.GetActiveCount(), 1) << "the active list stays until the next track";

        // A WAV track with the manager passes every block it reads through plug-in 2.
        const std::string wav = tracktest::MakeWav("filtered.wav", 2, 44100, 16, 2352 * 3);
        const std::vector<uint8_t> source = tracktest::ReadBytes(wav);
        CWaveTrack track;
        ASSERT_EQ(track.Init(wav.c_str()), 0);
        const int two = 202;
        track.SetFilterManager(&manager);
        track.SetFilterIds(&two, 1);
        lib.Reset();
        ASSERT_EQ(track.Open(), 0);
        std::vector<BYTE> pcm(2352 * 3);
        DWORD got = 0;
        ASSERT_EQ(track.Read(pcm.data(), 3, &got), 0);
        track.Close();
        for (size_t i = 0; i < pcm.size(); ++i)
            ASSERT_EQ(pcm[i], static_cast<BYTE>(source[44 + i] + 2)) << i;
        EXPECT_EQ(lib.Log(), "init 1 7056 0 44100 2 16;exec 1 7056;");

        lib.Reset();
        manager.Unload();
        EXPECT_EQ(manager.GetCount(), 0);
        EXPECT_EQ(lib.Log(), "close 0;close 1;close 2;");
    }
}

TEST(FilterManager, FailedLoadsLeaveNoPlugIns) {
    struct Case {
        const char* name;
        const char* folder;
        const char* load;
        const char* count;
        const char* log;  // calls the library saw
    };
    const Case cases[] = {
        {"entry missing", FAKE_FILTER_MISSING_FOLDER, nullptr, nullptr, ""},
        {"start refused", FAKE_FILTER_FOLDER, "0", nullptr, "load Software\\HALVERN\\Vell'sKETH9|c:\\;free;"},
        {"no plug-ins", FAKE_FILTER_FOLDER, nullptr, "0", "load Software\\HALVERN\\Vell'sKETH9|c:\\;free;"},
        {"negative count", FAKE_FILTER_FOLDER, nullptr, "-4", "load Software\\HALVERN\\Vell'sKETH9|c:\\;free;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.load ? setenv("FAKE_FILTER_LOAD", c.load, 1) : unsetenv("FAKE_FILTER_LOAD");
        c.count ? setenv("FAKE_FILTER_COUNT", c.count, 1) : unsetenv("FAKE_FILTER_COUNT");
        FakeLibrary lib(c.folder);
        ASSERT_NE(lib.Module(), nullptr);
        CFilterPlugInManager manager;
        EXPECT_EQ(manager.Load(lib.Module()), 0);
        EXPECT_EQ(manager.GetCount(), 0);
        EXPECT_EQ(lib.Log(), c.log);
        // Nothing to run a track through.
        const int ids[1] = {101};
        BYTE data[4] = {1, 2, 3, 4};
        manager.BeginTrack(ids, 1, 4, nullptr);
        manager.Process(data, 4);
        EXPECT_EQ(data[0], 1);
    }
    unsetenv("FAKE_FILTER_LOAD");
    unsetenv("FAKE_FILTER_COUNT");
    // No library beside the module.
    CFilterPlugInManager manager;
    EXPECT_EQ(manager.Load(nullptr), 0);
}
