#pragma once

#include "dsp/Simd.h"

#include <array>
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

    /** tanh to within two units in the last place, several times faster than the C library's:
        an odd Taylor series near zero, where 1 - exp (-2|x|) would lose digits, and
        (1 - e) / (1 + e) with e = exp (-2|x|) elsewhere; 1 from where float rounds it there. */
    inline float tanh (float x) noexcept
    {
        const auto magnitude = std::abs (x);

        if (magnitude < 0.35f)
        {
            const auto x2 = x * x;
            return x + x * x2 * (-1.0f / 3.0f + x2 * (2.0f / 15.0f + x2 * (-17.0f / 315.0f
                              + x2 * (62.0f / 2835.0f + x2 * (-1382.0f / 155925.0f + x2 * (21844.0f / 6081075.0f))))));
        }

        if (magnitude > 9.1f)
            return std::copysign (1.0f, x);

        const auto e = std::exp (-2.0f * magnitude);
        return std::copysign ((1.0f - e) / (1.0f + e), x);
    }

    /** sin (2 pi phase) for a phase in [0, 1), to float precision and several times cheaper than
        std::sin: folded to a quarter cycle, where the odd series up to the 13th power is exact to 1e-9. */
    inline float sineOfCycle (float phase) noexcept
    {
        auto x = phase >= 0.5f ? phase - 1.0f : phase;
        x = x > 0.25f ? 0.5f - x : (x < -0.25f ? -0.5f - x : x);
        const auto t = x * twoPi;
        const auto t2 = t * t;
        return t * (1.0f + t2 * (-1.0f / 6.0f + t2 * (1.0f / 120.0f + t2 * (-1.0f / 5040.0f + t2 * (1.0f / 362880.0f
                         + t2 * (-1.0f / 39916800.0f + t2 * (1.0f / 6227020800.0f)))))));
    }

    /** advancePhase and then sineOfCycle for four phases at once: the same float operations in each lane,
        so the same results. */
    inline void advancePhasesAndSinesOfFour (float* phases, const float* increments, float* sines) noexcept
    {
#if XSIMD_WITH_SSE2 || XSIMD_WITH_NEON64
        using Four = xsimd::make_sized_batch_t<float, 4>;
        const Four one (1.0f), half (0.5f), quarter (0.25f);
        auto phase = Four::load_unaligned (phases) + Four::load_unaligned (increments);
        phase = xsimd::select (phase >= one, phase - one, phase);
        phase.store_unaligned (phases);

        auto x = xsimd::select (phase >= half, phase - one, phase);
        const auto folded = xsimd::select (x < Four (-0.25f), Four (-0.5f) - x, x);
        x = xsimd::select (x > quarter, half - x, folded);

        const auto t = x * Four (twoPi);
        const auto t2 = t * t;
        auto p = Four (-1.0f / 39916800.0f) + t2 * Four (1.0f / 6227020800.0f);
        p = Four (1.0f / 362880.0f) + t2 * p;
        p = Four (-1.0f / 5040.0f) + t2 * p;
        p = Four (1.0f / 120.0f) + t2 * p;
        p = Four (-1.0f / 6.0f) + t2 * p;
        p = one + t2 * p;
        (t * p).store_unaligned (sines);
#else
        for (int i = 0; i < 4; ++i)
        {
            advancePhase (phases[i], increments[i]);
            sines[i] = sineOfCycle (phases[i]);
        }
#endif
    }

    /** Up to four LFOs stepped together, their sines taken at once; a lane with no increment stands still. */
    struct LfoBank
    {
        std::array<float, 4> phases {};
        std::array<float, 4> sines {};

        void advance (const std::array<float, 4>& increments) noexcept
        {
            advancePhasesAndSinesOfFour (phases.data(), increments.data(), sines.data());
        }
    };
} // namespace chainmath
