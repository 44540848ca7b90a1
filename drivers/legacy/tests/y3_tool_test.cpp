// Discs the Y3 set writes on the emulated recorder, saved as .bin/.cue and judged by
// cd-info: the audio CD with catalogue number and ISRCs written disc at once.
#include <fstream>
#include <regex>

#include "drivers/legacy/tests/y3_writer.h"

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
