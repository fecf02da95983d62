#include "KernelCases.h"
#include "dsp/ChainMath.h"
#include "dsp/DelayLine.h"
#include "dsp/simd/Kernels.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <ostream>
#include <vector>

namespace
{
using simd::lines;
using PerLine = std::array<float, lines>;

/** One value of each line, as the kernels keep them. */
PerLine perLine (const float (&values)[lines])
{
    PerLine copy;
    std::copy (std::begin (values), std::end (values), copy.begin());
    return copy;
}

using kernelcases::KernelCase;

/** The tank frame after frame with a memory of its own for each line: every line read, then every line
    written, before the next frame reads. */
struct PlainTank
{
    std::array<DelayMemory, lines> memories;
    PerLine phase {}, damping {}, lowCut {};

    void frame (const simd::Tank& t, float size, float inputLeft, float inputRight, float shimmerFeed, PerLine& out)
    {
        for (size_t i = 0; i < (size_t) lines; ++i)
        {
            chainmath::advancePhase (phase[i], t.phaseIncrement[i]);
            const auto delay = chainmath::sineOfCycle (phase[i]) * t.modulationDepth + t.nominalDelay[i] * size;
            out[i] = memories[i].read (std::min (std::max (delay, 16.0f), t.longestDelay[i]));
        }

        const auto reflection = 0.25f * (out[0] + out[1] + out[2] + out[3] + out[4] + out[5] + out[6] + out[7]);
        constexpr PerLine signs { 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f };

        for (size_t i = 0; i < (size_t) lines; ++i)
        {
            const auto x = (out[i] - reflection) * t.loopGain[i];
            damping[i] += t.dampingCoeff * (x - damping[i]);
            lowCut[i] += t.lowCutCoeff * (damping[i] - lowCut[i]);
            memories[i].write (signs[i] * shimmerFeed + (i % 2 == 0 ? inputLeft : inputRight) + (damping[i] - lowCut[i]));
            memories[i].advance();
        }
    }
};

/** The lines' memory and their values. */
struct TankUnderTest
{
    std::vector<float> memory;
    simd::Tank tank;
};

/** Short lines of different lengths over a noisy memory, each at its own write index and phase. */
TankUnderTest noisyTank (juce::Random& random)
{
    TankUnderTest noisy;
    auto& tank = noisy.tank;
    auto& memory = noisy.memory;

    for (size_t i = 0; i < (size_t) lines; ++i)
    {
        tank.start[i] = i == 0 ? 0 : tank.start[i - 1] + tank.length[i - 1] + 1;
        tank.length[i] = 100 + 13 * (std::int32_t) i;
        tank.writeIndex[i] = (std::int32_t) (11 * i);
        tank.nominalDelay[i] = 40.0f + 5.0f * (float) i;
        tank.longestDelay[i] = (float) tank.length[i] - 4.0f;
        tank.phase[i] = 0.13f * (float) i;
        tank.phaseIncrement[i] = 0.003f * (float) (i + 1);
        tank.loopGain[i] = 0.9f - 0.01f * (float) i;
    }

    memory.resize ((size_t) (tank.start[lines - 1] + tank.length[lines - 1] + 1));

    for (auto& sample : memory)
        sample = random.nextFloat() - 0.5f;

    for (size_t i = 0; i < (size_t) lines; ++i)
        memory[(size_t) (tank.start[i] + tank.length[i])] = memory[(size_t) tank.start[i]];

    tank.modulationDepth = 7.0f;
    tank.dampingCoeff = 0.4f;
    tank.lowCutCoeff = 0.01f;
    return noisy;
}

PlainTank plainCopyOf (const TankUnderTest& noisy)
{
    const auto& tank = noisy.tank;
    PlainTank plain;
    plain.phase = perLine (tank.phase);

    for (size_t i = 0; i < (size_t) lines; ++i)
    {
        const auto begin = noisy.memory.begin() + tank.start[i];
        plain.memories[i].samples.assign (begin, begin + tank.length[i]);
        plain.memories[i].writeIndex = tank.writeIndex[i];
    }

    return plain;
}

class SpaceKernels : public testing::TestWithParam<KernelCase>
{};

/** Short runs of every length at sizes from reads on the shortest delay (where a run's last frame reads next to
    its first write) to reads clamped near the memory's end, and long runs of every length at sizes that keep
    every delay at least their length, wrapping around each line: the same values down to the bit, as the tank
    fuses no multiply-adds. */
TEST_P (SpaceKernels, TankRunsMatchThePlainFrameByFrameLoop)
{
    juce::Random random (23);
    auto noisy = noisyTank (random);
    auto& tank = noisy.tank;
    auto plain = plainCopyOf (noisy);
    simd::TankRun run;

    // The shortest line's nominal delay is 40 samples and the modulation depth 7.
    constexpr float smallestLongRunSize = (simd::tankRun + 8.0f) / 40.0f;

    for (int r = 0; r < 160; ++r)
    {
        const auto longRun = r % 2 == 1;
        run.numFrames = 1 + r / 2 % (longRun ? simd::tankRun : simd::shortTankRun);
        std::array<float, simd::tankRun> size {};

        for (size_t n = 0; n < (size_t) run.numFrames; ++n)
        {
            if (longRun)
                size[n] = smallestLongRunSize + random.nextFloat() * (2.4f - smallestLongRunSize);
            else
                size[n] = r % 3 == 0 ? 0.0f : random.nextFloat() * 2.4f;

            run.inputLeft[n] = random.nextFloat() - 0.5f;
            run.inputRight[n] = random.nextFloat() - 0.5f;
            run.shimmerFeed[n] = 0.1f * random.nextFloat();
        }

        GetParam().kernels->readTank (noisy.memory.data(), tank, size.data(), run);
        GetParam().kernels->feedTank (noisy.memory.data(), tank, run);

        for (size_t n = 0; n < (size_t) run.numFrames; ++n)
        {
            PerLine expected;
            plain.frame (tank, size[n], run.inputLeft[n], run.inputRight[n], run.shimmerFeed[n], expected);
            ASSERT_EQ (perLine (run.out[n]), expected) << "run " << r << " frame " << n;
        }
    }

    for (size_t i = 0; i < (size_t) lines; ++i)
    {
        const auto begin = noisy.memory.begin() + tank.start[i];
        EXPECT_EQ (std::vector<float> (begin, begin + tank.length[i]), plain.memories[i].samples) << "line " << i;
        EXPECT_EQ (tank.writeIndex[i], plain.memories[i].writeIndex) << "line " << i;
    }

    EXPECT_EQ (perLine (tank.phase), plain.phase);
    EXPECT_EQ (perLine (tank.damping), plain.damping);
    EXPECT_EQ (perLine (tank.lowCut), plain.lowCut);
}

/** Every run length up to a block's, from write indices that wrap within the run, at delays from none to the
    whole length with whole and fractional samples: scattered, held (the reads side by side, up to the memory's
    end) and gliding (side by side but for a sample read twice). */
TEST_P (SpaceKernels, RunReadsMatchReadingFrameByFrame)
{
    juce::Random random (31);
    std::vector<float> memory (101);

    for (auto& sample : memory)
        sample = random.nextFloat() - 0.5f;

    enum class Delays
    {
        scattered,
        held,
        gliding
    };

    for (const auto delays : { Delays::scattered, Delays::held, Delays::gliding })
        for (const int writeIndex : { 0, 57, 90, 100 })
            for (int n = 1; n <= 32; ++n)
            {
                std::array<float, 32> delay {}, out {};
                const auto held = random.nextFloat() * 60.0f;

                for (size_t j = 0; j < (size_t) n; ++j)
                {
                    const auto scattered = j % 4 == 0 ? (float) random.nextInt (102) : random.nextFloat() * 101.0f;
                    delay[j] = delays == Delays::scattered ? scattered : held + (delays == Delays::gliding ? 0.3f * (float) j : 0.0f);
                }

                GetParam().kernels->readRun (memory.data(), 101, writeIndex, delay.data(), out.data(), n);

                for (size_t j = 0; j < (size_t) n; ++j)
                    ASSERT_EQ (out[j], readFractional (memory, (writeIndex + (int) j) % 101, delay[j]))
                        << "write index " << writeIndex << " run " << n << " frame " << j << " delay " << delay[j];
            }
}

TEST_P (SpaceKernels, TanhAgreesWithTheLibraryAtAnyCount)
{
    float largestRelative = 0.0f;
    std::vector<float> values;

    for (float x = -12.0f; x <= 12.0f; x += 0.00137f)
        values.push_back (x);

    auto together = values;
    GetParam().kernels->tanhOf (together.data(), (int) together.size());

    for (size_t i = 0; i < values.size(); ++i)
    {
        const float expected = std::tanh (values[i]);
        largestRelative = std::max (largestRelative, std::abs (together[i] - expected) / std::max (std::abs (expected), 1.0e-30f));

        // A value on its own, as a run of one frame takes it, comes out as it does among others.
        auto single = values[i];
        GetParam().kernels->tanhOf (&single, 1);
        ASSERT_EQ (single, together[i]) << values[i];
    }

    EXPECT_LT (largestRelative, 4.0f * std::numeric_limits<float>::epsilon());
}

INSTANTIATE_TEST_SUITE_P (SpaceSimd, SpaceKernels, testing::ValuesIn (kernelcases::available()), kernelcases::nameOf);
} // namespace
