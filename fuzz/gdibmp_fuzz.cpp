// BMP files through the drawing layer's loader: as bytes (resources), and from a file as a
// device bitmap and as a DIB section, each then read back through GetDIBits.
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/gui/gdi/gdi.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

namespace {
void ReadBack(HBITMAP bitmap) {
    if (!bitmap) return;
    BITMAP bm{};
    GetObject(bitmap, sizeof(bm), &bm);
    if (bm.bmWidth > 0 && bm.bmHeight > 0 && static_cast<long long>(bm.bmWidth) * bm.bmHeight <= 1 << 20) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = bm.bmWidth;
        info.bmiHeader.biHeight = bm.bmHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        std::vector<uint32_t> pixels(static_cast<size_t>(bm.bmWidth) * bm.bmHeight);
        HDC dc = CreateCompatibleDC(nullptr);
        GetDIBits(dc, bitmap, 0, bm.bmHeight, pixels.data(), &info, DIB_RGB_COLORS);
        DeleteDC(dc);
    }
    DeleteObject(bitmap);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);  // exact size, so over-reads show
    ReadBack(plat::gui::CreateBitmapFromBmpBytes(bytes.data(), bytes.size()));
    const std::wstring path = fuzz::WideInput(data, size, "picture.bmp");
    ReadBack(static_cast<HBITMAP>(LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0,
                                             LR_LOADFROMFILE | LR_CREATEDIBSECTION)));
    return 0;
}
