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

    /** The envelope is a recurrence, the gains are not: they are taken for the whole run in one loop. */
    void process (StereoBlock& block) noexcept
    {
        block.forEachChannel ([&] (size_t c) {
            auto& x = block[c];
            StereoBlock::Lane levels;
            auto envelope = envelopes[c];

            for (size_t n = 0; n < (size_t) block.numFrames; ++n)
                levels[n] = envelope = follow (envelope, x[n]);

            envelopes[c] = envelope;

            for (size_t n = 0; n < (size_t) block.numFrames; ++n)
                x[n] = gainAt (levels[n]) * x[n] * makeUpGain;
        });
    }

    /** One channel's sample on its own, exactly as process takes it. */
    float processSample (int channel, float x) noexcept
    {
        auto& envelope = envelopes[static_cast<size_t> (channel)];
        envelope = follow (envelope, x);
        return gainAt (envelope) * x * makeUpGain;
    }

private:
    float follow (float envelope, float x) const noexcept
    {
        const auto level = std::abs (x);
        return envelope + (level > envelope ? attack : release) * (level - envelope);
    }

    static float gainAt (float envelope) noexcept
    {
        // Both sides are worked out, so the loop over a run has no branch.
        const auto compressed = chainmath::powOfFraction (threshold / std::max (envelope, threshold), gainExponent);
        return envelope > threshold ? compressed : 1.0f;
    }

    float attack = 0.0f;
    float release = 0.0f;
    std::array<float, 2> envelopes {};
};
