// Blits: BitBlt, StretchBlt, MaskBlt, TransparentBlt, AlphaBlend and the DIB-to-device calls.
#include <cstring>

#include "platform/base/geometry.h"
#include "platform/gui/gdi/gdi_internal.h"

namespace plat::gdi {

namespace {

// Source coordinate of each destination column (or row): nearest sample, or a box to
// average when halftoning a shrink. -1 marks a sample outside the source.
struct Axis {
    // Both ends are -1 together, so testing first alone is enough before reading the source.
    std::vector<int> first, last;  // inclusive source range per destination index
};

// Index i becomes u, counted from the far end when flip is set, and u is scaled into the source
// range. dstLen is the divisor and must be above zero; StretchInto returns early for empty
// extents.
Axis MapAxis(int dstLen, int srcStart, int srcLen, bool flip, bool average, int srcLimit) {
    Axis a;
    a.first.resize(dstLen);
    a.last.resize(dstLen);
    for (int i = 0; i < dstLen; ++i) {
        int u = flip ? dstLen - 1 - i : i;
        int f, l;
        if (average && srcLen > dstLen) {
            // The boxes tile the source, each ending just before the next begins: shrinking 10
            // samples to 4 gives 0-1, 2-4, 5-6 and 7-9. The 64-bit product keeps large extents
            // from overflowing before the division.
            f = srcStart + static_cast<int>(static_cast<int64_t>(u) * srcLen / dstLen);
            l = srcStart + static_cast<int>((static_cast<int64_t>(u) + 1) * srcLen / dstLen) - 1;
            if (l < f) l = f;
        } else {
            // Samples under the centre of the destination pixel, (u + 1/2) * srcLen / dstLen,
            // doubled to stay in integers. Stretching 2 samples to 4 gives 0, 0, 1, 1; shrinking 4
            // to 2 gives 1 and 3.
            f = l = srcStart + static_cast<int>((2 * static_cast<int64_t>(u) + 1) * srcLen / (2 * static_cast<int64_t>(dstLen)));
        }
        f = std::max(f, 0);
        l = std::min(l, srcLimit - 1);
        // A box partly outside the source has been trimmed to its readable part. One wholly
        // outside is now inverted: with srcLimit 5, sample 7 gives f = 7, l = 4, and sample -2
        // gives f = 0, l = -2.
        if (f > l) f = l = -1;
        a.first[i] = f;
        a.last[i] = l;
    }
    return a;
}

// Averages each 8-bit channel over the inclusive box, truncating. The box must hold at least one
// pixel or the division is by zero, which is why StretchInto skips -1 entries first.
uint32_t Average(const SourceImage& src, int x0, int x1, int y0, int y1) {
    uint32_t r = 0, g = 0, b = 0, al = 0, n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            uint32_t p = src.At(x, y);
            b += p & 0xFF;
            g += (p >> 8) & 0xFF;
            r += (p >> 16) & 0xFF;
            al += p >> 24;
            ++n;
        }
    return ((al / n) << 24) | ((r / n) << 16) | ((g / n) << 8) | (b / n);
}

}  // namespace

