#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "encoder/api/params.h"
#include "encoder/mux/mux_params.h"

using namespace mpegenc;

namespace {

struct VideoPresetExpect {
    int preset;
    int width, height;
    int mpeg2, constrained;
    int gopN;
    int aspect;
    int frameRateCode;
    double bitRate, maxBitRate, minBitRate;
    int vbv;
    int vbvDelayFfff;
    int progressiveSequence, progressiveFrame, framePredFrameDct;
    int qScaleType, intraVlcI, alternateScan;
    int intraDcPrecision, topFieldFirst, writeDisplayExtension;
    int searchRange;
};

const VideoPresetExpect kVideoPresets[] = {
    {2, 720, 480, 1, 0, 18, 2, 4, 6e6, 8e6, 2e6, 112, 1, 0, 0, 0, 1, 1, 1, 1, 0, 1, 20},
    {3, 720, 576, 1, 0, 15, 2, 3, 6e6, 9.8e6, 2e6, 112, 1, 0, 0, 0, 1, 1, 1, 1, 0, 1, 20},
    {4, 704, 480, 1, 0, 18, 2, 4, 6e6, 8e6, 2e6, 112, 1, 0, 0, 0, 1, 1, 1, 1, 0, 1, 20},
    {5, 704, 576, 1, 0, 15, 2, 3, 6e6, 9.8e6, 2e6, 112, 1, 0, 0, 0, 1, 1, 1, 1, 0, 1, 20},
    {6, 352, 480, 1, 0, 18, 2, 4, 6e6, 8e6, 2e6, 112, 1, 0, 0, 0, 1, 1, 1, 1, 0, 1, 20},
    {7, 352, 576, 1, 0, 15, 2, 3, 6e6, 9.8e6, 2e6, 112, 1, 0, 0, 0, 1, 1, 1, 1, 0, 1, 20},
    {8, 352, 240, 1, 0, 18, 2, 4, 6e6, 8e6, 2e6, 112, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 20},
    {9, 352, 288, 1, 0, 15, 2, 3, 6e6, 9.8e6, 2e6, 112, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 20},
    {10, 480, 480, 1, 0, 15, 2, 4, 2.52e6, 2.52e6, 1.764e6, 112, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 20},
    {11, 480, 576, 1, 0, 15, 2, 3, 2.52e6, 2.52e6, 1.764e6, 112, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0, 20},
    {12, 352, 240, 0, 1, 18, 12, 4, 1.15e6, 1151929, 0, 20, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 10},
    {13, 352, 288, 0, 1, 18, 8, 3, 1.15e6, 1151929, 0, 20, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 10},
};

struct VideoDeleter {
    void operator()(MpegVideoParam* p) const { mpeg_video_param_free(p); }
};
using VideoBlock = std::unique_ptr<MpegVideoParam, VideoDeleter>;

VideoBlock NewVideo() { return VideoBlock(mpeg_video_param_new()); }

void ExpectPreset(const MpegVideoParam& b, const VideoPresetExpect& e) {
    const bool l625 = e.preset & 1;
    EXPECT_EQ(b.horizontal_size, e.width);
    EXPECT_EQ(b.vertical_size, e.height);
    EXPECT_EQ(b.display_horizontal_size, e.width);
    EXPECT_EQ(b.display_vertical_size, e.height);
    EXPECT_EQ(b.mpeg2, e.mpeg2);
    EXPECT_EQ(b.constrained_parameters_flag, e.constrained);
    EXPECT_EQ(b.gop_n, e.gopN);
    EXPECT_EQ(b.gop_m, 3);
    EXPECT_EQ(b.aspect_ratio_information, e.aspect);
    EXPECT_EQ(b.frame_rate_code, e.frameRateCode);
    EXPECT_DOUBLE_EQ(b.frame_rate, l625 ? 25.0 : 30000.0 / 1001.0);
    EXPECT_EQ(b.bit_rate, e.bitRate);
    EXPECT_EQ(b.max_bit_rate, e.maxBitRate);
    EXPECT_EQ(b.min_bit_rate, e.minBitRate);
    EXPECT_EQ(b.vbv_buffer_size, e.vbv);
    EXPECT_EQ(b.constant_bit_rate, 1);
    EXPECT_EQ(b.vbv_delay_ffff, e.vbvDelayFfff);
    EXPECT_EQ(b.profile, 4);
    EXPECT_EQ(b.level, 8);
    EXPECT_EQ(b.progressive_sequence, e.progressiveSequence);
    EXPECT_EQ(b.progressive_frame, e.progressiveFrame);
    for (int t = 0; t < 3; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(b.frame_pred_frame_dct[t], e.framePredFrameDct);
        EXPECT_EQ(b.q_scale_type[t], e.qScaleType);
        EXPECT_EQ(b.intra_vlc_format[t], t == 0 ? e.intraVlcI : 0);
        EXPECT_EQ(b.alternate_scan[t], e.alternateScan);
        EXPECT_EQ(b.concealment_motion_vectors[t], 0);
    }
    EXPECT_EQ(b.intra_dc_precision, e.intraDcPrecision);
    EXPECT_EQ(b.top_field_first, e.topFieldFirst);
    EXPECT_EQ(b.write_display_extension, e.writeDisplayExtension);
    EXPECT_EQ(b.search_range_x, e.searchRange);
    EXPECT_EQ(b.search_range_y, e.searchRange);
    // Values shared by every preset.
    EXPECT_STREQ(b.intra_matrix_file, "");
    EXPECT_STREQ(b.non_intra_matrix_file, "");
    EXPECT_EQ(b.pulldown, 0);
    EXPECT_EQ(b.time_code_start, 0);
    EXPECT_EQ(b.write_sequence_end, 1);
    EXPECT_EQ(b.low_delay, 0);
    EXPECT_EQ(b.video_format, l625 ? 1 : 2);
    EXPECT_EQ(b.colour_primaries, l625 ? 5 : 4);
    EXPECT_EQ(b.transfer_characteristics, l625 ? 5 : 4);
    EXPECT_EQ(b.matrix_coefficients, l625 ? 5 : 4);
    EXPECT_EQ(b.write_picture_display_extension, 0);
    EXPECT_EQ(b.frame_centre_horizontal_offset, 0);
    EXPECT_EQ(b.frame_centre_vertical_offset, 0);
    EXPECT_EQ(b.repeat_first_field, 0);
    EXPECT_EQ(b.slice_per_row, 1);
    EXPECT_EQ(b.complexity_i + b.complexity_p + b.complexity_b + b.reaction, 0);
    EXPECT_EQ(b.fullness_i + b.fullness_p + b.fullness_b + b.reset_fullness_per_gop, 0);
    EXPECT_EQ(b.average_activity, 0);
    EXPECT_EQ(b.prefilter, 0);
    EXPECT_EQ(b.search_mode, 4);
    EXPECT_EQ(b.bidirectional_search, 1);
    EXPECT_EQ(b.halfpel_search, 1);
    EXPECT_EQ(b.two_pass, 0);
    // The motion table follows from M = 3 and the ranges.
    const int r = e.searchRange;
    EXPECT_EQ(b.motion[0][kForwardSearchX], 3 * r);
    EXPECT_EQ(b.motion[1][kForwardSearchX], r);
    EXPECT_EQ(b.motion[1][kBackwardSearchX], 2 * r);
    EXPECT_EQ(b.motion[2][kForwardSearchY], 2 * r);
    EXPECT_EQ(b.motion[2][kBackwardSearchY], r);
}

}  // namespace

