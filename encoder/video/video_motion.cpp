// Motion estimation: for every macroblock the choice between intra, forward, backward and
// interpolated prediction with its vectors, the five whole-sample searches on the source
// pictures and the half-sample refinement on the reconstructed references.
#include <algorithm>
#include <atomic>
#include <climits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoder/common/engine_state.h"
#include "encoder/common/work_pool.h"
#include "encoder/video/video_engine.h"

namespace mpegenc {

namespace {

constexpr int kIntraFloor = 2304;  // squared error of an average difference of 3 over 256 samples
// Widest quarter-level window whose costs are taken in groups and kept as keys (wider ones
// go one by one through keep).
constexpr int kQuarterColumns = 64;

// The search window of one macroblock, both ends inclusive.
struct Window {
    int left, right, top, bottom;
    bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

Window WindowOf(int x0, int y0, int rx, int ry, int width, int height) {
    return {std::max(x0 - rx, 0), std::min(x0 + rx, width - 16), std::max(y0 - ry, 0), std::min(y0 + ry, height - 16)};
}

// Best-so-far of the simple searches: a later candidate wins only with a smaller SAD.
struct Tracker {
    const uint8_t* ref;
    const uint8_t* cur;
    int stride, rows;
    int best, bx, by;
    bool Try(int x, int y) {
        const int s = sad_16(ref + static_cast<long>(y) * stride + x, cur, stride, rows);
        if (s < best) {
            best = s;
            bx = x;
            by = y;
            return true;
        }
        return false;
    }
};

Tracker StartAt(const uint8_t* ref, const uint8_t* cur, int stride, int rows, int x0, int y0) {
    Tracker t{ref, cur, stride, rows, 0, x0, y0};
    t.best = sad_16(ref + static_cast<long>(y0) * stride + x0, cur, stride, rows);
    return t;
}

inline int Sq(int v) { return v * v; }

// The best position of a level by SAD, then by distance from the centre (cx, cy), then the
// first offered: SAD and distance as one 64-bit key compared strictly, the winner's position
// taken without a branch.
struct BestPosition {
    uint64_t key;
    int x, y;
    int cx, cy;
    void Offer(int px, int py, int sad) {
        const uint64_t k = static_cast<uint64_t>(static_cast<uint32_t>(sad)) << 32 |
                           static_cast<uint32_t>(Sq(px - cx) + Sq(py - cy));
        const bool better = k < key;
        key = better ? k : key;
        x = better ? px : x;
        y = better ? py : y;
    }
    // Offer of the nine positions (px + k % 3 - 1, py + k / 3 - 1) with the SADs sads[k], in
    // the order k = 0..8: the keys are made independently and reduced pairwise, an earlier
    // position kept on equal keys, so that only their winner meets the running best (the
    // same winner as nine Offers in turn, without their chain of dependent compares).
    void OfferNine(int px, int py, const int sads[9]) {
        const int dx = px - cx, dy = py - cy;
        const uint32_t col[3] = {static_cast<uint32_t>(Sq(dx - 1)), static_cast<uint32_t>(Sq(dx)),
                                 static_cast<uint32_t>(Sq(dx + 1))};
        const uint32_t row[3] = {static_cast<uint32_t>(Sq(dy - 1)), static_cast<uint32_t>(Sq(dy)),
                                 static_cast<uint32_t>(Sq(dy + 1))};
        uint64_t k[9];
        for (int i = 0; i < 9; ++i)
            k[i] = static_cast<uint64_t>(static_cast<uint32_t>(sads[i])) << 32 | (col[i % 3] + row[i / 3]);
        int at[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
        // Each step keeps the earlier of two neighbouring runs' winners unless the later is
        // strictly smaller.
        auto pick = [&](int a, int b) {
            const bool later = k[b] < k[a];
            k[a] = later ? k[b] : k[a];
            at[a] = later ? at[b] : at[a];
        };
        pick(0, 1);
        pick(2, 3);
        pick(4, 5);
        pick(6, 7);
        pick(0, 2);
        pick(4, 6);
        pick(0, 4);
        pick(0, 8);
        const bool better = k[0] < key;
        key = better ? k[0] : key;
        x = better ? px + at[0] % 3 - 1 : x;
        y = better ? py + at[0] / 3 - 1 : y;
    }
};

// The quarter-level costs (sad << 16) + colSq[k] + rowSq of count (8 or 16) positions in c,
// and a bit k set for each under limit. A SAD of at most 16 x 255 shifted by 16 plus the
// squared distances stays far below 2^31.
unsigned CostsUnder(const int* sads, const int* colSq, int rowSq, int limit, int count, int* c) {
    unsigned under = 0;
#if defined(__SSE2__)
    const __m128i add = _mm_set1_epi32(rowSq), lim = _mm_set1_epi32(limit);
    // count is 8 or 16; the second bound says so to the optimiser, which unrolls the loop.
    for (int k = 0; k < count && k < 16; k += 4) {
        const __m128i v = _mm_add_epi32(
            _mm_add_epi32(_mm_slli_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(sads + k)), 16),
                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(colSq + k))),
            add);
        _mm_store_si128(reinterpret_cast<__m128i*>(c + k), v);
        under |= static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(v, lim)))) << k;
    }
