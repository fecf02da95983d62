// State blocks written by an earlier processor (tests/core/fixtures, written by vesper-render --save-state
// at commit ff45848): the defaults, every factory program, and one with every parameter moved off its
// default. Hosts and preset files keep such blocks for years, so each must load to exactly the values it
// holds, with any parameter it does not name at its default; and today's defaults and programs must be
// the values those blocks hold.

#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

namespace
{
using Values = std::map<juce::String, float>;

juce::MemoryBlock readFixture (const juce::String& name)
{
    juce::MemoryBlock bytes;
    const auto file = juce::File (VESPER_STATE_FIXTURES).getChildFile (name);
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return bytes;
}

/** The values a block holds, read straight from its text, over every parameter's default. */
Values valuesIn (const juce::MemoryBlock& block)
{
    Values values;

    for (const auto& info : parameterTable())
        values[info.id] = info.defaultValue;

    const auto xml = VesperProcessor::readStateBlock (block.getData(), (int) block.getSize());
    EXPECT_NE (xml, nullptr);

    if (xml != nullptr)
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
            values[child->getStringAttribute ("id")] = (float) child->getDoubleAttribute ("value");

    return values;
}

TEST (StateCompatibility, ABlockWithEveryParameterMovedLoadsToItsValues)
{
    const auto block = readFixture ("main-every-parameter-moved.vesper");
    VesperProcessor processor;
    testsupport::restoreState (processor, block);
    EXPECT_EQ (testsupport::plainValues (processor), valuesIn (block));
}

TEST (StateCompatibility, DefaultsAndEveryFactoryProgramHoldTheValuesTheyHeldBefore)
{
    VesperProcessor fresh;
    EXPECT_EQ (testsupport::plainValues (fresh), valuesIn (readFixture ("main-defaults.vesper")));

    for (int program = 0; program < (int) getFactoryPrograms().size(); ++program)
    {
        const auto block = readFixture ("main-program-" + juce::String (program) + ".vesper");
        VesperProcessor processor;
        processor.loadFactoryProgram (program);
        EXPECT_EQ (testsupport::plainValues (processor), valuesIn (block)) << getFactoryPrograms()[(size_t) program].name;

        // And the block itself brings every value back.
        VesperProcessor restored;
        testsupport::restoreState (restored, block);
        EXPECT_EQ (testsupport::plainValues (restored), valuesIn (block)) << getFactoryPrograms()[(size_t) program].name;
    }
}
} // namespace
