#include "KernelCases.h"
#include "dsp/simd/Kernels.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <vector>

namespace
{
using kernelcases::KernelCase;

std::vector<float> randomValues (juce::Random& random, int n)
{
    std::vector<float> values ((size_t) n);

    for (auto& v : values)
        v = random.nextFloat() * 2.0f - 1.0f;

    return values;
}

class ToneKernels : public testing::TestWithParam<KernelCase>
{};

/** Each frame against the plain sum in double precision, for the cabinet's head lengths; and each frame's sum
    is the same in any run, down to a run of one frame. */
TEST_P (ToneKernels, DirectSumsMatchThePlainSumInRunsOfAnyLength)
{
    juce::Random random (7);
    constexpr int longestRun = 32, older = 63;
    const auto inputs = randomValues (random, older + longestRun + simd::dotBlock);
    const float* newest = inputs.data() + older;

    for (const int taps : { 1, 2, 37, 64 })
    {
        const auto response = randomValues (random, taps);
        std::vector<float> whole (longestRun + simd::dotBlock);
        GetParam().kernels->directSums (response.data(), taps, newest, longestRun, whole.data());

        for (int n = 0; n < longestRun; ++n)
        {
            double expected = 0.0, magnitudes = 0.0;

            for (int k = 0; k < taps; ++k)
            {
                expected += (double) response[(size_t) k] * (double) newest[n - k];
                magnitudes += std::abs ((double) response[(size_t) k] * (double) newest[n - k]);
            }

            EXPECT_NEAR (whole[(size_t) n], expected, 1.0e-6 * magnitudes) << taps << " taps, frame " << n;

            for (const int runLength : { 1, 5, 17 })
            {
                std::vector<float> part ((size_t) (runLength + simd::dotBlock));
                GetParam().kernels->directSums (response.data(), taps, newest + n, std::min (runLength, longestRun - n), part.data());
                EXPECT_EQ (part[0], whole[(size_t) n]) << taps << " taps, frame " << n << " in a run of " << runLength;
            }
        }
    }
}

/** Runs long enough for frames taken several at a time and the frames left over, one channel and two: each
    sum against the plain one in double precision, and the same as in a run of that frame alone. */
TEST_P (ToneKernels, DecimateMatchesThePlainSumInRunsAndAlone)
{
    juce::Random random (5);
    const auto taps = randomValues (random, 256);
    constexpr int frames = 19, stride = 8 * frames + 248;
    const auto history = randomValues (random, 2 * stride);
    const auto& kernels = *GetParam().kernels;

    for (const int count : { 1, 2 })
    {
        std::array<std::array<float, frames>, 2> sums {}, alone {};
        std::array<simd::DecimationRun, 2> runs;

        for (size_t c = 0; c < 2; ++c)
            runs[c] = { history.data() + 8 * (frames - 1) + c * stride, sums[c].data() };

        kernels.decimate (taps.data(), runs.data(), count, frames);

        for (int n = 0; n < frames; ++n)
        {
            std::array<simd::DecimationRun, 2> single;

            for (size_t c = 0; c < 2; ++c)
                single[c] = { runs[c].front - 8 * n, alone[c].data() + n };

            kernels.decimate (taps.data(), single.data(), count, 1);

            for (size_t c = 0; c < (size_t) count; ++c)
            {
                double expected = 0.0, magnitudes = 0.0;

                for (size_t i = 0; i < 256; ++i)
                {
                    expected += (double) taps[i] * (double) single[c].front[i];
                    magnitudes += std::abs ((double) taps[i] * (double) single[c].front[i]);
                }

                EXPECT_NEAR (sums[c][(size_t) n], expected / 8.0, 1.0e-6 * magnitudes) << count << " channels, channel " << c << ", frame " << n;
                EXPECT_EQ (sums[c][(size_t) n], alone[c][(size_t) n]) << count << " channels, channel " << c << ", frame " << n;
            }
        }
    }
}

/** Every bin against the DFT in double precision; the padding past the last bin stays zero. */
TEST_P (ToneKernels, RealSpectrumMatchesTheDft)
{
    juce::Random random (5);
    const auto samples = randomValues (random, simd::transformSamples);
    const auto tables = simd::makeSpectrumTables();
    std::vector<float> spectrum ((size_t) simd::spectrumFloats, 1.0f);
    GetParam().kernels->realSpectrum (tables, samples.data(), spectrum.data());

    for (int k = 0; k < simd::spectrumStride; ++k)
    {
        std::complex<double> expected;

        for (int n = 0; k < simd::spectrumBins && n < simd::transformSamples; ++n)
            expected += (double) samples[(size_t) n] * std::polar (1.0, -2.0 * M_PI * k * n / simd::transformSamples);

        EXPECT_NEAR (spectrum[(size_t) k], expected.real(), 2.0e-5) << "bin " << k;
        EXPECT_NEAR (spectrum[(size_t) (simd::spectrumStride + k)], expected.imag(), 2.0e-5) << "bin " << k;
    }
}

/** Three partitions of taps against three windows of input met from the middle of their ring, through the
    inverse: the second half of each window's circular convolution, which is its linear one. */
TEST_P (ToneKernels, SummedProductsComeBackAsTheLinearConvolution)
{
    constexpr int count = 3, first = 1, half = simd::transformSamples / 2;
    const auto& kernels = *GetParam().kernels;
    const auto tables = simd::makeSpectrumTables();
    juce::Random random (9);
    std::vector<float> taps ((size_t) (count * simd::transformSamples), 0.0f), windows;
    std::vector<float> tapSpectra ((size_t) (count * simd::spectrumFloats)), windowSpectra = tapSpectra;

    for (int p = 0; p < count; ++p)
    {
        auto* partition = taps.data() + p * simd::transformSamples;
        std::generate_n (partition, half, [&] { return random.nextFloat() - 0.5f; });
        kernels.realSpectrum (tables, partition, tapSpectra.data() + p * simd::spectrumFloats);
        const auto window = randomValues (random, simd::transformSamples);
        kernels.realSpectrum (tables, window.data(), windowSpectra.data() + p * simd::spectrumFloats);
        windows.insert (windows.end(), window.begin(), window.end());
    }

    std::vector<float> sum ((size_t) simd::spectrumFloats), samples ((size_t) half);
    kernels.sumOfProducts (tapSpectra.data(), windowSpectra.data(), first, count, sum.data());
    kernels.lastHalfOfSamples (tables, sum.data(), samples.data());

    for (int j = 0; j < half; ++j)
    {
        double expected = 0.0;

        for (int p = 0; p < count; ++p)
            for (int k = 0; k < half; ++k)
                expected += (double) taps[(size_t) (p * simd::transformSamples + k)]
                            * windows[(size_t) (((first + p) % count) * simd::transformSamples + half + j - k)];

        EXPECT_NEAR (samples[(size_t) j] / (double) simd::transformSamples, expected, 1.0e-5) << "sample " << j;
    }
}

/** The phase chain one step at a time in double precision, the 120 Hz low-pass as its recursion. */
struct PhaseOracle
{
    std::array<double, 8> out {};
    double state = 0.0;
};

/** One frame; newest[-k] is the input k samples before the newest. */
PhaseOracle shapePhasesPlainly (const std::vector<float>& taps, const float* newest, double state, double c, double drive)
{
    PhaseOracle result;
    result.state = state;

    for (size_t p = 0; p < 8; ++p)
    {
        double y = 0.0;

        for (int k = 0; k < 32; ++k)
            y += (double) taps[p + 8 * (size_t) k] * newest[-k];

        const double h = std::tanh ((y + 0.06 * y * y) * drive);
        result.state += c * (h - result.state);
        result.out[p] = 0.9 * std::tanh (1.9 * (h - result.state));
    }

    return result;
}

/** Mild to saturating drives, one channel and two, over runs of frames with the drive moving frame by frame
    and a low-pass state far from its input; and each frame the same in a run of its own. */
TEST_P (ToneKernels, ShapePhasesMatchesThePlainChain)
{
    juce::Random random (11);
    const double c = 1.0 - std::exp (-2.0 * 3.141592653589793 * 120.0 / (8.0 * 44100.0)), a = 1.0 - c;
    std::array<float, 64> weights {};
    std::array<float, 8> decay {};

    for (int p = 0; p < 8; ++p)
    {
        decay[(size_t) p] = (float) std::pow (a, p + 1);

        for (int i = 0; i <= p; ++i)
            weights[(size_t) (8 * i + p)] = (float) (c * std::pow (a, p - i));
    }

    auto taps = randomValues (random, 256);

    for (auto& tap : taps)
        tap *= 0.1f;

    const simd::PhaseShaper shaper { taps.data(), weights.data(), decay.data(), 0.06f, 1.9f, 0.9f };
    constexpr int frames = 7; // for sixteen lanes: three pairs at a time, and one frame left over

    for (const float drive : { 1.0f, 5.0f, 96.0f })
        for (const int count : { 1, 2 })
        {
            std::vector<std::vector<float>> inputs, outs;
            std::array<simd::PhaseRun, 2> channels;
            std::array<float, frames> drives {};

            for (int f = 0; f < frames; ++f)
                drives[(size_t) f] = drive * (1.0f + 0.05f * (float) f);

            for (int i = 0; i < count; ++i)
            {
                inputs.push_back (randomValues (random, 31 + frames));
                outs.emplace_back ((size_t) (8 * frames));
                channels[(size_t) i] = { inputs.back().data() + 31, 0.3f * (float) (i + 1), outs.back().data() };
            }

            const auto start = channels;
            GetParam().kernels->shapePhases (shaper, channels.data(), count, frames, drives.data());

            // The same frames one run of one frame after another, each frame the same bit for bit.
            std::vector<std::vector<float>> alone (outs.size(), std::vector<float> (8 * frames));
            auto single = start;

            for (int f = 0; f < frames; ++f)
            {
                auto step = single;

                for (size_t i = 0; i < (size_t) count; ++i)
                    step[i] = { single[i].input + f, single[i].offsetState, alone[i].data() + 8 * f };

                GetParam().kernels->shapePhases (shaper, step.data(), count, 1, drives.data() + f);

                for (size_t i = 0; i < (size_t) count; ++i)
                    single[i].offsetState = step[i].offsetState;
            }

            for (size_t i = 0; i < (size_t) count; ++i)
            {
                double state = start[i].offsetState;

                for (int f = 0; f < frames; ++f)
                {
                    const auto expected = shapePhasesPlainly (taps, start[i].input + f, state, c, drives[(size_t) f]);
                    state = expected.state;

                    // The interpolation sum's float rounding, which the drive scales.
                    const double tolerance = 1.0e-6 + 4.0e-8 * drives[(size_t) f];

                    for (size_t p = 0; p < 8; ++p)
                    {
                        const auto at = 8 * (size_t) f + 7 - p;
                        EXPECT_NEAR (outs[i][at], expected.out[p], tolerance)
                            << "drive " << drive << " channel " << i << " frame " << f << " phase " << p;
                        EXPECT_EQ (alone[i][at], outs[i][at]) << "drive " << drive << " channel " << i << " frame " << f << " phase " << p;
                    }
                }

                EXPECT_NEAR (channels[i].offsetState, state, 1.0e-6) << "drive " << drive << " channel " << i;
            }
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

        GetParam().kernels->fuzzTanhOf (values.data(), (int) values.size());

        for (int i = 0; i < 8; ++i)
        {
            const float expected = std::tanh (x + 0.0001f * (float) i);
            largestRelative = std::max (largestRelative, std::abs (values[(size_t) i] - expected) / std::max (std::abs (expected), 1.0e-30f));
        }
    }

    EXPECT_LT (largestRelative, 4.0f * std::numeric_limits<float>::epsilon());
}

INSTANTIATE_TEST_SUITE_P (ToneSimd, ToneKernels, testing::ValuesIn (kernelcases::available()), kernelcases::nameOf);

/** The AVX-512 set where this processor has AVX-512 F, BW, DQ and VL and is none of the Intel server parts
    that lower their clock for 512-bit instructions, else the AVX2 set where it has AVX2 and FMA, else the
    baseline; where the run names the set it expects, as the runs on emulated processors do
    (tools/check-without-avx.sh), that one. Every set it can run is offered, the baseline first. */
TEST (KernelChoice, FollowsTheProcessor)
{
    const auto& chosen = simd::chosenKernels();
    std::cout << "[          ] the kernels chosen: " << chosen.instructionSet << "\n";
    const auto available = simd::availableKernels();
    ASSERT_FALSE (available.empty());
    EXPECT_EQ (available.front(), &simd::baselineKernels());
    EXPECT_NE (std::find (available.begin(), available.end(), &chosen), available.end());

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    const bool avx2 = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    const bool avx512 = avx2 && __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512bw")
                        && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512vl");
    const bool slowedByWideVectors = __builtin_cpu_is ("skylake-avx512") || __builtin_cpu_is ("cascadelake")
                                     || __builtin_cpu_is ("cooperlake");
    const char* expected = avx512 && ! slowedByWideVectors ? "avx512bw" : avx2 ? "fma3+avx2"
                                                                               : "sse2";
    EXPECT_STREQ (chosen.instructionSet, expected);
    EXPECT_EQ (available.size(), avx512 ? 3u : avx2 ? 2u
                                                    : 1u);
#endif

    if (const auto* named = std::getenv ("VESPER_EXPECTED_KERNELS"))
    {
        EXPECT_STREQ (chosen.instructionSet, named);
    }
}
} // namespace