#else
    for (int k = 0; k < count && k < 16; ++k) {
        c[k] = (sads[k] << 16) + colSq[k] + rowSq;
        under |= static_cast<unsigned>(c[k] < limit) << k;
    }
#endif
    return under;
}

}  // namespace

void search_spiral(const uint8_t* ref, const uint8_t* cur, int stride, int x0, int y0, int rx, int ry, int rows,
                   int width, int height, int, int* x, int* y) {
    const Window w = WindowOf(x0, y0, rx, ry, width, height);
    Tracker t = StartAt(ref, cur, stride, rows, x0, y0);
    const int rings = std::max(rx, ry);
    for (int k = 1; k <= rings; ++k) {
        auto visit = [&](int px, int py) {
            if (w.Contains(px, py)) t.Try(px, py);
        };
        for (int px = x0 - k; px <= x0 + k - 1; ++px) visit(px, y0 - k);
        for (int py = y0 - k; py <= y0 + k - 1; ++py) visit(x0 + k, py);
        for (int px = x0 + k; px >= x0 - k + 1; --px) visit(px, y0 + k);
        for (int py = y0 + k; py >= y0 - k + 1; --py) visit(x0 - k, py);
    }
    *x = t.bx;
    *y = t.by;
}

void search_cross(const uint8_t* ref, const uint8_t* cur, int stride, int x0, int y0, int rx, int ry, int rows,
                  int width, int height, int, int* x, int* y) {
    const Window w = WindowOf(x0, y0, rx, ry, width, height);
    Tracker t = StartAt(ref, cur, stride, rows, x0, y0);
    int s = (std::max(rx, ry) + 1) >> 1;
    int cx = x0, cy = y0;
    while (s > 0) {
        if (cx - s >= w.left) t.Try(cx - s, cy);
        if (cx + s <= w.right) t.Try(cx + s, cy);
        const int bx = t.bx;
        if (w.Contains(bx, cy - s)) t.Try(bx, cy - s);
        if (w.Contains(bx, cy + s)) t.Try(bx, cy + s);
        if (s == 1) break;
        cx = t.bx;
        cy = t.by;
        s = (s + 1) >> 1;
    }
    *x = t.bx;
    *y = t.by;
}

void search_alternating(const uint8_t* ref, const uint8_t* cur, int stride, int x0, int y0, int rx, int ry,
                        int rows, int width, int height, int, int* x, int* y) {
    const Window w = WindowOf(x0, y0, rx, ry, width, height);
    Tracker t = StartAt(ref, cur, stride, rows, x0, y0);
    int s = (std::max(rx, ry) + 1) / 2;
    int cx = x0, cy = y0;
    while (s >= 1 && t.best != 0) {
        bool moved = false;
        for (int px : {cx - s, cx + s})
            if (w.Contains(px, cy) && t.Try(px, cy)) {
                moved = true;
                if (t.best == 0) break;
            }
        if (t.best == 0) break;
        const int bx = t.bx;
        for (int py : {cy - s, cy + s})
            if (w.Contains(bx, py) && t.Try(bx, py)) {
                moved = true;
                if (t.best == 0) break;
            }
        if (t.best == 0 || s == 1) break;
        if (!moved) s = (s + 1) / 2;
        cx = t.bx;
        cy = t.by;
    }
    *x = t.bx;
    *y = t.by;
}

