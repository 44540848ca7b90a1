// Ghost-cut, vertical ghost-cut, sharpening and edge stages.
#include <algorithm>
#include <cstring>

#include "pixel/stages.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Maps settings kinds to stage codes and runs four stages of the chain, three of which alter only
// luma while the edge stage also filters the colour bytes. Process validates the frame through
// FrameBytes, then works along rows, reading the source frame and writing the destination. Ghost
// cut, sharpness and edge call a row kernel through a pointer that their constructors choose from
// processorLevel. Scratch serves two purposes: ghost cut uses it as two temporary lines, while
// vertical ghost cut keeps its gain tables there between frames, governed by the flags its setters
// raise.
inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace

uint8_t StageCodeForKind(int kind) {
    // The index is the settings kind and the entry is the stage code, and the two numberings
    // differ: kind 0 gives code 6 and kind 2 gives code 1. Reordering the entries would make
    // stored settings select other stages.
    static const uint8_t kCodes[8] = {kStageAdjustColor,       kStageAdjustContrast, kStageNoisCut,
                                      kStageNonInterless,      kStageSharpness,      kStageEdge,
                                      kStageGhostCut,          kStageVerticalGhostCut};
    return kind >= 0 && kind < 8 ? kCodes[kind] : 0xFF;
}

// ---- Ghost cut ------------------------------------------------------------------------------

namespace {

// One echo layer over one line: pixels before the echo's offset are copied; from there on
// Y = (w0 × Y[p] + w1 × Y[p − offset]) >> 7, with Cb, Cr and byte 3 of pixel p.
void GhostLine(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t offset, int w0, int w1) {
    // An offset larger than the line is cut to the width, so the copy stays inside the row and the
    // loop below then has nothing to do.
    const uint32_t d = std::min(offset, width);
    std::memcpy(out, in, size_t(d) * 4);
    for (uint32_t p = d; p < width; ++p) {
        const uint8_t* px = in + 4 * p;
        uint8_t* o = out + 4 * p;
        o[0] = px[0], o[1] = px[1], o[3] = px[3];
        // The echo is read from the input line, not from the output, so a corrected pixel does not
        // feed into later ones. A negative w1 subtracts the echo: with weights 144 and -16, luma
        // 100 and echo 50 give (14400 - 800) >> 7 = 106. The sum can leave 0..255 on either side,
        // hence the clamp.
        o[2] = Clamp((w0 * px[2] + w1 * in[4 * (p - d) + 2]) >> 7);
    }
}

#ifdef __SSE2__
// Four pixels per step: the two lumas of each pixel side by side in 16-bit lanes, multiplied
// and added in one step to 32 bits, shifted, and packed back with saturation to 0..255.
void GhostLineSse2(const uint8_t* in, uint8_t* out, uint32_t width, uint32_t offset, int w0, int w1) {
    const uint32_t d = std::min(offset, width);
    std::memcpy(out, in, size_t(d) * 4);
    // Each 32-bit lane holds w0 in its low half and w1 in its high half, matching the luma and
    // echo order built in the loop. The casts through uint16_t stop the sign bits of a negative
    // weight from spilling into the other half.
    const __m128i weights = _mm_set1_epi32(int((uint32_t(uint16_t(w1)) << 16) | uint16_t(w0)));
    const __m128i byteMask = _mm_set1_epi32(0xFF), keep = _mm_set1_epi32(int(0xFF00FFFFu));
    const __m128i zero = _mm_setzero_si128();
    uint32_t p = d;
    for (; p + 4 <= width; p += 4) {
        const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * p));
        // This load may overlap the current four pixels when d is below 4. That does no harm
        // because the results go to a different buffer.
        const __m128i echo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * (p - d)));
        const __m128i y = _mm_and_si128(_mm_srli_epi32(cur, 16), byteMask);
        const __m128i e = _mm_and_si128(_mm_srli_epi32(echo, 16), byteMask);
        const __m128i sum = _mm_srai_epi32(_mm_madd_epi16(_mm_or_si128(y, _mm_slli_epi32(e, 16)), weights), 7);
        // The signed pack keeps negative sums negative, so the unsigned pack after it can turn
        // them into 0 and anything above 255 into 255. The two unpacks then spread the four bytes
        // back to one per 32-bit lane, ready to be shifted into the luma position.
        __m128i v = _mm_packs_epi32(sum, sum);
        v = _mm_packus_epi16(v, v);
        v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(v, zero), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * p),
                         _mm_or_si128(_mm_and_si128(cur, keep), _mm_slli_epi32(v, 16)));
    }
    // Handles the last one to three pixels with the scalar arithmetic, so a pixel's result does
    // not depend on where the vector steps end.
    for (; p < width; ++p) {
        const uint8_t* px = in + 4 * p;
        uint8_t* o = out + 4 * p;
        o[0] = px[0], o[1] = px[1], o[3] = px[3];
        o[2] = Clamp((w0 * px[2] + w1 * in[4 * (p - d) + 2]) >> 7);
    }
}
#endif

}  // namespace

