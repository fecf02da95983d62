// State blocks written by an earlier processor (tests/core/fixtures, written by vesper-render --save-state
// at commit ff45848): the defaults, every factory program, and one with every parameter moved off its
// default. Hosts and preset files keep such blocks for years, so each must load to the values it holds
// and save them again exactly, with any parameter it does not name at its default; and today's defaults
// and programs must be the values those blocks hold.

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

/** Value by value, so that a failure names the parameter. Those blocks hold a few skewed values a
    float step or two from the table's (the exact default 420 ms delay as 419.99997), where the
    earlier mapping between plain and 0..1 values lost them; today's defaults and programs hold the
    table's values exactly, and the framework takes a restored value within one float step of the
    current one as unchanged. So values compare to within four float steps, and a restored block
    saves its own values exactly. */
void expectSameValues (const Values& actual, const Values& expected, const juce::String& context)
{
    for (const auto& [id, value] : expected)
        EXPECT_FLOAT_EQ (actual.at (id), value) << context << ": " << id;
}

void expectRestoredExactly (const juce::MemoryBlock& block, const juce::String& context)
{
    VesperProcessor restored;
    testsupport::restoreState (restored, block);
    expectSameValues (testsupport::plainValues (restored), valuesIn (block), context);
    EXPECT_EQ (valuesIn (testsupport::saveState (restored)), valuesIn (block)) << context;
}

TEST (StateCompatibility, ABlockWithEveryParameterMovedLoadsToItsValues)
{
    expectRestoredExactly (readFixture ("main-every-parameter-moved.vesper"), "every parameter moved");
}

TEST (StateCompatibility, DefaultsAndEveryFactoryProgramHoldTheValuesTheyHeldBefore)
{
    VesperProcessor fresh;
    expectSameValues (testsupport::plainValues (fresh), valuesIn (readFixture ("main-defaults.vesper")), "defaults");

    for (int program = 0; program < (int) getFactoryPrograms().size(); ++program)
    {
        const auto block = readFixture ("main-program-" + juce::String (program) + ".vesper");
        const juce::String name (getFactoryPrograms()[(size_t) program].name);
        VesperProcessor processor;
        processor.loadFactoryProgram (program);
        expectSameValues (testsupport::plainValues (processor), valuesIn (block), name);
        expectRestoredExactly (block, "restored " + name);
    }
}
} // namespace
