// The multiplexer on streams built byte by byte: time stamps and records of the analyses,
// the sector layouts of the three presets, and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "encoder/api/encoder_access.h"
#include "encoder/api/engine.h"
#include "encoder/api/mpegencoder.h"
#include "encoder/common/engine_state.h"
#include "encoder/mux/mux_engine.h"
#include "encoder/tests/mux_support.h"
#include "encoder/tests/test_files.h"

using namespace mpegenc;
using namespace muxtest;
using enctest::ReadAll;
using enctest::TestDir;
using enctest::WPath;
using enctest::WriteAll;

namespace {

// The path depends on the name alone, so a test that needs two streams at once must give them
// different names.
std::filesystem::path Save(const char* name, const Bytes& b) {
    auto p = TestDir() / name;
    WriteAll(p, b);
    return p;
}

// Runs the analyses of one run and hands back their records.
struct Analysis {
    // Records in the order the scan wrote them, which is the coded order of the pictures.
    std::vector<VideoAccessUnit> video;
    std::vector<AudioAccessUnit> audio;
    // The engine's code after the scans; 0 means none was raised.
    int error = 0;
};

// `run` keeps what the analyses found.
Analysis Analyse(MuxRun& run, const MuxParams& params, const std::filesystem::path* video,
                 const std::filesystem::path* audio) {
    Analysis a;
    // The scans get only the run, and engine_error_code() takes no argument, so the context has to
    // stay bound until the code has been read.
    EngineContext context;
    ContextScope bind(&context);
    // Tests pass the same run for one stream after another, so whatever the last analysis left in
    // it is dropped first.
    run = MuxRun{};
    run.p = params;
    // The comma keeps both assignments under the one condition. Bit 0 stands for video and bit 1
    // for audio, so a run with both has streams equal to 3.
    if (video) run.videoName = WPath(*video), run.streams |= 1;
    if (audio) run.audioName = WPath(*audio), run.streams |= 2;
    // Each step runs only if the one before it succeeded. Video is scanned before audio because
    // the audio time stamps start at the video's first presentation time, which is found by the
    // video scan.
    bool ok = mpeg_mux_check_inputs(run);
    if (ok && video) ok = mpeg_mux_scan_video(run) >= 0;
    if (ok && audio) ok = mpeg_mux_scan_audio(run) >= 0;
    a.error = engine_error_code();
    // The records were just written through this same handle. C requires a flush or a reposition
    // before a stream changes from writing to reading, and the rewind also starts the reading at
    // the first record. After a failure the vectors stay empty.
    if (ok && run.videoRecords) {
        std::fflush(run.videoRecords);
        std::rewind(run.videoRecords);
        uint8_t b[kVideoRecordSize];
        while (std::fread(b, 1, sizeof b, run.videoRecords) == sizeof b) a.video.push_back(mux_unpack_video_record(b));
    }
    if (ok && run.audioRecords) {
        std::fflush(run.audioRecords);
        std::rewind(run.audioRecords);
        uint8_t b[kAudioRecordSize];
        while (std::fread(b, 1, sizeof b, run.audioRecords) == sizeof b) a.audio.push_back(mux_unpack_audio_record(b));
    }
    // Runs after a failure too, so the record files are closed on every path. The figures in the
    // run, such as run.video, are still read by the callers afterwards.
    mux_close_records(run);
    return a;
}

// The block is zeroed before the preset fills it. The tests pair 2 with DVD, 10 with Super Video
// CD and 12 with Video CD.
MuxParams Preset(int preset) {
    MuxParams p{};
    mpeg_mux_param_preset(&p, preset);
    return p;
}

// One picture at 25 frames/s in 27 MHz ticks: 1,080,000.
constexpr double kFrame25 = 27000000.0 / 25;

}  // namespace

