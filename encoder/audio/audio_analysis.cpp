#include "encoder/audio/audio_analysis.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <new>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoder/audio/audio_analysis_avx2.h"
#include "encoder/audio/audio_tables.h"
#include "encoder/common/cpu.h"

namespace mpegenc::audio {

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- filterbank ----
struct Filterbank {
    bool built = false;
    double m[64][32];  // [k][i]: the matrix transposed, so the sums run over two-lane rows
    // The matrix is even about k = 16 and odd about k = 48 (where it is 0): the 32 distinct
    // columns k = 16, 15 .. 0, 47 .. 33, applied to y folded about those points.
    double half[32][32];
    bool folded = false;
    // The 512-sample history, stored twice over so that the window from any offset on is
    // one straight run of 512 values.
    double history[2][1024];
    int offset[2];
};

double RoundNine(double v) {
    const double s = v * 1e9;
    return (s < 0 ? -std::floor(-s + 0.5) : std::floor(s + 0.5)) / 1e9;
}

// The bit-reversal order and twiddle factors of an FFT of n points. The twiddles of each
// stage lie side by side so two butterflies share a step.
struct FftPlan {
    int n = 0;
    std::vector<int> swapWith;
    // Stage of length len: entries len/2 - 1 .. len - 2 hold e^(-2 pi i k / len), k < len/2.
    std::vector<double> cosine, sine;
};

FftPlan MakePlan(int n) {
    FftPlan plan;
    plan.n = n;
    plan.swapWith.assign(n, 0);
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        plan.swapWith[i] = j;
    }
    plan.cosine.assign(n, 0);
    plan.sine.assign(n, 0);
    for (int len = 2; len <= n; len <<= 1)
        for (int k = 0; k < len / 2; ++k) {
            plan.cosine[len / 2 - 1 + k] = std::cos(2 * kPi * k / len);
            plan.sine[len / 2 - 1 + k] = -std::sin(2 * kPi * k / len);
        }
    return plan;
}

// The plans of every power of two up to 512, made once for the process (they depend on the
// size alone) and only read afterwards, so runs on several threads share them.
const FftPlan& PlanOf(int log2n) {
    static const std::array<FftPlan, 10> plans = [] {
        std::array<FftPlan, 10> made;
        for (int k = 0; k < 10; ++k) made[k] = MakePlan(1 << k);
        return made;
    }();
    return plans[log2n];
}