void search_diagonal(const uint8_t* ref, const uint8_t* cur, int stride, int x0, int y0, int rx, int ry, int rows,
                     int width, int height, int, int* x, int* y) {
    const Window w = WindowOf(x0, y0, rx, ry, width, height);
    Tracker t = StartAt(ref, cur, stride, rows, x0, y0);
    int s = (std::max(rx, ry) + 1) >> 1;
    while (s > 0) {
        const int cx = t.bx, cy = t.by;
        for (int py : {cy - s, cy + s})
            for (int px : {cx - s, cx + s})
                if (w.Contains(px, py)) t.Try(px, py);
        if (s == 1) break;
        --s;
    }
    *x = t.bx;
    *y = t.by;
}

int quarter_best_plain(const QuarterWindow& w, int cand[3][2]) {
    const uint8_t* refQuarter = w.ref;
    const uint8_t* cq = w.cur;
    const int qw = w.stride, qx0 = w.cx, qy0 = w.cy;
    const int ql = w.left, qr = w.right, qt = w.top, qb = w.bottom;
    long long cost[3] = {LLONG_MAX, LLONG_MAX, LLONG_MAX};
    for (int c = 0; c < 3; ++c) cand[c][0] = cand[c][1] = 0;
    int found = 0;
    auto keepCost = [&](int px, int py, long long c) {
        if (c >= cost[2]) return;  // most positions: nothing to change
        if (c < cost[0]) {
            cost[2] = cost[1]; cand[2][0] = cand[1][0]; cand[2][1] = cand[1][1];
            cost[1] = cost[0]; cand[1][0] = cand[0][0]; cand[1][1] = cand[0][1];
            cost[0] = c; cand[0][0] = px; cand[0][1] = py;
        } else if (c < cost[1]) {
            cost[2] = cost[1]; cand[2][0] = cand[1][0]; cand[2][1] = cand[1][1];
            cost[1] = c; cand[1][0] = px; cand[1][1] = py;
        } else {
            cost[2] = c; cand[2][0] = px; cand[2][1] = py;
        }
    };
    auto keep = [&](int px, int py, int sad) {
        ++found;
        keepCost(px, py, (static_cast<long long>(sad) << 16) + Sq(px - qx0) + Sq(py - qy0));
    };
    // The horizontal distance terms of the window's columns, sixteen more for the groups' tails.
    int colSq[kQuarterColumns + 16];
    const bool grouped = qr - ql + 1 <= kQuarterColumns && qb - qt + 1 <= 4096;
    // In the grouped form the three best are kept as keys cost << 24 | row << 12 | column
    // (relative to the window): the order of the keys is that of the costs and, at equal
    // cost, that of the visits (rows down, columns right), so the three smallest keys are
    // the three that keep would hold, found by minima and maxima instead of branches.
    uint64_t top[3] = {UINT64_MAX, UINT64_MAX, UINT64_MAX};
    auto insertKey = [&](uint64_t k) {
        // Each place keeps the smaller of itself and k and passes the larger on, through
        // masks: the compiler's own minima became branches that the random costs defeat.
        for (uint64_t& t : top) {
            const uint64_t swap = (t ^ k) & (0 - static_cast<uint64_t>(k < t));
            t ^= swap;
            k ^= swap;
        }
    };
    auto keyOf = [&](int px, int py, int c) {
        return static_cast<uint64_t>(c) << 24 | static_cast<uint64_t>(py - qt) << 12 | static_cast<uint64_t>(px - ql);
    };
    if (grouped)
        for (int k = 0; k < qr - ql + 1 + 16; ++k) colSq[k] = Sq(ql + k - qx0);
    for (int py = qt; py <= qb; ++py) {
        const uint8_t* row = refQuarter + static_cast<long>(py) * qw;
        int px = ql;
        if (grouped) {
            // Sixteen or eight positions at a time while their row reads (24 or 16 bytes) stay
            // inside the row, their costs at once; only the positions under the third best at
            // the group's start are inserted, in the visiting order: the others could not
            // change anything, as the third best only falls.
            const int rowSq = Sq(py - qy0);
            while (px <= qr && px + 15 < qw) {
                alignas(16) int sads[16], c[16];
                const bool wide = qr - px + 1 > 8 && px + 23 < qw;
                const int span = wide ? 16 : 8, n = std::min(span, qr - px + 1);
                if (wide)
                    sad_4_sixteen(row + px, cq, qw, sads);
                else
                    sad_4_eight(row + px, cq, qw, sads);
                const int limit = static_cast<int>(std::min<uint64_t>(top[2] >> 24, INT_MAX));
                unsigned under = CostsUnder(sads, colSq + (px - ql), rowSq, limit, span, c) & ((1u << n) - 1);
                found += n;
                for (; under; under &= under - 1) {
                    const int k = __builtin_ctz(under);
                    insertKey(keyOf(px + k, py, c[k]));
                }
                px += span;
            }
        }
        // Up to eight positions at a time while their 16-byte row reads stay inside the row.
        // No cost of a group can beat the third best when its smallest SAD alone does not,
        // as the distance term only adds: such a group changes nothing but the count.
        for (; px <= qr && px + 15 < qw; px += 8) {
            int sads[8];
            const int n = std::min(8, qr - px + 1);
            int least = sad_4_eight(row + px, cq, qw, sads);
            if (n < 8) least = *std::min_element(sads, sads + n);
            if ((static_cast<long long>(least) << 16) >= cost[2]) {
                found += n;
                continue;
            }
            for (int k = 0; k < n; ++k) keep(px + k, py, sads[k]);
        }
        for (; px <= qr; px += 5) {
            int sads[5];
            if (px + 7 < qw) {
                sad_4_five(row + px, cq, qw, 4, sads);
            } else {
                // The five-wide kernel would read past the end of the last rows.
                for (int k = 0; k < 5 && px + k <= qr; ++k) {
                    int s = 0;
                    for (int i = 0; i < 4; ++i)
                        for (int j = 0; j < 4; ++j) s += std::abs(cq[i * qw + j] - row[i * qw + px + k + j]);
                    sads[k] = s;
                }
            }
            for (int k = 0; k < 5 && px + k <= qr; ++k) {
                if (grouped) {
                    ++found;
                    insertKey(keyOf(px + k, py, (sads[k] << 16) + Sq(px + k - qx0) + Sq(py - qy0)));
                } else {
                    keep(px + k, py, sads[k]);
                }
            }
        }
    }
    if (grouped)
        for (int c = 0; c < 3; ++c)
            if (top[c] != UINT64_MAX) {
                cand[c][0] = ql + static_cast<int>(top[c] & 0xFFF);
                cand[c][1] = qt + static_cast<int>((top[c] >> 12) & 0xFFF);
            }
    return found;
}

