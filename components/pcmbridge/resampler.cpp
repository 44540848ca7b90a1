// PCM conversion: rate change by a natural cubic spline, channel and sample-size mapping.
#include "components/pcmbridge/resampler.h"

#include <cmath>
#include <cstring>

namespace {

// Converts interleaved PCM frames in one pass: Convert works out how many output frames are due,
// places each on the input's time line and evaluates a spline through the four frames around it.
// SetFormats must succeed first, since it fixes both formats and the block unit by which input is
// held back. ReadValue and WriteValue translate between the sample sizes on a common 16-bit scale,
// with ChannelValue mapping channels in between.
bool ValidFormat(const WAVEFORMATEX& f) {
    return f.wFormatTag == WAVE_FORMAT_PCM && f.nChannels != 0 && f.nSamplesPerSec != 0 &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16);
}

DWORD Gcd(DWORD a, DWORD b) {
    while (b != 0) {
        DWORD t = a % b;
        a = b;
        b = t;
    }
    return a;
}

}  // namespace

CPcmResampler::CPcmResampler() = default;
CPcmResampler::~CPcmResampler() = default;

void CPcmResampler::Clear() {
    m_setUp = false;
    std::memset(&m_in, 0, sizeof(m_in));
    std::memset(&m_out, 0, sizeof(m_out));
    m_blockUnit = 0;
}

BOOL CPcmResampler::SetFormats(const WAVEFORMATEX& in, const WAVEFORMATEX& out) {
    Clear();
    if (!ValidFormat(in) || !ValidFormat(out)) return FALSE;
    m_in = in;
    m_out = out;
    m_setUp = true;
    // From 48000 to 44100 Hz the divisor is 300, so 160 input frames give exactly 147 output
    // frames. From 22050 to 44100 the unit would be 1 and becomes 4.
    DWORD unit = in.nSamplesPerSec / Gcd(in.nSamplesPerSec, out.nSamplesPerSec);
    if (unit < 4) unit *= 4;
    m_blockUnit = unit;
    return TRUE;
}

namespace {

// The spline's segment i (0..2) at distance d from its left knot, with the second-derivative
// terms of a natural spline through four points at unit spacing: zero at the outer knots,
// the inner two from the tridiagonal system (forward elimination, then back substitution).
inline double SplineSegment(const double y[4], int i, double d) {
    double z[4] = {0, 0, 0, 0};
    const double r1 = y[2] - 2 * y[1] + y[0];
    double r2 = y[3] - 2 * y[2] + y[1];
    // The system is 4*z1 + z2 = r1 and z1 + 4*z2 = r2; eliminating z1 leaves 3.75 * z2.
    r2 -= r1 / 4.0;
    z[2] = r2 / 3.75;
    z[1] = (r1 - z[2]) / 4.0;
    return y[i] + d * ((y[i + 1] - y[i]) - (2 * z[i] + z[i + 1]) + d * (3 * z[i] + d * (z[i + 1] - z[i])));
}

}  // namespace

double CPcmResampler::SplineValue(const double y[4], double x0, double p) {
    const double knots[4] = {x0, x0 + 1, x0 + 2, x0 + 3};
    // Segment: the first knot not below p, less one.
    int lo = 0, hi = 4;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (knots[mid] < p) lo = mid + 1;
        else hi = mid;
    }
    // With x0 = 0 and p = 1.5 the search stops at knot 2, giving segment 1. The clamps let points
    // outside the knots use the nearest outer segment.
    int i = lo - 1;
    if (i < 0) i = 0;
    if (i > 2) i = 2;
    return SplineSegment(y, i, p - knots[i]);
}

double CPcmResampler::ReadValue(const BYTE* frame, int channel) const {
    if (m_in.wBitsPerSample == 16) {
        const BYTE* s = frame + channel * 2;
        return static_cast<int16_t>(static_cast<uint16_t>(s[0] | (s[1] << 8)));
    }
    // 8-bit samples are centred on 128, so 0 becomes -32768 and 255 becomes 32512.
    return (static_cast<int>(frame[channel]) - 128) * 256;
}

double CPcmResampler::ChannelValue(const BYTE* frame, int outChannel) const {
    if (m_in.nChannels == m_out.nChannels) return ReadValue(frame, outChannel);
    // With fewer input channels, channel 0 is repeated into each output channel; with more, the
    // average of all is used.
    if (m_in.nChannels < m_out.nChannels) return ReadValue(frame, 0);
    double sum = 0;
    for (int c = 0; c < m_in.nChannels; ++c) sum += ReadValue(frame, c);
    return sum / m_in.nChannels;
}

