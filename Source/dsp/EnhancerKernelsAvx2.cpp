// The enhancer kernels on AVX2. This file alone is compiled with -mavx2; the dispatcher calls it only
// on CPUs that have it.

#include <immintrin.h>

#include "EnhancerKernelLoops.h"

namespace
{
struct Avx2
{
    static constexpr int width = 4;
    static constexpr int conversionWidth = 8;

    __m256d v;

    static Avx2 load (const double* p) noexcept { return { _mm256_loadu_pd (p) }; }
    static void store (double* p, Avx2 a) noexcept { _mm256_storeu_pd (p, a.v); }
    static void storeNarrowed (float* p, Avx2 a) noexcept { _mm_storeu_ps (p, _mm256_cvtpd_ps (a.v)); }
    static Avx2 broadcast (double value) noexcept { return { _mm256_set1_pd (value) }; }

    // Each lane's previous sample: `current` a lane up, with the last lane of `earlier` first.
    static Avx2 previousLanes (Avx2 earlier, Avx2 current) noexcept
    {
        const __m256d middle = _mm256_permute2f128_pd (earlier.v, current.v, 0x21); // e2 e3 c0 c1
        return { _mm256_shuffle_pd (middle, current.v, 0b0101) };                   // e3 c0 c1 c2
    }
    static Avx2 withFirstLane (Avx2 a, double value) noexcept
    {
        return { _mm256_blend_pd (a.v, _mm256_set1_pd (value), 1) };
    }

    friend Avx2 operator+ (Avx2 a, Avx2 b) noexcept { return { _mm256_add_pd (a.v, b.v) }; }
    friend Avx2 operator- (Avx2 a, Avx2 b) noexcept { return { _mm256_sub_pd (a.v, b.v) }; }
    friend Avx2 operator* (Avx2 a, Avx2 b) noexcept { return { _mm256_mul_pd (a.v, b.v) }; }
    static Avx2 gains (const float* p) noexcept
    {
        const __m256d g = _mm256_cvtps_pd (_mm_loadu_ps (p));
        return { _mm256_and_pd (_mm256_cmp_pd (g, g, _CMP_EQ_OQ), g) };
    }

    static void widen (const float* in, double* out) noexcept
    {
        _mm256_storeu_pd (out, _mm256_cvtps_pd (_mm_loadu_ps (in)));
        _mm256_storeu_pd (out + 4, _mm256_cvtps_pd (_mm_loadu_ps (in + 4)));
    }
};
} // namespace

extern const EnhancerKernels avx2EnhancerKernels;
const EnhancerKernels avx2EnhancerKernels = kernelsOn<Avx2> (SimdLevel::avx2, "AVX2");
