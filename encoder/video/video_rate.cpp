// Rate control: a GOP budget, a target per picture from the complexities of the picture
// types, and a quantiser per macroblock from a virtual buffer, modulated by the spatial
// activity. Constant-rate runs also model the decoder's buffer: `vbv_delay`, the largest and
// smallest picture, and zero stuffing of pictures that came out too small. Two-pass runs
// measure the GOP complexities in pass 0 and share the bits out by them in pass 1.
#include "encoder/video/video_rate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "encoder/common/engine_state.h"
#include "encoder/video/video_engine.h"

namespace mpegenc {

namespace {

constexpr int kRecordSize = 272;
// Pass 1 of a variable-rate run centres the GOP rates on the asked rate. (A base of 1.05
// times the rate makes every two-pass stream average 5 % above what was asked.)
constexpr double kVbrBase = 1.0;

double BitCount() { return bitwriter_bit_count(&video_engine().bw); }
int MacroblockCount() {
    const VideoEngineState& e = video_engine();
    return std::max(1, e.mb_width * e.mb_height);
}
bool TwoPass() { return video_engine().passes == 2; }
bool Pass1() { return TwoPass() && video_engine().pass == 1; }
bool Pass0OfTwo() { return TwoPass() && video_engine().pass == 0; }
bool SingleFrame() { return video_engine().count == 1; }

void PutDouble(uint8_t* p, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(bits >> (8 * i));
}
double GetDouble(const uint8_t* p) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(p[i]) << (8 * i);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}
void PutInt32(uint8_t* p, int32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}
int32_t GetInt32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(v);
}

// The allocation slope of pass 1 from the GOP statistics of pass 0. A clip whose GOPs are
// all alike (one GOP, or a still picture) has no spread to share out: the slope is 0.
void ComputeSlope(RateControlState& s, const MpegVideoParam& p) {
    s.slope_num = 0;
    s.slope_den = 1;
    s.mean = s.gop_count > 0 ? s.sum / s.gop_count : 0;
    if (s.gop_count < 1 || s.mean <= 0) return;
    const double br = p.bit_rate;
    const double U = std::min(p.max_bit_rate, br * s.cmax / s.mean);
    const double L = std::max(p.min_bit_rate, br * s.cmin / s.mean);
    const double above = s.cmax - s.mean, below = s.mean - s.cmin;
    // Relative spread too small to divide by: every GOP gets the same rate.
    const double eps = 1e-9 * s.mean;
    if (above <= eps || below <= eps) return;
    const double a = (U - br) / above, b = (br - L) / below;
    if (b < a) {
        s.slope_num = br - L;
        s.slope_den = below;
    } else {
        s.slope_num = U - br;
        s.slope_den = above;
    }
}

int LinearClamp(int m) { return std::clamp(m, 2, 62); }

}  // namespace

int rate_init_sequence() {
    VideoEngineState& e = video_engine();
    const MpegVideoParam& p = e.p;
    RateControlState& s = rate_state();
    const double br = p.bit_rate, fr = p.frame_rate > 0 ? p.frame_rate : 25.0;
    if (e.fixed_quant > 0) e.fixed_quant = std::clamp(e.fixed_quant, 2, 62) & ~1;
    s.r = p.reaction ? p.reaction : static_cast<int>(std::floor(2 * br / fr + 0.5));
    if (s.r < 1) s.r = 1;
    s.Xi = p.complexity_i ? p.complexity_i : std::floor(160 * br / 115 + 0.5);
    s.Xp = p.complexity_p ? p.complexity_p : std::floor(60 * br / 115 + 0.5);
    s.Xb = p.complexity_b ? p.complexity_b : std::floor(42 * br / 115 + 0.5);
    s.di = p.fullness_i ? p.fullness_i : std::floor(s.r / 31.0 + 0.5);
    s.dp = p.fullness_p ? p.fullness_p : std::floor(s.r / 31.0 + 0.5);
    s.db = p.fullness_b ? p.fullness_b : std::floor(1.4 * s.r / 31.0 + 0.5);
    s.avg_act = p.average_activity ? p.average_activity : 400;
    s.R = 0;
    s.extra = 0;
    s.T1 = 0;
    s.prefilter_level = 0;
    s.qstat_sum = s.qstat_count = 0;
    s.t_dec = 0;
    s.prev_anchor_duration = 0;
    s.bits_end = 0;
    s.max_bits = 999999999;
    s.min_bits = 0;
    s.vbv_full_delay = br > 0 ? p.vbv_buffer_size * 16384.0 * 90000.0 / br : 0;
    s.k = s.g = 0;
    s.q_last = 0;
    if (Pass0OfTwo()) {
        s.gop_count = 0;
        s.sum = s.cmax = 0;
        s.cmin = 112 * br;
    } else if (Pass1()) {
        ComputeSlope(s, p);
    }
    return 1;
}