void CPcmResampler::WriteValue(BYTE* frame, int channel, double value) const {
    // Truncation toward zero, then the clamps of the output size.
    const double t = std::trunc(value);
    // Limits the value before the cast, because converting an out-of-range double to an integer is
    // undefined.
    long long v = t > 9.0e18 ? 9000000000000000000LL : t < -9.0e18 ? -9000000000000000000LL : static_cast<long long>(t);
    if (m_out.wBitsPerSample == 16) {
        if (v > 32767) v = 32767;
        if (v < -32768) v = -32768;
        const auto u = static_cast<uint16_t>(static_cast<int16_t>(v));
        frame[channel * 2] = static_cast<BYTE>(u & 0xFF);
        frame[channel * 2 + 1] = static_cast<BYTE>(u >> 8);
    } else {
        // The shift rounds down, so -1 becomes 127 while 0 becomes 128.
        long long b = (v >> 8) + 128;
        if (b > 255) b = 255;
        if (b < 0) b = 0;
        frame[channel] = static_cast<BYTE>(b);
    }
}

// length is both input and output and is overwritten even when dst is null. Callers can thus ask
// for the size first, but must set length again before converting.
BOOL CPcmResampler::Convert(const BYTE* src, BYTE* dst, DWORD* length, DWORD* consumed, DWORD maxOutBytes) {
    if (!m_setUp || !src || !length || *length == 0) return FALSE;
    const DWORD inFrame = InputFrameSize();
    const DWORD outFrame = OutputFrameSize();
    const uint64_t inRate = m_in.nSamplesPerSec;
    const uint64_t outRate = m_out.nSamplesPerSec;
    const uint64_t frames = *length / inFrame;
    uint64_t used = frames;
    uint64_t outFrames = 0;
    if (consumed) {
        // With unit 160, 1000 frames leave a rest of 40; one more unit is held, so 800 are used
        // and 735 come out. With 180 frames nothing is held back.
        const uint64_t rest = frames % m_blockUnit;
        used = frames > rest + m_blockUnit ? frames - rest - m_blockUnit : frames;
        outFrames = used * outRate / inRate;
        if (maxOutBytes != 0 && outFrames * outFrame > maxOutBytes) {
            // Whole units only, so that the held-back input stays aligned to the unit.
            const uint64_t unitOut = static_cast<uint64_t>(m_blockUnit) * outRate / inRate;
            // A limit of 176528 bytes at 4 bytes per frame is 44132 frames, or 300 units of 147;
            // these use 48000 input frames. A limit below one unit fails.
            const uint64_t units = unitOut ? (maxOutBytes / outFrame) / unitOut : 0;
            if (units == 0) return FALSE;
            used = units * m_blockUnit;
            outFrames = used * outRate / inRate;
        }
        *consumed = static_cast<DWORD>(used * inFrame);
    } else {
        outFrames = static_cast<uint64_t>(static_cast<double>(frames) * static_cast<double>(outRate) /
                                          static_cast<double>(inRate));
    }
    *length = static_cast<DWORD>(outFrames * outFrame);
    if (!dst) return TRUE;
    if (m_in.nChannels == m_out.nChannels && inRate == outRate && m_in.wBitsPerSample == m_out.wBitsPerSample) {
        std::memcpy(dst, src, *length);
        return TRUE;
    }
    if (frames == 0) return *length == 0;
    const bool sameRate = inRate == outRate;
    // Counts all frames present, not just those used, so the spline at the end of a piece reads
    // real held-back frames.
    const int64_t last = static_cast<int64_t>(frames) - 1;
    for (uint64_t n = 0; n < outFrames; ++n) {
        const double p = static_cast<double>(n * inRate) / static_cast<double>(outRate);
        const auto b = static_cast<int64_t>(p);
        const BYTE* knotFrames[4];
        for (int k = 0; k < 4; ++k) {
            // At the edges of the data the first or last frame is repeated in place of the missing
            // neighbours.
            int64_t index = b - 1 + k;
            if (index < 0) index = 0;
            if (index > last) index = last;
            knotFrames[k] = src + static_cast<uint64_t>(index) * inFrame;
        }
        BYTE* out = dst + n * outFrame;
        for (int c = 0; c < m_out.nChannels; ++c) {
            double y[4];
            for (int k = 0; k < 4; ++k) y[k] = ChannelValue(knotFrames[k], c);
            // p lies in [b, b + 1): a whole p is the end of segment 0, any other the inside
            // of segment 1 (what the knot search in SplineValue finds).
            double value = y[1];
            if (!sameRate) value = p == static_cast<double>(b) ? SplineSegment(y, 0, p - static_cast<double>(b - 1))
                                                               : SplineSegment(y, 1, p - static_cast<double>(b));
            WriteValue(out, c, value);
        }
    }
    return TRUE;
}
