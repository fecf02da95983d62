#include "fuzz/FuzzSupport.h"

// Any bytes as the user's cabinet file ("cab.wav" in a temporary home folder), then a preparation
// and a few blocks with the amp on: no crash, no leak, a cabinet response of at most 1024 finite
// taps, and finite output. The input's size picks the host rate, so resampled reads are covered.
namespace
{
constexpr int cabinetFuzzBlock = 256;

VesperProcessor& sharedProcessor()
{
    static auto* processor = [] {
        auto* p = new VesperProcessor();
        p->parameters.getParameter ("ampOn")->setValueNotifyingHost (1.0f);
        return p;
    }();
    return *processor;
}

juce::File cabinetFile()
{
    return fuzzing::useTemporaryHome().getChildFile ("IR").getChildFile ("cab.wav");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::initialiseJuce();
    cabinetFile().getParentDirectory().createDirectory();
    sharedProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto file = cabinetFile();
    if (! file.replaceWithData (data, size))
        fuzzing::fail ("cannot write " + file.getFullPathName());

    constexpr double hostRates[] = { 44100.0, 48000.0, 96000.0 };
    auto& processor = sharedProcessor();
    processor.prepareToPlay (hostRates[size % 3], cabinetFuzzBlock);

    const auto& response = processor.getEngine().getCabinetResponse();
    if (response.empty() || response.size() > 1024)
        fuzzing::fail ("a cabinet response of " + juce::String ((int) response.size()) + " taps");
    for (const auto tap : response)
        if (! std::isfinite (tap))
            fuzzing::fail ("a non-finite cabinet tap");

    juce::AudioBuffer<float> buffer (2, cabinetFuzzBlock);
    juce::MidiBuffer midi;

    for (int block = 0; block < 4; ++block)
    {
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 3, -0.7f);
        for (int i = 0; i < cabinetFuzzBlock; i += 16)
            buffer.setSample (i % 2, i, 0.25f);

        processor.processBlock (buffer, midi);

        if (const auto bad = reliability::countNonFiniteSamples (buffer); bad > 0)
            fuzzing::fail (juce::String (bad) + " non-finite output samples");
    }

    return 0;
}