void search_pyramid(const uint8_t* ref, const uint8_t* cur, int stride, int x0, int y0, int rx, int ry, int rows,
                    int width, int height, int direction, int* x, int* y) {
    VideoEngineState& e = video_engine();
    const int64_t refDisplay = direction ? e.prev_anchor : e.latest_anchor;
    const int refSlot = direction ? 1 : 2;
    const uint8_t* curHalf = e.search_planes_set ? e.search_planes[0][0] : ring_plane(e.display, 3);
    const uint8_t* curQuarter = e.search_planes_set ? e.search_planes[0][1] : ring_plane(e.display, 4);
    const uint8_t* refHalf = e.search_planes_set ? e.search_planes[refSlot][0] : ring_plane(refDisplay, 3);
    const uint8_t* refQuarter = e.search_planes_set ? e.search_planes[refSlot][1] : ring_plane(refDisplay, 4);
    if (!curHalf || !curQuarter || !refHalf || !refQuarter || !e.mbs) {
        // The decimated pictures are only kept for the look-ahead span; without them the
        // logarithmic search stands in.
        search_cross(ref, cur, stride, x0, y0, rx, ry, rows, width, height, direction, x, y);
        return;
    }
    // 1-2. The window from the neighbours' vectors, cut to the search range.
    int wl = x0 - rx, wr = x0 + rx, wt = y0 - ry, wb = y0 + ry;
    if (x0 > 0 && y0 > 0 && x0 < width - 16) {
        const int mbw = width / 16;
        const int k = (y0 / 16) * mbw + x0 / 16;
        const MacroblockRecord* nb[3] = {&e.mbs[k - mbw], &e.mbs[k - mbw + 1], &e.mbs[k - 1]};
        int vx[3], vy[3];
        for (int i = 0; i < 3; ++i) {
            const int* v = direction ? nb[i]->forward : nb[i]->backward;
            vx[i] = v[0] >> 1;
            vy[i] = v[1] >> 1;
        }
        bool agree = true;
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j)
                if (std::abs(vx[i] - vx[j]) > 16 || std::abs(vy[i] - vy[j]) > 16) agree = false;
        if (agree) {
            const int mx = (vx[0] + vx[1] + vx[2]) / 3, my = (vy[0] + vy[1] + vy[2]) / 3;
            wl = x0 + mx - 8;
            wr = x0 + mx + 8;
            wt = y0 + my - 8;
            wb = y0 + my + 8;
        } else {
            wl = x0 + std::min({vx[0], vx[1], vx[2]}) - 8;
            wr = x0 + std::max({vx[0], vx[1], vx[2]}) + 8;
            wt = y0 + std::min({vy[0], vy[1], vy[2]}) - 8;
            wb = y0 + std::max({vy[0], vy[1], vy[2]}) + 8;
        }
        wl = std::clamp(wl, x0 - rx, x0 + rx);
        wr = std::clamp(wr, x0 - rx, x0 + rx);
        wt = std::clamp(wt, y0 - ry, y0 + ry);
        wb = std::clamp(wb, y0 - ry, y0 + ry);
    }
    // 3. Quarter level: every position of the window, the three lowest costs kept.
    const int qw = width / 4, qh = height / 4;
    const int qx0 = x0 / 4, qy0 = y0 / 4;
    const int qrMax = qw - 4, qbMax = qh - 4;
    int ql = std::max(wl >> 2, 0), qr = std::min(wr >> 2, qrMax);
    int qt = std::max(wt >> 2, 0), qb = std::min(wb >> 2, qbMax);
    // A window pushed wholly past a picture edge keeps the edge's positions.
    ql = std::min(ql, qrMax);
    qr = std::max(qr, 0);
    qt = std::min(qt, qbMax);
    qb = std::max(qb, 0);
    int cand[3][2] = {};
    const int found = quarter_best(QuarterWindow{refQuarter, curQuarter + static_cast<long>(qy0) * qw + qx0, qw, ql, qr,
                                                 qt, qb, qx0, qy0},
                                   cand);
    // 4. Half level: 3 x 3 around each candidate, in the order best, second, third.
    const int hw = width / 2, hh = height / 2;
    const int hx0 = x0 / 2, hy0 = y0 / 2;
    const int hl = std::min(std::max((x0 - rx) >> 1, 0), hw - 8), hr = std::max(std::min((x0 + rx) >> 1, hw - 8), 0);
    const int ht = std::min(std::max((y0 - ry) >> 1, 0), hh - 8), hb = std::max(std::min((y0 + ry) >> 1, hh - 8), 0);
    const uint8_t* ch = curHalf + static_cast<long>(hy0) * hw + hx0;
    BestPosition bestHalf{UINT64_MAX, std::clamp(hx0, hl, hr), std::clamp(hy0, ht, hb), hx0, hy0};
    auto half = [&](int px, int py, int s) { bestHalf.Offer(px, py, s); };
    for (int c = 0; c < std::min(found, 3); ++c) {
        const int qx = cand[c][0], qy = cand[c][1];
        if (2 * qx - 1 >= hl && 2 * qx + 1 <= hr && 2 * qy - 1 >= ht && 2 * qy + 1 <= hb) {
            // The whole 3 x 3 inside the window: the nine SADs in one call, taken in the same order.
            int sads[9];
            sad_8_nine(refHalf + static_cast<long>(2 * qy) * hw + 2 * qx, ch, hw, sads);
            bestHalf.OfferNine(2 * qx, 2 * qy, sads);
            continue;
        }
        for (int py = std::max(2 * qy - 1, ht); py <= std::min(2 * qy + 1, hb); ++py)
            for (int px = std::max(2 * qx - 1, hl); px <= std::min(2 * qx + 1, hr); ++px)
                half(px, py, sad_8(refHalf + static_cast<long>(py) * hw + px, ch, hw, 8));
    }
    // 5. Full level: 3 x 3 around the half-level winner on the source reference.
    const int hx = bestHalf.x, hy = bestHalf.y;
    const int fl = std::min(std::max(x0 - rx, 0), width - 16), fr = std::max(std::min(x0 + rx, width - 16), 0);
    const int ft = std::min(std::max(y0 - ry, 0), height - 16), fb = std::max(std::min(y0 + ry, height - 16), 0);
    BestPosition bestFull{static_cast<uint64_t>(65536) << 32 | static_cast<uint32_t>(INT_MAX),
                          std::clamp(x0, fl, fr), std::clamp(y0, ft, fb), x0, y0};
    auto full = [&](int px, int py, int s) { bestFull.Offer(px, py, s); };
    if (rows == 16 && 2 * hx - 1 >= fl && 2 * hx + 1 <= fr && 2 * hy - 1 >= ft && 2 * hy + 1 <= fb) {
        int sads[9];
        sad_16_nine(ref + static_cast<long>(2 * hy) * stride + 2 * hx, cur, stride, sads);
        bestFull.OfferNine(2 * hx, 2 * hy, sads);
    } else {
        for (int py = std::max(2 * hy - 1, ft); py <= std::min(2 * hy + 1, fb); ++py)
            for (int px = std::max(2 * hx - 1, fl); px <= std::min(2 * hx + 1, fr); ++px)
                full(px, py, sad_16(ref + static_cast<long>(py) * stride + px, cur, stride, rows));
    }
    *x = bestFull.x;
    *y = bestFull.y;
}

