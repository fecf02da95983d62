/*
 * Checks the vector versions of the cycle sine and the leveller's gain curve against scalar math,
 * bit for bit, on the kernel sets that kernelcases::available() offers. Both tests feed a kernel
 * in short runs whose lengths leave a remainder, then compare the results one by one with values
 * computed in the test.
 */
#include "KernelCases.h"
#include "dsp/ChainMath.h"
#include "dsp/simd/Kernels.h"
#include "dsp/stages/Leveller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

namespace
{
using kernelcases::KernelCase;

// Comparing bit patterns tells 0 from -0 and lets identical NaNs match, which == on floats would
// not.
std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

class StageKernels : public testing::TestWithParam<KernelCase>
{};

TEST_P (StageKernels, SinesAreTheScalarSinesBitForBit)
{
    // Every 2^-20 of a cycle, in runs of 32 and of 29, whose last frames go through a padded vector.
    std::vector<float> phases;

    for (int i = 0; i < (1 << 20); ++i)
        phases.push_back (static_cast<float> (i) / static_cast<float> (1 << 20));

    std::vector<float> sines (phases.size());

    // A stride of 61 makes a run of 32 and one of 29. The last stride has 47 phases left, so its
    // second run is 15 long.
    for (size_t start = 0; start < phases.size(); start += 61)
    {
        const auto count = std::min (phases.size() - start, (size_t) 61);
        GetParam().kernels->sinesOfCycle (phases.data() + start, sines.data() + start, (int) std::min (count, (size_t) 32));

        if (count > 32)
            GetParam().kernels->sinesOfCycle (phases.data() + start + 32, sines.data() + start + 32, (int) count - 32);
    }

    for (size_t n = 0; n < phases.size(); ++n)
        ASSERT_EQ (bitsOf (sines[n]), bitsOf (chainmath::sineOfCycle (phases[n]))) << "phase " << phases[n];
}

TEST_P (StageKernels, GainsAreTheLevellersScalarGainsBitForBit)
{
    // Levels from far below the threshold to far above it, the threshold itself, and levels no signal gives.
    std::vector<float> levels { Leveller::threshold, std::nextafter (Leveller::threshold, 1.0f), 0.0f,
                                std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };

    for (auto level = 1.0e-6f; level < 1.0e6f; level *= 1.0001f)
        levels.push_back (level);

    // The kernel overwrites its input with the gains, so the levels are kept for the check.
    auto gains = levels;

    for (size_t start = 0; start < gains.size(); start += 27)
        GetParam().kernels->gainsAbove (gains.data() + start, (int) std::min (gains.size() - start, (size_t) 27),
                                        Leveller::threshold, Leveller::gainExponent);

    for (size_t n = 0; n < levels.size(); ++n)
    {
        const auto level = levels[n];
        // A NaN level passes through std::max and makes this NaN, but the comparison below is
        // false for NaN, so the expected gain is 1, as it is at the threshold itself.
        const auto compressed = chainmath::powOfFraction (Leveller::threshold / std::max (level, Leveller::threshold),
                                                          Leveller::gainExponent);
        const auto expected = level > Leveller::threshold ? compressed : 1.0f;
        ASSERT_EQ (bitsOf (gains[n]), bitsOf (expected)) << "level " << level;
    }
}

INSTANTIATE_TEST_SUITE_P (StageSimd, StageKernels, testing::ValuesIn (kernelcases::available()), kernelcases::nameOf);
} // namespace
