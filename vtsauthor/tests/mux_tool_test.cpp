// The multiplexer's stream tables against streams made by ffmpeg and mjpegtools' mpeg2enc,
// checked with what ffprobe reports of the same streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "vtsauthor/mux/stream_tables.h"
#include "vtsauthor/vtsauthor.h"
#include "vtsauthor/tests/tool_support.h"

namespace fs = std::filesystem;
using namespace vts::mux;

using vtstest::RunCommand;

namespace {

// One frame in 27 MHz ticks, the unit of the records' times: 27,000,000 * 1001 / 30000 = 900,900
// for NTSC and 27,000,000 / 25 = 1,080,000 for PAL.
constexpr double kNtscFrame = 900900.0;
constexpr double kPalFrame = 1080000.0;

using Row = std::map<std::string, std::string>;

// ffprobe's compact output of one section kind ("frame" or "packet") as key/value rows.
std::vector<Row> Probe(const std::string& file, const std::string& what, const std::string& stream) {
    // If the command prints nothing usable the result is empty, so callers compare row counts
    // before they index.
    std::vector<Row> rows;
    std::istringstream in(RunCommand("ffprobe -v error -select_streams " + stream + " -show_" + what +
                                     "s -of compact '" + file + "'"));
    std::string line;
    while (std::getline(in, line)) {
        // Each wanted line starts with the section name and a bar, and other output is dropped.
        if (line.rfind(what + "|", 0) != 0) continue;
        Row row;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|')) {
            auto eq = field.find('=');
            // The leading section name has no equals sign and so makes no entry. Splitting at the
            // first one keeps later equals signs in the value.
            if (eq != std::string::npos) row[field.substr(0, eq)] = field.substr(eq + 1);
        }
        rows.push_back(row);
    }
    return rows;
}

// Codes as the picture records hold them; any other letter gives 0, which matches none of the
// three types.
int TypeCode(const std::string& t) { return t == "I" ? 1 : t == "P" ? 2 : t == "B" ? 3 : 0; }

// Gives every test its own directory, named after the test, so that fixed file names such as
// "pictures" and "audio" don't collide between tests. DVDSUITE_TEST_ROOT must be set.
struct MuxTool : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::path(std::getenv("DVDSUITE_TEST_ROOT")) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
        setenv("TMPDIR", dir.c_str(), 1);
        // State() is shared by the whole process and the tests read summaries from it, so it is
        // reset before each one.
        ResetState(1, 1, nullptr, nullptr);
    }
    std::string P(const std::string& name) { return (dir / name).string(); }
    std::wstring W(const std::string& name) { return plat::Utf8ToWide(P(name)); }
    // A failed assertion here leaves only this helper; the test itself runs on. For a pipeline the
    // shell reports the status of the last command.
    void Sh(const std::string& cmd) { ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd; }
    // Writes the picture table to "pictures" and reads it back, so the file format is tested too.
    // The table stays on disk, where the chapter test has it marked afterwards. An empty timing
    // name is passed on as an empty path.
    std::vector<PictureRecord> Analyze(const std::string& video, const std::string& timing = "") {
        std::vector<PictureRecord> records;
        VideoTableResult result;
        EXPECT_EQ(AnalyzeVideo(W(video), timing.empty() ? L"" : W(timing), W("pictures"), &result), 1)
            << MuxGetError();
        EXPECT_TRUE(ReadPictureTable(W("pictures"), records));
        return records;
    }

    // Types by decode index, display order and display times of the records against
    // ffprobe's frames (display order, with their decode index) and packets (decode order).
    void CompareWithFfprobe(const std::vector<PictureRecord>& records, const std::string& file,
                            double frame, bool pulldown) {
        auto packets = Probe(P(file), "packet", "v:0");
        auto frames = Probe(P(file), "frame", "v:0");
        // Both counts must agree before the loops below index the three lists in parallel.
        ASSERT_EQ(records.size(), packets.size());
        ASSERT_EQ(records.size(), frames.size());
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(records[i].size, std::stoul(packets[i]["size"])) << "decode index " << i;
        // After the sort, byPts[k] is the decode index of the k-th picture shown. Pictures decoded
        // as I P B B and shown as I B B P give 0, 2, 3, 1.
        std::vector<size_t> byPts(records.size());
        for (size_t i = 0; i < byPts.size(); ++i) byPts[i] = i;
        std::sort(byPts.begin(), byPts.end(), [&](size_t a, size_t b) { return records[a].pts < records[b].pts; });
        const double first = std::stod(frames[0]["best_effort_timestamp"]);
        for (size_t k = 0; k < frames.size(); ++k) {
            const size_t coded = std::stoul(frames[k]["coded_picture_number"]);
            ASSERT_LT(coded, records.size());
            EXPECT_EQ(byPts[k], coded) << "display position " << k;
            const PictureRecord& r = records[coded];
            EXPECT_EQ(r.type, TypeCode(frames[k]["pict_type"])) << k;
            // ffprobe's elementary-stream clock runs at 1.2 MHz: 22.5 ticks of 27 MHz. The
            // picture flushed out last has no time there.
            if (frames[k]["best_effort_timestamp"] == "N/A") continue;
            // Both sides are taken relative to the first picture shown, so the two clocks may
            // start at different values. One NTSC frame is 40,040 of ffprobe's ticks, and 40,040 *
            // 22.5 = 900,900.
            const double shown = (std::stod(frames[k]["best_effort_timestamp"]) - first) * 22.5;
            EXPECT_NEAR(r.pts - records[byPts[0]].pts, shown, 2) << k;
            // A repeated first field adds half a frame: 1,351,350 ticks instead of 900,900 for
            // NTSC.
            const double onScreen = frames[k]["repeat_pict"] == "1" ? 1.5 * frame : frame;
            EXPECT_NEAR(r.end - r.pts, onScreen, 2) << k;
            // Without pulldown each picture takes one frame to decode, so the time follows from
            // the decode index: index 3 gives 2,702,700 for NTSC. With pulldown the steps are
            // uneven and the caller checks them.
            if (!pulldown) {
                EXPECT_NEAR(r.dts, coded * frame, 1) << k;
            }
        }
    }
};

