// Shared between the parts of the picture library; not for other modules.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/imaging/gdiplus.h"

namespace Gdiplus::detail {

struct Property {
    PROPID id;
    WORD type;
    std::vector<BYTE> value;  // this machine's byte order
};

// A vector's allocator that leaves the elements it adds without a value (resize(n) makes n
// bytes and writes none), where std::allocator would zero them: a loader that writes every
// pixel then touches the store once, not twice.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PixelStore = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

struct ImageData {
    int width = 0;
    int height = 0;
    PixelStore pixels;  // B, G, R, A; width * 4 bytes a row, top row first
    // Where a caller that holds the picture itself wants the pixels (DecodePictureInto):
    // asked once the size is known for the top row's address and the bytes from one row
    // to the next (negative for rows stored bottom-up); the pixel store then stays empty
    // and the surface points at the caller's rows. Null to refuse the size.
    std::function<uint8_t*(int width, int height, int* stride)> rows;
    PixelFormat format = PixelFormat32bppARGB;
    GUID raw = ImageFormatMemoryBMP;
    REAL dpiX = 96, dpiY = 96;
    std::vector<Property> properties;
    plat::Surface32 surface;

    // Lock state.
    bool locked = false;
    Rect lockRect;
    UINT lockFlags = 0;
    PixelFormat lockFormat = 0;
    std::vector<uint8_t> lockBuffer;

    // Sizes the pixel store (zeroed, unless the caller writes every pixel itself), or asks
    // `rows` for the caller's, and points the surface at it. False when the size is not
    // sensible or the memory is not there.
    bool Allocate(int w, int h, bool zeroed = true);
    void Rebind() {
        surface.width = width;
        surface.height = height;
        surface.stride = width * 4;
        surface.pixels = pixels.data();
    }
};

// Limits that keep a hostile header from asking for absurd allocations.
constexpr int kMaxDimension = 32768;
constexpr uint64_t kMaxPixels = 256ull * 1024 * 1024;

// What decoding one picture may take, in bytes of pixel store and decoder memory together,
// grows with the file: every file gets the floor (a 16-megapixel picture), and each byte of
// it adds a little, so a small file cannot make the loaders commit what its header declares
// and a large photograph still loads. A picture over its budget is refused with OutOfMemory.
constexpr uint64_t kDecodeBudgetFloor = 64ull << 20;
constexpr uint64_t kDecodeBudgetPerByte = 64;
constexpr uint64_t kDecodeBudgetCeiling = 2ull << 30;
inline uint64_t DecodeBudget(size_t fileBytes) {
    const uint64_t grown = kDecodeBudgetFloor + kDecodeBudgetPerByte * static_cast<uint64_t>(fileBytes);
    return grown < kDecodeBudgetCeiling ? grown : kDecodeBudgetCeiling;
}
// A progressive JPEG with more scans than this is refused: each scan walks the whole
// picture again, and real encoders write a dozen or so.
constexpr int kMaxJpegScans = 100;
// Nor may a coefficient be carried by more scans than a valid progression has: a first scan
// at a precision of up to 13 bits dropped, then one refinement for each of them.
constexpr int kMaxJpegCoefficientScans = 14;
// The properties one picture keeps from its Exif blocks, by count and by value bytes.
constexpr size_t kMaxExifProperties = 1024;
constexpr size_t kMaxExifBytes = 1u << 20;

// Reads a picture (JPEG, PNG, BMP or GIF, told apart by their signatures). With a box to
// fill (both sizes above 0) a JPEG may come out smaller than stored, never smaller than
// the box; see LoadPictureForDisplay.
Status Decode(const uint8_t* data, size_t size, ImageData* out, int fitWidth = 0, int fitHeight = 0);
// Writes a picture with the encoder of this class id.
Status Encode(const ImageData& image, const CLSID& encoder, const EncoderParameters* params,
              std::vector<uint8_t>* out);
// Reads the TIFF structure of an Exif block (after "Exif\0\0") into properties. A tag
// already among the properties keeps its first value; reading stops once the properties
// reach kMaxExifProperties or their values kMaxExifBytes.
void ParseExif(const uint8_t* data, size_t size, std::vector<Property>* properties);

}  // namespace Gdiplus::detail
