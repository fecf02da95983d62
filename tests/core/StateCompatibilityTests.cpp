// State blocks written by an earlier processor (tests/core/fixtures, written by vesper-render --save-state
// at commit ff45848): the defaults, every factory program, and one with every parameter moved off its
// default. Hosts and preset files keep such blocks for years, so they must load to exactly the values
// they hold, and what the processor writes for the same settings must not change by a byte.

#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock readFixture (const juce::String& name)
{
    juce::MemoryBlock bytes;
    const auto file = juce::File (VESPER_STATE_FIXTURES).getChildFile (name);
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return bytes;
}

/** The values a block holds, read straight from its text. */
std::map<juce::String, float> valuesIn (const juce::MemoryBlock& block)
{
    const auto xml = VesperProcessor::readStateBlock (block.getData(), (int) block.getSize());
    std::map<juce::String, float> values;

    if (xml != nullptr)
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            values[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");

    return values;
}

TEST (StateCompatibility, ABlockWithEveryParameterMovedLoadsToItsValuesAndSavesUnchanged)
{
    const auto block = readFixture ("main-every-parameter-moved.vesper");
    const auto expected = valuesIn (block);
    ASSERT_EQ (expected.size(), (size_t) numParameters);

    VesperProcessor processor;
    testsupport::restoreState (processor, block);

    EXPECT_EQ (testsupport::plainValues (processor), expected);
    EXPECT_EQ (testsupport::saveState (processor), block);
}

TEST (StateCompatibility, DefaultsAndEveryFactoryProgramWriteTheSameBlockAsBefore)
{
    VesperProcessor fresh;
    EXPECT_EQ (testsupport::saveState (fresh), readFixture ("main-defaults.vesper"));

    for (int program = 0; program < (int) getFactoryPrograms().size(); ++program)
    {
        const auto block = readFixture ("main-program-" + juce::String (program) + ".vesper");
        VesperProcessor processor;
        processor.loadFactoryProgram (program);
        EXPECT_EQ (testsupport::plainValues (processor), valuesIn (block)) << getFactoryPrograms()[(size_t) program].name;
        EXPECT_EQ (testsupport::saveState (processor), block) << getFactoryPrograms()[(size_t) program].name;
    }
}
} // namespace
