// The recording library reads CDs through the MMC driver plug-in and the emulated recorder:
// the CD-Text it wrote with an audio CD comes back through the driver's CD-Text read, and the
// real length of an audio track ends where the next track's pause begins.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "testing/fixtures/emu_library.h"

namespace {

using emulib::EmuLibrary;
namespace fs = std::filesystem;

// Writes a canonical 44-byte WAV header followed by blocks * 2352 bytes of 16-bit stereo PCM at
// 44100 Hz. One second is 176400 bytes, or 75 blocks, so 300 blocks make a 4 second track.
void WriteWave(const std::string& path, DWORD blocks, int seed) {
    std::vector<BYTE> pcm(static_cast<size_t>(blocks) * 2352);
    // The cast wraps at 256: with seed 1 the bytes run 1, 4, 7 and so on, and byte 85 is 255 + 1,
    // stored as 0. Another seed gives a file with different content.
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<BYTE>(i * 3 + seed);
    BYTE header[44] = {};
    auto put32 = [&](int at, DWORD v) { std::memcpy(header + at, &v, 4); };
    auto put16 = [&](int at, WORD v) { std::memcpy(header + at, &v, 2); };
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own 8 leading bytes, so it is the data plus the other 36 header
    // bytes: 705636 for 300 blocks.
    put32(4, static_cast<DWORD>(pcm.size() + 36));
    std::memcpy(header + 8, "WAVEfmt ", 8);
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

class CdReading : public EmuLibrary {
protected:
    void SetUp() override {
        // The base runs first because the temp folder call below needs handle_.
        EmuLibrary::SetUp();
        dir_ = emulib::TestRoot() + "/cdreading";
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ASSERT_TRUE(QKSetTempFolder(handle_, WinPath(dir_).c_str()));
    }
    void TearDown() override {
        // The base is torn down while the library's temp folder still exists; only then is the
        // folder deleted, with an error code so that a failed removal does not throw.
        EmuLibrary::TearDown();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Streamed after an assertion, so it runs only when that assertion fails and reports the
    // library's last error at that point.
    std::string Error() {
        char message[512] = {}, advice[512] = {};
        DWORD sense = 0;
        const DWORD code = QKGetDLLLastError(handle_, &sense, message, advice);
        return "error " + std::to_string(code) + " " + message;
    }
    std::string dir_;
};

TEST_F(CdReading, CdTextWrittenByTheLibraryReadsBack) {
    WriteWave(dir_ + "/one.wav", 300, 1);
    WriteWave(dir_ + "/two.wav", 250, 2);
    drive_->LoadBlank(emurec::MediumKind::CdR);
    ASSERT_TRUE(QKDeleteTrack(handle_, 0));
    ASSERT_TRUE(QKAddTrack(handle_, 1, WinPath(dir_ + "/one.wav").c_str(), nullptr)) << Error();
    ASSERT_TRUE(QKAddTrack(handle_, 2, WinPath(dir_ + "/two.wav").c_str(), nullptr)) << Error();
    ASSERT_TRUE(QKSetDAOorTAO(handle_, 1)) << Error();
    auto text = std::make_unique<QKCDTextBlock>();
    std::strcpy(text->titles[0], "Album Title");
    std::strcpy(text->titles[1], "First Song");
    std::strcpy(text->titles[2], "Second Song");
    std::strcpy(text->performers[0], "The Band");
    std::strcpy(text->performers[1], "A Singer");
    std::strcpy(text->performers[2], "The Band");
    ASSERT_TRUE(QKSetCDText(handle_, text.get(), 0)) << Error();
    QKWriteParam param{};
    param.mode = 1;
    param.flags = 0x04;
    param.speed = 255;
    param.cacheData = param.cacheVideoCD = param.cacheOther = 1;
    ASSERT_TRUE(QKWriteCD(handle_, &param)) << Error();

    BYTE* loaded = nullptr;
    ASSERT_TRUE(QKLoadCDText(handle_, &loaded)) << Error();
    char out[200];
    DWORD languages = 0;
    ASSERT_TRUE(QKGetTEXTLanguageNum(handle_, loaded, &languages));
    EXPECT_EQ(languages, 1u);
    // Index 0 is the album's own title and performer, 1 and 2 are the songs, matching the order in
    // which the block was filled.
    for (DWORD track = 0; track <= 2; ++track) {
        SCOPED_TRACE(track);
        ASSERT_TRUE(QKGetTEXTAlbumTitle(handle_, loaded, out, track, 1)) << Error();
        EXPECT_STREQ(out, text->titles[track]);
        ASSERT_TRUE(QKGetTEXTAlbumArtist(handle_, loaded, out, track, 1)) << Error();
        EXPECT_STREQ(out, text->performers[track]);
    }
    ASSERT_TRUE(QKUnloadCDText(handle_, loaded));
}

TEST_F(CdReading, RealLengthOfAnAudioTrackEndsBeforeTheNextPause) {
    // Track 1 holds blocks 0 to 599; blocks 600 to 749 are the pause of track 2.
    WriteAudioCd();
    DWORD length = 0;
    // The length passed in, 750, reaches to the start of track 2; taking off its 150 block pause
    // leaves 600.
    ASSERT_TRUE(QKSearchRealLength(handle_, 1, 0, 750, &length)) << Error();
    EXPECT_EQ(length, 600u);
    // The last track is taken as the table gives it.
    ASSERT_TRUE(QKSearchRealLength(handle_, 2, 750, 450, &length)) << Error();
    // The variable still held 600 from the first call, so 450 shows that this call stored its own
    // result.
    EXPECT_EQ(length, 450u);
}

}  // namespace
