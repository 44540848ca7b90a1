// Drawing: targets, brushes, raster operations, pixels, lines, shapes, region painting and
// the USER rectangle helpers (FillRect, FrameRect, DrawEdge, DrawFocusRect).
#include <cmath>
#include <cstring>

#include "platform/base/geometry.h"
#include "platform/gui/gdi/gdi_internal.h"

namespace plat::gdi {

// Picks the pixel storage behind a DC and the clip and offsets needed to draw there. A memory DC
// draws into its selected bitmap, another kind into its surface. With no bitmap or surface the
// constructor returns early, so base, clip and offsets keep their defaults. Public calls build one
// Target per call and add ox and oy to DC coordinates before touching pixels.
Target::Target(DcObj* d) : dc(d) {
    if (d->kind == DcObj::kMemory) {
        bitmap = d->st.bitmap;
        if (!bitmap) return;
        // The reference is held for as long as the Target lives, because base points into the
        // bitmap's pixels; the destructor gives it back.
        bitmap->Acquire();
        width = bitmap->width;
        height = bitmap->height;
        mono = bitmap->bpp == 1;
        if (width > 0 && height > 0) {
            base = bitmap->Row(0);
            // The stride counts pixels, not bytes, and is measured between two rows, so it follows
            // whatever row layout the bitmap has. A bitmap of one row has no second row to
            // measure, so its width stands in.
            stride = height > 1 ? bitmap->Row(1) - bitmap->Row(0) : width;
        }
    } else {
        surface = d->surface;
        if (!surface) return;
        width = surface->width;
        height = surface->height;
        base = surface->pixels.data();
        stride = width;
        surfaceTarget = true;
    }
    clip = d->EffectiveClip();
    ox = d->origin.x + d->DevX();
    oy = d->origin.y + d->DevY();
}

Target::~Target() {
    if (bitmap) bitmap->Release();
}

// Combines a pen or brush pixel p with the destination d bit by bit. Complements also set the bits
// above the colour, hence the mask on the way out. R2_COPYPEN and unknown codes take the default
// and yield p.
uint32_t Rop2(int rop, uint32_t p, uint32_t d) {
    uint32_t r;
    switch (rop) {
        case R2_BLACK: r = 0; break;
        case R2_NOTMERGEPEN: r = ~(p | d); break;
        case R2_MASKNOTPEN: r = ~p & d; break;
        case R2_NOTCOPYPEN: r = ~p; break;
        case R2_MASKPENNOT: r = p & ~d; break;
        case R2_NOT: r = ~d; break;
        case R2_XORPEN: r = p ^ d; break;
        case R2_NOTMASKPEN: r = ~(p & d); break;
        case R2_MASKPEN: r = p & d; break;
        case R2_NOTXORPEN: r = ~(p ^ d); break;
        case R2_NOP: r = d; break;
        case R2_MERGENOTPEN: r = ~p | d; break;
        case R2_MERGEPEN: r = p | d; break;
        case R2_MERGEPENNOT: r = p | ~d; break;
        case R2_WHITE: r = ~0u; break;
        default: r = p; break;
    }
    return r & kRgbMask;
}

// Common codes are answered directly, and those cases return their operand as it came, so callers
// pass pixels that hold colour bits only. Other codes are evaluated from their truth table.
uint32_t Rop3(DWORD rop, uint32_t p, uint32_t s, uint32_t d) {
    switch (rop) {
        case SRCCOPY: return s;
        case PATCOPY: return p;
        case SRCAND: return s & d;
        case SRCPAINT: return s | d;
        case SRCINVERT: return s ^ d;
        case BLACKNESS: return 0;
        case WHITENESS: return kRgbMask;
        default: break;
    }
    // Bits 16 to 23 of the code form a truth table indexed by pattern * 4 + source * 2 +
    // destination. PATINVERT holds 0x5A, so entries 1, 3, 4 and 6 are set: those where pattern and
    // destination differ, which is p ^ d.
    unsigned table = (rop >> 16) & 0xFF;
    uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if (!(table & (1u << i))) continue;
        // Each set entry adds the bit positions where p, s and d have exactly that combination, so
        // all the pixel's bits are worked out in parallel.
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r & kRgbMask;
}

namespace {

// Tells whether a cell of the 8 x 8 hatch tile belongs to a line. x and y must already be reduced
// to 0..7. An unknown hatch has no lines, so it shows background alone.
bool HatchBit(int hatch, int x, int y) {
    switch (hatch) {
        case HS_HORIZONTAL: return y == 7;
        case HS_VERTICAL: return x == 7;
        case HS_FDIAGONAL: return x == y;
        case HS_BDIAGONAL: return x == 7 - y;
        case HS_CROSS: return x == 7 || y == 7;
        case HS_DIAGCROSS: return x == y || x == 7 - y;
        default: return false;
    }
}

// The C++ remainder takes the sign of a, so -1 % 8 is -1; adding m gives 7. This keeps tiles
// continuous to the left of and above the brush origin. m must be positive.
int Mod(int a, int m) {
    int r = a % m;
    return r < 0 ? r + m : r;
}

}  // namespace

// Gives the brush's pixel at a target position. False means the pixel must be left as it is, and
// *out is then not written, so callers have to test the result before using it.
bool BrushPaint::At(int x, int y, uint32_t* out) const {
    if (solid) {
        *out = color;
        return true;
    }
    if (hatch >= 0) {
        if (HatchBit(hatch, Mod(x - orgX, 8), Mod(y - orgY, 8))) {
            *out = color;
            return true;
        }
        if (transparentBack) return false;
        *out = back;
        return true;
    }
    if (pattern && pattern->width > 0 && pattern->height > 0) {
        // The pattern repeats from the brush origin in both directions. The index treats rows as
        // exactly width pixels long, with no padding.
        uint32_t v = pattern->px[static_cast<size_t>(Mod(y - orgY, pattern->height)) * pattern->width +
                                 Mod(x - orgX, pattern->width)];
        // In a monochrome pattern a set pixel takes the background colour and a clear one the text
        // colour, as GDI does.
        if (pattern->bpp == 1) v = (v & kRgbMask) ? patBack : patFore;
        *out = v & kRgbMask;
        return true;
    }
    return false;
}

// Turns a brush object into colours and a pattern ready for one target. A missing or BS_NULL brush
// comes back default-constructed. The DC's colours are read here, so a realized brush does not
// follow later changes to the DC.
BrushPaint RealizeBrush(const Target& t, const BrushObj* brush, bool forPatBlt) {
    BrushPaint b;
    if (!brush || brush->lb.lbStyle == BS_NULL) return b;
    const DcState& st = t.dc->st;
    COLORREF color = brush->dcBrush ? st.dcBrushColor : brush->lb.lbColor;
    b.null = false;
    // The DC's origin is added so that patterns are anchored to the DC rather than to the corner
    // of its target.
    b.orgX = st.brushOrg.x + t.dc->origin.x;
    b.orgY = st.brushOrg.y + t.dc->origin.y;
    switch (brush->lb.lbStyle) {
        case BS_SOLID:
            b.solid = true;
            b.color = t.Color(color);
            break;
        case BS_HATCHED:
            b.hatch = static_cast<int>(brush->lb.lbHatch);
            b.color = t.Color(color);
            b.back = t.Color(st.bkColor);
            // Only pen-and-brush shapes honour a transparent background. Callers passing forPatBlt
            // get the gaps between hatch lines filled with the background colour whatever the
            // mode.
            b.transparentBack = !forPatBlt && st.bkMode == TRANSPARENT;
            break;
        case BS_PATTERN:
        case BS_DIBPATTERN:
            b.pattern = brush->pattern;
            // On a monochrome target clear bits stay 0 and set bits become white, so a monochrome
            // pattern is copied unchanged and the DC's text and background colours play no part.
            if (t.mono) {
                b.patFore = 0;
                b.patBack = kWhite;
            } else {
                b.patFore = ToPixel(st.textColor);
                b.patBack = ToPixel(st.bkColor);
            }
            if (b.pattern && b.pattern->bpp != 1 && t.mono) {
                // A colour pattern on a monochrome target: convert once.
                auto conv = std::make_shared<BitmapObj>(*b.pattern);
                // The pixels are changed in a copy, since the brush still owns the original and
                // may be used on a colour target next. The copy keeps its depth, so BrushPaint::At
                // returns these values directly instead of mapping them through patFore and
                // patBack.
                for (auto& v : conv->px) v = ToMono(v);
                b.pattern = conv;
            }
            break;
        default: b.null = true; break;
    }
    return b;
}

namespace {

// A rectangle already inside the target and the clip.
void FillRectRaw(const Target& t, const RECT& r, const BrushPaint& b, int rop2) {
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = t.Row(y);
        // A solid copy needs neither the old pixel nor a brush lookup, so the whole row is filled
        // at once.
        if (b.solid && rop2 == R2_COPYPEN) {
            std::fill(row + r.left, row + r.right, b.color);
            continue;
        }
        for (int x = r.left; x < r.right; ++x) {
            uint32_t p;
            if (!b.At(x, y, &p)) continue;
            row[x] = Rop2(rop2, p, row[x]);
        }
    }
}

// The counterpart of FillRectRaw for ternary codes, with the same need for a rectangle already
// clipped. There is no source bitmap, so Rop3 gets 0 for it.
void PatRectRaw(const Target& t, const RECT& r, const BrushPaint& b, DWORD rop) {
    bool usesPat = RopUsesPattern(rop);
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = t.Row(y);
        if (rop == PATCOPY && b.solid) {
            std::fill(row + r.left, row + r.right, b.color);
            continue;
        }
        for (int x = r.left; x < r.right; ++x) {
            uint32_t p = 0;
            // The brush is asked only when the code uses it. A code such as DSTINVERT therefore
            // works with a null brush, while a transparent hatch gap skips the pixel.
            if (usesPat && !b.At(x, y, &p)) continue;
            row[x] = Rop3(rop, p, 0, row[x] & kRgbMask);
        }
    }
}

}  // namespace

