// Makes the baseline table of loops at compile time, and computes the cabinet transform's twiddles
// when called.
#define VESPER_SIMD_TARGET baseline
#include "dsp/simd/KernelTable.h"

namespace simd
{
namespace baseline
{
namespace
{
constexpr Kernels kernels = kernelsFor<xsimd::default_arch>();
} // namespace
} // namespace baseline

const Kernels& baselineKernels() noexcept
{
    return baseline::kernels;
}

SpectrumTables makeSpectrumTables() noexcept
{
    SpectrumTables tables;
    const double pi = std::acos (-1.0);

    // Rounded from double, with the exact zeros and ones kept exact.
    const auto unitAt = [] (double angle, float& re, float& im) {
        // At k = n = 4 the angle is -pi / 2, whose cosine in double comes out near 6e-17; the
        // cutoff makes it 0.
        const auto exact = [] (double v) { return std::abs (v) < 1.0e-12 ? 0.0f : (float) v; };
        re = exact (std::cos (angle));
        im = exact (std::sin (angle));
    };

    for (int k = 0; k < 8; ++k)
        for (int n = 0; n < 8; ++n)
            unitAt (-2.0 * pi * k * n / 64.0, tables.stepReal[k * 8 + n], tables.stepImag[k * 8 + n]);

    // The last bin, k = 64, lands on angle -pi, giving -1 and 0.
    for (int k = 0; k < spectrumBins; ++k)
        unitAt (-pi * k / 64.0, tables.halfReal[k], tables.halfImag[k]);

    return tables;
}
} // namespace simd
