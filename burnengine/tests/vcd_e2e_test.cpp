// Video CDs from two MPEG-1 files made by ffmpeg, written through the MMC driver to the
// emulated recorder and saved as .bin/.cue: composed through the library's track operations
// and through the Video CD exports (disc at once), and streamed in odd-sized chunks (track at
// once, the file system written last into the reserved track 1). vcd-info lists each disc's
// tracks, entries and files, vcdxrip extracts movies with the input's frame counts; damaged
// inputs are refused and change nothing.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/fixtures/emu_library.h"

namespace {

using emulib::EmuLibrary;
namespace stdfs = std::filesystem;

// Runs a command with a limit of 120 seconds and returns its exit status, or -1 if no pipe could
// be opened. Error output is merged into the text, so a failed check can print it. The limit wraps
// a program, so a command that starts with a shell builtin needs its own sh -c.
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

// The shell's own lookup finds the tool on the path without running it.
bool HaveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// ffprobe decodes the whole video stream to count its frames instead of relying on a header. A
// failed run gives -1 and output that is no number gives 0, so callers require a count above 0
// before they compare with it.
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
    // The base class goes first because the calls below need its handle_. The folder is emptied
    // before it becomes the library's temporary folder.
    void SetUp() override {
        EmuLibrary::SetUp();
        dir_ = emulib::TestRoot() + "/vcd_e2e";
        stdfs::remove_all(dir_);
        stdfs::create_directories(dir_);
        ASSERT_TRUE(QKSetCallBackFunc(handle_, &NoProgress, 0));
        ASSERT_TRUE(QKSetTempFolder(handle_, WinPath(dir_).c_str()));
    }
    // The base class is torn down before the folder it was using is deleted. The error code
    // overload keeps a failed removal from throwing out of the teardown.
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
    // Makes a test picture with a 440 Hz tone in ffmpeg's NTSC Video CD format. The path is
    // returned even if ffmpeg fails; the frame count checks in the tests then stop them.
    std::string Movie(const std::string& name, double seconds) {
        const std::string path = dir_ + "/" + name;
        const std::string cmd =
            "ffmpeg -y -loglevel error -f lavfi -i testsrc=size=352x240:rate=30000/1001 -f lavfi -i "
            "sine=frequency=440:sample_rate=44100 -t " +
            std::to_string(seconds) + " -target ntsc-vcd " + path;
        EXPECT_EQ(Shell(cmd), 0) << cmd;
        return path;
    }

    // Both tools present, or the test skips (fails under CI).
    bool ToolsPresent() {
        // Stops at the first missing tool. Under CI the failure is recorded before the caller
        // skips, so the test still counts as failed.
        for (const char* tool : {"ffmpeg", "ffprobe", "vcd-info", "vcdxrip"}) {
            if (HaveTool(tool)) continue;
            if (std::getenv("CI") && std::string(std::getenv("CI")) == "true") ADD_FAILURE() << tool << " is not installed";
            return false;
        }
        return true;
    }
    std::vector<BYTE> Bytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
    }
    // The disc in the drive as .bin/.cue, judged by vcd-info, ripped by vcdxrip into movies
    // with the given frame counts.
    void JudgeDisc(const int frames[2], const std::string& tag) {
        const std::string bin = dir_ + "/" + tag + ".bin", cue = dir_ + "/" + tag + ".cue";
        ASSERT_TRUE(drive_->SaveBinCue(bin, cue));
        std::string info;
        EXPECT_EQ(Shell("vcd-info --no-banner -c " + cue + " -T -E -I -F -P -f", &info), 0) << info;
        // Three tracks are expected: the Video CD data track and one for each of the two movies.
        for (const char* expected : {"VCD 1.1", "CD-RTOS CD-BRIDGE", "CD-ROM TRACKS (1 - 3)", "AVSEQ01.DAT",
                                     "AVSEQ02.DAT", "ENTRIES.VCD", "entries: 2", "(SEQUENCE[1])"})
            EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
        // vcd-info can report a problem in its text and still exit with 0, so the text is searched
        // as well.
        EXPECT_EQ(info.find("error"), std::string::npos) << info;
        const std::string rip = dir_ + "/rip_" + tag;
        stdfs::create_directories(rip);
        std::string out;
        // The movies are written to the current folder, so the change of folder and the rip run in
        // one shell, each disc in a folder of its own.
        EXPECT_EQ(Shell("sh -c 'cd " + rip + " && vcdxrip -q -c " + cue + "'", &out), 0) << out;
        EXPECT_EQ(FrameCount(rip + "/avseq01.mpg"), frames[0]) << out;
        EXPECT_EQ(FrameCount(rip + "/avseq02.mpg"), frames[1]) << out;
    }
    static QKWriteParam Param() {
        QKWriteParam param{};
        param.mode = 1;
        param.flags = 0x04;
        param.speed = 255;
        param.cacheData = param.cacheVideoCD = param.cacheOther = 1;
        return param;
    }

    std::string dir_;
};

