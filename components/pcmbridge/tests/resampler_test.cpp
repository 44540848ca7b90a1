// The PCM converter: block units, held-back frames, channel and size mapping, clamps and
// the spline against its defining equations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "components/pcmbridge/resampler.h"
#include "components/pcmbridge/tests/pcm_fixture.h"

using pcmtest::Pcm;

namespace {

// The index counts samples, not bytes. The bytes FE, FF combine to 0xFFFE, and the signed cast
// makes that -2.
int16_t S16(const std::vector<BYTE>& b, size_t index) {
    return static_cast<int16_t>(static_cast<uint16_t>(b[index * 2] | (b[index * 2 + 1] << 8)));
}

// The natural cubic spline through (x0+k, y[k]) at p, from the textbook form with second
// derivatives M (M0 = M3 = 0, the inner two by Cramer's rule), independent of the
// converter's elimination.
double ReferenceSpline(const double y[4], double x0, double p) {
    // With unit spacing the inner equations are 4*M1 + M2 = r1 and M1 + 4*M2 = r2, hence the
    // determinant 15. For y = {1, 2, 4, 8}, r1 = 6 and r2 = 12, which gives M1 = 0.8 and M2 = 2.8.
    const double r1 = 6 * (y[2] - 2 * y[1] + y[0]);
    const double r2 = 6 * (y[3] - 2 * y[2] + y[1]);
    const double det = 4 * 4 - 1;
    const double m[4] = {0, (4 * r1 - r2) / det, (4 * r2 - r1) / det, 0};
    // A position on an inner knot falls to the interval on its left, which changes nothing because
    // neighbouring cubics meet there. With x0 = 9 and p = 10.5 the interval is 1 and d is 0.5.
    int i = p - x0 <= 1 ? 0 : p - x0 <= 2 ? 1 : 2;
    const double d = p - (x0 + i);
    const double h = y[i + 1] - y[i];
    // The cubic is expanded around the left knot. For y = {1, 2, 4, 8}, x0 = 0 and p = 1.5, the
    // terms are 2 + 0.6333 + 0.1 + 0.0417 = 2.775.
    return y[i] + d * (h - (m[i + 1] + 2 * m[i]) / 6) + d * d * m[i] / 2 + d * d * d * (m[i + 1] - m[i]) / 6;
}

}  // namespace

TEST(PcmResampler, BlockUnitFromTheRatesAndRefusedFormats) {
    // The unit counts input frames: the input rate divided by the rates' greatest common divisor.
    // 48000 and 44100 share 300, giving 160 in for 147 out; the quotients 1, 2 and 3 in this table
    // are multiplied by four. Refused formats report a unit of 0.
    struct Case {
        WAVEFORMATEX in, out;
        bool ok;
        DWORD unit;
    } cases[] = {
        {Pcm(48000, 16, 2), Pcm(44100, 16, 2), true, 160},
        {Pcm(44100, 16, 2), Pcm(48000, 16, 2), true, 147},
        {Pcm(44100, 16, 2), Pcm(44100, 8, 1), true, 4},     // equal rates: 1, times four
        {Pcm(16000, 16, 1), Pcm(8000, 16, 1), true, 8},     // 2 -> 8
        {Pcm(24000, 16, 1), Pcm(8000, 16, 1), true, 12},    // 3 -> 12
        {Pcm(8000, 8, 1), Pcm(96000, 16, 2), true, 4},
        {Pcm(48000, 16, 2, 0xFFFE), Pcm(44100, 16, 2), false, 0},
        {Pcm(48000, 16, 2), Pcm(44100, 24, 2), false, 0},
        {Pcm(48000, 16, 0), Pcm(44100, 16, 2), false, 0},
        {Pcm(0, 16, 2), Pcm(44100, 16, 2), false, 0},
    };
    for (const Case& c : cases) {
        CPcmResampler r;
        EXPECT_EQ(r.SetFormats(c.in, c.out) != FALSE, c.ok) << c.in.nSamplesPerSec << "->" << c.out.nSamplesPerSec;
        EXPECT_EQ(r.IsSetUp(), c.ok);
        EXPECT_EQ(r.BlockUnit(), c.unit);
        // The largest result is the 8 kHz mono to 96 kHz stereo row: 64 frames times 12 times 4
        // bytes is 3072, which fits in dst.
        BYTE src[64] = {}, dst[4096];
        DWORD len = sizeof(src);
        // A refused SetFormats must also leave Convert failing, not just return FALSE itself.
        EXPECT_EQ(r.Convert(src, dst, &len) != FALSE, c.ok);
    }
}

