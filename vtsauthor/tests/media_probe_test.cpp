#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "vtsauthor/media/media_file.h"
#include "vtsauthor/media/stream_info.h"
#include "vtsauthor/vtsauthor.h"

namespace {

std::string TempDir() { return std::getenv("DVDSUITE_TEST_ROOT"); }

std::wstring WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return plat::Utf8ToWide(path);
}

MEDIA_STREAM_INFO Video(int w, int h, int aspect, int rate, int bitRate, int version = 2,
                        int progressive = 0, int chroma = 1, int structure = 1) {
    MEDIA_STREAM_INFO i{};
    i.kind = MEDIA_STREAM_MPEG_VIDEO;
    i.video.width = w;
    i.video.height = h;
    i.video.aspect = aspect;
    i.video.frameRate = rate;
    i.video.bitRate = bitRate;
    i.video.mpegVersion = version;
    i.video.progressive = progressive;
    i.video.chromaFormat = chroma;
    i.video.structureFlag = structure;
    return i;
}

MEDIA_STREAM_INFO Audio(int layer, int mode, int sampling, int bitrateIndex, int emphasis = 0,
                        int priv = 0) {
    MEDIA_STREAM_INFO i{};
    i.kind = MEDIA_STREAM_MPEG_AUDIO;
    i.audio.layer = layer;
    i.audio.mode = mode;
    i.audio.samplingIndex = sampling;
    i.audio.bitrateIndex = bitrateIndex;
    i.audio.emphasis = emphasis;
    i.audio.privateBit = priv;
    return i;
}

MEDIA_STREAM_INFO Ac3(int fscod, int frmsizecod, int acmod) {
    MEDIA_STREAM_INFO i{};
    i.kind = MEDIA_STREAM_AC3;
    i.ac3.fscod = fscod;
    i.ac3.frmsizecod = frmsizecod;
    i.ac3.acmod = acmod;
    return i;
}

