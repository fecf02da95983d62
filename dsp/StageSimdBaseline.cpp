#include "dsp/StageKernels.h"

namespace stageSimd
{
// Compiled in StageSimdAvx2.cpp with its own instruction set; null where that build has none.
const Kernels* avx2Kernels() noexcept;

const Kernels& baselineKernels() noexcept
{
    return StageKernelsFor<xsimd::default_arch>::kernels;
}

const Kernels& fastestKernels() noexcept
{
    static const Kernels& fastest = simd::fastestOf (baselineKernels(), avx2Kernels());
    return fastest;
}
} // namespace stageSimd