TEST(MuxStamps, TimecodesAndPackHeaders) {
    // Four prefix bits come first, then 33 bits of time split 3, 15 and 15, with a marker bit of 1
    // after each part. For 1200 the last two bytes are 1200 * 2 + 1 = 2401 = 0x0961. The third row
    // fills all 33 bits.
    const struct { int prefix; uint64_t v; uint8_t b[5]; } stamps[] = {
        {2, 0, {0x21, 0x00, 0x01, 0x00, 0x01}},
        {3, 1200, {0x31, 0x00, 0x01, 0x09, 0x61}},
        {1, 0x1FFFFFFFFull, {0x1F, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : stamps) {
        uint8_t b[5];
        EXPECT_EQ(mpeg_mux_write_timecode(b, c.prefix, c.v), 5);
        EXPECT_EQ(std::memcmp(b, c.b, 5), 0) << c.v;
        EXPECT_EQ(ReadStamp(b), c.v);
    }
    // 27 MHz values: base rounds, the extension exists only in MPEG-2 syntax.
    const Timecode t = mux_timecode(300 * 1000 + 123, true);
    // 300,123 ticks at 27 MHz are 1000 units of 90 kHz, with 300 ticks each, and 123 left over for
    // the extension.
    EXPECT_EQ(t.base, 1000u);
    EXPECT_EQ(t.extension, 123);
    EXPECT_EQ(timecode_ticks(t), 300 * 1000 + 123);
    EXPECT_EQ(mux_timecode(300 * 1000 + 123, false).extension, 0);
    // The sign is kept apart from the base, and converting back must restore it: -600 has to
    // survive the round trip.
    EXPECT_TRUE(mux_timecode(-600, true).negative);
    EXPECT_EQ(timecode_ticks(mux_timecode(-600, true)), -600);

    uint8_t h[14];
    // 400 ms are 10,800,000 ticks, or 36,000 units of 90 kHz. The low 15 bits of that are 3232,
    // stored as 3232 * 2 + 1 = 0x1941, and the 1 above them gives the 0x0003. The rate 3528 is
    // spread over the last three bytes between markers.
    ASSERT_EQ(mpeg_mux_build_pack_header(h, false, 400 * 27000.0, 3528), 12);
    const uint8_t vcd[12] = {0, 0, 1, 0xBA, 0x21, 0x00, 0x03, 0x19, 0x41, 0x80, 0x1B, 0x91};
    EXPECT_EQ(std::memcmp(h, vcd, 12), 0);
    ASSERT_EQ(mpeg_mux_build_pack_header(h, true, 300.0 * 0x123456789ull + 0xAB, 6972), 14);
    // A sector of that pack header and one padding packet reads back the same clock.
    Bytes one(h, h + 14);
    // The padding length 0x0900 is 2304, and 14 + 6 + 2304 fills the 2324-byte sector exactly.
    Put(one, {0, 0, 1, 0xBE, 0x09, 0x00});
    one.resize(2324, 0xFF);
    bool ok = false;
    // Clock field: '01', base in three parts with markers, 9-bit extension, marker.
    EXPECT_EQ(h[4] & 0xC4, 0x44);
    EXPECT_EQ(h[6] & 0x04, 0x04);
    EXPECT_EQ(h[8] & 0x04, 0x04);
    EXPECT_EQ(h[9] & 0x01, 0x01);
    // The extension straddles two bytes: its top two bits end byte 8 and its lower seven begin
    // byte 9, ahead of the final marker.
    EXPECT_EQ(((h[8] & 3) << 7) | (h[9] >> 1), 0xAB);
    // The 22-bit rate has eight bits in byte 10, eight in byte 11 and six at the top of byte 12,
    // where two marker bits follow.
    EXPECT_EQ((uint32_t(h[10]) << 14) | (h[11] << 6) | (h[12] >> 2), 6972u);
    // Five reserved bits set and a stuffing length of 0, so the header ends after 14 bytes.
    EXPECT_EQ(h[13], 0xF8);
    auto sectors = ReadSectors(one, 2324, true, &ok);
    ASSERT_TRUE(ok);
    // The sector's clock is compared with the base alone, so it counts 90 kHz units and leaves out
    // the extension of 0xAB.
    EXPECT_EQ(sectors[0].scr, 0x123456789ull);
}

TEST(MuxAnalysis, VideoRecordsAndTimeStamps) {
    MuxRun run;
    VideoSpec spec;
    spec.mpeg2 = false;
    spec.pictures = Gops(2, 6);  // I B B P B B, twice
    // Built while spec still has its end code; the second stream differs from it in nothing else.
    const Bytes es = MakeVideo(spec);
    spec.endCode = false;
    const Bytes open = MakeVideo(spec);
    for (const Bytes* stream : {&es, &open}) {
        SCOPED_TRACE(stream == &es ? "with end code" : "without end code");
        auto path = Save("analysis.m1v", *stream);
        Analysis a = Analyse(run, Preset(12), &path, nullptr);
        ASSERT_EQ(a.error, 0);
        // Every picture has its record, the last one too, and the records cover the file.
        ASSERT_EQ(a.video.size(), spec.pictures.size());
        size_t sum = 0;
        for (const auto& r : a.video) sum += r.length;
        // The lengths must add up to the whole file, so with an end code the last record has to
        // take in those bytes as well.
        EXPECT_EQ(sum, stream->size());
        EXPECT_EQ(run.video.pictures, 12);
        EXPECT_EQ(run.video.gops, 2);
        for (size_t i = 0; i < a.video.size(); ++i) {
            const Picture& p = spec.pictures[i];
            // Position within the GOP of six, which makes i - m the index where the GOP starts.
            const int m = static_cast<int>(i % 6);
            EXPECT_EQ(a.video[i].type, p.type) << i;
            EXPECT_DOUBLE_EQ(a.video[i].dts, i * kFrame25) << i;
            // The display position is the GOP's start plus the temporal reference, and one frame
            // is added for reordering. At index 6 a temporal reference of 2 would give 2 - 0 + 6 +
            // 1 = 9 frames, while the decoding time there is 6 frames.
            EXPECT_DOUBLE_EQ(a.video[i].pts, (p.tr - m + static_cast<int>(i) + 1) * kFrame25) << i;
        }
        // Flags and header bytes: the first picture of each GOP follows its headers.
        EXPECT_EQ(a.video[0].flags, 3);
        // An MPEG-1 sequence header without matrices takes 12 bytes and a GOP header 8, start
        // codes included.
        EXPECT_EQ(a.video[0].headerBytes, 12u + 8u);
        EXPECT_EQ(a.video[0].firstPictureOffset, 2u * static_cast<uint32_t>(kFrame25));
        // Bit 0 marks a sequence header and bit 1 a GOP header. The first picture therefore has 3,
        // the start of the second GOP 2, and a picture inside a GOP 0.
        EXPECT_EQ(a.video[1].flags, 0);
        EXPECT_EQ(a.video[6].flags, 2);  // the second GOP carries no sequence header
        EXPECT_EQ(a.video[6].headerBytes, 8u);
        // The test sets none of these values, so they come from the defaults of VideoSpec and a
        // change there has to be followed here.
        EXPECT_EQ(run.video.width, 352);
        EXPECT_EQ(run.video.frameRateCode, 3);
        EXPECT_EQ(run.video.headerBitRate, 5000);
        // Audio starts with the picture shown first: temporal reference 0 in the first GOP gives a
        // presentation time of one frame.
        EXPECT_EQ(run.audioStart, kFrame25);
    }
}

TEST(MuxAnalysis, FieldPicturesPulldownAndVbr) {
    MuxRun run;
    // Field pairs count as one picture each.
    VideoSpec fields;
    fields.vbr = true;
    for (int i = 0; i < 4; ++i) {
        // Both fields of a frame share the temporal reference and differ in the last value, 1 or
        // 2, so the loop writes eight coded pictures for four frames.
        fields.pictures.push_back({i == 0 ? 1 : 2, i, 400, false, false, 1});
        fields.pictures.push_back({i == 0 ? 1 : 2, i, 400, false, false, 2});
    }
    auto path = Save("fields.m2v", MakeVideo(fields));
    Analysis a = Analyse(run, Preset(10), &path, nullptr);
    ASSERT_EQ(a.error, 0);
    // A scan that made one record per coded picture would return eight here.
    EXPECT_EQ(a.video.size(), 4u);
    EXPECT_TRUE(run.video.vbr);
    EXPECT_TRUE(run.video.mpeg2);

    // Repeated fields at 29.97 frames/s: mode 2 when the picture with temporal reference 0
    // repeats, else mode 1; the DVD preset takes the detected mode, the Video CD one never.
    struct { bool repeatAtZero; int preset, mode; } cases[] = {{true, 2, 2}, {false, 2, 1}, {true, 12, 0}};
    for (auto c : cases) {
        VideoSpec film;
        film.frameRateCode = 4;
        film.pictures = {{1, 0, 900, true}, {2, 1, 500}, {2, 2, 500}, {2, 3, 500}};
        // The pictures are coded in display order, so index and temporal reference agree. With
        // repeatAtZero pictures 0 and 2 repeat a field, otherwise 1 and 3 do.
        for (size_t i = 0; i < film.pictures.size(); ++i)
            film.pictures[i].repeat = (i % 2 == 0) == c.repeatAtZero;
        path = Save("film.m2v", MakeVideo(film));
        a = Analyse(run, Preset(c.preset), &path, nullptr);
        ASSERT_EQ(a.error, 0);
        // Detection does not depend on the preset. The third case still finds 2 under preset 12,
        // and only the mode in force drops to 0.
        EXPECT_EQ(run.video.pulldown, c.repeatAtZero ? 2 : 1);
        EXPECT_EQ(run.video.pulldownInForce, c.mode);
        ASSERT_EQ(a.video.size(), 4u);
        // f is a plain frame of two fields, 900,900 ticks; g is one with a repeated field,
        // 1,351,350 ticks.
        const double f = 1001.0 / 30000, g = 1.5 * f;
        if (c.mode == 2) {
            // Picture 0 is shown at f and stays for g, so picture 1 follows at f + g, 2,252,250
            // ticks. With no B pictures each picture is decoded when the one before it is shown,
            // which is why the decoding time of picture 2 equals the presentation time of picture
            // 1.
            EXPECT_NEAR(a.video[1].dts, f * 27e6, 1e-3);
            EXPECT_NEAR(a.video[2].dts, (f + g) * 27e6, 1e-3);
            EXPECT_NEAR(a.video[1].pts, (f + g) * 27e6, 1e-3);
        } else if (c.mode == 1) {
            // g - f / 2 is simply f. Picture 0 does not repeat a field in this mode, so picture 1
            // is shown after two plain frames, at 1,801,800 ticks.
            EXPECT_NEAR(a.video[1].dts, (g - f / 2) * 27e6, 1e-3);
            EXPECT_NEAR(a.video[1].pts, (2 * f) * 27e6, 1e-3);
        } else {
            // With no mode in force the repeat flags leave the times alone, and the decoding times
            // are a plain frame apart.
            EXPECT_NEAR(a.video[1].dts, f * 27e6, 1e-3);
        }
    }
}

TEST(MuxAnalysis, AudioRecords) {
    MuxRun run;
    VideoSpec spec;
    spec.pictures = Gops(1, 3);
    auto video = Save("a.m2v", MakeVideo(spec));
    // LPCM: 320-byte frames of 45,000 ticks from the video's first presentation time; the
    // last frame holds what is left.
    Bytes pcm(1000, 0x12);
    auto lpcm = Save("a.pcm", pcm);
    Analysis a = Analyse(run, Preset(2), &video, &lpcm);
    ASSERT_EQ(a.error, 0);
    ASSERT_EQ(a.audio.size(), 4u);
    // 1000 bytes make three full frames, 960 bytes, and a last one of 40.
    const uint32_t lengths[4] = {320, 320, 320, 40};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.audio[i].length, lengths[i]);
        // At 48 kHz, 16 bits and two channels a second takes 192,000 bytes, so 320 bytes last
        // 1/600 s, or 45,000 ticks. The start is one video frame, as the first picture is shown
        // that late.
        EXPECT_DOUBLE_EQ(a.audio[i].pts, kFrame25 + i * 45000.0);
    }
    EXPECT_EQ(run.audio.layer, 0);

    // Layer II at 44.1 kHz, 128 kbit/s: frames of 417 bytes and 418 with the padding slot.
    auto mp2 = Save("a.mp2", MakeMp2(5, 8, 0, true));
    // Without a video there is no presentation time to follow, so the audio stamps begin at 0.
    a = Analyse(run, Preset(12), nullptr, &mp2);
    ASSERT_EQ(a.error, 0);
    ASSERT_EQ(a.audio.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // 144 * 128,000 / 44,100 is 417.96 bytes, hence 417 and an extra slot in some frames. Here
        // frames 1 and 3 have it, which are the two counted as padded below.
        EXPECT_EQ(a.audio[i].length, i % 2 ? 418u : 417u) << i;
        // 1152 samples at 44.1 kHz are about 705,306.12 ticks, not a whole number. The narrow
        // tolerance catches a scan that rounds each frame and lets the error add up.
        EXPECT_NEAR(a.audio[i].pts, i * 1152 / 44.1 * 27000, 1e-6) << i;
    }
    EXPECT_EQ(run.audio.bitRateKbps, 128);
    EXPECT_EQ(run.audio.framesPadded, 2);
}