int search_vector(const uint8_t* sourceRef, const uint8_t* reconRef, const uint8_t* cur, int x0, int y0, int rx,
                  int ry, int direction, int* hx, int* hy) {
    const VideoEngineState& e = video_engine();
    const int W = e.width, H = e.height;
    int x = x0, y = y0;
    if (!zero_motion_test(sourceRef + static_cast<long>(y0) * W + x0, cur, W, 16))
        e.motion_search(sourceRef, cur, W, x0, y0, rx, ry, 16, W, H, direction, &x, &y);
    if (!e.p.halfpel_search) {
        *hx = 2 * x;
        *hy = 2 * y;
        return sad_halfpel(reconRef + static_cast<long>(y) * W + x, cur, W, 0, 0, 16, 65536);
    }
    int best = 65536, bx = 2 * x, by = 2 * y;
    const int hxMax = 2 * (W - 16), hyMax = 2 * (H - 16);
    if (x >= 1 && y >= 1 && x <= W - 17 && y <= H - 17) {
        // All nine positions lie inside the picture: their SADs in one pass, the same choice.
        int sads[9];
        sad_halfpel_nine(reconRef + static_cast<long>(y) * W + x, cur, W, sads);
        for (int k = 0; k < 9; ++k)
            if (sads[k] < best) {
                best = sads[k];
                bx = 2 * x + k % 3 - 1;
                by = 2 * y + k / 3 - 1;
            }
        *hx = bx;
        *hy = by;
        return best;
    }
    for (int py = std::max(2 * y - 1, 0); py <= std::min(2 * y + 1, hyMax); ++py)
        for (int px = std::max(2 * x - 1, 0); px <= std::min(2 * x + 1, hxMax); ++px) {
            const int s = sad_halfpel(reconRef + static_cast<long>(py >> 1) * W + (px >> 1), cur, W, px & 1, py & 1,
                                      16, best);
            if (s < best) {
                best = s;
                bx = px;
                by = py;
            }
        }
    *hx = bx;
    *hy = by;
    return best;
}