TEST(PcmResampler, ConsumedCountHoldsBackTheLastUnitAndTheOddFrames) {
    CPcmResampler r;
    ASSERT_TRUE(r.SetFormats(Pcm(48000, 16, 2), Pcm(44100, 16, 2)));
    // Output frames are the consumed frames times 147 / 160, rounded down. So 481 frames drop 1 to
    // reach whole units, then hold back 160, leaving 320 in and 294 out; 250 frames are fewer than
    // two units, and 229.69 becomes 229.
    struct Case {
        DWORD frames;
        DWORD outFrames;
        DWORD consumedFrames;
    } cases[] = {
        {1000, 735, 800},  // 1000 - 40 - 160 used, 200 kept
        {320, 147, 160},   // exactly two units: the last one is kept
        {250, 229, 250},   // short input converted whole
        {481, 294, 320},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> src = pcmtest::Sine16(c.frames, 2, 1000, 48000, 8000);
        // The 64 spare bytes make dst[len] a valid element, and the 0xAB fill reveals a write
        // there.
        std::vector<BYTE> dst(c.outFrames * 4 + 64, 0xAB);
        // len is the input size in bytes on entry and the output size in bytes on return, so it
        // has to be set again before each call.
        DWORD len = static_cast<DWORD>(src.size()), consumed = 0;
        ASSERT_TRUE(r.Convert(src.data(), dst.data(), &len, &consumed)) << c.frames;
        EXPECT_EQ(len, c.outFrames * 4) << c.frames;
        EXPECT_EQ(consumed, c.consumedFrames * 4) << c.frames;
        EXPECT_EQ(dst[len], 0xAB) << "nothing written past the reported length";
    }
    // Without a consumed count every frame is used: 1000 * 44100 / 48000 = 918.75.
    DWORD len = 4000;
    std::vector<BYTE> src(4000);
    // A null destination asks for the output length without writing samples.
    ASSERT_TRUE(r.Convert(src.data(), nullptr, &len));
    EXPECT_EQ(len, 918u * 4);
    // A capped conversion keeps to whole units that fit.
    len = 4000;
    DWORD consumed = 0;
    std::vector<BYTE> dst(4000);
    // The cap is 300 output frames, given in bytes. Two units of 147 fit and a third would not, so
    // 294 frames come out and 320 go in.
    ASSERT_TRUE(r.Convert(src.data(), dst.data(), &len, &consumed, 300 * 4));
    EXPECT_EQ(len, 147u * 2 * 4);
    EXPECT_EQ(consumed, 320u * 4);
    // Empty or missing input fails.
    len = 0;
    EXPECT_FALSE(r.Convert(src.data(), dst.data(), &len));
    // One full frame of length, so the null pointers are what makes the next two calls fail.
    len = 4;
    EXPECT_FALSE(r.Convert(nullptr, dst.data(), &len));
    EXPECT_FALSE(r.Convert(src.data(), dst.data(), nullptr));
}

