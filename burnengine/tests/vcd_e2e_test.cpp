// A Video CD composed through the library's track operations from two MPEG-1 files made by
// ffmpeg, written disc at once through the MMC driver to the emulated recorder and saved as
// .bin/.cue: vcd-info lists its tracks, entries and files, vcdxrip extracts movies with the
// input's frame counts; damaged inputs are refused and change nothing.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "burnengine/tests/emu_library.h"

namespace {

using emulib::EmuLibrary;
namespace stdfs = std::filesystem;

int Shell(const std::string& command, std::string* out = nullptr) {
    FILE* p = popen(("timeout 120 " + command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    const int rc = pclose(p);
    if (out) *out = text;
    return WEXITSTATUS(rc);
}

bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

int FrameCount(const std::string& file) {
    std::string out;
    if (Shell("ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 " +
                  file,
              &out) != 0)
        return -1;
    return std::atoi(out.c_str());
}

int NoProgress(WORD, DWORD, ULONG_PTR, ULONG_PTR) { return 0; }

class VcdE2E : public EmuLibrary {
protected:
    void SetUp() override {
        EmuLibrary::SetUp();
        dir_ = emulib::TestRoot() + "/vcd_e2e";
        stdfs::remove_all(dir_);
        stdfs::create_directories(dir_);
        ASSERT_TRUE(QKSetCallBackFunc(handle_, &NoProgress, 0));
        ASSERT_TRUE(QKSetTempFolder(handle_, WinPath(dir_).c_str()));
    }
    void TearDown() override {
        EmuLibrary::TearDown();
        std::error_code ec;
        stdfs::remove_all(dir_, ec);
    }
    std::string Error() {
        char message[512] = {}, advice[512] = {};
        DWORD sense = 0;
        const DWORD code = QKGetDLLLastError(handle_, &sense, message, advice);
        return "error " + std::to_string(code) + " " + message;
    }
    DWORD TrackCount() {
        DWORD n = 0;
        QKGetTrackNum(handle_, &n);
        return n;
    }
    std::string Movie(const std::string& name, double seconds) {
        const std::string path = dir_ + "/" + name;
        const std::string cmd =
            "ffmpeg -y -loglevel error -f lavfi -i testsrc=size=352x240:rate=30000/1001 -f lavfi -i "
            "sine=frequency=440:sample_rate=44100 -t " +
            std::to_string(seconds) + " -target ntsc-vcd " + path;
        EXPECT_EQ(Shell(cmd), 0) << cmd;
        return path;
    }

    std::string dir_;
};

TEST_F(VcdE2E, ComposedVideoCdListedAndRippedByVcdTools) {
    for (const char* tool : {"ffmpeg", "ffprobe", "vcd-info", "vcdxrip"}) {
        if (HaveTool(tool)) continue;
        if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") FAIL() << tool << " is not installed";
        GTEST_SKIP() << tool << " is not installed";
    }
    const std::string one = Movie("one.mpg", 3), two = Movie("two.mpg", 2);
    const int frames[2] = {FrameCount(one), FrameCount(two)};
    ASSERT_GT(frames[0], 0);
    ASSERT_GT(frames[1], 0);
    const std::vector<BYTE> bytes = [&] {
        std::ifstream in(one, std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
    }();
    const std::string cut = dir_ + "/cut.mpg", text = dir_ + "/notes.mpg";
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() - 1000));
    std::ofstream(text) << std::string(40000, 'n');

    drive_->LoadBlank(emurec::MediumKind::CdR);
    ASSERT_TRUE(QKDeleteTrack(handle_, 0));
    ASSERT_TRUE(QKAddTrack(handle_, 1, WinPath(one).c_str(), nullptr)) << Error();
    EXPECT_EQ(TrackCount(), 2u) << "the Video CD track comes first";
    ASSERT_TRUE(QKAddTrack(handle_, 3, WinPath(two).c_str(), nullptr)) << Error();
    ASSERT_EQ(TrackCount(), 3u);
    for (const std::string& bad : {cut, text}) {
        EXPECT_FALSE(QKAddTrack(handle_, 4, WinPath(bad).c_str(), nullptr)) << bad;
        EXPECT_EQ(TrackCount(), 3u) << bad;
    }
    ASSERT_TRUE(QKSetDAOorTAO(handle_, 1)) << Error();
    QKWriteParam param{};
    param.mode = 1;
    param.flags = 0x04;
    param.speed = 255;
    param.cacheData = param.cacheVideoCD = param.cacheOther = 1;
    ASSERT_TRUE(QKWriteCD(handle_, &param)) << Error();

    const std::string bin = dir_ + "/vcd.bin", cue = dir_ + "/vcd.cue";
    ASSERT_TRUE(drive_->SaveBinCue(bin, cue));
    std::string info;
    EXPECT_EQ(Shell("vcd-info --no-banner -c " + cue + " -T -E -I -F -P -f", &info), 0) << info;
    for (const char* expected : {"VCD 1.1", "CD-RTOS CD-BRIDGE", "CD-ROM TRACKS (1 - 3)", "AVSEQ01.DAT",
                                 "AVSEQ02.DAT", "ENTRIES.VCD", "entries: 2", "(SEQUENCE[1])"})
        EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
    EXPECT_EQ(info.find("error"), std::string::npos) << info;

    std::string rip;
    EXPECT_EQ(Shell("sh -c 'cd " + dir_ + " && vcdxrip -q -c " + cue + "'", &rip), 0) << rip;
    EXPECT_EQ(FrameCount(dir_ + "/avseq01.mpg"), frames[0]) << rip;
    EXPECT_EQ(FrameCount(dir_ + "/avseq02.mpg"), frames[1]) << rip;
}

}  // namespace