namespace {

// One target for the layout tests. `mpeg2` picks both the kind of video that is made and the pack
// syntax the reader expects; `lpcm` picks the audio file's extension.
struct Layout {
    const char* name;
    tag_SYSTEM_FORMAT format;
    int sectorSize;
    bool mpeg2;
    bool lpcm;
};

// An empty `audio` means a run without audio: the file is still written, but the multiplexer gets
// a null name. A failed run is reported without stopping, so callers must check the layout before
// they use the sectors.
Bytes Multiplexed(const Layout& l, const Bytes& video, const Bytes& audio, int endCode = 1) {
    auto v = Save("layout.es", video);
    auto a = Save(l.lpcm ? "layout.pcm" : "layout.mp2", audio);
    auto out = TestDir() / "layout.mpg";
    CMpegSystemMuliplexer mux(l.format);
    mux.SetWritePEndcode(endCode);
    EXPECT_EQ(mux.Multiplex(WPath(v).c_str(), audio.empty() ? nullptr : WPath(a).c_str(),
                            WPath(out).c_str(), nullptr, nullptr),
              ENCODE_ERR_NONE)
        << mpeg_engine_error(*EncoderAccess::Context(mux));
    return ReadAll(out);
}

// The video stream as the DVD and Super Video CD presets send it: the saved sequence header
// goes in front of every I picture that has none.
Bytes WithSavedHeaders(const VideoSpec& spec) {
    // Works on a copy, since callers go on using their spec to build the stream that was really
    // sent in.
    VideoSpec s = spec;
    for (auto& p : s.pictures)
        if (p.type == 1) p.seq = true;
    return MakeVideo(s);
}

}  // namespace

