// The enhancer kernels on SSE2, which every x86-64 CPU has.

#include <emmintrin.h>

#include "EnhancerKernelLoops.h"

namespace
{
struct Sse2
{
    static constexpr int width = 2;
    static constexpr int conversionWidth = 4;

    __m128d v;

    static Sse2 load (const double* p) noexcept { return { _mm_loadu_pd (p) }; }
    static void store (double* p, Sse2 a) noexcept { _mm_storeu_pd (p, a.v); }
    static void storeNarrowed (float* p, Sse2 a) noexcept
    {
        // _mm_cvtpd_ps leaves the two floats in the low half; storing only those 64 bits writes
        // p[0] and p[1] and nothing beyond.
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_castps_si128 (_mm_cvtpd_ps (a.v)));
    }
    static Sse2 broadcast (double value) noexcept { return { _mm_set1_pd (value) }; }

    // Each lane's previous sample: `current` a lane up, with the last lane of `earlier` first.
    static Sse2 previousLanes (Sse2 earlier, Sse2 current) noexcept
    {
        // Selector 1 takes lane 1 of `earlier` as lane 0 and lane 0 of `current` as lane 1, giving
        // e1 c0.
        return { _mm_shuffle_pd (earlier.v, current.v, 1) };
    }
    static Sse2 withFirstLane (Sse2 a, double value) noexcept { return { _mm_move_sd (a.v, _mm_set_sd (value)) }; }

    friend Sse2 operator+ (Sse2 a, Sse2 b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
    friend Sse2 operator- (Sse2 a, Sse2 b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
    friend Sse2 operator* (Sse2 a, Sse2 b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }
    static Sse2 gains (const float* p) noexcept
    {
        // Loads only two floats (64 bits), so it reads no further than p[1], then widens them to
        // doubles.
        const __m128d g = _mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p))));
        // A NaN compares unequal to itself, so its mask is all zeros and the AND turns it into
        // 0.0, while any other gain passes unchanged.
        return { _mm_and_pd (_mm_cmpeq_pd (g, g), g) };
    }

    static void widen (const float* in, double* out) noexcept
    {
        const __m128 f = _mm_loadu_ps (in);
        _mm_storeu_pd (out, _mm_cvtps_pd (f));
        // movehl brings floats 2 and 3 down to the low half, the only half _mm_cvtps_pd converts.
        _mm_storeu_pd (out + 2, _mm_cvtps_pd (_mm_movehl_ps (f, f)));
    }
};
} // namespace

extern const EnhancerKernels sse2EnhancerKernels;
const EnhancerKernels sse2EnhancerKernels = kernelsOn<Sse2> (SimdLevel::sse2, "SSE2");
