#include "EnhancerKernels.h"

// Defined in the per-instruction-set sources.
extern const EnhancerKernels sse2EnhancerKernels;
extern const EnhancerKernels avx2EnhancerKernels;
extern const EnhancerKernels avx512EnhancerKernels;

bool cpuSupports (SimdLevel level) noexcept
{
    // The CPU model may not be filled in yet when this runs from another library's static
    // initialisation.
    __builtin_cpu_init();

    // The checks include the operating system's support for the wider registers.
    switch (level)
    {
        case SimdLevel::sse2:
            return true;
        case SimdLevel::avx2:
            return __builtin_cpu_supports ("avx2") != 0;
        case SimdLevel::avx512:
            return __builtin_cpu_supports ("avx512f") != 0;
    }
    return false;
}

std::vector<SimdLevel> supportedSimdLevels()
{
    std::vector<SimdLevel> levels;
    for (const auto level : { SimdLevel::sse2, SimdLevel::avx2, SimdLevel::avx512 })
        if (cpuSupports (level))
            levels.push_back (level);
    return levels;
}

const EnhancerKernels& enhancerKernelsFor (SimdLevel level) noexcept
{
    switch (level)
    {
        case SimdLevel::avx512:
            return avx512EnhancerKernels;
        case SimdLevel::avx2:
            return avx2EnhancerKernels;
        case SimdLevel::sse2:
            break;
    }
    return sse2EnhancerKernels;
}

const EnhancerKernels& bestEnhancerKernels() noexcept
{
    static const EnhancerKernels& best = enhancerKernelsFor (supportedSimdLevels().back());
    return best;
}