TEST(PcmResampler, EqualRatesMapChannelsAndSizesWithoutInterpolation) {
    // 8-bit mono to 16-bit stereo: (byte - 128) * 256 on both channels.
    {
        CPcmResampler r;
        ASSERT_TRUE(r.SetFormats(Pcm(22050, 8, 1), Pcm(22050, 16, 2)));
        const BYTE src[] = {0, 1, 127, 128, 129, 200, 255, 64};
        std::vector<BYTE> dst(sizeof(src) * 4);
        DWORD len = sizeof(src);
        ASSERT_TRUE(r.Convert(src, dst.data(), &len));
        ASSERT_EQ(len, dst.size());
        for (size_t i = 0; i < sizeof(src); ++i) {
            // The ends of the range are uneven: 0 gives -32768, 128 gives 0 and 255 gives only
            // 32512.
            EXPECT_EQ(S16(dst, i * 2), (src[i] - 128) * 256) << i;
            EXPECT_EQ(S16(dst, i * 2 + 1), (src[i] - 128) * 256) << i;
        }
    }
    // Stereo to mono: the average, truncated toward zero; 16-bit to 8-bit: >> 8, + 128.
    {
        // The pairs probe odd sums of both signs and sums beyond 16 bits: 32767 + 32767 has to be
        // added in a wider type to average back to 32767.
        const int16_t pairs[][2] = {{3, 4}, {-3, -4}, {-1, 0}, {32767, 32767}, {-32768, -32768}, {1000, -999}};
        std::vector<BYTE> src;
        for (auto& p : pairs)
            for (int16_t v : p) {
                src.push_back(static_cast<BYTE>(static_cast<uint16_t>(v) & 0xFF));
                src.push_back(static_cast<BYTE>(static_cast<uint16_t>(v) >> 8));
            }
        const int expected[] = {3, -3, 0, 32767, -32768, 0};
        CPcmResampler r;
        ASSERT_TRUE(r.SetFormats(Pcm(44100, 16, 2), Pcm(44100, 16, 1)));
        std::vector<BYTE> dst(src.size() / 2);
        DWORD len = static_cast<DWORD>(src.size());
        ASSERT_TRUE(r.Convert(src.data(), dst.data(), &len));
        for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(S16(dst, i), expected[i]) << i;

        CPcmResampler r8;
        ASSERT_TRUE(r8.SetFormats(Pcm(44100, 16, 2), Pcm(44100, 8, 1)));
        std::vector<BYTE> d8(src.size() / 4);
        len = static_cast<DWORD>(src.size());
        ASSERT_TRUE(r8.Convert(src.data(), d8.data(), &len));
        // The two roundings differ: the average of -3 and -4 truncates to -3, but the shift rounds
        // down, so -3 >> 8 is -1 and the byte is 127.
        const int expected8[] = {128, 127, 128, 255, 0, 128};
        for (size_t i = 0; i < std::size(expected8); ++i) EXPECT_EQ(d8[i], expected8[i]) << i;
    }
    // Identical formats are copied byte for byte.
    {
        CPcmResampler r;
        ASSERT_TRUE(r.SetFormats(Pcm(48000, 16, 2), Pcm(48000, 16, 2)));
        std::vector<BYTE> src = pcmtest::Sine16(101, 2, 440, 48000, 20000), dst(src.size());
        DWORD len = static_cast<DWORD>(src.size()), consumed = 0;
        ASSERT_TRUE(r.Convert(src.data(), dst.data(), &len, &consumed));
        EXPECT_EQ(len, 96u * 4);  // 101 = 25 units + 1: the odd frame and the last unit are held back
        EXPECT_EQ(len, consumed);
        EXPECT_EQ(0, std::memcmp(src.data(), dst.data(), len));
    }
}

TEST(PcmResampler, SplineAgreesWithItsEquationsAndClamps) {
    const double ys[][4] = {{0, 0, 0, 0}, {0, 100, 200, 300}, {-500, 32000, 32767, -2000}, {5, -7, 11, -13},
                            {-32768, 32767, -32768, 32767}};
    for (auto& y : ys)
        for (double f : {0.0, 0.125, 0.5, 0.9}) {
            // With the first knot at 9, these positions lie in the middle interval, between the
            // second and third knots, as do those the tests below work out for converted frames.
            const double p = 10 + f;
            EXPECT_NEAR(CPcmResampler::SplineValue(y, 9, p), ReferenceSpline(y, 9, p), 1e-6) << y[1] << " at " << f;
        }
    // Whole positions give the knot's own value.
    const double y[4] = {1, 2, 4, 8};
    EXPECT_NEAR(CPcmResampler::SplineValue(y, 0, 1), 2, 1e-9);

    // Overshoot above 32767 is clamped; an 8-bit output below the range becomes 0.
    CPcmResampler up;
    ASSERT_TRUE(up.SetFormats(Pcm(8000, 16, 1), Pcm(32000, 16, 1)));
    // The paired extremes force overshoot. Halfway between two 32767 knots with -32768 on either
    // side, the spline reaches about 42597.
    const int16_t steep[] = {-32768, 32767, 32767, -32768, -32768, 32767, 32767, -32768};
    std::vector<BYTE> src(sizeof(steep)), dst(sizeof(steep) * 4);
    std::memcpy(src.data(), steep, sizeof(steep));
    DWORD len = static_cast<DWORD>(src.size());
    ASSERT_TRUE(up.Convert(src.data(), dst.data(), &len));
    bool clampedHigh = false, clampedLow = false;
    for (size_t n = 0; n < len / 2; ++n) {
        const double p = static_cast<double>(n * 8000) / 32000;
        const auto b = static_cast<long>(p);
        double yy[4];
        // Knots outside the buffer repeat the edge sample: at b = 0 the first index is -1 and
        // becomes 0, and at b = 7 the indices 8 and 9 become 7.
        for (int k = 0; k < 4; ++k) yy[k] = steep[std::clamp<long>(b - 1 + k, 0, 7)];
        const double ref = ReferenceSpline(yy, static_cast<double>(b - 1), p);
        if (ref > 32767) {
            EXPECT_EQ(S16(dst, n), 32767);
            clampedHigh = true;
        }
        if (ref < -32768) {
            EXPECT_EQ(S16(dst, n), -32768);
            clampedLow = true;
        }
    }
    // Without this the loop could pass having met no overshoot in one direction or the other.
    EXPECT_TRUE(clampedHigh && clampedLow);

    CPcmResampler to8;
    ASSERT_TRUE(to8.SetFormats(Pcm(8000, 16, 1), Pcm(32000, 8, 1)));
    len = static_cast<DWORD>(src.size());
    std::vector<BYTE> d8(sizeof(steep) * 2);
    ASSERT_TRUE(to8.Convert(src.data(), d8.data(), &len));
    // Four output frames are made for each input frame, so outputs 0 and 4 fall exactly on the
    // first two input samples.
    EXPECT_EQ(d8[0], 0);     // -32768 >> 8 = -128, + 128
    EXPECT_EQ(d8[4], 255);   // 32767 >> 8 = 127, + 128
    // Overshoots beyond the 16-bit range stay at the 8-bit ends instead of wrapping.
    bool low8 = false, high8 = false;
    for (size_t n = 0; n < len; ++n) {
        const double p = static_cast<double>(n * 8000) / 32000;
        const auto b = static_cast<long>(p);
        double yy[4];
        for (int k = 0; k < 4; ++k) yy[k] = steep[std::clamp<long>(b - 1 + k, 0, 7)];
        const double ref = ReferenceSpline(yy, static_cast<double>(b - 1), p);
        // The margin past the 16-bit limits picks out clear overshoots. Unclamped, 42597 >> 8 is
        // 166, and adding 128 gives 294, which would wrap to 38 in a byte.
        if (ref < -33000) {
            EXPECT_EQ(d8[n], 0) << n;
            low8 = true;
        }
        if (ref > 33000) {
            EXPECT_EQ(d8[n], 255) << n;
            high8 = true;
        }
    }
    EXPECT_TRUE(low8 && high8);
}

