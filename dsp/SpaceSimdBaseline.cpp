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
    static const Kernels* const fastest = [] {
        const auto* wide = avx2FmaKernels();
        return wide != nullptr && xsimd::available_architectures().fma3_avx2 ? wide : &baselineKernels();
    }();

    return *fastest;
}
} // namespace spaceSimd
