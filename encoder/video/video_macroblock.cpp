// The four picture passes: prediction, transform (with the frame/field DCT decision),
// quantisation and coding with skip decisions, and reconstruction of the reference.
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoder/video/video_engine.h"

namespace mpegenc {

namespace {

// Position of luminance block b (0..3) of the macroblock at (x, y) and its stride.
inline void LumaBlockAt(const VideoEngineState& e, int x, int y, int b, int dctType, long* offset, int* stride) {
    const int bx = x + (b & 1) * 8;
    if (dctType) {
        *offset = static_cast<long>(y + (b >> 1)) * e.width + bx;
        *stride = 2 * e.width;
    } else {
        *offset = static_cast<long>(y + (b >> 1) * 8) * e.width + bx;
        *stride = e.width;
    }
}

// Whether all 64 differences of a block are zero: such a block transforms to zeros, so its
// transform is skipped (a prediction that matches exactly is common in still areas).
inline bool IsZeroBlock(const int16_t* b) {
#if defined(__SSE2__)
    __m128i any = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 8) any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
#else
    for (int i = 0; i < 64; ++i)
        if (b[i]) return false;
    return true;
#endif
}

inline int16_t* BlocksOf(const VideoEngineState& e, int k) { return e.blocks + static_cast<long>(k) * 6 * 64; }

// Next quantiser scale for an intra re-quantisation: two steps up on the linear scale; on
// the non-linear scale the next table entry at or above q + 2, so that what is transmitted
// is exactly the scale the blocks were quantised with.
int RaiseQuant(int q, int qScaleType) {
    if (!qScaleType) return q + 2 > 62 ? 62 : q + 2;
    for (int c = 1; c < 32; ++c)
        if (kNonLinearScale[c] >= q + 2) return kNonLinearScale[c];
    return 112;
}

}  // namespace

void predict_picture(const Picture* past, const Picture* future, Picture* pred) {
    for_each_macroblock_row([&](int r) { predict_row(r, past, future, pred); });
}

void predict_row(int r, const Picture* past, const Picture* future, Picture* pred) {
    VideoEngineState& e = video_engine();
    {
        const int y = 16 * r;
        for (int x = 0, k = r * e.mb_width; x < e.width; x += 16, ++k) {
            const MacroblockRecord& mb = e.mbs[k];
            if (mb.mb_type & kMbIntra) {
                fill_block_128(pred->plane[0] + static_cast<long>(y) * e.width + x, 16, 16, e.width);
                for (int c = 1; c < 3; ++c)
                    fill_block_128(pred->plane[c] + static_cast<long>(y / 2) * e.chroma_width + x / 2, 8, 8,
                                   e.chroma_width);
                continue;
            }
            bool made = false;
            auto predict = [&](const Picture* ref, const int* v, int average) {
                predict_block(ref->plane[0], pred->plane[0], e.width, 16, 16, x, y, v[0], v[1], average);
                for (int c = 1; c < 3; ++c)
                    predict_block(ref->plane[c], pred->plane[c], e.chroma_width, 8, 8, x / 2, y / 2, v[0] / 2,
                                  v[1] / 2, average);
            };
            if ((mb.mb_type & kMbForward) || e.picture_type == kPictureP) {
                predict(past, mb.forward, 0);
                made = true;
            }
            if (mb.mb_type & kMbBackward) predict(future, mb.backward, made ? 1 : 0);
        }
    }
}

int choose_dct_type(const Picture* pred, const Picture* cur, int x, int y) {
    const VideoEngineState& e = video_engine();
    if (e.frame_pred_frame_dct) return 0;
    const long off = static_cast<long>(y) * e.width + x;
    int s0, s1, q0, q1, s01;
    field_sums(cur->plane[0] + off, pred->plane[0] + off, e.width, &s0, &s1, &q0, &q1, &s01);
    const double d = (q0 - static_cast<double>(s0) * s0 / 128.0) * (q1 - static_cast<double>(s1) * s1 / 128.0);
    if (d <= 0) return 1;
    const double rho = (s01 - static_cast<double>(s0) * s1 / 128.0) / std::sqrt(d);
    return rho > 0.5 ? 0 : 1;
}

