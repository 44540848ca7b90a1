// Rate control and motion estimation stand-ins: every macroblock takes one fixed quantiser
// scale and P and B macroblocks predict with zero vectors. The two-pass record file is kept
// as the main loop expects it: one record per GOP, written in pass 0 and read in pass 1.
#include <cstring>

#include "encoder/common/engine_state.h"
#include "encoder/video/video_engine.h"

namespace mpegenc {

namespace {

constexpr int kRecordSize = 272;
double g_pictureStartBits = 0;

void PutLe(uint8_t* p, const void* v, int n) { std::memcpy(p, v, n); }

}  // namespace

int rate_init_sequence() {
    VideoEngineState& e = video_engine();
    e.gop_pictures = 0;
    int q = e.fixed_quant;
    if (q < 2) q = 2;
    if (q > 62) q = 62;
    e.fixed_quant = q & ~1;
    return 1;
}

int rate_init_gop(int, int) {
    video_engine().gop_pictures = 0;
    return 1;
}

int rate_end_gop() {
    VideoEngineState& e = video_engine();
    if (!e.temp || e.passes != 2 || e.gop_pictures == 0) return 1;
    uint8_t rec[kRecordSize] = {};
    if (e.pass == 0) {
        double mean = 0;
        for (int i = 0; i < e.gop_pictures; ++i) mean += e.gop_complexity[i];
        mean /= e.gop_pictures;
        const int32_t count = e.gop_pictures;
        PutLe(rec, &mean, 8);
        PutLe(rec + 8, &count, 4);
        PutLe(rec + 16, e.gop_complexity, 256);
        if (std::fwrite(rec, 1, kRecordSize, e.temp) != kRecordSize || std::fflush(e.temp) != 0) {
            engine_set_error(kVideoTempWrite);
            return 0;
        }
    } else if (std::fread(rec, 1, kRecordSize, e.temp) != kRecordSize) {
        engine_set_error(kVideoTempRead);
        return 0;
    }
    e.gop_pictures = 0;
    return 1;
}

void vbv_picture_start() { g_pictureStartBits = bitwriter_bit_count(&video_engine().bw); }
void rate_init_picture(const uint8_t*) {}

int rate_start_quant() {
    const VideoEngineState& e = video_engine();
    return e.q_scale_type ? kNonLinearScale[quantiser_scale_code(e.fixed_quant, 1)] : e.fixed_quant;
}

int rate_macroblock_quant(int) { return rate_start_quant(); }
void rate_note_quant(int) {}

void rate_update_picture() {
    VideoEngineState& e = video_engine();
    if (e.gop_pictures < 32)
        e.gop_complexity[e.gop_pictures] = bitwriter_bit_count(&e.bw) - g_pictureStartBits;
    ++e.gop_pictures;
    if (e.gop_pictures > 32) e.gop_pictures = 32;
}

void mark_picture_end() {}
int rate_vbv_delay() { return 0xFFFF; }
int rate_prefilter_level() { return 0; }

int estimate_picture_motion() {
    VideoEngineState& e = video_engine();
    if (engine_cancel_requested()) return 0;
    const int count = e.mb_width * e.mb_height;
    const int type = e.picture_type == kPictureI ? kMbIntra
                   : e.picture_type == kPictureP ? 0
                                                 : (kMbForward | kMbBackward);
    for (int k = 0; k < count; ++k) {
        MacroblockRecord& mb = e.mbs[k];
        mb.mb_type = type;
        mb.forward[0] = mb.forward[1] = mb.backward[0] = mb.backward[1] = 0;
    }
    return 1;
}

void install_block_sad_kernels() {}
void install_motion_kernels() {}

}  // namespace mpegenc
