// The enhancer kernels on AVX-512 (foundation subset). This file alone is compiled with -mavx512f;
// the dispatcher calls it only on CPUs that have it.

#include <immintrin.h>

#include "EnhancerKernelLoops.h"

namespace
{
struct Avx512
{
    static constexpr int width = 8;
    static constexpr int conversionWidth = 16;

    __m512d v;

    static Avx512 load (const double* p) noexcept { return { _mm512_loadu_pd (p) }; }
    static void store (double* p, Avx512 a) noexcept { _mm512_storeu_pd (p, a.v); }
    static void storeNarrowed (float* p, Avx512 a) noexcept { _mm256_storeu_ps (p, _mm512_cvtpd_ps (a.v)); }
    static Avx512 broadcast (double value) noexcept { return { _mm512_set1_pd (value) }; }

    // Each lane's previous sample: `current` a lane up, with the last lane of `earlier` first.
    static Avx512 previousLanes (Avx512 earlier, Avx512 current) noexcept
    {
        return { _mm512_castsi512_pd (
            _mm512_alignr_epi64 (_mm512_castpd_si512 (current.v), _mm512_castpd_si512 (earlier.v), 7)) };
    }
    static Avx512 withFirstLane (Avx512 a, double value) noexcept
    {
        return { _mm512_mask_mov_pd (a.v, 1, _mm512_set1_pd (value)) };
    }

    friend Avx512 operator+ (Avx512 a, Avx512 b) noexcept { return { _mm512_add_pd (a.v, b.v) }; }
    friend Avx512 operator- (Avx512 a, Avx512 b) noexcept { return { _mm512_sub_pd (a.v, b.v) }; }
    friend Avx512 operator* (Avx512 a, Avx512 b) noexcept { return { _mm512_mul_pd (a.v, b.v) }; }
    static Avx512 gains (const float* p) noexcept
    {
        const __m512d g = _mm512_cvtps_pd (_mm256_loadu_ps (p));
        return { _mm512_maskz_mov_pd (_mm512_cmp_pd_mask (g, g, _CMP_EQ_OQ), g) };
    }

    static void widen (const float* in, double* out) noexcept
    {
        _mm512_storeu_pd (out, _mm512_cvtps_pd (_mm256_loadu_ps (in)));
        _mm512_storeu_pd (out + 8, _mm512_cvtps_pd (_mm256_loadu_ps (in + 8)));
    }
};
} // namespace

extern const EnhancerKernels avx512EnhancerKernels;
const EnhancerKernels avx512EnhancerKernels = kernelsOn<Avx512> (SimdLevel::avx512, "AVX-512");
