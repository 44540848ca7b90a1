// The multiplexer's stream analysis and tables: a title's MPEG video and its audio (named
// .ac3, .mp2 or .pcm by the input's first byte, as the multiplexer tells the kinds partly by
// name) multiplexed into a VOB, and the same video as a menu with a sub-picture stream; the
// input's pieces, cut at "FUZZ", are the video, the audio and the sub-picture unit.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vtsauthor/mux/mux.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

namespace {
void RemoveParts() {
    for (int i = 0; i < MuxGetPartCount(); ++i) {
        const std::wstring part = MuxGetPartPath(i);
        std::remove(std::string(part.begin(), part.end()).c_str());
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* kAudio[] = {"audio.ac3", "audio.mp2", "audio.pcm"};
    const char* audioName = kAudio[data[0] % 3];
    const auto parts = fuzz::Split(data + 1, size - 1, 3);
    auto write = [](const std::string& piece, const char* name) {
        return fuzz::WideInput(reinterpret_cast<const uint8_t*>(piece.data()), piece.size(), name);
    };
    const std::wstring video = write(parts[0], "video.m2v"), audio = write(parts[1], audioName),
                       spu = write(parts[2], "menu.spu");
    const std::string out = fuzz::Root() + "/out.vob";
    const std::wstring output(out.begin(), out.end());
    const int chapters[] = {0, 15};
    MuxTitleVob(video.c_str(), audio.c_str(), output.c_str(), nullptr, chapters, 2, nullptr, nullptr);
    RemoveParts();
    std::vector<BYTE> highlight(kHighlightRecordSize, 0);
    MuxMenuVob(video.c_str(), audio.c_str(), spu.c_str(), output.c_str(), highlight.data(), 1, 1, nullptr, nullptr, 0);
    RemoveParts();
    std::remove(out.c_str());
    return 0;
}