TEST_F(MuxTool, FfmpegStreamWithBPicturesAndChapters) {
    Sh("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 2 -target ntsc-dvd "
       "-bf 2 -g 12 -an -f mpeg2video '" + P("ntsc.m2v") + "'");
    auto records = Analyze("ntsc.m2v");
    EXPECT_EQ(State().videoSummary.pulldown, 0);
    EXPECT_EQ(State().videoSummary.frameRateCode, 4);
    EXPECT_EQ(State().videoSummary.width, 720);
    CompareWithFfprobe(records, "ntsc.m2v", kNtscFrame, false);
    // Both flag bits must be set, since the stream opens with a sequence header and a GOP header.
    EXPECT_EQ(records[0].flags & (kPictureSequenceHeader | kPictureGopHeader), 3);

    // A chapter at a B picture starts its cell at the next key frame in decode order.
    auto packets = Probe(P("ntsc.m2v"), "packet", "v:0");
    // Starts beyond the first GOP of 12, so that the expected key frame is not picture 0. The
    // index counts in decode order, and the stream must have a B picture from here on.
    size_t chapter = 13;
    while (records[chapter].type != 3) ++chapter;
    size_t key = chapter;
    while (packets[key]["flags"][0] != 'K') ++key;
    // Picture 0 is listed as a chapter as well, so exactly two cell starts are expected.
    const int frames[] = {0, static_cast<int>(chapter)};
    ASSERT_EQ(MarkChapters(W("pictures"), frames, 2), 1);
    // MarkChapters changes the table on disk; the records in memory are stale until read again.
    ASSERT_TRUE(ReadPictureTable(W("pictures"), records));
    for (size_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].cellStart, i == 0 || i == key ? 1u : 0u) << i;
}

TEST_F(MuxTool, Mpeg2encPulldownStream) {
    Sh("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x480:rate=24000/1001 -t 2 -pix_fmt yuv420p "
       "-f yuv4mpegpipe - 2>/dev/null | mpeg2enc -v 0 -f 8 -p -R 2 -G 12 -g 12 -a 2 -o '" + P("film.m2v") +
       "' 2>/dev/null");
    auto records = Analyze("film.m2v");
    const VideoSummary& vs = State().videoSummary;
    EXPECT_EQ(vs.frameRateCode, 4);
    EXPECT_EQ(vs.pulldown, 2) << "mpeg2enc repeats the first field of temporal_reference 0";
    // The header's rate code stands for 30000/1001, but a picture lasts 1.25 such frames on
    // average, which is 1001/24000 s.
    EXPECT_DOUBLE_EQ(vs.frameDuration, 1001.0 / 24000.0);
    // Passing true leaves out the even decode steps. The loop below expects steps of 1 and 1.5
    // frames in turn: pictures 0 to 3 decode at 0, 1, 2.5 and 3.5 frames.
    CompareWithFfprobe(records, "film.m2v", kNtscFrame, true);
    // Decode times: pairs of pictures last 2.5 frames.
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_NEAR(records[i].dts, (i / 2 * 2.5 + (i % 2 ? 1.0 : 0.0)) * kNtscFrame, 1) << i;
}

