// Regions as bands of rectangles, and the region and clipping calls.
#include <cmath>

#include "platform/gui/gdi/gdi_internal.h"

namespace plat::gdi {

namespace {

using Spans = std::vector<std::pair<int, int>>;

// The spans of the band that covers row y (empty when none does).
void SpansAt(const Region& r, int y, Spans& out) {
    out.clear();
    size_t i = r.FirstBelow(y);
    for (; i < r.rects.size() && r.rects[i].top <= y; ++i) out.emplace_back(r.rects[i].left, r.rects[i].right);
}

bool Apply(int mode, bool a, bool b) {
    switch (mode) {
        case RGN_AND: return a && b;
        case RGN_OR: return a || b;
        case RGN_XOR: return a != b;
        case RGN_DIFF: return a && !b;
        default: return a;
    }
}

void CombineSpans(const Spans& a, const Spans& b, int mode, Spans& out) {
    out.clear();
    std::vector<int> xs;
    xs.reserve((a.size() + b.size()) * 2);
    for (auto& s : a) xs.push_back(s.first), xs.push_back(s.second);
    for (auto& s : b) xs.push_back(s.first), xs.push_back(s.second);
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    size_t ia = 0, ib = 0;
    for (size_t k = 0; k + 1 < xs.size(); ++k) {
        int x0 = xs[k], x1 = xs[k + 1];
        while (ia < a.size() && a[ia].second <= x0) ++ia;
        while (ib < b.size() && b[ib].second <= x0) ++ib;
        bool inA = ia < a.size() && a[ia].first <= x0;
        bool inB = ib < b.size() && b[ib].first <= x0;
        if (!Apply(mode, inA, inB)) continue;
        if (!out.empty() && out.back().second == x0)
            out.back().second = x1;
        else
            out.emplace_back(x0, x1);
    }
}

// Appends a band, merging it into the band above when that one ends here with the same spans.
struct Builder {
    Region r;
    size_t lastStart = 0;
    size_t lastCount = 0;
    int lastBottom = INT32_MIN;
    void Add(int y0, int y1, const Spans& spans) {
        if (spans.empty()) return;
        if (lastCount == spans.size() && lastBottom == y0) {
            bool same = true;
            for (size_t i = 0; i < spans.size() && same; ++i)
                same = r.rects[lastStart + i].left == spans[i].first && r.rects[lastStart + i].right == spans[i].second;
            if (same) {
                for (size_t i = 0; i < spans.size(); ++i) r.rects[lastStart + i].bottom = y1;
                lastBottom = y1;
                return;
            }
        }
        lastStart = r.rects.size();
        lastCount = spans.size();
        lastBottom = y1;
        for (auto& s : spans) r.rects.push_back(RECT{s.first, y0, s.second, y1});
    }
};

}  // namespace

size_t Region::FirstBelow(int y) const {
    auto it = std::upper_bound(rects.begin(), rects.end(), y, [](int v, const RECT& r) { return v < r.bottom; });
    return static_cast<size_t>(it - rects.begin());
}

Region Region::FromRect(int l, int t, int r, int b) {
    Region out;
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    if (l < r && t < b) out.rects.push_back(RECT{l, t, r, b});
    return out;
}

Region Region::FromRows(int top, const std::vector<std::pair<int, int>>& rows) {
    Builder b;
    Spans one(1);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].first >= rows[i].second) continue;
        one[0] = rows[i];
        b.Add(top + static_cast<int>(i), top + static_cast<int>(i) + 1, one);
    }
    return std::move(b.r);
}

Region Region::Combine(const Region& a, const Region& b, int mode) {
    if (mode == RGN_COPY) return a;
    std::vector<int> ys;
    for (auto& r : a.rects) ys.push_back(r.top), ys.push_back(r.bottom);
    for (auto& r : b.rects) ys.push_back(r.top), ys.push_back(r.bottom);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    Builder out;
    Spans sa, sb, so;
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        SpansAt(a, ys[k], sa);
        SpansAt(b, ys[k], sb);
        CombineSpans(sa, sb, mode, so);
        out.Add(ys[k], ys[k + 1], so);
    }
    return std::move(out.r);
}

void Region::Offset(int dx, int dy) {
    for (auto& r : rects) r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
}

RECT Region::Box() const {
    if (rects.empty()) return RECT{0, 0, 0, 0};
    RECT box = rects.front();
    for (auto& r : rects) {
        box.left = std::min(box.left, r.left);
        box.right = std::max(box.right, r.right);
    }
    box.bottom = rects.back().bottom;
    return box;
}

bool Region::Contains(int x, int y) const {
    bool in = false;
    ForSpan(y, x, x + 1, [&](int, int) { in = true; });
    return in;
}

bool Region::Intersects(const RECT& r) const {
    bool any = false;
    ForRect(r, [&](const RECT&) { any = true; });
    return any;
}

