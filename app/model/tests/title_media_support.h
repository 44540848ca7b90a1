// Encoders that run ffmpeg in place of the program's encoders, for the tests that build title
// media, and the outside tools that judge the results.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/model/tests/slide_support.h"

namespace slidetest {

using modeltest::Capture;
using modeltest::Have;

// Skips (or, under CI, fails) a test whose outside tools are missing.
#define REQUIRE_TOOLS(...)                                                                  \
    for (const char* tool : {__VA_ARGS__})                                                  \
        if (!slidetest::Have(tool)) {                                                       \
            if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true")        \
                FAIL() << tool << " missing";                                               \
            GTEST_SKIP() << tool << " is not installed";                                    \
        }

inline bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// "codec,width,height" of the first video stream, or "codec" of the first audio stream.
inline std::string Probe(const std::string& file, bool video) {
    std::string out = Capture(std::string("ffprobe -v error -select_streams ") + (video ? "v:0" : "a:0") +
                              " -show_entries stream=" + (video ? "codec_name,width,height" : "codec_name") +
                              " -of csv=p=0 '" + file + "'");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ',')) out.pop_back();
    return out;
}

struct FfmpegEncoders : IMenuEncoder {
    std::vector<std::string> calls;
    int tv = 0;

    int EncodeStill(const CString& bitmap, const CString& video, IMediaProgress*) override {
        calls.push_back("still");
        return Shell("ffmpeg -loglevel error -y -i '" + Native(bitmap) + "' -vf scale=720:" + (tv ? "576" : "480") +
                   " -frames:v 1 -r " + (tv ? "25" : "30000/1001") +
                   " -c:v mpeg2video -b:v 6M -aspect 4:3 -f mpeg2video '" + Native(video) + "'");
    }
    int EncodeAudio(CDVDMenu*, const CString&, int, IMediaProgress*) override { return 0; }
    int EncodeSlideShowAudio(CDVDSlide* show, const CString& audio, int mpeg, IMediaProgress*) override {
        calls.push_back("show audio");
        const long seconds = static_cast<long>(show->SlideTime) * static_cast<long>(show->SlideCount);
        return Audio(show->GetMusicFilePath(), audio, mpeg, seconds);
    }
    int ConvertAudioFile(const CString& source, const CString& audio, int mpeg, IMediaProgress*) override {
        calls.push_back("file audio");
        return Audio(source, audio, mpeg, 0);
    }
    static int Audio(const CString& source, const CString& audio, int mpeg, long seconds) {
        const std::string length = seconds > 0 ? " -af apad -t " + std::to_string(seconds) : "";
        return Shell("ffmpeg -loglevel error -y -i '" + Native(source) + "'" + length + " -ar 48000 -ac 2 " +
                   (mpeg ? "-c:a mp2 -b:a 192k -f mp2" : "-f s16be") + " '" + Native(audio) + "'");
    }
};

// Installs the encoders for the life of the object.
struct InstalledEncoders {
    FfmpegEncoders encoders;
    InstalledEncoders() {
        CDVDMenu::s_pEncoder = &encoders;
    }
    ~InstalledEncoders() { CDVDMenu::s_pEncoder = nullptr; }
};

}  // namespace slidetest
