/*
 * Makes a fixed one-second stereo signal and plays it through a VesperProcessor built on the spot,
 * which gives tests a result to measure a packaged plug-in against. Each render has its own
 * processor: state and tempo go in first, then it is prepared and fed whole blocks. The comparison
 * reduces two renders to one number that a test can bound.
 */
#include "ReferenceRender.h"

#include "core/VesperProcessor.h"

#include <cmath>

namespace reference
{
StereoSignal::StereoSignal() : left ((size_t) length),
                               right ((size_t) length)
{
    for (int i = 0; i < length; ++i)
    {
        // The envelope restarts every 12000 samples, a quarter of a second, so the signal holds
        // four plucks, each falling from 1 to about exp(-3) = 0.05.
        const auto envelope = std::exp (-3.0 * (double) (i % 12000) / 12000.0);
        const auto phase = 2.0 * juce::MathConstants<double>::pi * (double) i / sampleRate;
        left[(size_t) i] = (float) (0.5 * envelope * std::sin (220.0 * phase));
        right[(size_t) i] = (float) (0.4 * envelope * std::sin (330.0 * phase));
    }
}

juce::MemoryBlock changedProcessorState()
{
    VesperProcessor processor;
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* parameter = parameters[i];
        // Two-step parameters flip away from their default; the others get spread values kept
        // below 1: index 5 gives 0.92, index 6 gives 1.03, which wraps to 0.03.
        parameter->setValueNotifyingHost (parameter->getNumSteps() == 2 ? 1.0f - parameter->getDefaultValue()
                                                                        : std::fmod (0.37f + 0.11f * (float) i, 1.0f));
    }
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

namespace
{
class TempoPlayHead final : public juce::AudioPlayHead
{
public:
    explicit TempoPlayHead (double bpm) : beatsPerMinute (bpm) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setBpm (beatsPerMinute);
        return position;
    }

private:
    double beatsPerMinute;
};
} // namespace

StereoSignal renderDirectly (const StereoSignal& input, const juce::MemoryBlock& state, std::optional<double> hostBeatsPerMinute)
{
    VesperProcessor processor;
    std::optional<TempoPlayHead> playHead;
    if (hostBeatsPerMinute.has_value())
        processor.setPlayHead (&playHead.emplace (*hostBeatsPerMinute));
    if (! state.isEmpty())
        processor.setStateInformation (state.getData(), (int) state.getSize());
    processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    auto output = input;
    juce::MidiBuffer midi;
    // 48000 samples make exactly 100 blocks of 480, so none runs past the end.
    for (int start = 0; start < length; start += blockSize)
    {
        float* channels[] = { output.left.data() + start, output.right.data() + start };
        juce::AudioBuffer<float> block (channels, 2, blockSize);
        processor.processBlock (block, midi);
    }
    return output;
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b, size_t start, size_t end)
{
    float largest = 0.0f;
    for (size_t i = start; i < end; ++i)
    {
        const auto difference = std::abs (a[i] - b[i]);
        // std::max would drop a NaN, since comparing with it is false; infinity fails any finite
        // limit instead.
        if (std::isnan (difference))
            return std::numeric_limits<float>::infinity();
        largest = std::max (largest, difference);
    }
    return largest;
}
} // namespace reference
