// Disc objects turned into DVD streams through the object preview and the encoding wrappers,
// judged by ffprobe, mplex and dvdauthor; MPEG audio scans of files made by ffmpeg and
// twolame.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/model/titles.h"
#include "app/movie/tests/tool_test_support.h"
#include "app/movie/timeline/moviedat.h"
#include "app/movie/timeline/previewobj.h"
#include "app/movie/timeline/utils.h"
#include "platform/kernel/path.h"

namespace fs = std::filesystem;

namespace {

// One second in the 100-nanosecond units of the timeline.
constexpr int64_t kSec = 10000000;

using movietool::NeedTools;
using movietool::Output;
using movietool::Root;
using movietool::Shell;

std::wstring Win(const std::string& p) { return plat::ToWindowsPath(p); }

// Replaces the process-wide sources of timeline settings and encode options for the length of one
// test. The destructor puts the old timeline source back and clears the options source, so nothing
// leaks into the next test.
struct Settings {
    Settings() {
        oldTimeline = CBaseTimeline::SetSettingsSource([] {
            TimelineSettings s;
            s.tvStandard = CTVStandard::NTSC;
            s.workFolder = Win(Root());
            return s;
        });
    }
    ~Settings() {
        CBaseTimeline::SetSettingsSource(oldTimeline);
        CUtils::SetOptionsSource(nullptr);
    }
    void Options(int level, BOOL mpegAudio) {
        // The values are captured by copy, since the source is called after Options has returned.
        CUtils::SetOptionsSource([=] {
            EncodeOptions o;
            o.tvStandard = CTVStandard::NTSC;
            o.qualityLevel = level;
            o.mpegAudio = mpegAudio;
            return o;
        });
    }
    CBaseTimeline::SettingsSource oldTimeline;
};

// Returns the length in seconds. Text that is not a number becomes 0 through atof, so a failed
// probe shows up as a failed comparison. The input argument carries format options for files that
// have no header to describe them.
double Duration(const std::string& path, const std::string& input = "") {
    return std::atof(Output("ffprobe -v error " + input + " -show_entries format=duration -of csv=p=0 '" + path + "'").c_str());
}

TEST(DiscStreams, TrimmedFadedTitleToDvdVideoAndAudio) {
    if (!NeedTools({"ffmpeg", "ffprobe", "mplex", "dvdauthor"})) GTEST_SKIP() << "tools missing";
    Settings settings;
    const std::string clip = Root() + "/title_src.mkv";
    // FFV1 and PCM are lossless, and the 8 s clip is longer than the range cut from it below.
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001:duration=8 -f lavfi -i "
                    "sine=frequency=440:sample_rate=48000:duration=8 -c:v ffv1 -c:a pcm_s16le '" + clip + "'"));
    CMovieDat dat;
    // Three-second fades in and out of a 6.5 s range.
    dat.SetDuration(8 * kSec);
    // The range runs from 1 s to 7.5 s, which leaves 6.5 s. Multiplying before dividing keeps the
    // end exact in integers: 150000000 / 2 = 75000000.
    dat.SetTrimRangeRaw(kSec, kSec * 15 / 2);
    dat.m_bFadeIn = 1;
    dat.m_bFadeOut = 1;
    CDVDChapterMenu title;
    title.m_pMovieDat = &dat;
    title.m_strMoviePath = Win(clip).c_str();

    CPreviewObj preview;
    IAMTimeline* timeline = preview.SetObject(&title);
    ASSERT_NE(timeline, nullptr);
    // The options are set apart from the timeline, so the same timeline is encoded again further
    // down with other audio options.
    settings.Options(4, FALSE);
    const std::string video = Root() + "/title.m2v";
    ASSERT_TRUE(CUtils::EncodeTimelineVideoEx(timeline, 0, dat.m_nDisplaySetting, Win(video).c_str(), nullptr, nullptr));
    const std::string v = Output("ffprobe -v error -select_streams v:0 -show_entries "
                                 "stream=codec_name,width,height,r_frame_rate -of default=nw=1 '" + video + "'");
    EXPECT_NE(v.find("codec_name=mpeg2video"), std::string::npos) << v;
    EXPECT_NE(v.find("width=720"), std::string::npos) << v;
    EXPECT_NE(v.find("height=480"), std::string::npos) << v;
    EXPECT_NE(v.find("r_frame_rate=30000/1001"), std::string::npos) << v;
    // 6.5 s at 29.97 frames per second.
    const int frames = std::atoi(Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                        "stream=nb_read_frames -of csv=p=0 '" + video + "'").c_str());
    // 6.5 * 30000 / 1001 is 194.8, so about 195 frames; two frames either way allow for rounding
    // at the cut points.
    EXPECT_NEAR(frames, 195, 2);

    // LPCM, then Layer II by the project's option.
    const std::string lpcm = Root() + "/title.lpcm";
    ASSERT_TRUE(CUtils::EncodeAudio(timeline, Win(lpcm).c_str(), nullptr, nullptr));
    // Raw LPCM carries no header, so ffprobe has to be told the byte order, rate and channel count
    // or it could not work out a length.
    EXPECT_NEAR(Duration(lpcm, "-f s16be -ar 48000 -ac 2"), 6.5, 0.15);
    settings.Options(4, TRUE);
    const std::string mp2 = Root() + "/title.mp2";
    ASSERT_TRUE(CUtils::EncodeAudio(timeline, Win(mp2).c_str(), nullptr, nullptr));
    const std::string a = Output("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels "
                                 "-of default=nw=1 '" + mp2 + "'");
    EXPECT_NE(a.find("codec_name=mp2"), std::string::npos) << a;
    EXPECT_NE(a.find("sample_rate=48000"), std::string::npos) << a;
    EXPECT_NEAR(Duration(mp2), 6.5, 0.15);

    // Both multiplex into DVD program streams that dvdauthor takes as a title.
    for (const std::string& audio : {mp2, lpcm}) {
        SCOPED_TRACE(audio);
        const std::string mpg = audio + ".mpg";
        // mplex cannot read the sample format out of raw LPCM and needs it as rate, channels and
        // bits; the Layer II file describes itself in its frame headers.
        const std::string lpcmArgs = audio == lpcm ? " -L 48000:2:16" : "";
        ASSERT_TRUE(Shell("mplex -v 0 -f 8" + lpcmArgs + " -o '" + mpg + "' '" + video + "' '" + audio + "'"));
        const std::string s = Output("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + mpg + "'");
        EXPECT_NE(s.find("mpeg2video"), std::string::npos) << s;
        EXPECT_NE(s.find(audio == lpcm ? "pcm_dvd" : "mp2"), std::string::npos) << s;
        const std::string dvd = audio + "_dvd";
        // A directory left by an earlier run could already hold VTS_01_1.VOB and make the last
        // check pass without a new title.
        fs::remove_all(dvd);
        ASSERT_TRUE(Shell("VIDEO_FORMAT=NTSC dvdauthor -o '" + dvd + "' -t '" + mpg + "' >/dev/null 2>&1"));
        // The title set is written first; this second call adds the disc's table of contents over
        // it.
        ASSERT_TRUE(Shell("VIDEO_FORMAT=NTSC dvdauthor -o '" + dvd + "' -T >/dev/null 2>&1"));
        EXPECT_TRUE(fs::exists(dvd + "/VIDEO_TS/VTS_01_1.VOB"));
    }
}