// x and y are logical and get t.ox and t.oy added here, while sx and sy are already indexes into
// src and may lie outside it. Destination pixels without a source pixel keep their value. The
// callers pass a private copy as src, so writing cannot disturb what is still to be read.
BOOL StretchInto(Target& t, int x, int y, int w, int h, const SourceImage& src, int sx, int sy, int sw, int sh,
                 DWORD rop, int stretchMode) {
    bool flipX = false, flipY = false;
    // A negative extent becomes a positive one from the opposite edge: x = 10, w = -4 turns into x
    // = 6, w = 4. Each one toggles the flip, so mirroring both source and destination cancels out.
    if (w < 0) x += w, w = -w, flipX = !flipX;
    if (h < 0) y += h, h = -h, flipY = !flipY;
    if (sw < 0) sx += sw, sw = -sw, flipX = !flipX;
    if (sh < 0) sy += sh, sh = -sh, flipY = !flipY;
    if (w == 0 || h == 0 || sw == 0 || sh == 0) return TRUE;
    if (w == sw && h == sh && !flipX && !flipY && rop == SRCCOPY) {
        // A copy at the source's own size takes each pixel from the one under it: whole runs
        // of each row are copied, without the per-pixel mapping of a stretch.
        const uint32_t keep = t.surfaceTarget ? kRgbMask : ~0u;
        // Cuts the destination to pixels that have a source, since the row copy has no bounds test
        // of its own. With sx = -2, w = 10 and a source 5 wide, destination columns 2 to 6 take
        // source columns 0 to 4.
        const RECT dest{x + t.ox + std::max(0, -sx), y + t.oy + std::max(0, -sy),
                        x + t.ox + std::min(w, src.width - sx), y + t.oy + std::min(h, src.height - sy)};
        if (dest.right <= dest.left || dest.bottom <= dest.top) return TRUE;
        const int dx = sx - (x + t.ox), dy = sy - (y + t.oy);  // target + (dx, dy) = source
        t.clip.ForRect(dest, [&](const RECT& c) {
            for (int ty = c.top; ty < c.bottom; ++ty) {
                const uint32_t* in = src.pixels + static_cast<ptrdiff_t>(ty + dy) * src.stride + (c.left + dx);
                uint32_t* row = t.Row(ty) + c.left;
                for (int i = 0; i < c.right - c.left; ++i) row[i] = in[i] & keep;
            }
        });
        return TRUE;
    }
    // Monochrome targets are not averaged: mixing black and white samples would give greys.
    bool average = stretchMode == HALFTONE && !t.mono;
    Axis ax = MapAxis(w, sx, sw, flipX, average, src.width);
    Axis ay = MapAxis(h, sy, sh, flipY, average, src.height);
    RECT dest{x + t.ox, y + t.oy, x + t.ox + w, y + t.oy + h};
    BrushPaint brush;
    bool usesPat = RopUsesPattern(rop);
    if (usesPat) brush = RealizeBrush(t, t.dc->st.brush.get(), true);
    bool plainCopy = rop == SRCCOPY;
    // Surface targets get only the colour bits; for others a plain copy carries the top byte
    // along.
    uint32_t keep = t.surfaceTarget ? kRgbMask : ~0u;
    t.clip.ForRect(dest, [&](const RECT& c) {
        for (int ty = c.top; ty < c.bottom; ++ty) {
            // Axis entries count from the unclipped rectangle, so clipping drops pixels without
            // shifting the mapping.
            int j = ty - dest.top;
            if (ay.first[j] < 0) continue;
            uint32_t* row = t.Row(ty);
            for (int tx = c.left; tx < c.right; ++tx) {
                int i = tx - dest.left;
                if (ax.first[i] < 0) continue;
                uint32_t s = (ax.first[i] == ax.last[i] && ay.first[j] == ay.last[j])
                                 ? src.At(ax.first[i], ay.first[j])
                                 : Average(src, ax.first[i], ax.last[i], ay.first[j], ay.last[j]);
                if (plainCopy) {
                    row[tx] = s & keep;
                    continue;
                }
                uint32_t p = 0;
                if (usesPat && !brush.At(tx, ty, &p)) {
                    if (brush.null) continue;
                }
                // The operands are masked so that the top byte takes no part in the raster
                // operation.
                row[tx] = Rop3(rop, p, s & kRgbMask, row[tx] & kRgbMask);
            }
        }
    });
    return TRUE;
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

// The part of a source DC's surface inside a rectangle (source logical coordinates),
// converted to the destination's colour form when asked.
struct Gathered {
    std::vector<uint32_t> px;
    int x0 = 0, y0 = 0;  // source target coordinates of px[0]
    int w = 0, h = 0;
    int ox = 0, oy = 0;  // source logical + (ox, oy) = source target
    // The image points into px, so it is valid only while this object lives and px is not resized.
    SourceImage Image() const { return SourceImage{px.data(), w, h, w}; }
};

enum class Convert { None, ToDest };

// Copies the pixels out, so a blit that overlaps itself on one surface still reads the old values.
// x0 and y0 record where the clipped copy starts, and callers index it with xs + ox - x0. With xs
// = -3 and ox = 0 the copy starts at 0 and the index is -3, which the drawing loops treat as
// outside.
bool Gather(DcObj& src, const DcObj& dst, bool dstMono, RECT r, Convert convert, Gathered& out) {
    Target s(&src);
    out.ox = s.ox;
    out.oy = s.oy;
    OffsetRect(&r, s.ox, s.oy);
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, s.width);
    r.bottom = std::min<LONG>(r.bottom, s.height);
    out.x0 = r.left;
    out.y0 = r.top;
    out.w = std::max<int>(0, r.right - r.left);
    // A rectangle wholly outside the source gives size zero, and the call still succeeds.
    out.h = std::max<int>(0, r.bottom - r.top);
    out.px.resize(static_cast<size_t>(out.w) * out.h);
    if (!out.w || !out.h) return true;
    // Monochrome to colour uses the destination DC's colours, while the opposite direction tests
    // against the source DC's background.
    uint32_t fore = ToPixel(dst.st.textColor), back = ToPixel(dst.st.bkColor);
    uint32_t srcBack = ToPixel(src.st.bkColor);
    for (int y = 0; y < out.h; ++y) {
        const uint32_t* in = s.Row(r.top + y) + r.left;
        uint32_t* o = out.px.data() + static_cast<size_t>(y) * out.w;
        if (convert == Convert::None || s.mono == dstMono) {
            std::memcpy(o, in, static_cast<size_t>(out.w) * 4);
        } else if (s.mono) {
            // Monochrome to colour: black takes the text colour, white the background colour.
            for (int x = 0; x < out.w; ++x) o[x] = (in[x] & kRgbMask) ? back : fore;
        } else {
            // Colour to monochrome: the source's background colour becomes white, all else black.
            for (int x = 0; x < out.w; ++x) o[x] = (in[x] & kRgbMask) == srcBack ? kWhite : 0;
        }
    }
    return true;
}

