#include "dsp/OutputStage.h"
#include "dsp/Reverb.h"
#include "dsp/Tape.h"

#include <benchmark/benchmark.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace
{
constexpr double spaceBenchRate = 48000.0;
constexpr int spaceBenchBlock = 512;

/** One second of a decaying chord with a little noise, per channel. */
std::array<std::vector<float>, 2> spaceBenchInput()
{
    std::array<std::vector<float>, 2> input;
    juce::Random random (5);

    for (size_t channel = 0; channel < 2; ++channel)
        for (int n = 0; n < (int) spaceBenchRate; ++n)
            input[channel].push_back (0.4f * std::exp (-3.0f * (float) (n % 12000) / 12000.0f)
                                          * std::sin (0.021f * (float) n * (float) (channel + 2))
                                      + 0.01f * (random.nextFloat() - 0.5f));

    return input;
}

/** Per cent of one core at 48 kHz stereo, and seconds of audio per second of CPU time. */
void reportSpaceLoad (benchmark::State& state)
{
    const double audioSeconds = (double) state.iterations() * spaceBenchBlock / spaceBenchRate;
    state.counters["core%"] = benchmark::Counter (audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtimeX"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

/** The reverb at a large wall, with the shimmer off (0) or at its largest macro level (1). */
void BM_Reverb (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto input = spaceBenchInput();
    const auto shimmerLevel = state.range (0) == 0 ? 0.0f : 0.84f;
    Reverb reverb;
    reverb.prepare (spaceBenchRate);
    size_t position = 0;

    for (auto _ : state)
    {
        reverb.updateBlockCoefficients (2.1f, 15.0f, 5200.0f, false);
        auto sum = 0.0f;

        for (int n = 0; n < spaceBenchBlock; ++n, position = (position + 1) % input[0].size())
        {
            StereoFrame frame { { input[0][position], input[1][position] }, 2 };
            reverb.process (frame, 2.1f, 3000.0f, 0.7f, 1.0f, shimmerLevel);
            sum += frame[0] + frame[1];
        }

        benchmark::DoNotOptimize (sum);
    }

    reportSpaceLoad (state);
}

/** Wall saturation, shelves, ducking and crossfade, then tape with wow and flutter, width and clip. */
void BM_OutputStage (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto input = spaceBenchInput();
    OutputStage output;
    Tape tape;
    output.prepare (spaceBenchRate);
    tape.prepare (spaceBenchRate);
    tape.setEnabled (true);
    size_t position = 0;

    for (auto _ : state)
    {
        output.updateBlockCoefficients (2.2f, 1.5f);
        auto sum = 0.0f;

        for (int n = 0; n < spaceBenchBlock; ++n, position = (position + 1) % input[0].size())
        {
            const StereoFrame dry { { input[0][position], input[1][position] }, 2 };
            StereoFrame frame { { 0.5f * dry[1], 0.5f * dry[0] }, 2 };
            output.advance (dry.peak());
            output.process (frame, dry, 0.8f, 1.768f, 0.2f, 1.26f);
            tape.process (frame, 0.4f, 0.3f);
            OutputStage::finish (frame, 1.3f);
            sum += frame[0] + frame[1];
        }

        output.flushShelfStates();
        benchmark::DoNotOptimize (sum);
    }

    reportSpaceLoad (state);
}
} // namespace

BENCHMARK (BM_Reverb)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_OutputStage)->Unit (benchmark::kMicrosecond);
