#pragma once

#include "dsp/StageSimd.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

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
        return x + x * x2 * (-1.0f / 3.0f + x2 * (2.0f / 15.0f + x2 * (-17.0f / 315.0f + x2 * (62.0f / 2835.0f + x2 * (-1382.0f / 155925.0f + x2 * (21844.0f / 6081075.0f))))));
    }

    if (magnitude > 9.1f)
        return std::copysign (1.0f, x);

    const auto e = std::exp (-2.0f * magnitude);
    return std::copysign ((1.0f - e) / (1.0f + e), x);
}

/** x^p for x in (0, 1] and p in [0, 1], as 2^(p log2 x) from the float's own exponent and two short series:
    within 1e-6 of std::pow relative for x above 1e-7 (where the float sum p log2 x limits it), and with no
    library call, so a run of them vectorises. */
inline float powOfFraction (float x, float p) noexcept
{
    // x = m 2^e with m in [sqrt 1/2, sqrt 2), and ln m = 2 atanh s with s = (m - 1) / (m + 1), |s| < 0.172.
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const auto offset = (bits - 0x3f3504f3u) & 0xff800000u; // the exponent step that brings m into range
    const auto mantissaBits = bits - offset;
    float m;
    std::memcpy (&m, &mantissaBits, sizeof (m));
    const auto e = (float) ((std::int32_t) offset >> 23);
    const auto s = (m - 1.0f) / (m + 1.0f);
    const auto s2 = s * s;
    const auto lnM = 2.0f * s * (1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f)))));
    const auto y = p * (e + lnM * 1.4426950408889634f); // p log2 x, at most 0 and above -128

    // 2^y = 2^k 2^f with k = the integer below y and f in [0, 1); 2^f = sqrt 2 exp ((f - 1/2) ln 2).
    const auto truncated = (float) (std::int32_t) y;
    const auto k = truncated - (truncated > y ? 1.0f : 0.0f);
    const auto t = (y - k - 0.5f) * 0.6931471805599453f;
    const auto expT = 1.0f + t * (1.0f + t * (0.5f + t * (1.0f / 6.0f + t * (1.0f / 24.0f + t * (1.0f / 120.0f + t * (1.0f / 720.0f + t * (1.0f / 5040.0f)))))));
    const auto scaleBits = (std::uint32_t) ((std::int32_t) (k > -126.0f ? k : -126.0f) + 127) << 23;
    float scale;
    std::memcpy (&scale, &scaleBits, sizeof (scale));
    return 1.4142135623730951f * expT * scale;
}

/** sin (2 pi phase) for a phase in [0, 1), to float precision and several times cheaper than
    std::sin: folded to a quarter cycle, where the odd series up to the 13th power is exact to 1e-9. */
inline float sineOfCycle (float phase) noexcept
{
    auto x = phase >= 0.5f ? phase - 1.0f : phase;
    x = x > 0.25f ? 0.5f - x : (x < -0.25f ? -0.5f - x : x);
    const auto t = x * twoPi;
    const auto t2 = t * t;
    return t * (1.0f + t2 * (-1.0f / 6.0f + t2 * (1.0f / 120.0f + t2 * (-1.0f / 5040.0f + t2 * (1.0f / 362880.0f + t2 * (-1.0f / 39916800.0f + t2 * (1.0f / 6227020800.0f)))))));
}

/** Steps an LFO through `numFrames` frames and gives its sine at each; the phases are a recurrence, their
    sines are not, so they are taken in one loop that vectorises. */
template <size_t capacity>
inline void advanceLfo (float& phase, float increment, int numFrames, std::array<float, capacity>& sines) noexcept
{
    std::array<float, capacity> phases;
    auto p = phase;

    for (size_t n = 0; n < (size_t) numFrames; ++n)
    {
        advancePhase (p, increment);
        phases[n] = p;
    }

    phase = p;

    for (size_t n = 0; n < (size_t) numFrames; ++n)
        sines[n] = sineOfCycle (phases[n]);
}

/** advanceLfo of `lanes` LFOs at once, each with its own phase and increment. Each phase is a chain of adds,
    but the lanes' chains do not wait on one another, so they are stepped side by side frame by frame; the
    sines are then taken by the stage's kernels. */
template <size_t lanes, size_t capacity>
inline void advanceLfos (const stageSimd::Kernels& kernels, std::array<float, lanes>& phases,
                         const std::array<float, lanes>& increments, int numFrames,
                         std::array<std::array<float, capacity>, lanes>& sines) noexcept
{
    auto stepped = phases;

    for (size_t n = 0; n < (size_t) numFrames; ++n)
        for (size_t lane = 0; lane < lanes; ++lane)
        {
            advancePhase (stepped[lane], increments[lane]);
            sines[lane][n] = stepped[lane];
        }

    phases = stepped;

    for (auto& lane : sines)
        kernels.sinesOfCycle (lane.data(), lane.data(), numFrames);
}
} // namespace chainmath