int rate_init_gop(int np, int nb) {
    VideoEngineState& e = video_engine();
    const MpegVideoParam& p = e.p;
    RateControlState& s = rate_state();
    const double br = p.bit_rate, fr = p.frame_rate > 0 ? p.frame_rate : 25.0;
    int g = np + nb + 1;
    if (Pass1()) {
        uint8_t rec[kRecordSize];
        if (!e.temp || std::fread(rec, 1, kRecordSize, e.temp) != kRecordSize) {
            engine_set_error(kVideoTempRead);
            return 0;
        }
        s.gop_mean = GetDouble(rec);
        // The pictures the first pass coded in this GOP (fewer than planned where the input
        // ended): their budget is not shared out over pictures that never come.
        g = std::clamp<int>(GetInt32(rec + 8), 1, 32);
        for (int i = 0; i < 32; ++i) s.C[i] = GetDouble(rec + 16 + 8 * i);
    }
    s.g = g;
    s.k = 0;
    s.Np = np;
    s.Nb = nb;
    if (p.constant_bit_rate) {
        if (s.R > 0) {
            s.extra = s.R;
            s.R = 0;
        } else {
            s.extra = 0;
        }
        s.R += std::floor(g * br / fr + 0.5);
    } else {
        s.extra = 0;
        if (Pass1() && s.slope_den != 0) {
            const double rate = kVbrBase * br + s.slope_num / s.slope_den * (s.gop_mean - s.mean);
            s.R = std::floor(rate * g / fr + 0.5);
        } else {
            s.R = std::floor(g * br / fr + 0.5);
        }
    }
    s.dp = std::max(s.dp, static_cast<double>(p.fullness_i));
    if (p.reset_fullness_per_gop) {
        s.dp = p.fullness_p;
        s.db = p.fullness_b;
    } else {
        s.dp = std::max(s.dp, static_cast<double>(p.fullness_p));
        s.db = std::max(s.db, static_cast<double>(p.fullness_b));
    }
    s.ovI = s.ovP = s.ovB = 0;
    return 1;
}

int rate_end_gop() {
    VideoEngineState& e = video_engine();
    RateControlState& s = rate_state();
    if (!Pass0OfTwo()) return 1;
    // The pictures coded, not the GOP's planned count: a GOP cut short by the end of the
    // input would otherwise average complexities left from the GOP before.
    const int g = std::min(s.k, 32);
    double mean = 0;
    for (int i = 0; i < g; ++i) mean += s.C[i];
    if (g > 0) mean /= g;
    uint8_t rec[kRecordSize] = {};
    PutDouble(rec, mean);
    PutInt32(rec + 8, g);
    for (int i = 0; i < 32; ++i) PutDouble(rec + 16 + 8 * i, s.C[i]);
    if (!e.temp || std::fwrite(rec, 1, kRecordSize, e.temp) != kRecordSize || std::fflush(e.temp) != 0) {
        engine_set_error(kVideoTempWrite);
        return 0;
    }
    // A GOP whose I picture never came (the input ended) still has its record, which the
    // second pass reads before it finds the end; it has no complexity to count.
    if (g > 0) {
        s.gop_count += 1;
        s.sum += mean;
        s.cmax = std::max(s.cmax, mean);
        s.cmin = std::min(s.cmin, mean);
    }
    std::fill(std::begin(s.C), std::end(s.C), 0.0);
    s.k = 0;
    return 1;
}

