#pragma once

#include "dsp/simd/Kernels.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <type_traits>
#include <utility>

/** Small conversions shared by the stages, and the formulas that the stages and the SIMD kernels share. A
    formula is written once over its lane type, a float (with int indices) or an xsimd batch: it uses
    xsimd's names (select, min, max, to_float, to_int, bitwise_cast), which a batch finds beside its own
    type and a float finds in the overloads below. */
namespace chainmath
{
constexpr float twoPi = 6.283185307179586f;

/** Whether two values are the same number, with no tolerance: for a value against the one kept from an
    earlier frame or block (has the smoothed value moved?) or against its own rounding (is it whole?), where
    any difference at all must count. Spelled as a call so that the exact comparisons stand out from ones
    that would want a tolerance. */
template <class Float, class = std::enable_if_t<std::is_floating_point_v<Float>>>
constexpr bool exactlyEqual (Float a, Float b) noexcept
{
    return std::equal_to<Float>() (a, b);
}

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

// ---------------------------------------------------------------------------------------------
// One lane's vocabulary

inline float select (bool condition, float whenTrue, float whenFalse) noexcept { return condition ? whenTrue : whenFalse; }
inline std::int32_t select (bool condition, std::int32_t whenTrue, std::int32_t whenFalse) noexcept { return condition ? whenTrue : whenFalse; }
inline std::int32_t min (std::int32_t a, std::int32_t b) noexcept { return b < a ? b : a; }
inline std::int32_t max (std::int32_t a, std::int32_t b) noexcept { return a < b ? b : a; }
inline float to_float (std::int32_t i) noexcept { return static_cast<float> (i); }

/** Towards zero, as the processor's truncating conversion does. */
inline std::int32_t to_int (float x) noexcept { return static_cast<std::int32_t> (x); }

/** The same bits as the other type; a batch takes xsimd's. */
template <class To, class From, class = std::enable_if_t<std::is_arithmetic_v<From>>>
inline To bitwise_cast (From value) noexcept
{
    static_assert (sizeof (To) == sizeof (From));
    To bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

// ---------------------------------------------------------------------------------------------
// The shared formulas

/** Advances a phase in [0, 1) by less than one cycle. */
template <class Lane>
inline void advancePhase (Lane& phase, Lane increment) noexcept
{
    phase += increment;
    phase = select (phase >= Lane (1.0f), phase - Lane (1.0f), phase);
}

/** sin (2 pi phase) for a phase in [0, 1), to float precision and several times cheaper than
    std::sin: folded to a quarter cycle, where the odd series up to the 13th power is exact to 1e-9. */
template <class Lane>
inline Lane sineOfCycle (Lane phase) noexcept
{
    auto x = select (phase >= Lane (0.5f), phase - Lane (1.0f), phase);
    x = select (x > Lane (0.25f), Lane (0.5f) - x, select (x < Lane (-0.25f), Lane (-0.5f) - x, x));
    const auto t = x * Lane (twoPi);
    const auto t2 = t * t;
    auto p = Lane (-1.0f / 39916800.0f) + t2 * Lane (1.0f / 6227020800.0f);
    p = Lane (1.0f / 362880.0f) + t2 * p;
    p = Lane (-1.0f / 5040.0f) + t2 * p;
    p = Lane (1.0f / 120.0f) + t2 * p;
    p = Lane (-1.0f / 6.0f) + t2 * p;
    return t * (Lane (1.0f) + t2 * p);
}

/** x^p for x in (0, 1] and p in [0, 1], as 2^(p log2 x) from the float's own exponent and two short series:
    within 1e-6 of std::pow relative for x above 1e-7 (where the float sum p log2 x limits it), and with no
    library call, so a run of them vectorises. */
template <class Lane, class Index = decltype (to_int (std::declval<Lane>()))>
inline Lane powOfFraction (Lane x, Lane p) noexcept
{
    // x = m 2^e with m in [sqrt 1/2, sqrt 2), and ln m = 2 atanh s with s = (m - 1) / (m + 1), |s| < 0.172.
    const auto bits = bitwise_cast<Index> (x);
    const auto offset = (bits - Index (0x3f3504f3)) & Index (static_cast<std::int32_t> (0xff800000u)); // the exponent step that brings m into range
    const auto m = bitwise_cast<Lane> (bits - offset);
    const auto e = to_float (offset >> 23);
    const auto s = (m - Lane (1.0f)) / (m + Lane (1.0f));
    const auto s2 = s * s;
    auto series = Lane (1.0f / 7.0f) + s2 * Lane (1.0f / 9.0f);
    series = Lane (1.0f / 5.0f) + s2 * series;
    series = Lane (1.0f / 3.0f) + s2 * series;
    const auto lnM = Lane (2.0f) * s * (Lane (1.0f) + s2 * series);
    const auto y = p * (e + lnM * Lane (1.4426950408889634f)); // p log2 x, at most 0 and above -128

    // 2^y = 2^k 2^f with k = the integer below y and f in [0, 1); 2^f = sqrt 2 exp ((f - 1/2) ln 2).
    const auto truncated = to_float (to_int (y));
    const auto k = truncated - select (truncated > y, Lane (1.0f), Lane (0.0f));
    const auto t = (y - k - Lane (0.5f)) * Lane (0.6931471805599453f);
    auto expT = Lane (1.0f / 720.0f) + t * Lane (1.0f / 5040.0f);
    expT = Lane (1.0f / 120.0f) + t * expT;
    expT = Lane (1.0f / 24.0f) + t * expT;
    expT = Lane (1.0f / 6.0f) + t * expT;
    expT = Lane (0.5f) + t * expT;
    expT = Lane (1.0f) + t * (Lane (1.0f) + t * expT);
    const auto lowest = select (k > Lane (-126.0f), k, Lane (-126.0f));
    const auto scale = bitwise_cast<Lane> ((to_int (lowest) + Index (127)) << 23);
    return Lane (1.4142135623730951f) * expT * scale;
}

/** Where a read `delay` samples behind `writeIndex` falls in a circular memory of `length` samples, for a
    delay from -length to length: the place, and the sample at or below it. */
template <class Lane, class Index>
struct Place
{
    Lane position;
    Index below;
};

template <class Lane, class Index>
inline Place<Lane, Index> placeBehind (Index length, Index writeIndex, Lane delay) noexcept
{
    const auto lengthAsFloat = to_float (length);
    auto position = to_float (writeIndex) - delay;
    position = select (position < Lane (0.0f), position + lengthAsFloat, position);
    position = select (position >= lengthAsFloat, position - lengthAsFloat, position);
    return { position, min (max (to_int (position), Index (0)), length - Index (1)) };
}

/** The sample after `index` in a circular memory of `length` samples. */
template <class Index>
inline Index nextOf (Index index, Index length) noexcept
{
    const auto after = index + Index (1);
    return select (after == length, Index (0), after);
}

/** The linear interpolation at `place` between the sample below it and the one after. */
template <class Lane, class Index>
inline Lane interpolate (Lane below, Lane after, const Place<Lane, Index>& place) noexcept
{
    return below + (after - below) * (place.position - to_float (place.below));
}

// ---------------------------------------------------------------------------------------------
// The stages' LFOs

/** `lanes` LFOs held in locals for a run of frames, each with its own phase and increment, each phase stepped a frame
    at a time into its lane of `out`; sinesOfLanes then takes their sines. Each phase is a chain of adds, but the
    lanes' chains do not wait on one another, nor on any other loop's that steps them beside its own. The phases go
    back when the run ends. */
template <size_t lanes, size_t capacity>
class LfoSteps
{
public:
    using Lanes = std::array<std::array<float, capacity>, lanes>;

    LfoSteps (std::array<float, lanes>& phases, const std::array<float, lanes>& laneIncrements, Lanes& out) noexcept
        : owner (phases),
          stepped (phases),
          increments (laneIncrements),
          phasesOut (out)
    {
    }

    ~LfoSteps() { owner = stepped; }

    LfoSteps (const LfoSteps&) = delete;
    LfoSteps& operator= (const LfoSteps&) = delete;

    /** Frame n of every lane; a follower's step, whose peak it does not need. */
    void step (size_t n, float = 0.0f) noexcept
    {
        for (size_t lane = 0; lane < lanes; ++lane)
        {
            advancePhase (stepped[lane], increments[lane]);
            phasesOut[lane][n] = stepped[lane];
        }
    }

private:
    std::array<float, lanes>& owner;
    std::array<float, lanes> stepped;
    const std::array<float, lanes> increments;
    Lanes& phasesOut;
};

/** Each lane's first `numFrames` phases replaced by their sines: not a recurrence, so the kernels take them a vector
    at a time. */
template <size_t lanes, size_t capacity>
inline void sinesOfLanes (const simd::Kernels& kernels, std::array<std::array<float, capacity>, lanes>& phases, int numFrames) noexcept
{
    for (auto& lane : phases)
        kernels.sinesOfCycle (lane.data(), lane.data(), numFrames);
}

/** Steps `lanes` LFOs through `numFrames` frames and gives each one's sine at each frame. */
template <size_t lanes, size_t capacity>
inline void advanceLfos (const simd::Kernels& kernels, std::array<float, lanes>& phases,
                         const std::array<float, lanes>& increments, int numFrames,
                         std::array<std::array<float, capacity>, lanes>& sines) noexcept
{
    {
        LfoSteps<lanes, capacity> steps (phases, increments, sines);

        for (size_t n = 0; n < (size_t) numFrames; ++n)
            steps.step (n);
    }

    sinesOfLanes (kernels, sines, numFrames);
}
} // namespace chainmath
