// Plyx container files as the frame reader uses them: opened, a decoding stream created on
// the video, its description read, key frames found by number and by time, and frames decoded
// forward from a key frame through the test codec plug-in (built beside the target).
#include <string>

#include "components/comserver/plyx.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteInput(data, size, "movie.vgm");
    PlyxContainerParams params{};
    params.size = 32;
    params.filePath = path.c_str();
    params.codecFolder = FUZZ_PLYX_CODECS;
    if (PlyxOpenContainer(&params) != kPlyxOk) return 0;
    PlyxGetVideoLength(&params);
    PlyxStream* stream = nullptr;
    if (PlyxCreateStream(&params, &stream) == kPlyxOk && stream) {
        PlyxStreamInfo info{};
        PlyxGetStreamInfo(&params, &info, stream);
        // The test plug-in draws every pixel of the declared picture (up to the pixel limit's
        // 256 Mi pixels): larger pictures are searched and stored frames read, but not
        // converted, so that the fuzzer keeps to the container's parsing.
        const bool decode = static_cast<uint64_t>(info.width) * info.height <= (1u << 22);
        if (decode) PlyxSetOutputFormat(&params, kPlyxFormatRgb24, stream);
        for (uint32_t wanted : {0u, 5u, 1000000u}) {
            uint32_t key = 0, time = 0;
            PlyxFindKeyFrameFrom(&params, 1, wanted, &key, &time, stream);
            PlyxFindKeyFrameFrom(&params, 0, wanted * 40, &key, &time, stream);
            if (PlyxSeekKeyFrame(&params, key, stream) != kPlyxOk) continue;
            for (uint32_t f = key; f < key + 4; ++f) {
                const uint8_t* picture = nullptr;
                uint32_t length = 0, at = 0;
                int end = 0;
                if (PlyxDecodeFrame(&params, f, &picture, &length, &at, &end, stream) != kPlyxOk || end) break;
                if (picture && length) {
                    volatile uint8_t sink = picture[0] ^ picture[length - 1];
                    (void)sink;
                }
            }
            uint32_t frame = 0;
            PlyxFrameAtTime(&params, stream, &time, &frame);
        }
        PlyxResetDecoder(&params, stream);
        PlyxDestroyStream(&params, stream);
    }
    PlyxCloseContainer(&params);
    return 0;
}