// In-place radix-2 FFT of n points (n a power of two, at most 512) in split form (real and
// imaginary parts in two arrays).
void Fft(double* re, double* im, int n) {
    int log2n = 0;
    while ((1 << log2n) < n && log2n < 9) ++log2n;
    const FftPlan& plan = PlanOf(log2n);
    for (int i = 1; i < n; ++i) {
        const int j = plan.swapWith[i];
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    const bool wide = vector_level() >= kVectorAvx2 && avx2::Available();
    for (int len = 2; len <= n; len <<= 1) {
        const int half = len / 2;
        const double* wr = plan.cosine.data() + half - 1;
        const double* wi = plan.sine.data() + half - 1;
        if (wide && half >= 4) {
            avx2::FftStage(re, im, n, half, wr, wi);
            continue;
        }
        for (int i = 0; i < n; i += len) {
            int k = 0;
#if defined(__SSE2__)
            for (; k + 2 <= half; k += 2) {
                const int a = i + k, b = a + half;
                const __m128d cr = _mm_loadu_pd(wr + k), ci = _mm_loadu_pd(wi + k);
                const __m128d br = _mm_loadu_pd(re + b), bi = _mm_loadu_pd(im + b);
                const __m128d vr = _mm_sub_pd(_mm_mul_pd(br, cr), _mm_mul_pd(bi, ci));
                const __m128d vi = _mm_add_pd(_mm_mul_pd(br, ci), _mm_mul_pd(bi, cr));
                const __m128d ar = _mm_loadu_pd(re + a), ai = _mm_loadu_pd(im + a);
                _mm_storeu_pd(re + b, _mm_sub_pd(ar, vr));
                _mm_storeu_pd(im + b, _mm_sub_pd(ai, vi));
                _mm_storeu_pd(re + a, _mm_add_pd(ar, vr));
                _mm_storeu_pd(im + a, _mm_add_pd(ai, vi));
            }
#endif
            for (; k < half; ++k) {
                const int a = i + k, b = a + half;
                const double vr = re[b] * wr[k] - im[b] * wi[k], vi = re[b] * wi[k] + im[b] * wr[k];
                re[b] = re[a] - vr;
                im[b] = im[a] - vi;
                re[a] += vr;
                im[a] += vi;
            }
        }
    }
}

// e^(-2 pi i k / n) for k = 0 .. n/2 of every power of two n = 2 .. 1,024, made once for the
// process and only read afterwards: [log2 n][0] the cosines, [1] the sines.
const std::vector<double>* RealFftTwiddles(int log2n) {
    static const std::array<std::array<std::vector<double>, 2>, 11> twiddles = [] {
        std::array<std::array<std::vector<double>, 2>, 11> made;
        for (int k = 1; k <= 10; ++k) {
            const int n = 1 << k, h = n / 2;
            made[k][0].resize(h + 1);
            made[k][1].resize(h + 1);
            for (int j = 0; j <= h; ++j) {
                made[k][0][j] = std::cos(2 * kPi * j / n);
                made[k][1][j] = -std::sin(2 * kPi * j / n);
            }
        }
        return made;
    }();
    return twiddles[log2n].data();
}

// The spectrum of n real values (held in the real parts of x, n a power of two from 2 to
// 1,024): x[0 .. n/2] receive lines 0 .. n/2 (the rest of x is left as it was). The even and
// odd samples form one complex sequence of n/2 points whose transform is split into the two
// halves' spectra.
void RealFft(std::complex<double>* x, int n) {
    double zr[512], zi[512];
    const int h = n / 2;
    int log2n = 0;
    while ((1 << log2n) < n && log2n < 10) ++log2n;
    const std::vector<double>* twiddle = RealFftTwiddles(log2n);
    const std::vector<double>& wc = twiddle[0];
    const std::vector<double>& ws = twiddle[1];
    for (int j = 0; j < h; ++j) {
        zr[j] = x[2 * j].real();
        zi[j] = x[2 * j + 1].real();
    }
    Fft(zr, zi, h);
    for (int k = 0; k <= h; ++k) {
        const int p = k == h ? 0 : k, q = k == 0 ? 0 : h - k;
        // a = Z[k], b = conj(Z[h - k]); even = (a + b) / 2, odd = (a - b) / 2i.
        const double er = 0.5 * (zr[p] + zr[q]), ei = 0.5 * (zi[p] - zi[q]);
        const double dr = 0.5 * (zr[p] - zr[q]), di = 0.5 * (zi[p] + zi[q]);
        const double orr = di, oi = -dr;
        x[k] = {er + wc[k] * orr - ws[k] * oi, ei + wc[k] * oi + ws[k] * orr};
    }
}

// ---- model 2 ----
const double kBandEdge[27] = {0,    100,  200,  300,  400,  510,  630,  770,   920,
                              1080, 1270, 1480, 1720, 2000, 2320, 2700, 3150,  3700,
                              4400, 5300, 6400, 7700, 9500, 12000, 15500, 25000, 30000};
double Bmax(int bark) {
    static const double low[10] = {20, 20, 20, 20, 20, 17, 15, 10, 7, 4.4};
    if (bark < 0) bark = 0;
    if (bark < 10) return low[bark];
    return bark <= 23 ? 4.5 : 3.5;
}

struct Model2 {
    bool built = false;
    int rate = 0, layer = 0;
    double window[1024];
    double absthr[513];
    int partOf[513];
    int parts = 0;
    std::vector<int> lines;
    std::vector<double> bark, tmn, norm;
    std::vector<double> spread;  // parts x parts, [i * parts + j]
    std::vector<double> E, C, nb;  // per partition, scratch of one analysis
    std::vector<int> first, last;  // per row of `spread`: the span outside which it holds zeros
    // Per partition: the last tonality cb with its index tb, the last masking offset q with
    // its factor bc (NaN: none yet).
    struct Memo {
        double cb = std::numeric_limits<double>::quiet_NaN(), tb = 0;
        double q = std::numeric_limits<double>::quiet_NaN(), bc = 0;
    };
    std::vector<Memo> memo;
    int16_t staging[2][1056];
    double mag[2][2][513];                     // [channel][slot][line]
    std::complex<double> phasor[2][2][513];    // e^(i phase) of each line
    int newer[2];                              // slot of the previous spectrum
    double prevThr[2][513];
    std::complex<double> spectrum[1024];       // scratch of one analysis
};

double LineBark(double f) {
    int j = 1;
    while (j < 26 && f > kBandEdge[j]) ++j;
    return (j - 1) + (f - kBandEdge[j - 1]) / (kBandEdge[j] - kBandEdge[j - 1]);
}

void BuildModel2(Model2& m, int rate, int layer) {
    m.rate = rate;
    m.layer = layer;
    for (int i = 0; i < 1024; ++i) m.window[i] = 0.5 * (1 - std::cos(2 * kPi * (i - 0.5) / 1024));
    for (int i = 0; i < 513; ++i) m.absthr[i] = model2_abs_threshold(rate, i);
    std::vector<double> lineBark(513);
    for (int i = 0; i < 513; ++i) lineBark[i] = LineBark(i * static_cast<double>(rate) / 1024);
    m.lines.clear();
    m.bark.clear();
    double openBark = lineBark[0];
    int part = 0;
    m.lines.push_back(0);
    m.bark.push_back(0);
    for (int i = 0; i < 513; ++i) {
        if (i > 0 && lineBark[i] - openBark > 0.33) {
            ++part;
            openBark = lineBark[i];
            m.lines.push_back(0);
            m.bark.push_back(0);
        }
        m.partOf[i] = part;
        m.lines[part]++;
        m.bark[part] += lineBark[i];
    }
    m.parts = part + 1;
    for (int p = 0; p < m.parts; ++p) m.bark[p] /= m.lines[p];
    m.spread.assign(static_cast<size_t>(m.parts) * m.parts, 0.0);
    m.tmn.assign(m.parts, 0.0);
    m.norm.assign(m.parts, 0.0);
    for (int i = 0; i < m.parts; ++i) {
        for (int j = 0; j < m.parts; ++j) {
            const double x = 1.05 * (m.bark[i] - m.bark[j]);
            const double t = (x >= 0.5 && x <= 2.5) ? 8 * ((x - 0.5) * (x - 0.5) - 2 * (x - 0.5)) : 0;
            const double xp = x + 0.474;
            const double u = 15.811389 + 7.5 * xp - 17.5 * std::sqrt(1 + xp * xp);
            const double s = u <= -100 ? 0 : std::pow(10.0, (t + u) / 10);
            m.spread[static_cast<size_t>(i) * m.parts + j] = s;
            m.norm[i] += s;
        }
        m.tmn[i] = std::max(15.5 + m.bark[i], 24.5);
    }
    m.memo.assign(m.parts, Model2::Memo{});
    m.first.assign(m.parts, 0);
    m.last.assign(m.parts, -1);
    for (int i = 0; i < m.parts; ++i)
        for (int j = 0; j < m.parts; ++j)
            if (m.spread[static_cast<size_t>(i) * m.parts + j] != 0) {
                if (m.last[i] < m.first[i]) m.first[i] = j;
                m.last[i] = j;
            }
    m.built = true;
}

// One analysis of 1,024 staged samples of a channel; SMR per subband.
void Model2Analysis(Model2& m, int ch, double* smr) {
    std::complex<double>* x = m.spectrum;
    for (int i = 0; i < 1024; ++i) x[i] = m.window[i] * m.staging[ch][i];
    RealFft(x, 1024);
    // Phases are kept as unit phasors: the predicted phase 2·φ1 − φ2 is then u1² · conj(u2),
    // which needs no angle and no sine or cosine.
    double e[513], c[513], r[513];
    std::complex<double> u[513];
    for (int k = 0; k < 513; ++k) {
        e[k] = std::norm(x[k]);
        if ((k & 1) == 0 && e[k] <= 0.0005) e[k] = 0.0005;
        r[k] = std::sqrt(e[k]);
        // The phase is 0 for a clamped even line and for an empty odd one.
        const bool phaseless = (k & 1) == 0 ? e[k] == 0.0005 && std::norm(x[k]) <= 0.0005 : e[k] == 0;
        u[k] = phaseless ? std::complex<double>(1, 0) : x[k] * (1 / r[k]);
    }
    const int s1 = m.newer[ch], s2 = 1 - s1;
    // c = |r·u − r'·u1²·conj(u2)| / (r + |r'|) with r' = 2·r1 − r2, 0 when the denominator is.
    double dr[513], di[513], den[513];
    for (int k = 0; k < 513; ++k) {
        const double r1 = m.mag[ch][s1][k], r2 = m.mag[ch][s2][k];
        const double rp = 2 * r1 - r2;
        const double a = m.phasor[ch][s1][k].real(), b = m.phasor[ch][s1][k].imag();
        const double p = m.phasor[ch][s2][k].real(), q = m.phasor[ch][s2][k].imag();
        // u1² · conj(u2), written out (the operands are finite unit phasors).
        const double sr = a * a - b * b, si = 2 * a * b;
        const double pr = sr * p + si * q, pi = si * p - sr * q;
        dr[k] = r[k] * u[k].real() - rp * pr;
        di[k] = r[k] * u[k].imag() - rp * pi;
        den[k] = r[k] + std::fabs(rp);
        m.mag[ch][s2][k] = r[k];
        m.phasor[ch][s2][k] = u[k];
    }
    int k = 0;
#if defined(__SSE2__)
    for (; k + 2 <= 513; k += 2) {
        const __m128d d = _mm_loadu_pd(den + k), zero = _mm_setzero_pd();
        const __m128d nonzero = _mm_cmpneq_pd(d, zero);
        const __m128d safe = _mm_or_pd(_mm_and_pd(nonzero, d), _mm_andnot_pd(nonzero, _mm_set1_pd(1.0)));
        const __m128d xr = _mm_loadu_pd(dr + k), xi = _mm_loadu_pd(di + k);
        const __m128d mag = _mm_sqrt_pd(_mm_add_pd(_mm_mul_pd(xr, xr), _mm_mul_pd(xi, xi)));
        _mm_storeu_pd(c + k, _mm_and_pd(nonzero, _mm_div_pd(mag, safe)));
    }
#endif
    for (; k < 513; ++k) c[k] = den[k] != 0 ? std::sqrt(dr[k] * dr[k] + di[k] * di[k]) / den[k] : 0;
    // The current spectrum now sits in slot s2, which becomes the newer one.
    if (m.layer == 2) {
        m.newer[ch] = s2;
    } else if (ch == 0) {
        m.newer[0] = m.newer[1] = s2;
    }
    const int P = m.parts;
    std::vector<double>& E = m.E;
    std::vector<double>& C = m.C;
    std::vector<double>& nb = m.nb;
    E.assign(P, 0.0);
    C.assign(P, 0.0);
    nb.assign(P, 0.0);
    // The partitions are runs of consecutive lines: each sum is kept in a register through
    // its run, adding its lines in the same order as before.
    for (int p = 0, k = 0; p < P; ++p) {
        double es = 0, ecs = 0;
        for (const int end = k + m.lines[p]; k < end; ++k) {
            es += e[k];
            ecs += e[k] * c[k];
        }
        E[p] = es;
        C[p] = ecs;
    }
    for (int j = 0; j < P; ++j) {
        double ecb = 0, cs = 0;
        const double* row = &m.spread[static_cast<size_t>(j) * P];
        // Zero weights add nothing to the sums (the energies are finite), so only the span runs.
        for (int k = m.first[j]; k <= m.last[j]; ++k) {
            ecb += row[k] * E[k];
            cs += row[k] * C[k];
        }
        double cb = ecb != 0 ? cs / ecb : 0;
        cb = std::clamp(cb, 0.05, 0.5);
        // The logarithm and the power are pure functions of cb and q: a partition whose value
        // is the one it had last time (often a bound of the clamp) takes the kept result.
        Model2::Memo& memo = m.memo[j];
        if (cb != memo.cb) {
            memo.cb = cb;
            memo.tb = -0.434294482 * std::log(cb) - 0.301029996;
        }
        const double tb = memo.tb;
        const double q = std::max(m.tmn[j] * tb + 5.5 * (1 - tb), Bmax(static_cast<int>(std::lround(m.bark[j]))));
        if (q != memo.q) {
            memo.q = q;
            memo.bc = std::pow(10.0, -q / 10);
        }
        const double bc = memo.bc;
        const double den = m.norm[j] * m.lines[j];
        nb[j] = (ecb != 0 && den != 0) ? ecb * bc / den : 0;
    }
    double thr[513];
    for (int k = 0; k < 513; ++k) {
        double t = std::max(nb[m.partOf[k]], m.absthr[k]);
        const double unlimited = t;
        if (m.layer == 1) t = std::max(std::min(t, m.prevThr[ch][k]), 0.00316 * t);
        m.prevThr[ch][k] = 32 * unlimited;
        thr[k] = t;
    }
    for (int n = 0; n < 32; ++n) {
        double se = 0, st = 0, mt = 1e300;
        for (int k = 16 * n; k <= 16 * n + 16; ++k) {
            se += e[k];
            st += thr[k];
            mt = std::min(mt, thr[k]);
        }
        smr[n] = n <= 12 ? 10 * std::log10(se / (17 * mt)) : 10 * std::log10(se / st);
    }
}

// ---- model 1 ----
struct Model1 {
    bool built = false;
    int rate = 0, layer = 0;
    int n = 0;                     // FFT size
    std::vector<Model1Entry> tab;  // entry 0 empty
    std::vector<int> bounds;       // critical band boundaries, spectral lines
    std::vector<int> entryOf;      // line -> frequency-table entry
    std::vector<double> window;
    double ring[2][1408];
    int offset[2];
};

void BuildModel1(Model1& m, int rate, int layer) {
    m.rate = rate;
    m.layer = layer;
    m.n = layer == 1 ? 512 : 1024;
    m.tab = model1_frequency_table(layer, rate);
    m.bounds = model1_band_bounds(layer, rate);
    m.entryOf.assign(m.n / 2 + 1, static_cast<int>(m.tab.size()) - 1);
    size_t e = 1;
    for (int k = 0; k <= m.n / 2; ++k) {
        while (e + 1 < m.tab.size() && m.tab[e].line < k) ++e;
        m.entryOf[k] = static_cast<int>(e);
    }
    m.window.resize(m.n);
    for (int i = 0; i < m.n; ++i)
        m.window[i] = std::sqrt(8.0 / 3) * 0.5 * (1 - std::cos(2 * kPi * i / m.n)) / m.n;
    m.built = true;
}

enum : int8_t { kNone = 0, kTonal = 1 };

struct Component {
    int line;
    double level;
    bool tonal;
};

double Db(double energy) { return 10 * std::log10(energy); }
double Pow(double db) { return std::pow(10.0, db / 10); }

void Model1Channel(Model1& m, const int16_t* pcm, const double* maxScale, int ch, int kbpsPerChannel,
                   int subbands, double* smr) {
    const int n = m.n, half = n / 2;
    // 1. input through the ring
    const int ringSize = m.layer == 1 ? 640 : 1408, fresh = m.layer == 1 ? 384 : 1152,
              lead = m.layer == 1 ? 448 : 1216;
    double* ring = m.ring[ch];
    for (int i = 0; i < fresh; ++i) ring[(m.offset[ch] + i) % ringSize] = pcm[i] / 32768.0;
    std::vector<std::complex<double>> x(n);
    for (int i = 0; i < n; ++i) x[i] = ring[(m.offset[ch] + lead + i) % ringSize] * m.window[i];
    m.offset[ch] = (m.offset[ch] + fresh) % ringSize;
    // 2, 3. spectrum
    RealFft(x.data(), n);
    std::vector<double> X(half);
    std::vector<int8_t> type(half, kNone);
    for (int k = 0; k < half; ++k) X[k] = Db(std::max(std::norm(x[k]), 1e-20)) + 90.309;
    // 4. subband levels
    const int per = half / 32;
    double level[32];
    for (int sb = 0; sb < 32; ++sb) {
        double sum = 1e-20;
        for (int k = sb * per; k < (sb + 1) * per; ++k) sum += Pow(X[k]);
        level[sb] = Db(sum);
    }
    // 5. tonal components
    std::vector<double> tonalLevel(half, -200);
    const int last = m.layer == 1 ? 249 : 499;
    for (int k = 2; k <= last && k + 1 < half; ++k) {
        if (!(X[k - 1] < X[k] && X[k] >= X[k + 1])) continue;
        int width = k <= 62 ? 2 : k <= 126 ? 3 : k <= 254 ? 6 : 12;
        if (m.layer == 1 && k >= 127) width = 6;
        bool tonal = true;
        if (k > 2)
            for (int j = 2; j <= width && tonal; ++j) {
                if (k - j >= 0 && X[k] - X[k - j] < 7) tonal = false;
                if (k + j < half && X[k] - X[k + j] < 7) tonal = false;
            }
        if (!tonal) continue;
        tonalLevel[k] = Db(Pow(X[k - 1]) + Pow(X[k]) + Pow(X[k + 1]));
        for (int j = -width; j <= width; ++j) {
            const int l = k + j;
            if (j == 0 || l < 0 || l >= half) continue;
            if (type[l] == kTonal) type[l] = kNone;
            X[l] = -200;
        }
        type[k] = kTonal;
    }
    std::vector<Component> tonals, noises;
    for (int k = 0; k < half; ++k)
        if (type[k] == kTonal) tonals.push_back({k, tonalLevel[k], true});
    // 6. noise components, one per critical band
    for (size_t b = 0; b + 1 < m.bounds.size(); ++b) {
        const int lo = m.bounds[b], hi = std::min(m.bounds[b + 1], half);
        if (lo >= hi) continue;
        double sum = 0, weight = 0;
        for (int k = lo; k < hi; ++k) {
            if (type[k] == kTonal || X[k] <= -200) continue;
            const double e = Pow(X[k]);
            sum += e;
            weight += e * (m.tab[m.entryOf[k]].bark - static_cast<double>(b));
            X[k] = -200;
        }
        int pos;
        double lev;
        if (sum <= 0) {
            pos = (lo + hi) / 2;
            lev = -200;
        } else {
            pos = lo + static_cast<int>(weight / sum * (hi - lo));
            lev = Db(sum);
        }
        pos = std::clamp(pos, 0, half - 1);
        if (type[pos] == kTonal)
            pos = (pos + 1 < half && type[pos + 1] == kTonal) ? pos + 1 : std::max(pos - 1, 0);
        noises.push_back({pos, lev, false});
    }
    // 7. decimation: below the threshold in quiet, then tonal neighbours closer than 0.5 Bark
    auto barkAt = [&](int line) { return m.tab[m.entryOf[line]].bark; };
    auto audible = [&](const Component& c) { return c.level >= m.tab[m.entryOf[c.line]].threshold; };
    std::vector<Component> maskers;
    for (const auto& c : tonals) {
        if (!audible(c)) continue;
        if (!maskers.empty() && barkAt(c.line) - barkAt(maskers.back().line) < 0.5) {
            if (c.level > maskers.back().level) maskers.back() = c;
            continue;
        }
        maskers.push_back(c);
    }
    for (const auto& c : noises)
        if (audible(c)) maskers.push_back(c);
    // 8. global masking threshold per frequency-table entry
    const int entries = static_cast<int>(m.tab.size());
    std::vector<double> global(entries, 0);
    const double lower = kbpsPerChannel >= 96 ? 12 : 0;
    for (int z = 1; z < entries; ++z) {
        const double bz = m.tab[z].bark;
        double sum = Pow(m.tab[z].threshold - lower);
        for (const auto& c : maskers) {
            const double zm = barkAt(c.line), dz = bz - zm;
            if (dz < -3 || dz >= 8) continue;
            const double index = c.tonal ? -1.525 - 0.275 * zm - 4.5 : -1.525 - 0.175 * zm - 0.5;
            const double L = c.level;
            double f;
            if (dz < -1) f = 17 * (dz + 1) - (0.4 * L + 6);
            else if (dz < 0) f = (0.4 * L + 6) * dz;
            else if (dz < 1) f = -17 * dz;
            else f = -(dz - 1) * (17 - 0.15 * L) - 17;
            sum += Pow(L + index + f);
        }
        global[z] = Db(sum);
    }
    // 9. minimum mask per subband; 10. SMR
    int cursor = 1;
    for (int sb = 0; sb < 32; ++sb) {
        if (sb >= subbands) {
            smr[sb] = 0;
            continue;
        }
        double mask;
        if (cursor < entries - 1) {
            mask = global[cursor];
            while (cursor < entries - 1 && m.tab[cursor].line / per == sb) {
                mask = std::min(mask, global[cursor]);
                ++cursor;
            }
        } else {
            mask = m.tab[entries - 1].threshold;
        }
        const double scaleDb = 20 * std::log10(maxScale[sb] * 32768) - 10;
        smr[sb] = std::max(level[sb], scaleDb) - mask;
    }
}

}  // namespace

