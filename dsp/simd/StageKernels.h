#pragma once

// The small stages' loops of dsp/simd/Kernels.h, the shared formulas of dsp/ChainMath.h over the batches of the
// instruction set that dsp/simd/Target.h's unit compiles. Every operation is the scalar formula's own, in its
// order, and no unit contracts a multiply and an add, so each lane's result is the scalar one.

#include "dsp/simd/Target.h"

namespace simd::VESPER_SIMD_TARGET
{
namespace
{
template <class Arch>
struct StageKernels : Lanes<Arch>
{
    using Base = Lanes<Arch>;
    using Base::forEachBatch;
    using typename Base::Batch;

    static void sinesOfCycle (const float* phases, float* sines, int numFrames) noexcept
    {
        forEachBatch (phases, sines, numFrames, [] (Batch phase) { return chainmath::sineOfCycle (phase); });
    }

    /** As the leveller takes its gain: std::max (level, threshold) keeps a NaN level, and so does this select. */
    static void gainsAbove (float* levels, int numFrames, float threshold, float exponent) noexcept
    {
        forEachBatch (levels, levels, numFrames, [threshold, exponent] (Batch level) {
            const Batch limit (threshold);
            const auto compressed = chainmath::powOfFraction (limit / xsimd::select (level < limit, limit, level), Batch (exponent));
            return xsimd::select (level > limit, compressed, Batch (1.0f));
        });
    }
};
} // namespace
} // namespace simd::VESPER_SIMD_TARGET
