#include "dsp/SpaceKernels.h"

namespace spaceSimd
{
// Compiled in SpaceSimdAvx2.cpp with its own instruction set; null where that build has none.
const Kernels* avx2FmaKernels() noexcept;

const Kernels& baselineKernels() noexcept
{
    return KernelsFor<xsimd::default_arch>::kernels;
}

const Kernels& fastestKernels() noexcept
{
    static const Kernels& fastest = simd::fastestOf (baselineKernels(), avx2FmaKernels());
    return fastest;
}
} // namespace spaceSimd