TEST(DiscStreams, FixedSettingsFileEncodeAndTheWritersCancel) {
    if (!NeedTools({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "tools missing";
    Settings settings;
    settings.Options(1, FALSE);
    const std::string clip = Root() + "/fixed_src.mkv";
    // The source is smaller than a DVD picture, so the width of 720 checked below shows that the
    // encoder scales it up.
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=352x240:rate=30000/1001:duration=1 -c:v ffv1 '" +
                      clip + "'"));
    const std::string out = Root() + "/fixed.m2v";
    ASSERT_TRUE(CUtils::EncodeMpegVideo(Win(clip).c_str(), Win(out).c_str(), nullptr, nullptr));
    const std::string v = Output("ffprobe -v error -show_entries stream=codec_name,width,height,bit_rate "
                                 "-of default=nw=1 '" + out + "'");
    EXPECT_NE(v.find("codec_name=mpeg2video"), std::string::npos) << v;
    EXPECT_NE(v.find("width=720"), std::string::npos) << v;
    // The writer dialog's cancel turns a finished encode into a failure.
    int dialog = 0;
    // Only the address of dialog matters: it is passed as the last argument of the encode and must
    // reach the cancel query unchanged.
    void* asked = nullptr;
    CUtils::SetCancelQuery([&](void* user) {
        asked = user;
        return TRUE;
    });
    // The same encode succeeded above, so the failure here can come only from the query answering
    // TRUE.
    EXPECT_FALSE(CUtils::EncodeMpegVideo(Win(clip).c_str(), Win(out).c_str(), nullptr, &dialog));
    // The query holds references to local variables, so it has to be removed before the test
    // returns.
    CUtils::SetCancelQuery(nullptr);
    EXPECT_EQ(asked, &dialog);
}

TEST(DiscStreams, FiveSlidesWithMusicLastFiveSlideTimes) {
    if (!NeedTools({"ffmpeg", "ffprobe"})) GTEST_SKIP() << "tools missing";
    Settings settings;
    settings.Options(1, TRUE);
    const std::string music = Root() + "/slides_music.wav";
    // The music lasts 3 s and the show 10 s, so the encoded length cannot simply be that of the
    // music file.
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 '" + music + "'"));
    CDVDSlide show;
    show.SlideTime = 2;
    show.MusicOn = 1;
    show.m_music.m_strPath = Win(music).c_str();
    // Slides without a picture are enough, because only the audio is encoded and its length
    // follows from the number of slides: 5 * 2 s = 10 s.
    for (int i = 0; i < 5; ++i) show.AddSlide(new CSlideItem);
    CPreviewObj preview;
    IAMTimeline* timeline = preview.SetObject(&show);
    ASSERT_NE(timeline, nullptr);
    const std::string out = Root() + "/slides.mp2";
    ASSERT_TRUE(CUtils::EncodeAudio(timeline, Win(out).c_str(), nullptr, nullptr));
    EXPECT_NEAR(Duration(out), 10.0, 0.15);

    // A menu without music has no audio: encoding its audio succeeds with nothing to write.
    CDVDCommonMenu menu;
    CPreviewObj page;
    IAMTimeline* silent = page.SetObject(&menu);
    ASSERT_NE(silent, nullptr);
    const std::string none = Root() + "/silent.mp2";
    // Only the return value is checked; whether a file appears is left open.
    EXPECT_TRUE(CUtils::EncodeAudio(silent, Win(none).c_str(), nullptr, nullptr));
}

TEST(DiscStreams, Mp3ScansOfEncodedFiles) {
    if (!NeedTools({"ffmpeg", "twolame"})) GTEST_SKIP() << "tools missing";
    const std::string wav = Root() + "/scan_src.wav";
    // The sample rate decides the MPEG version: 24000 Hz exists only in the MPEG-2 extension,
    // reported as 200, while the 44100 Hz file below is MPEG-1, reported as 100.
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i sine=frequency=500:sample_rate=24000:duration=2 -ac 2 '" + wav + "'"));
    const std::string mp2 = Root() + "/scan_tl.mp2";
    ASSERT_TRUE(Shell("twolame --quiet -b 160 '" + wav + "' '" + mp2 + "'"));
    const std::string wav44 = Root() + "/scan_src44.wav";
    ASSERT_TRUE(Shell("ffmpeg -v error -y -f lavfi -i sine=frequency=500:sample_rate=44100:duration=2 -ac 2 '" + wav44 + "'"));
    const std::string mp3 = Root() + "/scan.mp3";
    // An ffmpeg built without libmp3lame fails here, and the Layer III row is then left out
    // instead of failing the test.
    const bool haveMp3 = Shell("ffmpeg -v error -y -i '" + wav44 + "' -c:a libmp3lame -b:a 128k '" + mp3 + "'");
    struct Row {
        std::string path;
        int version, layer;
        DWORD rate, bitRate;
    };
    std::vector<Row> rows = {{mp2, 200, 2, 24000, 160000}};
    if (haveMp3) rows.push_back({mp3, 100, 3, 44100, 128000});
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        int version = 0, layer = 0;
        DWORD avg = 0, peak = 0, rate = 0, ms = 0;
        ASSERT_TRUE(CUtils::ScanMp3File(Win(r.path).c_str(), &version, &layer, &avg, &peak, &rate, &ms));
        EXPECT_EQ(version, r.version);
        EXPECT_EQ(layer, r.layer);
        EXPECT_EQ(rate, r.rate);
        // Both files have a constant bit rate, so the peak equals the rate given to the encoder.
        EXPECT_EQ(peak, r.bitRate);
        // A frame holds 1152 samples in both files, 48 ms at 24000 Hz and about 26 ms at 44100 Hz,
        // so the tolerance allows for a frame or so of difference in counting.
        EXPECT_NEAR(double(ms), Duration(r.path) * 1000.0, 80.0);
    }
}

}  // namespace