TEST(CheckDVDFileStreamInfo, AcceptanceRules) {
    struct Case {
        const char* what;
        MEDIA_STREAM_INFO info;
        int pal, target, expected;
    };
    const Case cases[] = {
        {"NTSC 720x480 16:9 8 Mbit/s", Video(720, 480, 3, 4, 8000000), 0, 2, 1},
        {"same stream checked as PAL", Video(720, 480, 3, 4, 8000000), 1, 2, 0},
        {"variable bit rate passes", Video(720, 480, 2, 4, -1), 0, 2, 1},
        {"bit rate at the limit", Video(704, 480, 2, 4, 9800000), 0, 2, 1},
        {"bit rate above the limit", Video(704, 480, 2, 4, 9800400), 0, 2, 0},
        {"MPEG-1 refused for DVD", Video(720, 480, 2, 4, 8000000, 1), 0, 2, 0},
        {"352x240 interlaced fails", Video(352, 240, 2, 4, 4000000, 2, 0, 1), 0, 2, 0},
        {"352x240 progressive passes", Video(352, 240, 2, 4, 4000000, 2, 1, 1), 0, 2, 1},
        {"352x480 interlaced passes", Video(352, 480, 2, 4, 4000000, 2, 0, 1), 0, 2, 1},
        {"352x480 16:9 fails", Video(352, 480, 3, 4, 4000000), 0, 2, 0},
        {"PAL 352x288 needs 4:2:0", Video(352, 288, 2, 3, 4000000, 2, 1, 2), 1, 2, 0},
        {"PAL 352x288 progressive 4:2:0", Video(352, 288, 2, 3, 4000000, 2, 1, 1), 1, 2, 1},
        {"PAL 720x576 at NTSC rate", Video(720, 576, 2, 4, 4000000), 1, 2, 0},
        {"structure flag missing", Video(720, 480, 3, 4, 8000000, 2, 0, 1, 0), 0, 2, 0},
        {"TV system 2", Video(720, 480, 3, 4, 8000000), 2, 2, 0},
        {"unknown target", Video(720, 480, 3, 4, 8000000), 0, 3, 0},
        {"VCD NTSC", Video(352, 240, 12, 4, 1150000, 1), 0, 1, 1},
        {"VCD PAL", Video(352, 288, 8, 3, 1150000, 1), 1, 1, 1},
        {"VCD bit rate too high", Video(352, 240, 12, 4, 1856400, 1), 0, 1, 0},
        {"Layer II joint stereo index 14", Audio(2, 1, 1, 14), 0, 2, 1},
        {"Layer II mono index 14", Audio(2, 3, 1, 14), 0, 2, 0},
        {"Layer II mono index 10", Audio(2, 3, 1, 10), 0, 2, 1},
        {"dual channel", Audio(2, 2, 1, 8), 0, 2, 0},
        {"44.1 kHz", Audio(2, 0, 0, 8), 0, 2, 0},
        {"Layer III", Audio(1, 0, 1, 8), 0, 2, 0},
        {"index 3", Audio(2, 0, 1, 3), 0, 2, 0},
        {"emphasis", Audio(2, 0, 1, 8, 1), 0, 2, 0},
        {"private bit", Audio(2, 0, 1, 8, 0, 1), 0, 2, 0},
        {"audio with TV system 5", Audio(2, 0, 1, 8), 5, 2, 0},
        {"AC-3 448 kbit/s 3/2", Ac3(0, 30, 7), 1, 7, 1},
        {"AC-3 frmsizecod 32", Ac3(0, 32, 7), 0, 2, 0},
        {"AC-3 1+1", Ac3(0, 30, 0), 0, 2, 0},
        {"AC-3 44.1 kHz", Ac3(1, 30, 2), 0, 2, 0},
        {"AC-3 frmsizecod 8", Ac3(0, 8, 2), 0, 2, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckDVDFileStreamInfo(&c.info, c.pal, c.target), c.expected) << c.what;
    MEDIA_STREAM_INFO pcm{};
    pcm.kind = MEDIA_STREAM_LPCM;
    EXPECT_EQ(CheckDVDFileStreamInfo(&pcm, 0, 2), 0);
    EXPECT_EQ(CheckDVDFileStreamInfo(nullptr, 0, 2), 0);
}

TEST(StreamHeaders, MpegAudioFieldsAndRefusals) {
    vts::CDVDStreamInfoMPEGAudio a;
    // Layer II, no CRC, 224 kbit/s (index 11), 48 kHz, private bit, joint stereo, emphasis 1.
    const uint8_t header[] = {0xFF, 0xFD, 0xB5, 0x41};
    ASSERT_EQ(a.ParseHeader(header, 4), 1);
    const auto& f = a.Info().audio;
    EXPECT_EQ(a.Info().kind, MEDIA_STREAM_MPEG_AUDIO);
    EXPECT_EQ(f.layer, 2);
    EXPECT_EQ(f.protectionBit, 1);
    EXPECT_EQ(f.bitrateIndex, 11u);
    EXPECT_EQ(f.samplingIndex, 1);
    EXPECT_EQ(f.privateBit, 1);
    EXPECT_EQ(f.mode, 1);
    EXPECT_EQ(f.emphasis, 1);
    // MPEG-2 low sampling frequency audio (ID bit clear) is not MPEG-1 audio.
    const uint8_t lsf[] = {0xFF, 0xF4, 0x80, 0x00};
    EXPECT_EQ(a.ParseHeader(lsf, 4), 0);
    EXPECT_EQ(a.Info().kind, 0) << "a failed parse leaves a zero record";
    EXPECT_EQ(a.ParseHeader(header, 3), 0);
}

TEST(StreamHeaders, Ac3OptionalFieldsBeforeLfe) {
    vts::CDVDStreamInfoDolbyAC3 a;
    // fscod 0, frmsizecod 30; bsid 8, bsmod 0; acmod 2 (stereo) has dsurmod before lfeon.
    // Bits from byte 6: acmod=010, dsurmod=10, lfeon=1, dialnorm=11111, compre=0, langcode=1.
    const uint8_t frame[] = {0x0B, 0x77, 0, 0, 0x1E, 0x40, 0x57, 0xE8, 0x00, 0x00};
    ASSERT_EQ(a.ParseHeader(frame, sizeof frame), 1);
    EXPECT_EQ(a.Info().ac3.fscod, 0);
    EXPECT_EQ(a.Info().ac3.frmsizecod, 30);
    EXPECT_EQ(a.Info().ac3.acmod, 2);
    EXPECT_EQ(a.Info().ac3.lfeon, 1);
    EXPECT_EQ(a.Info().ac3.langcode, 1);
    // acmod 7 (3/2): cmixlev and surmixlev come before lfeon.
    // acmod=111, cmix=00, surmix=00, lfeon=1, dialnorm=00001, compre=0, langcode=0
    const uint8_t surround[] = {0x0B, 0x77, 0, 0, 0x1C, 0x40, 0xE1, 0x08, 0x00, 0x00};
    ASSERT_EQ(a.ParseHeader(surround, sizeof surround), 1);
    EXPECT_EQ(a.Info().ac3.acmod, 7);
    EXPECT_EQ(a.Info().ac3.lfeon, 1);
    EXPECT_EQ(a.ParseHeader(frame, 9), 0);
}

std::vector<uint8_t> SequenceHeader(int w, int h, int aspect, int rateCode, uint32_t bitRate400,
                                    bool extension, int progressive, int chroma) {
    std::vector<uint8_t> b = {0, 0, 1, 0xB3};
    uint64_t bits = 0;
    bits = (uint64_t(w) << 52) | (uint64_t(h) << 40) | (uint64_t(aspect) << 36) |
           (uint64_t(rateCode) << 32) | (uint64_t(bitRate400 & 0x3FFFF) << 14) | (1u << 13) |
           (112u << 3);  // marker, vbv 112, constrained 0, no matrices
    for (int i = 7; i >= 0; --i) b.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    if (extension) {
        b.insert(b.end(), {0, 0, 1, 0xB5});
        b.push_back(0x14);  // extension id 1, profile/level high nibble
        b.push_back(static_cast<uint8_t>(0x80 | (progressive << 3) | (chroma << 1)));
        b.insert(b.end(), {0x00, 0x01, 0x00, 0x00});
    }
    b.insert(b.end(), {0, 0, 1, 0xB8, 0, 0, 0, 0});  // GOP
    b.resize(2048, 0);
    return b;
}

TEST(StreamHeaders, MpegVideoSequenceHeader) {
    vts::CDVDStreamInfoMPEGVideo v;
    auto bytes = SequenceHeader(720, 480, 3, 4, 20000, true, 0, 1);
    ASSERT_EQ(v.ParseHeader(bytes.data(), bytes.size()), 1);
    const auto& f = v.Info().video;
    EXPECT_EQ(f.width, 720);
    EXPECT_EQ(f.height, 480);
    EXPECT_EQ(f.aspect, 3);
    EXPECT_EQ(f.frameRate, 4);
    EXPECT_EQ(f.bitRate, 8000000);
    EXPECT_EQ(f.mpegVersion, 2);
    EXPECT_EQ(f.progressive, 0);
    EXPECT_EQ(f.chromaFormat, 1);
    EXPECT_EQ(f.structureFlag, 1);

    auto variable = SequenceHeader(352, 240, 2, 4, 0x3FFFF, true, 1, 1);
    ASSERT_EQ(v.ParseHeader(variable.data(), variable.size()), 1);
    EXPECT_EQ(v.Info().video.bitRate, -1);
    EXPECT_EQ(v.Info().video.progressive, 1);

    auto mpeg1 = SequenceHeader(352, 240, 12, 4, 2875, false, 0, 0);
    ASSERT_EQ(v.ParseHeader(mpeg1.data(), mpeg1.size()), 1);
    EXPECT_EQ(v.Info().video.mpegVersion, 1);
    EXPECT_EQ(CheckDVDFileStreamInfo(&v.Info(), 0, 1), 1);

    EXPECT_EQ(v.ParseHeader(bytes.data(), 2047), 0) << "fewer than 2048 bytes";
}

TEST(GetDVDFileType, ByFirstBytes) {
    struct Case {
        std::vector<uint8_t> bytes;
        int type;
    };
    const Case cases[] = {
        {{0, 0, 1, 0xBA, 0x44}, DVD_FILE_PROGRAM_STREAM},
        {{0, 0, 1, 0xB3}, DVD_FILE_VIDEO_ES},
        {{0xFF, 0xFD, 0x00, 0x00}, DVD_FILE_MPEG_AUDIO_ES},
        {{0xFF, 0xF8, 0x00, 0x00}, DVD_FILE_MPEG_AUDIO_ES},
        {{0x0B, 0x77, 0x12, 0x34}, DVD_FILE_AC3_ES},
        {{'R', 'I', 'F', 'F'}, DVD_FILE_OTHER},
        {{0, 0, 1}, DVD_FILE_OTHER},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto path = WriteFile("type" + std::to_string(n++), c.bytes);
        EXPECT_EQ(GetDVDFileType(path.c_str()), c.type) << n;
    }
    EXPECT_EQ(GetDVDFileType(L"/nonexistent/file.mpg"), DVD_FILE_UNOPENED);
    EXPECT_EQ(GetDVDFileType(nullptr), DVD_FILE_UNOPENED);
}

TEST(GetDVDFileStreamInfo, NullRecordAndBadIndexes) {
    auto bytes = SequenceHeader(720, 480, 3, 4, 20000, true, 0, 1);
    auto path = WriteFile("video.m2v", bytes);
    EXPECT_EQ(GetDVDFileStreamInfo(path.c_str(), 1, 0, nullptr), 0);
    MEDIA_STREAM_INFO info;
    std::memset(&info, 0xAA, sizeof info);
    EXPECT_EQ(GetDVDFileStreamInfo(path.c_str(), 1, 1, &info), 0);
    for (auto b : std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&info), reinterpret_cast<uint8_t*>(&info) + 20))
        EXPECT_EQ(b, 0);
    ASSERT_EQ(GetDVDFileStreamInfo(path.c_str(), 1, 0, &info), 1);
    EXPECT_EQ(info.video.width, 720);
    EXPECT_EQ(GetDVDFileStreamInfo(path.c_str(), 0, 0, &info), 0) << "no audio list";

    int videoCount = 7, audioCount = 7;
    GetDVDFileStreamCount(path.c_str(), &videoCount, &audioCount);
    EXPECT_EQ(videoCount, 1);
    EXPECT_EQ(audioCount, 0);
    auto shortPath = WriteFile("short.m2v", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 100));
    GetDVDFileStreamCount(shortPath.c_str(), &videoCount, &audioCount);
    EXPECT_EQ(videoCount, 0) << "a video stream under 2048 bytes fails the probe";
}

}  // namespace

