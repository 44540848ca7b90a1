// The picture wizard's dating of a picture: the shooting time read from a file's Exif
// properties through the imaging layer, then the value split into its parts. The first
// byte chooses the file: odd, the rest is the whole picture file; even, the rest is an Exif
// block's TIFF structure, put into a small JPEG after "Exif\0\0" (so that the fuzzer works
// on the properties rather than on the picture around them).
#include <cstring>
#include <string>
#include <vector>

#include "app/movie/media/exif.h"
#include "fuzz/fuzz_support.h"
#include "platform/imaging/gdiplus.h"
#include "platform/imaging/imaging_internal.h"

namespace {

// A 16 x 8 grey JPEG, made once.
const std::vector<uint8_t>& SmallJpeg() {
    static const std::vector<uint8_t> jpeg = [] {
        Gdiplus::detail::ImageData image;
        image.Allocate(16, 8);
        image.format = Gdiplus::PixelFormat24bppRGB;
        std::vector<uint8_t> out;
        if (Gdiplus::detail::Encode(image, CLSID_EncoderJPEG, nullptr, &out) != Gdiplus::Ok || out.size() < 4)
            std::abort();
        return out;
    }();
    return jpeg;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);
    SmallJpeg();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const bool whole = data[0] & 1;
    ++data;
    --size;
    std::vector<uint8_t> file;
    if (whole) {
        file.assign(data, data + size);
    } else {
        // An APP1 segment holds at most 65,533 bytes after its length.
        if (size > 65533 - 6) return 0;
        const std::vector<uint8_t>& jpeg = SmallJpeg();
        const size_t length = size + 6 + 2;
        file.assign(jpeg.begin(), jpeg.begin() + 2);
        file.insert(file.end(), {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
        file.insert(file.end(), {'E', 'x', 'i', 'f', 0, 0});
        file.insert(file.end(), data, data + size);
        file.insert(file.end(), jpeg.begin() + 2, jpeg.end());
    }
    const std::wstring path = fuzz::WideInput(file.data(), file.size(), "picture.jpg");
    CExif exif;
    __int64 time = -12345;
    if (!exif.GetShootingTime(path.c_str(), &time)) {
        if (time != -12345) __builtin_trap();  // untouched without a date
    }
    // The value as the browsers split it.
    BYTE value[32] = {};
    const int item = exif.ReadShootingDate(path.c_str(), value, 20);
    if (item < 0) __builtin_trap();
    if (item > 0) {
        wchar_t parts[6][64];
        exif.SplitDateTime(reinterpret_cast<const char*>(value), parts[0], parts[1], parts[2], parts[3], parts[4],
                           parts[5]);
    }
    return 0;
}