CGhostCutFilter::CGhostCutFilter() : CPixelFilter(kStageGhostCut), lineKernel(GhostLine) {
#ifdef __SSE2__
    if (processorLevel > 0) lineKernel = GhostLineSse2;
#endif
    // Every layer starts switched off, and Process then copies rows through unchanged until
    // SetLayer turns one on.
    std::memset(layers, 0, sizeof layers);
}

CGhostCutFilter::~CGhostCutFilter() = default;

void CGhostCutFilter::SetLayer(int index, uint8_t offset, uint8_t strength, uint8_t on) {
    if (index < 0 || index > 7) return;
    layers[index].offset = offset;
    layers[index].strength = strength;
    layers[index].on = on;
}

// Applies the enabled layers one after another to each row, so layer order matters: a later layer
// sees the result of the earlier ones, not the source. With no layer on, `current` still points at
// the source row and the final copy passes it through.
int CGhostCutFilter::Process(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t) {
    const size_t bytes = pixel::FrameBytes(width, height);
    if (!src || !dst || !bytes) return 1;
    const size_t stride = size_t(width) * 4;
    // Two lines are enough because a layer needs only its input and its output. The size depends
    // on the width alone, so frames of equal width reuse the block.
    if (EnsureScratch(static_cast<uint32_t>(2 * stride))) return 1;
    uint8_t* lines[2] = {scratch, scratch + stride};
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* current = src + y * stride;
        int next = 0;
        for (const PixelGhostLayer& layer : layers) {
            if (!layer.on) continue;
            // x = (strength / 128 − 1) / 4; the weights are 128 × (1 − x) and 128 × x, truncated.
            const double x = (layer.strength / 128.0 - 1.0) / 4.0;
            // Truncation goes towards zero, so the weights may add up to slightly less than 128.
            // Strength 64 gives x = -0.125 and weights 144 and -16; strength 255 gives 96 and 31;
            // strength 128 gives 128 and 0, which leaves luma as it is.
            const int w1 = static_cast<int>(128.0 * x), w0 = static_cast<int>(128.0 * (1.0 - x));
            lineKernel(current, lines[next], width, layer.offset, w0, w1);
            current = lines[next];
            // Switching lines keeps the next layer from writing over the line it reads, which
            // would corrupt the echo lookup.
            next ^= 1;
        }
        std::memcpy(dst + y * stride, current, stride);
    }
    return 0;
}

// ---- Vertical ghost cut -----------------------------------------------------------------------

CVerticalGhostCutFilter::CVerticalGhostCutFilter()
    : CPixelFilter(kStageVerticalGhostCut), strength(128), gainCount(0), startRow(0), endRow(0), remeasure(0),
      rederive(0), measureOnly(0) {}

CVerticalGhostCutFilter::~CVerticalGhostCutFilter() = default;

