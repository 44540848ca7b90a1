// WAV and AIFF files: the sound layer's RIFF reader, and an audio track of the recording
// library taking the file (WAV or AIFF header, then its blocks read as a write reads them).
#include <vector>

#include "burnengine/image/track/wavetrack.h"
#include "fuzz/fuzz_support.h"
#include "platform/audio/mmsystem.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<BYTE> bytes(data, data + size);  // exact size, so over-reads show
    WAVEFORMATEX format{};
    std::vector<BYTE> samples;
    if (plat::ParseWave(bytes.data(), bytes.size(), &format, &samples) && samples.size() > size) __builtin_trap();

    const std::string path = fuzz::WriteInput(data, size, "track.wav");
    CWaveTrack track;
    if (track.Init(path.c_str()) == 0 && track.Open() == 0) {
        std::vector<BYTE> block(static_cast<size_t>(track.GetBlockSize()) * 4);
        DWORD read = 0;
        for (int i = 0; i < 4 && track.Read(block.data(), 4, &read) == 0 && read; ++i) {
        }
        track.Close();
    }
    return 0;
}
