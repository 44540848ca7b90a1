// Writing through the library, the MMC driver and the emulated recorder: data images and
// audio CDs in each write method read back identically, a VIDEO_TS folder on a blank DVD-R
// (verified) that lsdvd and udfinfo read, an audio CD with CD-Text that cd-info reads, a
// CD-RW erased and written again, progress and cancelling.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "testing/fixtures/emu_library.h"

namespace {

using emulib::EmuLibrary;
namespace fs = std::filesystem;

// Runs a shell command and returns its exit status, or -1 when it cannot be started. The appended
// redirection binds to the last command of a chain: in "a && b" only the error output of b reaches
// out.
int Shell(const std::string& cmd, std::string* out = nullptr) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    std::string text;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
    // The output is read to its end before the close; closing earlier could end the command with a
    // broken pipe and change its status.
    const int rc = pclose(p);
    if (out) *out = text;
    return WEXITSTATUS(rc);
}

// A file that cannot be opened gives an empty vector and no error, so callers compare sizes before
// they compare contents.
std::vector<BYTE> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// 16-bit stereo 44.1 kHz samples with a pattern of their own.
std::vector<BYTE> Samples(DWORD blocks, int seed) {
    std::vector<BYTE> pcm(static_cast<size_t>(blocks) * 2352);
    // The i >> 10 term shifts the 256-byte cycle by one in each KiB, so data one sector out of
    // place does not match. With seed 1, byte 0 is 17 and byte 1024 is 5120 + 17 + 1 = 5138, which
    // is 18 after the mask.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<BYTE>((i * 5 + seed * 17 + (i >> 10)) & 0xFF);
    return pcm;
}

void WriteWave(const std::string& path, const std::vector<BYTE>& pcm) {
    BYTE header[44] = {};
    // Fields are copied in the host's byte order; RIFF wants little-endian, so this holds on
    // little-endian machines only.
    auto put32 = [&](int at, DWORD v) { std::memcpy(header + at, &v, 4); };
    auto put16 = [&](int at, WORD v) { std::memcpy(header + at, &v, 2); };
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the samples.
    put32(4, static_cast<DWORD>(pcm.size() + 36));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    // A 16-byte PCM format chunk: a stereo frame of 16-bit samples takes 4 bytes, so a second
    // takes 176400, which is 75 CD sectors of 2352 bytes.
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, 44100);
    put32(28, 44100 * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(header + 36, "data", 4);
    put32(40, static_cast<DWORD>(pcm.size()));
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), 44);
    out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size()));
}

struct Progress {
    std::vector<DWORD> values;
    std::vector<WORD> phases;  // status phases of event 8
    int cancelAt = -1;  // answer non-zero once this value is reached
};

// The user value is the address of the fixture's Progress. A status event carries its phase in the
// high word of the value and is answered with 0; only a progress event can ask for a cancel.
int Callback(WORD event, DWORD value, ULONG_PTR user, ULONG_PTR) {
    auto* p = reinterpret_cast<Progress*>(user);
    if (event == QKEVENT_STATUS) p->phases.push_back(static_cast<WORD>(value >> 16));
    if (event != QKEVENT_PROGRESS) return 0;
    p->values.push_back(value);
    // With cancelAt 100, the value 99 answers 0, while 100 and each later value answer 1. The
    // check for a negative cancelAt comes first, as -1 would otherwise cancel at value 0.
    return p->cancelAt >= 0 && static_cast<int>(value) >= p->cancelAt ? 1 : 0;
}