namespace {

int SseAt(const uint8_t* ref, const uint8_t* cur, int W, int hx, int hy) {
    return sse_halfpel(ref + static_cast<long>(hy >> 1) * W + (hx >> 1), cur, W, hx & 1, hy & 1, 16);
}

}  // namespace

void estimate_macroblock(const MotionPlanes& pl, int x0, int y0, MacroblockRecord* mb) {
    const VideoEngineState& e = video_engine();
    const int W = e.width;
    if (e.picture_type == kPictureI) {
        mb->mb_type = kMbIntra;
        return;
    }
    const uint8_t* cur = pl.current + static_cast<long>(y0) * W + x0;
    // The macroblock two to the right reads these rows next (its own samples and the
    // co-located ones of its source references, which the zero-motion test reads first):
    // asked for now, they arrive while this one is searched.
    if (x0 + 32 < W) {
        const bool b = e.picture_type == kPictureB;
        for (int i = 0; i < 16; ++i) {
            const long off = static_cast<long>(y0 + i) * W + x0 + 32;
            __builtin_prefetch(pl.current + off);
            __builtin_prefetch(pl.past_source + off);
            if (b) __builtin_prefetch(pl.future_source + off);
        }
    }
    if (e.picture_type == kPictureP) {
        int hx, hy;
        search_vector(pl.past_source, pl.past_reference, cur, x0, y0, pl.rx, pl.ry, 1, &hx, &hy);
        const int c = SseAt(pl.past_reference, cur, W, hx, hy);
        // The intra cost matters only for a prediction error at or above the floor.
        if (c >= kIntraFloor && c > intra_cost(cur, W, 16)) {
            mb->mb_type = kMbIntra;
            mb->forward[0] = hx - 2 * x0;
            mb->forward[1] = hy - 2 * y0;
            return;
        }
        const int z = hx == 2 * x0 && hy == 2 * y0 ? c : SseAt(pl.past_reference, cur, W, 2 * x0, 2 * y0);
        if (4LL * z > 5LL * c && z >= kIntraFloor) {
            mb->mb_type = kMbForward;
            mb->forward[0] = hx - 2 * x0;
            mb->forward[1] = hy - 2 * y0;
        } else {
            mb->mb_type = 0;
            mb->forward[0] = mb->forward[1] = 0;
        }
        return;
    }
    // B picture.
    const int64_t df = e.display - e.prev_anchor, db = e.latest_anchor - e.display;
    const bool both = e.p.bidirectional_search != 0;
    int fhx = 0, fhy = 0, bhx = 0, bhy = 0;
    int f = INT_MAX, bk = INT_MAX, in = INT_MAX;
    if (both || df <= db) {
        search_vector(pl.past_source, pl.past_reference, cur, x0, y0, pl.rx, pl.ry, 1, &fhx, &fhy);
        f = SseAt(pl.past_reference, cur, W, fhx, fhy);
    }
    if (both || df > db) {
        search_vector(pl.future_source, pl.future_reference, cur, x0, y0, pl.brx, pl.bry, 0, &bhx, &bhy);
        bk = SseAt(pl.future_reference, cur, W, bhx, bhy);
    }
    if (both)
        in = sse_bidir(pl.past_reference + static_cast<long>(fhy >> 1) * W + (fhx >> 1),
                       pl.future_reference + static_cast<long>(bhy >> 1) * W + (bhx >> 1), cur, W, fhx & 1, fhy & 1,
                       bhx & 1, bhy & 1, 16);
    int type, best;
    if (f <= bk && f <= in) {
        type = kMbForward;
        best = f;
    } else if (in < bk) {
        type = kMbForward | kMbBackward;
        best = in;
    } else {
        type = kMbBackward;
        best = bk;
    }
    if (best >= kIntraFloor && best > intra_cost(cur, W, 16)) type = kMbIntra;
    mb->mb_type = type;
    mb->forward[0] = fhx - 2 * x0;
    mb->forward[1] = fhy - 2 * y0;
    mb->backward[0] = bhx - 2 * x0;
    mb->backward[1] = bhy - 2 * y0;
}

