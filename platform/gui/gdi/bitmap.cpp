// Bitmaps: device bitmaps (32-bit colour and 1-bit monochrome), DIB sections, DIB transfer,
// BMP files and LoadImage.
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/base/codepage.h"
#include "platform/gui/gdi/gdi_internal.h"
#include "platform/kernel/path.h"
#include "platform/resources/resources.h"

namespace plat::gdi {

namespace {

// The two limits work together: 32768 by 8192 is exactly the pixel limit and passes, while 32768
// by 32768 meets the side limit and is refused for its area.
constexpr int kMaxDim = 32768;
constexpr uint64_t kMaxPixels = 256ull * 1024 * 1024;

// Zero sizes pass, so callers that can't use an empty bitmap test for that themselves. The product
// is taken in 64 bits because two permitted sides could otherwise overflow an int.
bool SizeOk(int w, int h) {
    return w >= 0 && h >= 0 && w <= kMaxDim && h <= kMaxDim && static_cast<uint64_t>(w) * h <= kMaxPixels;
}

// Counts the zero bits below the lowest set bit: 0x07E0 gives 5. The test for zero in the loop
// matters, as an empty mask would never reach a set bit.
int MaskShift(uint32_t m) {
    int s = 0;
    while (m && !(m & 1)) m >>= 1, ++s;
    return s;
}

// Shifts the mask down first, then counts the run of ones from bit 0: 0x07E0 becomes 0x3F and
// gives 6.
int MaskBits(uint32_t m) {
    m >>= MaskShift(m);
    int n = 0;
    while (m & 1) m >>= 1, ++n;
    return n;
}

// Brings one masked field to 8 bits. Wider fields lose their low bits; narrower ones are scaled
// with rounding so that full stays full: in a 5-bit field 31 gives 255 and 16 gives (16 * 255 +
// 15) / 31 = 132. An absent mask reads as 0.
uint32_t Channel(uint32_t v, uint32_t mask) {
    if (!mask) return 0;
    uint32_t c = (v & mask) >> MaskShift(mask);
    int bits = MaskBits(mask);
    if (bits >= 8) return c >> (bits - 8);
    uint32_t max = (1u << bits) - 1;
    return (c * 255 + max / 2) / max;
}

// Smallest squared distance over red, green and blue; the top byte plays no part. The strict
// comparison means that equal colours in the table resolve to the lowest index, and an empty table
// gives 0.
uint32_t Nearest(const std::vector<uint32_t>& palette, uint32_t p) {
    uint32_t best = 0, bestDist = UINT32_MAX;
    for (uint32_t i = 0; i < palette.size(); ++i) {
        int dr = int((palette[i] >> 16) & 0xFF) - int((p >> 16) & 0xFF);
        int dg = int((palette[i] >> 8) & 0xFF) - int((p >> 8) & 0xFF);
        int db = int(palette[i] & 0xFF) - int(p & 0xFF);
        uint32_t d = dr * dr + dg * dg + db * db;
        if (d < bestDist) bestDist = d, best = i;
    }
    return best;
}

}  // namespace

// Checks the header and sets up what ReadRow needs. The reader keeps pointers into both `info` and
// `data`, so they must outlive its use. `data` may be null when just the layout is wanted, as in
// CreateDIBSection, but then no row may be read.
bool DibReader::Init(const BITMAPINFO* info, const void* data, UINT usage) {
    if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS) return false;
    h = &info->bmiHeader;
    bits = static_cast<const uint8_t*>(data);
    width = h->biWidth;
    LONG rows = 0;
    if (!DibRows(h->biHeight, &rows, &topDown)) return false;
    height = rows;
    bpp = h->biBitCount;
    // SizeOk lets a zero width through, so it is refused separately.
    if (width <= 0 || !SizeOk(width, height) || h->biPlanes > 1) return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    if (h->biCompression == BI_BITFIELDS) {
        if (bpp != 16 && bpp != 32) return false;
        // The masks sit 40 bytes in either way for the common sizes: inside a header of 52 bytes
        // or more, directly behind a 40-byte one. Using biSize for the large headers would read
        // past their masks.
        const uint8_t* m = reinterpret_cast<const uint8_t*>(h) +
                           (h->biSize >= 52 ? sizeof(BITMAPINFOHEADER) : h->biSize);
        std::memcpy(masks, m, sizeof(masks));
    } else if (h->biCompression == BI_RGB) {
        // Without explicit masks, 16-bit pixels are 5-5-5 with the top bit unused, and 32-bit
        // pixels hold blue in the lowest byte.
        if (bpp == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    } else {
        return false;
    }
    if (bpp <= 8) {
        // A header may count more colours than its bit depth can index; only those the
        // depth reaches are read.
        const uint32_t entries = 1u << bpp;
        uint32_t n = h->biClrUsed ? h->biClrUsed : entries;
        if (n > entries) n = entries;
        const RGBQUAD* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(h) + h->biSize);
        // The palette has an entry for each index the depth can express, with black past the
        // colours given. ReadRow can then index it without a check, even if a 4-bit picture with 3
        // colours contains index 9.
        palette.resize(1u << bpp, 0);
        for (uint32_t i = 0; i < n; ++i) palette[i] = (table[i].rgbRed << 16) | (table[i].rgbGreen << 8) | table[i].rgbBlue;
    }
    rowBytes = DibRowBytes(width, static_cast<WORD>(bpp));
    return true;
}

