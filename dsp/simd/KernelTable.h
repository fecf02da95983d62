#pragma once

// The table of dsp/simd/Kernels.h for the instruction set that dsp/simd/Target.h's unit compiles.

#include "dsp/simd/SpaceKernels.h"
#include "dsp/simd/SpectrumKernels.h"
#include "dsp/simd/StageKernels.h"
#include "dsp/simd/Target.h"
#include "dsp/simd/ToneKernels.h"

namespace simd::VESPER_SIMD_TARGET
{
namespace
{
/** Made at compile time: no code of the unit runs before a caller has chosen its table. */
template <class Arch>
constexpr Kernels kernelsFor() noexcept
{
    using Tone = ToneKernels<Arch>;
    using Spectrum = SpectrumKernels<Arch>;
    using Space = SpaceKernels<Arch>;
    using Stage = StageKernels<Arch>;

    return { Arch::name(),
             Tone::directSums,
             Tone::shapePhases,
             Tone::decimate,
             Tone::fuzzTanhOf,
             Spectrum::realSpectrum,
             Spectrum::sumOfProducts,
             Spectrum::lastHalfOfSamples,
             Space::readTank,
             Space::feedTank,
             Space::readRun,
             Space::tanhOf,
             Stage::sinesOfCycle,
             Stage::gainsAbove };
}
} // namespace
} // namespace simd::VESPER_SIMD_TARGET
