// AVX2 forms of the filterbank's sums (audio_analysis.cpp), four lanes at a time. Each lane
// multiplies and adds in the order of the SSE2 form, one rounding per operation (no fused
// multiply-add), so the values and the stream do not depend on the form. This file alone is
// compiled for AVX2; nothing here runs unless the processor has it.
#include "encoder/audio/audio_analysis_avx2.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace mpegenc::audio::avx2 {

void WindowSums(const double* line, const double* window, double* y) {
    for (int j = 0; j < 64; j += 16) {
        __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        for (int t = 0; t < 512; t += 64) {
            const double* l = line + j + t;
            const double* w = window + j + t;
            a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_loadu_pd(l), _mm256_loadu_pd(w)));
            a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_loadu_pd(l + 4), _mm256_loadu_pd(w + 4)));
            a2 = _mm256_add_pd(a2, _mm256_mul_pd(_mm256_loadu_pd(l + 8), _mm256_loadu_pd(w + 8)));
            a3 = _mm256_add_pd(a3, _mm256_mul_pd(_mm256_loadu_pd(l + 12), _mm256_loadu_pd(w + 12)));
        }
        _mm256_storeu_pd(y + j, a0);
        _mm256_storeu_pd(y + j + 4, a1);
        _mm256_storeu_pd(y + j + 8, a2);
        _mm256_storeu_pd(y + j + 12, a3);
    }
}

void MatrixSums(const double (*rows)[32], const double* z, int n, double* s) {
    for (int i = 0; i < 32; i += 16) {
        __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        for (int k = 0; k < n; ++k) {
            const __m256d zk = _mm256_broadcast_sd(z + k);
            const double* m = rows[k] + i;
            a0 = _mm256_add_pd(a0, _mm256_mul_pd(_mm256_loadu_pd(m), zk));
            a1 = _mm256_add_pd(a1, _mm256_mul_pd(_mm256_loadu_pd(m + 4), zk));
            a2 = _mm256_add_pd(a2, _mm256_mul_pd(_mm256_loadu_pd(m + 8), zk));
            a3 = _mm256_add_pd(a3, _mm256_mul_pd(_mm256_loadu_pd(m + 12), zk));
        }
        _mm256_storeu_pd(s + i, a0);
        _mm256_storeu_pd(s + i + 4, a1);
        _mm256_storeu_pd(s + i + 8, a2);
        _mm256_storeu_pd(s + i + 12, a3);
    }
}

void FftStage(double* re, double* im, int n, int half, const double* wr, const double* wi) {
    for (int i = 0; i < n; i += 2 * half)
        for (int k = 0; k < half; k += 4) {
            const int a = i + k, b = a + half;
            const __m256d cr = _mm256_loadu_pd(wr + k), ci = _mm256_loadu_pd(wi + k);
            const __m256d br = _mm256_loadu_pd(re + b), bi = _mm256_loadu_pd(im + b);
            const __m256d vr = _mm256_sub_pd(_mm256_mul_pd(br, cr), _mm256_mul_pd(bi, ci));
            const __m256d vi = _mm256_add_pd(_mm256_mul_pd(br, ci), _mm256_mul_pd(bi, cr));
            const __m256d ar = _mm256_loadu_pd(re + a), ai = _mm256_loadu_pd(im + a);
            _mm256_storeu_pd(re + b, _mm256_sub_pd(ar, vr));
            _mm256_storeu_pd(im + b, _mm256_sub_pd(ai, vi));
            _mm256_storeu_pd(re + a, _mm256_add_pd(ar, vr));
            _mm256_storeu_pd(im + a, _mm256_add_pd(ai, vi));
        }
}

bool Available() { return true; }

}  // namespace mpegenc::audio::avx2

#else

namespace mpegenc::audio::avx2 {
void WindowSums(const double*, const double*, double*) {}
void MatrixSums(const double (*)[32], const double*, int, double*) {}
void FftStage(double*, double*, int, int, const double*, const double*) {}
bool Available() { return false; }
}  // namespace mpegenc::audio::avx2

#endif
