// Pieces shared by the authoring and multiplexing benchmarks: a wall-clock stopwatch and the
// NTSC DVD elementary streams (MPEG-2 video, 192 kbit/s stereo AC-3) they run on.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace dvd_bench {

inline double Seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

inline std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The two streams of `seconds` length in `dir`, made once with ffmpeg: `videoOptions` go
// before the DVD target's options, `gopOptions` after them; `marker` names the file that
// says the streams of that length are complete. Returns false when ffmpeg failed.
inline bool MakeStreams(const std::filesystem::path& dir, int seconds, const std::string& videoOptions,
                        const std::string& gopOptions, const std::string& marker, std::string* video,
                        std::string* audio) {
    std::filesystem::create_directories(dir);
    *video = (dir / "video.m2v").string();
    *audio = (dir / "audio.ac3").string();
    const std::string tag = std::to_string(seconds);
    if (std::filesystem::exists(dir / (marker + tag))) return true;
    std::printf("making %d s of streams in %s\n", seconds, dir.c_str());
    const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t " + tag +
                             videoOptions + " -target ntsc-dvd " + gopOptions + " -an -f mpeg2video '" + *video +
                             "' && ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -t " +
                             tag + " -ac 2 -c:a ac3 -b:a 192k -f ac3 '" + *audio + "' && touch '" +
                             (dir / (marker + tag)).string() + "'";
    return std::system(make.c_str()) == 0;
}

}  // namespace dvd_bench
