// The picture loaders (JPEG with its Exif block, PNG, BMP, GIF), as a picture to be shown
// in a box is loaded: JPEG scaled down to the box, the others in full.
#include "fuzz/fuzz_support.h"
#include "platform/imaging/imaging_internal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Gdiplus::detail::ImageData image;
    if (Gdiplus::detail::Decode(data, size, &image, 64, 48) == Gdiplus::Ok) {
        // Every pixel the decoder reports is there.
        if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) __builtin_trap();
    }
    return 0;
}
