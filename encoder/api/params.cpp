#include "encoder/api/params.h"

#include <cstdlib>

#include "encoder/common/engine_state.h"

namespace mpegenc {

namespace {

// The values that tell the presets apart; a pair is (525 lines, 625 lines).
struct VideoPresetRow {
    int width;
    int height525, height625;
    int mpeg2;
    int constrained;
    int gopN525, gopN625;
    int aspect525, aspect625;
    double bitRate, maxBitRate525, maxBitRate625, minBitRate;
    int vbvBufferSize;
    int vbvDelayFfff;
    int progressiveSequence525, progressiveSequence625;
    int progressiveFrame;
    int framePredFrameDct;
    int qScaleType;
    int intraVlcI;
    int alternateScan;
    int intraDcPrecision;
    int topFieldFirst;
    int writeDisplayExtension;
    int searchRange;
};

// Presets 2/3, 4/5, 6/7, 8/9, 10/11, 12/13.
constexpr VideoPresetRow kVideoPresets[6] = {
    {720, 480, 576, 1, 0, 18, 15, 2, 2, 6000000, 8000000, 9800000, 2000000, 112, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 20},
    {704, 480, 576, 1, 0, 18, 15, 2, 2, 6000000, 8000000, 9800000, 2000000, 112, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 20},
    {352, 480, 576, 1, 0, 18, 15, 2, 2, 6000000, 8000000, 9800000, 2000000, 112, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 20},
    {352, 240, 288, 1, 0, 18, 15, 2, 2, 6000000, 8000000, 9800000, 2000000, 112, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 20},
    {480, 480, 576, 1, 0, 15, 15, 2, 2, 2520000, 2520000, 2520000, 1764000, 112, 1, 0, 0, 0, 0, 1, 1, 1, 1, 1, 0, 20},
    {352, 240, 288, 0, 1, 18, 18, 12, 8, 1150000, 1151929, 1151929, 0, 20, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 10},
};

int Cap(const MpegVideoParam* b, int range) {
    return (b->constrained_parameters_flag && range >= 64) ? 63 : range;
}

constexpr double kFrameRates[9] = {0.0,  24000.0 / 1001.0, 24.0, 25.0, 30000.0 / 1001.0,
                                   30.0, 50.0,             60000.0 / 1001.0, 60.0};

}  // namespace

double mpeg_frame_rate_of_code(int code) {
    return code >= 1 && code <= 8 ? kFrameRates[code] : 0.0;
}

int mpeg_horizontal_f_code(const MpegVideoParam* b, int range) {
    if (range < 8) return 1;
    if (range < 16) return 2;
    if (range < 32) return 3;
    if (range < 64 || b->constrained_parameters_flag) return 4;
    if (range < 128) return 5;
    if (range < 256) return 6;
    if (range < 512) return 7;
    return (b->mpeg2 && b->level != 10) ? 8 : 7;
}

int mpeg_vertical_f_code(const MpegVideoParam* b, int range) {
    if (range <= 7) return 1;
    if (range <= 15) return 2;
    if (range < 32) return 3;
    if (range < 64 || b->level == 10 || b->constrained_parameters_flag) return 4;
    return 5;
}

void mpeg_video_derive_motion(MpegVideoParam* b) {
    const int m = b->gop_m;
    if (m < 1 || m > kMotionEntries) return;
    const int rx = b->search_range_x, ry = b->search_range_y;
    for (int i = 1; i < m; ++i) {
        int* e = b->motion[i];
        e[kForwardSearchX] = Cap(b, i * rx);
        e[kForwardSearchY] = Cap(b, i * ry);
        e[kBackwardSearchX] = Cap(b, (m - i) * rx);
        e[kBackwardSearchY] = Cap(b, (m - i) * ry);
        e[kForwardHorFCode] = mpeg_horizontal_f_code(b, e[kForwardSearchX]);
        e[kForwardVertFCode] = mpeg_vertical_f_code(b, e[kForwardSearchY]);
        e[kBackwardHorFCode] = mpeg_horizontal_f_code(b, e[kBackwardSearchX]);
        e[kBackwardVertFCode] = mpeg_vertical_f_code(b, e[kBackwardSearchY]);
    }
    int* p = b->motion[0];
    p[kForwardSearchX] = Cap(b, m * rx);
    p[kForwardSearchY] = Cap(b, m * ry);
    p[kForwardHorFCode] = mpeg_horizontal_f_code(b, p[kForwardSearchX]);
    p[kForwardVertFCode] = mpeg_vertical_f_code(b, p[kForwardSearchY]);
}

MpegVideoParam* mpeg_video_param_new() {
    auto* b = static_cast<MpegVideoParam*>(std::calloc(1, sizeof(MpegVideoParam)));
    if (!b) {
        engine_set_error(kEngineOutOfMemory);
        return nullptr;
    }
    mpeg_video_param_preset(b, 12);
    return b;
}

void mpeg_video_param_free(MpegVideoParam* b) { std::free(b); }

void mpeg_video_param_preset(MpegVideoParam* b, int preset) {
    if (!b || preset < 2 || preset > 13) return;
    const VideoPresetRow& r = kVideoPresets[(preset - 2) / 2];
    const bool l625 = (preset & 1) != 0;

    b->intra_matrix_file[0] = 0;
    b->non_intra_matrix_file[0] = 0;
    b->horizontal_size = r.width;
    b->vertical_size = l625 ? r.height625 : r.height525;
    b->display_horizontal_size = b->horizontal_size;
    b->display_vertical_size = b->vertical_size;
    b->mpeg2 = r.mpeg2;
    b->pulldown = 0;
    b->constrained_parameters_flag = r.constrained;
    b->gop_n = l625 ? r.gopN625 : r.gopN525;
    b->gop_m = 3;
    b->time_code_start = 0;
    b->write_sequence_end = 1;
    b->aspect_ratio_information = l625 ? r.aspect625 : r.aspect525;
    b->frame_rate_code = l625 ? 3 : 4;
    b->frame_rate = mpeg_frame_rate_of_code(b->frame_rate_code);
    b->bit_rate = r.bitRate;
    b->max_bit_rate = l625 ? r.maxBitRate625 : r.maxBitRate525;
    b->min_bit_rate = r.minBitRate;
    b->vbv_buffer_size = r.vbvBufferSize;
    b->constant_bit_rate = 1;
    b->vbv_delay_ffff = r.vbvDelayFfff;
    b->profile = 4;
    b->level = 8;
    b->progressive_sequence = l625 ? r.progressiveSequence625 : r.progressiveSequence525;
    b->progressive_frame = r.progressiveFrame;
    b->low_delay = 0;
    for (int t = 0; t < 3; ++t) {
        b->frame_pred_frame_dct[t] = r.framePredFrameDct;
        b->concealment_motion_vectors[t] = 0;
        b->q_scale_type[t] = r.qScaleType;
        b->intra_vlc_format[t] = t == 0 ? r.intraVlcI : 0;
        b->alternate_scan[t] = r.alternateScan;
    }
    b->intra_dc_precision = r.intraDcPrecision;
    b->top_field_first = r.topFieldFirst;
    b->write_display_extension = r.writeDisplayExtension;
    b->video_format = l625 ? 1 : 2;
    b->colour_primaries = b->transfer_characteristics = b->matrix_coefficients = l625 ? 5 : 4;
    b->write_picture_display_extension = 0;
    b->frame_centre_horizontal_offset = 0;
    b->frame_centre_vertical_offset = 0;
    b->repeat_first_field = 0;
    b->slice_per_row = 1;
    b->complexity_i = b->complexity_p = b->complexity_b = b->reaction = 0;
    b->fullness_i = b->fullness_p = b->fullness_b = b->reset_fullness_per_gop = 0;
    b->average_activity = 0;
    b->prefilter = 0;
    b->search_mode = 4;
    b->bidirectional_search = 1;
    b->halfpel_search = 1;
    b->two_pass = 0;
    b->search_range_x = b->search_range_y = r.searchRange;
    mpeg_video_derive_motion(b);
}

void mpeg_video_set_horizontal_size(MpegVideoParam* b, int v) { b->horizontal_size = v; }
int mpeg_video_get_horizontal_size(const MpegVideoParam* b) { return b->horizontal_size; }
void mpeg_video_set_vertical_size(MpegVideoParam* b, int v) { b->vertical_size = v; }
int mpeg_video_get_vertical_size(const MpegVideoParam* b) { return b->vertical_size; }
void mpeg_video_set_display_horizontal_size(MpegVideoParam* b, int v) { b->display_horizontal_size = v; }
int mpeg_video_get_display_horizontal_size(const MpegVideoParam* b) { return b->display_horizontal_size; }
void mpeg_video_set_display_vertical_size(MpegVideoParam* b, int v) { b->display_vertical_size = v; }
int mpeg_video_get_display_vertical_size(const MpegVideoParam* b) { return b->display_vertical_size; }
void mpeg_video_set_aspect_ratio(MpegVideoParam* b, int v) { b->aspect_ratio_information = v; }
int mpeg_video_get_aspect_ratio(const MpegVideoParam* b) { return b->aspect_ratio_information; }
void mpeg_video_set_top_field_first(MpegVideoParam* b, int v) { b->top_field_first = v; }
int mpeg_video_get_top_field_first(const MpegVideoParam* b) { return b->top_field_first; }
void mpeg_video_set_vbv_buffer_size(MpegVideoParam* b, int v) { b->vbv_buffer_size = v; }
int mpeg_video_get_vbv_buffer_size(const MpegVideoParam* b) { return b->vbv_buffer_size; }
void mpeg_video_set_prefilter(MpegVideoParam* b, int v) { b->prefilter = v; }
int mpeg_video_get_prefilter(const MpegVideoParam* b) { return b->prefilter; }
void mpeg_video_set_constant_bit_rate(MpegVideoParam* b, int v) {
    b->constant_bit_rate = v;
    b->vbv_delay_ffff = !v;
}
int mpeg_video_get_constant_bit_rate(const MpegVideoParam* b) { return b->constant_bit_rate; }
void mpeg_video_set_two_pass(MpegVideoParam* b, int v) { b->two_pass = v; }
int mpeg_video_get_two_pass(const MpegVideoParam* b) { return b->two_pass; }
void mpeg_video_set_bidirectional_search(MpegVideoParam* b, int v) { b->bidirectional_search = v; }
void mpeg_video_set_bit_rate(MpegVideoParam* b, double v) {
    b->bit_rate = v;
    b->min_bit_rate = 0.6 * v;
}
double mpeg_video_get_bit_rate(const MpegVideoParam* b) { return b->bit_rate; }
double mpeg_video_get_frame_rate(const MpegVideoParam* b) { return b->frame_rate; }
int mpeg_video_get_pulldown(const MpegVideoParam* b) { return b->pulldown; }
void mpeg_video_set_gop(MpegVideoParam* b, int n, int m) {
    b->gop_n = n;
    b->gop_m = m;
}
void mpeg_video_get_gop(const MpegVideoParam* b, int* n, int* m) {
    if (n) *n = b->gop_n;
    if (m) *m = b->gop_m;
}
int mpeg_video_set_frame_rate_code(MpegVideoParam* b, int code) {
    if (code < 1 || code > 8) return 0;
    b->frame_rate_code = code;
    b->frame_rate = kFrameRates[code];
    return 1;
}
void mpeg_video_set_search(MpegVideoParam* b, int mode, int halfpel, int range_x, int range_y) {
    b->search_mode = mode;
    b->halfpel_search = halfpel;
    b->search_range_x = range_x;
    b->search_range_y = range_y;
    mpeg_video_derive_motion(b);
}

MpegAudioParam* mpeg_audio_param_new() {
    auto* b = static_cast<MpegAudioParam*>(std::calloc(1, sizeof(MpegAudioParam)));
    if (!b) {
        engine_set_error(kEngineOutOfMemory);
        return nullptr;
    }
    mpeg_audio_param_preset(b, 10);
    return b;
}

void mpeg_audio_param_free(MpegAudioParam* b) { std::free(b); }

void mpeg_audio_param_preset(MpegAudioParam* b, int preset) {
    if (!b) return;
    bool dvd;
    if (preset == 2 || preset == 3)
        dvd = true;
    else if (preset >= 10 && preset <= 13)
        dvd = false;
    else
        return;
    b->mode = 0;
    b->layer = 2;
    b->psychoacoustic_model = 2;
    b->bitrate_index = dvd ? 12 : 11;
    b->emphasis = 0;
    b->private_bit = 0;
    b->error_protection = 1;
    b->rights_flag = 0;
    b->master_flag = 0;
    b->sample_rate = dvd ? 48000 : 44100;
    b->bits_per_sample = 16;
}

}  // namespace mpegenc
