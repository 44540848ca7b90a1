// Builds a UDF 1.02 + ISO 9660 bridge image of a DVD-Video folder with the data track and
// prints how long the build took, for comparison with an outside builder (udf_bench.sh).
//
//   udf_bench VIDEO_TS_FOLDER OUTPUT_IMAGE
#include <chrono>
#include <cstdio>

#include "burnengine/image/track/datatrack.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s VIDEO_TS_FOLDER OUTPUT_IMAGE\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    CDataTrack track;
    int rc = track.SetSectorType(39);
    if (rc == 0) rc = track.AddFile("\\", argv[1]);
    if (rc != 0) {
        std::fprintf(stderr, "adding %s failed: %d\n", argv[1], rc);
        return 1;
    }
    rc = track.BuildImage(argv[2], 0, 0, nullptr, 0);
    if (rc != 0) {
        std::fprintf(stderr, "building %s failed: %d\n", argv[2], rc);
        return 1;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("built %s in %.3f s\n", argv[2], s);
    return 0;
}