// Orders the edges for negative extents: x = 10, w = -4 gives 6 to 10.
RECT SourceRect(int x, int y, int w, int h) {
    return RECT{std::min(x, x + w), std::min(y, y + h), std::max(x, x + w), std::max(y, y + h)};
}

// An operation that reads no source goes to PatBlt before hsrc is looked up, so hsrc may then be
// null.
BOOL Blit(HDC hdest, int x, int y, int w, int h, HDC hsrc, int xs, int ys, int sw, int sh, DWORD rop) {
    auto dst = GetDc(hdest);
    if (!dst) return FALSE;
    // These flags sit above the operation code; left in, they would make the comparison with
    // SRCCOPY in StretchInto fail.
    rop &= ~(NOMIRRORBITMAP | CAPTUREBLT);
    if (!RopUsesSource(rop)) return PatBlt(hdest, x, y, w, h, rop);
    auto src = GetDc(hsrc);
    if (!src) return FALSE;
    Gathered g;
    Target t(dst.get());
    Gather(*src, *dst, t.mono, SourceRect(xs, ys, sw, sh), Convert::ToDest, g);
    return StretchInto(t, x, y, w, h, g.Image(), xs + g.ox - g.x0, ys + g.oy - g.y0, sw, sh, rop,
                       dst->st.stretchMode);
}

}  // namespace

