#include "core/VesperProcessor.h"

#include <juce_events/juce_events.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double benchSampleRate = 48000.0;
constexpr int benchBlockSize = 512;

void setPlainValue (VesperProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** The whole processor at 48 kHz stereo in 512-sample blocks on a plucked signal. The "realtime"
    counter is seconds of audio per second of CPU time. */
void runWholeChain (benchmark::State& state, bool everyStageOn)
{
    juce::ScopedJuceInitialiser_GUI juce;
    VesperProcessor processor;

    if (everyStageOn)
    {
        for (const auto* id : { "tapeOn", "swell" })
            setPlainValue (processor, id, 1.0f);

        setPlainValue (processor, "trem", 0.5f);
        setPlainValue (processor, "shimmer", 1.0f);
        setPlainValue (processor, "wall", 80.0f);
    }

    processor.prepareToPlay (benchSampleRate, benchBlockSize);

    // Two seconds of input, played round and round.
    const int inputLength = 2 * static_cast<int> (benchSampleRate);
    juce::AudioBuffer<float> input (2, inputLength);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < inputLength; ++n)
            input.setSample (c, n, static_cast<float> (0.5 * std::exp (-3.0 * std::fmod (n / benchSampleRate, 0.5))
                                                       * std::sin (0.03 * n * (c + 2))));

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

void WholeChainDefaults (benchmark::State& state) { runWholeChain (state, false); }
void WholeChainEveryStageOn (benchmark::State& state) { runWholeChain (state, true); }
} // namespace

BENCHMARK (WholeChainDefaults)->Unit (benchmark::kMicrosecond);
BENCHMARK (WholeChainEveryStageOn)->Unit (benchmark::kMicrosecond);
