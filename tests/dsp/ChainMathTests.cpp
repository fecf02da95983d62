/*
 * Measures the chainmath functions against the standard library evaluated in double precision, and
 * the stepping of several LFOs at once against stepping each alone. The accuracy sweeps keep the
 * worst error seen and assert once at the end, so a failure reports the largest miss and not the
 * first. The LFO test instead demands exactly equal results and stops at the first difference.
 */
#include "dsp/ChainMath.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// Subtracts the bit patterns as integers, which counts the representable steps between two floats
// of the same sign: 1.0f and the next float above it give 1. Across signs the result is no
// distance, so both arguments must agree in sign.
int ulpsBetween (float a, float b)
{
    std::int32_t ia, ib;
    std::memcpy (&ia, &a, sizeof (ia));
    std::memcpy (&ib, &b, sizeof (ib));
    return std::abs (ia - ib);
}

TEST (ChainMath, PowerOfAFractionFollowsTheLibraryAcrossItsRange)
{
    // Every 7th float from 1e-7 up to 1, at the leveller's exponent and at the ends of the exponent's range.
    for (const auto p : { 0.64f, 0.0f, 0.5f, 1.0f })
    {
        double worst = 0.0;
        float worstAt = 0.0f;

        // Positive floats sort like their bit patterns, so stepping the integer walks up through
        // the values with the same number of samples in each octave.
        for (auto bits = std::uint32_t { 0x33d6bf95 }; bits <= 0x3f800000; bits += 7)
        {
            float x;
            std::memcpy (&x, &bits, sizeof (x));
            const auto exact = std::pow ((double) x, (double) p);
            const auto error = std::abs ((double) chainmath::powOfFraction (x, p) - exact) / exact;

            if (error > worst)
            {
                worst = error;
                worstAt = x;
            }
        }

        EXPECT_LT (worst, 1.0e-6) << "x^" << p << " at x = " << worstAt;
    }
}

TEST (ChainMath, TanhIsWithinTwoUlpsOfTheLibraryEverywhere)
{
    // Every 11th float from 1e-9 to past the point where tanh rounds to 1, and the negatives.
    std::int32_t worst = 0;
    float worstAt = 0.0f;

    for (auto bits = std::uint32_t { 0x30800000 }; bits < 0x41300000; bits += 11)
    {
        float x;
        std::memcpy (&x, &bits, sizeof (x));

        for (const auto v : { x, -x })
        {
            const auto error = ulpsBetween (chainmath::tanh (v), static_cast<float> (std::tanh (static_cast<double> (v))));
            if (error > worst)
            {
                worst = error;
                worstAt = v;
            }
        }
    }

    EXPECT_LE (worst, 2) << "at " << worstAt;
    EXPECT_EQ (chainmath::tanh (0.0f), 0.0f);
    EXPECT_EQ (chainmath::tanh (1.0e30f), 1.0f);
    EXPECT_EQ (chainmath::tanh (-1.0e30f), -1.0f);
}

TEST (ChainMath, SineOfCycleMatchesTheLibraryOverTheCycle)
{
    auto worst = 0.0;

    for (int i = 0; i < (1 << 20); ++i)
    {
        // Both i and 2^20 are exact as floats and the divisor is a power of two, so the phases
        // carry no rounding error; they stop one step short of 1.
        const auto phase = static_cast<float> (i) / static_cast<float> (1 << 20);
        const auto expected = std::sin (2.0 * 3.141592653589793 * static_cast<double> (phase));
        worst = std::max (worst, std::abs (static_cast<double> (chainmath::sineOfCycle (phase)) - expected));
    }

    EXPECT_LT (worst, 2.0e-7);
}
} // namespace

namespace
{
TEST (ChainMath, LfosSideBySideStepAndSineExactlyAsEachOnItsOwn)
{
    const std::array<float, 3> increments { 0.0000026f, 0.013f, 0.29f };
    // The third lane passes 1 on its very first step, since 0.9999999 + 0.29 exceeds it.
    std::array<float, 3> together { 0.0f, 0.25f, 0.9999999f };
    auto alone = together;

    for (int run = 0; run < 3000; ++run)
    {
        const auto numFrames = run % 5 == 0 ? 1 + run % 31 : 32; // short runs too, as at a block's end
        const auto& kernels = run % 2 == 0 ? simd::baselineKernels() : simd::chosenKernels();
        std::array<std::array<float, 32>, 3> sines;
        chainmath::advanceLfos (kernels, together, increments, numFrames, sines);

        for (size_t lane = 0; lane < 3; ++lane)
        {
            for (size_t n = 0; n < (size_t) numFrames; ++n)
            {
                // The phase moves before its sine is taken, so sines[lane][0] belongs to the phase
                // after one increment. Both copies carry over between runs, so a deviation would
                // persist.
                chainmath::advancePhase (alone[lane], increments[lane]);
                ASSERT_EQ (sines[lane][n], chainmath::sineOfCycle (alone[lane])) << "run " << run << " lane " << lane << " frame " << n;
            }

            ASSERT_EQ (together[lane], alone[lane]) << "run " << run << " lane " << lane;
        }
    }
}
} // namespace
