// Shared between the parts of the GDI library; not for other modules.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/base/errors.h"
#include "platform/gui/gdi/gdi.h"

namespace plat::gdi {

// ---- Colours -------------------------------------------------------------------------------
// COLORREF is 0x00BBGGRR; surface pixels are 0x00RRGGBB (B, G, R, A in memory).
inline uint32_t ToPixel(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF ToColorref(uint32_t p) { return ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF); }
constexpr uint32_t kRgbMask = 0x00FFFFFF;
constexpr uint32_t kWhite = 0x00FFFFFF;
// Black or white for a monochrome target: the nearer of the two by brightness.
inline uint32_t ToMono(uint32_t p) {
    unsigned r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return (r * 30 + g * 59 + b * 11) >= 12800 ? kWhite : 0;
}

// ---- Regions -------------------------------------------------------------------------------
// Rectangles in bands: sorted by top, then left; rectangles of one band share top and bottom
// and do not touch; bands do not overlap, and two adjacent bands never hold the same spans.
struct Region {
    std::vector<RECT> rects;

    static Region FromRect(int l, int t, int r, int b);
    // One span per row from `top`; empty spans allowed.
    static Region FromRows(int top, const std::vector<std::pair<int, int>>& rows);
    static Region Combine(const Region& a, const Region& b, int mode);
    void Offset(int dx, int dy);
    RECT Box() const;
    int Type() const { return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION; }
    bool Contains(int x, int y) const;
    bool Intersects(const RECT& r) const;
    // Calls f(x0, x1) for each part of row y's span [x0, x1) inside the region.
    template <class F>
    void ForSpan(int y, int x0, int x1, F&& f) const {
        size_t i = FirstBelow(y);
        for (; i < rects.size() && rects[i].top <= y; ++i) {
            int a = std::max<int>(x0, rects[i].left), b = std::min<int>(x1, rects[i].right);
            if (a < b) f(a, b);
        }
    }
    // Calls f(rect) for each part of `r` inside the region.
    template <class F>
    void ForRect(const RECT& r, F&& f) const {
        for (const RECT& c : rects) {
            if (c.top >= r.bottom) break;
            RECT o{std::max(r.left, c.left), std::max(r.top, c.top), std::min(r.right, c.right),
                   std::min(r.bottom, c.bottom)};
            if (o.left < o.right && o.top < o.bottom) f(o);
        }
    }
    size_t FirstBelow(int y) const;  // first rectangle whose bottom is below y
};

// Spans of a rounded rectangle (an ellipse when the corners take the whole box), one per row
// from top to bottom - 1.
std::vector<std::pair<int, int>> RoundRectRows(int l, int t, int r, int b, int ew, int eh);
// Spans of a polygon sampled at pixel centres, one per row; several per row are possible, so
// the result is a region.
Region PolygonRegion(const POINT* pts, const int* counts, int polygons, int fillMode);

// ---- Objects -------------------------------------------------------------------------------
struct GdiObject {
    virtual ~GdiObject() = default;
    virtual DWORD Type() const = 0;
    bool stock = false;
};

struct BitmapObj : GdiObject {
    DWORD Type() const override { return OBJ_BITMAP; }
    int width = 0, height = 0;
    int bpp = 32;          // 1 for monochrome, else the DIB's depth (device bitmaps are 32)
    std::vector<uint32_t> px;  // working pixels, top row first (not used by 32-bit DIB sections)
    // DIB sections.
    bool dib = false;
    bool topDown = false;
    BITMAPINFOHEADER bmih{};
    std::vector<RGBQUAD> colors;
    std::vector<uint8_t> dibBits;
    DWORD dibMasks[3] = {0, 0, 0};
    SIZE dimension{0, 0};

