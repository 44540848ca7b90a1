// Still-menu media judged by ffprobe: the menu pages' bitmaps encoded as MPEG-2 video by an
// encoder that runs ffmpeg, standing in for the program's encoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "app/model/tests/recording_owner.h"
#include "app/model/titles.h"

namespace fs = std::filesystem;

namespace {

// Judges by the shell's exit status: a tool that is not found gives a non-zero one, and the
// redirection keeps its output out of the test log.
bool Have(const char* tool) { return std::system((std::string(tool) + " -version >/dev/null 2>&1").c_str()) == 0; }

// Turns backslashes into forward slashes, so that paths joined in the Windows manner work in a
// shell command.
std::string Native(const CString& path) {
    std::string s = fs::path(std::wstring(path.GetString())).string();
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// Returns what the command writes to standard output, read in pieces of up to 255 characters, or
// an empty string when the pipe cannot be opened.
std::string Capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

struct FfmpegEncoder : IMenuEncoder {
    int EncodeStill(const CString& bitmap, const CString& video, IMediaProgress*) override {
        // Repeats the one bitmap for 15 frames, about half a second at 30000/1001 frames a second.
        // The -y switch overwrites an existing file instead of asking, which would stall the test.
        const std::string command = "ffmpeg -loglevel error -y -i '" + Native(bitmap) +
                                    "' -frames:v 15 -r 30000/1001 -c:v mpeg2video -f mpeg2video '" + Native(video) +
                                    "'";
        return std::system(command.c_str()) == 0;
    }
    int EncodeAudio(CDVDMenu*, const CString&, int, IMediaProgress*) override { return 0; }
};

TEST(MenuMedia, StillMenusEncodeToMpeg2VideoThatFfprobeReads) {
    if (!Have("ffmpeg") || !Have("ffprobe")) {
        // On a build server with CI set to "true" missing tools are a failure, so the test cannot
        // drop out unnoticed; elsewhere it is skipped.
        if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "ffmpeg/ffprobe missing";
        GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    }
    const fs::path dir = fs::temp_directory_path() / ("model_media_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    CDVDItemManager* manager = modeltest::FreshManager(nullptr);
    // The root menu and this submenu make two pages, hence the two video files looked for below.
    ASSERT_NE(manager->GetTitleRoot()->AddSubMenu(), nullptr);
    manager->Validate(0);
    FfmpegEncoder encoder;
    CDVDMenu::s_pEncoder = &encoder;
    const CString work(dir.wstring().c_str());
    ASSERT_EQ(manager->BuildMedia(work, nullptr), 1);
    // The static pointer refers to a local encoder, so it is cleared before that goes out of
    // scope.
    CDVDMenu::s_pEncoder = nullptr;
    for (const char* name : {"MENU01.m2v", "MENU02.m2v"}) {
        const std::string probe = Capture("ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,width,height "
                                      "-of csv=p=0 '" + (dir / name).string() + "'");
        // rfind from position 0 tests for a prefix, so the line break ffprobe adds after the
        // height does not matter.
        EXPECT_EQ(probe.rfind("mpeg2video,720,480", 0), 0u) << name << ": " << probe;
    }
    CDVDItemManager::DestroyInstance();
    fs::remove_all(dir);
}

}  // namespace