// Paints the pixels x0 up to but not including x1 of row y, cut to the clip.
void FillSpanRop2(const Target& t, int y, int x0, int x1, const BrushPaint& b, int rop2) {
    if (b.null) return;
    t.clip.ForSpan(y, x0, x1, [&](int a, int c) { FillRectRaw(t, RECT{a, y, c, y + 1}, b, rop2); });
}

void PatRect(const Target& t, const RECT& r, const BrushPaint& b, DWORD rop) {
    // A null brush stops only the codes that read the pattern; InvertRect and InvertRgn rely on
    // the others going through.
    if (RopUsesPattern(rop) && b.null) return;
    t.clip.ForRect(r, [&](const RECT& c) { PatRectRaw(t, c, b, rop); });
}

// The region is in target coordinates. Its rectangles must not overlap: under R2_XORPEN a pixel
// covered twice would return to its old value.
void FillRegionRop2(const Target& t, const Region& rgn, const BrushPaint& b, int rop2) {
    if (b.null) return;
    for (const RECT& r : rgn.rects) t.clip.ForRect(r, [&](const RECT& c) { FillRectRaw(t, c, b, rop2); });
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

// Wraps a pixel value already converted for the target, which lets pen outlines go through the
// same region fill as brushes.
BrushPaint SolidPaint(uint32_t color) {
    BrushPaint b;
    b.null = false;
    b.solid = true;
    b.color = color;
    return b;
}

// The pen a DC draws lines with, realized for a target.
struct PenPaint {
    bool null = true;
    uint32_t color = 0;
    int width = 1;
    int style = PS_SOLID;
};

// A DC without a pen, or with PS_NULL, yields a null pen, which the line and shape code tests
// before outlining. Width 0 is raised to 1, the thinnest line drawn.
PenPaint RealizePen(const Target& t) {
    PenPaint p;
    const PenObj* pen = t.dc->st.pen.get();
    if (!pen) return p;
    p.style = static_cast<int>(pen->lp.lopnStyle & PS_STYLE_MASK);
    if (p.style == PS_NULL) return p;
    p.null = false;
    p.color = t.Color(pen->dcPen ? t.dc->st.dcPenColor : pen->lp.lopnColor);
    p.width = std::max<int>(1, pen->lp.lopnWidth.x);
    return p;
}

void Plot(const Target& t, int x, int y, uint32_t color, int rop2) {
    // The clip test comes before the row is addressed, because it is the only bounds check here.
    if (!t.clip.Contains(x, y)) return;
    uint32_t* px = t.Row(y) + x;
    *px = Rop2(rop2, color, *px & kRgbMask);
}

// Pixel runs of the dash styles, on and off in turn.
const std::vector<int>& DashPattern(int style) {
    static const std::vector<int> solid{}, dash{18, 6}, dot{3, 3}, dashdot{9, 6, 3, 6}, dashdotdot{9, 3, 3, 3, 3, 3};
    switch (style) {
        case PS_DASH: return dash;
        case PS_DOT: return dot;
        case PS_DASHDOT: return dashdot;
        case PS_DASHDOTDOT: return dashdotdot;
        default: return solid;
    }
}

// A line in target coordinates, its end point excluded.
void DrawLine(const Target& t, const PenPaint& pen, int x0, int y0, int x1, int y1) {
    if (pen.null) return;
    int rop2 = t.dc->st.rop2;
    if (pen.width > 1) {
        // A wide line: the rectangle around the segment, filled once.
        double dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
        // The segment is widened by half the pen on each side and lengthened by the same amount at
        // both ends. From (0,0) to (10,0) with width 3, hw is 1.5 and the corners become (-1,2),
        // (12,2), (12,-1) and (-1,-1). Dash styles are not applied to wide lines. The tests on len
        // avoid dividing by zero.
        double hw = pen.width / 2.0;
        double nx = len > 0 ? -dy / len * hw : hw, ny = len > 0 ? dx / len * hw : 0;
        double ex = len > 0 ? dx / len * hw : 0, ey = len > 0 ? dy / len * hw : 0;
        double cx0 = x0 + 0.5 - ex, cy0 = y0 + 0.5 - ey, cx1 = x1 + 0.5 + ex, cy1 = y1 + 0.5 + ey;
        POINT quad[4] = {{LONG(std::lround(cx0 + nx)), LONG(std::lround(cy0 + ny))},
                         {LONG(std::lround(cx1 + nx)), LONG(std::lround(cy1 + ny))},
                         {LONG(std::lround(cx1 - nx)), LONG(std::lround(cy1 - ny))},
                         {LONG(std::lround(cx0 - nx)), LONG(std::lround(cy0 - ny))}};
        int n = 4;
        FillRegionRop2(t, PolygonRegion(quad, &n, 1, WINDING), SolidPaint(pen.color), rop2);
        return;
    }
    const std::vector<int>& dash = DashPattern(pen.style);
    size_t seg = 0;
    int left = dash.empty() ? 0 : dash[0];
    // With an opaque background the gaps of a dashed line are painted in the background colour,
    // through the same raster operation; otherwise they are skipped.
    bool opaqueGaps = t.dc->st.bkMode == OPAQUE;
    uint32_t back = t.Color(t.dc->st.bkColor);
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    // Bresenham's algorithm with one error term for all directions; dy is kept negative. From
    // (0,0) to (3,1) err starts at 3 - 1 = 2 and the pixels are (0,0), (1,0) and (2,1).
    int err = dx + dy;
    int x = x0, y = y0;
    // The loop stops on reaching the end point without plotting it, so a thin line of zero length
    // draws nothing.
    while (x != x1 || y != y1) {
        if (dash.empty() || seg % 2 == 0)
            Plot(t, x, y, pen.color, rop2);
        else if (opaqueGaps)
            Plot(t, x, y, back, rop2);
        // left counts the pixels remaining in the current run. The pattern starts afresh on each
        // call, so every segment of a polyline begins with a full dash.
        if (!dash.empty() && --left == 0) {
            seg = (seg + 1) % dash.size();
            left = dash[seg];
        }
        // The doubled error is taken once, before either step, so that both tests judge the same
        // position; a diagonal move passes both.
        int e2 = 2 * err;
        if (e2 >= dy) err += dy, x += sx;
        if (e2 <= dx) err += dx, y += sy;
    }
}

BrushPaint CurrentBrush(const Target& t) { return RealizeBrush(t, t.dc->st.brush.get(), false); }

// Fills `inner` with the brush and `outer - inner` with the pen, each once.
void DrawShape(const Target& t, const Region& outer, const Region& inner) {
    // Keeping the two areas apart matters for operations such as XOR, where a pixel painted by
    // both brush and pen would come out wrong. With a null pen the ring is left unpainted.
    PenPaint pen = RealizePen(t);
    int rop2 = t.dc->st.rop2;
    FillRegionRop2(t, inner, CurrentBrush(t), rop2);
    if (!pen.null) FillRegionRop2(t, Region::Combine(outer, inner, RGN_DIFF), SolidPaint(pen.color), rop2);
}

RECT Normalized(int l, int t, int r, int b) {
    return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

HBRUSH BrushArg(HBRUSH brush) {
    // FillRect and friends also take a system colour index + 1 in place of a brush.
    uintptr_t v = reinterpret_cast<uintptr_t>(brush);
    // Small values cannot be real handles here, so 1 to 31 are read as index + 1: COLOR_WINDOW + 1
    // is 6 and becomes index 5.
    if (v >= 1 && v <= 31) return GetSysColorBrush(static_cast<int>(v - 1));
    return brush;
}

}  // namespace

// A position outside the clip reads as CLR_INVALID, the same answer as for a bad DC.
COLORREF GetPixel(HDC hdc, int x, int y) {
    auto dc = GetDc(hdc);
    if (!dc) return CLR_INVALID;
    Target t(dc.get());
    int tx = x + t.ox, ty = y + t.oy;
    if (!t.clip.Contains(tx, ty)) return CLR_INVALID;
    return ToColorref(t.Row(ty)[tx]);
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
    auto dc = GetDc(hdc);
    if (!dc) return CLR_INVALID;
    Target t(dc.get());
    int tx = x + t.ox, ty = y + t.oy;
    if (!t.clip.Contains(tx, ty)) return CLR_INVALID;
    uint32_t v = t.Color(color);
    t.Row(ty)[tx] = v;
    // Returns the colour actually stored, which on a monochrome target can differ from the one
    // asked for. SetPixelV relies on CLR_INVALID being returned for failure alone.
    return ToColorref(v);
}

BOOL SetPixelV(HDC dc, int x, int y, COLORREF color) { return SetPixel(dc, x, y, color) != CLR_INVALID; }

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    if (old) *old = dc->st.pos;
    // The position is stored in DC coordinates; LineTo adds the target offsets when it draws.
    dc->st.pos = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    Target t(dc.get());
    POINT from = dc->st.pos;
    // The end pixel is left for the next line, which starts there. Connected thin lines therefore
    // do not paint a joint twice, which would cancel it under XOR.
    DrawLine(t, RealizePen(t), from.x + t.ox, from.y + t.oy, x + t.ox, y + t.oy);
    dc->st.pos = POINT{x, y};
    return TRUE;
}

