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
    void reset() noexcept { phase = {}; }

    /** The LFO's phase stepped frame by frame through a run, each frame's into the block's LFO; takeSines then
        makes them sines. */
    using Steps = chainmath::LfoSteps<1, StereoBlock::capacity>;
    Steps steps() noexcept { return Steps (phase, { phaseIncrement }, sines); }
    void takeSines (int numFrames) noexcept { chainmath::sinesOfLanes (*kernels, sines, numFrames); }

    /** Once per block, whether the tremolo is on or not: steps the LFO through the block's frames. */
    void advance (int numFrames) noexcept { chainmath::advanceLfos (*kernels, phase, { phaseIncrement }, numFrames, sines); }

    /** Scales each frame by its gain at `depth`. */
    void process (StereoBlock& block, const StereoBlock::Lane& depth) noexcept
    {
        StereoBlock::Lane gains;

        for (size_t n = 0; n < (size_t) block.numFrames; ++n)
            gains[n] = 1.0f - (0.5f * sines[0][n] + 0.5f) * depth[n];

        block.multiply (gains);
    }

private:
    const simd::Kernels* kernels = &simd::chosenKernels();
    std::array<float, 1> phase {};
    std::array<StereoBlock::Lane, 1> sines {}; // the LFO at each frame of the block
    float phaseIncrement = 0.0f;
};