double rate_picture_duration() {
    const MpegVideoParam& p = video_engine().p;
    const double fr = p.frame_rate > 0 ? p.frame_rate : 25.0;
    const double f2 = p.pulldown ? 29.97 : fr;
    if (p.progressive_sequence) {
        if (p.repeat_first_field && p.top_field_first) return 270000.0 / fr;
        if (p.repeat_first_field) return 180000.0 / fr;
        return 90000.0 / fr;
    }
    return (p.repeat_first_field ? 270000.0 : 180000.0) / (2 * f2);
}

void vbv_picture_start() {
    VideoEngineState& e = video_engine();
    const MpegVideoParam& p = e.p;
    RateControlState& s = rate_state();
    if (!p.constant_bit_rate || SingleFrame()) {
        s.max_bits = p.vbv_buffer_size * 16384.0;
        s.min_bits = 0;
        return;
    }
    const double br = p.bit_rate, fr = p.frame_rate > 0 ? p.frame_rate : 25.0;
    const double own = rate_picture_duration();
    double delay;
    if (e.picture_type == kPictureB) {
        delay = own;
    } else {
        delay = s.prev_anchor_duration;
        s.prev_anchor_duration = own;
    }
    if (s.t_dec == 0) delay = std::floor(p.vbv_buffer_size * 114688.0 / 8) * 90000.0 / br;
    s.t_dec += delay;
    const double bits = BitCount();
    const double vbv = std::floor(s.t_dec - bits * 90000.0 / br);
    s.min_bits = 8 * std::floor(((vbv - s.vbv_full_delay) * br / 90000.0 + 2 * br / fr + 7) / 8);
    if (s.min_bits < 0) s.min_bits = 0;
    s.max_bits = 8 * std::floor((br * s.t_dec / 90000.0 - bits) / 8) - 100;
    s.vbv_delay = static_cast<int>(std::clamp(vbv, 0.0, 65535.0));
}

namespace {
// The smallest variance of a macroblock's luminance blocks: frame blocks and, for interlaced
// pictures, field blocks too.
inline unsigned MacroblockVariance(const uint8_t* m, int W, bool interlaced) {
    unsigned v = block_variance(m, W);
    v = std::min(v, block_variance(m + 8, W));
    v = std::min(v, block_variance(m + 8L * W, W));
    v = std::min(v, block_variance(m + 8L * W + 8, W));
    if (interlaced) {
        v = std::min(v, block_variance(m, 2 * W));
        v = std::min(v, block_variance(m + 8, 2 * W));
        v = std::min(v, block_variance(m + W, 2 * W));
        v = std::min(v, block_variance(m + W + 8, 2 * W));
    }
    return v;
}
}  // namespace

void activity_variances_row(const VideoEngineState& e, int r, const uint8_t* luma, uint32_t* out) {
    const int W = e.width, y = 16 * r;
    const bool interlaced = !e.p.progressive_sequence;
    for (int x = 0, c = 0; x < W; x += 16, ++c) out[c] = MacroblockVariance(luma + static_cast<long>(y) * W + x, W, interlaced);
}

// 1 + the smallest variance of the luminance blocks of each macroblock of a row.
void rate_activity_row(int r, const uint8_t* sourceLuma) {
    VideoEngineState& e = video_engine();
    const int W = e.width, y = 16 * r;
    const bool interlaced = !e.p.progressive_sequence;
    for (int x = 0, k = r * e.mb_width; x < W; x += 16, ++k)
        e.mbs[k].activity = 1.0 + MacroblockVariance(sourceLuma + static_cast<long>(y) * W + x, W, interlaced);
}