// Draws from the points alone and neither reads nor moves the current position, unlike PolylineTo.
// The pen is realized once for all segments.
BOOL Polyline(HDC hdc, const POINT* points, int count) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    if (!points || count < 2) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Target t(dc.get());
    PenPaint pen = RealizePen(t);
    for (int i = 0; i + 1 < count; ++i)
        DrawLine(t, pen, points[i].x + t.ox, points[i].y + t.oy, points[i + 1].x + t.ox, points[i + 1].y + t.oy);
    return TRUE;
}

BOOL PolylineTo(HDC hdc, const POINT* points, DWORD count) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    if (!points && count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Going through LineTo makes the first segment start at the current position and leaves that
    // position at the last point. A count of zero succeeds and draws nothing.
    for (DWORD i = 0; i < count; ++i) LineTo(hdc, points[i].x, points[i].y);
    return TRUE;
}

BOOL PolyPolygon(HDC hdc, const POINT* points, const INT* counts, int polygons) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    if (!points || !counts || polygons <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // All counts are checked before any painting, so a bad polygon late in the list cannot leave
    // the earlier ones drawn.
    for (int k = 0; k < polygons; ++k)
        if (counts[k] < 2) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    Target t(dc.get());
    // All polygons form one region, so the fill mode decides how overlapping ones combine. The
    // region is built in DC coordinates and then moved to the target. The outlines follow, on top
    // of the fill.
    Region fill = PolygonRegion(points, counts, polygons, dc->st.polyFillMode);
    fill.Offset(t.ox, t.oy);
    FillRegionRop2(t, fill, CurrentBrush(t), dc->st.rop2);
    PenPaint pen = RealizePen(t);
    const POINT* p = points;
    for (int k = 0; k < polygons; ++k) {
        int n = counts[k];
        for (int i = 0; i < n; ++i) {
            // The modulo closes the outline: with three points the edges are 0-1, 1-2 and 2-0.
            POINT a = p[i], b = p[(i + 1) % n];
            DrawLine(t, pen, a.x + t.ox, a.y + t.oy, b.x + t.ox, b.y + t.oy);
        }
        p += n;
    }
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) { return PolyPolygon(dc, points, &count, 1); }

