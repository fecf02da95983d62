#include "fuzz/FuzzSupport.h"

// Any bytes a host or a preset file may hand to setStateInformation: no crash, no leak, every
// parameter left at a legal value, the result saved and restored without change, and a block
// processed in that state comes out finite.
namespace
{
VesperProcessor& preparedProcessor()
{
    static auto* processor = [] {
        auto* p = new VesperProcessor();
        p->prepareToPlay (48000.0, 64);
        return p;
    }();
    return *processor;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::initialiseJuce();
    preparedProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = preparedProcessor();
    processor.setStateInformation (data, (int) size);
    fuzzing::requireLegalParameters (processor);

    const auto saved = testsupport::saveState (processor);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    if (testsupport::saveState (processor) != saved)
        fuzzing::fail ("a saved state did not restore to itself");

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (channel, i, (float) ((i + channel) % 7) * 0.1f - 0.3f);
    processor.processBlock (buffer, midi);
    if (const auto bad = reliability::countNonFiniteSamples (buffer); bad > 0)
        fuzzing::fail (juce::String (bad) + " non-finite output samples");

    return 0;
}
