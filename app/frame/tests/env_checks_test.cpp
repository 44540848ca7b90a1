// The packet-writing driver check against a scripted stand-in for its four device requests,
// and the audio-converter switch in the registry.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/frame/env_checks.h"
#include "platform/registry/registry.h"

namespace {

// One control call as the driver saw it. The input bytes are copied, so the log stays valid after
// the caller's buffer is gone; of the output only the requested size is kept.
struct Request {
    DWORD code;
    std::vector<BYTE> in;
    DWORD outSize;
};

// A stand-in for the driver: per drive index whether it serves the drive (and whether only
// the 36-byte form of 0x1007 works), whether the drive is in use, and the state it reports.
class ScriptedUdfDriver : public IUdfDriverDevice {
public:
    // The tests fill this by position, as in {false, true, false, false, 0x9}, so reordering the
    // fields or inserting one changes what those lists mean.
    struct Drive {
        bool servesOnlyLong = false;
        bool inUse = false;
        bool statusFails = false;
        bool stateFails = false;
        DWORD state = 0;
    };
    bool installed = true;
    // Keyed by drive index. An index missing here has all its requests refused, which is how a
    // drive the driver does not serve is played.
    std::map<int, Drive> drives;
    std::vector<Request> log;
    // Only successful opens count, so TearDown can demand one Close for each of them.
    int opens = 0, closes = 0;

    BOOL Open() override {
        if (!installed) return FALSE;
        ++opens;
        return TRUE;
    }
    void Close() override { ++closes; }
    BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) override {
        const BYTE* bytes = static_cast<const BYTE*>(in);
        // Logged before the lookup, so refused requests show up in the log too. Each request must
        // bring at least one byte, because the drive index is read from bytes[0].
        log.push_back({code, std::vector<BYTE>(bytes, bytes + inSize), outSize});
        auto it = drives.find(bytes[0]);
        if (it == drives.end()) return FALSE;
        const Drive& d = it->second;
        switch (code) {
            case UDF_IOCTL_SERVES_DRIVE:
                return outSize == 36 || !d.servesOnlyLong;
            case UDF_IOCTL_DRIVE_STATUS:
                if (d.statusFails) return FALSE;
                // Only the first byte of the answer is written; the rest of the caller's buffer
                // stays as it was.
                static_cast<BYTE*>(out)[0] = d.inUse ? 0x01 : 0x02;
                return TRUE;
            case UDF_IOCTL_GET_STATE:
                if (d.stateFails) return FALSE;
                // Lowest byte first: 0x11223344 goes out as 44 33 22 11.
                for (int i = 0; i < 4; ++i) static_cast<BYTE*>(out)[i] = static_cast<BYTE>(d.state >> (8 * i));
                return TRUE;
            // The new state is accepted but not stored in the drive, so tests judge a restore by
            // the logged bytes.
            case UDF_IOCTL_SET_STATE:
                return TRUE;
        }
        return FALSE;
    }
    std::vector<Request> Sent(DWORD code) const {
        std::vector<Request> out;
        for (const Request& r : log)
            if (r.code == code) out.push_back(r);
        return out;
    }
};

class UdfCheckTest : public ::testing::Test {
protected:
    // The previous device is kept and put back in TearDown, before the fixture's own driver is
    // destroyed.
    void SetUp() override { old_ = SetUdfDriverDevice(&driver); }
    void TearDown() override {
        SetUdfDriverDevice(old_);
        EXPECT_EQ(driver.opens, driver.closes);
    }
    // A zero entry means nothing is saved for that drive.
    bool TableEmpty() const {
        const DWORD* saved = GetSavedUdfDriverStates();
        for (int i = 0; i < UDF_SAVED_STATE_ENTRIES; ++i)
            if (saved[i]) return false;
        return true;
    }
    ScriptedUdfDriver driver;
    IUdfDriverDevice* old_ = nullptr;
};

TEST_F(UdfCheckTest, NoDriverInstalledPassesWithoutRequests) {
    driver.installed = false;
    EXPECT_TRUE(CheckUdfDriverIdle());
    RestoreUdfDriverStates();
    EXPECT_TRUE(driver.log.empty());
}