void rate_set_activity_row(int r, const uint32_t* variances) {
    VideoEngineState& e = video_engine();
    MacroblockRecord* row = e.mbs + static_cast<long>(r) * e.mb_width;
    for (int c = 0; c < e.mb_width; ++c) row[c].activity = 1.0 + variances[c];
}

void rate_init_picture(const uint8_t* sourceLuma) {
    VideoEngineState& e = video_engine();
    const MpegVideoParam& p = e.p;
    RateControlState& s = rate_state();
    const double br = p.bit_rate, fr = p.frame_rate > 0 ? p.frame_rate : 25.0;
    const int type = e.picture_type;
    double T;
    if (Pass1()) {
        const int k = std::min(s.k, 31), g = std::max(s.g, k + 1);
        double rest = 0;
        for (int i = k; i < std::min(g, 32); ++i) rest += s.C[i];
        // A GOP measured as empty shares its bits out evenly.
        T = rest > 0 ? std::floor(s.R * s.C[k] / rest + 0.5) : std::floor(s.R / std::max(1, g - k) + 0.5);
        s.d = type == kPictureI ? s.di : type == kPictureP ? s.dp : s.db;
    } else if (type == kPictureI) {
        T = std::floor(s.R / (1 + s.Np * s.Xp / s.Xi + s.Nb * s.Xb / (1.4 * s.Xi)) + 0.5) + s.extra - s.ovI;
        s.d = s.di;
    } else if (type == kPictureP) {
        T = std::floor(s.R / (s.Np + s.Nb * s.Xb / (1.4 * s.Xp)) + 0.5) - s.ovB;
        s.d = s.dp;
    } else {
        T = std::floor(s.R / (s.Nb + 1.4 * s.Np * s.Xp / s.Xb) + 0.5) - s.ovP;
        s.d = s.db;
    }
    if (type == kPictureI && SingleFrame()) T = static_cast<double>((static_cast<long long>(p.vbv_buffer_size) * 114688) / 8);
    if (!Pass1() && type == kPictureI) {
        if (s.T1 == 0)
            s.T1 = T;
        else
            T = std::max(T, s.T1 / 2);
    }
    T = std::min(T, 7.0 / 8.0 * s.max_bits);
    T = std::max(T, s.min_bits);
    const double third = std::floor(br / (3 * fr) + 0.5);
    if (s.R <= 0)
        T = third;
    else if (T / s.R > 0.9 && T < third)
        T = third;
    if (!std::isfinite(T)) T = third;
    s.T = T;
    s.Tmb = T / MacroblockCount();
    s.S0 = BitCount();
    s.Qsum = 0;
    // Spatial activity of every macroblock, unless the picture step already had the rows
    // measured on the threads right after their motion estimation.
    if (sourceLuma && !e.activity_ready)
        for_each_macroblock_row([&](int r) { rate_activity_row(r, sourceLuma); });
    s.actsum = 0;
    // The level follows the quantisers the rate control chose; with the fixed-quantiser
    // test seam those are not the ones coded, so the input stays unfiltered.
    if (!TwoPass() && e.fixed_quant <= 0) {
        const double m = s.qstat_count ? static_cast<double>(s.qstat_sum) / s.qstat_count : 0;
        switch (s.prefilter_level) {
            case 0: if (m > 8) s.prefilter_level = 1; break;
            case 1: if (m > 12) s.prefilter_level = 2; else if (m <= 6) s.prefilter_level = 0; break;
            default: if (m <= 10) s.prefilter_level = 1; break;
        }
    }
    s.qstat_sum = s.qstat_count = 0;
}

int rate_start_quant() {
    const VideoEngineState& e = video_engine();
    RateControlState& s = rate_state();
    int scale;
    if (e.q_scale_type) {
        const int m = std::clamp(static_cast<int>(std::floor(2 * s.d * 31 / s.r + 0.5)), 1, 112);
        scale = kNonLinearScale[quantiser_scale_code(m, 1)];
    } else {
        scale = LinearClamp(2 * static_cast<int>(std::floor(s.d * 31 / s.r + 0.5)));
        s.q_last = scale;
    }
    s.qstat_count += 1;
    s.qstat_sum += scale;
    if (e.fixed_quant > 0)
        return e.q_scale_type ? kNonLinearScale[quantiser_scale_code(e.fixed_quant, 1)] : e.fixed_quant;
    return scale;
}