TEST(PcmResampler, RateChangeFollowsTheSplineAcrossLongBuffers) {
    // 100,000 frames at 96 kHz to 44.1 kHz: positions n * 96000 pass 2^32, so 32-bit
    // arithmetic would go wrong in the second half.
    const size_t frames = 100000;
    std::vector<BYTE> src = pcmtest::Sine16(frames, 1, 997, 96000, 30000);
    CPcmResampler r;
    ASSERT_TRUE(r.SetFormats(Pcm(96000, 16, 1), Pcm(44100, 16, 1)));
    DWORD len = static_cast<DWORD>(src.size());
    ASSERT_TRUE(r.Convert(src.data(), nullptr, &len));
    std::vector<BYTE> dst(len);
    // The sizing call replaced len with the output length, so the input length is restored before
    // the real conversion.
    len = static_cast<DWORD>(src.size());
    ASSERT_TRUE(r.Convert(src.data(), dst.data(), &len));
    // 100000 * 44100 / 96000 is 45937.5, and the half frame is dropped. The last frame, 45936,
    // sits at 45936 * 96000 = 4409856000, past 2^32.
    ASSERT_EQ(len / 2, frames * 44100 / 96000);
    int mismatches = 0;
    // Stops after five mismatches, so that a broken conversion doesn't log tens of thousands of
    // failures.
    for (size_t n = 0; n < len / 2 && mismatches < 5; ++n) {
        const double p = static_cast<double>(static_cast<uint64_t>(n) * 96000) / 44100;
        const auto b = static_cast<long>(p);
        double y[4];
        for (int k = 0; k < 4; ++k) y[k] = S16(src, static_cast<size_t>(std::clamp<long>(b - 1 + k, 0, frames - 1)));
        const double ref = std::clamp(ReferenceSpline(y, static_cast<double>(b - 1), p), -32768.0, 32767.0);
        // Truncation of a value a rounding error away from a whole number may fall either side.
        const double slack = std::abs(ref - std::round(ref)) < 1e-6 ? 1.0 : 0.0;
        // The expected sample is the clamped spline value truncated toward zero. If ref is
        // 1234.9999999, truncation gives 1234 while the converter may arrive at 1235, and the
        // slack of 1 accepts both.
        if (std::abs(S16(dst, n) - std::trunc(ref)) > slack) {
            ADD_FAILURE() << "frame " << n << ": " << S16(dst, n) << " vs " << ref;
            ++mismatches;
        }
    }
}