// Raises remeasure so that the next Process measures the new band instead of keeping the old
// gains. The ends may be set in either order, since Measure sorts them.
void CVerticalGhostCutFilter::SetStartLine(int row) {
    startRow = row;
    remeasure = 1;
}

void CVerticalGhostCutFilter::SetEndLine(int row) {
    endRow = row;
    remeasure = 1;
}

void CVerticalGhostCutFilter::SetLines(int start, int end) {
    startRow = start;
    endRow = end;
    remeasure = 1;
}

// Replaces the measured table with the caller's. The count must equal the width of the frames that
// follow, because Process refuses a table of another length.
int CVerticalGhostCutFilter::SetColumnGains(const uint16_t* gains, int count) {
    if (!gains || count <= 0 || uint64_t(count) > pixel::kMaxFramePixels) return 1;
    // Four bytes per column make room for two 16-bit tables, measured gains first and applied
    // gains behind them.
    if (EnsureScratch(static_cast<uint32_t>(count) * 4)) {
        // A failed EnsureScratch has already given up the old buffer, so the count must drop to 0
        // with it.
        gainCount = 0;
        return 1;
    }
    std::memcpy(scratch, gains, size_t(count) * 2);
    gainCount = count;
    // A pending remeasure would overwrite the loaded table at the next frame, so the request is
    // withdrawn.
    remeasure = 0;
    return 0;
}

// The pointer handed out leads into scratch and goes stale once that block is resized, as when
// Measure or SetColumnGains runs with another column count. Without a table the call still
// succeeds, giving null and 0.
int CVerticalGhostCutFilter::GetColumnGains(const uint16_t** gains, int* count) const {
    if (!gains || !count) return 1;
    *gains = scratch ? MeasuredGains() : nullptr;
    *count = scratch ? gainCount : 0;
    return 0;
}

// Finds each column's mean luma over the band and turns it into a gain that pulls the column
// towards the average of all column means. The work is done in place: the table holds the means
// first, then the gains.
int CVerticalGhostCutFilter::Measure(const uint8_t* src, uint32_t width, uint32_t height) {
    if (EnsureScratch(width * 4)) {
        gainCount = 0;
        return 1;
    }
    auto* measured = reinterpret_cast<uint16_t*>(scratch);
    gainCount = static_cast<int32_t>(width);
    // The band is sorted and cut to the frame: rows 500 and 100 on a 480-row frame become
    // 100..479. If both ends are negative, `end` stays below `start` and the unity path is taken
    // as well.
    int64_t start = std::max(0, std::min(startRow, endRow));
    int64_t end = std::max(startRow, endRow);
    if (end > int64_t(height) - 1) end = int64_t(height) - 1;
    if (start > end) {
        // The band lies wholly below the frame: no row to measure, every gain stays unity.
        std::fill(measured, measured + width, uint16_t(255));
        return 0;
    }
    const uint32_t rows = static_cast<uint32_t>(end - start + 1);
    uint64_t total = 0;
    for (uint32_t x = 0; x < width; ++x) {
        uint32_t sum = 0;
        for (int64_t y = start; y <= end; ++y) sum += src[(size_t(y) * width + x) * 4 + 2];
        measured[x] = static_cast<uint16_t>(sum / rows);
        total += measured[x];
    }
    const uint32_t overall = static_cast<uint32_t>(total / width);
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t mean = measured[x];
        // With an overall mean of 100, a column mean of 80 gives 318 and one of 125 gives 204,
        // while an equal mean gives exactly 255. A black column would divide by zero, so it takes
        // overall × 256 instead. Both branches fit 16 bits, the largest values being 255 × 256 =
        // 65280 and 255 × 255 = 65025.
        measured[x] = static_cast<uint16_t>(mean == 0 ? overall * 256
                                                      : static_cast<uint32_t>(double(overall) / mean * 255.0));
    }
    return 0;
}

