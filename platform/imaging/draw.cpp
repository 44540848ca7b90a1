#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/base/errors.h"
#include "platform/imaging/drawdib.h"
#include "platform/imaging/surface.h"

namespace plat {

namespace {
std::atomic<SurfaceResolver> gResolver{nullptr};

inline uint32_t Pack(double b, double g, double r, double a) {
    auto c = [](double v) { return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
    return c(b) | c(g) << 8 | c(r) << 16 | c(a) << 24;
}

// Catmull-Rom weights, as high-quality bicubic filtering uses.
inline double Cubic(double t) {
    t = std::fabs(t);
    if (t < 1) return 1.5 * t * t * t - 2.5 * t * t + 1;
    if (t < 2) return -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
    return 0;
}

// Samples the source at a pixel-centre coordinate, clamping at the source rectangle.
uint32_t Sample(const Surface32& s, double x, double y, int x0, int y0, int x1, int y1, Resample mode) {
    auto at = [&](int px, int py) {
        px = std::clamp(px, x0, x1 - 1);
        py = std::clamp(py, y0, y1 - 1);
        return s.Row(py)[px];
    };
    if (mode == Resample::Nearest) return at(static_cast<int>(std::floor(x + 0.5)), static_cast<int>(std::floor(y + 0.5)));
    double acc[4] = {0, 0, 0, 0}, total = 0;
    const int fx = static_cast<int>(std::floor(x)), fy = static_cast<int>(std::floor(y));
    const int reach = mode == Resample::Bilinear ? 1 : 2;
    for (int j = fy - reach + 1; j <= fy + reach; ++j) {
        for (int i = fx - reach + 1; i <= fx + reach; ++i) {
            double w = mode == Resample::Bilinear ? (1 - std::fabs(x - i)) * (1 - std::fabs(y - j))
                                                  : Cubic(x - i) * Cubic(y - j);
            if (w == 0) continue;
            uint32_t p = at(i, j);
            acc[0] += w * (p & 0xFF);
            acc[1] += w * ((p >> 8) & 0xFF);
            acc[2] += w * ((p >> 16) & 0xFF);
            acc[3] += w * (p >> 24);
            total += w;
        }
    }
    if (total == 0) return at(fx, fy);
    return Pack(acc[0] / total, acc[1] / total, acc[2] / total, acc[3] / total);
}

inline uint32_t Over(uint32_t src, uint32_t dst) {
    const uint32_t a = src >> 24;
    if (a == 255) return src;
    if (a == 0) return dst;
    const uint32_t da = dst >> 24;
    auto mix = [&](int shift) {
        uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        return ((s * a + d * (255 - a)) / 255) << shift;
    };
    const uint32_t outA = a + da * (255 - a) / 255;
    return mix(0) | mix(8) | mix(16) | (outA << 24);
}

}  // namespace

void SetSurfaceResolver(SurfaceResolver resolver) { gResolver = resolver; }

bool ResolveSurface(HDC dc, Surface32* surface, RECT* clip) {
    SurfaceResolver resolver = gResolver.load();
    if (!resolver || !surface) return false;
    RECT area{0, 0, 0, 0};
    if (!resolver(dc, surface, &area)) return false;
    if (area.right <= area.left || area.bottom <= area.top) area = RECT{0, 0, surface->width, surface->height};
    if (clip) *clip = area;
    return surface->pixels && surface->width > 0 && surface->height > 0;
}

void DrawScaled(const Surface32& dest, int dx, int dy, int dw, int dh, const Surface32& source, double sx, double sy,
                double sw, double sh, Resample mode, bool blend, const RECT* clip) {
    if (!dest.pixels || !source.pixels || dw == 0 || dh == 0 || sw <= 0 || sh <= 0) return;
    // A negative size mirrors the picture.
    const bool mirrorX = dw < 0, mirrorY = dh < 0;
    if (mirrorX) {
        dx += dw;
        dw = -dw;
    }
    if (mirrorY) {
        dy += dh;
        dh = -dh;
    }
    // The part of the source that exists.
    const int x0 = std::max(0, static_cast<int>(std::floor(sx))), y0 = std::max(0, static_cast<int>(std::floor(sy)));
    const int x1 = std::min(source.width, static_cast<int>(std::ceil(sx + sw)));
    const int y1 = std::min(source.height, static_cast<int>(std::ceil(sy + sh)));
    if (x1 <= x0 || y1 <= y0) return;
    int left = std::max(dx, 0), top = std::max(dy, 0);
    int right = std::min(dx + dw, dest.width), bottom = std::min(dy + dh, dest.height);
    if (clip) {
        left = std::max<int>(left, clip->left);
        top = std::max<int>(top, clip->top);
        right = std::min<int>(right, clip->right);
        bottom = std::min<int>(bottom, clip->bottom);
    }
    const double scaleX = sw / dw, scaleY = sh / dh;
    const bool same = std::fabs(scaleX - 1) < 1e-9 && std::fabs(scaleY - 1) < 1e-9 &&
                      sx == std::floor(sx) && sy == std::floor(sy);
    for (int y = top; y < bottom; ++y) {
        const int ly = mirrorY ? (dh - 1 - (y - dy)) : (y - dy);
        const double syc = sy + (ly + 0.5) * scaleY - 0.5;
        uint32_t* row = dest.Row(y);
        for (int x = left; x < right; ++x) {
            const int lx = mirrorX ? (dw - 1 - (x - dx)) : (x - dx);
            uint32_t p;
            if (same) {
                int px = static_cast<int>(sx) + lx, py = static_cast<int>(sy) + ly;
                if (px < x0 || px >= x1 || py < y0 || py >= y1) continue;
                p = source.Row(py)[px];
            } else {
                p = Sample(source, sx + (lx + 0.5) * scaleX - 0.5, syc, x0, y0, x1, y1, mode);
            }
            row[x] = blend ? Over(p, row[x]) : (p | 0xFF000000u);
        }
    }
}

}  // namespace plat

// ---- DrawDib ----

struct HDRAWDIB__ {
    int unused;
};

namespace {

std::mutex gDrawDibLock;
std::set<HDRAWDIB> gDrawDibs;

bool ValidDrawDib(HDRAWDIB hdd) {
    std::lock_guard<std::mutex> guard(gDrawDibLock);
    return hdd && gDrawDibs.count(hdd) != 0;
}

// Turns a packed DIB into a top-down 32-bit surface held in `store`.
bool DibToSurface(const BITMAPINFOHEADER* bi, const void* bits, std::vector<uint8_t>& store, plat::Surface32* out) {
    if (!bi || !bits || bi->biSize < sizeof(BITMAPINFOHEADER)) return false;
    if (bi->biWidth <= 0 || bi->biHeight == 0 || bi->biWidth > 32768 || bi->biHeight > 32768 || bi->biHeight < -32768)
        return false;
    const WORD count = bi->biBitCount;
    if (count != 8 && count != 24 && count != 32) return false;
    if (bi->biCompression != BI_RGB && !(bi->biCompression == BI_BITFIELDS && count == 32)) return false;
    const int width = bi->biWidth;
    const bool topDown = bi->biHeight < 0;
    const int height = topDown ? -bi->biHeight : bi->biHeight;
    const auto* palette = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(bi) + bi->biSize);
    const DWORD colors = count == 8 ? (bi->biClrUsed && bi->biClrUsed <= 256 ? bi->biClrUsed : 256) : 0;
    const DWORD rowBytes = DibRowBytes(width, count);
    store.assign(static_cast<size_t>(width) * height * 4, 0);
    out->width = width;
    out->height = height;
    out->stride = width * 4;
    out->pixels = store.data();
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = static_cast<const uint8_t*>(bits) + static_cast<size_t>(rowBytes) * (topDown ? y : height - 1 - y);
        uint32_t* dst = out->Row(y);
        for (int x = 0; x < width; ++x) {
            if (count == 24) {
                dst[x] = 0xFF000000u | src[x * 3] | src[x * 3 + 1] << 8 | src[x * 3 + 2] << 16;
            } else if (count == 32) {
                uint32_t v;
                std::memcpy(&v, src + x * 4, 4);
                dst[x] = v | 0xFF000000u;
            } else {
                const RGBQUAD q = src[x] < colors ? palette[src[x]] : RGBQUAD{0, 0, 0, 0};
                dst[x] = 0xFF000000u | q.rgbBlue | q.rgbGreen << 8 | q.rgbRed << 16;
            }
        }
    }
    return true;
}