namespace {

// Rectangle, RoundRect and Ellipse share this: the pen frames the box inside its edges; with
// no pen the brush covers the box less its last column and row, as on Windows.
BOOL RoundShape(HDC hdc, int l, int t, int r, int b, int ew, int eh) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    Target tg(dc.get());
    RECT box = Normalized(l, t, r, b);
    OffsetRect(&box, tg.ox, tg.oy);
    PenPaint pen = RealizePen(tg);
    // For Rectangle(0, 0, 10, 10) a null pen leaves the brush 0 to 9, while a pen of width 1
    // frames 0 to 10 and leaves 1 to 9 inside, right and bottom excluded.
    if (pen.null) {
        box.right -= 1;
        box.bottom -= 1;
    }
    auto shape = [&](const RECT& rc, int w, int h) {
        // A corner size of zero or less means square corners. Rectangle asks for this outright,
        // and an inner shape gets it when the pen is at least as thick as the corner radius.
        if (w <= 0 || h <= 0) return Region::FromRect(rc.left, rc.top, rc.right, rc.bottom);
        return Region::FromRows(rc.top, RoundRectRows(rc.left, rc.top, rc.right, rc.bottom, w, h));
    };
    Region outer = shape(box, ew, eh);
    if (pen.null) {
        FillRegionRop2(tg, outer, CurrentBrush(tg), dc->st.rop2);
        return TRUE;
    }
    int w = pen.width;
    RECT in{box.left + w, box.top + w, box.right - w, box.bottom - w};
    // Insetting by the pen width takes twice that width off the corner ellipse, so the frame
    // follows the curve. If the pen uses up the whole box, the inner region is empty and the pen
    // fills the shape.
    Region inner = (in.left < in.right && in.top < in.bottom) ? shape(in, ew - 2 * w, eh - 2 * w) : Region{};
    DrawShape(tg, outer, inner);
    return TRUE;
}

}  // namespace

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    return RoundShape(dc, left, top, right, bottom, 0, 0);
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int ew, int eh) {
    // Sizes below 1 are raised to 1 so that the call stays on the rounded path.
    return RoundShape(dc, left, top, right, bottom, std::max(ew, 1), std::max(eh, 1));
}

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    // Corner ellipses as large as the box meet and form a full ellipse. The absolute values allow
    // for corners given in reverse order.
    return RoundShape(dc, left, top, right, bottom, std::abs(right - left), std::abs(bottom - top));
}

BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int xr1, int yr1, int xr2, int yr2) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    Target tg(dc.get());
    RECT box = Normalized(left, top, right, bottom);
    // A box this small draws nothing yet succeeds. It also keeps rx and ry below from becoming
    // zero, as they are used as divisors.
    if (box.right - box.left < 2 || box.bottom - box.top < 2) return TRUE;
    // The radials are rays from the box's centre through the two points; the slice runs
    // counter-clockwise (as seen on the screen) from the first to the second. Equal
    // directions give the whole ellipse.
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    const double kTurn = 2.0 * 3.14159265358979323846;
    // The angles are measured in DC coordinates, before the box is moved. y grows downwards on the
    // screen, so it is subtracted from cy to make angles increase counter-clockwise.
    const double a1 = std::atan2(cy - yr1, xr1 - cx), a2 = std::atan2(cy - yr2, xr2 - cx);
    // Brought above zero by adding a turn: from 90 to 0 degrees gives -90, which becomes 270.
    // Equal angles become one full turn.
    double sweep = a2 - a1;
    while (sweep <= 1e-9) sweep += kTurn;
    OffsetRect(&box, tg.ox, tg.oy);
    PenPaint pen = RealizePen(tg);
    if (pen.null) {
        box.right -= 1;
        box.bottom -= 1;
    }
    const double tcx = cx + tg.ox, tcy = cy + tg.oy;
    // The wedge: the centre and an arc far outside the box, its chords never inside it.
    const double far = 2.0 * ((box.right - box.left) + (box.bottom - box.top)) + 8.0;
    // Steps are at most 5 degrees, with at least 4 of them: a sweep of 92 degrees takes 19.
    const int steps = std::max(4, static_cast<int>(std::ceil(sweep / (kTurn / 72.0))));
    std::vector<POINT> wedgePoints{{LONG(std::lround(tcx)), LONG(std::lround(tcy))}};
    for (int i = 0; i <= steps; ++i) {
        const double a = a1 + sweep * i / steps;
        wedgePoints.push_back({LONG(std::lround(tcx + far * std::cos(a))), LONG(std::lround(tcy - far * std::sin(a)))});
    }
    const int n = static_cast<int>(wedgePoints.size());
    const Region wedge = PolygonRegion(wedgePoints.data(), &n, 1, WINDING);
    auto ellipse = [](const RECT& rc) {
        return Region::FromRows(rc.top, RoundRectRows(rc.left, rc.top, rc.right, rc.bottom, rc.right - rc.left,
                                                      rc.bottom - rc.top));
    };
    // The pie is the ellipse cut by the wedge. The inner region below is cut by the same wedge, so
    // the difference between them is only the curved rim; the straight sides are drawn afterwards
    // as lines.
    const Region outer = Region::Combine(ellipse(box), wedge, RGN_AND);
    if (pen.null) {
        FillRegionRop2(tg, outer, CurrentBrush(tg), dc->st.rop2);
        return TRUE;
    }
    const int w = pen.width;
    const RECT in{box.left + w, box.top + w, box.right - w, box.bottom - w};
    const Region inner = (in.left < in.right && in.top < in.bottom) ? Region::Combine(ellipse(in), wedge, RGN_AND)
                                                                     : Region{};
    DrawShape(tg, outer, inner);
    if (sweep < kTurn - 1e-9) {
        // The two radials, from the centre to the edge.
        const double rx = (box.right - box.left - 1) / 2.0, ry = (box.bottom - box.top - 1) / 2.0;
        for (double a : {a1, a2}) {
            const double ex = std::cos(a), ey = -std::sin(a);
            // The distance from the centre to the ellipse along the unit direction (ex, ey). With
            // rx 10, ry 5 and 45 degrees the sum is 0.005 + 0.02 = 0.025, so k is about 6.3.
            const double k = 1.0 / std::sqrt(ex * ex / (rx * rx) + ey * ey / (ry * ry));
            DrawLine(tg, pen, int(std::lround(tcx)), int(std::lround(tcy)), int(std::lround(tcx + k * ex)),
                     int(std::lround(tcy + k * ey)));
        }
    }
    return TRUE;
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    // There is no source bitmap in this call, so codes that read one are refused.
    if (RopUsesSource(rop)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Target t(dc.get());
    // Negative sizes extend left or up: x 10 with width -4 covers 6 to 10.
    RECT r = Normalized(x, y, x + width, y + height);
    OffsetRect(&r, t.ox, t.oy);
    PatRect(t, r, RealizeBrush(t, dc->st.brush.get(), true), rop);
    return TRUE;
}