// Moves each measured gain towards 255 in proportion to strength. At strength 128 a gain of 318
// becomes 255 + 63 × 128 / 255 = 286, and 204 becomes 255 - 51 × 128 / 255 = 230. The two
// directions are handled apart so that both divisions work on positive numbers and truncate
// towards unity.
void CVerticalGhostCutFilter::Derive() {
    const uint16_t* measured = MeasuredGains();
    auto* applied = reinterpret_cast<uint16_t*>(scratch) + gainCount;
    const int s = strength;
    for (int x = 0; x < gainCount; ++x) {
        const int g = measured[x];
        if (g == 255) applied[x] = 255;
        else if (g > 255) applied[x] = static_cast<uint16_t>(255 + (g - 255) * s / 255);
        else applied[x] = static_cast<uint16_t>(255 - ((255 - g) * s) / 255);
    }
}

int CVerticalGhostCutFilter::Process(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t) {
    const size_t bytes = pixel::FrameBytes(width, height);
    if (!src || !bytes) return 1;
    // A missing destination is acceptable only when measuring, since that path returns before any
    // pixel is written.
    if (!dst && !measureOnly) return 1;
    // Measuring normally happens once and the gains then serve the following frames; measureOnly
    // repeats it for each frame. The remeasure flag is cleared only after success, so a failed
    // allocation is tried again at the next frame.
    if (!scratch || gainCount == 0 || remeasure || measureOnly) {
        if (Measure(src, width, height)) return 1;
        remeasure = 0;
        rederive = 1;
    }
    // The table has one gain per column, so a frame of another width is refused here rather than
    // indexed past the table's end. It stays refused until a remeasure is requested or a table of
    // that width is loaded.
    if (gainCount != static_cast<int32_t>(width)) return 1;
    if (rederive) {
        Derive();
        rederive = 0;
    }
    if (measureOnly) return 0;
    const uint16_t* applied = AppliedGains();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = src + size_t(y) * width * 4;
        uint8_t* out = dst + size_t(y) * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            out[4 * x] = in[4 * x], out[4 * x + 1] = in[4 * x + 1], out[4 * x + 3] = in[4 * x + 3];
            // Gains are divided by 256 here: luma 80 with gain 286 gives 22880 >> 8 = 89. Bright
            // pixels can pass the byte range, as 250 with the same gain gives 279, and are held at
            // 255.
            const uint32_t v = (uint32_t(in[4 * x + 2]) * applied[x]) >> 8;
            out[4 * x + 2] = static_cast<uint8_t>(v > 255 ? 255 : v);
        }
    }
    return 0;
}

// ---- Sharpness --------------------------------------------------------------------------------

