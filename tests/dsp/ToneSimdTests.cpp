#include "dsp/ToneSimd.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
/** Both sets of loops, so the run-time choice is checked against the baseline on this processor. */
struct KernelCase
{
    const char* name;
    const toneSimd::Kernels* kernels;
};

void PrintTo (const KernelCase& c, std::ostream* os) { *os << c.name; }

std::vector<KernelCase> kernelCases()
{
    return { { "Baseline", &toneSimd::baselineKernels() }, { "Fastest", &toneSimd::fastestKernels() } };
}

std::vector<float> randomValues (juce::Random& random, int n)
{
    std::vector<float> values ((size_t) n);

    for (auto& v : values)
        v = random.nextFloat() * 2.0f - 1.0f;

    return values;
}

class ToneKernels : public testing::TestWithParam<KernelCase> {};

TEST_P (ToneKernels, DotProductMatchesThePlainSum)
{
    juce::Random random (7);

    for (const int n : { 8, 16, 24, 248, 632, 640, 1024 })
    {
        const auto a = randomValues (random, n), b = randomValues (random, n);
        double expected = 0.0, magnitudes = 0.0;

        for (size_t i = 0; i < (size_t) n; ++i)
        {
            expected += (double) a[i] * (double) b[i];
            magnitudes += std::abs ((double) a[i] * (double) b[i]);
        }

        EXPECT_NEAR (GetParam().kernels->dotProduct (a.data(), b.data(), n), expected, 1.0e-6 * magnitudes) << n << " taps";
    }
}

TEST_P (ToneKernels, PolyphaseAndRecursionMatchThePlainSums)
{
    juce::Random random (11);
    const auto taps = randomValues (random, 256), older = randomValues (random, 31);
    const auto weights = randomValues (random, 64), decay = randomValues (random, 8), in = randomValues (random, 8);
    const float newest = 0.37f, previous = -0.61f;

    alignas (32) std::array<float, 8> phases {}, steps {};
    GetParam().kernels->polyphaseEight (taps.data(), older.data(), newest, phases.data());
    GetParam().kernels->recursionEight (weights.data(), decay.data(), previous, in.data(), steps.data());

    for (int p = 0; p < 8; ++p)
    {
        double phase = (double) taps[(size_t) p] * newest, step = (double) decay[(size_t) p] * previous;

        for (int k = 1; k < 32; ++k)
            phase += (double) taps[(size_t) (p + 8 * k)] * older[(size_t) (k - 1)];

        for (int i = 0; i < 8; ++i)
            step += (double) weights[(size_t) (8 * i + p)] * in[(size_t) i];

        EXPECT_NEAR (phases[(size_t) p], phase, 4.0e-6) << "phase " << p;
        EXPECT_NEAR (steps[(size_t) p], step, 2.0e-6) << "step " << p;
    }
}

TEST_P (ToneKernels, TanhAgreesWithTheLibrary)
{
    float largestRelative = 0.0f;

    for (float x = -12.0f; x <= 12.0f; x += 0.00137f)
    {
        std::array<float, 8> values;

        for (int i = 0; i < 8; ++i)
            values[(size_t) i] = x + 0.0001f * (float) i;

        GetParam().kernels->tanhEight (values.data());

        for (int i = 0; i < 8; ++i)
        {
            const float expected = std::tanh (x + 0.0001f * (float) i);
            largestRelative = std::max (largestRelative, std::abs (values[(size_t) i] - expected) / std::max (std::abs (expected), 1.0e-30f));
        }
    }

    EXPECT_LT (largestRelative, 4.0f * std::numeric_limits<float>::epsilon());
}

INSTANTIATE_TEST_SUITE_P (ToneSimd, ToneKernels, testing::ValuesIn (kernelCases()));

TEST (ToneKernelChoice, BothSetsAgreeOnTheSameInput)
{
    const auto& baseline = toneSimd::baselineKernels();
    const auto& fastest = toneSimd::fastestKernels();
    juce::Random random (5);
    const auto a = randomValues (random, 640), b = randomValues (random, 640);

    EXPECT_NEAR (baseline.dotProduct (a.data(), b.data(), 640), fastest.dotProduct (a.data(), b.data(), 640), 2.0e-5f);

    std::array<float, 8> slow {}, fast {};
    baseline.polyphaseEight (a.data(), b.data(), 0.5f, slow.data());
    fastest.polyphaseEight (a.data(), b.data(), 0.5f, fast.data());

    for (size_t p = 0; p < 8; ++p)
        EXPECT_NEAR (slow[p], fast[p], 4.0e-6f) << "phase " << p;
}

#if VESPER_AVX2
TEST (ToneKernelChoice, ProcessorsWithAvx2AndFmaGetTheWideLoops)
{
    const bool wide = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    EXPECT_EQ (&toneSimd::fastestKernels() != &toneSimd::baselineKernels(), wide);
}
#endif
} // namespace