struct AudioAnalysis {
    Filterbank fb;
    Model2 m2;
    Model1 m1;
};

void AudioAnalysisDeleter::operator()(AudioAnalysis* a) const { delete a; }

AudioAnalysisPtr make_audio_analysis() {
    AudioAnalysisPtr a(new (std::nothrow) AudioAnalysis());
    if (a) reset_audio_analysis(*a);
    return a;
}

void reset_audio_analysis(AudioAnalysis& a) {
    a.fb.built = false;
    std::memset(a.fb.history, 0, sizeof a.fb.history);
    a.fb.offset[0] = a.fb.offset[1] = 0;
    Model2& m2 = a.m2;
    m2.built = false;
    std::memset(m2.staging, 0, sizeof m2.staging);
    std::memset(m2.mag, 0, sizeof m2.mag);
    for (auto& channel : m2.phasor)
        for (auto& slot : channel) std::fill(std::begin(slot), std::end(slot), std::complex<double>(1, 0));
    m2.newer[0] = m2.newer[1] = 0;
    for (auto& ch : m2.prevThr)
        for (double& v : ch) v = 6.080237e13;
    a.m1.built = false;
    std::memset(a.m1.ring, 0, sizeof a.m1.ring);
    a.m1.offset[0] = a.m1.offset[1] = 256;
}