// Both sides share one extent, sign included, so the flips of a negative width cancel and SRCCOPY
// takes the run copy in StretchInto.
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop) {
    return Blit(dest, x, y, width, height, src, xSrc, ySrc, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int srcWidth,
                int srcHeight, DWORD rop) {
    return Blit(dest, x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, rop);
}

BOOL MaskBlt(HDC hdest, int x, int y, int width, int height, HDC hsrc, int xSrc, int ySrc, HBITMAP mask, int xMask,
             int yMask, DWORD rop) {
    DWORD fore = rop & 0x00FFFFFF;
    // The background operation's code is moved down from the top byte. 0xF0CC0020 splits into
    // 0x00CC0020 (SRCCOPY) and 0x00F00000, which has the code of PATCOPY but not its low word, so
    // back must not be compared with the named constants.
    DWORD back = (rop >> 8) & 0x00FF0000;
    if (!mask) return BitBlt(hdest, x, y, width, height, hsrc, xSrc, ySrc, fore);
    auto dst = GetDc(hdest);
    if (!dst) return FALSE;
    auto m = LookupAs<BitmapObj>(mask);
    if (!m) return FALSE;
    if (m->bpp != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    bool needSrc = RopUsesSource(fore) || RopUsesSource(back);
    auto src = needSrc ? GetDc(hsrc) : nullptr;
    if (needSrc && !src) return FALSE;
    Target t(dst.get());
    Gathered g;
    if (src) Gather(*src, *dst, t.mono, SourceRect(xSrc, ySrc, width, height), Convert::ToDest, g);
    BrushPaint brush = RealizeBrush(t, dst->st.brush.get(), true);
    RECT r = SourceRect(x, y, width, height);
    OffsetRect(&r, t.ox, t.oy);
    m->Acquire();
    t.clip.ForRect(r, [&](const RECT& c) {
        for (int ty = c.top; ty < c.bottom; ++ty)
            for (int tx = c.left; tx < c.right; ++tx) {
                int u = tx - r.left, v = ty - r.top;
                int mx = xMask + u, my = yMask + v;
                // Positions outside the mask count as clear and get the background operation.
                bool fg = mx >= 0 && my >= 0 && mx < m->width && my < m->height && (m->Row(my)[mx] & kRgbMask);
                DWORD op = fg ? fore : back;
                uint32_t s = 0;
                if (src) {
                    int gx = xSrc + g.ox - g.x0 + u, gy = ySrc + g.oy - g.y0 + v;
                    // Only an operation that reads the source skips pixels outside it; another
                    // still draws there, with s at 0.
                    if (RopUsesSource(op) && (gx < 0 || gy < 0 || gx >= g.w || gy >= g.h)) continue;
                    if (gx >= 0 && gy >= 0 && gx < g.w && gy < g.h) s = g.px[static_cast<size_t>(gy) * g.w + gx];
                }
                uint32_t p = 0;
                if (RopUsesPattern(op) && !brush.At(tx, ty, &p)) continue;
                uint32_t* px = t.Row(ty) + tx;
                *px = Rop3(op, p, s & kRgbMask, *px & kRgbMask);
            }
    });
    return TRUE;
}

// Takes the nearest sample whatever the DC's stretch mode, as averaging would mix the key colour
// into its neighbours.
BOOL TransparentBlt(HDC hdest, int x, int y, int width, int height, HDC hsrc, int xSrc, int ySrc, int srcWidth,
                    int srcHeight, UINT transparent) {
    auto dst = GetDc(hdest);
    auto src = dst ? GetDc(hsrc) : nullptr;
    if (!dst || !src) return FALSE;
    if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Target t(dst.get());
    Gathered g;
    // Gathered unconverted because the key is compared with the source's own colours. The skip
    // flag must therefore be set before the loop below overwrites the pixel.
    Gather(*src, *dst, t.mono, SourceRect(xSrc, ySrc, srcWidth, srcHeight), Convert::None, g);
    // Mark the transparent pixels, then convert the rest to the destination's form.
    Target s(src.get());
    uint32_t key = ToPixel(transparent);
    std::vector<uint8_t> skip(g.px.size());
    uint32_t fore = ToPixel(dst->st.textColor), back = ToPixel(dst->st.bkColor), srcBack = ToPixel(src->st.bkColor);
    for (size_t i = 0; i < g.px.size(); ++i) {
        skip[i] = (g.px[i] & kRgbMask) == key;
        if (s.mono && !t.mono) g.px[i] = (g.px[i] & kRgbMask) ? back : fore;
        if (!s.mono && t.mono) g.px[i] = (g.px[i] & kRgbMask) == srcBack ? kWhite : 0;
    }
    int sx0 = xSrc + g.ox - g.x0, sy0 = ySrc + g.oy - g.y0;
    // Also guards the divisions by width and height below.
    if (!width || !height || !srcWidth || !srcHeight) return TRUE;
    RECT r{x + t.ox, y + t.oy, x + t.ox + width, y + t.oy + height};
    uint32_t keep = t.surfaceTarget ? kRgbMask : ~0u;
    t.clip.ForRect(r, [&](const RECT& c) {
        for (int ty = c.top; ty < c.bottom; ++ty) {
            // Centre sampling as in MapAxis: 3 rows drawn 6 high come from rows 0, 0, 1, 1, 2, 2.
            // Measuring from r.top rather than c.top keeps the mapping the same in each clip
            // rectangle.
            int gy = sy0 + static_cast<int>((2 * int64_t(ty - r.top) + 1) * srcHeight / (2 * int64_t(height)));
            if (gy < 0 || gy >= g.h) continue;
            for (int tx = c.left; tx < c.right; ++tx) {
                int gx = sx0 + static_cast<int>((2 * int64_t(tx - r.left) + 1) * srcWidth / (2 * int64_t(width)));
                if (gx < 0 || gx >= g.w) continue;
                size_t i = static_cast<size_t>(gy) * g.w + gx;
                if (!skip[i]) t.Row(ty)[tx] = g.px[i] & keep;
            }
        }
    });
    return TRUE;
}

// With AC_SRC_ALPHA the source colours count as already multiplied by their own alpha: they are
// scaled only by the constant alpha.
BOOL AlphaBlend(HDC hdest, int x, int y, int width, int height, HDC hsrc, int xSrc, int ySrc, int srcWidth,
                int srcHeight, BLENDFUNCTION blend) {
    auto dst = GetDc(hdest);
    auto src = dst ? GetDc(hsrc) : nullptr;
    if (!dst || !src) return FALSE;
    if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0 || xSrc < 0 || ySrc < 0 ||
        blend.BlendOp != AC_SRC_OVER) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Target t(dst.get());
    Gathered g;
    {
        Target s(src.get());
        if (xSrc + srcWidth > s.width || ySrc + srcHeight > s.height) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    }
    Gather(*src, *dst, t.mono, SourceRect(xSrc, ySrc, srcWidth, srcHeight), Convert::ToDest, g);
    if (!width || !height || !srcWidth || !srcHeight) return TRUE;
    int sx0 = xSrc + g.ox - g.x0, sy0 = ySrc + g.oy - g.y0;
    uint32_t ca = blend.SourceConstantAlpha;
    bool perPixel = blend.AlphaFormat & AC_SRC_ALPHA;
    RECT r{x + t.ox, y + t.oy, x + t.ox + width, y + t.oy + height};
    t.clip.ForRect(r, [&](const RECT& c) {
        for (int ty = c.top; ty < c.bottom; ++ty) {
            int gy = sy0 + static_cast<int>((2 * int64_t(ty - r.top) + 1) * srcHeight / (2 * int64_t(height)));
            if (gy < 0 || gy >= g.h) continue;
            uint32_t* row = t.Row(ty);
            for (int tx = c.left; tx < c.right; ++tx) {
                int gx = sx0 + static_cast<int>((2 * int64_t(tx - r.left) + 1) * srcWidth / (2 * int64_t(width)));
                if (gx < 0 || gx >= g.w) continue;
                uint32_t s = g.px[static_cast<size_t>(gy) * g.w + gx], d = row[tx];
                // Adding 127 rounds the division to nearest. Pixel alpha 128 under constant alpha
                // 128 gives 64.
                uint32_t sa = perPixel ? ((s >> 24) * ca + 127) / 255 : ca;
                uint32_t out = 0;
                for (int sh = 0; sh < 24; sh += 8) {
                    // With constant alpha 128 and no pixel alpha, source 200 over destination 100
                    // gives 100 + 50 = 150.
                    uint32_t sc = (((s >> sh) & 0xFF) * ca + 127) / 255;
                    uint32_t dc = (d >> sh) & 0xFF;
                    uint32_t v = perPixel ? sc + (dc * (255 - sa) + 127) / 255 : (sc + (dc * (255 - ca) + 127) / 255);
                    // The cap stops a carry into the next channel: colour 255 with alpha 0 over
                    // 200 would sum to 455.
                    out |= std::min<uint32_t>(v, 255) << sh;
                }
                // Other targets keep an alpha byte, composed by the same rule: sa = 128 over 255
                // gives 128 + 127 = 255, so opaque stays opaque.
                if (!t.surfaceTarget) {
                    uint32_t da = d >> 24;
                    out |= std::min<uint32_t>(sa + (da * (255 - sa) + 127) / 255, 255) << 24;
                }
                row[tx] = t.mono ? ToMono(out) : out;
            }
        }
    });
    return TRUE;
}

namespace {

// A whole DIB decoded top-down into 32-bit pixels, in the destination's colour form.
bool DecodeDib(const BITMAPINFO* info, const void* bits, UINT usage, bool mono, std::vector<uint32_t>& px,
               DibReader& r) {
    if (!bits || !r.Init(info, bits, usage)) return false;
    px.resize(static_cast<size_t>(r.width) * r.height);
    for (int y = 0; y < r.height; ++y) {
        uint32_t* row = px.data() + static_cast<size_t>(y) * r.width;
        // Rows are requested from the top whatever the stored order, so px can serve as a
        // SourceImage.
        r.ReadTopDown(y, row);
        if (mono)
            for (int x = 0; x < r.width; ++x) row[x] = ToMono(row[x]);
        else if (r.bpp != 32)
            for (int x = 0; x < r.width; ++x) row[x] &= kRgbMask;
    }
    return true;
}

}  // namespace

// Returns the number of source lines, not of rows drawn, so clipping does not lower it; 0 means
// failure.
int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    auto dc = GetDc(hdc);
    if (!dc) return 0;
    Target t(dc.get());
    std::vector<uint32_t> px;
    DibReader r;
    if (!DecodeDib(info, bits, usage, t.mono, px, r)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The source rectangle of a bottom-up DIB is measured from its lower-left corner.
    int sy = r.topDown ? ySrc : r.height - ySrc - srcHeight;
    // sy counts from the top of the decoded rows: with height 100, ySrc 10 and srcHeight 20, a
    // bottom-up DIB starts at row 70 and a top-down one at row 10.
    SourceImage img{px.data(), r.width, r.height, r.width};
    if (!StretchInto(t, xDest, yDest, destWidth, destHeight, img, xSrc, sy, srcWidth, srcHeight, rop,
                     dc->st.stretchMode))
        return 0;
    return std::abs(srcHeight);
}

// Draws unscaled and decodes one stored row at a time, so a picture can arrive in bands through
// several calls that differ in startScan and bits.
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    auto dc = GetDc(hdc);
    if (!dc) return 0;
    DibReader r;
    if (!bits || !r.Init(info, bits, usage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Target t(dc.get());
    std::vector<uint32_t> row(r.width);
    // Only a 32-bit DIB passes its top byte on, and only to a target that is not a surface.
    uint32_t keep = t.surfaceTarget || r.bpp != 32 ? kRgbMask : ~0u;
    for (int j = 0; j < static_cast<int>(height); ++j) {
        // DIB rows are numbered from the bottom for bottom-up DIBs, from the top otherwise;
        // the bits hold `scanLines` stored rows from `startScan`.
        int dibRow = r.topDown ? ySrc + j : ySrc + static_cast<int>(height) - 1 - j;
        // Rows outside this band are skipped. A bottom-up DIB of 10 rows with ySrc 0, height 10,
        // startScan 4 and scanLines 4 draws only j = 2 to 5, from stored rows 3 down to 0.
        int stored = dibRow - static_cast<int>(startScan);
        if (stored < 0 || stored >= static_cast<int>(scanLines) || dibRow >= r.height) continue;
        r.ReadRow(stored, row.data());
        int ty = yDest + j + t.oy;
        t.clip.ForSpan(ty, xDest + t.ox, xDest + t.ox + static_cast<int>(width), [&](int a, int b) {
            for (int tx = a; tx < b; ++tx) {
                int sx = xSrc + tx - (xDest + t.ox);
                if (sx < 0 || sx >= r.width) continue;
                t.Row(ty)[tx] = t.mono ? ToMono(row[sx]) : (row[sx] & keep);
            }
        });
    }
    return static_cast<int>(scanLines);
}
