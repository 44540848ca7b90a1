// Writes the Plyx target's seeds with the container writer of the reader's tests:
// plyx_seeds OUTDIR.
#include <fstream>
#include <string>

#include "components/comserver/tests/vgm2_writer.h"

// Builds three movies in memory and saves each into the folder given as the sole argument, which
// must already exist because ofstream creates none.
static void Save(const std::string& path, const vgm2::Bytes& b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                static_cast<std::streamsize>(b.size()));
}

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string out = argv[1];
    vgm2::Movie m;
    m.frames = 10;
    Save(out + "/plain.vgm", vgm2::MakeMovie(m));
    // m is reused, so this movie keeps the 10 frames set above.
    m.wide = true;
    m.filler = true;
    m.endVersion = 2;
    m.endSector = true;
    Save(out + "/wide_end.vgm", vgm2::MakeMovie(m));
    // A fresh Movie, so nothing set on m carries over.
    vgm2::Movie two;
    two.frames = 6;
    two.twoVideo = true;
    two.audio = false;
    two.indexed = {};
    Save(out + "/two_video.vgm", vgm2::MakeMovie(two));
    return 0;
}