namespace {

inline int Luma(const uint8_t* row, uint32_t x) { return row[4 * x + 2]; }

// Adds the lumas around pixel x, with the diagonals only for N = 8. It reads x - 1 and x + 1, so
// callers must keep x within 1..width - 2.
template <int N>
inline int NeighbourSum(const uint8_t* a, const uint8_t* r, const uint8_t* b, uint32_t x) {
    int sum = Luma(a, x) + Luma(b, x) + Luma(r, x - 1) + Luma(r, x + 1);
    if (N == 8) sum += Luma(a, x - 1) + Luma(a, x + 1) + Luma(b, x - 1) + Luma(b, x + 1);
    return sum;
}

// Scalar: t = ((sum − N × C) × m) >> 16 in signed arithmetic, limited to 0..255.
template <int N>
void SharpenScalar(const uint8_t* a, const uint8_t* r, const uint8_t* b, uint8_t* out, uint32_t width, int strength) {
    const int m = strength * 256;
    for (uint32_t x = 1; x + 1 < width; ++x) {
        const int c = Luma(r, x);
        // The inner clamp removes negative values, so a pixel is only ever darkened, and only
        // where its neighbours are brighter on average. At strength 128, luma 100 among four
        // neighbours of 110 gives (440 - 400) × 32768 >> 16 = 20, and the result is 80.
        const int t = Clamp(((NeighbourSum<N>(a, r, b, x) - N * c) * m) >> 16);
        std::memcpy(out + 4 * x, r + 4 * x, 4);
        out[4 * x + 2] = Clamp(c - t);
    }
}

// Vector: unsigned 16-bit high products, t = max(0, hi(sum, m) − hi(N × C, m)), at most 255.
template <int N>
void SharpenVector(const uint8_t* a, const uint8_t* r, const uint8_t* b, uint8_t* out, uint32_t width, int strength) {
    const unsigned m = unsigned(strength) * 256;
    for (uint32_t x = 1; x + 1 < width; ++x) {
        const unsigned c = Luma(r, x);
        // The two products are truncated separately, before the subtraction, so t can be one
        // higher than in the scalar kernel. At strength 100 with sum 405 and luma 100 this gives
        // 158 - 156 = 2, where the scalar form gives 1. The SSE2 kernel depends on this exact
        // order.
        const unsigned hiSum = (unsigned(NeighbourSum<N>(a, r, b, x)) * m) >> 16;
        const unsigned hiC = (N * c * m) >> 16;
        unsigned t = hiSum > hiC ? hiSum - hiC : 0;
        if (t > 255) t = 255;
        std::memcpy(out + 4 * x, r + 4 * x, 4);
        out[4 * x + 2] = static_cast<uint8_t>(c > t ? c - t : 0);
    }
}

#ifdef __SSE2__
// The vector arithmetic four pixels per step: each luma in the low half of a 32-bit lane, so the
// unsigned 16-bit high products and saturating differences work on it directly.
template <int N>
void SharpenSse2(const uint8_t* a, const uint8_t* r, const uint8_t* b, uint8_t* out, uint32_t width, int strength) {
    // The multiplier reaches 65280, which is negative as a short, but the unsigned high product
    // used below reads the same bits as 65280.
    const __m128i m = _mm_set1_epi16(static_cast<short>(strength * 256));
    const __m128i byteMask = _mm_set1_epi32(0xFF), keep = _mm_set1_epi32(int(0xFF00FFFFu));
    const __m128i limit = _mm_set1_epi32(255);
    auto luma = [&](const uint8_t* p) {
        return _mm_and_si128(_mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 16), byteMask);
    };
    uint32_t x = 1;
    // The right-hand neighbours reach pixel x + 4, which must still lie in the row, hence the
    // strict comparison.
    for (; x + 4 < width; x += 4) {
        const size_t at = 4 * size_t(x);
        __m128i sum = _mm_add_epi32(_mm_add_epi32(luma(a + at), luma(b + at)), _mm_add_epi32(luma(r + at - 4), luma(r + at + 4)));
        if (N == 8)
            sum = _mm_add_epi32(sum, _mm_add_epi32(_mm_add_epi32(luma(a + at - 4), luma(a + at + 4)),
                                                   _mm_add_epi32(luma(b + at - 4), luma(b + at + 4))));
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + at));
        const __m128i c = _mm_and_si128(_mm_srli_epi32(pixels, 16), byteMask);
        const __m128i nc = N == 8 ? _mm_slli_epi32(c, 3) : _mm_slli_epi32(c, 2);
        __m128i t = _mm_subs_epu16(_mm_mulhi_epu16(sum, m), _mm_mulhi_epu16(nc, m));
        // A signed minimum is enough: the neighbour sum is at most 8 × 255 = 2040, so t never
        // comes near the sign bit.
        t = _mm_min_epi16(t, limit);
        const __m128i y = _mm_subs_epu16(c, t);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_or_si128(_mm_and_si128(pixels, keep), _mm_slli_epi32(y, 16)));
    }
    // SharpenVector starts at its pixel 1, so the pointers step back one pixel to make that pixel
    // x. With width 12 the loop stops at x = 9, and the call gets pixels 8..11 and writes 9 and
    // 10.
    const size_t back = 4 * size_t(x - 1);
    SharpenVector<N>(a + back, r + back, b + back, out + back, width - (x - 1), strength);
}
#endif

}  // namespace

