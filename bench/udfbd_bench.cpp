// Builds a UDF 2.50 image (no ISO 9660 bridge) of a folder's contents with the data track
// and prints how long the build took, for comparison with an outside builder
// (udfbd_bench.sh).
//
//   udfbd_bench SOURCE_FOLDER OUTPUT_IMAGE
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "burnengine/image/track/datatrack.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE_FOLDER OUTPUT_IMAGE\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    CDataTrack track;
    int rc = track.SelectUdfBuilder(1);
    if (rc == 0) rc = track.SetSectorType(38);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(argv[1], ec)) {
        if (rc != 0) break;
        rc = track.AddFile("\\", e.path().string().c_str());
    }
    if (rc != 0 || ec) {
        std::fprintf(stderr, "adding %s failed: %d\n", argv[1], rc);
        return 1;
    }
    rc = track.BuildImage(argv[2], 0, 0, nullptr, 0);
    if (rc != 0) {
        std::fprintf(stderr, "building %s failed: %d\n", argv[2], rc);
        return 1;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("built %s (%u blocks) in %.3f s\n", argv[2], track.GetBlockCount(), s);
    return 0;
}