// Cancels the running write at its first progress report.
int CancelAtProgress(WORD event, DWORD, ULONG_PTR user, ULONG_PTR) {
    // The user value is the library handle that was registered with this callback. The cancel goes
    // through this call, as the return value is the same 0 that NoProgress gives.
    if (event == QKEVENT_PROGRESS) QKVCDAbortWrite(reinterpret_cast<QKLibHandle*>(user));
    return 0;
}

TEST_F(VcdE2E, ComposedVideoCdListedAndRippedByVcdTools) {
    if (!ToolsPresent()) GTEST_SKIP() << "ffmpeg, ffprobe, vcd-info or vcdxrip is not installed";
    const std::string one = Movie("one.mpg", 3), two = Movie("two.mpg", 2);
    const int frames[2] = {FrameCount(one), FrameCount(two)};
    ASSERT_GT(frames[0], 0);
    ASSERT_GT(frames[1], 0);
    const std::string text = dir_ + "/notes.mpg";
    // The name ends in .mpg but the content is plain text, so a refusal has to come from the
    // content.
    std::ofstream(text) << std::string(40000, 'n');

    drive_->LoadBlank(emurec::MediumKind::CdR);
    ASSERT_TRUE(QKDeleteTrack(handle_, 0));
    ASSERT_TRUE(QKAddTrack(handle_, 1, WinPath(one).c_str(), nullptr)) << Error();
    EXPECT_EQ(TrackCount(), 2u) << "the Video CD track comes first";
    // The first call brought two tracks, the data track and the movie, so the second movie goes in
    // with 3.
    ASSERT_TRUE(QKAddTrack(handle_, 3, WinPath(two).c_str(), nullptr)) << Error();
    ASSERT_EQ(TrackCount(), 3u);
    EXPECT_FALSE(QKAddTrack(handle_, 4, WinPath(text).c_str(), nullptr));
    EXPECT_EQ(TrackCount(), 3u);
    ASSERT_TRUE(QKSetDAOorTAO(handle_, 1)) << Error();
    QKWriteParam param = Param();
    ASSERT_TRUE(QKWriteCD(handle_, &param)) << Error();
    JudgeDisc(frames, "tracks");
}

