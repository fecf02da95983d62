#pragma once

#include "dsp/StereoBlock.h"

#include <array>
#include <cstddef>

/** First-order DC blocker per channel, pole at 0.995. */
class DcBlocker
{
public:
    static constexpr float pole = 0.995f;

    void prepare (double) { reset(); }

    void reset() noexcept
    {
        previousInput = {};
        previousOutput = {};
    }

    /** Both channels step in one loop, so their recurrences overlap, with their states in locals that the
        stores to the block cannot alias; a mono run steps only the left. */
    void process (StereoBlock& block) noexcept
    {
        Stepper stepper (*this);
        const auto frames = (size_t) block.numFrames;

        if (block.isStereo())
        {
            for (size_t n = 0; n < frames; ++n)
            {
                block[0][n] = stepper.left (block[0][n]);
                block[1][n] = stepper.right (block[1][n]);
            }
        }
        else
        {
            for (size_t n = 0; n < frames; ++n)
                block[0][n] = stepper.left (block[0][n]);
        }
    }

    /** Both channels' states held in locals for a run, stepped a frame at a time; they go back when it ends. */
    class Stepper
    {
    public:
        explicit Stepper (DcBlocker& blocker) noexcept
            : owner (blocker),
              inL (blocker.previousInput[0]),
              outL (blocker.previousOutput[0]),
              inR (blocker.previousInput[1]),
              outR (blocker.previousOutput[1])
        {
        }

        ~Stepper()
        {
            owner.previousInput = { inL, inR };
            owner.previousOutput = { outL, outR };
        }

        Stepper (const Stepper&) = delete;
        Stepper& operator= (const Stepper&) = delete;

        float left (float x) noexcept { return step (x, inL, outL); }
        float right (float x) noexcept { return step (x, inR, outR); }

    private:
        DcBlocker& owner;
        float inL, outL, inR, outR;
    };

private:
    static float step (float x, float& previousX, float& previousY) noexcept
    {
        previousY = x - previousX + pole * previousY;
        previousX = x;
        return previousY;
    }

    std::array<float, 2> previousInput {};
    std::array<float, 2> previousOutput {};
};
