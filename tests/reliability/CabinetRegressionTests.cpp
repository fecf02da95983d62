/*
 * Plays each stored WAV fixture through the processor as its cabinet response. The fixture is
 * copied to cab.wav under a temporary product folder, the processor is prepared, and its loaded
 * taps are inspected. One block is then rendered to show that the amp still produces finite,
 * audible output.
 */
#include "presets/TemporaryHome.h"
#include "reliability/ParameterChecks.h"

#include <gtest/gtest.h>

// Cabinet files that once crashed or hung the plug-in in prepareToPlay, kept in
// tests/fuzz/regressions/VesperCabinetFuzzer: each is a sound 64-sample WAV file with an XML
// metadata chunk that JUCE's WAV reader handed to its XML reader.
namespace
{
using namespace reliability;

struct CabinetRegressionCase
{
    const char* fixture;
    const char* fault;
};

// Gives the fixture's name up to the first dot, with dashes as underscores: "nested-ixml.wav"
// prints as nested_ixml.
void PrintTo (const CabinetRegressionCase& c, std::ostream* os)
{
    *os << juce::String (c.fixture).upToFirstOccurrenceOf (".", false, false).replaceCharacter ('-', '_');
}

class OnceBrokenCabinetFile : public testing::TestWithParam<CabinetRegressionCase>
{};

TEST_P (OnceBrokenCabinetFile, GivesItsOwnResponseAndFiniteOutput)
{
    const TemporaryHome home;
    const auto fixture = juce::File (VESPER_FUZZ_REGRESSIONS).getChildFile ("VesperCabinetFuzzer").getChildFile (GetParam().fixture);
    const auto cabinet = home.productFolder().getChildFile ("Vesper").getChildFile ("IR").getChildFile ("cab.wav");
    ASSERT_TRUE (cabinet.getParentDirectory().createDirectory());
    ASSERT_TRUE (fixture.copyFileTo (cabinet)) << fixture.getFullPathName();

    // Created only after the copy, so cab.wav is already in place whenever the processor looks for
    // it.
    VesperProcessor processor;
    processor.parameters.getParameter ("ampOn")->setValueNotifyingHost (1.0f);
    processor.prepareToPlay (48000.0, 256);

    const auto& response = processor.getEngine().getCabinetResponse();
    // The fixture's own length: a substitute response of another length fails here, even if it is
    // finite.
    ASSERT_EQ (response.size(), 64u) << GetParam().fault;
    for (const auto tap : response)
        ASSERT_TRUE (std::isfinite (tap));

    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    // A lone unit impulse in a silent block; the magnitude check below spans both channels, so
    // output on either one satisfies it.
    buffer.setSample (0, 0, 1.0f);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (countNonFiniteSamples (buffer), 0);
    EXPECT_GT (buffer.getMagnitude (0, 256), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Fixtures, OnceBrokenCabinetFile, testing::Values (CabinetRegressionCase { "nested-ixml.wav", "the XML reader overflowed its stack on 30000 nested tags" }, CabinetRegressionCase { "axml-processing-instruction.wav", "the XML reader looped forever" }, CabinetRegressionCase { "ixml-processing-instruction.wav", "the XML reader looped forever" }));
} // namespace