TEST(VideoParams, EveryPresetSetsItsFields) {
    for (const auto& e : kVideoPresets) {
        SCOPED_TRACE(e.preset);
        auto b = NewVideo();
        ASSERT_TRUE(b);
        // Start from another preset so that every field must be set by the one under test.
        mpeg_video_param_preset(b.get(), e.preset == 8 ? 11 : 8);
        b->two_pass = 1;
        b->prefilter = 1;
        b->pulldown = 2;
        mpeg_video_param_preset(b.get(), e.preset);
        ExpectPreset(*b, e);
    }
}

TEST(VideoParams, NewBlockIsTheVideoCdPresetAndUnknownPresetsChangeNothing) {
    auto b = NewVideo();
    ASSERT_TRUE(b);
    ExpectPreset(*b, kVideoPresets[10]);
    mpeg_video_param_preset(b.get(), 2);
    MpegVideoParam before = *b;
    for (int preset : {-1, 0, 1, 14, 100}) {
        mpeg_video_param_preset(b.get(), preset);
        EXPECT_EQ(std::memcmp(&before, b.get(), sizeof before), 0) << preset;
    }
}

TEST(VideoParams, MotionTableFCodes) {
    auto b = NewVideo();  // preset 12: M = 3, range 10, constrained
    // P pictures: distance 3, range 30.
    EXPECT_EQ(b->motion[0][kForwardSearchX], 30);
    EXPECT_EQ(b->motion[0][kForwardHorFCode], 3);
    EXPECT_EQ(b->motion[0][kForwardVertFCode], 3);
    // B pictures at distance 1: forward 10, backward 20.
    EXPECT_EQ(b->motion[1][kForwardSearchX], 10);
    EXPECT_EQ(b->motion[1][kForwardHorFCode], 2);
    EXPECT_EQ(b->motion[1][kBackwardSearchX], 20);
    EXPECT_EQ(b->motion[1][kBackwardHorFCode], 3);

    // Encode-time ranges under the constrained parameters: 120 is capped to 63.
    mpeg_video_set_search(b.get(), 4, 1, 40, 32);
    EXPECT_EQ(b->motion[0][kForwardSearchX], 63);
    EXPECT_EQ(b->motion[0][kForwardSearchY], 63);
    EXPECT_EQ(b->motion[0][kForwardHorFCode], 4);
    EXPECT_EQ(b->motion[0][kForwardVertFCode], 4);

    // MPEG-2 Main level with M = 16: 640 horizontally, 512 vertically.
    mpeg_video_param_preset(b.get(), 2);
    mpeg_video_set_gop(b.get(), 16, 16);
    mpeg_video_set_search(b.get(), 4, 1, 40, 32);
    EXPECT_EQ(b->motion[0][kForwardSearchX], 640);
    EXPECT_EQ(b->motion[0][kForwardHorFCode], 8);
    EXPECT_EQ(b->motion[0][kForwardSearchY], 512);
    EXPECT_EQ(b->motion[0][kForwardVertFCode], 5);
    EXPECT_EQ(b->motion[15][kForwardSearchX], 600);
    EXPECT_EQ(b->motion[15][kBackwardSearchX], 40);
    EXPECT_EQ(b->motion[15][kBackwardHorFCode], 4);

    // A GOP with M above the table's 16 entries leaves the table as it was.
    MpegVideoParam before = *b;
    mpeg_video_set_gop(b.get(), 20, 20);
    mpeg_video_derive_motion(b.get());
    EXPECT_EQ(std::memcmp(before.motion, b->motion, sizeof before.motion), 0);
}