void PixelSharpenRowLanes(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* out, uint32_t width,
                          int strength, int neighbours) {
    (neighbours == 8 ? SharpenVector<8> : SharpenVector<4>)(above, row, below, out, width, strength);
}

// Both kernels are bound here for the object's lifetime, while Process chooses between them at
// each frame, so neighbourhood may change at any time.
CSharpnessFilter::CSharpnessFilter() : CPixelFilter(kStageSharpness), strength(128), neighbourhood(0) {
    const bool vector = processorLevel == 5;
#ifdef __SSE2__
    kernel4 = vector ? SharpenSse2<4> : SharpenScalar<4>;
    kernel8 = vector ? SharpenSse2<8> : SharpenScalar<8>;
#else
    kernel4 = vector ? SharpenVector<4> : SharpenScalar<4>;
    kernel8 = vector ? SharpenVector<8> : SharpenScalar<8>;
#endif
}

CSharpnessFilter::~CSharpnessFilter() = default;

int CSharpnessFilter::Process(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t) {
    const size_t bytes = pixel::FrameBytes(width, height);
    if (!src || !dst || !bytes) return 1;
    const size_t stride = size_t(width) * 4;
    // With two rows or fewer no row has neighbours both above and below, so the frame passes
    // through unchanged.
    if (height <= 2) {
        std::memcpy(dst, src, bytes);
        return 0;
    }
    std::memcpy(dst, src, stride);
    std::memcpy(dst + (height - 1) * stride, src + (height - 1) * stride, stride);
    PixelRowKernelFn kernel = neighbourhood ? kernel8 : kernel4;
    for (uint32_t y = 1; y + 1 < height; ++y) {
        const uint8_t* row = src + y * stride;
        uint8_t* out = dst + y * stride;
        // The kernels write only pixels 1..width - 2, so the outer pixels of each row must be
        // filled here. For a width of 1 both copies hit the same pixel.
        std::memcpy(out, row, 4);
        std::memcpy(out + stride - 4, row + stride - 4, 4);
        kernel(row - stride, row, row + stride, out, width, strength);
    }
    return 0;
}

// ---- Edge ---------------------------------------------------------------------------------------

namespace {

// Level 0, on Cb, Cr and Y: H = (C − UL) / 2 − L − U + 2C; out = C + ((H × k) / 2 >> 8).
void EdgeScalar(const uint8_t* above, const uint8_t* row, const uint8_t*, uint8_t* out, uint32_t width, int k) {
    // Only left and upper neighbours are used, so the loop runs through the last pixel; pixel 0 is
    // left to the caller.
    for (uint32_t x = 1; x < width; ++x) {
        const uint8_t *c = row + 4 * x, *l = c - 4, *u = above + 4 * x, *ul = u - 4;
        uint8_t* o = out + 4 * x;
        for (int i = 0; i < 3; ++i) {
            const int h = (c[i] - ul[i]) / 2 - l[i] - u[i] + 2 * c[i];
            // At strength 128, a value of 100 with all three neighbours at 90 gives H = 25 and
            // becomes 106. With neighbours at 110, H is -25 and the result is 93, not 94, because
            // the shift rounds downwards.
            o[i] = Clamp(c[i] + (((h * k) / 2) >> 8));
        }
        o[3] = c[3];
    }
}

}  // namespace

// Levels 1..5, on all four bytes: only darkens a byte below its left and upper neighbours.
void PixelEdgeRowLanes(const uint8_t* above, const uint8_t* row, const uint8_t*, uint8_t* out, uint32_t width, int k) {
    for (uint32_t x = 1; x < width; ++x) {
        const uint8_t *c = row + 4 * x, *l = c - 4, *u = above + 4 * x, *ul = u - 4;
        uint8_t* o = out + 4 * x;
        for (int i = 0; i < 4; ++i) {
            // Each difference is floored at 0, so darker neighbours contribute nothing and cannot
            // offset brighter ones. For a value of 100 with neighbours at 110 the sum is 5 + 5 + 2
            // = 12, which at strength 128 lowers the byte by 6.
            const int s = (std::max(0, l[i] - c[i]) >> 1) + (std::max(0, u[i] - c[i]) >> 1) +
                          (std::max(0, ul[i] - c[i]) >> 2);
            const int t = std::min(255, (s * k) >> 8);
            o[i] = static_cast<uint8_t>(std::max(0, c[i] - t));
        }
    }
}

