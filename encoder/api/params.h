// Engine parameter blocks: the video and audio blocks with their presets and accessors, the
// frame-rate codes and the derivation of the video motion table. The encoder classes own
// one block each and copy their settings into it at the start of every run.
#pragma once

namespace mpegenc {

inline constexpr int kMotionEntries = 16;

struct MpegVideoParam {
    char intra_matrix_file[260];
    char non_intra_matrix_file[260];
    int horizontal_size, vertical_size;
    int mpeg2;
    int pulldown;
    int constrained_parameters_flag;
    int gop_n, gop_m;
    int time_code_start;
    int write_sequence_end;
    int aspect_ratio_information;
    int frame_rate_code;
    double frame_rate;
    double bit_rate, max_bit_rate, min_bit_rate;
    int vbv_buffer_size;
    int constant_bit_rate;
    int profile, level;
    int progressive_sequence, low_delay;
    // Per frame distance (entry 0: P pictures; entry i: B pictures i frames after their past
    // anchor): forward f_codes (h, v), forward search (x, y), backward f_codes, backward search.
    int motion[kMotionEntries][8];
    int search_mode;
    int bidirectional_search;
    int halfpel_search;
    int two_pass;
    int search_range_x, search_range_y;
    int write_display_extension;
    int video_format, colour_primaries, transfer_characteristics, matrix_coefficients;
    int display_horizontal_size, display_vertical_size;
    int intra_dc_precision;
    int top_field_first;
    int write_picture_display_extension;
    int frame_centre_horizontal_offset, frame_centre_vertical_offset;
    int frame_pred_frame_dct[3];  // per picture type I, P, B
    int concealment_motion_vectors[3];
    int q_scale_type[3];
    int intra_vlc_format[3];
    int alternate_scan[3];
    int repeat_first_field, progressive_frame, slice_per_row;
    int complexity_i, complexity_p, complexity_b, reaction;
    int fullness_i, fullness_p, fullness_b, reset_fullness_per_gop;
    int prefilter;
    int average_activity;
    int vbv_delay_ffff;
};

// Columns of a motion table entry.
enum MotionColumn {
    kForwardHorFCode = 0, kForwardVertFCode, kForwardSearchX, kForwardSearchY,
    kBackwardHorFCode, kBackwardVertFCode, kBackwardSearchX, kBackwardSearchY,
};

struct MpegAudioParam {
    int mode;
    int layer;
    int psychoacoustic_model;
    int bitrate_index;
    int emphasis;
    int private_bit;
    int error_protection;
    int rights_flag;
    int master_flag;
    int sample_rate;
    int bits_per_sample;
};

// Video block: preset 12 values; null when memory is short (engine error 3 on the bound
// context, when the calling thread has one).
MpegVideoParam* mpeg_video_param_new();
void mpeg_video_param_free(MpegVideoParam* block);
// Presets 2..13 (even: 525 lines at 29.97 Hz, odd: 625 lines at 25 Hz); others change nothing.
void mpeg_video_param_preset(MpegVideoParam* block, int preset);

// Frame-rate codes 1..8 of MPEG video; 0 for any other code.
double mpeg_frame_rate_of_code(int code);
// f_codes for a search range under the block's constraints.
int mpeg_horizontal_f_code(const MpegVideoParam* block, int range);
int mpeg_vertical_f_code(const MpegVideoParam* block, int range);
// Fills the motion table from gop_m and the per-frame search ranges. A gop_m outside
// 1..16 leaves the table alone (the engine's parameter check refuses such a block).
void mpeg_video_derive_motion(MpegVideoParam* block);

// Accessors.
void mpeg_video_set_horizontal_size(MpegVideoParam* b, int v);
int mpeg_video_get_horizontal_size(const MpegVideoParam* b);
void mpeg_video_set_vertical_size(MpegVideoParam* b, int v);
int mpeg_video_get_vertical_size(const MpegVideoParam* b);
void mpeg_video_set_display_horizontal_size(MpegVideoParam* b, int v);
int mpeg_video_get_display_horizontal_size(const MpegVideoParam* b);
void mpeg_video_set_display_vertical_size(MpegVideoParam* b, int v);
int mpeg_video_get_display_vertical_size(const MpegVideoParam* b);
void mpeg_video_set_aspect_ratio(MpegVideoParam* b, int v);
int mpeg_video_get_aspect_ratio(const MpegVideoParam* b);
void mpeg_video_set_top_field_first(MpegVideoParam* b, int v);
int mpeg_video_get_top_field_first(const MpegVideoParam* b);
void mpeg_video_set_vbv_buffer_size(MpegVideoParam* b, int v);
int mpeg_video_get_vbv_buffer_size(const MpegVideoParam* b);
void mpeg_video_set_prefilter(MpegVideoParam* b, int v);
int mpeg_video_get_prefilter(const MpegVideoParam* b);
// Also sets vbv_delay_ffff to the negation.
void mpeg_video_set_constant_bit_rate(MpegVideoParam* b, int v);
int mpeg_video_get_constant_bit_rate(const MpegVideoParam* b);
void mpeg_video_set_two_pass(MpegVideoParam* b, int v);
int mpeg_video_get_two_pass(const MpegVideoParam* b);
void mpeg_video_set_bidirectional_search(MpegVideoParam* b, int v);
// Also sets min_bit_rate to 0.6 x the rate.
void mpeg_video_set_bit_rate(MpegVideoParam* b, double v);
double mpeg_video_get_bit_rate(const MpegVideoParam* b);
double mpeg_video_get_frame_rate(const MpegVideoParam* b);
int mpeg_video_get_pulldown(const MpegVideoParam* b);
void mpeg_video_set_gop(MpegVideoParam* b, int n, int m);
void mpeg_video_get_gop(const MpegVideoParam* b, int* n, int* m);
// Code and frame_rate together; 0 (and no change) for a code outside 1..8.
int mpeg_video_set_frame_rate_code(MpegVideoParam* b, int code);
// Search method and ranges, then the motion table again.
void mpeg_video_set_search(MpegVideoParam* b, int mode, int halfpel, int range_x, int range_y);

// Audio block: the 44,100 Hz values; null when memory is short (engine error 3 on the bound
// context, when the calling thread has one).
MpegAudioParam* mpeg_audio_param_new();
void mpeg_audio_param_free(MpegAudioParam* block);
// 2 and 3: 48,000 Hz; 10..13: 44,100 Hz; others change nothing.
void mpeg_audio_param_preset(MpegAudioParam* block, int preset);

}  // namespace mpegenc
