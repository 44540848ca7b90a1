// Menu mask pictures (8-bit palettised BMPs) read into highlight codes and built into a
// sub-picture unit for NTSC and PAL, as a menu's SPU file is.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vtsauthor/menu/spu_builder.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::wstring mask = fuzz::WideInput(data, size, "mask.bmp");
    std::vector<uint8_t> codes;
    int width = 0, height = 0;
    if (ReadMaskCodes(mask.c_str(), codes, &width, &height)) {
        if (width <= 0 || height <= 0 || codes.size() != static_cast<size_t>(width) * height) __builtin_trap();
    }
    const std::string out = fuzz::Root() + "/mask.spu";
    const std::wstring output(out.begin(), out.end());
    for (int tv = 0; tv < 2; ++tv) {
        CSPUBuilder builder;
        builder.Build(mask.c_str(), output.c_str(), tv);
    }
    return 0;
}