namespace {

#ifdef __SSE2__
// The same arithmetic sixteen bytes (four pixels) at a time; s × k keeps its 17th bit through
// the high half of the product before the shift, and the pack to bytes limits t to 255.
void EdgeSse2(const uint8_t* above, const uint8_t* row, const uint8_t*, uint8_t* out, uint32_t width, int k) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i strength = _mm_set1_epi16(static_cast<short>(k));
    uint32_t x = 1;
    // No right-hand neighbour is read, so a step may end exactly at the row's last pixel.
    for (; x + 4 <= width; x += 4) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x - 4));
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 4 * x));
        const __m128i ul = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + 4 * x - 4));
        // Unsigned saturating subtraction yields max(0, neighbour - c) directly in bytes.
        const __m128i dl = _mm_subs_epu8(l, c), du = _mm_subs_epu8(u, c), dul = _mm_subs_epu8(ul, c);
        __m128i t[2];
        for (int half = 0; half < 2; ++half) {
            auto widen = [&](__m128i v) { return half ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero); };
            const __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_srli_epi16(widen(dl), 1), _mm_srli_epi16(widen(du), 1)),
                                            _mm_srli_epi16(widen(dul), 2));
            const __m128i lo = _mm_mullo_epi16(s, strength), hi = _mm_mulhi_epu16(s, strength);
            // Joins bits 8 to 23 of the product. The largest case, 317 × 255 = 80835, has a high
            // half of 1 and a low half of 15299, giving 256 + 59 = 315; the low half alone would
            // give 59.
            t[half] = _mm_or_si128(_mm_srli_epi16(lo, 8), _mm_slli_epi16(hi, 8));
        }
        const __m128i t8 = _mm_packus_epi16(t[0], t[1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm_subs_epu8(c, t8));
    }
    // The pointers step back one pixel because the row function begins at its pixel 1, which then
    // falls on x. The null row is acceptable since that function does not use the row below.
    if (x < width) PixelEdgeRowLanes(above + 4 * (x - 1), row + 4 * (x - 1), nullptr, out + 4 * (x - 1), width - x + 1, k);
}
#endif

}  // namespace

CEdgeFilter::CEdgeFilter() : CPixelFilter(kStageEdge), strength(128) {
#ifdef __SSE2__
    // Unlike in the ghost cut, level 0 selects different arithmetic here, so the same strength
    // gives a different picture there than at the other levels.
    kernel = processorLevel == 0 ? EdgeScalar : EdgeSse2;
#else
    kernel = processorLevel == 0 ? EdgeScalar : PixelEdgeRowLanes;
#endif
}

CEdgeFilter::~CEdgeFilter() = default;

int CEdgeFilter::Process(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t) {
    const size_t bytes = pixel::FrameBytes(width, height);
    if (!src || !dst || !bytes) return 1;
    const size_t stride = size_t(width) * 4;
    // The first row has no row above it and is copied; a frame of one row is therefore returned
    // unchanged. The last row and the last column are filtered like the rest.
    std::memcpy(dst, src, stride);
    for (uint32_t y = 1; y < height; ++y) {
        const uint8_t* row = src + y * stride;
        std::memcpy(dst + y * stride, row, 4);
        // The upper row comes from the source rather than from the finished output, so changes do
        // not build up down the frame.
        kernel(row - stride, row, nullptr, dst + y * stride, width, strength);
    }
    return 0;
}