TEST(VideoParams, FCodeRules) {
    auto b = NewVideo();
    mpeg_video_param_preset(b.get(), 2);
    struct { int range, hor, vert; } mpeg2Main[] = {
        {7, 1, 1}, {8, 2, 2}, {15, 2, 2}, {16, 3, 3}, {31, 3, 3}, {32, 4, 4}, {63, 4, 4},
        {64, 5, 5}, {127, 5, 5}, {128, 6, 5}, {255, 6, 5}, {256, 7, 5}, {511, 7, 5}, {512, 8, 5}, {1023, 8, 5}};
    for (auto c : mpeg2Main) {
        EXPECT_EQ(mpeg_horizontal_f_code(b.get(), c.range), c.hor) << c.range;
        EXPECT_EQ(mpeg_vertical_f_code(b.get(), c.range), c.vert) << c.range;
    }
    b->level = 10;  // Low level: 7 at the top horizontally, 4 vertically
    EXPECT_EQ(mpeg_horizontal_f_code(b.get(), 600), 7);
    EXPECT_EQ(mpeg_vertical_f_code(b.get(), 100), 4);
    b->level = 8;
    b->mpeg2 = 0;
    EXPECT_EQ(mpeg_horizontal_f_code(b.get(), 600), 7);
    b->constrained_parameters_flag = 1;
    EXPECT_EQ(mpeg_horizontal_f_code(b.get(), 600), 4);
    EXPECT_EQ(mpeg_vertical_f_code(b.get(), 100), 4);
}

