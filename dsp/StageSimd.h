#pragma once

/** The small stages' loops that gain from wider vectors, written once over a SIMD batch in dsp/StageKernels.h and
    compiled for the build's baseline and, on x86-64, again for AVX2, as the tone stages' kernels are. Each gives
    exactly what the scalar function it names gives, value for value. */
namespace stageSimd
{
/** One set of the loops, chosen once in a stage's prepare. */
struct Kernels
{
    /** sines[n] = chainmath::sineOfCycle (phases[n]) for n < numFrames; the two may be the same memory. */
    void (*sinesOfCycle) (const float* phases, float* sines, int numFrames) noexcept;

    /** levels[n] = 1 where levels[n] is at most `threshold`, else
        chainmath::powOfFraction (threshold / levels[n], exponent): a compressor's gain at its envelope. */
    void (*gainsAbove) (float* levels, int numFrames, float threshold, float exponent) noexcept;
};

/** The loops at the build's own instruction set (SSE2 on x86-64): runs on every processor it targets. */
const Kernels& baselineKernels() noexcept;

/** The AVX2 loops where this processor has AVX2 and FMA, else the baseline. */
const Kernels& fastestKernels() noexcept;
} // namespace stageSimd
