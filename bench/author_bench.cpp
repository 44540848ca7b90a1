// Authoring speed: a 20-minute NTSC title (chapters every 5 minutes) from its elementary
// streams to a finished VIDEO_TS through AuthoringDVDFiles, against mjpegtools'
// `mplex -f 8` followed by `dvdauthor` (title, then the video manager) on the same streams.
// The video carries noise that changes every frame, so that it comes out at the DVD target's
// rate (about 6 Mbit/s, some 900 MB for 20 minutes) as a real title would.
// Usage: author_bench [work folder] [seconds] [runs]
//   (default: a folder under /tmp, 1200 s, 3 runs; the fastest run of each counts)
//        author_bench once SCRIPT.ini   (one authoring of the script's project, nothing else:
//        the whole process bench/author_bench.sh times against mplex + dvdauthor)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/dvd_streams.h"
#include "vtsauthor/vtsauthor.h"

namespace fs = std::filesystem;

using dvd_bench::MakeStreams;
using dvd_bench::Seconds;
using dvd_bench::Wide;

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "once") {
        const int code = AuthoringDVDFiles(Wide(argv[2]).c_str(), nullptr, 0);
        if (code != DVD_ERR_NONE) {
            std::fprintf(stderr, "AuthoringDVDFiles failed: %d\n", code);
            return 1;
        }
        return 0;
    }
    const fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "author_bench";
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 1200;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    std::string video, audio;
    if (!MakeStreams(dir, seconds, " -vf noise=alls=20:allf=t", "-bf 2 -g 15 -aspect 4:3", "made-noise", &video,
                     &audio))
        return 1;

    // Chapters every five minutes, as the script and as dvdauthor's chapter list.
    std::string frames = "0", marks = "0";
    for (int s = 300; s < seconds; s += 300) {
        frames += "," + std::to_string(s * 30000 / 1001);
        marks += "," + std::to_string(s / 60) + ":00";
    }
    const fs::path ours = dir / "ours", theirs = dir / "theirs";
    const std::string script = (dir / "AuthoringScript.ini").string();
    {
        fs::create_directories(ours / "temp");
        std::ofstream(script) << "\xEF\xBB\xBF[Project]\nTitles=1\nMenus=0\nProdFolder=" << ours.string()
                              << "\nTempFolder=" << (ours / "temp").string() << "\nTVSystem=0\n[Title1]\nKindID=2\nVideo="
                              << video << "\nAudio=" << audio << "\nChapters=" << std::count(frames.begin(), frames.end(), ',') + 1
                              << "\nChapterFrame=" << frames << "\n";
    }

    double best[2] = {1e9, 1e9};
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        const int code = AuthoringDVDFiles(Wide(script).c_str(), nullptr, 0);
        best[0] = std::min(best[0], Seconds(start));
        if (code != DVD_ERR_NONE) {
            std::printf("AuthoringDVDFiles failed: %d\n", code);
            return 1;
        }

        fs::remove_all(theirs);
        fs::create_directories(theirs);
        start = std::chrono::steady_clock::now();
        const std::string vob = (theirs / "title.vob").string();
        // mplex reports the noisy video's first pictures as buffer under-runs and ends with
        // status 1, yet writes the whole stream: its file counts, its status does not.
        const std::string tool = "(mplex -v 0 -f 8 -o '" + vob + "' '" + video + "' '" + audio +
                                 "' 2>/dev/null; test -s '" + vob + "') && VIDEO_FORMAT=NTSC dvdauthor -o '" + (theirs / "dvd").string() + "' -t -c " + marks +
                                 " '" + vob + "' >/dev/null 2>&1 && VIDEO_FORMAT=NTSC dvdauthor -o '" +
                                 (theirs / "dvd").string() + "' -T >/dev/null 2>&1";
        if (std::system(tool.c_str()) != 0) {
            std::printf("mplex or dvdauthor failed: %s\n", tool.c_str());
            return 1;
        }
        best[1] = std::min(best[1], Seconds(start));
        fs::remove(vob);
    }
    std::printf("%d s title, best of %d: AuthoringDVDFiles %.2f s, mplex -f 8 + dvdauthor %.2f s, ratio %.2f\n", seconds,
                runs, best[0], best[1], best[0] / best[1]);
    return 0;
}