int rate_macroblock_quant(int j) {
    const VideoEngineState& e = video_engine();
    RateControlState& s = rate_state();
    const double dj = s.d + (BitCount() - s.S0) - j * s.Tmb;
    const double Q = dj * 31 / s.r;
    const double A = e.mbs[j].activity;
    s.actsum += A;
    const double N = Pass0OfTwo() ? 1.0 : (1.2 * A + s.avg_act) / (A + 1.2 * s.avg_act);
    // `m` is the computed value that the statistics of the prefilter level take; on the
    // non-linear scale the macroblock is quantised with the table entry it maps to, which
    // can lie a step below or above it.
    int m, scale;
    if (e.q_scale_type) {
        m = std::clamp(static_cast<int>(std::floor(N * std::min(Q, 112.0) + 0.5)), 1, 112);
        scale = kNonLinearScale[quantiser_scale_code(m, 1)];
    } else {
        const double v = std::floor(N * std::min(Q, 62.0) + 0.5);
        m = v < 1 ? 2 : static_cast<int>(2 * v);
        if (m > 62) m = 62;
        if (v >= 1 && m >= 8 && std::abs(m - s.q_last) <= 4) m = s.q_last;
        scale = m;
    }
    s.qstat_count += 2;
    s.qstat_sum += 2 * m;
    if (e.fixed_quant > 0)
        return e.q_scale_type ? kNonLinearScale[quantiser_scale_code(e.fixed_quant, 1)] : e.fixed_quant;
    return scale;
}

void rate_note_quant(int q) {
    RateControlState& s = rate_state();
    s.q_last = q;
    s.Qsum += q;
}

void rate_update_picture() {
    VideoEngineState& e = video_engine();
    const MpegVideoParam& p = e.p;
    RateControlState& s = rate_state();
    if (p.constant_bit_rate) {
        const double s0 = BitCount() - s.S0;
        if (s0 < s.min_bits) {
            const long long z = static_cast<long long>(s.min_bits - s0);
            for (long long n = (z + 31) / 32; n > 0; --n) bitwriter_put_bits(&e.bw, 0, 32);
        }
        bitwriter_align(&e.bw);
    }
    const double S = BitCount() - s.S0;
    s.R -= S;
    const int count = MacroblockCount();
    const double X = std::floor(S * (0.5 * s.Qsum / count) + 0.5);
    s.d = s.d + S - s.T;
    s.avg_act = s.actsum / count;
    const double over = std::max(S - s.T, 0.0);
    switch (e.picture_type) {
        case kPictureI:
            s.Xi = std::max(1.0, X);
            s.di = std::trunc(s.d);
            s.ovI = over;
            break;
        case kPictureP:
            s.Xp = std::max(1.0, X);
            s.dp = std::trunc(s.d);
            s.Np -= 1;
            s.ovP = over;
            break;
        default:
            s.Xb = std::max(1.0, X);
            s.db = std::trunc(s.d);
            s.Nb -= 1;
            s.ovB = over;
            break;
    }
    s.S0 = BitCount();
    if (Pass0OfTwo() && s.k < 32) s.C[s.k] = e.picture_type == kPictureB ? X / 1.4 : X;
    s.k += 1;
}

void mark_picture_end() { rate_state().bits_end = 8 * std::floor((BitCount() + 7) / 8); }

int rate_vbv_delay() {
    const VideoEngineState& e = video_engine();
    // Variable-rate streams carry 0xFFFF, the value that says no delay is given.
    if (!e.p.constant_bit_rate || e.count == 1) return 0xFFFF;
    return rate_state().vbv_delay;
}

int rate_prefilter_level() { return rate_state().prefilter_level; }

}  // namespace mpegenc
