#include "core/VesperProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double defaultBenchRate = 48000.0;
constexpr int defaultBenchBlock = 512;

void setPlainValue (VesperProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

struct Setting
{
    const char* id;
    float value;
};

/** The whole processor in stereo on a plucked signal, with the given settings on top of the defaults, at
    48 kHz in 512-sample blocks unless told otherwise. The "realtime" counter is seconds of audio per second
    of CPU time. */
void runWholeChain (benchmark::State& state, std::initializer_list<Setting> settings,
                    double benchSampleRate = defaultBenchRate, int benchBlockSize = defaultBenchBlock)
{
    VesperProcessor processor;

    for (const auto& setting : settings)
        setPlainValue (processor, setting.id, setting.value);

    processor.prepareToPlay (benchSampleRate, benchBlockSize);

    // Two seconds of input, played round and round.
    const int inputLength = 2 * static_cast<int> (benchSampleRate);
    juce::AudioBuffer<float> input (2, inputLength);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < inputLength; ++n)
            input.setSample (c, n, static_cast<float> (0.5 * std::exp (-3.0 * std::fmod (n / benchSampleRate, 0.5)) * std::sin (0.03 * n * (c + 2))));

    juce::AudioBuffer<float> block (2, benchBlockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input, c, position, benchBlockSize);

        position = (position + benchBlockSize) % (inputLength - benchBlockSize);
        processor.processBlock (block, midi);
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    state.counters["realtime"] = benchmark::Counter (static_cast<double> (state.iterations()) * benchBlockSize
                                                         / benchSampleRate,
                                                     benchmark::Counter::kIsRate);
}

void WholeChainDefaults (benchmark::State& state) { runWholeChain (state, {}); }

// The defaults as a host with a short buffer, or at a high rate, runs them.
void WholeChainDefaultsBlock32 (benchmark::State& state) { runWholeChain (state, {}, defaultBenchRate, 32); }
void WholeChainDefaultsBlock128 (benchmark::State& state) { runWholeChain (state, {}, defaultBenchRate, 128); }
void WholeChainDefaults96k (benchmark::State& state) { runWholeChain (state, {}, 96000.0); }

void WholeChainEveryStageOn (benchmark::State& state)
{
    runWholeChain (state, { { "tapeOn", 1.0f }, { "swell", 1.0f }, { "trem", 0.5f }, { "shimmer", 1.0f }, { "wall", 80.0f } });
}

// Beside the whole chain, what it costs without its heaviest stages, so a regression points at its cause.
void WholeChainWithoutFuzzAndAmp (benchmark::State& state) { runWholeChain (state, { { "fuzzOn", 0.0f }, { "ampOn", 0.0f } }); }
void WholeChainWithoutReverb (benchmark::State& state) { runWholeChain (state, { { "reverbOn", 0.0f } }); }

void FrameWithGateSubAndModulationOnly (benchmark::State& state)
{
    runWholeChain (state, { { "fuzzOn", 0.0f }, { "ampOn", 0.0f }, { "reverbOn", 0.0f } });
}
} // namespace

BENCHMARK (WholeChainDefaults)->Unit (benchmark::kMicrosecond);
BENCHMARK (WholeChainDefaultsBlock32)->Unit (benchmark::kMicrosecond);
BENCHMARK (WholeChainDefaultsBlock128)->Unit (benchmark::kMicrosecond);
BENCHMARK (WholeChainDefaults96k)->Unit (benchmark::kMicrosecond);
BENCHMARK (WholeChainEveryStageOn)->Unit (benchmark::kMicrosecond);
BENCHMARK (WholeChainWithoutFuzzAndAmp)->Unit (benchmark::kMicrosecond);
BENCHMARK (WholeChainWithoutReverb)->Unit (benchmark::kMicrosecond);
BENCHMARK (FrameWithGateSubAndModulationOnly)->Unit (benchmark::kMicrosecond);
