#pragma once

#include "dsp/ChainMath.h"
#include "dsp/DelayLine.h"
#include "dsp/DelayRun.h"
#include "dsp/StereoBlock.h"

#include <array>

/** A fully wet delay whose length drifts with two slow sines, so the pitch wanders gently. Both
    channels share the drift, so the stereo image stays put. */
class Glide
{
public:
    static constexpr double memorySeconds = 0.05;
    static constexpr double baseDelaySeconds = 0.002;
    static constexpr double rateAHz = 0.31;
    static constexpr double rateBHz = 0.127;
    static constexpr float initialPhaseB = 0.25f;
    static constexpr float shortestDelaySamples = 2.0f;

    void prepare (double sampleRate);
    void reset() noexcept;

    /** Once per block, whether the glide is on or not: steps the two LFOs (0.31 Hz and 0.127 Hz) through
        the block's frames. */
    void advance (int numFrames) noexcept
    {
        chainmath::advanceLfos (*kernels, phases, increments, numFrames, sines);
        takeDrifts (numFrames);
    }

    /** The two LFOs' phases stepped frame by frame through a run; takeSines then makes the frames' drifts of them. */
    using Steps = chainmath::LfoSteps<2, StereoBlock::capacity>;
    Steps steps() noexcept { return Steps (phases, increments, sines); }

    void takeSines (int numFrames) noexcept
    {
        chainmath::sinesOfLanes (*kernels, sines, numFrames);
        takeDrifts (numFrames);
    }

    /** `depth` is the glide depth in samples at each frame. Both channels share the frames' delays. */
    void process (StereoBlock& block, const StereoBlock::Lane& depth) noexcept
    {
        StereoBlock::Lane delays;

        for (size_t n = 0; n < (size_t) block.numFrames; ++n)
            delays[n] = delayFor (drifts[n] * depth[n]);

        block.forEachChannel ([&] (size_t c) { delayrun::writeAndRead (*kernels, memories[c], block[c], delays, block.numFrames); });
    }

private:
    void takeDrifts (int numFrames) noexcept
    {
        for (size_t n = 0; n < (size_t) numFrames; ++n)
            drifts[n] = 1.0f + 0.4f * sines[1][n] + 0.6f * sines[0][n];
    }

    /** `swing` samples (the drift times the depth) beyond the shortest delay. */
    float delayFor (float swing) const noexcept
    {
        return std::min (std::max (swing + baseDelay, shortestDelaySamples), longestDelay);
    }

    const simd::Kernels* kernels = &simd::chosenKernels();
    std::array<DelayMemory, 2> memories;
    std::array<float, 2> phases { 0.0f, initialPhaseB }; // A, then B
    std::array<float, 2> increments {};
    std::array<StereoBlock::Lane, 2> sines {}; // of A and B at each frame
    StereoBlock::Lane drifts {};               // 1 + 0.4 sin B + 0.6 sin A at each frame
    float baseDelay = 0.0f;
    float longestDelay = 0.0f;
};
