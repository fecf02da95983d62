#pragma once

#include <cmath>

/** Small conversions shared by the stages. */
namespace chainmath
{
    constexpr float twoPi = 6.283185307179586f;

    /** Decibels to gain; -100 dB and below is silence. */
    inline float decibelsToGain (float decibels) noexcept
    {
        return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
    }

    /** One-pole smoothing coefficient for a time constant: 1 - exp(-1 / (sr * seconds)). */
    inline float timeConstantCoefficient (double sampleRate, double seconds) noexcept
    {
        return static_cast<float> (1.0 - std::exp (-1.0 / (sampleRate * seconds)));
    }

    /** One-pole coefficient for a corner frequency: 1 - exp(-2 pi f / sr). */
    inline float cornerCoefficient (double sampleRate, double hertz) noexcept
    {
        return static_cast<float> (1.0 - std::exp (-2.0 * 3.141592653589793 * hertz / sampleRate));
    }

    /** Advances a phase in [0, 1) by less than one cycle. */
    inline void advancePhase (float& phase, float increment) noexcept
    {
        phase += increment;

        if (phase >= 1.0f)
            phase -= 1.0f;
    }
} // namespace chainmath