class WriteE2E : public EmuLibrary {
protected:
    void SetUp() override {
        EmuLibrary::SetUp();
        dir_ = emulib::TestRoot() + "/write_e2e";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The library holds the address of progress_ from here on, so tests reset it by assignment
        // in place.
        ASSERT_TRUE(QKSetCallBackFunc(handle_, &Callback, reinterpret_cast<ULONG_PTR>(&progress_)));
        ASSERT_TRUE(QKSetTempFolder(handle_, WinPath(dir_).c_str()));
    }
    void TearDown() override {
        // The base class is torn down first, because the library has dir_ as its temporary folder
        // until then.
        EmuLibrary::TearDown();
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Mode 1 writes for real without a simulated pass. The block is a member because the handle
    // still points at it after QKWriteCD returns, and the cue sheet write reuses it.
    BOOL Write(DWORD mode = 1, DWORD flags = 0) {
        param_ = QKWriteParam{};
        param_.mode = mode;
        // Bit 0x04 keeps the disc in the drive, where the tests go on to query, erase or rewrite
        // it.
        param_.flags = flags | 0x04;
        param_.speed = 255;
        param_.cacheData = param_.cacheVideoCD = param_.cacheOther = 1;
        return QKWriteCD(handle_, &param_);
    }
    // Streamed into an assertion, this is evaluated only when that assertion fails, so it reads
    // the error of the call just made.
    std::string Error() {
        char message[512] = {}, advice[512] = {};
        DWORD sense = 0;
        const DWORD code = QKGetDLLLastError(handle_, &sense, message, advice);
        return "error " + std::to_string(code) + " sense " + std::to_string(sense) + " " + message;
    }
    // A small ISO 9660 image of a few files.
    std::string MakeIso() {
        const std::string src = dir_ + "/isosrc";
        fs::create_directories(src);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // genisoimage reads it.
        std::ofstream(src + "/a.txt") << std::string(100000, 'a');
        const std::vector<BYTE> b = Samples(40, 3);
        std::ofstream(src + "/b.bin", std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
        const std::string iso = dir_ + "/data.iso";
        // An EXPECT is used because an ASSERT cannot return from a function with a result; after a
        // failure the path is still handed back.
        EXPECT_EQ(Shell("genisoimage -quiet -R -o " + iso + " " + src), 0);
        return iso;
    }

    std::string dir_;
    Progress progress_;
    QKWriteParam param_{};
};

TEST_F(WriteE2E, DataImageReadsBackInEachMethod) {
    const std::string iso = MakeIso();
    const std::vector<BYTE> source = ReadFile(iso);
    for (DWORD discAtOnce : {0u, 1u}) {
        SCOPED_TRACE(discAtOnce);
        drive_->LoadBlank(emurec::MediumKind::CdR);
        QKAddTrack(handle_, 0, nullptr, nullptr);
        // Number 0 clears the whole list, so the second round does not write the first round's
        // image as well.
        ASSERT_TRUE(QKDeleteTrack(handle_, 0));
        ASSERT_TRUE(QKAddTrack(handle_, 1, WinPath(iso).c_str(), nullptr)) << Error();
        ASSERT_TRUE(QKSetDAOorTAO(handle_, discAtOnce)) << Error();
        // Without this reset, the phases and the final 1000 of the first round would satisfy the
        // checks of the second.
        progress_ = Progress{};
        // Verified by the drive's command and by reading back.
        ASSERT_TRUE(Write(1, 0x03)) << Error();
        // Flags 0x03 ask for both kinds of verifying; the recorded phases show that each stage
        // ran, in whatever order.
        for (WORD phase : {QKSTATUS_WRITE_SESSION, QKSTATUS_VERIFY_COMMAND, QKSTATUS_VERIFY_READBACK})
            EXPECT_NE(std::find(progress_.phases.begin(), progress_.phases.end(), phase), progress_.phases.end())
                << phase;
        const std::string saved = dir_ + "/saved.iso";
        ASSERT_TRUE(drive_->SaveIso(saved));
        const std::vector<BYTE> back = ReadFile(saved);
        // The disc may hold more blocks than the image, but not fewer: std::equal below takes no
        // end for back and would run past a shorter one.
        ASSERT_GE(back.size(), source.size());
        EXPECT_TRUE(std::equal(source.begin(), source.end(), back.begin()));
        // Progress arrives in tenths of a percent and ends at 1000.
        ASSERT_FALSE(progress_.values.empty());
        EXPECT_EQ(progress_.values.back(), 1000u);
        for (DWORD v : progress_.values) EXPECT_LE(v, 1000u);
    }
}

TEST_F(WriteE2E, AudioCdReadsBackInEachMethodWithCdText) {
    // Both tracks exceed four seconds, or 300 blocks at 75 a second, below which the engine fills
    // a track up with silence. The seeds differ so that one track cannot be mistaken for the
    // other.
    const std::vector<BYTE> one = Samples(400, 1), two = Samples(350, 2);
    WriteWave(dir_ + "/one.wav", one);
    WriteWave(dir_ + "/two.wav", two);
    for (DWORD discAtOnce : {1u, 0u}) {
        SCOPED_TRACE(discAtOnce);
        drive_->LoadBlank(emurec::MediumKind::CdR);
        ASSERT_TRUE(QKDeleteTrack(handle_, 0));
        ASSERT_TRUE(QKAddTrack(handle_, 1, WinPath(dir_ + "/one.wav").c_str(), nullptr)) << Error();
        ASSERT_TRUE(QKAddTrack(handle_, 2, WinPath(dir_ + "/two.wav").c_str(), nullptr)) << Error();
        ASSERT_TRUE(QKSetDAOorTAO(handle_, discAtOnce)) << Error();
        // CD-Text is stored in the lead-in, so only the disc-at-once round sets it. Entry 0 names
        // the album and entry n track n.
        if (discAtOnce) {
            auto* text = new QKCDTextBlock();
            std::strcpy(text->titles[0], "Album Title");
            std::strcpy(text->titles[1], "First Song");
            std::strcpy(text->titles[2], "Second Song");
            std::strcpy(text->performers[0], "The Band");
            std::strcpy(text->performers[1], "The Band");
            std::strcpy(text->performers[2], "The Band");
            ASSERT_TRUE(QKSetCDText(handle_, text, 0)) << Error();
            // The block is freed before the write, so the titles found later must come from what
            // the handle kept.
            delete text;
        }
        ASSERT_TRUE(Write()) << Error();
        const std::string bin = dir_ + "/audio.bin", cue = dir_ + "/audio.cue";
        ASSERT_TRUE(drive_->SaveBinCue(bin, cue));
        const std::vector<BYTE> image = ReadFile(bin);
        // The two tracks' samples follow each other in the image (track 2 after its pre-gap).
        auto found = [&](const std::vector<BYTE>& pcm) {
            return std::search(image.begin(), image.end(), pcm.begin(), pcm.end()) != image.end();
        };
        EXPECT_TRUE(found(one));
        EXPECT_TRUE(found(two));
        std::string info;
        EXPECT_EQ(Shell("cd-info --no-device-info --no-cddb --cue-file " + cue, &info), 0) << info;
        EXPECT_NE(info.find("  2: "), std::string::npos) << info;
        if (discAtOnce) {
            EXPECT_NE(info.find("Album Title"), std::string::npos) << info;
            EXPECT_NE(info.find("Second Song"), std::string::npos) << info;
            // A cue sheet of one raw file and one WAV file, written to a blank disc, gives the
            // same tracks.
            std::ofstream(dir_ + "/one.raw", std::ios::binary)
                .write(reinterpret_cast<const char*>(one.data()), static_cast<std::streamsize>(one.size()));
            const std::string sheet = dir_ + "/sheet.cue";
            // INDEX 01 at two seconds puts the start of track 2 150 blocks into two.wav, and the
            // blocks before it become its pre-gap. The search below still expects all 350 blocks
            // in one piece.
            std::ofstream(sheet, std::ios::binary)
                << "FILE one.raw BINARY\r\nTRACK 01 AUDIO\r\nINDEX 01 00:00:00\r\n"
                   "FILE two.wav WAVE\r\nTRACK 02 AUDIO\r\nINDEX 00 00:00:00\r\nINDEX 01 00:02:00\r\n";
            drive_->LoadBlank(emurec::MediumKind::CdR);
            // param_ still holds the values of the Write call above, which therefore has to come
            // first.
            ASSERT_TRUE(QKWriteCDByCueSheet(handle_, &param_, WinPath(sheet).c_str())) << Error();
            const std::string bin2 = dir_ + "/again.bin", cue2 = dir_ + "/again.cue";
            ASSERT_TRUE(drive_->SaveBinCue(bin2, cue2));
            const std::vector<BYTE> again = ReadFile(bin2);
            EXPECT_TRUE(std::search(again.begin(), again.end(), one.begin(), one.end()) != again.end());
            EXPECT_TRUE(std::search(again.begin(), again.end(), two.begin(), two.end()) != again.end());
            std::string info2;
            EXPECT_EQ(Shell("cd-info --no-device-info --no-cddb --cue-file " + cue2, &info2), 0) << info2;
            EXPECT_NE(info2.find("  2: "), std::string::npos) << info2;
        }
    }
}

TEST_F(WriteE2E, VideoTsFolderOnBlankDvdRWithVerify) {
    for (const char* tool : {"ffmpeg", "dvdauthor", "udfinfo", "lsdvd"})
        if (Shell(std::string("command -v ") + tool + " >/dev/null") != 0) GTEST_SKIP() << tool << " missing";
    ASSERT_EQ(Shell("cd " + dir_ + " && ffmpeg -v error -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
                    "sine=sample_rate=48000 -t 2 -target pal-dvd -y a.mpg"), 0);
    // The second dvdauthor run builds the disc's top-level menu files from the title set of the
    // first, so the order matters.
    ASSERT_EQ(Shell("cd " + dir_ + " && VIDEO_FORMAT=PAL dvdauthor -o dvd -t a.mpg >/dev/null && "
                    "VIDEO_FORMAT=PAL dvdauthor -o dvd -T >/dev/null"), 0);
    drive_->LoadBlank(emurec::MediumKind::DvdR);
    ASSERT_TRUE(QKDeleteTrack(handle_, 0));
    // With no source path this adds an empty data track, which QKAddFile then fills.
    ASSERT_TRUE(QKAddTrack(handle_, 0, nullptr, nullptr)) << Error();
    ASSERT_TRUE(QKSetLgType(handle_, 0)) << Error();
    ASSERT_TRUE(QKSetPyType(handle_, 3)) << Error();
    ASSERT_TRUE(QKSetDAOorTAO(handle_, 1)) << Error();
    ASSERT_TRUE(QKAddFile(handle_, "\\", WinPath(dir_ + "/dvd/VIDEO_TS").c_str())) << Error();
    progress_ = Progress{};
    ASSERT_TRUE(Write(1, 0x01)) << Error();
    EXPECT_NE(std::find(progress_.phases.begin(), progress_.phases.end(), QKSTATUS_VERIFY_COMMAND),
              progress_.phases.end());
    const std::string saved = dir_ + "/dvd.iso";
    ASSERT_TRUE(drive_->SaveIso(saved));
    std::string out;
    EXPECT_EQ(Shell("udfinfo " + saved, &out), 0) << out;
    EXPECT_EQ(Shell("lsdvd -a -c " + saved, &out), 0) << out;
    EXPECT_NE(out.find("Title: 01"), std::string::npos) << out;
}

TEST_F(WriteE2E, RewritableCdErasedAndWrittenAgain) {
    const std::string iso = MakeIso();
    const std::vector<BYTE> source = ReadFile(iso);
    drive_->LoadBlank(emurec::MediumKind::CdRw);
    ASSERT_TRUE(QKDeleteTrack(handle_, 0));
    ASSERT_TRUE(QKAddTrack(handle_, 1, WinPath(iso).c_str(), nullptr)) << Error();
    ASSERT_TRUE(QKSetDAOorTAO(handle_, 0)) << Error();
    ASSERT_TRUE(Write()) << Error();
    QKDiscInfo info{};
    info.size = sizeof info;
    ASSERT_TRUE(QKGetDiscInfo(handle_, &info)) << Error();
    EXPECT_NE(info.trackCount, 0u);
    // Clearing the values makes the 1000 checked below come from the erase and not from the write
    // before it.
    progress_.values.clear();
    ASSERT_TRUE(QKErase(handle_, 1)) << Error();
    EXPECT_EQ(progress_.values.back(), 1000u);
    ASSERT_TRUE(QKGetDiscInfo(handle_, &info)) << Error();
    EXPECT_EQ(info.status, 3u);
    // No track is added again: the handle's list survives both the first write and the erase.
    ASSERT_TRUE(Write()) << Error();
    const std::string saved = dir_ + "/again.iso";
    ASSERT_TRUE(drive_->SaveIso(saved));
    const std::vector<BYTE> back = ReadFile(saved);
    ASSERT_GE(back.size(), source.size());
    EXPECT_TRUE(std::equal(source.begin(), source.end(), back.begin()));
}

TEST_F(WriteE2E, NonZeroProgressAnswerCancelsCleanly) {
    const std::string iso = MakeIso();
    drive_->LoadBlank(emurec::MediumKind::CdR);
    ASSERT_TRUE(QKDeleteTrack(handle_, 0));
    ASSERT_TRUE(QKAddTrack(handle_, 1, WinPath(iso).c_str(), nullptr)) << Error();
    ASSERT_TRUE(QKSetDAOorTAO(handle_, 0)) << Error();
    // Without this permission a non-zero answer is ignored and the write runs to its end.
    ASSERT_TRUE(QKSetCancelEnable(handle_, 1));
    // On the scale of 1000, this cancels at ten percent, once data is on its way to the disc.
    progress_.cancelAt = 100;
    EXPECT_FALSE(Write());
    EXPECT_EQ(QKGetDLLLastError(handle_, nullptr, nullptr, nullptr), QKERR_CANCELLED);
    // The drive is usable again: the tray is unlocked and a new write succeeds on a fresh disc.
    progress_.cancelAt = -1;
    // The cancelled disc may be partly written, so the retry gets a fresh one; the track list and
    // the cancel permission stay as they were.
    drive_->LoadBlank(emurec::MediumKind::CdR);
    EXPECT_TRUE(Write()) << Error();
}

}  // namespace
