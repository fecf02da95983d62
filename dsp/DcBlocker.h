/*
 * Takes constant offset out of each channel by subtracting the previous input and feeding back
 * most of the previous output; both entry points share that history.
 */
#pragma once

#include "dsp/StereoBlock.h"

#include <array>
#include <cstddef>

/** First-order DC blocker per channel, pole at 0.995. */
class DcBlocker
{
public:
    static constexpr float pole = 0.995f;

    /* The pole is fixed per sample, so the corner frequency rises with the sample rate. */
    void prepare (double) { reset(); }

    void reset() noexcept
    {
        previousInput = {};
        previousOutput = {};
    }

    void process (StereoBlock& block) noexcept
    {
        block.forEachChannel ([&] (size_t c) {
            for (auto n = 0; n < block.numFrames; ++n)
                block[c][(size_t) n] = processSample ((int) c, block[c][(size_t) n]);
        });
    }

    float processSample (int channel, float x) noexcept
    {
        const auto c = static_cast<size_t> (channel);
        /* A step from 0 to 1 gives 1, 0.995, 0.990025 and so on, decaying towards 0. */
        const auto y = x - previousInput[c] + pole * previousOutput[c];
        previousInput[c] = x;
        previousOutput[c] = y;
        return y;
    }

private:
    std::array<float, 2> previousInput {};
    std::array<float, 2> previousOutput {};
};