TEST_F(UdfCheckTest, IdleDrivesSaveTheirStatesAndGetThemBack) {
    driver.drives[3] = {false, false, false, false, 0x11223344};
    driver.drives[4] = {true, false, true, false, 0x22};  // served through the 36-byte retry; status fails
    ASSERT_TRUE(CheckUdfDriverIdle());
    const DWORD* saved = GetSavedUdfDriverStates();
    EXPECT_EQ(saved[3], 0x11223344u);
    EXPECT_EQ(saved[4], 0x22u);

    // Every request carries the drive index first; 0x1007 asks for 28 bytes, then 36.
    const auto serves = driver.Sent(UDF_IOCTL_SERVES_DRIVE);
    ASSERT_FALSE(serves.empty());
    // Drive 0 is not in the map, so its 28-byte request fails and the 36-byte one must follow
    // directly.
    EXPECT_EQ(serves[0].in, std::vector<BYTE>{0});
    EXPECT_EQ(serves[0].outSize, 28u);
    EXPECT_EQ(serves[1].outSize, 36u);
    for (const Request& r : driver.Sent(UDF_IOCTL_DRIVE_STATUS)) EXPECT_EQ(r.outSize, 24u);
    const auto states = driver.Sent(UDF_IOCTL_GET_STATE);
    // Drives 3 and 4 only: the failed status query on drive 4 must not count as in use, nor keep
    // its state from being saved.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].in, std::vector<BYTE>{3});
    EXPECT_EQ(states[0].outSize, 4u);
    EXPECT_TRUE(driver.Sent(UDF_IOCTL_SET_STATE).empty());

    RestoreUdfDriverStates();
    const auto sets = driver.Sent(UDF_IOCTL_SET_STATE);
    ASSERT_EQ(sets.size(), 2u);
    // Five bytes: the drive index, then the saved state, lowest byte first.
    EXPECT_EQ(sets[0].in, (std::vector<BYTE>{3, 0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(sets[0].outSize, 0u);
    EXPECT_EQ(sets[1].in, (std::vector<BYTE>{4, 0x22, 0, 0, 0}));
    EXPECT_TRUE(TableEmpty());
}

TEST_F(UdfCheckTest, DriveInUseFailsBeforeAnyStateIsRead) {
    // Idle and ahead of the busy drive 7, so a check that read states while still looking for busy
    // drives would be caught asking for this one.
    driver.drives[2] = {false, false, false, false, 0x5};
    driver.drives[7] = {false, true, false, false, 0x9};
    EXPECT_FALSE(CheckUdfDriverIdle());
    EXPECT_TRUE(driver.Sent(UDF_IOCTL_GET_STATE).empty());
    EXPECT_TRUE(driver.Sent(UDF_IOCTL_SET_STATE).empty());
}

TEST_F(UdfCheckTest, StateOfZeroOrAFailedQueryPutsBackWhatWasSaved) {
    // Drive 5 first answers with state 0, then refuses the query; both must end the same way.
    for (bool fails : {false, true}) {
        // The driver lives through both rounds, so the old log would spoil the second round's
        // counts.
        driver.log.clear();
        driver.drives.clear();
        driver.drives[1] = {false, false, false, false, 0xA1};
        driver.drives[3] = {false, false, false, false, 0xA3};
        driver.drives[5] = {false, false, false, fails, 0};
        driver.drives[8] = {false, false, false, false, 0xA8};
        EXPECT_FALSE(CheckUdfDriverIdle());
        const auto sets = driver.Sent(UDF_IOCTL_SET_STATE);
        ASSERT_EQ(sets.size(), 2u);
        EXPECT_EQ(sets[0].in, (std::vector<BYTE>{1, 0xA1, 0, 0, 0}));
        EXPECT_EQ(sets[1].in, (std::vector<BYTE>{3, 0xA3, 0, 0, 0}));
        EXPECT_TRUE(TableEmpty());
        EXPECT_EQ(driver.Sent(UDF_IOCTL_GET_STATE).size(), 3u);  // drive 8 is never asked
    }
}

TEST(AudioConverterSwitch, WritesEnableAsDword) {
    // 5 must be stored as 1, and the 0 after it shows that an existing value is overwritten.
    for (int on : {5, 0, 1}) {
        ASSERT_TRUE(SetAudioConverterSwitch(on));
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\HALVERN\\Filters\\AudioConverter", 0, KEY_READ, &key),
                  ERROR_SUCCESS);
        // 99 is neither expected result, so it cannot pass for a value that was read. The size
        // goes in as the buffer's capacity.
        DWORD type = 0, value = 99, size = sizeof(value);
        ASSERT_EQ(RegQueryValueExW(key, L"Enable", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(value, on ? 1u : 0u);
    }
}

// Without the fixture no scripted driver is installed, so the check runs on the default device.
TEST(SystemUdfDevice, MissingDriverLetsStartUpGoOn) {
    // "\\.\DUDUR" does not exist on this system: the check passes.
    EXPECT_TRUE(CheckUdfDriverIdle());
    RestoreUdfDriverStates();
}

}  // namespace
