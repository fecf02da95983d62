#pragma once

#include "dsp/ChainMath.h"

/** Amplitude tremolo from a fixed 5.2 Hz sine; the gain swings between 1 and 1 - depth. */
class Tremolo
{
public:
    static constexpr double rateHz = 5.2;

    void prepare (double sampleRate);

    /** Once per frame, whether the tremolo is on or not. */
    void advance() noexcept { chainmath::advancePhase (phase, phaseIncrement); }

    float gain (float depth) const noexcept
    {
        return 1.0f - (0.5f * chainmath::sineOfCycle (phase) + 0.5f) * depth;
    }

private:
    float phase = 0.0f;
    float phaseIncrement = 0.0f;
};
