// Slide-show movies made from pictures drawn by ImageMagick and music made by sox, judged by
// ffprobe (streams, rates, durations) and ffmpeg (decoded frames against the pictures, sound
// levels), and split by the demultiplexer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/pictures/slideshow/mpegaudio.h"
#include "app/pictures/slideshow/slideshow.h"
#include "vtsauthor/vtsauthor.h"
#include "testing/test_support.h"

namespace {

bool OnCi() { return std::getenv("CI") && std::string(std::getenv("CI")) == "true"; }
bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}
std::wstring W(const std::string& s) { return std::wstring(s.begin(), s.end()); }


// ImageMagick's own convert (the one on the PATH may be a wrapper).
std::string Magick() { return Have("magick") ? "magick" : "/usr/bin/convert"; }

#define NEED(tool)                                          \
    do {                                                    \
        if (!Have(tool)) {                                  \
            if (OnCi()) FAIL() << tool << " is needed";     \
            GTEST_SKIP() << tool << " missing";             \
        }                                                   \
    } while (0)

#define NEED_ALL()        \
    NEED("ffmpeg");       \
    NEED("ffprobe");      \
    NEED("sox");          \
    NEED("twolame")

std::string Dir() {
    static std::string dir = [] {
        const char* root = std::getenv("DVDSUITE_TEST_ROOT");
        std::string d = std::string(root ? root : "/tmp") + "/slideshow";
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// A picture with structure (a gradient with a band), so a wrong or shifted frame shows in PSNR.
std::string Picture(const std::string& name, const std::string& from, const std::string& to) {
    const std::string path = Dir() + "/" + name + ".bmp";
    CommandOutput(Magick() + " -size 720x480 gradient:" + from + "-" + to +
          " -fill white -draw 'rectangle 100,200 300,260' -type truecolor BMP3:'" + path + "'");
    return path;
}
// A flat picture of one colour.
std::string Flat(const std::string& name, const std::string& colour) {
    const std::string path = Dir() + "/" + name + ".bmp";
    CommandOutput(Magick() + " -size 720x480 xc:'" + colour + "' -type truecolor BMP3:'" + path + "'");
    return path;
}
std::string Tone(const std::string& name, double seconds) {
    const std::string path = Dir() + "/" + name + ".wav";
    CommandOutput("sox -n -r 48000 -c 2 -b 16 '" + path + "' synth " + std::to_string(seconds) +
          " sine 440 vol 0.5 2>/dev/null");
    return path;
}

double Number(const std::string& text) { return text.empty() ? -1.0 : std::atof(text.c_str()); }

std::string Probe(const std::string& path, const std::string& what) {
    return CommandOutput("ffprobe -v error " + what + " -of default=nw=1:nk=1 '" + path + "'");
}

// PSNR of the frame at time t against a picture.
double Psnr(const std::string& movie, double t, const std::string& picture) {
    const std::string out = CommandOutput(
        "ffmpeg -nostdin -v info -ss " + std::to_string(t) + " -i '" + movie +
        "' -i '" + picture +
        "' -lavfi '[0:v]format=rgb24,setsar=1[a];[1:v]format=rgb24,setsar=1[b];[a][b]psnr' "
        "-frames:v 1 -f null - 2>&1");
    const size_t at = out.find("average:");
    if (at == std::string::npos) return -1;
    const std::string v = out.substr(at + 8, 6);
    return v.rfind("inf", 0) == 0 ? 99.0 : std::atof(v.c_str());
}

// The mean colour of the frame at time t.
std::vector<int> Mean(const std::string& movie, double t) {
    const std::string out = CommandOutput("ffmpeg -nostdin -v error -ss " + std::to_string(t) + " -i '" +
                                  movie +
                                  "' -frames:v 1 -vf scale=1:1:flags=area -pix_fmt rgb24 -f "
                                  "rawvideo - | od -An -tu1");
    std::vector<int> rgb;
    for (const char* p = out.c_str(); *p;) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (end == p) break;
        rgb.push_back(static_cast<int>(v));
        p = end;
    }
    return rgb;
}

// Mean volume (dB) of the audio between from and from + length.
double MeanVolume(const std::string& movie, double from, double length, const char* key = "mean_volume:") {
    const std::string out = CommandOutput("ffmpeg -nostdin -v info -ss " + std::to_string(from) + " -t " +
                                  std::to_string(length) + " -i '" + movie +
                                  "' -vn -af volumedetect -f null - 2>&1");
    const size_t at = out.find(key);
    if (at == std::string::npos) return 1000;
    const std::string v = out.substr(at + std::strlen(key));
    return v.find("-inf") < 3 ? -1000 : std::atof(v.c_str());
}

struct Show {
    std::vector<std::wstring> names;
    std::vector<const wchar_t*> ptrs;
    std::wstring music;
    SlideShowMovieParams job;
    Show(const std::vector<std::string>& pictures, const std::string& musicPath = "") {
        for (const auto& p : pictures) names.push_back(W(p));
        for (const auto& n : names) ptrs.push_back(n.c_str());
        music = W(musicPath);
        job.pictures = ptrs.data();
        job.count = static_cast<UINT>(ptrs.size());
        job.music = music.empty() ? nullptr : music.c_str();
    }
    HRESULT Make(const std::string& out) {
        std::filesystem::remove(out);
        CSlideShowMaker maker;
        return maker.Run(W(out).c_str(), &job);
    }
};

constexpr LONGLONG kSecond = 10000000;

TEST(SlideShowTool, ThreeSlidesPalAndNtscMatchTheirPictures) {
    NEED_ALL();
    const std::vector<std::string> pics = {Picture("a", "red", "yellow"),
                                           Picture("b", "blue", "green"),
                                           Picture("c", "black", "white")};
    const std::string music = Tone("tone20", 20);
    struct Case {
        BOOL pal;
        const char* rate;
    } cases[] = {{TRUE, "25/1"}, {FALSE, "30000/1001"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Show show(pics, music);
        show.job.slideDuration = 5 * kSecond;
        show.job.pal = c.pal;
        const std::string out = Dir() + (c.pal ? "/pal.mpg" : "/ntsc.mpg");
        ASSERT_EQ(show.Make(out), S_OK);
        const std::string v = Probe(out, "-select_streams v:0 -show_entries stream=codec_name,width,height,r_frame_rate");
        EXPECT_EQ(v, std::string("mpeg2video\n720\n480\n") + c.rate + "\n");
        const std::string a = Probe(out, "-select_streams a:0 -show_entries stream=codec_name,sample_rate");
        EXPECT_EQ(a, "mp2\n48000\n");
        EXPECT_EQ(Probe(out, "-show_entries format=format_name"), "mpeg\n");
        EXPECT_NEAR(Number(Probe(out, "-show_entries format=duration")), 15.0, 0.3);
        for (int i = 0; i < 3; ++i)
            EXPECT_GT(Psnr(out, i * 5 + 2.5, pics[i]), 30.0) << "slide " << i;
    }
}

TEST(SlideShowTool, OverlapCrossFadesBetweenNeighbours) {
    NEED_ALL();
    const std::vector<std::string> pics = {Flat("red", "#FF0000"), Flat("blue", "#0000FF"),
                                           Flat("green", "#00FF00")};
    Show show(pics);
    show.job.slideDuration = 5 * kSecond;
    show.job.overlap = 1 * kSecond;
    show.job.pal = TRUE;
    const std::string out = Dir() + "/overlap.mpg";
    ASSERT_EQ(show.Make(out), S_OK);
    struct Point {
        double t;
        int r, g, b;
    } points[] = {
        {3.5, 255, 0, 0},    // slide 0 alone
        {4.5, 128, 0, 128},  // slide 1 half faded in over slide 0
        {7.0, 0, 0, 255},    // slide 1 alone
        {9.5, 0, 128, 128},  // slide 1 half faded out over slide 2, which started at 9 s
        {12.0, 0, 255, 0},   // slide 2 alone
    };
    for (const Point& p : points) {
        const std::vector<int> m = Mean(out, p.t);
        ASSERT_EQ(m.size(), 3u) << p.t;
        EXPECT_NEAR(m[0], p.r, 20) << "t=" << p.t;
        EXPECT_NEAR(m[1], p.g, 20) << "t=" << p.t;
        EXPECT_NEAR(m[2], p.b, 20) << "t=" << p.t;
    }
}

TEST(SlideShowTool, SlidesSpreadOverTheMusicAndTheMp3Scan) {
    NEED_ALL();
    const std::vector<std::string> pics = {Flat("s1", "#804020"), Flat("s2", "#204080"),
                                           Flat("s3", "#208040"), Flat("s4", "#808080")};
    const std::string wav = Tone("tone617", 61.7);
    const std::string mp2 = Dir() + "/tone617.mp2";
    CommandOutput("twolame --quiet -b 192 '" + wav + "' '" + mp2 + "'");
    // The scan measures the Layer II file by its frames: 61.7 s within one frame (24 ms).
    int version = 0, layer = 0;
    DWORD avg = 0, peak = 0, rate = 0, ms = 0;
    ASSERT_TRUE(ReadMpegAudioInfo(W(mp2).c_str(), &version, &layer, &avg, &peak, &rate, &ms));
    EXPECT_EQ(layer, 2);
    EXPECT_NEAR(static_cast<double>(ms), 61700.0, 30.0);
    // A variable-rate MP3 without a rate header, 30 s of silence then 31.7 s of noise: a length
    // estimated from the first frames' rate is far too long; the frame scan finds 61.7 s.
    const std::string mp3 = Dir() + "/vbr.mp3";
    CommandOutput("ffmpeg -nostdin -v error -y -f lavfi -i anullsrc=r=48000:cl=stereo:d=30 -f lavfi -i "
          "anoisesrc=r=48000:d=31.7:a=0.5 -filter_complex "
          "'[1]aformat=channel_layouts=stereo[n];[0][n]concat=n=2:v=0:a=1' -c:a libmp3lame "
          "-q:a 2 -write_xing 0 '" + mp3 + "'");
    EXPECT_GT(Number(Probe(mp3, "-show_entries format=duration")), 70.0);
    ASSERT_TRUE(ReadMpegAudioInfo(W(mp3).c_str(), &version, &layer, &avg, &peak, &rate, &ms));
    EXPECT_EQ(layer, 3);
    EXPECT_NEAR(static_cast<double>(ms), 61700.0, 60.0);
    for (const std::string& music : {wav, mp2, mp3}) {
        SCOPED_TRACE(music);
        Show show(pics, music);
        show.job.timingMode = 1;
        show.job.pal = TRUE;
        const std::string out = Dir() + "/spread.mpg";
        ASSERT_EQ(show.Make(out), S_OK);
        EXPECT_EQ(show.job.slideDuration, 152500000);
        EXPECT_NEAR(Number(Probe(out, "-select_streams a:0 -show_entries stream=duration")), 61.7, 0.3);
        // The slides fill 61 s; the picture runs on, black, as long as the music.
        const std::vector<int> last = Mean(out, 60.5), after = Mean(out, 61.4);
        ASSERT_EQ(last.size(), 3u);
        ASSERT_EQ(after.size(), 3u);
        EXPECT_NEAR(last[0], 0x80, 20);
        EXPECT_NEAR(last[1], 0x80, 20);
        EXPECT_LT(after[0] + after[1] + after[2], 30);
    }
}

TEST(SlideShowTool, SilenceWithoutMusicAndFadeOutToTheEnd) {
    NEED_ALL();
    const std::vector<std::string> pics = {Flat("f1", "#FF0000"), Flat("f2", "#0000FF"),
                                           Flat("f3", "#00FF00")};
    {
        Show show(pics);
        show.job.slideDuration = 2 * kSecond;
        show.job.pal = TRUE;
        const std::string out = Dir() + "/silent.mpg";
        ASSERT_EQ(show.Make(out), S_OK);
        EXPECT_EQ(Probe(out, "-select_streams a:0 -show_entries stream=codec_name"), "mp2\n");
        EXPECT_LT(MeanVolume(out, 0, 6, "max_volume:"), -80.0);
    }
    {
        Show show(pics, Tone("tone10", 10));
        show.job.slideDuration = 2 * kSecond;
        show.job.fadeOut = 2 * kSecond;
        show.job.pal = TRUE;
        const std::string out = Dir() + "/fade.mpg";
        ASSERT_EQ(show.Make(out), S_OK);
        const double full = MeanVolume(out, 1.0, 1.0);
        const double end = MeanVolume(out, 5.75, 0.2);
        EXPECT_GT(full, -20.0);
        EXPECT_LT(end, full - 15.0) << full;
    }
}

TEST(SlideShowTool, BadJobsFailBeforeAnythingIsWritten) {
    NEED_ALL();
    const std::string good = Flat("ok", "#808080");
    const std::string junk = Dir() + "/junk.mp3";
    CommandOutput("echo 'not music at all' > '" + junk + "'");
    struct Case {
        const char* name;
        int mode;
        bool withMusic;
        std::string music;
        LONGLONG fade;
        std::string picture;
    } cases[] = {
        {"fade-out longer than the movie", 0, true, Tone("tone30", 30), 20 * kSecond, good},
        {"unknown timing mode", 3, false, "", 0, good},
        {"spread over music without music", 1, false, "", 0, good},
        {"missing picture", 0, false, "", 0, Dir() + "/nowhere.bmp"},
        {"unreadable music", 0, true, junk, 0, good},
        {"unreadable music, spread", 1, true, junk, 0, good},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Show show({good, c.picture, good}, c.withMusic ? c.music : "");
        show.job.slideDuration = 5 * kSecond;
        show.job.timingMode = c.mode;
        show.job.fadeOut = c.fade;
        show.job.pal = TRUE;
        const std::string out = Dir() + "/bad.mpg";
        EXPECT_TRUE(FAILED(show.Make(out)));
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST(SlideShowTool, OutputSplitsIntoStreamsFfprobeReads) {
    NEED_ALL();
    Show show({Picture("d1", "red", "blue"), Picture("d2", "green", "black")}, Tone("tone8", 8));
    show.job.slideDuration = 3 * kSecond;
    show.job.pal = TRUE;
    const std::string out = Dir() + "/split.mpg";
    ASSERT_EQ(show.Make(out), S_OK);
    const std::string m2v = Dir() + "/split.m2v", mp2 = Dir() + "/split.mp2";
    ASSERT_NE(DemultiplexFile(W(out).c_str(), W(m2v).c_str(), W(mp2).c_str(), 0, 0, nullptr,
                              nullptr, nullptr),
              0);
    EXPECT_EQ(Probe(m2v, "-show_entries stream=codec_name,width,height"), "mpeg2video\n720\n480\n");
    EXPECT_EQ(Probe(mp2, "-show_entries stream=codec_name,sample_rate"), "mp2\n48000\n");
}

}  // namespace