TEST(MuxLayout, SectorsCarryBothStreamsUnchanged) {
    const Layout layouts[] = {
        {"dvd", SYSTEM_FORMAT_DVD, 2048, true, false},
        {"dvd-lpcm", SYSTEM_FORMAT_DVD, 2048, true, true},
        {"svcd", SYSTEM_FORMAT_SVCD, 2324, true, false},
        {"vcd", SYSTEM_FORMAT_VCD, 2324, false, false},
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        VideoSpec spec;
        spec.mpeg2 = l.mpeg2;
        spec.bitRate = 2000;
        spec.pictures = Gops(4, 12, 3000);  // 48 pictures, about 2 s
        const Bytes video = MakeVideo(spec);
        // The 100 bytes over two seconds leave a short last LPCM frame (384,100 = 1200 * 320 +
        // 100), so the comparison below also covers the partial one.
        const Bytes audio = l.lpcm ? Bytes(192000 * 2 + 100, 0x34) : MakeMp2(80, 10, l.mpeg2 ? 1 : 0);
        const Bytes out = Multiplexed(l, video, audio);
        bool ok = false;
        auto sectors = ReadSectors(out, l.sectorSize, l.mpeg2, &ok);
        ASSERT_TRUE(ok) << "sector layout";
        ASSERT_GT(sectors.size(), 10u);
        // LPCM travels in private stream 1, 0xBD, and MPEG audio in the first audio stream, 0xC0.
        const int audioId = l.lpcm ? 0xBD : 0xC0;
        // Only the Video CD preset passes the video through byte for byte; the other two are
        // compared with the stream that has its headers repeated.
        EXPECT_EQ(Demux(sectors, 0xE0), l.format == SYSTEM_FORMAT_VCD ? video : WithSavedHeaders(spec));
        EXPECT_EQ(Demux(sectors, audioId), audio);

        // Clock references rise; video time stamps lie ahead of the clock.
        for (size_t i = 1; i < sectors.size(); ++i) EXPECT_GE(sectors[i].scr, sectors[i - 1].scr) << i;
        for (const auto& s : sectors)
            for (const auto& p : s.packets)
                if (p.id == 0xE0 && p.dts) { EXPECT_GT(p.dtsValue, s.scr); }

        // Header sizes of full packets.
        for (const auto& s : sectors)
            for (const auto& p : s.packets) {
                // In a DVD sector 2048 - 14 for the pack header - 22 leaves 2012 bytes of video,
                // the smallest full payload of these layouts.
                if (p.id == 0xE0 && p.payload.size() >= 2012) { EXPECT_EQ(p.headerSize, l.mpeg2 ? 22u : 18u); }
                // 2048 - 14 - 19 - 7 = 2008: the packet header, then seven bytes that describe the
                // LPCM data ahead of the samples.
                if (p.id == 0xBD && p.payload.size() == 2008) { EXPECT_EQ(p.headerSize, 19u + 7u); }
                // 2324 - 12 - 13 - 20 = 2279 in a Video CD sector, where the 20 are the zero bytes
                // at its end.
                if (p.id == 0xC0 && p.payload.size() == 2279) { EXPECT_EQ(p.headerSize, 13u); }
            }

        if (l.format == SYSTEM_FORMAT_DVD) {
            // A navigation pack opens the stream and comes right before every later I picture.
            ASSERT_EQ(sectors[0].packets.size(), 2u);
            EXPECT_EQ(sectors[0].packets[0].id, 0xBF);
            // The two packets take 986 and 1024 bytes with their 6-byte heads. Together with the
            // 14-byte pack header that leaves 24 of the 2048 bytes for the system header.
            EXPECT_EQ(sectors[0].packets[0].payload.size(), 980u);
            EXPECT_EQ(sectors[0].packets[1].payload.size(), 1018u);
            int navs = 0, stamped = 0;
            // Packets seen so far per stream id. A new id starts at 0, so the comparison below is
            // true for the first packet of a stream and false afterwards.
            std::map<int, int> packetsOf;
            for (size_t i = 0; i < sectors.size(); ++i) {
                const auto& p = sectors[i].packets[0];
                if (p.id == 0xBF) ++navs;
                if (p.id == 0xE0 && p.pts) {
                    ++stamped;
                    EXPECT_TRUE(p.dts);  // only I pictures carry time stamps
                    // Walks back over audio sectors to the nearest video or navigation sector.
                    // Sector 0 is the navigation pack, so i is at least 1 here and the walk ends
                    // there at the latest.
                    size_t j = i - 1;
                    while (sectors[j].packets[0].id != 0xE0 && sectors[j].packets[0].id != 0xBF) --j;
                    EXPECT_EQ(sectors[j].packets[0].id, 0xBF) << i;
                }
                // The buffer field only in the first packet of each stream.
                if (p.id == 0xE0 || p.id == audioId) { EXPECT_EQ(p.stdField, packetsOf[p.id]++ == 0) << i; }
            }
            EXPECT_EQ(navs, 4);
            EXPECT_EQ(stamped, 4);
        }
        if (l.format == SYSTEM_FORMAT_SVCD) {
            EXPECT_TRUE(sectors[0].systemHeader);
            // The order counts: video is listed before audio.
            EXPECT_EQ(sectors[0].systemStreams, (std::vector<int>{0xE0, 0xC0}));
            EXPECT_EQ(sectors[0].packets[0].id, 0xBE);
            // Unlike the DVD layout, which has the buffer field just once per stream, each packet
            // here must repeat it.
            for (const auto& s : sectors)
                for (const auto& p : s.packets)
                    if (p.id == 0xE0 || p.id == 0xC0) { EXPECT_TRUE(p.stdField); }
        }
        if (l.mpeg2) {
            // The end sector: a full padding packet and the program end code.
            const Sector& last = sectors.back();
            ASSERT_EQ(last.packets.size(), 1u);
            EXPECT_EQ(last.packets[0].id, 0xBE);
            EXPECT_TRUE(last.endCode);
        } else {
            // Video CD: video, then audio announced alone; the fourth sector is audio; the
            // last video packet carries the end code; audio sectors end in 20 zero bytes.
            EXPECT_EQ(sectors[0].systemStreams, (std::vector<int>{0xE0}));
            EXPECT_EQ(sectors[1].systemStreams, (std::vector<int>{0xC0}));
            EXPECT_EQ(sectors[1].trailingZeros, 20u);
            EXPECT_EQ(sectors[3].packets[0].id, 0xC0);
            EXPECT_EQ(sectors[3].trailingZeros, 20u);
            // The count shows that the end code is written once, and lastVideo that it sits in the
            // last video sector even if audio sectors follow.
            int ends = 0;
            for (const auto& s : sectors) ends += s.endCode;
            EXPECT_EQ(ends, 1);
            size_t lastVideo = 0;
            for (size_t i = 0; i < sectors.size(); ++i)
                if (sectors[i].packets[0].id == 0xE0) lastVideo = i;
            EXPECT_TRUE(sectors[lastVideo].endCode);
            // The clock base runs at 90 kHz, and 90,000 / 75 = 1200.
            EXPECT_EQ(sectors[4].scr - sectors[3].scr, 1200u);  // 75 sectors per second
        }
    }
}