void begin_picture_motion(WorkPool& pool, WorkPool::Wavefront& grid, VideoEngineState& s,
                          std::function<void(int, int)> before_cell, std::function<void(int)> after_row) {
    MotionPlanes pl{};
    pl.past_source = s.store[kPastSource].plane[0];
    pl.future_source = s.store[kFutureSource].plane[0];
    pl.past_reference = s.store[kPastReference].plane[0];
    pl.future_reference = s.store[kFutureReference].plane[0];
    pl.current = s.picture_type == kPictureB ? s.store[kBSource].plane[0] : s.store[kFutureSource].plane[0];
    pl.rx = s.search[0][0];
    pl.ry = s.search[0][1];
    pl.brx = s.search[1][0];
    pl.bry = s.search[1][1];
    VideoEngineState* state = &s;
    const int mbw = s.mb_width;
    take_search_planes(s);
    pool.BeginGrid(
        grid, s.mb_height, mbw,
        [state, pl, mbw, before = std::move(before_cell)](int r, int c) {
            EngineScope scope(state);
            if (before) before(r, c);
            estimate_macroblock(pl, 16 * c, 16 * r, &state->mbs[r * mbw + c]);
        },
        [state, after = std::move(after_row)](int r) {
            EngineScope scope(state);
            if (after) after(r);
        },
        [] { return engine_cancel_requested(); });
}

