#pragma once

#include "dsp/ChainMath.h"
#include "dsp/StereoBlock.h"

#include <array>
#include <cmath>

/** Fixed compressor that evens out the level after the distortion: about 2.8 : 1 above 0.08,
    then a fixed make-up gain. prepare keeps the envelopes, and the chain never resets them, so they
    live as long as the engine. */
class Leveller
{
public:
    static constexpr double attackSeconds = 0.008;
    static constexpr double releaseSeconds = 0.07;
    static constexpr float threshold = 0.08f;
    static constexpr float gainExponent = 0.64f;
    static constexpr float makeUpGain = 1.7f;

    void prepare (double sampleRate);
    void reset() noexcept { envelopes = {}; }

    /** The envelopes are recurrences, the gains are not: both channels' envelopes step in one loop, so the
        two chains overlap, and the gains are taken for the whole run by the stage's kernels, a vector at a time.
        A mono run steps the right side's copy of its input too, and keeps nothing of it. */
    void process (StereoBlock& block) noexcept
    {
        std::array<StereoBlock::Lane, 2> levels;
        auto left = envelopes[0], right = envelopes[1];

        for (size_t n = 0; n < (size_t) block.numFrames; ++n)
        {
            levels[0][n] = left = follow (left, block[0][n]);
            levels[1][n] = right = follow (right, block[1][n]);
        }

        envelopes[0] = left;

        if (block.isStereo())
            envelopes[1] = right;

        applyGains (block, levels);
    }

    /** Both channels' envelopes held in locals for a stereo run, stepped a frame at a time into `levels`, which
        applyGains then takes; they go back when the run ends. */
    class Follower
    {
    public:
        Follower (Leveller& leveller, std::array<StereoBlock::Lane, 2>& frameLevels) noexcept
            : owner (leveller),
              levels (frameLevels),
              left (leveller.envelopes[0]),
              right (leveller.envelopes[1])
        {
        }

        ~Follower() { owner.envelopes = { left, right }; }

        Follower (const Follower&) = delete;
        Follower& operator= (const Follower&) = delete;

        void step (size_t n, float leftSample, float rightSample) noexcept
        {
            levels[0][n] = left = owner.follow (left, leftSample);
            levels[1][n] = right = owner.follow (right, rightSample);
        }

    private:
        Leveller& owner;
        std::array<StereoBlock::Lane, 2>& levels;
        float left, right;
    };

    /** The gains of the envelopes a Follower took, applied to the live channels. */
    void applyGains (StereoBlock& block, std::array<StereoBlock::Lane, 2>& levels) noexcept
    {
        block.forEachChannel ([&] (size_t c) {
            kernels->gainsAbove (levels[c].data(), block.numFrames, threshold, gainExponent);

            for (size_t n = 0; n < (size_t) block.numFrames; ++n)
                block[c][n] = levels[c][n] * block[c][n] * makeUpGain;
        });
    }

private:
    float follow (float envelope, float x) const noexcept
    {
        const auto level = std::abs (x);
        return envelope + (level > envelope ? attack : release) * (level - envelope);
    }

    const simd::Kernels* kernels = &simd::chosenKernels();
    float attack = 0.0f;
    float release = 0.0f;
    std::array<float, 2> envelopes {};
};
