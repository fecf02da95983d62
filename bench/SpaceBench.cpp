#include "dsp/stages/Delay.h"
#include "dsp/stages/OutputStage.h"
#include "dsp/stages/Reverb.h"
#include "dsp/stages/Tape.h"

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

/** The next run of frames of the input, stepping `position` on and round. */
StereoBlock inputRun (const std::array<std::vector<float>, 2>& input, size_t& position)
{
    StereoBlock block;
    block.numFrames = StereoBlock::capacity;

    for (size_t n = 0; n < (size_t) StereoBlock::capacity; ++n, position = (position + 1) % input[0].size())
        for (size_t c = 0; c < 2; ++c)
            block[c][n] = input[c][position];

    return block;
}

/** A smoothed value that holds still over a run. */
StereoBlock::Lane lane (float value)
{
    StereoBlock::Lane values;
    values.fill (value);
    return values;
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

        for (int start = 0; start < spaceBenchBlock; start += StereoBlock::capacity)
        {
            const auto block = inputRun (input, position);
            auto wet = block;
            reverb.process (wet, lane (2.1f), lane (3000.0f), lane (0.7f), lane (1.0f), lane (shimmerLevel));
            sum += wet[0][0] + wet[1][StereoBlock::capacity - 1];
        }

        benchmark::DoNotOptimize (sum);
    }

    reportSpaceLoad (state);
}

/** The echo at a long time with strong feedback, so its saturation works. */
void BM_Delay (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    const auto input = spaceBenchInput();
    Delay delay;
    delay.prepare (spaceBenchRate);
    size_t position = 0;

    for (auto _ : state)
    {
        auto sum = 0.0f;

        for (int start = 0; start < spaceBenchBlock; start += StereoBlock::capacity)
        {
            auto block = inputRun (input, position);
            delay.process (block, lane (14000.0f), lane (0.85f), lane (0.4f));
            sum += block[0][0] + block[1][StereoBlock::capacity - 1];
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

        for (int start = 0; start < spaceBenchBlock; start += StereoBlock::capacity)
        {
            const auto dry = inputRun (input, position);
            auto wet = dry;

            for (size_t n = 0; n < (size_t) StereoBlock::capacity; ++n)
            {
                wet[0][n] = 0.5f * dry[1][n];
                wet[1][n] = 0.5f * dry[0][n];
            }

            output.advance (dry.peaks(), dry.numFrames);
            output.process (wet, dry, lane (0.8f), lane (1.768f), lane (0.2f), lane (1.26f));
            tape.process (wet, lane (0.4f), lane (0.3f));
            OutputStage::finish (wet, lane (1.3f));
            sum += wet[0][0] + wet[1][StereoBlock::capacity - 1];
        }

        output.flushShelfStates();
        benchmark::DoNotOptimize (sum);
    }

    reportSpaceLoad (state);
}
} // namespace

BENCHMARK (BM_Reverb)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Delay)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_OutputStage)->Unit (benchmark::kMicrosecond);
