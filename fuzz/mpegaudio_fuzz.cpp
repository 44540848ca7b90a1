// MPEG audio files as the slide show and the movie timelines measure them: every frame
// walked for its version, layer, bit rates, sample rate and playing time.
#include <string>

#include "app/pictures/slideshow/mpegaudio.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring path = fuzz::WideInput(data, size, "song.mp3");
    int version = 0, layer = 0;
    DWORD average = 0, peak = 0, rate = 0, ms = 0;
    if (ReadMpegAudioInfo(path.c_str(), &version, &layer, &average, &peak, &rate, &ms)) {
        if (layer < 1 || layer > 3 || (version != 100 && version != 200 && version != 250)) __builtin_trap();
    }
    return 0;
}