void analysis_step(AudioAnalysis& a, int ch, const int16_t* samples, double* out) {
    Filterbank& f = a.fb;
    if (!f.built) {
        for (int i = 0; i < 32; ++i)
            for (int k = 0; k < 64; ++k) f.m[k][i] = RoundNine(std::cos((2 * i + 1) * (16 - k) * kPi / 64));
        // Fold only when the rounded entries keep the symmetries exactly.
        f.folded = true;
        for (int i = 0; i < 32; ++i) {
            f.folded = f.folded && f.m[48][i] == 0;
            for (int j = 1; j <= 16; ++j) f.folded = f.folded && f.m[16 - j][i] == f.m[16 + j][i];
            for (int j = 1; j <= 15; ++j) f.folded = f.folded && f.m[48 - j][i] == -f.m[48 + j][i];
            f.half[0][i] = f.m[16][i];
            for (int j = 1; j <= 16; ++j) f.half[j][i] = f.m[16 - j][i];
            for (int j = 1; j <= 15; ++j) f.half[16 + j][i] = f.m[48 - j][i];
        }
        f.built = true;
    }
    double* h = f.history[ch];
    const int off = f.offset[ch];
    for (int i = 0; i < 32; ++i) h[off + 31 - i] = h[off + 543 - i] = samples[i] / 32768.0;
    const double* line = h + off;
    f.offset[ch] = (off - 32) & 511;
    // y[j] sums its eight windowed samples j, j + 64, ... in that order; every output then
    // sums the products of its matrix row, folded to 32 when the matrix allows. Two lanes at
    // a time.
    alignas(16) double y[64], s[32];
#if defined(__SSE2__)
    if (vector_level() >= kVectorAvx2 && avx2::Available()) {
        avx2::WindowSums(line, kAnalysisWindow, y);
        if (f.folded) {
            double z[32];
            z[0] = y[16];
            for (int j = 1; j <= 16; ++j) z[j] = y[16 - j] + y[16 + j];
            for (int j = 1; j <= 15; ++j) z[16 + j] = y[48 - j] - y[48 + j];
            avx2::MatrixSums(f.half, z, 32, s);
        } else {
            avx2::MatrixSums(f.m, y, 64, s);
        }
        for (int i = 0; i < 32; ++i) out[i] = s[i];
        return;
    }
    // Four lane pairs are summed side by side: each pair's additions keep their order (the
    // same values), but the four chains no longer wait for one another.
    for (int j = 0; j < 64; j += 8) {
        __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        for (int t = 0; t < 512; t += 64) {
            const double* l = line + j + t;
            const double* w = kAnalysisWindow + j + t;
            a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_loadu_pd(l), _mm_loadu_pd(w)));
            a1 = _mm_add_pd(a1, _mm_mul_pd(_mm_loadu_pd(l + 2), _mm_loadu_pd(w + 2)));
            a2 = _mm_add_pd(a2, _mm_mul_pd(_mm_loadu_pd(l + 4), _mm_loadu_pd(w + 4)));
            a3 = _mm_add_pd(a3, _mm_mul_pd(_mm_loadu_pd(l + 6), _mm_loadu_pd(w + 6)));
        }
        _mm_store_pd(y + j, a0);
        _mm_store_pd(y + j + 2, a1);
        _mm_store_pd(y + j + 4, a2);
        _mm_store_pd(y + j + 6, a3);
    }
    if (f.folded) {
        double z[32];
        z[0] = y[16];
        for (int j = 1; j <= 16; ++j) z[j] = y[16 - j] + y[16 + j];
        for (int j = 1; j <= 15; ++j) z[16 + j] = y[48 - j] - y[48 + j];
        for (int i = 0; i < 32; i += 8) {
            __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
            for (int k = 0; k < 32; ++k) {
                const __m128d zk = _mm_set1_pd(z[k]);
                const double* m = &f.half[k][i];
                a0 = _mm_add_pd(a0, _mm_mul_pd(_mm_loadu_pd(m), zk));
                a1 = _mm_add_pd(a1, _mm_mul_pd(_mm_loadu_pd(m + 2), zk));
                a2 = _mm_add_pd(a2, _mm_mul_pd(_mm_loadu_pd(m + 4), zk));
                a3 = _mm_add_pd(a3, _mm_mul_pd(_mm_loadu_pd(m + 6), zk));
            }
            _mm_store_pd(s + i, a0);
            _mm_store_pd(s + i + 2, a1);
            _mm_store_pd(s + i + 4, a2);
            _mm_store_pd(s + i + 6, a3);
        }
    } else {
        for (int i = 0; i < 32; i += 2) {
            __m128d acc = _mm_setzero_pd();
            for (int k = 0; k < 64; ++k) acc = _mm_add_pd(acc, _mm_mul_pd(_mm_loadu_pd(&f.m[k][i]), _mm_set1_pd(y[k])));
            _mm_store_pd(s + i, acc);
        }
    }