namespace {
// Checks the arguments of a brush-on-rectangle call and hands `paint` the target, the
// rectangle in target coordinates and the brush; an empty rectangle paints nothing.
template <class Paint>
int PaintBrushRect(HDC hdc, const RECT* rect, HBRUSH brush, Paint paint) {
    auto dc = GetDc(hdc);
    if (!dc) return 0;
    auto b = LookupAs<BrushObj>(BrushArg(brush));
    if (!b || !rect) {
        if (!rect) SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    RECT r = *rect;
    // The rectangle is not normalized, so reversed edges count as empty. That is still reported as
    // success.
    if (r.left >= r.right || r.top >= r.bottom) return 1;
    Target t(dc.get());
    OffsetRect(&r, t.ox, t.oy);
    paint(t, r, b.get());
    return 1;
}
}  // namespace

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    return PaintBrushRect(hdc, rect, brush, [](Target& t, const RECT& r, const BrushObj* b) {
        PatRect(t, r, RealizeBrush(t, b, true), PATCOPY);
    });
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
    return PaintBrushRect(hdc, rect, brush, [](Target& t, const RECT& r, const BrushObj* b) {
        // The frame is one pixel thick and lies inside the rectangle. It is painted with the
        // brush, so the DC's pen and its rop2 have no effect.
        Region frame = Region::Combine(Region::FromRect(r.left, r.top, r.right, r.bottom),
                                       Region::FromRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1), RGN_DIFF);
        BrushPaint paint = RealizeBrush(t, b, true);
        for (const RECT& fr : frame.rects) PatRect(t, fr, paint, PATCOPY);
    });
}