    bool Direct() const { return !dib || bpp == 32; }
    // Rows of the pixels as 32-bit words: base and stride in words.
    uint32_t* Row(int y) {
        if (!dib) return px.data() + static_cast<size_t>(y) * width;
        if (bpp == 32) {
            int row = topDown ? y : height - 1 - y;
            return reinterpret_cast<uint32_t*>(dibBits.data()) + static_cast<size_t>(row) * width;
        }
        return px.data() + static_cast<size_t>(y) * width;
    }
    // For DIB sections of other depths: refresh the working pixels from the bits, and write
    // them back after drawing.
    void Acquire();
    void Release();
};

struct PenObj : GdiObject {
    DWORD Type() const override { return OBJ_PEN; }
    LOGPEN lp{};
    bool dcPen = false;
};

struct BrushObj : GdiObject {
    DWORD Type() const override { return OBJ_BRUSH; }
    LOGBRUSH lb{};
    std::shared_ptr<BitmapObj> pattern;  // a copy of the pattern bitmap
    bool dcBrush = false;
};

struct FontObj : GdiObject {
    DWORD Type() const override { return OBJ_FONT; }
    LOGFONTW lf{};
};

struct RegionObj : GdiObject {
    DWORD Type() const override { return OBJ_REGION; }
    Region rgn;
};

struct DcState {
    std::shared_ptr<PenObj> pen;
    std::shared_ptr<BrushObj> brush;
    std::shared_ptr<FontObj> font;
    std::shared_ptr<BitmapObj> bitmap;  // memory DCs
    HGDIOBJ penH = nullptr, brushH = nullptr, fontH = nullptr, bitmapH = nullptr;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF dcBrushColor = RGB(255, 255, 255);
    COLORREF dcPenColor = RGB(0, 0, 0);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    UINT textAlign = TA_LEFT | TA_TOP;
    int stretchMode = BLACKONWHITE;
    int polyFillMode = ALTERNATE;
    int charExtra = 0;
    POINT brushOrg{0, 0};
    POINT viewportOrg{0, 0};
    POINT windowOrg{0, 0};
    POINT pos{0, 0};
    bool hasClip = false;
    Region clip;  // device coordinates
};

struct DcObj : GdiObject {
    enum Kind { kSurface, kMemory, kScreen };
    DWORD Type() const override { return kind == kMemory ? OBJ_MEMDC : OBJ_DC; }
    Kind kind = kSurface;
    std::shared_ptr<plat::gui::Surface> surface;
    POINT origin{0, 0};
    bool hasBound = false;
    Region bound;  // surface coordinates
    DcState st;
    std::vector<DcState> saved;

