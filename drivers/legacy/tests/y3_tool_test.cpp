// Discs the legacy sets write, saved as .bin/.cue and judged by cd-info: the Y3 audio CD
// with catalogue number and ISRCs written disc at once on the emulated recorder, and the
// data-out of a T1 disc-at-once session on a scripted drive.
#include <fstream>
#include <regex>

#include "drivers/core/cdsector.h"
#include "drivers/legacy/tests/t1_support.h"
#include "drivers/legacy/tests/y3_writer.h"
#include "platform/base/byteorder.h"

using namespace legacytest;
namespace fs = std::filesystem;

namespace legacy {
const Profile g_PluginProfile = {11, 27, 35, 0x101600, 6300, kY3SenseRules, kY3SenseRuleCount, false};
}

namespace {

class Y3Saved : public ::testing::TestWithParam<const char*> {};

TEST_P(Y3Saved, AudioCdDiscAtOnceReadByCdInfo) {
    const fs::path dirPath =
        fs::temp_directory_path() / (std::string("legacy_") + GetParam() + "_" + std::to_string(getpid()));
    fs::create_directories(dirPath);
    const std::string dir = dirPath.string();
    Writer w(GetParam());
    w.drive->SetAutoSave("", dir + "/disc.cue");
    WriteAudioDisc(w);
    if (!ToolPresent("cd-info")) GTEST_SKIP() << "cd-info not installed";
    ASSERT_TRUE(fs::exists(dir + "/disc.cue"));
    const std::string info = rectest::RunTool("cd-info --no-device-info --cue-file " + dir + "/disc.cue 2>&1");
    EXPECT_NE(info.find("1: 00:02:00  000000 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("2: 00:11:00  000675 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("3: 00:17:00  001125 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("170: 00:21:00  001425 leadout"), std::string::npos) << info;
    EXPECT_NE(info.find("4901234567894"), std::string::npos) << info;
    // cd-info does not list ISRCs: the cue sheet it read carries them per track.
    std::ifstream in(dir + "/disc.cue");
    const std::string cue((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(std::regex_search(cue, std::regex("TRACK 01 AUDIO\n(    [^T].*\n)*    ISRC JPYAM9600001"))) << cue;
    EXPECT_TRUE(std::regex_search(cue, std::regex("TRACK 03 AUDIO\n(    [^T].*\n)*    ISRC JPYAM9600003"))) << cue;
    EXPECT_FALSE(std::regex_search(cue, std::regex("TRACK 02 AUDIO\n(    [^T].*\n)*    ISRC"))) << cue;
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Yamaha, Y3Saved, ::testing::Values("CDR400", "CRW4260", "CDR200"));

}  // namespace

namespace {

// The blocks a T1 disc-at-once session sent, from the first track's pre-gap to the end of
// the last track, saved as a .bin with a cue sheet of raw tracks: cd-info finds a Mode 1
// and a Mode 2 data track at the written starts, and every sector's header carries its
// own address and mode.
TEST(T1Saved, DiscAtOnceDataOutReadByCdInfo) {
    T1Drive y;
    WriteDataDiscAtOnce(y);
    const fs::path dir = fs::temp_directory_path() / ("legacy_t1_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // From the first track's index 1 (behind the lead-in and its 150-block pre-gap).
    const size_t first = (10 + 150) * 2352, blocks = 300 + 350;
    ASSERT_GE(y.written.size(), first + blocks * 2352);
    {
        std::ofstream bin(dir / "disc.bin", std::ios::binary);
        bin.write(reinterpret_cast<const char*>(y.written.data() + first), static_cast<std::streamsize>(blocks * 2352));
        std::ofstream cue(dir / "disc.cue");
        cue << "FILE \"disc.bin\" BINARY\n"
               "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
               "  TRACK 02 MODE2/2352\n    INDEX 00 00:04:00\n    INDEX 01 00:06:00\n";
    }
    for (size_t i = 0; i < blocks; ++i) {
        const BYTE* s = y.written.data() + first + i * 2352;
        BYTE msf[3];
        LbaToMsf(static_cast<LONG>(i), msf, FALSE);
        ASSERT_EQ(s[12], ToBcd(msf[0])) << i;
        ASSERT_EQ(s[13], ToBcd(msf[1])) << i;
        ASSERT_EQ(s[14], ToBcd(msf[2])) << i;
        ASSERT_EQ(s[15], i < 300 ? 1 : 2) << i;
    }
    // The Mode 1 user data is the host's own block, and its EDC checks.
    for (DWORD block : {0u, 299u}) {
        const BYTE* data = y.written.data() + first + block * 2352;
        EXPECT_EQ(plat::GetBe32(data + 16), block);
        const DWORD edc = DWORD(data[2064]) | DWORD(data[2065]) << 8 | DWORD(data[2066]) << 16 | DWORD(data[2067]) << 24;
        EXPECT_EQ(CdEdcState(data, 0, 2064), edc) << block;
    }
    if (!ToolPresent("cd-info")) GTEST_SKIP() << "cd-info not installed";
    const std::string info = rectest::RunTool("cd-info --no-device-info --cue-file " + (dir / "disc.cue").string() + " 2>&1");
    // Mode 1 is listed as data, Mode 2 as XA.
    EXPECT_NE(info.find("1: 00:02:00  000000 data"), std::string::npos) << info;
    EXPECT_NE(info.find("2: 00:08:00  000450 XA"), std::string::npos) << info;
    EXPECT_NE(info.find("170: 00:10:50  000650 leadout"), std::string::npos) << info;
    fs::remove_all(dir);
}

}  // namespace