namespace {
// The DC of a call that draws in a rectangle; null when either is missing.
std::shared_ptr<DcObj> DcForRect(HDC hdc, const RECT* rect) {
    auto dc = GetDc(hdc);
    if (dc && !rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return dc;
}
}  // namespace

BOOL InvertRect(HDC hdc, const RECT* rect) {
    auto dc = DcForRect(hdc, rect);
    if (!dc) return FALSE;
    Target t(dc.get());
    RECT r = *rect;
    OffsetRect(&r, t.ox, t.oy);
    // DSTINVERT reads no pattern, so a default brush is enough.
    PatRect(t, r, BrushPaint{}, DSTINVERT);
    return TRUE;
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
    auto dc = DcForRect(hdc, rect);
    if (!dc) return FALSE;
    RECT r = *rect;
    if (r.left >= r.right || r.top >= r.bottom) return TRUE;
    Target t(dc.get());
    OffsetRect(&r, t.ox, t.oy);
    // A one-pixel frame of every other pixel, inverted: drawing it twice restores the pixels.
    Region frame = Region::Combine(Region::FromRect(r.left, r.top, r.right, r.bottom),
                                   Region::FromRect(r.left + 1, r.top + 1, r.right - 1, r.bottom - 1), RGN_DIFF);
    for (const RECT& fr : frame.rects)
        t.clip.ForRect(fr, [&](const RECT& c) {
            // Which pixels are flipped depends on their position relative to the DC's origin, not
            // on where a clipped piece begins. Drawing again under a different clip therefore hits
            // the same pixels.
            for (int y = c.top; y < c.bottom; ++y)
                for (int x = c.left; x < c.right; ++x)
                    if (((x + y - t.dc->origin.x - t.dc->origin.y) & 1) == 0) t.Row(y)[x] ^= kRgbMask;
        });
    return TRUE;
}

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
    auto dc = DcForRect(hdc, rect);
    if (!dc) return FALSE;
    RECT r = *rect;
    // Works in DC coordinates, since FillRect adds the target offsets itself. Boxes with no area
    // are skipped before a brush is fetched.
    auto fill = [&](int l, int t, int rr, int b, int color) {
        RECT box{l, t, rr, b};
        if (l < rr && t < b) FillRect(hdc, &box, GetSysColorBrush(color));
    };
    // Each edge: the colours of its top-left and bottom-right lines.
    struct Pass {
        bool on;
        int tl, br;
    } passes[2];
    bool outerRaised = edge & BDR_RAISEDOUTER, outerSunken = edge & BDR_SUNKENOUTER;
    bool innerRaised = edge & BDR_RAISEDINNER, innerSunken = edge & BDR_SUNKENINNER;
    if (flags & BF_MONO) {
        passes[0] = {outerRaised || outerSunken, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME};
        passes[1] = {innerRaised || innerSunken, COLOR_WINDOW, COLOR_WINDOW};
    } else if (flags & BF_FLAT) {
        passes[0] = {outerRaised || outerSunken, COLOR_3DSHADOW, COLOR_3DSHADOW};
        passes[1] = {innerRaised || innerSunken, COLOR_3DFACE, COLOR_3DFACE};
    } else {
        // The outer ring is passes[0] and the inner one passes[1]. If both the raised and the
        // sunken bit of a ring are set, raised wins.
        passes[0] = outerRaised ? Pass{true, COLOR_3DLIGHT, COLOR_3DDKSHADOW}
                                : Pass{outerSunken, COLOR_3DSHADOW, COLOR_3DHILIGHT};
        passes[1] = innerRaised ? Pass{true, COLOR_3DHILIGHT, COLOR_3DSHADOW}
                                : Pass{innerSunken, COLOR_3DDKSHADOW, COLOR_3DLIGHT};
    }
    for (const Pass& p : passes) {
        if (!p.on) continue;
        if (flags & BF_TOP) fill(r.left, r.top, r.right, r.top + 1, p.tl);
        if (flags & BF_LEFT) fill(r.left, r.top, r.left + 1, r.bottom, p.tl);
        // Bottom and right come after top and left, so they own the corner pixels they share with
        // them.
        if (flags & BF_BOTTOM) fill(r.left, r.bottom - 1, r.right, r.bottom, p.br);
        if (flags & BF_RIGHT) fill(r.right - 1, r.top, r.right, r.bottom, p.br);
        // Only sides that were drawn move inwards, so the next ring lies directly inside. With all
        // four sides and both rings, 0,0,20,20 shrinks to 2,2,18,18; that remainder is what
        // BF_MIDDLE fills and BF_ADJUST hands back.
        if (flags & BF_LEFT) r.left++;
        if (flags & BF_TOP) r.top++;
        if (flags & BF_RIGHT) r.right--;
        if (flags & BF_BOTTOM) r.bottom--;
    }
    if (flags & BF_MIDDLE) fill(r.left, r.top, r.right, r.bottom, (flags & (BF_MONO | BF_FLAT)) ? COLOR_WINDOW : COLOR_3DFACE);
    if (flags & BF_ADJUST) *rect = r;
    return TRUE;
}

