// One slide show made into a DVD program stream as one whole process: the pictures spread over
// a given total with one-second cross-fades, the music under them, MPEG-2 at 8 Mbit/s and
// Layer II audio, PAL.
//   slideshow_bench <output .mpg> <total seconds, 0: the music's length> <music or -> <picture>...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/pictures/slideshow/slideshow.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: slideshow_bench <output> <total seconds> <music|-> <picture>...\n");
        return 2;
    }
    auto wide = [](const char* s) { return std::wstring(s, s + std::strlen(s)); };
    std::vector<std::wstring> names;
    for (int i = 4; i < argc; ++i) names.push_back(wide(argv[i]));
    std::vector<const wchar_t*> pictures;
    for (const auto& n : names) pictures.push_back(n.c_str());
    const std::wstring music = std::strcmp(argv[3], "-") == 0 ? L"" : wide(argv[3]);
    SlideShowMovieParams job;
    job.pictures = pictures.data();
    job.count = static_cast<UINT>(pictures.size());
    job.music = music.empty() ? nullptr : music.c_str();
    // A total of 0 spreads the slides over the music instead.
    const double total = std::atof(argv[2]);
    job.timingMode = total > 0 ? 2 : 1;
    job.totalDuration = static_cast<LONGLONG>(total * 10000000.0);
    job.overlap = std::getenv("SLIDESHOW_NO_OVERLAP") ? 0 : 10000000;
    job.pal = TRUE;
    CSlideShowMaker maker;
    const HRESULT hr = maker.Run(wide(argv[1]).c_str(), &job);
    if (FAILED(hr)) {
        std::fprintf(stderr, "slide show failed: 0x%08X\n", static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}