int estimate_picture_motion() { return estimate_picture_motion(nullptr); }

int estimate_picture_motion(const std::function<void(int)>& after_row) {
    return estimate_picture_motion(after_row, nullptr);
}

int estimate_picture_motion(const std::function<void(int)>& after_row, const std::function<void(int)>& follow) {
    VideoEngineState& e = video_engine();
    MotionPlanes pl{};
    pl.past_source = e.store[kPastSource].plane[0];
    pl.future_source = e.store[kFutureSource].plane[0];
    pl.past_reference = e.store[kPastReference].plane[0];
    pl.future_reference = e.store[kFutureReference].plane[0];
    pl.current = e.picture_type == kPictureB ? e.store[kBSource].plane[0] : e.store[kFutureSource].plane[0];
    pl.rx = e.search[0][0];
    pl.ry = e.search[0][1];
    pl.brx = e.search[1][0];
    pl.bry = e.search[1][1];
    const int mbw = e.mb_width;
    take_search_planes(e);
    auto unit = [&](int r, int c) { estimate_macroblock(pl, 16 * c, 16 * r, &e.mbs[r * mbw + c]); };
    auto rowDone = [&](int r) {
        if (after_row) after_row(r);
    };
    auto stop = [] { return engine_cancel_requested(); };
    // The pyramid search starts from the vectors of the macroblocks above, above right and
    // to the left, so on several threads a macroblock starts only once those are done; the
    // other searches would take the rows in any order, and the same wavefront serves them.
    // With a follower, the worker threads estimate while the caller's thread follows row by
    // row.
    if (e.pool && follow) return e.pool->RunGridFollowed(e.mb_height, mbw, unit, rowDone, stop, follow) ? 1 : 0;
    if (e.pool && e.p.search_mode == 4) return e.pool->RunGrid(e.mb_height, mbw, unit, rowDone, stop) ? 1 : 0;
    std::atomic<bool> stopped{false};
    for_each_macroblock_row([&](int r) {
        for (int c = 0; c < mbw && !stopped.load(std::memory_order_relaxed); ++c) {
            unit(r, c);
            if (stop()) stopped.store(true, std::memory_order_relaxed);
        }
        if (!stopped.load(std::memory_order_relaxed)) rowDone(r);
    });
    if (stopped.load()) return 0;
    if (follow)
        for (int r = 0; r < e.mb_height; ++r) follow(r);
    return 1;
}

}  // namespace mpegenc