// With `alwaysSystemHeader` every pack carries a system header listing the streams present,
// the packets shrink by what it takes, the streams still come through unchanged and no
// sector opens with the navigation or padding pack that otherwise carries the header.
TEST(MuxLayout, SystemHeaderInEveryPack) {
    struct Case {
        const char* name;
        int preset, sectorSize;
        bool mpeg2, withAudio;
        // The last number taken off in the rows is the system header: 12 bytes plus 3 for each
        // stream, so 18 with audio and 15 without. For the first row that leaves 1994 bytes.
        int videoPayload;  // a full video packet's payload
    } cases[] = {
        {"dvd", 2, 2048, true, true, 2048 - 14 - 22 - 18},
        {"dvd_video_alone", 2, 2048, true, false, 2048 - 14 - 22 - 15},
        {"svcd", 10, 2324, true, true, 2324 - 14 - 22 - 18},
        {"vcd", 12, 2324, false, true, 2324 - 12 - 18 - 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoSpec spec;
        spec.mpeg2 = c.mpeg2;
        spec.bitRate = 2000;
        spec.pictures = Gops(2, 12, 3000);
        const Bytes video = MakeVideo(spec);
        const Bytes audio = MakeMp2(40, 10, c.mpeg2 ? 1 : 0);
        auto v = Save("always.es", video);
        auto a = Save("always.mp2", audio);
        auto out = TestDir() / "always.mpg";
        MuxParams block{};
        mpeg_mux_param_preset(&block, c.preset);
        // Set after the preset call, so that the preset cannot overwrite it.
        block.alwaysSystemHeader = 1;
        EngineContext context;
        // The engine is called directly because the flag belongs to its parameter block. Unlike
        // Multiplex, it returns nonzero on success and leaves the error code in the context.
        ASSERT_NE(mpeg_mux_run(context, &block, WPath(out).c_str(), WPath(v).c_str(),
                               c.withAudio ? WPath(a).c_str() : nullptr, nullptr, nullptr, nullptr),
                  0)
            << mpeg_engine_error(context);
        bool ok = false;
        auto sectors = ReadSectors(ReadAll(out), c.sectorSize, c.mpeg2, &ok);
        ASSERT_TRUE(ok) << "sector layout";
        ASSERT_GT(sectors.size(), 5u);
        const std::vector<int> listed = c.withAudio ? std::vector<int>{0xE0, 0xC0} : std::vector<int>{0xE0};
        int fullVideo = 0;
        for (size_t i = 0; i < sectors.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(sectors[i].systemHeader);
            if (sectors[i].packets[0].id == 0xBF) continue;  // a navigation pack has its own header
            EXPECT_EQ(sectors[i].systemStreams, listed);
            // Counts the packets with a full-size header whose total length fills the sector, for
            // example 1994 + 22 bytes on DVD. A system header of the wrong size would leave none.
            for (const auto& p : sectors[i].packets)
                if (p.id == 0xE0 && p.payload.size() + p.headerSize == static_cast<size_t>(c.videoPayload) + (c.mpeg2 ? 22 : 18) &&
                    p.headerSize == (c.mpeg2 ? 22u : 18u))
                    ++fullVideo;
        }
        EXPECT_GT(fullVideo, 0);
        EXPECT_NE(sectors[0].packets[0].id, 0xBE);
        const Bytes sent = Demux(sectors, 0xE0);
        EXPECT_EQ(sent, c.preset == 12 ? video : WithSavedHeaders(spec));
        if (c.withAudio) {
            EXPECT_EQ(Demux(sectors, 0xC0), audio);
        }
    }
}

TEST(MuxLayout, EndCodeFlagAndStillStreamIds) {
    VideoSpec spec;
    spec.pictures = Gops(2, 6);
    const Layout svcd{"svcd", SYSTEM_FORMAT_SVCD, 2324, true, false};
    bool ok = false;
    // The last argument turns the end code off, and the empty audio makes this a run with video
    // alone.
    auto sectors = ReadSectors(Multiplexed(svcd, MakeVideo(spec), {}, 0), 2324, true, &ok);
    ASSERT_TRUE(ok);
    EXPECT_FALSE(sectors.back().endCode);
    // Without the end code there is no closing padding sector either, so the stream ends on a
    // video sector.
    EXPECT_EQ(sectors.back().packets[0].id, 0xE0);

    // Audio alone: whole sectors that carry the audio unchanged.
    const Layout alone[] = {{"dvd", SYSTEM_FORMAT_DVD, 2048, true, false},
                            {"svcd", SYSTEM_FORMAT_SVCD, 2324, true, false},
                            {"vcd", SYSTEM_FORMAT_VCD, 2324, false, false}};
    for (const auto& l : alone) {
        SCOPED_TRACE(l.name);
        const Bytes mp2 = MakeMp2(30);
        auto a = Save("alone.mp2", mp2);
        auto out = TestDir() / "alone.mpg";
        CMpegSystemMuliplexer mux(l.format);
        // A null video name selects audio alone.
        ASSERT_EQ(mux.Multiplex(nullptr, WPath(a).c_str(), WPath(out).c_str(), nullptr, nullptr), ENCODE_ERR_NONE);
        sectors = ReadSectors(ReadAll(out), l.sectorSize, l.mpeg2, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(Demux(sectors, 0xC0), mp2);
        EXPECT_TRUE(Demux(sectors, 0xE0).empty());
    }

    // One I picture alone: the still-picture stream ids.
    struct { const char* name; tag_SYSTEM_FORMAT format; bool mpeg2; int width, id, size; } stills[] = {
        {"vcd", SYSTEM_FORMAT_VCD, false, 352, 0xE1, 2324},
        {"vcd-high", SYSTEM_FORMAT_VCD, false, 704, 0xE2, 2324},
        {"svcd", SYSTEM_FORMAT_SVCD, true, 704, 0xE1, 2324},
        {"dvd", SYSTEM_FORMAT_DVD, true, 720, 0xE0, 2048},
    };
    // The id follows format and width: Video CD uses E1 for the 352-wide picture and E2 for the
    // 704-wide one, Super Video CD uses E1 even at 704, and DVD keeps the ordinary E0.
    for (auto s : stills) {
        SCOPED_TRACE(s.name);
        VideoSpec one;
        one.mpeg2 = s.mpeg2;
        one.width = s.width;
        one.vbr = s.mpeg2;
        one.pictures = {{1, 0, 20000, true}};
        const Bytes es = MakeVideo(one);
        const Layout l{s.name, s.format, s.size, s.mpeg2, false};
        sectors = ReadSectors(Multiplexed(l, es, {}), s.size, s.mpeg2, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(Demux(sectors, s.id), es);
        EXPECT_TRUE(sectors[0].systemHeader);
        if (s.format != SYSTEM_FORMAT_DVD) { EXPECT_EQ(sectors[0].systemStreams, (std::vector<int>{s.id})); }
    }
}

TEST(MuxFailures, CodesOutputAndTemporaryFiles) {
    // Record files go to the temporary folder under unique names and never stay behind.
    const auto temp = TestDir() / "muxtmp";
    // Starts from an empty folder, so the is_empty checks below see nothing but what these runs
    // leave.
    std::filesystem::remove_all(temp);
    std::filesystem::create_directories(temp);
    const char* oldTmp = std::getenv("TMPDIR");
    // setenv may invalidate the pointer from getenv, so the value is copied first. Later oldTmp is
    // only tested for null.
    const std::string saved = oldTmp ? oldTmp : "";
    setenv("TMPDIR", temp.c_str(), 1);

    VideoSpec spec;
    spec.pictures = Gops(2, 6);
    auto video = Save("f.m2v", MakeVideo(spec));
    auto audio = Save("f.mp2", MakeMp2(20));
    Bytes noHeader = MakeVideo(spec);
    // Removes the start code, so the file no longer opens with a sequence header.
    noHeader.erase(noHeader.begin(), noHeader.begin() + 4);
    auto bad = Save("bad.m2v", noHeader);
    Bytes noCodingExtension = MakeVideo(spec);
    // 0xB5 is the extension start code and the 8 in 0x8F the id of the picture coding extension.
    // Changing the first match is enough, and the loop bound keeps i + 4 inside the stream.
    for (size_t i = 0; i + 4 < noCodingExtension.size(); ++i)
        if (noCodingExtension[i + 3] == 0xB5 && noCodingExtension[i + 4] == 0x8F) {
            noCodingExtension[i + 4] = 0x2F;  // a display extension where the coding one belongs
            break;
        }
    auto badPicture = Save("badpicture.m2v", noCodingExtension);
    Bytes mpeg2Audio = MakeMp2(4);
    // An MPEG-1 Layer II header has 0xFD here; clearing the ID bit, 0x08, gives 0xF5 and leaves
    // sync and layer as they were.
    mpeg2Audio[1] = 0xF5;  // ID bit 0
    auto badAudio = Save("bad.mp2", mpeg2Audio);
    auto out = TestDir() / "f.mpg";
    const std::wstring missing = WPath(TestDir() / "missing.m2v");
    const std::wstring noFolder = WPath(TestDir() / "no-folder" / "x.mpg");
    // The table below stores raw pointers into these strings, so they need names that outlive the
    // loop; temporaries would be gone after the initialiser.
    const std::wstring v = WPath(video), a = WPath(audio), o = WPath(out), b = WPath(bad), ba = WPath(badAudio),
                       bp = WPath(badPicture);

    // `engine` is the engine's own code and `result` what the class makes of it: 5 for a file that
    // cannot be opened becomes the file error, while 15 for a stream it rejects and 16 for a null
    // output name become the engine error.
    struct { const wchar_t* video; const wchar_t* audio; const wchar_t* output; int engine; tag_ENCODE_ERR result; } cases[] = {
        {missing.c_str(), nullptr, o.c_str(), 5, ENCODE_ERR_FILE},
        {v.c_str(), missing.c_str(), o.c_str(), 5, ENCODE_ERR_FILE},
        {b.c_str(), nullptr, o.c_str(), 15, ENCODE_ERR_ENGINE},
        {bp.c_str(), nullptr, o.c_str(), 15, ENCODE_ERR_ENGINE},
        {v.c_str(), ba.c_str(), o.c_str(), 15, ENCODE_ERR_ENGINE},
        {v.c_str(), a.c_str(), noFolder.c_str(), 5, ENCODE_ERR_FILE},
        {v.c_str(), a.c_str(), nullptr, 16, ENCODE_ERR_ENGINE},
    };
    for (auto& c : cases) {
        // A fresh object for each row, so no error code carries over from the row before.
        CMpegSystemMuliplexer mux(SYSTEM_FORMAT_DVD);
        EXPECT_EQ(mux.Multiplex(c.video, c.audio, c.output, nullptr, nullptr), c.result);
        EXPECT_EQ(mpeg_engine_error(*EncoderAccess::Context(mux)), c.engine);
        // The object still exists at this point, so the record files must be gone when Multiplex
        // returns, not when it is destroyed.
        EXPECT_TRUE(std::filesystem::is_empty(temp));
    }

    // A callback that says stop during the analysis, or during the packet loop.
    for (int stopAt : {10, 60}) {
        // The callback is passed as a plain function, which a lambda can only become without
        // captures. Static variables can be used without capturing them.
        static int limit;
        static std::vector<int> seen;
        limit = stopAt;
        seen.clear();
        auto callback = [](int percent, void*) -> int {
            seen.push_back(percent);
            // Nonzero means go on. With a limit of 10 the first report of 10 or more stops the
            // run.
            return percent < limit ? 1 : 0;
        };
        CMpegSystemMuliplexer mux(SYSTEM_FORMAT_SVCD);
        EXPECT_EQ(mux.Multiplex(WPath(video).c_str(), WPath(audio).c_str(), WPath(out).c_str(), callback, nullptr),
                  ENCODE_ERR_CANCELLED);
        EXPECT_EQ(mpeg_engine_error(*EncoderAccess::Context(mux)), 2);
        EXPECT_TRUE(std::filesystem::is_empty(temp));
        for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
    }
    // A full run reports each percentage once, up to 100.
    static std::vector<int> all;
    // Static, so a repeated run of the test in one process would otherwise find the old
    // percentages in it.
    all.clear();
    CMpegSystemMuliplexer mux(SYSTEM_FORMAT_SVCD);
    EXPECT_EQ(mux.Multiplex(WPath(video).c_str(), WPath(audio).c_str(), WPath(out).c_str(),
                            [](int p, void*) { all.push_back(p); return 1; }, nullptr),
              ENCODE_ERR_NONE);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), 100);
    for (size_t i = 1; i < all.size(); ++i) EXPECT_GT(all[i], all[i - 1]);
    EXPECT_TRUE(std::filesystem::is_empty(temp));

    // A variable that was not set is removed again, since an empty TMPDIR is not the same as none.
    if (oldTmp) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
}