// `storedRow` counts rows in memory order, whichever way up the picture is. Nothing is checked
// here: the caller keeps the row within the data and gives `out` room for `width` pixels. Pixels
// come out as 0x00RRGGBB, apart from 32-bit ones that are copied whole.
void DibReader::ReadRow(int storedRow, uint32_t* out) const {
    const uint8_t* p = bits + static_cast<size_t>(storedRow) * rowBytes;
    switch (bpp) {
        case 1:
            // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
            for (int x = 0; x < width; ++x) out[x] = palette[(p[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            // Even pixels are in the high half of the byte, odd ones in the low half.
            for (int x = 0; x < width; ++x) out[x] = palette[(p[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
            break;
        case 8:
            for (int x = 0; x < width; ++x) out[x] = palette[p[x]];
            break;
        case 16:
            for (int x = 0; x < width; ++x) {
                uint32_t v = p[x * 2] | (p[x * 2 + 1] << 8);
                out[x] = (Channel(v, masks[0]) << 16) | (Channel(v, masks[1]) << 8) | Channel(v, masks[2]);
            }
            break;
        case 24:
            for (int x = 0; x < width; ++x) out[x] = p[x * 3] | (p[x * 3 + 1] << 8) | (p[x * 3 + 2] << 16);
            break;
        case 32:
            // With the usual layout the stored pixel already has the working form, so the row is
            // copied and its top byte survives. Other masks rebuild the pixel from three channels,
            // which leaves the top byte 0.
            if (masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF) {
                std::memcpy(out, p, static_cast<size_t>(width) * 4);
            } else {
                for (int x = 0; x < width; ++x) {
                    uint32_t v;
                    std::memcpy(&v, p + x * 4, 4);
                    out[x] = (Channel(v, masks[0]) << 16) | (Channel(v, masks[1]) << 8) | Channel(v, masks[2]);
                }
            }
            break;
    }
}

// Packs working pixels into one stored row. There is no case for 4 or 8 bits, which need a colour
// table: Release handles those itself and GetDIBits refuses them. Padding at the end of the row is
// left as it was.
void WriteDibRow(int bpp, const uint32_t* in, int width, uint8_t* out) {
    switch (bpp) {
        case 1:
            // Set pixels are OR-ed in below, so old bits have to go first.
            std::memset(out, 0, (width + 7) / 8);
            for (int x = 0; x < width; ++x)
                if (ToMono(in[x])) out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
            break;
        case 16:
            for (int x = 0; x < width; ++x) {
                uint32_t p = in[x];
                // Keeps the top five bits of each channel, giving 5-5-5: white 0xFFFFFF becomes
                // 0x7FFF.
                uint16_t v = static_cast<uint16_t>((((p >> 19) & 0x1F) << 10) | (((p >> 11) & 0x1F) << 5) | ((p >> 3) & 0x1F));
                out[x * 2] = static_cast<uint8_t>(v);
                out[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
            }
            break;
        case 24:
            for (int x = 0; x < width; ++x) {
                out[x * 3] = static_cast<uint8_t>(in[x]);
                out[x * 3 + 1] = static_cast<uint8_t>(in[x] >> 8);
                out[x * 3 + 2] = static_cast<uint8_t>(in[x] >> 16);
            }
            break;
        case 32: std::memcpy(out, in, static_cast<size_t>(width) * 4); break;
    }
}

namespace {

// A reader over a DIB section's own header, colour table and bits.
bool SectionReader(const BitmapObj& b, DibReader& r, std::vector<uint8_t>& infoBuf) {
    // Room for the largest colour table, 256 entries, so each depth fits. The reader points into
    // this buffer, which is why the caller owns it and keeps it as long as the reader.
    infoBuf.assign(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
    BITMAPINFOHEADER h = b.bmih;
    // Init looks for the colours or masks straight behind the header size it is told, and they are
    // placed behind a plain header here.
    h.biSize = sizeof(BITMAPINFOHEADER);
    std::memcpy(infoBuf.data(), &h, sizeof(h));
    if (b.bpp <= 8)
        std::memcpy(infoBuf.data() + sizeof(h), b.colors.data(), b.colors.size() * sizeof(RGBQUAD));
    else if (h.biCompression == BI_BITFIELDS)
        std::memcpy(infoBuf.data() + sizeof(h), b.dibMasks, sizeof(b.dibMasks));
    return r.Init(reinterpret_cast<const BITMAPINFO*>(infoBuf.data()), b.dibBits.data(), DIB_RGB_COLORS);
}

}  // namespace

// Refreshes the working pixels from the section's own bits. The program may write through the
// pointer CreateDIBSection gave it at any time, so `px` can be stale until this has run. Code that
// changes pixels calls Release afterwards; code that just reads does not need to.
void BitmapObj::Acquire() {
    if (Direct()) return;
    DibReader r;
    std::vector<uint8_t> info;
    if (!SectionReader(*this, r, info)) return;
    for (int y = 0; y < height; ++y) r.ReadTopDown(y, px.data() + static_cast<size_t>(y) * width);
}

// The way back from Acquire: converts `px` to the section's format and rewrites all its rows.
// Calling it without a prior Acquire would overwrite what the program drew through its pointer
// with old pixels.
void BitmapObj::Release() {
    if (Direct()) return;
    size_t rowBytes = DibRowBytes(width, static_cast<WORD>(bpp));
    std::vector<uint32_t> palette;
    for (auto& c : colors) palette.push_back((c.rgbRed << 16) | (c.rgbGreen << 8) | c.rgbBlue);
    for (int y = 0; y < height; ++y) {
        const uint32_t* src = px.data() + static_cast<size_t>(y) * width;
        // `px` runs from the top down, the stored bits perhaps not: in a bottom-up section of 10
        // rows, y = 0 goes to stored row 9.
        uint8_t* out = dibBits.data() + static_cast<size_t>(topDown ? y : height - 1 - y) * rowBytes;
        if (bpp <= 8) {
            // Indexes are OR-ed into shared bytes, so the row starts from zero.
            std::memset(out, 0, rowBytes);
            for (int x = 0; x < width; ++x) {
                uint32_t idx = Nearest(palette, src[x]);
                int bitPos = x * bpp;
                // Places the index counting from the high end of the byte. At 4 bits x = 3 gives
                // bitPos 12, so byte 1 with shift 0, the low half; at 1 bit x = 10 gives byte 1
                // with shift 5.
                out[bitPos >> 3] |= static_cast<uint8_t>(idx << (8 - bpp - (bitPos & 7)));
            }
        } else if (bpp == 16 && bmih.biCompression == BI_BITFIELDS && dibMasks[1] == 0x07E0) {
            for (int x = 0; x < width; ++x) {
                uint32_t p = src[x];
                // Green keeps six bits to fit the mask 0x07E0 tested above, where WriteDibRow
                // would pack five: white becomes 0xFFFF.
                uint16_t v = static_cast<uint16_t>((((p >> 19) & 0x1F) << 11) | (((p >> 10) & 0x3F) << 5) | ((p >> 3) & 0x1F));
                out[x * 2] = static_cast<uint8_t>(v);
                out[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
            }
        } else {
            WriteDibRow(bpp, src, width, out);
        }
    }
}

// A new bitmap object of the device's kind: 1-bit monochrome or 32-bit colour.
std::shared_ptr<BitmapObj> NewDeviceBitmap(int w, int h, bool mono) {
    auto b = std::make_shared<BitmapObj>();
    b->width = w;
    b->height = h;
    b->bpp = mono ? 1 : 32;
    // Each pixel takes a 32-bit word even in a monochrome bitmap, and starts black. The size is
    // not checked here, and the object has no handle until the caller passes it to Insert.
    b->px.assign(static_cast<size_t>(w) * h, 0);
    return b;
}

}  // namespace plat::gdi

using namespace plat::gdi;

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    // 24-bit input is accepted but stored as a 32-bit bitmap; just the 1-bit format makes a
    // monochrome one.
    if (!SizeOk(width, height) || planes != 1 ||
        (bitsPerPixel != 1 && bitsPerPixel != 24 && bitsPerPixel != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // An empty size gives a 1x1 monochrome bitmap, as on Windows.
    if (width == 0 || height == 0) return static_cast<HBITMAP>(Insert(NewDeviceBitmap(1, 1, true)));
    auto b = NewDeviceBitmap(width, height, bitsPerPixel == 1);
    if (bits) {
        const uint8_t* src = static_cast<const uint8_t*>(bits);
        // Rows of plain bitmap bits are padded to 2 bytes, not to 4 as in a DIB, so DibRowBytes
        // would not do: 17 monochrome pixels take (17 + 15) / 16 * 2 = 4 bytes, and 10 pixels of
        // 24 bits take 30, where a DIB row has 32. The first row is the top one.
        size_t rowBytes = ((static_cast<size_t>(width) * bitsPerPixel + 15) / 16) * 2;
        for (int y = 0; y < height; ++y, src += rowBytes) {
            uint32_t* row = b->px.data() + static_cast<size_t>(y) * width;
            for (int x = 0; x < width; ++x) {
                if (bitsPerPixel == 1)
                    row[x] = (src[x >> 3] & (0x80 >> (x & 7))) ? kWhite : 0;
                else if (bitsPerPixel == 24)
                    row[x] = src[x * 3] | (src[x * 3 + 1] << 8) | (src[x * 3 + 2] << 16);
                else
                    std::memcpy(&row[x], src + x * 4, 4);
            }
        }
    }
    return static_cast<HBITMAP>(Insert(b));
}

HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
    if (!bm) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // bmWidthBytes is not consulted: the rows must have the 2-byte padding that CreateBitmap
    // computes.
    return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    auto dc = GetDc(hdc);
    if (!dc) return nullptr;
    if (!SizeOk(width, height)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Compatible with a memory DC means the format of the bitmap selected into it, so a fresh
    // memory DC (holding the 1x1 monochrome stock bitmap) gives a monochrome bitmap.
    bool mono = dc->Mono();
    // An empty size gives the monochrome 1x1 bitmap even for a colour DC.
    if (width == 0 || height == 0) return CreateBitmap(1, 1, 1, 1, nullptr);
    return static_cast<HBITMAP>(Insert(NewDeviceBitmap(width, height, mono)));
}

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE, DWORD) {
    // Cleared before any check, so a failed call leaves the caller a null pointer and not a stale
    // one.
    if (bits) *bits = nullptr;
    // A null DC is fine, and FromBmp relies on that; one that is given must exist.
    if (hdc && !GetDc(hdc)) return nullptr;
    std::vector<uint8_t> none;
    DibReader r;
    // The reader serves to check the header and work out the layout; with null data no row is read
    // from it.
    if (!r.Init(info, nullptr, usage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = std::make_shared<BitmapObj>();
    b->dib = true;
    b->width = r.width;
    b->height = r.height;
    b->bpp = r.bpp;
    b->topDown = r.topDown;
    b->bmih = info->bmiHeader;
    // Extra header fields are dropped, since masks and colours are held in members of their own
    // and SectionReader puts them back behind a plain header.
    b->bmih.biSize = sizeof(BITMAPINFOHEADER);
    b->bmih.biSizeImage = static_cast<DWORD>(r.rowBytes * r.height);
    std::memcpy(b->dibMasks, r.masks, sizeof(b->dibMasks));
    if (r.bpp <= 8) {
        b->colors.resize(r.palette.size());
        // Palette words are 0xRRGGBB and RGBQUAD begins with blue, so the lowest byte goes first.
        for (size_t i = 0; i < r.palette.size(); ++i)
            b->colors[i] = RGBQUAD{BYTE(r.palette[i]), BYTE(r.palette[i] >> 8), BYTE(r.palette[i] >> 16), 0};
    }
    b->dibBits.assign(r.rowBytes * r.height + 4, 0);
    // A section that is not Direct needs a second copy in the working format, which Acquire and
    // Release keep in step with `dibBits`.
    if (!b->Direct()) b->px.assign(static_cast<size_t>(r.width) * r.height, 0);
    // The program keeps this raw pointer for as long as the bitmap lives, so nothing may resize or
    // replace `dibBits` after this.
    if (bits) *bits = b->dibBits.data();
    return static_cast<HBITMAP>(Insert(b));
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage) {
    if (!GetDc(hdc)) return nullptr;
    if (!header) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LONG h = 0;
    bool topDown = false;
    if (!DibRows(header->biHeight, &h, &topDown) || !SizeOk(header->biWidth, h)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // `header` sets the size alone: the bitmap is 32-bit colour whatever depth it names. The
    // layout of the initial pixels comes from `info`.
    auto b = NewDeviceBitmap(header->biWidth, h, false);
    // The handle has to exist before the pixels are filled in, because SetDIBits takes one. If
    // that fails, the bitmap is deleted again so it doesn't leak.
    HBITMAP handle = static_cast<HBITMAP>(Insert(b));
    if ((init & CBM_INIT) && bits && info && !SetDIBits(hdc, handle, 0, h, bits, info, usage)) {
        DeleteObject(handle);
        return nullptr;
    }
    return handle;
}

LONG GetBitmapBits(HBITMAP bitmap, LONG size, LPVOID bits) {
    auto b = LookupAs<BitmapObj>(bitmap);
    if (!b) return 0;
    // The same row layout that CreateBitmap reads: 2-byte padding for monochrome, four bytes a
    // pixel for the rest.
    size_t rowBytes = b->bpp == 1 ? ((b->width + 15) / 16) * 2 : static_cast<size_t>(b->width) * 4;
    size_t total = rowBytes * b->height;
    // A null buffer asks how many bytes the whole bitmap needs.
    if (!bits) return static_cast<LONG>(total);
    b->Acquire();
    uint8_t* out = static_cast<uint8_t*>(bits);
    size_t done = 0;
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < b->height && done < static_cast<size_t>(size); ++y) {
        const uint32_t* src = b->Row(y);
        if (b->bpp == 1) {
            std::fill(row.begin(), row.end(), 0);
            for (int x = 0; x < b->width; ++x)
                if (src[x] & kRgbMask) row[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        } else {
            std::memcpy(row.data(), src, rowBytes);
        }
        // The last row may be cut short: with 40-byte rows and room for 100 bytes, the copies are
        // 40, 40 and 20.
        size_t n = std::min(rowBytes, static_cast<size_t>(size) - done);
        std::memcpy(out + done, row.data(), n);
        done += n;
    }
    return static_cast<LONG>(done);
}

LONG SetBitmapBits(HBITMAP bitmap, DWORD size, const void* bits) {
    auto b = LookupAs<BitmapObj>(bitmap);
    if (!b || !bits) return 0;
    // Needed although pixels are about to be overwritten: Release rewrites the whole section, so
    // rows that `size` doesn't reach must hold their current contents.
    b->Acquire();
    size_t rowBytes = b->bpp == 1 ? ((b->width + 15) / 16) * 2 : static_cast<size_t>(b->width) * 4;
    const uint8_t* src = static_cast<const uint8_t*>(bits);
    size_t done = 0;
    // Unlike GetBitmapBits, a partial row is not used: 100 bytes with 40-byte rows set two rows
    // and return 80.
    for (int y = 0; y < b->height && done + rowBytes <= size; ++y, done += rowBytes) {
        uint32_t* row = b->Row(y);
        if (b->bpp == 1) {
            for (int x = 0; x < b->width; ++x) row[x] = (src[done + (x >> 3)] & (0x80 >> (x & 7))) ? kWhite : 0;
        } else {
            std::memcpy(row, src + done, rowBytes);
        }
    }
    b->Release();
    return static_cast<LONG>(done);
}

BOOL GetBitmapDimensionEx(HBITMAP bitmap, LPSIZE size) {
    auto b = LookupAs<BitmapObj>(bitmap);
    if (!b || !size) return FALSE;
    *size = b->dimension;
    return TRUE;
}

int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
    if (!GetDc(hdc)) return 0;
    auto b = LookupAs<BitmapObj>(bitmap);
    if (!b) return 0;
    if (!info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || usage != DIB_RGB_COLORS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    BITMAPINFOHEADER& h = info->bmiHeader;
    // A null buffer with a zero bit count is a question about the bitmap, and just the header is
    // filled in.
    if (!bits && h.biBitCount == 0) {
        // Describe the bitmap.
        h.biWidth = b->width;
        h.biHeight = b->height;
        h.biPlanes = 1;
        h.biBitCount = static_cast<WORD>(b->bpp);
        h.biCompression = BI_RGB;
        h.biSizeImage = DibRowBytes(b->width, h.biBitCount) * b->height;
        h.biClrUsed = 0;
        h.biClrImportant = 0;
        // Zero would mean failure, so an empty bitmap answers 1.
        return b->height ? b->height : 1;
    }
    int bpp = h.biBitCount;
    // The depths WriteDibRow can produce; no colour table is made up for 4 or 8 bits.
    if (bpp != 1 && bpp != 16 && bpp != 24 && bpp != 32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (h.biWidth == 0) h.biWidth = b->width;
    h.biPlanes = 1;
    h.biCompression = BI_RGB;
    size_t rowBytes = DibRowBytes(h.biWidth, static_cast<WORD>(bpp));
    LONG height = 0;
    bool topDown = false;
    if (!DibRows(h.biHeight, &height, &topDown) || h.biWidth <= 0 || !SizeOk(h.biWidth, height)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // A zero height asks for the bitmap's own, and the header is updated to say so.
    if (height == 0) height = b->height, h.biHeight = height;
    h.biSizeImage = static_cast<DWORD>(rowBytes * height);
    if (bpp == 1) {
        // The table for 1-bit output is black then white, so the caller's structure needs room for
        // two colours, one more than BITMAPINFO declares.
        info->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
        (&info->bmiColors[0])[1] = RGBQUAD{255, 255, 255, 0};
    }
    if (!bits) return height;
    int width = std::min<int>(h.biWidth, b->width);
    std::vector<uint32_t> row(std::max(h.biWidth, 1));
    uint8_t* out = static_cast<uint8_t*>(bits);
    int copied = 0;
    // No Release follows, as the pixels are just read.
    b->Acquire();
    for (UINT i = 0; i < lines; ++i) {
        int stored = static_cast<int>(start + i);
        if (stored >= height) break;
        int y = topDown ? stored : height - 1 - stored;
        std::fill(row.begin(), row.end(), 0);
        if (y < b->height) std::memcpy(row.data(), b->Row(y), static_cast<size_t>(width) * 4);
        // The top byte is passed on just from 32-bit bitmaps; for other depths it is cleared.
        if (bpp == 32 && b->bpp != 32)
            for (auto& v : row) v &= kRgbMask;
        // Output is placed by `i`, not by `stored`: the buffer begins with the first line asked
        // for.
        WriteDibRow(bpp, row.data(), h.biWidth, out + static_cast<size_t>(i) * rowBytes);
        ++copied;
    }
    return copied;
}

int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
    if (hdc && !GetDc(hdc)) return 0;
    auto b = LookupAs<BitmapObj>(bitmap);
    if (!b) return 0;
    DibReader r;
    if (!bits || !r.Init(info, bits, usage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Rows and columns the source doesn't cover must keep their contents through the Release
    // below.
    b->Acquire();
    std::vector<uint32_t> row(r.width);
    int copied = 0;
    for (UINT i = 0; i < lines; ++i) {
        int stored = static_cast<int>(start + i);
        if (stored >= r.height) break;
        int y = r.topDown ? stored : r.height - 1 - stored;
        r.ReadRow(static_cast<int>(i), row.data());
        if (y < b->height) {
            uint32_t* dst = b->Row(y);
            int n = std::min(r.width, b->width);
            // The top byte is kept from 32-bit sources alone.
            for (int x = 0; x < n; ++x) dst[x] = b->bpp == 1 ? ToMono(row[x]) : (row[x] & (r.bpp == 32 ? ~0u : kRgbMask));
        }
        // Rows that fall below the bitmap count as well, since they were consumed from the source.
        ++copied;
    }
    b->Release();
    return copied;
}

// ---- BMP files -----------------------------------------------------------------------------

namespace {

// A packed DIB (header, colours, bits) in our own buffer, from BMP bytes.
bool ParseBmp(const uint8_t* data, size_t size, std::vector<uint8_t>& info, const uint8_t** bits, size_t* bitsSize) {
    size_t off = 0;
    size_t bitsOff = 0;
    // With the 14-byte file header, the position of the pixels is stored at byte 10. Data without
    // it, as bitmaps in resources are, starts directly with the info header.
    if (size >= 14 && data[0] == 'B' && data[1] == 'M') {
        uint32_t o;
        std::memcpy(&o, data + 10, 4);
        bitsOff = o;
        off = 14;
    }
    if (size < off + 4) return false;
    uint32_t hsize;
    std::memcpy(&hsize, data + off, 4);
    BITMAPINFOHEADER h{};
    size_t colorSize = 0;
    const uint8_t* table = nullptr;
    std::vector<RGBQUAD> colors;
    if (hsize == 12) {  // the OS/2 core header, with three-byte colours
        if (size < off + 12) return false;
        uint16_t w, hh, planes, bpp;
        std::memcpy(&w, data + off + 4, 2);
        std::memcpy(&hh, data + off + 6, 2);
        std::memcpy(&planes, data + off + 8, 2);
        std::memcpy(&bpp, data + off + 10, 2);
        h.biSize = sizeof(h);
        h.biWidth = w;
        h.biHeight = static_cast<int16_t>(hh);
        h.biPlanes = planes;
        h.biBitCount = bpp;
        h.biCompression = BI_RGB;
        table = data + off + 12;
        if (bpp <= 8) {
            // The core header has no colour count, so the table is as long as the depth allows.
            size_t n = 1u << bpp;
            if (size < off + 12 + n * 3) return false;
            for (size_t i = 0; i < n; ++i) colors.push_back(RGBQUAD{table[i * 3], table[i * 3 + 1], table[i * 3 + 2], 0});
            colorSize = n * 3;
        }
    } else {
        if (hsize < 40 || size < off + hsize) return false;
        // Just the first 40 bytes are kept, whatever the header's length; `table` below still
        // skips the full length in the source.
        std::memcpy(&h, data + off, sizeof(h));
        h.biSize = sizeof(h);
        table = data + off + hsize;
        size_t masks = 0;
        if (h.biCompression == BI_BITFIELDS) {
            // Headers of 52 bytes and more hold the three masks; a shorter one is followed
            // by them.
            const uint8_t* m = data + off + 40;
            if (hsize < 52) {
                masks = 12;
                if (size < off + hsize + 12) return false;
                m = table;
            }
            // The masks travel as three 4-byte entries of `colors`. They end up straight behind
            // the 40-byte header in `info`, which is where DibReader::Init looks for them.
            for (int i = 0; i < 3; ++i) std::memcpy(&colors.emplace_back(), m + i * 4, 4);
        } else if (h.biBitCount <= 8) {
            size_t n = h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount);
            if (n > 256) return false;
            // Colours beyond what the bit depth indexes are skipped, not kept.
            const size_t kept = std::min<size_t>(n, 1u << h.biBitCount);
            if (size < off + hsize + kept * 4) return false;
            colors.resize(kept);
            std::memcpy(colors.data(), table, kept * 4);
            // The pixels come after the whole table, including the colours that were skipped: a
            // 4-bit picture listing 20 keeps 16 but steps over 80 bytes.
            colorSize = n * 4;
        }
        colorSize += masks;
    }
    // With no stored position, the pixels follow the table: a 40-byte header with 16 colours puts
    // them at 40 + 64 = 104.
    if (!bitsOff) bitsOff = off + hsize + colorSize;
    if (bitsOff > size) return false;
    // At least one colour entry is allocated, so the buffer is never smaller than a BITMAPINFO.
    info.assign(sizeof(h) + std::max<size_t>(colors.size(), 1) * sizeof(RGBQUAD), 0);
    std::memcpy(info.data(), &h, sizeof(h));
    if (!colors.empty()) std::memcpy(info.data() + sizeof(h), colors.data(), colors.size() * sizeof(RGBQUAD));
    *bits = data + bitsOff;
    *bitsSize = size - bitsOff;
    return true;
}

// `bits` points into the caller's bytes and `reader` into `info`, so the source must stay alive,
// and a copy of this struct would have a reader that still refers to the original.
struct LoadedBmp {
    std::vector<uint8_t> info;
    const uint8_t* bits = nullptr;
    DibReader reader;
};

bool OpenBmp(const void* data, size_t size, LoadedBmp& out) {
    size_t bitsSize = 0;
    if (!data || !ParseBmp(static_cast<const uint8_t*>(data), size, out.info, &out.bits, &bitsSize)) return false;
    if (!out.reader.Init(reinterpret_cast<const BITMAPINFO*>(out.info.data()), out.bits, DIB_RGB_COLORS)) return false;
    // One check that all rows are present, last row's padding included; ReadRow relies on it,
    // having no bounds check of its own.
    return bitsSize >= out.reader.rowBytes * out.reader.height;
}

HBITMAP FromBmp(const void* data, size_t size, bool dibSection, bool monochrome) {
    LoadedBmp bmp;
    if (!OpenBmp(data, size, bmp)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    DibReader& r = bmp.reader;
    // A request for monochrome wins over one for a DIB section.
    if (dibSection && !monochrome) {
        void* bits = nullptr;
        HBITMAP h = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(bmp.info.data()), DIB_RGB_COLORS,
                                     &bits, nullptr, 0);
        // The section was made from the same header, so row size and direction agree and the bits
        // can be copied as one block.
        if (h) std::memcpy(bits, bmp.bits, r.rowBytes * r.height);
        return h;
    }
    // A two-colour black-and-white picture becomes a monochrome bitmap, as LoadBitmap makes.
    bool mono = monochrome || (r.bpp == 1 && r.palette.size() == 2 && r.palette[0] == 0 && r.palette[1] == kWhite);
    auto b = NewDeviceBitmap(r.width, r.height, mono);
    for (int y = 0; y < r.height; ++y) {
        uint32_t* row = b->px.data() + static_cast<size_t>(y) * r.width;
        r.ReadTopDown(y, row);
        for (int x = 0; x < r.width; ++x) row[x] = mono ? ToMono(row[x]) : row[x] & kRgbMask;
    }
    return static_cast<HBITMAP>(Insert(b));
}

}  // namespace

namespace plat::gui {

HBITMAP CreateBitmapFromBmpBytes(const void* data, size_t size) { return FromBmp(data, size, false, false); }

}  // namespace plat::gui

// The two unnamed parameters are the wanted width and height, which are ignored: a picture keeps
// its own size.
HANDLE LoadImageW(HINSTANCE module, LPCWSTR name, UINT type, int, int, UINT flags) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (type != IMAGE_BITMAP) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool dib = flags & LR_CREATEDIBSECTION, mono = flags & LR_MONOCHROME;
    // Comes before the test for a numeric name, since here `name` is a path.
    if (flags & LR_LOADFROMFILE) {
        std::ifstream in(plat::ToNativePath(std::wstring_view(name)), std::ios::binary);
        if (!in) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return nullptr;
        }
        // The buffer can go when this returns, because FromBmp copies the pixels into the new
        // bitmap.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return FromBmp(bytes.data(), bytes.size(), dib, mono);
    }
    const BYTE* data = nullptr;
    DWORD size = 0;
    uintptr_t v = reinterpret_cast<uintptr_t>(name);
    BOOL ok;
    // A value below 0x10000 is a resource number in place of a pointer, as MAKEINTRESOURCE makes,
    // and must not be read as text.
    if (v < 0x10000) {
        ok = plat::res::GetBitmapFile(module, plat::res::ResName(static_cast<unsigned>(v)), &data, &size);
    } else {
        std::string narrow = plat::WideToAnsi(name);
        ok = plat::res::GetBitmapFile(module, plat::res::ResName(narrow.c_str()), &data, &size);
    }
    if (!ok) return nullptr;
    return FromBmp(data, size, dib, mono);
}

HANDLE LoadImageA(HINSTANCE module, LPCSTR name, UINT type, int cx, int cy, UINT flags) {
    uintptr_t v = reinterpret_cast<uintptr_t>(name);
    // Numbers pass through unconverted, since there is no string behind them. Null takes this way
    // too and is refused by LoadImageW.
    if (v < 0x10000) return LoadImageW(module, reinterpret_cast<LPCWSTR>(name), type, cx, cy, flags);
    std::wstring wide = plat::AnsiToWide(name);
    return LoadImageW(module, wide.c_str(), type, cx, cy, flags);
}