void transform_picture(const Picture* pred, const Picture* cur) {
    for_each_macroblock_row([&](int r) { transform_row(r, pred, cur); });
}

void transform_row(int r, const Picture* pred, const Picture* cur) {
    VideoEngineState& e = video_engine();
    {
        const int y = 16 * r;
        for (int x = 0, k = r * e.mb_width; x < e.width; x += 16, ++k) {
            MacroblockRecord& mb = e.mbs[k];
            // The rows the macroblock two to the right reads from the source picture, asked
            // for while this one is transformed.
            if (x + 32 < e.width) {
                for (int i = 0; i < 16; ++i)
                    __builtin_prefetch(cur->plane[0] + static_cast<long>(y + i) * e.width + x + 32);
                for (int i = 0; i < 8; ++i) {
                    const long coff = static_cast<long>(y / 2 + i) * e.chroma_width + x / 2 + 16;
                    __builtin_prefetch(cur->plane[1] + coff);
                    __builtin_prefetch(cur->plane[2] + coff);
                }
            }
            mb.dct_type = choose_dct_type(pred, cur, x, y);
            int16_t* blocks = BlocksOf(e, k);
            for (int b = 0; b < 4; ++b) {
                long off;
                int stride;
                LumaBlockAt(e, x, y, b, mb.dct_type, &off, &stride);
                sub_prediction(pred->plane[0] + off, cur->plane[0] + off, stride, blocks + b * 64);
            }
            const long coff = static_cast<long>(y / 2) * e.chroma_width + x / 2;
            for (int c = 1; c < 3; ++c)
                sub_prediction(pred->plane[c] + coff, cur->plane[c] + coff, e.chroma_width, blocks + (3 + c) * 64);
            // The six blocks in pairs (0 1, 2 3, 4 5): a pair with two blocks to transform in
            // one call, a single one alone; an all-zero block stays as it is (its transform
            // would be all zero).
            for (int b = 0; b < 6; b += 2) {
                int16_t* first = blocks + b * 64;
                const bool z0 = IsZeroBlock(first), z1 = IsZeroBlock(first + 64);
                if (!z0 && !z1)
                    forward_dct_pair(first);
                else if (!z0)
                    forward_dct(first);
                else if (!z1)
                    forward_dct(first + 64);
            }
        }
    }
}

void encode_picture_begin(const uint8_t* sourceLuma) {
    VideoEngineState& e = video_engine();
    const MpegVideoParam& p = e.p;
    vbv_picture_start();
    rate_init_picture(sourceLuma);
    put_picture_header();
    if (p.mpeg2) {
        put_picture_coding_extension();
        if (p.write_picture_display_extension && p.write_display_extension) put_picture_display_extension();
    }
    e.coding_q_prev = rate_start_quant();
    e.coding_pending = 1;
}

