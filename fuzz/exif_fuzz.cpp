// Exif blocks (the TIFF structure after "Exif\0\0") read into picture properties.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/imaging/imaging_internal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> block(data, data + size);  // exact size, so over-reads show
    std::vector<Gdiplus::detail::Property> properties;
    Gdiplus::detail::ParseExif(block.data(), block.size(), &properties);
    return 0;
}
