// Colour, contrast and de-interlace stages.
#include <cmath>
#include <cstring>
#include <mutex>

#include "pixel/stages.h"

namespace {

// Saturates instead of wrapping: a plain cast would turn 256 into 0 and -1 into 255.
inline uint8_t Clamp(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Polar form of every (Cb, Cr) pair and the sine table of the hue turn; the same for every
// colour stage, so they are built once.
struct PolarEntry {
    // The radius runs from 0 to 181 (the corner -128, -128), and hueIndex from 0 to 254, since 255
    // * 359 / 360 rounds down to 254.
    int32_t radius, hueIndex;
};
struct SineEntry {
    // Sine and cosine plus 1, scaled by 65536, so they lie between 0 and 131072 and never go
    // negative. BuildChroma takes the extra 1 out again by subtracting the radius.
    int32_t s, c;
};
PolarEntry g_polar[65536];
SineEntry g_sine[256];

void BuildSharedTables() {
    for (int k = 0; k < 256; ++k) {
        const int degrees = (360 * k) / 256;
        const float radians = static_cast<float>(degrees) * 0.017453289f;
        g_sine[k].s = static_cast<int32_t>(65536.0 * (std::sin(static_cast<double>(radians)) + 1.0));
        g_sine[k].c = static_cast<int32_t>(65536.0 * (std::cos(static_cast<double>(radians)) + 1.0));
    }
    for (int v = -128; v < 128; ++v) {
        for (int u = -128; u < 128; ++u) {
            // Truncated to whole degrees. atan2(0, 0) is 0, so the grey centre gets index 0 and
            // radius 0.
            int theta = static_cast<int>(std::atan2(static_cast<double>(v), static_cast<double>(u)) * 57.29579096338471);
            if (theta < 0) theta += 360;
            if (theta >= 360) theta -= 360;
            // The Cr offset picks the block of 256 and the Cb offset the place in it. Process
            // builds its index from the raw bytes in the same order, so the two must change
            // together.
            PolarEntry& e = g_polar[(v + 128) * 256 + (u + 128)];
            e.hueIndex = 255 * theta / 360;
            e.radius = static_cast<int32_t>(std::sqrt(static_cast<double>(u * u + v * v)));
        }
    }
}

// The first constructor to get here fills the tables; others running at the same time wait until
// they are complete.
std::once_flag g_sharedOnce;

}  // namespace

// ---- Colour ---------------------------------------------------------------------------------

CAdjustColorFilter::CAdjustColorFilter()
    : CPixelFilter(kStageAdjustColor), brightness(256), saturation(256), hue(256), lumaRebuild(1), chromaRebuild(1) {
    // The settings start at 256, which means no change, and both flags start at 1 so that the
    // first Process call builds the tables.
    std::call_once(g_sharedOnce, BuildSharedTables);
}

CAdjustColorFilter::~CAdjustColorFilter() = default;

// Brightness is an offset around 256: at 300, luma 100 becomes 144 and luma 250 stops at 255.
void CAdjustColorFilter::BuildLuma() {
    for (int i = 0; i < 256; ++i) lumaTable[i] = Clamp(i + brightness - 256);
    // Process rebuilds only while the flag is nonzero, so a new brightness has no effect until
    // lumaRebuild is set again.
    lumaRebuild = 0;
}

void CAdjustColorFilter::BuildChroma() {
    // Halving truncates toward zero, so 255 and 257 both act like 256; 300 gives 22.
    const int s = (saturation - 256) / 2;
    const int h = (hue - 256) / 2;
    for (int n = 0; n < 65536; ++n) {
        // Saturation shifts the radius rather than scaling it. With s = -128 a radius of 100 stops
        // at 0, which gives the neutral pair 128, 128.
        int r = g_polar[n].radius + s;
        r = r < 0 ? 0 : r > 255 ? 255 : r;
        // Any hue value turns the same way round the circle (256 steps per turn).
        const int j = ((g_polar[n].hueIndex + h) % 256 + 256) % 256;
        // (1 + sin) * r - r leaves r * sin, centred on 128. At neutral settings Cb 128, Cr 228 has
        // radius 100 and index 63 (88 degrees), so Cr becomes 199 - 100 + 128 = 227.
        crTable[n] = Clamp(((g_sine[j].s * r) >> 16) - r + 128);
        cbTable[n] = Clamp(((g_sine[j].c * r) >> 16) - r + 128);
    }
    chromaRebuild = 0;
}

// Returns 1 for a null buffer or a zero byte count, otherwise 0. Each pixel is read before its
// bytes are overwritten, so src and dst may be the same buffer.
int CAdjustColorFilter::Process(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t) {
    const size_t bytes = pixel::FrameBytes(width, height);
    if (!src || !dst || !bytes) return 1;
    if (lumaRebuild) BuildLuma();
    if (chromaRebuild) BuildChroma();
    for (size_t i = 0; i < bytes; i += 4) {
        const unsigned n = unsigned(src[i + 1]) * 256 + src[i];
        dst[i] = static_cast<uint8_t>(cbTable[n]);
        dst[i + 1] = static_cast<uint8_t>(crTable[n]);
        dst[i + 2] = static_cast<uint8_t>(lumaTable[src[i + 2]]);
        dst[i + 3] = src[i + 3];
    }
    return 0;
}

// ---- Contrast -------------------------------------------------------------------------------

CAdjustContrastFilter::CAdjustContrastFilter() : CPixelFilter(kStageAdjustContrast), factor(128), tableRebuild(1) {
    std::memset(table, 0, sizeof table);
}

CAdjustContrastFilter::~CAdjustContrastFilter() = default;

// Only marks the table as stale; the next Process call rebuilds it.
void CAdjustContrastFilter::SetContrast(uint8_t value) {
    factor = value;
    tableRebuild = 1;
}

int CAdjustContrastFilter::Process(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t) {
    const size_t bytes = pixel::FrameBytes(width, height);
    if (!src || !dst || !bytes) return 1;
    if (tableRebuild) {
        // The factor is a gain in 128ths around level 128, which always maps to itself. At factor
        // 64, 200 becomes 100 - 64 + 128 = 164; at 0 everything becomes 128.
        for (int i = 0; i < 256; ++i) table[i] = Clamp(((i * factor) >> 7) - factor + 128);
        tableRebuild = 0;
    }
    for (size_t i = 0; i < bytes; i += 4) {
        dst[i] = table[src[i]];
        dst[i + 1] = table[src[i + 1]];
        dst[i + 2] = table[src[i + 2]];
        dst[i + 3] = src[i + 3];
    }
    return 0;
}

// ---- De-interlace -----------------------------------------------------------------------------

namespace {

// Per byte, byte 3 included: floor(a / 2) + floor(b / 2).
void LineAverageScalar(const uint8_t* a, const uint8_t* b, uint8_t* out, uint32_t width) {
    // Halving before adding loses both low bits: 255 and 255 give 254, 1 and 1 give 0.
    for (uint32_t i = 0; i < 4 * width; ++i) out[i] = static_cast<uint8_t>((a[i] >> 1) + (b[i] >> 1));
}

// Eight bytes at a time in a 64-bit word: halve each byte (dropping the bit that would cross
// into the next byte) and add; the halves of two bytes never carry.
void LineAverageVector(const uint8_t* a, const uint8_t* b, uint8_t* out, uint32_t width) {
    const size_t bytes = size_t(width) * 4;
    const uint64_t mask = 0x7F7F7F7F7F7F7F7FULL;
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        const uint64_t r = ((x >> 1) & mask) + ((y >> 1) & mask);
        std::memcpy(out + i, &r, 8);
    }
    // The byte count is a multiple of 4, so what remains is nothing or, for an odd width, one
    // pixel.
    LineAverageScalar(a + i, b + i, out + i, static_cast<uint32_t>((bytes - i) / 4));
}

}  // namespace