// Quantises and codes the macroblocks of row r. It reads and writes the records and blocks
// of that row alone, so the rows below may still be under motion estimation; the forward
// vector of a P macroblock without motion compensation is already zero from the estimation
// and is left untouched, since the row below reads it as a neighbour.
void encode_row(int r) {
    VideoEngineState& e = video_engine();
    const MpegVideoParam& p = e.p;
    int& qPrev = e.coding_q_prev;
    int& pending = e.coding_pending;
    int16_t saved[6 * 64];
    const int bound = e.intra_matrix[31];
    {
        for (int c = 0; c < e.mb_width; ++c) {
            const int k = r * e.mb_width + c;
            MacroblockRecord& mb = e.mbs[k];
            int16_t* blocks = BlocksOf(e, k);
            if (c == 0 && (r == 0 || p.slice_per_row)) {
                put_slice_header(r, qPrev);
                e.dc_pred[0] = e.dc_pred[1] = e.dc_pred[2] = 0;
                std::memset(e.pmv, 0, sizeof(e.pmv));
                pending = 1;
            }
            int flags = mb.mb_type & (kMbIntra | kMbForward | kMbBackward);
            int q = rate_macroblock_quant(k);
            mb.quant = q;
            int cbp = 0;
            if (flags & kMbIntra) {
                const bool cbr = p.constant_bit_rate != 0;
                if (cbr) std::memcpy(saved, blocks, sizeof(saved));
                for (int b = 0; b < 6; ++b) {
                    if (!quant_intra(blocks + b * 64, blocks + b * 64, p.intra_dc_precision, e.intra_matrix, q) &&
                        cbr && q < bound) {
                        const int raised = RaiseQuant(q, e.q_scale_type);
                        if (raised == q) continue;
                        q = raised;
                        mb.quant = q;
                        std::memcpy(blocks, saved, sizeof(saved));
                        b = -1;
                    }
                }
                cbp = 63;
            } else {
                // A block of zeros quantises to zeros and is not coded.
                for (int b = 0; b < 6; ++b)
                    cbp = cbp * 2 + (IsZeroBlock(blocks + b * 64)
                                         ? 0
                                         : quant_non_intra(blocks + b * 64, blocks + b * 64, e.non_intra16,
                                                           e.non_intra_recip, q));
                if (cbp) flags |= kMbPattern;
            }
            mb.cbp = cbp;
            rate_note_quant(mb.quant);
            if (cbp && q != qPrev) flags |= kMbQuant;

            if (c != 0 && c != e.mb_width - 1 && cbp == 0) {
                bool skip = false;
                if (e.picture_type == kPictureP && !(flags & kMbForward)) {
                    skip = true;
                    e.dc_pred[0] = e.dc_pred[1] = e.dc_pred[2] = 0;
                    std::memset(e.pmv, 0, sizeof(e.pmv));
                } else if (e.picture_type == kPictureB) {
                    const int prev = e.mbs[k - 1].mb_type;
                    const int dirs = kMbForward | kMbBackward;
                    skip = (flags & dirs) == (prev & dirs) && !(prev & kMbIntra) &&
                           (!(flags & kMbForward) || (mb.forward[0] == e.pmv[0][0] && mb.forward[1] == e.pmv[0][1])) &&
                           (!(flags & kMbBackward) || (mb.backward[0] == e.pmv[1][0] && mb.backward[1] == e.pmv[1][1]));
                }
                if (skip) {
                    mb.mb_type = flags;
                    mb.skipped = 1;
                    ++pending;
                    continue;
                }
            }
            mb.skipped = 0;
            if (e.picture_type == kPictureP && cbp == 0 && !(flags & kMbForward)) {
                flags |= kMbForward;
                if (mb.forward[0] != 0 || mb.forward[1] != 0) mb.forward[0] = mb.forward[1] = 0;
            }
            put_address_increment(pending);
            pending = 1;
            put_macroblock_type(e.picture_type, flags);
            if ((flags & (kMbForward | kMbBackward)) && !e.frame_pred_frame_dct) bitwriter_put_bits(&e.bw, 2, 2);
            if (cbp && !e.frame_pred_frame_dct) bitwriter_put_bits(&e.bw, mb.dct_type ? 1 : 0, 1);
            if (flags & kMbQuant) {
                put_quantiser_code(q);
                qPrev = q;
            }
            if (flags & kMbForward) {
                put_motion_vector(mb.forward[0] - e.pmv[0][0], e.f_code[0][0]);
                put_motion_vector(mb.forward[1] - e.pmv[0][1], e.f_code[0][1]);
                e.pmv[0][0] = mb.forward[0];
                e.pmv[0][1] = mb.forward[1];
            }
            if (flags & kMbBackward) {
                put_motion_vector(mb.backward[0] - e.pmv[1][0], e.f_code[1][0]);
                put_motion_vector(mb.backward[1] - e.pmv[1][1], e.f_code[1][1]);
                e.pmv[1][0] = mb.backward[0];
                e.pmv[1][1] = mb.backward[1];
            }
            if (flags & kMbPattern) put_coded_block_pattern(cbp);
            for (int b = 0; b < 6; ++b) {
                if (!(cbp & (32 >> b))) continue;
                if (flags & kMbIntra)
                    put_intra_block(b < 4 ? 0 : b - 3, blocks + b * 64);
                else
                    put_inter_block(blocks + b * 64);
            }
            if (!(flags & kMbIntra)) e.dc_pred[0] = e.dc_pred[1] = e.dc_pred[2] = 0;
            if ((flags & kMbIntra) || (e.picture_type == kPictureP && !(flags & kMbForward)))
                std::memset(e.pmv, 0, sizeof(e.pmv));
            mb.mb_type = flags;
        }
    }
}