TEST(VideoParams, FrameRateCodesAndAccessors) {
    auto b = NewVideo();
    const double rates[] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    for (int code = 1; code <= 8; ++code) {
        ASSERT_EQ(mpeg_video_set_frame_rate_code(b.get(), code), 1);
        EXPECT_EQ(b->frame_rate_code, code);
        EXPECT_DOUBLE_EQ(mpeg_video_get_frame_rate(b.get()), rates[code - 1]);
    }
    for (int bad : {0, 9, -3}) {
        EXPECT_EQ(mpeg_video_set_frame_rate_code(b.get(), bad), 0);
        EXPECT_EQ(b->frame_rate_code, 8);
    }
    mpeg_video_set_bit_rate(b.get(), 5000000);
    EXPECT_EQ(b->min_bit_rate, 3000000);
    mpeg_video_set_constant_bit_rate(b.get(), 0);
    EXPECT_EQ(b->vbv_delay_ffff, 1);
    mpeg_video_set_constant_bit_rate(b.get(), 1);
    EXPECT_EQ(b->vbv_delay_ffff, 0);
    int n = 0, m = 0;
    mpeg_video_set_gop(b.get(), 12, 4);
    mpeg_video_get_gop(b.get(), &n, &m);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(m, 4);
}

TEST(AudioParams, Presets) {
    MpegAudioParam* b = mpeg_audio_param_new();
    ASSERT_NE(b, nullptr);
    auto expect = [&](int rate, int index) {
        EXPECT_EQ(b->mode, 0);
        EXPECT_EQ(b->layer, 2);
        EXPECT_EQ(b->psychoacoustic_model, 2);
        EXPECT_EQ(b->bitrate_index, index);
        EXPECT_EQ(b->emphasis + b->private_bit + b->rights_flag + b->master_flag, 0);
        EXPECT_EQ(b->error_protection, 1);
        EXPECT_EQ(b->sample_rate, rate);
        EXPECT_EQ(b->bits_per_sample, 16);
    };
    expect(44100, 11);
    for (int p : {2, 3}) {
        mpeg_audio_param_preset(b, p);
        expect(48000, 12);
    }
    mpeg_audio_param_preset(b, 7);  // not a preset: nothing changes
    expect(48000, 12);
    for (int p : {10, 11, 12, 13}) {
        mpeg_audio_param_preset(b, 2);
        mpeg_audio_param_preset(b, p);
        expect(44100, 11);
    }
    mpeg_audio_param_free(b);
}

TEST(MuxParamsPresets, DvdSvcdAndVcd) {
    MuxParams* b = mpeg_mux_param_new();
    ASSERT_NE(b, nullptr);
    const int32_t vcd[25] = {400, 344, 344, 344, 2324, 1, 4, 4, 46, 0, 0, 1, 0,
                             1, 0, 3528, 0, 0, 1, 0, 0, 0, 1, 1, 1};
    const int32_t svcd[25] = {0, 180, 180, 180, 2324, 1, 4, 4, 230, 0, 2, 3, 3,
                              0, 1, 6972, 0, 0, 1, 0, 0, 0, 1, 1, 1};
    const int32_t dvd[25] = {0, 180, 180, 180, 2048, 1, 4, 4, 232, 0, 2, 4, 3,
                             0, 1, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0};
    auto fields = [&] {
        return std::vector<int32_t>{b->scrStartMs, b->videoDelayMs, b->audioDelayMs,
            b->audio2DelayMs, b->sectorSize, b->packetsPerPack, b->audioBufferKiB,
            b->audio2BufferKiB, b->videoBufferKiB, b->alwaysSystemHeader, b->videoRateSource,
            b->muxType, b->pulldownMode, b->vcdAudioPad, b->alignIPictures, b->userMuxRate,
            b->dvdNavPacks, b->timestampPictures, b->writeEndCode, b->maxFileMiB,
            b->startTimeSec, b->stopTimeSec, b->resetClocksOnSplit, b->endCodeOnSplit,
            b->brokenLinkOnSplit};
    };
    auto as = [](const int32_t (&a)[25]) { return std::vector<int32_t>(a, a + 25); };
    EXPECT_EQ(fields(), as(vcd));
    struct { int preset; const int32_t (*expected)[25]; } cases[] = {
        {2, &dvd}, {3, &dvd}, {10, &svcd}, {11, &svcd}, {12, &vcd}, {13, &vcd}};
    for (auto c : cases) {
        mpeg_mux_param_preset(b, c.preset == 12 || c.preset == 13 ? 2 : 12);
        mpeg_mux_param_preset(b, c.preset);
        EXPECT_EQ(fields(), as(*c.expected)) << c.preset;
    }
    mpeg_mux_param_preset(b, 5);
    EXPECT_EQ(fields(), as(vcd));
    mpeg_mux_param_free(b);
}