#else
    for (int j = 0; j < 64; ++j) {
        double acc = 0;
        for (int t = 0; t < 512; t += 64) acc += line[j + t] * kAnalysisWindow[j + t];
        y[j] = acc;
    }
    for (int i = 0; i < 32; ++i) s[i] = 0;
    for (int k = 0; k < 64; ++k)
        for (int i = 0; i < 32; ++i) s[i] += f.m[k][i] * y[k];
#endif
    for (int i = 0; i < 32; ++i) out[i] = s[i];
}

double model2_abs_threshold(int rate, int line) {
    // Threshold in quiet (dB) at the line's frequency (line 0 takes line 1's), as an energy on
    // the scale of the 1,024-point spectrum of raw 16-bit samples; capped at the top lines.
    const double f = std::max(line, 1) * static_cast<double>(rate) / 1024 / 1000;
    const double db = 3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) +
                      1e-3 * std::pow(f, 4.0);
    return std::min(std::pow(10.0, (db + 41.8424) / 10), 6.0777e13);
}

void model2_smr(AudioAnalysis& a, const int16_t* samples, int ch, int layer, int rate, double* smr) {
    Model2& m = a.m2;
    if (!m.built || m.rate != rate || m.layer != layer) BuildModel2(m, rate, layer);
    if (layer == 1) {
        std::memmove(m.staging[ch], m.staging[ch] + 384, 576 * sizeof(int16_t));
        std::memcpy(m.staging[ch] + 576, samples, 448 * sizeof(int16_t));
        Model2Analysis(m, ch, smr);
        return;
    }
    for (int n = 0; n < 32; ++n) smr[n] = -1e300;
    for (int half = 0; half < 2; ++half) {
        std::memmove(m.staging[ch], m.staging[ch] + 576, 480 * sizeof(int16_t));
        std::memcpy(m.staging[ch] + 480, samples + 576 * half, 576 * sizeof(int16_t));
        double s[32];
        Model2Analysis(m, ch, s);
        for (int n = 0; n < 32; ++n) smr[n] = std::max(smr[n], s[n]);
    }
}