namespace {

BOOL PaintRegion(HDC hdc, HRGN region, const BrushObj* brush, DWORD rop) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    auto r = LookupAs<RegionObj>(region);
    if (!r) return FALSE;
    Target t(dc.get());
    // Offset moves a region in place, so a copy is shifted and the caller's region object stays as
    // it was.
    Region rgn = r->rgn;
    rgn.Offset(t.ox, t.oy);
    BrushPaint paint = RealizeBrush(t, brush, true);
    for (const RECT& rc : rgn.rects) PatRect(t, rc, paint, rop);
    return TRUE;
}

}  // namespace

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
    // The handle is looked up directly, so unlike FillRect this call does not accept a system
    // colour index + 1.
    auto b = LookupAs<BrushObj>(brush);
    if (!b) return FALSE;
    return PaintRegion(dc, region, b.get(), PATCOPY);
}

BOOL PaintRgn(HDC hdc, HRGN region) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    return PaintRegion(hdc, region, dc->st.brush.get(), PATCOPY);
}

BOOL InvertRgn(HDC dc, HRGN region) { return PaintRegion(dc, region, nullptr, DSTINVERT); }

BOOL FrameRgn(HDC hdc, HRGN region, HBRUSH brush, int width, int height) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    auto r = LookupAs<RegionObj>(region);
    auto b = LookupAs<BrushObj>(brush);
    if (!r || !b) return FALSE;
    // The frame: the region less the part that stays inside when moved by the frame size
    // in each direction.
    Region inner = r->rgn;
    const int moves[4][2] = {{width, 0}, {-width, 0}, {0, height}, {0, -height}};
    // For a 10 x 10 square with width 2 and height 1, the sideways moves leave columns 2 to 8 and
    // the vertical ones rows 1 to 9, ends excluded. The frame is then 2 pixels wide at the sides
    // and 1 at top and bottom.
    for (auto& m : moves) {
        Region moved = r->rgn;
        moved.Offset(m[0], m[1]);
        inner = Region::Combine(inner, moved, RGN_AND);
    }
    Region frame = Region::Combine(r->rgn, inner, RGN_DIFF);
    Target t(dc.get());
    frame.Offset(t.ox, t.oy);
    BrushPaint paint = RealizeBrush(t, b.get(), true);
    for (const RECT& rc : frame.rects) PatRect(t, rc, paint, PATCOPY);
    return TRUE;
}