TEST_F(VcdE2E, ComposedThroughTheVideoCdExports) {
    if (!ToolsPresent()) GTEST_SKIP() << "ffmpeg, ffprobe, vcd-info or vcdxrip is not installed";
    const std::string one = Movie("one.mpg", 3), two = Movie("two.mpg", 2);
    const int frames[2] = {FrameCount(one), FrameCount(two)};
    ASSERT_GT(frames[0], 0);
    const std::string text = dir_ + "/notes.mpg";
    std::ofstream(text) << std::string(40000, 'n');

    // Puts a track in the list first; otherwise the count of 0 after QKVCDStart would prove
    // nothing.
    ASSERT_TRUE(QKAddTrack(handle_, 0, nullptr, nullptr));
    ASSERT_TRUE(QKVCDStart(handle_)) << Error();
    EXPECT_EQ(TrackCount(), 0u) << "composing starts from an empty list";
    ASSERT_TRUE(QKVCDAddMPEG(handle_, WinPath(one).c_str(), nullptr)) << Error();
    QKVCDTrkInfo info{};
    ASSERT_TRUE(QKVCDGetTrkInfo(handle_, &info));
    EXPECT_EQ(info.count, 2u) << "the first movie brings the Video CD data track";
    ASSERT_TRUE(QKVCDAddMPEG(handle_, WinPath(two).c_str(), nullptr)) << Error();
    EXPECT_FALSE(QKVCDAddMPEG(handle_, WinPath(text).c_str(), nullptr));
    ASSERT_TRUE(QKVCDGetTrkInfo(handle_, &info));
    ASSERT_EQ(info.count, 3u) << "a refused file leaves the layout as it was";
    // Deleting a movie lays the tracks out again at once, as adding one does.
    ASSERT_TRUE(QKDeleteTrack(handle_, 3));
    // Read from the handle directly, since going through QKVCDGetTrkInfo would not show whether
    // the deletion itself had updated the layout.
    EXPECT_EQ(handle_->vcdTrackInfo.count, 2u);
    ASSERT_TRUE(QKVCDAddMPEG(handle_, WinPath(two).c_str(), nullptr)) << Error();
    EXPECT_EQ(handle_->vcdTrackInfo.count, 3u);
    ASSERT_TRUE(QKVCDGetTrkInfo(handle_, &info));
    EXPECT_EQ(info.start[0], 0u);
    EXPECT_EQ(info.standard[0], 0u);
    for (int k = 1; k <= 2; ++k) {
        EXPECT_EQ(info.standard[k], 0u) << "NTSC 352 x 240 at 29.97 Hz";
        // Each track starts 150 sectors behind the end of the one before, which is two seconds at
        // 75 sectors a second. Index k is track k + 1.
        EXPECT_EQ(info.start[k], info.start[k - 1] + info.length[k - 1] + 150) << "track " << k + 1;
    }

    // A write cancelled at its first progress report ends with error 16 and phase 4.
    drive_->LoadBlank(emurec::MediumKind::CdR);
    ASSERT_TRUE(QKSetCallBackFunc(handle_, &CancelAtProgress, reinterpret_cast<ULONG_PTR>(handle_)));
    QKWriteParam param = Param();
    EXPECT_FALSE(QKVCDWrite(handle_, &param));
    EXPECT_EQ(QKGetDLLLastError(handle_, nullptr, nullptr, nullptr), 16u);
    DWORD percent = 0, phase = 0, pass = 0;
    ASSERT_TRUE(QKVCDQueryProgress(handle_, &percent, &phase, &pass));
    EXPECT_EQ(phase, 4u);

    // The cancelled write has used its disc, so a new blank is loaded, and the cancelling callback
    // is replaced or it would stop this write too. The composition is not rebuilt: it has to
    // survive the cancelled write.
    drive_->LoadBlank(emurec::MediumKind::CdR);
    ASSERT_TRUE(QKSetCallBackFunc(handle_, &NoProgress, 0));
    ASSERT_TRUE(QKVCDWrite(handle_, &param)) << Error();
    ASSERT_TRUE(QKVCDQueryProgress(handle_, &percent, &phase, &pass));
    // Phase 255 is what a completed write reports, against 4 for the cancelled one.
    EXPECT_EQ(phase, 255u);
    JudgeDisc(frames, "composed");
    ASSERT_TRUE(QKVCDEnd(handle_));
    EXPECT_EQ(TrackCount(), 0u);
}

TEST_F(VcdE2E, StreamedInOddSizedChunks) {
    if (!ToolsPresent()) GTEST_SKIP() << "ffmpeg, ffprobe, vcd-info or vcdxrip is not installed";
    if (!handle_->writer->Entry(137)) GTEST_SKIP() << "the MMC driver does not reserve tracks yet";
    const std::string movies[2] = {Movie("one.mpg", 3), Movie("two.mpg", 2)};
    const int frames[2] = {FrameCount(movies[0]), FrameCount(movies[1])};
    ASSERT_GT(frames[0], 0);

    drive_->LoadBlank(emurec::MediumKind::CdR);
    ASSERT_TRUE(QKVCDStreamStart(handle_, 750, 255)) << Error();
    // Each movie is one track, opened, fed and closed before the next one starts.
    for (const std::string& movie : movies) {
        const std::vector<BYTE> data = Bytes(movie);
        ASSERT_TRUE(QKVCDStreamTrkStart(handle_)) << Error();
        for (size_t at = 0, k = 0; at < data.size(); ++k) {
            // Odd chunks have 65408 bytes and even ones grow from 12345 by 97 per step: 12345,
            // 65408, 12539, 65408. Their edges fall inside sectors, so the library has to carry
            // partial sectors from one call to the next. The last chunk is cut to what remains.
            const DWORD n = static_cast<DWORD>(std::min<size_t>(data.size() - at, k % 2 ? 65408 : 12345 + 97 * k));
            ASSERT_TRUE(QKVCDStreamTrkWrite(handle_, n, data.data() + at)) << Error();
            at += n;
        }
        ASSERT_TRUE(QKVCDStreamTrkEnd(handle_)) << Error();
    }
    QKVCDTrkInfo info{};
    ASSERT_TRUE(QKVCDGetTrkInfo(handle_, &info));
    EXPECT_EQ(info.count, 3u);
    // 900 is the 750 passed to QKVCDStreamStart plus 150.
    EXPECT_EQ(info.start[1], 900u) << "the recorder leaves no gap behind the reserved track";
    // The file system goes into the reserved track only here, so the disc cannot be judged before
    // this call.
    ASSERT_TRUE(QKVCDStreamEnd(handle_)) << Error();
    JudgeDisc(frames, "streamed");
}

}  // namespace
