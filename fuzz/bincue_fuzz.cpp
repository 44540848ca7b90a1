// The emulated recorder's .bin/.cue loader, which its set-up file points at: the input is the
// cue sheet, beside a fixed BINARY file of 40 sectors.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "testing/recorder/recorder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::vector<uint8_t> sectors(40 * 2352);
    for (size_t i = 0; i < sectors.size(); ++i) sectors[i] = static_cast<uint8_t>(i * 7);
    fuzz::WriteInput(sectors.data(), sectors.size(), "data.bin");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteInput(data, size, "image.cue");
    emurec::Drive drive;
    std::string error;
    drive.LoadBinCue(emurec::MediumKind::CdR, path, &error);
    return 0;
}
