// Tests of the emulated recorder judged by outside tools (xorriso, cd-info).
#include <gtest/gtest.h>

#include "platform/base/byteorder.h"
#include "testing/recorder/tests/host.h"

using namespace emurec;
using namespace rectest;
using plat::scsi::DataDirection;
namespace fs = std::filesystem;

// A data image written to a blank DVD-R reads back identically, closes the disc, and the
// saved .iso is a file system that xorriso lists.
TEST(RecorderTool, DvdRImageWrittenReadsBackAndSavesAsIso) {
    if (!HaveTool("xorriso")) GTEST_SKIP() << "xorriso not installed";
    const std::string dir = TempDir() + "/dvdr";
    fs::create_directories(dir + "/src");
    std::ofstream(dir + "/src/HELLO.TXT") << "written through the emulated recorder\n";
    const std::string iso = dir + "/in.iso";
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -V EMUTEST -o " + iso + " " + dir + "/src >/dev/null 2>&1").c_str()), 0);
    std::vector<uint8_t> image = ReadFile(iso);
    ASSERT_FALSE(image.empty());
    ASSERT_EQ(image.size() % 2048, 0u);
    const uint32_t blocks = (uint32_t)(image.size() / 2048);

    Drive drive;
    drive.LoadBlank(MediumKind::DvdR);
    Host h{drive};
    h.SetWriteParams(0, 8, 5, 0);
    Answer ti = h.TrackInfo(0xFF);
    ASSERT_TRUE(ti.Good());
    EXPECT_EQ(plat::GetBe32(&ti.data[12]), 0u);  // next writable address
    EXPECT_TRUE(ti.data[7] & 1);
    for (uint32_t at = 0; at < blocks; at += 16) {
        const uint32_t n = std::min<uint32_t>(16, blocks - at);
        std::vector<uint8_t> chunk(image.begin() + at * 2048, image.begin() + (at + n) * 2048);
        ASSERT_TRUE(h.Write10(at, n, chunk).Good()) << at;
    }
    ti = h.TrackInfo(1);
    EXPECT_EQ(plat::GetBe32(&ti.data[12]), blocks);
    ASSERT_TRUE(h.Sync().Good());
    ASSERT_TRUE(h.Close(1, 1).Good());
    ASSERT_TRUE(h.Close(2).Good());
    Answer di = h.DiscInfo();
    EXPECT_EQ(di.data[2] & 3, 2) << "disc complete";
    EXPECT_EQ(h.TrackInfo(0xFF).Sense(), "5/24/00") << "no invisible track on a closed disc";

    std::vector<uint8_t> back;
    for (uint32_t at = 0; at < blocks; at += 16) {
        const uint32_t n = std::min<uint32_t>(16, blocks - at);
        Answer r = h.Read10(at, n);
        ASSERT_TRUE(r.Good());
        back.insert(back.end(), r.data.begin(), r.data.end());
    }
    EXPECT_TRUE(back == image);
    Answer cap = h.In({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
    EXPECT_GE(plat::GetBe32(&cap.data[0]) + 1, blocks);

    const std::string out = dir + "/out.iso";
    std::string error;
    ASSERT_TRUE(drive.SaveIso(out, &error)) << error;
    std::vector<uint8_t> saved = ReadFile(out);
    ASSERT_GE(saved.size(), image.size());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), saved.begin()));
    const std::string listing = RunTool("xorriso -indev " + out + " -ls 2>&1");
    EXPECT_NE(listing.find("HELLO.TXT"), std::string::npos) << listing;
}

// An audio CD written disc at once from a cue sheet saves as .bin/.cue that cd-info reads
// with the same track starts.
TEST(RecorderTool, AudioCdDiscAtOnceSavesAsBinCue) {
    Drive drive;
    drive.LoadBlank(MediumKind::CdR);
    Host h{drive};
    h.SetWriteParams(2, 0, 0, 0);  // session at once, audio
    const std::vector<uint8_t> cue = CueBytes({
        Cue(0x01, 0, 0, 0x01, -150),  // lead-in
        Cue(0x01, 1, 0, 0x00, -150), Cue(0x01, 1, 1, 0x00, 0),
        Cue(0x01, 2, 0, 0x00, 600), Cue(0x01, 2, 1, 0x00, 750),
        Cue(0x01, 0xAA, 1, 0x01, 1200),
    });
    EXPECT_EQ(h.Write10(-150, 1, std::vector<uint8_t>(2352)).Sense(), "5/2C/00") << "no cue sheet yet";
    ASSERT_TRUE(SendCue(h, cue).Good());
    Answer ti = h.TrackInfo(0xFF);
    EXPECT_EQ(plat::GetBe32(&ti.data[12]), 0u);
    EXPECT_EQ(h.Write10(0, 1, std::vector<uint8_t>(2352)).Sense(), "5/21/02") << "must start at the pre-gap";
    for (int64_t a = -150; a < 1200; a += 27) {
        const uint32_t n = (uint32_t)std::min<int64_t>(27, 1200 - a);
        ASSERT_TRUE(h.Write10(a, n, Pattern(a, n, 2352)).Good()) << a;
    }
    EXPECT_EQ(h.Write10(1200, 1, std::vector<uint8_t>(2352)).Sense(), "5/21/02") << "past the lead-out";
    ASSERT_TRUE(h.Sync().Good());
    Answer toc = h.Toc(0);
    ASSERT_TRUE(toc.Good());
    EXPECT_EQ(toc.data[3], 2);
    EXPECT_EQ(toc.data[5], 0x10) << "audio";
    EXPECT_EQ(plat::GetBe32(&toc.data[8]), 0u);
    EXPECT_EQ(plat::GetBe32(&toc.data[16]), 750u);
    EXPECT_EQ(plat::GetBe32(&toc.data[24]), 1200u);
    EXPECT_EQ(h.DiscInfo().data[2] & 3, 2);
    EXPECT_EQ(h.Read10(10, 1).Sense(), "5/64/00") << "audio is not read with READ(10)";
    Answer cdda = h.In({0xBE, 0x04, 0, 0, 0x02, 0xEE, 0, 0, 1, 0x10, 0, 0}, 2352);  // block 750
    ASSERT_TRUE(cdda.Good());
    EXPECT_EQ(plat::GetBe32(&cdda.data[0]), 750u);

    const std::string dir = TempDir() + "/cdda";
    fs::create_directories(dir);
    std::string error;
    ASSERT_TRUE(drive.SaveBinCue(dir + "/disc.bin", dir + "/disc.cue", &error)) << error;
    EXPECT_EQ(fs::file_size(dir + "/disc.bin"), 1200u * 2352);
    const std::vector<uint8_t> bin = ReadFile(dir + "/disc.bin");
    EXPECT_EQ(plat::GetBe32(&bin[750 * 2352]), 750u) << "track 2 at its own position";
    if (!HaveTool("cd-info")) GTEST_SKIP() << "cd-info not installed";
    const std::string info = RunTool("cd-info --no-device-info --cue-file " + dir + "/disc.cue 2>&1");
    EXPECT_NE(info.find("1: 00:02:00  000000 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("2: 00:12:00  000750 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("170: 00:18:00  001200 leadout"), std::string::npos) << info;
}

