// A WAV file read from an emulated audio CD, checked by the outside tools.
#include "testing/fixtures/emu_library.h"

namespace {

using emulib::EmuLibrary;

TEST_F(EmuLibrary, WavReadFromAnAudioCdHasTheTrackLength) {
    WriteAudioCd();
    const std::string path = emulib::TestRoot() + "/track2.wav";
    // Track 2: 450 blocks of 588 frames.
    ASSERT_TRUE(QKReadCD(handle_, 750, 450, WinPath(path).c_str(), 0, 255)) << GetLibLastError();
    // The file is a 44-byte header plus raw 16-bit stereo samples. A block of 588 frames at 4
    // bytes is 2352 bytes, so 450 blocks give 1,058,400 bytes and the file 1,058,444.
    ASSERT_EQ(std::filesystem::file_size(path), 44u + 450 * 2352);
    if (rectest::HaveTool("ffprobe")) {
        std::string out = rectest::RunTool("ffprobe -v error -show_entries stream=sample_rate,channels,duration_ts "
                                           "-of default=nw=1 '" + path + "'");
        EXPECT_NE(out.find("sample_rate=44100"), std::string::npos) << out;
        EXPECT_NE(out.find("channels=2"), std::string::npos) << out;
        EXPECT_NE(out.find("duration_ts=264600"), std::string::npos) << out;
    }
    if (rectest::HaveTool("sox")) {
        std::string out = rectest::RunTool("soxi -s '" + path + "'");
        EXPECT_EQ(std::stoul(out), 450u * 588) << out;
    }
    // The skip is decided last, so the read and the size check have already run by then; one of
    // the two tools is enough.
    if (!rectest::HaveTool("ffprobe") && !rectest::HaveTool("sox")) GTEST_SKIP() << "neither ffprobe nor sox";
}

}  // namespace
