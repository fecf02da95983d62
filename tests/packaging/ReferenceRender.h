#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

// What the processor itself makes of a signal, for comparing the deliverables against.
namespace reference
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;
constexpr int length = 48000;

/** Stereo audio: a decaying pluck pattern on two pitches that exercises the whole chain. */
struct StereoSignal
{
    StereoSignal();

    std::vector<float> left, right;
};

/** A state block made by the processor, with every parameter away from its default. */
juce::MemoryBlock changedProcessorState();

/** The signal run through a fresh processor in blocks of blockSize, after the state is applied;
    with a tempo, under a host play head that gives it with every block. */
StereoSignal renderDirectly (const StereoSignal& input, const juce::MemoryBlock& state = {},
                             std::optional<double> hostBeatsPerMinute = {});

/** The largest sample difference over [start, end); infinite where either side is not a number. */
float largestDifference (const std::vector<float>& a, const std::vector<float>& b, size_t start, size_t end);
} // namespace reference