// One reader opened on file after file keeps its buffer: each open reads that file's bytes
// alone, whatever an earlier and longer file left in the buffer.
TEST(MediaReader, ReopenedReaderReadsOnlyTheNewFile) {
    std::vector<uint8_t> longer(3 << 20);
    for (size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::vector<uint8_t> shorter = {0x00, 0x00, 0x01, 0xBA, 0x44};
    const std::wstring longPath = WriteFile("long.bin", longer), shortPath = WriteFile("short.bin", shorter);
    vts::CMediaReader reader;
    std::vector<uint8_t> got(longer.size());
    ASSERT_TRUE(reader.Open(longPath.c_str()));
    EXPECT_EQ(reader.Read(got.data(), got.size()), longer.size());
    EXPECT_EQ(got, longer);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(reader.Open(shortPath.c_str()));
        EXPECT_EQ(reader.Size(), 5);
        std::vector<uint8_t> head(64, 0xEE);
        ASSERT_EQ(reader.Read(head.data(), head.size()), shorter.size());
        EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), head.begin()));
        EXPECT_EQ(head[shorter.size()], 0xEE);
        EXPECT_EQ(reader.ReadByte(), -1);
        EXPECT_EQ(reader.Position(), shorter.size());
    }
    // The buffer, sized by the short file, grows for the long one.
    ASSERT_TRUE(reader.Open(longPath.c_str()));
    std::fill(got.begin(), got.end(), 0);
    EXPECT_EQ(reader.Read(got.data(), got.size()), longer.size());
    EXPECT_EQ(got, longer);
    EXPECT_FALSE(reader.Open(L"/no/such/file.mpg"));
    EXPECT_FALSE(reader.IsOpen());
}

// A file that grows after it was opened (a capture still being written) is read to its new
// end, past the buffer its opening size gave.
TEST(MediaReader, FileGrowingAfterOpenIsReadWhole) {
    const std::wstring path = WriteFile("growing.bin", std::vector<uint8_t>(100, 0x11));
    vts::CMediaReader reader;
    ASSERT_TRUE(reader.Open(path.c_str()));
    std::vector<uint8_t> more(300 << 10);
    for (size_t i = 0; i < more.size(); ++i) more[i] = static_cast<uint8_t>(i * 13 + 5);
    std::ofstream(vts::NativeMediaPath(path.c_str()), std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(more.data()), static_cast<std::streamsize>(more.size()));
    std::vector<uint8_t> got(more.size() + 200, 0);
    ASSERT_EQ(reader.Read(got.data(), got.size()), 100 + more.size());
    EXPECT_TRUE(std::all_of(got.begin(), got.begin() + 100, [](uint8_t b) { return b == 0x11; }));
    EXPECT_TRUE(std::equal(more.begin(), more.end(), got.begin() + 100));
}
