#pragma once

#include "dsp/ChainMath.h"
#include "dsp/StereoFrame.h"

/** Amplitude tremolo from a fixed 5.2 Hz sine; the gain swings between 1 and 1 - depth. */
class Tremolo
{
public:
    static constexpr double rateHz = 5.2;

    void prepare (double sampleRate);

    /** Restarts the LFO. */
    void reset() noexcept { phase = 0.0f; }

    /** Once per frame, whether the tremolo is on or not. */
    void advance() noexcept { chainmath::advancePhase (phase, phaseIncrement); }

    void process (StereoFrame& frame, float depth) noexcept { frame.multiply (gain (depth)); }

    float gain (float depth) const noexcept
    {
        return 1.0f - (0.5f * chainmath::sineOfCycle (phase) + 0.5f) * depth;
    }

private:
    float phase = 0.0f;
    float phaseIncrement = 0.0f;
};
