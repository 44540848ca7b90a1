// AVX2 forms of kernels of set 5 (kernels_avx2.cpp); each equals the SSE2 form it replaces.
#pragma once

#include <cstdint>

namespace mpegenc::avx2 {

// False when the library was built without them (not an x86-64 build).
bool Available();
int Sad16(const uint8_t* ref, const uint8_t* cur, int stride, int rows);
void Sad16Nine(const uint8_t* ref, const uint8_t* cur, int stride, int out[9]);
void Sad8Nine(const uint8_t* ref, const uint8_t* cur, int stride, int out[9]);
void SadHalfpelNine(const uint8_t* ref, const uint8_t* cur, int stride, int out[9]);
int Sad4Eight(const uint8_t* ref, const uint8_t* cur, int stride, int out[8]);
void Sad4Sixteen(const uint8_t* ref, const uint8_t* cur, int stride, int out[16]);
// The quarter-level step of the pyramid search (quarter_best_plain's three best positions in
// cand) for a window of at most 64 columns and 64 rows, at least one of each, whose squared
// distances from (cx, cy) all stay below 65536; false, with nothing written, for any other.
bool QuarterBest(const uint8_t* ref, const uint8_t* cur, int stride, int left, int right, int top, int bottom,
                 int cx, int cy, int cand[3][2]);
// A 16-wide prediction of an even number of rows from r (half-sample flags h, v), averaged
// with what d holds when `average`, two rows a step: the SSE2 form's bytes.
void Predict16(const uint8_t* r, uint8_t* d, int stride, int rows, int h, int v, int average);
// The same for an 8-wide block of a multiple of four rows, four rows a step.
void Predict8(const uint8_t* r, uint8_t* d, int stride, int rows, int h, int v, int average);
// pred + block saturated to bytes into dst, 8 x 8, two rows a step (the SSE2 form's bytes).
void AddPrediction(const uint8_t* pred, uint8_t* dst, int stride, const int16_t* block);
// The 16 x 16 field sums of src - pred of the SSE2 form, two rows a step.
void FieldSums(const uint8_t* src, const uint8_t* pred, int stride, int* s0, int* s1, int* q0, int* q1, int* s01);
// The 8 x 8 block variance of the SSE2 form, four rows a step.
unsigned BlockVariance(const uint8_t* b, int stride);
// The SSE2 form's squared error of an interpolated 16-wide prediction, two rows a step.
int SseBidir(const uint8_t* rf, const uint8_t* rb, const uint8_t* c, int stride, int hf, int vf, int hb, int vb,
             int rows);
// The prefilter's (centre * c + left + right + up + down) >> shift of a row s between the
// rows up and down, 32 samples a step from column j while the step's reads stay inside the
// row (j >= 1); the column it stopped at.
int SmoothRow(const uint8_t* s, const uint8_t* up, const uint8_t* down, uint8_t* d, int j, int width, int centre,
              int shift);
// The forward transform of the two blocks blocks[0..63] and blocks[64..127], each exactly
// as the SSE2 form transforms it.
void ForwardDctPair(int16_t* blocks);
// The inverse transform of two blocks the same way, each as the SSE2 form gives it.
void InverseDctPair(int16_t* blocks);
// Non-intra quantisation through the reciprocals of the block's scale (recip, 64 values),
// levels limited to -max..max, as the SSE2 form; 1 when any level is not zero.
int QuantNonIntra(const int16_t* src, int16_t* dst, const float* recip, int max);
// Intra quantisation of the AC coefficients through the reciprocals (recip, 64 values) as the
// SSE2 form, levels limited to `limit`; dst[0] is left for the caller to set. 1 when no AC
// level exceeds 255.
int QuantIntra(const int16_t* src, int16_t* dst, const float* recip, int limit);
// MPEG-2 intra reconstruction with the DC value dc and mismatch control, the portable values.
void IquantIntraMpeg2(const int16_t* src, int16_t* dst, int16_t dc, const uint8_t* wi, int qs);
// MPEG-2 non-intra reconstruction with mismatch control, the portable form's values.
void IquantNonIntraMpeg2(const int16_t* src, int16_t* dst, const uint8_t* wn, int qs);
// The 8 x 8 difference src - pred as 16-bit values, two rows a step.
void SubPrediction(const uint8_t* pred, const uint8_t* src, int stride, int16_t* block);
// The zero-motion test of a 16-wide block of an even number of rows (the SSE2 form's answer).
int ZeroMotion(const uint8_t* ref, const uint8_t* cur, int stride, int rows);
int SseHalfpel(const uint8_t* ref, const uint8_t* cur, int stride, int h, int v, int rows);
// BGRx rows (src, then src - srcStride, ...) to Y, Cb and Cr sixteen pixels per step, as the
// SSE2 form: weights (R, G, B) of Y (already scaled by 219/256), Cb and Cr in w. Converts
// the leading multiple of 16 columns of every row and returns that count.
int Convert(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int srcStride, int dstStride, int width,
            int rows, const int16_t w[9]);
// Convert two rows at a time (rows even) into y (stride yStride) with their Cb and Cr
// averaged over each 2 x 2 block as the SSE2 byte-average decimation does: the samples of
// the two rows first, then each even/odd pair, rounding up each time. One row of cb and cr
// (stride cStride) per two rows, half as many samples. Converts the leading multiple of 16
// columns of every row and returns that count.
int ConvertDecimate(const uint8_t* src, uint8_t* y, uint8_t* cb, uint8_t* cr, int srcStride, int yStride,
                    int cStride, int width, int rows, const int16_t w[9]);

}  // namespace mpegenc::avx2