CNonInterlessFilter::CNonInterlessFilter() : CPixelFilter(kStageNonInterless), mode(0) {
    // Both routines produce the same bytes, so the choice does not alter the picture.
    lineAverage = processorLevel == 0 ? LineAverageScalar : LineAverageVector;
}

CNonInterlessFilter::~CNonInterlessFilter() = default;

// The buffers must not overlap: several modes read a source row after the destination row at the
// same position has been written.
int CNonInterlessFilter::Process(const uint8_t* src, uint8_t* dst, uint32_t width, uint32_t height, uint32_t) {
    const size_t bytes = pixel::FrameBytes(width, height);
    if (!src || !dst || !bytes) return 1;
    const size_t stride = size_t(width) * 4;
    auto row = [&](const uint8_t* base, uint32_t y) { return base + y * stride; };
    auto copyRow = [&](uint32_t to, uint32_t from) { std::memcpy(dst + to * stride, row(src, from), stride); };

    switch (mode) {
    case 1:
    case 3: {
        // A nonzero result means there is no scratch row; the frame is then passed on unchanged
        // and still reported as a success.
        if (EnsureScratch(static_cast<uint32_t>(stride))) {
            std::memcpy(dst, src, bytes);
            return 0;
        }
        for (uint32_t y = 0; y < height; ++y) {
            // Mode 1 averages odd rows, mode 3 even rows from 2 on, and a row without both
            // neighbours is copied. With height 5, mode 1 replaces rows 1 and 3, mode 3 only row
            // 2.
            const bool averaged = y + 1 < height && (mode == 1 ? (y & 1) == 1 : (y >= 2 && (y & 1) == 0));
            if (averaged) {
                lineAverage(row(src, y - 1), row(src, y + 1), scratch, width);
                std::memcpy(dst + y * stride, scratch, stride);
            } else {
                copyRow(y, y);
            }
        }
        return 0;
    }
    case 2: {
        const uint32_t even = height & ~1u;
        // Each pair of rows shows its odd row. With height 5, rows 0 and 1 take row 1, rows 2 and
        // 3 take row 3, and the unpaired row 4 stays.
        for (uint32_t y = 0; y < height; ++y) copyRow(y, y < even ? (y | 1) : y);
        return 0;
    }
    case 4: {
        for (uint32_t y = 0; y < height; ++y) {
            if (y == 0 || y + 1 == height) {
                copyRow(y, y);
                continue;
            }
            const uint8_t *above = row(src, y - 1), *mid = row(src, y), *below = row(src, y + 1);
            uint8_t* out = dst + y * stride;
            // Weights of 1/4, 1/2 and 1/4, each rounded down before the sum, so the result fits a
            // byte: three 255s give 63 + 127 + 63 = 253.
            for (size_t i = 0; i < stride; ++i)
                out[i] = static_cast<uint8_t>((above[i] >> 2) + (mid[i] >> 1) + (below[i] >> 2));
        }
        return 0;
    }
    default:
        // Mode 0, the constructor's setting, and unlisted values come here: each odd row repeats
        // the even row above it.
        for (uint32_t y = 0; y < height; ++y) copyRow(y, y & ~1u);
        return 0;
    }
}
