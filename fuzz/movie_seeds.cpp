// Writes the crafted movie seeds of the media detector targets into each folder named on the
// command line: MP4 files of testing/crafted_movies.h (a movie with one key frame, one with a
// key frame every ten frames and two tracks, one whose edit list starts far past its key
// frame, sample tables declaring more than their file holds), each behind the two bytes the
// targets read first (the container the file is named as, and the time of the second
// picture in eighths of a second, its top bit choosing the picture class's path in the
// program's detector target).
#include <cstdio>
#include <string>

#include "testing/crafted_movies.h"

int main(int argc, char** argv) {
    const struct {
        const char* name;
        unsigned char pick, time;
        crafted::Bytes file;
    } seeds[] = {
        {"one-key.mp4", 0, 80, crafted::Movie(64, 48, 120)},
        {"one-key-picture.mp4", 0, 0x80 | 80, crafted::Movie(64, 48, 120)},
        {"keys-two-tracks.mov", 1, 44, crafted::Movie(64, 48, 60, 10, 2)},
        {"late-edit.mp4", 0, 4, crafted::Movie(64, 48, 120, 0, 1, 100)},
        {"index-at-size.mp4", 0, 16, crafted::IndexBomb(3000, 1000, 3000)},
        {"index-bomb.mp4", 0, 16, crafted::IndexBomb(80000000)},
    };
    for (int i = 1; i < argc; ++i) {
        for (const auto& s : seeds) {
            const std::string path = std::string(argv[i]) + "/" + s.name;
            FILE* f = std::fopen(path.c_str(), "wb");
            if (!f) return 1;
            std::fputc(s.pick, f);
            std::fputc(s.time, f);
            std::fwrite(s.file.data(), 1, s.file.size(), f);
            std::fclose(f);
        }
    }
    return 0;
}