std::vector<std::pair<int, int>> RoundRectRows(int l, int t, int r, int b, int ew, int eh) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    std::vector<std::pair<int, int>> rows;
    int w = r - l, h = b - t;
    if (w <= 0 || h <= 0) return rows;
    ew = std::min(std::abs(ew), w);
    eh = std::min(std::abs(eh), h);
    double rx = ew / 2.0, ry = eh / 2.0;
    rows.resize(h);
    for (int i = 0; i < h; ++i) {
        double yc = t + i + 0.5;
        double dy = 0;
        if (yc < t + ry)
            dy = (t + ry) - yc;
        else if (yc > b - ry)
            dy = yc - (b - ry);
        int x0 = l, x1 = r;
        if (dy > 0 && ry > 0 && rx > 0) {
            double q = 1.0 - (dy / ry) * (dy / ry);
            if (q < 0) q = 0;
            double dx = rx * std::sqrt(q);
            x0 = static_cast<int>(std::ceil(l + rx - dx - 0.5));
            x1 = static_cast<int>(std::floor(r - rx + dx - 0.5)) + 1;
            if (x0 < l) x0 = l;
            if (x1 > r) x1 = r;
        }
        rows[i] = {x0, x1};
    }
    return rows;
}

Region PolygonRegion(const POINT* pts, const int* counts, int polygons, int fillMode) {
    struct Edge {
        double x0, y0, x1, y1;
        int dir;
    };
    std::vector<Edge> edges;
    int top = INT32_MAX, bottom = INT32_MIN;
    const POINT* p = pts;
    for (int k = 0; k < polygons; ++k) {
        int n = counts[k];
        for (int i = 0; i < n; ++i) {
            POINT a = p[i], b = p[(i + 1) % n];
            top = std::min<int>(top, a.y);
            bottom = std::max<int>(bottom, a.y);
            if (a.y == b.y) continue;
            if (a.y < b.y)
                edges.push_back({double(a.x), double(a.y), double(b.x), double(b.y), 1});
            else
                edges.push_back({double(b.x), double(b.y), double(a.x), double(a.y), -1});
        }
        p += n;
    }
    Builder out;
    if (edges.empty()) return Region{};
    std::vector<std::pair<double, int>> xs;
    Spans spans;
    for (int y = top; y < bottom; ++y) {
        double yc = y + 0.5;
        xs.clear();
        for (auto& e : edges)
            if (yc >= e.y0 && yc < e.y1) xs.emplace_back(e.x0 + (yc - e.y0) * (e.x1 - e.x0) / (e.y1 - e.y0), e.dir);
        std::sort(xs.begin(), xs.end());
        spans.clear();
        int wind = 0;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            wind += fillMode == WINDING ? xs[i].second : 1;
            bool inside = fillMode == WINDING ? wind != 0 : (wind & 1) != 0;
            if (!inside) continue;
            int a = static_cast<int>(std::ceil(xs[i].first - 0.5));
            int b = static_cast<int>(std::ceil(xs[i + 1].first - 0.5));
            if (a >= b) continue;
            if (!spans.empty() && spans.back().second >= a)
                spans.back().second = std::max(spans.back().second, b);
            else
                spans.emplace_back(a, b);
        }
        out.Add(y, y + 1, spans);
    }
    return std::move(out.r);
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

HRGN NewRegion(Region r) {
    auto obj = std::make_shared<RegionObj>();
    obj->rgn = std::move(r);
    return static_cast<HRGN>(Insert(obj));
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) { return NewRegion(Region::FromRect(left, top, right, bottom)); }

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ew, int eh) {
    return NewRegion(Region::FromRows(std::min(top, bottom), RoundRectRows(left, top, right, bottom, ew, eh)));
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    return CreateRoundRectRgn(left, top, right, bottom, std::abs(right - left), std::abs(bottom - top));
}

HRGN CreateEllipticRgnIndirect(const RECT* rect) {
    if (!rect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return CreateEllipticRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
    if (!points || count < 2 || (fillMode != ALTERNATE && fillMode != WINDING)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return NewRegion(PolygonRegion(points, &count, 1, fillMode));
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
    auto d = LookupAs<RegionObj>(dest);
    auto a = LookupAs<RegionObj>(src1);
    if (!d || !a) return ERROR;
    if (mode < RGN_AND || mode > RGN_COPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    if (mode == RGN_COPY) {
        d->rgn = a->rgn;
        return d->rgn.Type();
    }
    auto b = LookupAs<RegionObj>(src2);
    if (!b) return ERROR;
    d->rgn = Region::Combine(a->rgn, b->rgn, mode);
    return d->rgn.Type();
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    auto r = LookupAs<RegionObj>(region);
    if (!r) return FALSE;
    r->rgn = Region::FromRect(left, top, right, bottom);
    return TRUE;
}

int OffsetRgn(HRGN region, int dx, int dy) {
    auto r = LookupAs<RegionObj>(region);
    if (!r) return ERROR;
    r->rgn.Offset(dx, dy);
    return r->rgn.Type();
}

BOOL PtInRegion(HRGN region, int x, int y) {
    auto r = LookupAs<RegionObj>(region);
    return r && r->rgn.Contains(x, y);
}

BOOL RectInRegion(HRGN region, const RECT* rect) {
    auto r = LookupAs<RegionObj>(region);
    if (!r || !rect) return FALSE;
    RECT n{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom), std::max(rect->left, rect->right),
           std::max(rect->top, rect->bottom)};
    return r->rgn.Intersects(n);
}

BOOL EqualRgn(HRGN a, HRGN b) {
    auto ra = LookupAs<RegionObj>(a);
    auto rb = LookupAs<RegionObj>(b);
    if (!ra || !rb) return ERROR;
    const auto& x = ra->rgn.rects;
    const auto& y = rb->rgn.rects;
    if (x.size() != y.size()) return FALSE;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i].left != y[i].left || x[i].top != y[i].top || x[i].right != y[i].right || x[i].bottom != y[i].bottom)
            return FALSE;
    return TRUE;
}

