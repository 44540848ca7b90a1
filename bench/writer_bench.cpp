// The program's build-and-write of one movie project to an image file (see writer_bench.sh):
//   writer_bench SOURCE WORKDIR IMAGE
// A PAL project with the movie SOURCE under a root menu, built by the writer dialog as the
// start-writing page runs it (the project's encoders, vtsauthor, the recording library's
// image creation), headless. Prints "<seconds> <last message>"; exits 0 when the run ended with
// the build's success message and the image exists.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/writer_bench_setup.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SOURCE WORKDIR IMAGE\n", argv[0]);
        return 2;
    }
    const std::string source = argv[1], work = argv[2], image = argv[3];
    CWinApp app(L"authorstudio");
    app.SetRegistryKey(L"HALVERN");
    writer_bench::Session session;
    if (!session.Open(work, CTVStandard::PAL, L"bench")) return 1;

    const auto start = std::chrono::steady_clock::now();
    if (!session.AddAndWrite(source, image)) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const bool ok = session.Succeeded(image);
    std::printf("%.2f %s\n", seconds, session.last.c_str());
    session.Close();
    return ok ? 0 : 1;
}
