#include "encoder/audio/audio_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "encoder/audio/audio_tables.h"

namespace mpegenc::audio {

namespace {

constexpr double kPi = 3.14159265358979323846;

// ---- filterbank ----
struct Filterbank {
    bool built = false;
    double m[32][64];
    double history[2][512];
    int offset[2];
};
Filterbank g_fb;

double RoundNine(double v) {
    const double s = v * 1e9;
    return (s < 0 ? -std::floor(-s + 0.5) : std::floor(s + 0.5)) / 1e9;
}

// In-place radix-2 FFT of n points (n a power of two).
void Fft(std::complex<double>* x, int n) {
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (int len = 2; len <= n; len <<= 1) {
        const double ang = -2 * kPi / len;
        const std::complex<double> wl(std::cos(ang), std::sin(ang));
        for (int i = 0; i < n; i += len) {
            std::complex<double> w(1, 0);
            for (int k = 0; k < len / 2; ++k) {
                const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * w;
                x[i + k] = u + v;
                x[i + k + len / 2] = u - v;
                w *= wl;
            }
        }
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
    int16_t staging[2][1056];
    double mag[2][2][513], phase[2][2][513];  // [channel][slot][line]
    int newer[2];                              // slot of the previous spectrum
    double prevThr[2][513];
};
Model2 g_m2;

double LineBark(double f) {
    int j = 1;
    while (j < 26 && f > kBandEdge[j]) ++j;
    return (j - 1) + (f - kBandEdge[j - 1]) / (kBandEdge[j] - kBandEdge[j - 1]);
}

void BuildModel2(int rate, int layer) {
    Model2& m = g_m2;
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
    m.built = true;
}

// One analysis of 1,024 staged samples of a channel; SMR per subband.
void Model2Analysis(int ch, double* smr) {
    Model2& m = g_m2;
    static std::complex<double> x[1024];
    for (int i = 0; i < 1024; ++i) x[i] = m.window[i] * m.staging[ch][i];
    Fft(x, 1024);
    double e[513], phi[513], c[513];
    for (int k = 0; k < 513; ++k) {
        e[k] = std::norm(x[k]);
        phi[k] = std::atan2(x[k].imag(), x[k].real());
        if ((k & 1) == 0 && e[k] <= 0.0005) {
            e[k] = 0.0005;
            phi[k] = 0;
        } else if ((k & 1) && e[k] == 0) {
            phi[k] = 0;
        }
    }
    const int s1 = m.newer[ch], s2 = 1 - s1;
    for (int k = 0; k < 513; ++k) {
        const double r1 = m.mag[ch][s1][k], r2 = m.mag[ch][s2][k];
        const double rp = 2 * r1 - r2;
        const double pp = 2 * m.phase[ch][s1][k] - m.phase[ch][s2][k];
        const double r = std::sqrt(e[k]);
        const double den = r + std::fabs(rp);
        const std::complex<double> d = std::polar(r, phi[k]) - std::polar(rp, pp);
        c[k] = den != 0 ? std::abs(d) / den : 0;
        m.mag[ch][s2][k] = r;
        m.phase[ch][s2][k] = phi[k];
    }
    // The current spectrum now sits in slot s2, which becomes the newer one.
    if (m.layer == 2) {
        m.newer[ch] = s2;
    } else if (ch == 0) {
        m.newer[0] = m.newer[1] = s2;
    }
    const int P = m.parts;
    std::vector<double> E(P, 0.0), C(P, 0.0), nb(P, 0.0);
    for (int k = 0; k < 513; ++k) {
        E[m.partOf[k]] += e[k];
        C[m.partOf[k]] += e[k] * c[k];
    }
    for (int j = 0; j < P; ++j) {
        double ecb = 0, cs = 0;
        const double* row = &m.spread[static_cast<size_t>(j) * P];
        for (int k = 0; k < P; ++k) {
            ecb += row[k] * E[k];
            cs += row[k] * C[k];
        }
        double cb = ecb != 0 ? cs / ecb : 0;
        cb = std::clamp(cb, 0.05, 0.5);
        const double tb = -0.434294482 * std::log(cb) - 0.301029996;
        const double q = std::max(m.tmn[j] * tb + 5.5 * (1 - tb), Bmax(static_cast<int>(std::lround(m.bark[j]))));
        const double bc = std::pow(10.0, -q / 10);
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

}  // namespace

void reset_audio_analysis() {
    g_fb.built = false;
    std::memset(g_fb.history, 0, sizeof g_fb.history);
    g_fb.offset[0] = g_fb.offset[1] = 0;
    g_m2.built = false;
    std::memset(g_m2.staging, 0, sizeof g_m2.staging);
    std::memset(g_m2.mag, 0, sizeof g_m2.mag);
    std::memset(g_m2.phase, 0, sizeof g_m2.phase);
    g_m2.newer[0] = g_m2.newer[1] = 0;
    for (auto& ch : g_m2.prevThr)
        for (double& v : ch) v = 6.080237e13;
}

void analysis_step(int ch, const int16_t* samples, double* out) {
    Filterbank& f = g_fb;
    if (!f.built) {
        for (int i = 0; i < 32; ++i)
            for (int k = 0; k < 64; ++k) f.m[i][k] = RoundNine(std::cos((2 * i + 1) * (16 - k) * kPi / 64));
        f.built = true;
    }
    double* h = f.history[ch];
    const int off = f.offset[ch];
    for (int i = 0; i < 32; ++i) h[off + 31 - i] = samples[i] / 32768.0;
    double y[64] = {};
    for (int i = 0; i < 512; ++i) y[i & 63] += h[(i + off) & 511] * kAnalysisWindow[i];
    f.offset[ch] = (off - 32) & 511;
    for (int i = 0; i < 32; ++i) {
        double s = 0;
        for (int k = 0; k < 64; ++k) s += f.m[i][k] * y[k];
        out[i] = s;
    }
}

double model2_abs_threshold(int rate, int line) {
    // Threshold in quiet (dB) at the line's frequency (line 0 takes line 1's), as an energy on
    // the scale of the 1,024-point spectrum of raw 16-bit samples; capped at the top lines.
    const double f = std::max(line, 1) * static_cast<double>(rate) / 1024 / 1000;
    const double db = 3.64 * std::pow(f, -0.8) - 6.5 * std::exp(-0.6 * (f - 3.3) * (f - 3.3)) +
                      1e-3 * std::pow(f, 4.0);
    return std::min(std::pow(10.0, (db + 41.8424) / 10), 6.0777e13);
}

void model2_smr(const int16_t* samples, int ch, int layer, int rate, double* smr) {
    Model2& m = g_m2;
    if (!m.built || m.rate != rate || m.layer != layer) BuildModel2(rate, layer);
    if (layer == 1) {
        std::memmove(m.staging[ch], m.staging[ch] + 384, 576 * sizeof(int16_t));
        std::memcpy(m.staging[ch] + 576, samples, 448 * sizeof(int16_t));
        Model2Analysis(ch, smr);
        return;
    }
    for (int n = 0; n < 32; ++n) smr[n] = -1e300;
    for (int half = 0; half < 2; ++half) {
        std::memmove(m.staging[ch], m.staging[ch] + 576, 480 * sizeof(int16_t));
        std::memcpy(m.staging[ch] + 480, samples + 576 * half, 576 * sizeof(int16_t));
        double s[32];
        Model2Analysis(ch, s);
        for (int n = 0; n < 32; ++n) smr[n] = std::max(smr[n], s[n]);
    }
}

void model1_smr(const int16_t* const* pcm, const double (*maxScale)[32], int channels, int layer,
                int rate, int kbpsPerChannel, int sblimit, double (*smr)[32]) {
    // Not built yet: model 2 stands in.
    (void)maxScale;
    (void)kbpsPerChannel;
    (void)sblimit;
    for (int ch = 0; ch < channels; ++ch) model2_smr(pcm[ch], ch, layer, rate, smr[ch]);
}

}  // namespace mpegenc::audio
