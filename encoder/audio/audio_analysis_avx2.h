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

}  // namespace mpegenc::audio::avx2