TEST_F(MuxTool, DemultiplexedProgramStreamKeepsItsTiming) {
    Sh("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i "
       "sine=frequency=440:sample_rate=48000 -t 2 -target pal-dvd -bf 2 -g 12 -c:a mp2 -b:a 224k -ac 2 '" +
       P("pal.mpg") + "'");
    // The elementary streams carry no presentation times of their own, so the timing file written
    // here has to go to both the video and the audio analysis.
    ASSERT_EQ(DemultiplexFile(W("pal.mpg").c_str(), W("v.m2v").c_str(), W("a.mp2").c_str(), 0, 0,
                              W("timing").c_str(), nullptr, nullptr), 1);
    auto records = Analyze("v.m2v", "timing");
    ASSERT_FALSE(records.empty());
    // Every picture keeps the source's presentation time, one frame after the first.
    auto frames = Probe(P("pal.mpg"), "frame", "v:0");
    ASSERT_EQ(frames.size(), records.size());
    // Takes the minimum over all frames that have a time; the huge start value loses to any real
    // one.
    double firstVideo = 1e300;
    for (auto& f : frames)
        if (f["pts"] != "N/A") firstVideo = std::min(firstVideo, std::stod(f["pts"]));
    for (auto& f : frames) {
        if (f["pts"] == "N/A") continue;
        const size_t coded = std::stoul(f["coded_picture_number"]);
        ASSERT_LT(coded, records.size());
        // Program stream times run at 90 kHz, hence the factor 300. A picture 3,600 ticks after
        // the first is expected at 3,600 * 300 + 1,080,000 = 2,160,000.
        EXPECT_NEAR(records[coded].pts, (std::stod(f["pts"]) - firstVideo) * 300 + kPalFrame, 2) << coded;
    }
    // The earliest video time is handed to the audio analysis and is also the reference for the
    // offset check below.
    double smallest = 1e300;
    for (auto& r : records) smallest = std::min(smallest, r.pts);

    // Audio frames match ffprobe's, and keep their offset from the video.
    AudioTableResult result;
    ASSERT_EQ(AnalyzeAudio(W("a.mp2"), W("timing"), smallest, W("audio"), &result), 1) << MuxGetError();
    std::vector<AudioRecord> audio;
    ASSERT_TRUE(ReadAudioTable(W("audio"), audio));
    auto packets = Probe(P("a.mp2"), "packet", "a:0");
    ASSERT_EQ(audio.size(), packets.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(audio[i].size, std::stoul(packets[i]["size"])) << i;
        // An MPEG layer II frame holds 1,152 samples: 24 ms at 48 kHz, or 648,000 ticks.
        EXPECT_NEAR(audio[i].pts - audio[0].pts, i * 648000.0, 1e-3);
    }
    // The offset has to come from the program stream, because a.mp2 alone no longer shows how its
    // start relates to the video.
    auto sourceAudio = Probe(P("pal.mpg"), "packet", "a:0");
    ASSERT_FALSE(sourceAudio.empty());
    const double firstAudio = std::stod(sourceAudio[0]["pts"]);
    EXPECT_NEAR(audio[0].pts - smallest, (firstAudio - firstVideo) * 300, 2);
    EXPECT_EQ(State().audioSummary.format, 2);
    // 224,000 bit/s for 24 ms is 5,376 bits, or 672 bytes.
    EXPECT_EQ(State().audioSummary.frameSize, 672);
}

TEST_F(MuxTool, Ac3FramesMatchFfprobe) {
    Sh("ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -ac 2 -c:a ac3 "
       "-b:a 192k -f ac3 '" + P("a.ac3") + "'");
    AudioTableResult result;
    // With no timing file and a base of 0, times are expected to count up from the start of the
    // stream.
    ASSERT_EQ(AnalyzeAudio(W("a.ac3"), L"", 0, W("audio"), &result), 1) << MuxGetError();
    std::vector<AudioRecord> audio;
    ASSERT_TRUE(ReadAudioTable(W("audio"), audio));
    auto packets = Probe(P("a.ac3"), "packet", "a:0");
    ASSERT_EQ(audio.size(), packets.size());
    for (size_t i = 0; i < audio.size(); ++i) {
        EXPECT_EQ(audio[i].size, std::stoul(packets[i]["size"])) << i;
        // ffprobe gives seconds here. An AC-3 frame of 1,536 samples lasts 0.032 s, so the second
        // frame is expected at 864,000.
        EXPECT_NEAR(audio[i].pts, std::stod(packets[i]["pts_time"]) * 27000000.0, 1) << i;
    }
    // Matches the 192 kbit/s asked of ffmpeg above.
    EXPECT_EQ(State().audioSummary.fields[1], 192);
}

}  // namespace
