// The picture loaders at full size, as Bitmap and Image load a file (the picture target
// decodes into a small box, where JPEGs come out scaled): every pixel of the stored size.
#include "fuzz/fuzz_support.h"
#include "platform/imaging/imaging_internal.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Gdiplus::detail::ImageData image;
    const Gdiplus::Status status = Gdiplus::detail::Decode(data, size, &image);
    if (status == Gdiplus::Ok) {
        if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * 4) __builtin_trap();
        // What a small file may cost: never more pixel store than its budget.
        if (image.pixels.size() > Gdiplus::detail::DecodeBudget(size)) __builtin_trap();
    } else if (!image.pixels.empty()) {
        __builtin_trap();
    }
    return 0;
}