void encode_picture_end() {
    rate_update_picture();
    mark_picture_end();
}

void encode_picture(const uint8_t* sourceLuma) {
    encode_picture_begin(sourceLuma);
    for (int r = 0; r < video_engine().mb_height; ++r) encode_row(r);
    encode_picture_end();
}

void reconstruct_picture(const Picture* pred, Picture* target) {
    VideoEngineState& e = video_engine();
    for_each_macroblock_row([&](int r) { reconstruct_row(r, e.mbs, e.blocks, pred, target); });
}

void reconstruct_row(int r, const MacroblockRecord* mbs, int16_t* blockStore, const Picture* pred, Picture* target,
                     int from, int to) {
    const VideoEngineState& e = video_engine();
    // The quantised levels go back through the inverse quantiser here, on the row's thread:
    // every block of an intra macroblock, only the coded ones of a predicted one. A predicted
    // block that was not coded holds only zeros, whose inverse transform is zero: it
    // reconstructs as its prediction, copied without the transform.
    const MpegVideoParam& p = e.p;
    auto rebuild = [&](const uint8_t* pr, uint8_t* t, int stride, const int16_t* block, bool coded) {
        if (coded) {
            add_prediction(pr, t, stride, block);
            return;
        }
        for (int i = 0; i < 8; ++i, pr += stride, t += stride) std::memcpy(t, pr, 8);
    };
    const int y = 16 * r;
    const int end = to < 0 ? e.mb_width : std::min(to, e.mb_width);
    for (int x = 16 * from, k = r * e.mb_width + from; x < 16 * end; x += 16, ++k) {
        const MacroblockRecord& mb = mbs[k];
        int16_t* blocks = blockStore + static_cast<long>(k) * 6 * 64;
        const bool intra = (mb.mb_type & kMbIntra) != 0;
        const int coded = intra ? 63 : mb.cbp;
        // Block b is coded when bit 5 - b is set; the inverse transforms go in pairs (0 1,
        // 2 3, 4 5) where both blocks of a pair are coded.
        for (int b = 0; b < 6; ++b) {
            int16_t* block = blocks + b * 64;
            if (intra)
                iquant_intra(block, block, p.intra_dc_precision, e.intra_matrix, mb.quant);
            else if (coded & (32 >> b))
                iquant_non_intra(block, block, e.non_intra_matrix, mb.quant);
        }
        for (int b = 0; b < 6; b += 2) {
            const bool c0 = (coded & (32 >> b)) != 0, c1 = (coded & (16 >> b)) != 0;
            if (c0 && c1)
                inverse_dct_pair(blocks + b * 64);
            else if (c0)
                inverse_dct(blocks + b * 64);
            else if (c1)
                inverse_dct(blocks + (b + 1) * 64);
        }
        for (int b = 0; b < 4; ++b) {
            long off;
            int stride;
            LumaBlockAt(e, x, y, b, mb.dct_type, &off, &stride);
            rebuild(pred->plane[0] + off, target->plane[0] + off, stride, blocks + b * 64, coded & (32 >> b));
        }
        const long coff = static_cast<long>(y / 2) * e.chroma_width + x / 2;
        for (int c = 1; c < 3; ++c)
            rebuild(pred->plane[c] + coff, target->plane[c] + coff, e.chroma_width, blocks + (3 + c) * 64,
                    coded & (32 >> (3 + c)));
    }
}

}  // namespace mpegenc
