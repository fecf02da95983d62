#pragma once

#include "dsp/ChainMath.h"
#include "dsp/StereoBlock.h"

#include <array>

/** Amplitude tremolo from a fixed 5.2 Hz sine; the gain swings between 1 and 1 - depth. */
class Tremolo
{
public:
    static constexpr double rateHz = 5.2;

    void prepare (double sampleRate);

    /** Restarts the LFO. */
    void reset() noexcept { phase = 0.0f; }

    /** Once per block, whether the tremolo is on or not: steps the LFO through the block's frames. */
    void advance (int numFrames) noexcept
    {
        std::array<float, 1> phases { phase };
        std::array<StereoBlock::Lane, 1> lfo;
        chainmath::advanceLfos (*kernels, phases, { phaseIncrement }, numFrames, lfo);
        phase = phases[0];
        sines = lfo[0];
    }

    /** Scales each frame by its gain at `depth`. */
    void process (StereoBlock& block, const StereoBlock::Lane& depth) noexcept
    {
        StereoBlock::Lane gains;

        for (size_t n = 0; n < (size_t) block.numFrames; ++n)
            gains[n] = 1.0f - (0.5f * sines[n] + 0.5f) * depth[n];

        block.multiply (gains);
    }

private:
    const simd::Kernels* kernels = &simd::chosenKernels();
    float phase = 0.0f;
    StereoBlock::Lane sines {}; // the LFO at each frame of the block
    float phaseIncrement = 0.0f;
};