std::vector<Model1Entry> model1_frequency_table(int layer, int rate) {
    // Layer II: the stored table. Layer I's 512-point spectrum has half the lines, so its line
    // k sits at the frequency of Layer II's line 2k and takes that row's rate and threshold;
    // its entries are every line up to 48, every second up to 96, every fourth above (every
    // eighth from line 200 at 32 kHz), up to the same top frequency.
    const Model1Layer2Table src = model1_layer2_table(rate);
    std::vector<Model1Entry> t(1, Model1Entry{0, 0, 0});
    for (int r = 0; r < src.row_count; ++r) {
        const Model1Row& row = src.rows[r];
        if (layer != 1) {
            t.push_back({row.line, row.bark, row.quiet_db});
            continue;
        }
        const int k = row.line / 2;
        if (row.line % 2 != 0) continue;
        const int step = k <= 48 ? 1 : k <= 96 ? 2 : (k <= 192 || rate != 32000) ? 4 : 8;
        if (k % step == 0) t.push_back({k, row.bark, row.quiet_db});
    }
    return t;
}

std::vector<int> model1_band_bounds(int layer, int rate) {
    // Layer II: the stored boundaries. Layer I: the same band edges in frequency, each at the
    // Layer I entry nearest to half its Layer II line (the lower one on a tie); edges that meet
    // at one entry count once.
    const Model1Layer2Table src = model1_layer2_table(rate);
    std::vector<int> b;
    if (layer != 1) {
        b.assign(src.bounds, src.bounds + src.bound_count);
        return b;
    }
    const auto t = model1_frequency_table(layer, rate);
    for (int i = 0; i < src.bound_count; ++i) {
        const double half = src.bounds[i] / 2.0;
        int best = t.size() > 1 ? t[1].line : 0;
        for (size_t e = 1; e < t.size(); ++e)
            if (std::fabs(t[e].line - half) < std::fabs(best - half)) best = t[e].line;
        if (b.empty() || b.back() != best) b.push_back(best);
    }
    return b;
}

void model1_smr(AudioAnalysis& a, const int16_t* const* pcm, const double (*maxScale)[32], int channels, int layer,
                int rate, int kbpsPerChannel, int sblimit, double (*smr)[32]) {
    Model1& m = a.m1;
    if (!m.built || m.rate != rate || m.layer != layer) BuildModel1(m, rate, layer);
    for (int ch = 0; ch < channels; ++ch)
        Model1Channel(m, pcm[ch], maxScale[ch], ch, kbpsPerChannel, layer == 1 ? 32 : sblimit, smr[ch]);
}

}  // namespace mpegenc::audio