BOOL DrawOnto(const plat::Surface32& surface, const RECT* clip, int xDst, int yDst, int dxDst, int dyDst,
              LPBITMAPINFOHEADER lpbi, LPVOID lpBits, int xSrc, int ySrc, int dxSrc, int dySrc, UINT flags) {
    if (flags & DDF_DONTDRAW) return TRUE;
    std::vector<uint8_t> store;
    plat::Surface32 picture;
    if (!lpBits && lpbi) lpBits = reinterpret_cast<uint8_t*>(lpbi) + lpbi->biSize + (lpbi->biBitCount == 8 ? 4 * (lpbi->biClrUsed ? lpbi->biClrUsed : 256) : 0);
    if (!DibToSurface(lpbi, lpBits, store, &picture)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (dxSrc == -1) dxSrc = picture.width;
    if (dySrc == -1) dySrc = picture.height;
    if (dxDst == -1) dxDst = dxSrc;
    if (dyDst == -1) dyDst = dySrc;
    if (dxSrc <= 0 || dySrc <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool stretched = dxDst != dxSrc || dyDst != dySrc;
    const plat::Resample mode = (flags & DDF_HALFTONE) && stretched ? plat::Resample::Bilinear : plat::Resample::Nearest;
    plat::DrawScaled(surface, xDst, yDst, dxDst, dyDst, picture, xSrc, ySrc, dxSrc, dySrc, mode, false, clip);
    return TRUE;
}

}  // namespace

HDRAWDIB DrawDibOpen() {
    auto* hdd = new (std::nothrow) HDRAWDIB__{0};
    if (!hdd) return nullptr;
    std::lock_guard<std::mutex> guard(gDrawDibLock);
    gDrawDibs.insert(hdd);
    return hdd;
}

BOOL DrawDibClose(HDRAWDIB hdd) {
    {
        std::lock_guard<std::mutex> guard(gDrawDibLock);
        if (!hdd || !gDrawDibs.erase(hdd)) return FALSE;
    }
    delete hdd;
    return TRUE;
}

UINT DrawDibRealize(HDRAWDIB, HDC, BOOL) { return 0; }

BOOL DrawDibBegin(HDRAWDIB hdd, HDC, int, int, LPBITMAPINFOHEADER, int, int, UINT) { return ValidDrawDib(hdd); }
BOOL DrawDibEnd(HDRAWDIB hdd) { return ValidDrawDib(hdd); }
BOOL DrawDibSetPalette(HDRAWDIB hdd, HPALETTE) { return ValidDrawDib(hdd); }

BOOL DrawDibDraw(HDRAWDIB hdd, HDC hdc, int xDst, int yDst, int dxDst, int dyDst, LPBITMAPINFOHEADER lpbi,
                 LPVOID lpBits, int xSrc, int ySrc, int dxSrc, int dySrc, UINT wFlags) {
    if (!ValidDrawDib(hdd)) return plat::Fail(ERROR_INVALID_HANDLE);
    plat::Surface32 surface;
    RECT clip;
    if (!plat::ResolveSurface(hdc, &surface, &clip)) return plat::Fail(ERROR_INVALID_HANDLE);
    return DrawOnto(surface, &clip, xDst, yDst, dxDst, dyDst, lpbi, lpBits, xSrc, ySrc, dxSrc, dySrc, wFlags);
}

BOOL DrawDibDrawSurface(HDRAWDIB hdd, const plat::Surface32& surface, int xDst, int yDst, int dxDst, int dyDst,
                        LPBITMAPINFOHEADER lpbi, LPVOID lpBits, int xSrc, int ySrc, int dxSrc, int dySrc,
                        UINT wFlags) {
    if (!ValidDrawDib(hdd)) return plat::Fail(ERROR_INVALID_HANDLE);
    if (!surface.pixels) return plat::Fail(ERROR_INVALID_PARAMETER);
    return DrawOnto(surface, nullptr, xDst, yDst, dxDst, dyDst, lpbi, lpBits, xSrc, ySrc, dxSrc, dySrc, wFlags);
}
