#include "dsp/ToneKernels.h"

namespace toneSimd
{
// Compiled in ToneSimdAvx2.cpp with its own instruction set; null where that build has none.
const Kernels* avx2FmaKernels() noexcept;

SpectrumTables makeSpectrumTables() noexcept
{
    SpectrumTables tables;
    const double pi = std::acos (-1.0);

    // Rounded from double, with the exact zeros and ones kept exact.
    const auto unitAt = [] (double angle, float& re, float& im) {
        const auto exact = [] (double v) { return std::abs (v) < 1.0e-12 ? 0.0f : (float) v; };
        re = exact (std::cos (angle));
        im = exact (std::sin (angle));
    };

    for (int k = 0; k < 8; ++k)
        for (int n = 0; n < 8; ++n)
        {
            const auto at = (size_t) k * 8 + (size_t) n;
            unitAt (-2.0 * pi * k * n / 64.0, tables.stepReal[at], tables.stepImag[at]);
        }

    for (int k = 0; k < spectrumBins; ++k)
        unitAt (-pi * k / 64.0, tables.halfReal[(size_t) k], tables.halfImag[(size_t) k]);

    return tables;
}

const Kernels& baselineKernels() noexcept
{
    return KernelsFor<xsimd::default_arch>::kernels;
}

const Kernels& fastestKernels() noexcept
{
    static const Kernels& fastest = simd::fastestOf (baselineKernels(), avx2FmaKernels());
    return fastest;
}
} // namespace toneSimd
