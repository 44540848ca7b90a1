// Builds an ISO 9660 + Joliet image of a folder with the disc-image builders and prints
// how long the build took, for comparison with an outside image builder (iso_bench.sh).
//
//   iso_bench SOURCE_FOLDER OUTPUT_IMAGE [--plain] [--buffer-sectors N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "burnengine/image/fs/fsimage.h"
#include "burnengine/image/fs/isobuilder.h"
#include "burnengine/image/fs/jolietbuilder.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOURCE_FOLDER OUTPUT_IMAGE [--plain] [--buffer-sectors N]\n", argv[0]);
        return 2;
    }
    bool plain = false;
    DWORD bufferSectors = 32;
    for (int i = 3; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--plain")) plain = true;
        else if (!std::strcmp(argv[i], "--buffer-sectors") && i + 1 < argc) bufferSectors = std::atoi(argv[++i]);
    }
    if (bufferSectors == 0) bufferSectors = 32;
    auto start = std::chrono::steady_clock::now();
    CFileTree tree;
    int rc = AddSourceFolder(tree, "", "", argv[1]);
    if (rc != 0) {
        std::fprintf(stderr, "adding %s failed: %d\n", argv[1], rc);
        return 1;
    }
    auto added = std::chrono::steady_clock::now();
    CIsoBuilder iso;
    CJolietBuilder joliet;
    CIsoBuilder& builder = plain ? iso : joliet;
    builder.SetFileTree(&tree);
    QKVolumeInfo volume{};
    std::snprintf(volume.volumeId, sizeof(volume.volumeId), "BENCH");
    rc = WriteFsImage(tree, builder, &volume, argv[2], bufferSectors);
    auto done = std::chrono::steady_clock::now();
    if (rc != 0) {
        std::fprintf(stderr, "building %s failed: %d\n", argv[2], rc);
        return 1;
    }
    int folders = 0, files = 0;
    tree.GetCounts(&folders, &files);
    const double scan = std::chrono::duration<double>(added - start).count();
    const double total = std::chrono::duration<double>(done - start).count();
    std::printf("folders %d files %d image %llu bytes scan %.3f s total %.3f s\n", folders, files,
                static_cast<unsigned long long>(builder.GetImageSize()), scan, total);
    return 0;
}
