// The MPEG encoder's outside inputs besides the movies: its quantiser matrix files and the
// still pictures of its still encoder. The first byte picks the reader:
//   even  matrix files: the rest is the intra matrix file and the non-intra one, cut at
//         "FUZZ", read as a run reads them before its sequence header; a file that is taken
//         holds 64 values of 1 to 255.
//   odd   a still picture (the second byte picks the stretch mode, the third the file's
//         extension): the grab stage builds the picture's timeline and renders its frames
//         placed into a Video CD picture, as the still encoder's runs read it (the first
//         frames of any other media file the same way); every frame delivered has the
//         picture's size, and a file that opens lasts at least one frame.
// The pictures are decoded by the platform's media layer, whose demultiplexers could take
// some bytes for a playlist or a session description naming other places: the target runs
// in a network namespace of its own, with nothing to reach.
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoder/api/media_grab.h"
#include "encoder/api/params.h"
#include "encoder/common/engine_state.h"
#include "encoder/video/video_engine.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace mpegenc;

constexpr int kWidth = 352, kHeight = 240;

void Matrices(const uint8_t* data, size_t size) {
    const auto parts = fuzz::Split(data, size, 2);
    const std::string intra = fuzz::WriteInput(reinterpret_cast<const uint8_t*>(parts[0].data()), parts[0].size(),
                                               "intra.txt");
    const std::string nonIntra = fuzz::WriteInput(reinterpret_cast<const uint8_t*>(parts[1].data()),
                                                  parts[1].size(), "nonintra.txt");
    VideoEngineState& e = video_engine();
    MpegVideoParam* block = mpeg_video_param_new();
    mpeg_video_param_preset(block, 8);
    e.p = *block;
    mpeg_video_param_free(block);
    std::snprintf(e.p.intra_matrix_file, sizeof e.p.intra_matrix_file, "%s", intra.c_str());
    std::snprintf(e.p.non_intra_matrix_file, sizeof e.p.non_intra_matrix_file, "%s", nonIntra.c_str());
    std::memset(e.intra_matrix, 0, 64);
    std::memset(e.non_intra_matrix, 0, 64);
    if (!load_quant_matrices()) return;
    for (int i = 0; i < 64; ++i) {
        if (e.intra_matrix[i] == 0 || e.non_intra_matrix[i] == 0) __builtin_trap();
        if (e.non_intra16[i] != e.non_intra_matrix[i] || e.non_intra_recip[i] == 0) __builtin_trap();
    }
    if (e.load_intra != 1 || e.load_non_intra != 1) __builtin_trap();
}

void Still(const uint8_t* data, size_t size) {
    if (size < 2) return;
    static const char* const kNames[] = {"still.jpg", "still.png", "still.bmp", "still.gif"};
    const int stretch = data[0] % 6;  // the four modes and two beyond them
    const std::wstring picture = fuzz::WideInput(data + 2, size - 2, kNames[data[1] % 4]);
    CMediaGrab grab;
    // A stalled graph is a finding of its own; a slow one under the sanitizers is not.
    grab.SetWaitLimits(20000, 20000);
    IAMTimeline* timeline = nullptr;
    if (grab.BuildFileTimeline(picture.c_str(), 0, &timeline) != S_OK || !timeline) return;
    if (grab.StartVideo(timeline, kWidth, kHeight, kWidth, kHeight, stretch, 0, 30000.0 / 1001) == S_OK) {
        LONGLONG frames = 0;
        if (grab.GetFrameCount(timeline, 30000.0 / 1001, &frames) == S_OK && frames < 1) __builtin_trap();
        std::vector<BYTE> frame(static_cast<size_t>(kWidth) * kHeight * 4);
        // A picture gives one frame; a movie's first two are enough to see it placed.
        for (int i = 0; i < 2; ++i) {
            long bytes = 0;
            if (grab.GetSample(frame.data(), &bytes) != S_OK) break;
            if (bytes != static_cast<long>(frame.size())) __builtin_trap();
        }
        grab.Stop();
    }
    grab.ReleaseFileTimeline(timeline);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (::unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "encstill: cannot make a network namespace of its own (needs root)\n");
        std::abort();
    }
    fuzz::Root();
    // The engine context bound to this thread for the whole run, as an encoder run binds its own.
    static EngineContext context;
    static ContextScope scope(&context);
    if (!video_context_of(context)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) Still(data + 1, size - 1);
    else Matrices(data + 1, size - 1);
    return 0;
}
