// One whole job, a movie file to a finished DVD-Video disc image, the way the program does it
// (see whole_job_bench.sh):
//   whole_job_bench SOURCE WORKDIR IMAGE [--mpeg-audio]
// An NTSC project holding the movie SOURCE as its one movie title (under the root menu every
// project has) is built by the writer dialog as the start-writing page runs it: the project
// model prepares the title's streams with the program's encoders, vtsauthor authors VIDEO_TS
// and the recording library writes the volume to the image file, headless, in this process.
// Prints "<seconds> <encode> <author> <write> <last message>" (the whole run and its three
// stages in seconds: everything before authoring, the authoring library's call, everything
// after it); exits 0 when the run ended with the build's success message and the image
// exists. The VIDEO_TS folder stays in WORKDIR for the caller to inspect. The sound goes to the
// disc as LPCM, the project's default, or with --mpeg-audio as MPEG-1 Layer II (the project's
// other choice).
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/writer_bench_setup.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point g_authorStart, g_authorEnd;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// The library's authoring entry, timed: the writer calls it once per run.
int TimedAuthoring(LPCWSTR script, AuthoringProgressProc progress, LONG_PTR user) {
    g_authorStart = Clock::now();
    const int result = AuthoringDVDFiles(script, progress, user);
    g_authorEnd = Clock::now();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const bool mpegAudio = argc == 5 && std::string(argv[4]) == "--mpeg-audio";
    if (argc < 4 || (argc == 5 && !mpegAudio) || argc > 5) {
        std::fprintf(stderr, "usage: %s SOURCE WORKDIR IMAGE [--mpeg-audio]\n", argv[0]);
        return 2;
    }
    const std::string source = argv[1], work = argv[2], image = argv[3];
    CWinApp app(L"authorstudio");
    app.SetRegistryKey(L"HALVERN");
    CDVDWriterDialog::SetAuthorFunction(&TimedAuthoring);
    writer_bench::Session session;
    if (!session.Open(work, CTVStandard::NTSC, L"wholejob")) return 1;
    if (mpegAudio) session.manager->SetUseMpegAudio(TRUE);

    // The clock starts where a user's job does: adding the movie reads it (its length, its
    // field order), then the writing page builds and writes the project.
    const auto start = Clock::now();
    if (!session.AddAndWrite(source, image)) return 1;
    const auto end = Clock::now();

    const bool authored = g_authorEnd > g_authorStart;
    const bool ok = authored && session.Succeeded(image);
    std::printf("%.2f %.2f %.2f %.2f %s\n", Seconds(start, end), authored ? Seconds(start, g_authorStart) : 0.0,
                authored ? Seconds(g_authorStart, g_authorEnd) : 0.0, authored ? Seconds(g_authorEnd, end) : 0.0,
                session.last.c_str());
    session.Close();
    return ok ? 0 : 1;
}