    // Logical to device offset (MM_TEXT).
    int DevX() const { return st.viewportOrg.x - st.windowOrg.x; }
    int DevY() const { return st.viewportOrg.y - st.windowOrg.y; }
    // The device area: the surface or bitmap size, in device coordinates.
    RECT DeviceRect() const;
    // The clip of drawing in target (surface or bitmap) coordinates.
    Region EffectiveClip() const;
    bool Mono() const { return kind == kMemory && st.bitmap && st.bitmap->bpp == 1; }
};

// The handle table.
HGDIOBJ Insert(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> Lookup(HGDIOBJ handle);
bool Remove(HGDIOBJ handle);
template <class T>
std::shared_ptr<T> LookupAs(const void* handle) {
    auto obj = std::dynamic_pointer_cast<T>(Lookup(const_cast<void*>(handle)));
    if (!obj) SetLastError(ERROR_INVALID_HANDLE);
    return obj;
}
std::shared_ptr<DcObj> GetDc(HDC dc);
void InitDcDefaults(DcObj& dc);
std::shared_ptr<BitmapObj> StockBitmap();

// ---- Drawing targets -----------------------------------------------------------------------
// Where a DC's drawing lands for the length of one call.
struct Target {
    DcObj* dc = nullptr;
    std::shared_ptr<plat::gui::Surface> surface;
    std::shared_ptr<BitmapObj> bitmap;
    uint32_t* base = nullptr;
    ptrdiff_t stride = 0;  // in words
    int width = 0, height = 0;
    bool mono = false;
    bool surfaceTarget = false;
    Region clip;   // target coordinates
    int ox = 0, oy = 0;  // logical + (ox, oy) = target

    explicit Target(DcObj* d);
    ~Target();
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    bool Valid() const { return base != nullptr; }
    uint32_t* Row(int y) const { return base + y * stride; }
    // A colour as this target stores it.
    uint32_t Color(COLORREF c) const { return mono ? ToMono(ToPixel(c)) : ToPixel(c); }
};

// A brush realized for a target: the colour (or pattern) at each target pixel.
struct BrushPaint {
    bool null = true;
    bool solid = false;
    uint32_t color = 0;
    int hatch = -1;
    uint32_t back = 0;
    bool transparentBack = false;
    std::shared_ptr<BitmapObj> pattern;
    uint32_t patFore = 0, patBack = 0;  // for monochrome patterns
    int orgX = 0, orgY = 0;
    // False where a hatched brush leaves the background alone.
    bool At(int x, int y, uint32_t* out) const;
};
BrushPaint RealizeBrush(const Target& t, const BrushObj* brush, bool forPatBlt);

uint32_t Rop2(int rop, uint32_t pen, uint32_t dst);
uint32_t Rop3(DWORD rop, uint32_t p, uint32_t s, uint32_t d);
inline bool RopUsesSource(DWORD rop) { return (((rop >> 2) ^ rop) & 0x330000) != 0; }
inline bool RopUsesPattern(DWORD rop) { return (((rop >> 4) ^ rop) & 0x0F0000) != 0; }

// Fills a span of row y (target coordinates, clipped) with a brush under a binary ROP.
void FillSpanRop2(const Target& t, int y, int x0, int x1, const BrushPaint& b, int rop2);
// Fills a rectangle (target coordinates, clipped) with a brush under a ternary ROP.
void PatRect(const Target& t, const RECT& r, const BrushPaint& b, DWORD rop);
void FillRegionRop2(const Target& t, const Region& rgn, const BrushPaint& b, int rop2);

// Reads a packed DIB (header, colour table, bits) row by row into 32-bit pixels.
struct DibReader {
    const BITMAPINFOHEADER* h = nullptr;
    const uint8_t* bits = nullptr;
    int width = 0, height = 0;
    bool topDown = false;
    int bpp = 0;
    std::vector<uint32_t> palette;
    uint32_t masks[3] = {0, 0, 0};
    size_t rowBytes = 0;
    bool Init(const BITMAPINFO* info, const void* bits, UINT usage);
    // Stored row index (0 = first in memory) to 32-bit pixels.
    void ReadRow(int storedRow, uint32_t* out) const;
    // Top-down row y.
    void ReadTopDown(int y, uint32_t* out) const { ReadRow(topDown ? y : height - 1 - y, out); }
};
void WriteDibRow(int bpp, const uint32_t* in, int width, uint8_t* out);

// The shared stretch/copy core: blits `srcPixels` (w x h, 32-bit, top-down; already in the
// destination's colour form) into `t` under `rop`.
struct SourceImage {
    const uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    ptrdiff_t stride = 0;
    uint32_t At(int x, int y) const { return pixels[y * stride + x]; }
};
BOOL StretchInto(Target& t, int x, int y, int w, int h, const SourceImage& src, int sx, int sy, int sw, int sh,
                 DWORD rop, int stretchMode);

// Fonts.
struct FontMetrics {
    int ascent = 0, descent = 0, height = 0, internalLeading = 0, externalLeading = 0;
    int aveWidth = 0, maxWidth = 0, weight = FW_NORMAL;
    int underlinePos = 0, underlineThickness = 1, strikePos = 0;
    bool italic = false, underline = false, strikeOut = false, fixedPitch = false;
    BYTE charset = DEFAULT_CHARSET;
    std::wstring face;
};
struct Glyph {
    int advance = 0;
    int left = 0, top = 0;  // bitmap's offset from the pen position (top is above the baseline)
    int w = 0, h = 0;
    std::vector<uint8_t> cov;  // 0..255
    bool missing = false;
};
class RealFont;
std::shared_ptr<RealFont> Realize(const LOGFONTW& lf);
const FontMetrics& MetricsOf(RealFont& f);
const Glyph& GlyphOf(RealFont& f, wchar_t ch);
std::mutex& FontMutex();
LOGFONTW DefaultGuiFont();
LOGFONTW SystemFont();
LOGFONTW FixedFont();

}  // namespace plat::gdi