int GetRgnBox(HRGN region, LPRECT box) {
    auto r = LookupAs<RegionObj>(region);
    if (!r || !box) return ERROR;
    *box = r->rgn.Box();
    return r->rgn.Type();
}

// ---- Clipping ----------------------------------------------------------------------------

namespace {

int ClipResult(const DcObj& dc) {
    if (!dc.st.hasClip) return SIMPLEREGION;
    RECT d = dc.DeviceRect();
    return Region::Combine(dc.st.clip, Region::FromRect(d.left, d.top, d.right, d.bottom), RGN_AND).Type();
}

// The current clip, or the whole device when there is none.
Region CurrentClip(const DcObj& dc) {
    if (dc.st.hasClip) return dc.st.clip;
    RECT d = dc.DeviceRect();
    return Region::FromRect(d.left, d.top, d.right, d.bottom);
}

}  // namespace

int ExtSelectClipRgn(HDC hdc, HRGN region, int mode) {
    auto dc = GetDc(hdc);
    if (!dc) return ERROR;
    if (mode < RGN_AND || mode > RGN_COPY) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    if (!region) {
        if (mode != RGN_COPY) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return ERROR;
        }
        dc->st.hasClip = false;
        dc->st.clip = Region{};
        return SIMPLEREGION;
    }
    auto r = LookupAs<RegionObj>(region);
    if (!r) return ERROR;
    if (mode == RGN_COPY)
        dc->st.clip = r->rgn;
    else
        dc->st.clip = Region::Combine(CurrentClip(*dc), r->rgn, mode);
    dc->st.hasClip = true;
    return ClipResult(*dc);
}

int SelectClipRgn(HDC dc, HRGN region) { return ExtSelectClipRgn(dc, region, RGN_COPY); }

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = GetDc(hdc);
    if (!dc) return ERROR;
    Region r = Region::FromRect(left + dc->DevX(), top + dc->DevY(), right + dc->DevX(), bottom + dc->DevY());
    dc->st.clip = Region::Combine(CurrentClip(*dc), r, RGN_AND);
    dc->st.hasClip = true;
    return ClipResult(*dc);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    auto dc = GetDc(hdc);
    if (!dc) return ERROR;
    Region r = Region::FromRect(left + dc->DevX(), top + dc->DevY(), right + dc->DevX(), bottom + dc->DevY());
    dc->st.clip = Region::Combine(CurrentClip(*dc), r, RGN_DIFF);
    dc->st.hasClip = true;
    return ClipResult(*dc);
}

int OffsetClipRgn(HDC hdc, int dx, int dy) {
    auto dc = GetDc(hdc);
    if (!dc) return ERROR;
    if (!dc->st.hasClip) return SIMPLEREGION;
    dc->st.clip.Offset(dx, dy);
    return ClipResult(*dc);
}

int GetClipBox(HDC hdc, LPRECT rect) {
    auto dc = GetDc(hdc);
    if (!dc || !rect) {
        if (dc) SetLastError(ERROR_INVALID_PARAMETER);
        return ERROR;
    }
    Region eff = dc->EffectiveClip();
    eff.Offset(-dc->origin.x - dc->DevX(), -dc->origin.y - dc->DevY());
    *rect = eff.Box();
    return eff.Type();
}

int GetClipRgn(HDC hdc, HRGN region) {
    auto dc = GetDc(hdc);
    if (!dc) return -1;
    auto r = LookupAs<RegionObj>(region);
    if (!r) return -1;
    if (!dc->st.hasClip) return 0;
    r->rgn = dc->st.clip;
    return 1;
}

BOOL PtVisible(HDC hdc, int x, int y) {
    auto dc = GetDc(hdc);
    if (!dc) return FALSE;
    return dc->EffectiveClip().Contains(x + dc->DevX() + dc->origin.x, y + dc->DevY() + dc->origin.y);
}

BOOL RectVisible(HDC hdc, const RECT* rect) {
    auto dc = GetDc(hdc);
    if (!dc || !rect) return FALSE;
    int dx = dc->DevX() + dc->origin.x, dy = dc->DevY() + dc->origin.y;
    RECT r{std::min(rect->left, rect->right) + dx, std::min(rect->top, rect->bottom) + dy,
           std::max(rect->left, rect->right) + dx, std::max(rect->top, rect->bottom) + dy};
    return dc->EffectiveClip().Intersects(r);
}
