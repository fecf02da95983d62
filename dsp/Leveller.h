#pragma once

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

    void process (StereoBlock& block) noexcept
    {
        block.forEachChannel ([&] (size_t c)
        {
            for (auto n = 0; n < block.numFrames; ++n)
                block[c][(size_t) n] = processSample ((int) c, block[c][(size_t) n]);
        });
    }

    float processSample (int channel, float x) noexcept
    {
        auto& envelope = envelopes[static_cast<size_t> (channel)];
        const auto level = std::abs (x);
        envelope += (level > envelope ? attack : release) * (level - envelope);
        const auto gain = envelope > threshold ? std::pow (threshold / envelope, gainExponent) : 1.0f;
        return gain * x * makeUpGain;
    }

private:
    float attack = 0.0f;
    float release = 0.0f;
    std::array<float, 2> envelopes {};
};
