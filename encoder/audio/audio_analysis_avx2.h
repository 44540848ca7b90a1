// AVX2 forms of the filterbank's sums (audio_analysis_avx2.cpp); each gives exactly what the
// SSE2 form in audio_analysis.cpp gives.
#pragma once

namespace mpegenc::audio::avx2 {

// False when the library was built without them (not an x86-64 build).
bool Available();
// y[j] = the sum of line[j + t] * window[j + t] for t = 0, 64, ..., 448 in that order (j < 64).
void WindowSums(const double* line, const double* window, double* y);
// s[i] = the sum of rows[k][i] * z[k] for k = 0 .. n - 1 in that order (i < 32).
void MatrixSums(const double (*rows)[32], const double* z, int n, double* s);
// One radix-2 stage of butterflies of span `half` (a multiple of 4) over n split-form points,
// with the stage's twiddles wr + i wi: b' = a - w b, a' = a + w b, each product and sum
// rounded as the SSE2 form rounds it.
void FftStage(double* re, double* im, int n, int half, const double* wr, const double* wi);

}  // namespace mpegenc::audio::avx2
