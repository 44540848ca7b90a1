// The program's skin sheet: the sheet bitmap and its index (LASTBMPNUM and the [BMP<n>] SRC
// rectangles), cut at "FUZZ". The sheet is loaded as at start-up and its entries are cut as
// the windows ask for them: an image exists only for a rectangle inside the sheet, at the
// rectangle's size, and asking again gives the same image.
#include <string>

#include "app/ui/skin_sheet.h"
#include "fuzz/fuzz_support.h"

namespace {

// The windows ask for a few hundred numbers; the cuts a run makes stop at this many pixels
// in all, so that one input cannot hold gigabytes of cut images of a large sheet.
constexpr long long kCutPixelBudget = 32ll << 20;
constexpr UINT kAskedNumbers = 512;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto parts = fuzz::Split(data, size, 2);
    const std::wstring bitmap = fuzz::WideInput(reinterpret_cast<const uint8_t*>(parts[0].data()), parts[0].size(),
                                                "sheet.bmp");
    const std::wstring index = fuzz::WideInput(reinterpret_cast<const uint8_t*>(parts[1].data()), parts[1].size(),
                                               "sheet.ini");
    CSkinBitmapSheet sheet;
    if (!sheet.Load(bitmap.c_str(), index.c_str())) return 0;
    if (sheet.GetCount() == 0 || sheet.GetCount() > CSkinBitmapSheet::kMaxLastNumber + 1) __builtin_trap();
    BITMAP whole{};
    if (!sheet.m_hSheet || !::GetObjectW(sheet.m_hSheet, sizeof whole, &whole)) __builtin_trap();
    long long cut = 0;
    for (UINT n = 0; n < sheet.GetCount() && n < kAskedNumbers && cut < kCutPixelBudget; ++n) {
        const CSkinBitmapSheet::Entry* entry = sheet.GetEntry(n);
        if (!entry) __builtin_trap();
        const bool inside = entry->width > 0 && entry->height > 0 && entry->x >= 0 && entry->y >= 0 &&
                            static_cast<long long>(entry->x) + entry->width <= whole.bmWidth &&
                            static_cast<long long>(entry->y) + entry->height <= whole.bmHeight;
        HBITMAP image = sheet.GetImage(n);
        if (!inside) {
            if (image) __builtin_trap();
            continue;
        }
        if (!image) continue;  // a cut may still fail for want of memory
        BITMAP bm{};
        if (!::GetObjectW(image, sizeof bm, &bm) || bm.bmWidth != entry->width || bm.bmHeight != entry->height)
            __builtin_trap();
        if (sheet.GetImage(n) != image) __builtin_trap();
        cut += static_cast<long long>(entry->width) * entry->height;
    }
    if (sheet.GetEntry(sheet.GetCount()) || sheet.GetImage(sheet.GetCount())) __builtin_trap();
    return 0;
}
