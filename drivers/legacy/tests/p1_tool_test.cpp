// An IMS disc-at-once session (a Mode 1 data track and an audio track) written raw on a
// scripted drive: its data-out, descrambled, from the first track's index 1 to the end of the
// last track, saved as .bin/.cue and judged by cd-info; every data sector carries its own
// header and a valid EDC, and the audio comes back as the host gave it after one swap.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "drivers/core/cdsector.h"
#include "drivers/legacy/tests/vendor_support.h"
#include "drivers/legacy/p1/p1set.h"
#include "platform/base/byteorder.h"

using namespace vendortest;
namespace fs = std::filesystem;

namespace {

// Writes `blocks` host blocks of `size` bytes in runs the conversion buffer holds.
void WriteTrack(Drive& d, std::vector<BYTE>& host, DWORD size, DWORD blocks) {
    ASSERT_EQ(DrvP1WriteNewTrackDO(d.ctx.get()), 0u);
    for (DWORD done = 0; done < blocks;) {
        const WORD run = static_cast<WORD>(std::min<DWORD>(blocks - done, 50));
        ASSERT_EQ(
            DrvP1WriteContinueDO(d.ctx.get(), run, host.data() + static_cast<size_t>(done) * size),
            0u);
        done += run;
    }
    ASSERT_EQ(DrvP1EndTrackDO(d.ctx.get()), 0u);
}

TEST(P1Saved, RawDiscAtOnceReadByCdInfo) {
    Drive d("IMS", "CDD2000");
    d.Reply(0xEE, {0, 10, 0, 20});
    d.Reply(0xE2, {0, 0xFF, 0xFF, 0xFF, 0x6A});  // the program area starts at -150
    d.Tracks({Track(1, 2048, 300, 150), Track(0, 2352, 200, 150)});
    d.ctx->writeDescription.writeMode = 0;
    ASSERT_EQ(DrvP1Init(d.ctx.get()), 0u);
    ASSERT_EQ(DrvP1StartSessionDO(d.ctx.get()), 0u);
    std::vector<BYTE> data(300 * 2048);
    for (DWORD i = 0; i < 300; ++i) plat::PutBe32(&data[i * 2048], i);
    std::vector<BYTE> samples(200 * 2352);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = BYTE(i * 31 + i / 2352);
    std::vector<BYTE> host = samples;
    WriteTrack(d, data, 2048, 300);
    WriteTrack(d, host, 2352, 200);
    ASSERT_EQ(DrvP1EndSessionDO(d.ctx.get()), 0u);

    Bytes out;
    for (const Sent* s : d.All(0x0A)) out.insert(out.end(), s->out.begin(), s->out.end());
    ASSERT_EQ(out.size(), size_t(10 + 150 + 300 + 150 + 200 + 20) * 2352);
    // Address 0 (the first track's index 1) is data-out block 10 + 150.
    const size_t first = 160, blocks = 650;
    Bytes bin(out.begin() + first * 2352, out.begin() + (first + blocks) * 2352);
    for (size_t i = 0; i < blocks; ++i) {
        BYTE* s = bin.data() + i * 2352;
        SwapBytePairs(s, 2352);          // every block went out byte-swapped
        if (i < 300) ScrambleSector(s);  // data sectors were also scrambled
    }
    for (size_t i = 0; i < 300; ++i) {
        const BYTE* s = bin.data() + i * 2352;
        BYTE msf[3];
        LbaToMsf(static_cast<LONG>(i), msf, FALSE);
        ASSERT_EQ(s[12], ToBcd(msf[0])) << i;
        ASSERT_EQ(s[13], ToBcd(msf[1])) << i;
        ASSERT_EQ(s[14], ToBcd(msf[2])) << i;
        ASSERT_EQ(s[15], 1) << i;
        ASSERT_EQ(plat::GetBe32(s + 16), i);
        const DWORD edc =
            DWORD(s[2064]) | DWORD(s[2065]) << 8 | DWORD(s[2066]) << 16 | DWORD(s[2067]) << 24;
        ASSERT_EQ(CdEdcState(s, 0, 2064), edc) << i;
    }
    EXPECT_TRUE(std::all_of(bin.begin() + 300 * 2352, bin.begin() + 450 * 2352,
                            [](BYTE b) { return b == 0; }));
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), bin.begin() + 450 * 2352));

    const fs::path dir = fs::temp_directory_path() / ("legacy_p1_" + std::to_string(getpid()));
    fs::create_directories(dir);
    {
        std::ofstream f(dir / "disc.bin", std::ios::binary);
        f.write(reinterpret_cast<const char*>(bin.data()),
                static_cast<std::streamsize>(bin.size()));
        std::ofstream cue(dir / "disc.cue");
        cue << "FILE \"disc.bin\" BINARY\n"
               "  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
               "  TRACK 02 AUDIO\n    INDEX 00 00:04:00\n    INDEX 01 00:06:00\n";
    }
    if (!legacytest::ToolPresent("cd-info")) GTEST_SKIP() << "cd-info not installed";
    const std::string info = rectest::RunTool("cd-info --no-device-info --cue-file " +
                                              (dir / "disc.cue").string() + " 2>&1");
    EXPECT_NE(info.find("1: 00:02:00  000000 data"), std::string::npos) << info;
    EXPECT_NE(info.find("2: 00:08:00  000450 audio"), std::string::npos) << info;
    EXPECT_NE(info.find("170: 00:10:50  000650 leadout"), std::string::npos) << info;
    fs::remove_all(dir);
}

}  // namespace
