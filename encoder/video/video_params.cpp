// Parameter checks of the video engine, with the MPEG-2 profile and level limits.
#include "encoder/video/video_engine.h"

namespace mpegenc {

namespace {

// Upper limits for one level, all inclusive. maxMbits counts millions of bits per second; maxVbv
// is in the units of vbv_buffer_size, which the rate control multiplies by 16384 to get bits.
struct LevelLimits {
    int level, maxHorFCode, maxVertFCode, maxWidth, maxHeight;
    double maxSampleRate, maxMbits;
    int maxVbv;
};

// The limits apply separately: 1920x1152 fits the first row, yet at 30 frames per second it makes
// 66355200 samples, over 62668800.
constexpr LevelLimits kLevels[] = {
    {4, 9, 5, 1920, 1152, 62668800.0, 80, 597},
    {6, 9, 5, 1440, 1152, 47001600.0, 60, 448},
    {8, 8, 5, 720, 576, 10368000.0, 15, 112},
    {10, 7, 4, 352, 288, 3041280.0, 4, 29},
};

bool In(int v, int lo, int hi) { return v >= lo && v <= hi; }

// Calls fn(h, v) for each f_code pair the first gop_m motion entries use.
template <typename Fn>
bool EachFCode(const MpegVideoParam* b, Fn fn) {
    for (int k = 0; k < b->gop_m; ++k) {
        if (!fn(b->motion[k][kForwardHorFCode], b->motion[k][kForwardVertFCode])) return false;
        // Entry 0 has no backward pair to test, so with gop_m 1 only one forward pair is seen.
        if (k >= 1 && !fn(b->motion[k][kBackwardHorFCode], b->motion[k][kBackwardVertFCode])) return false;
    }
    return true;
}

// Relies on the range checks made by check_video_params before the call, gop_m above all, since
// EachFCode indexes motion with it.
bool ProfileAndLevel(const MpegVideoParam* b) {
    const int profile = b->profile, level = b->level;
    if (profile != 1 && profile != 4 && profile != 5) return false;
    if (level != 4 && level != 6 && level != 8 && level != 10) return false;
    if (profile == 1 && level == 10) return false;
    if (profile == 5 && level != 8) return false;
    if (profile == 5 && b->gop_m != 1) return false;
    if (profile != 1 && b->intra_dc_precision == 3) return false;
    if (profile != 1 && b->repeat_first_field) {
        if (b->frame_rate_code <= 2) return false;
        if (b->progressive_sequence && b->frame_rate_code <= 6) return false;
    }
    if ((level == 8 || level == 10) && b->frame_rate_code > 5) return false;
    // Never null after the loop, because the level test above lets through just the four values
    // that have a row.
    const LevelLimits* l = nullptr;
    for (const LevelLimits& x : kLevels)
        if (x.level == level) l = &x;
    if (!EachFCode(b, [&](int h, int v) { return h <= l->maxHorFCode && v <= l->maxVertFCode; }))
        return false;
    if (b->horizontal_size > l->maxWidth || b->vertical_size > l->maxHeight) return false;
    // The limit itself passes: 720x576 at 25 gives exactly 10368000, while at 30 it gives 12441600
    // and is refused.
    if (static_cast<double>(b->horizontal_size) * b->vertical_size * b->frame_rate > l->maxSampleRate)
        return false;
    if (b->bit_rate > l->maxMbits * 1000000.0) return false;
    if (b->vbv_buffer_size > l->maxVbv) return false;
    return true;
}

}  // namespace

// Returns 1 when every check passes and 0 at the first that fails. Later steps depend on ranges
// proved by earlier ones.
int check_video_params(MpegVideoParam* b) {
    const bool m2 = b->mpeg2 != 0;
    // Changes the caller's parameters: a variable-rate MPEG-1 stream loses the flag and so skips
    // the constrained limits below, instead of being refused.
    if (!m2 && b->constrained_parameters_flag && !b->constant_bit_rate) b->constrained_parameters_flag = 0;
    if (!In(b->horizontal_size, 1, 1920) || !In(b->vertical_size, 1, 1152)) return 0;
    if ((b->horizontal_size & 1) || (b->vertical_size & 1)) return 0;
    // The lower bound on gop_m must come before the remainder, which would otherwise divide by
    // zero. A gop_n of 12 with gop_m 3 passes, 10 with 3 does not.
    if (!In(b->gop_n, 1, 32) || !In(b->gop_m, 1, 16) || b->gop_n % b->gop_m) return 0;
    if (!In(b->aspect_ratio_information, 1, m2 ? 4 : 14)) return 0;
    if (!In(b->frame_rate_code, 1, 8)) return 0;
    // The ceilings are the largest 30-bit and 18-bit counts of 400 bit/s units, 1073741823 and
    // 262143.
    if (!(b->bit_rate > 0) || b->bit_rate > (m2 ? 429496729200.0 : 104857200.0)) return 0;
    if (!In(b->vbv_buffer_size, 1, m2 ? 262143 : 1023)) return 0;
    if (!In(b->video_format, 0, 4)) return 0;
    for (int v : {b->colour_primaries, b->transfer_characteristics, b->matrix_coefficients})
        if (!In(v, 1, 7) || v == 3) return 0;
    if (!In(b->display_horizontal_size, 0, 16383) || !In(b->display_vertical_size, 0, 16383)) return 0;
    if (!In(b->intra_dc_precision, 0, 3)) return 0;
    const int maxF = m2 ? 9 : 7;
    for (int k = 0; k < b->gop_m; ++k) {
        const int* m = b->motion[k];
        if (!In(m[kForwardHorFCode], 1, maxF) || !In(m[kForwardVertFCode], 1, maxF)) return 0;
        if (m[kForwardSearchX] <= 0 || m[kForwardSearchY] <= 0) return 0;
        if (k >= 1) {
            if (!In(m[kBackwardHorFCode], 1, maxF) || !In(m[kBackwardVertFCode], 1, maxF)) return 0;
            if (m[kBackwardSearchX] <= 0 || m[kBackwardSearchY] <= 0) return 0;
        }
    }
    if (!m2 && b->constrained_parameters_flag) {
        if (b->horizontal_size > 768 || b->vertical_size > 576) return 0;
        // Partial macroblocks count as whole ones: 352x288 gives 18 * 22 = 396, and at 25 frames
        // per second exactly 9900, so both limits are just met.
        const int mbs = ((b->vertical_size + 15) / 16) * ((b->horizontal_size + 15) / 16);
        if (mbs > 396 || mbs * b->frame_rate > 9900 || b->frame_rate > 30) return 0;
        if (!EachFCode(b, [](int h, int v) { return h <= 4 && v <= 4; })) return 0;
    }
    if (m2 && !ProfileAndLevel(b)) return 0;
    if (!m2) {
        if (!b->progressive_sequence || b->intra_dc_precision) return 0;
        for (int t = 0; t < 3; ++t)
            if (b->q_scale_type[t] || b->intra_vlc_format[t] || b->alternate_scan[t]) return 0;
    } else if (b->constrained_parameters_flag) {
        return 0;
    }
    if (b->progressive_sequence && !b->progressive_frame) return 0;
    if (b->progressive_frame) {
        for (int t = 0; t < 3; ++t)
            if (!b->frame_pred_frame_dct[t]) return 0;
    } else if (b->repeat_first_field) {
        return 0;
    }
    // In a progressive sequence the two flags together select how long a frame is shown (see
    // rate_picture_duration), so top_field_first is accepted only along with repeat_first_field.
    if (b->progressive_sequence && !b->repeat_first_field && b->top_field_first) return 0;
    for (int k = 0; k < b->gop_m; ++k) {
        const int* m = b->motion[k];
        // The reach doubles with each f_code: 1 allows a search of 7, 4 allows 63. The f_codes
        // were range-checked above, which keeps the shift small.
        if (m[kForwardSearchX] > (4 << m[kForwardHorFCode]) - 1 ||
            m[kForwardSearchY] > (4 << m[kForwardVertFCode]) - 1)
            return 0;
        if (k >= 1 && (m[kBackwardSearchX] > (4 << m[kBackwardHorFCode]) - 1 ||
                       m[kBackwardSearchY] > (4 << m[kBackwardVertFCode]) - 1))
            return 0;
    }
    return 1;
}

}  // namespace mpegenc
