#include "presets/PresetLibrary.h"
#include "presets/TemporaryHome.h"
#include "reliability/ParameterChecks.h"

#include <gtest/gtest.h>

// Inputs that once broke the state reader (found by the state block fuzzer, kept in
// tests/fuzz/regressions/VesperStateFuzzer). Under AddressSanitizer an out-of-bounds read fails here.
namespace
{
juce::MemoryBlock readFixture (const char* name)
{
    juce::MemoryBlock bytes;
    const auto file = juce::File (VESPER_FUZZ_REGRESSIONS).getChildFile ("VesperStateFuzzer").getChildFile (name);
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return bytes;
}

struct RegressionCase
{
    const char* fixture;
    const char* fault;
    bool isStateBlock;
};

void PrintTo (const RegressionCase& c, std::ostream* os)
{
    *os << juce::String (c.fixture).upToFirstOccurrenceOf (".", false, false).replaceCharacter ('-', '_');
}

class OnceBrokenStateBlock : public testing::TestWithParam<RegressionCase>
{};

// What the fuzzer checks after every input: parameters unchanged by these (none of them carries a
// parameter setting), every value legal, and the state saved afterwards restores to itself.
TEST_P (OnceBrokenStateBlock, ChangesNoParameterAndRestoresToItself)
{
    VesperProcessor processor;
    processor.loadFactoryProgram (6);
    const auto before = testsupport::plainValues (processor);

    const auto block = readFixture (GetParam().fixture);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (testsupport::plainValues (processor), before) << GetParam().fault;
    EXPECT_EQ (reliability::findIllegalParameters (processor), "");

    const auto saved = testsupport::saveState (processor);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (testsupport::saveState (processor), saved) << GetParam().fault;
}

INSTANTIATE_TEST_SUITE_P (Fixtures, OnceBrokenStateBlock, testing::Values (RegressionCase { "broken-utf8-header.bin", "the XML reader read past the text on broken UTF-8", false }, RegressionCase { "repeated-value-attribute.bin", "a repeated attribute was judged by its first occurrence", false }, RegressionCase { "processing-instruction-in-element.bin", "the XML reader looped forever", false }, RegressionCase { "processing-instruction-after-broken-attribute.bin", "the XML reader looped forever", false }, RegressionCase { "non-continuation-in-declaration.bin", "the XML reader stepped past the text over a lead byte", false }, RegressionCase { "non-continuation-run-in-version.bin", "the XML reader stepped past the text over a lead byte", false }));

// The preset library checks a file before it loads it, with the same guards: as a preset file,
// each of these either loads as the state block it is or is reported as not loaded.
TEST_P (OnceBrokenStateBlock, AsAPresetFileLoadsOnlyWhenItIsAStateBlock)
{
    const TemporaryHome home;
    VesperProcessor processor;
    processor.loadFactoryProgram (4);
    const auto before = testsupport::plainValues (processor);

    const auto preset = home.writePreset ("Broken.vesper", readFixture (GetParam().fixture));

    EXPECT_EQ (PresetLibrary::loadUserPreset (processor, preset), GetParam().isStateBlock) << GetParam().fault;
    EXPECT_EQ (testsupport::plainValues (processor), before);
}

// A preset file nested this deep overflowed the stack of JUCE's XML reader and the value tree.
TEST (StateBlockText, DeepNestingIsRefusedWithoutOverflow)
{
    VesperProcessor processor;
    processor.loadFactoryProgram (3);
    const auto before = testsupport::saveState (processor);

    constexpr int depth = 200000;
    std::string text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS><PARAM id=\"wall\" value=\"1\"/>");
    for (int i = 0; i < depth; ++i)
        text += "<a x=\"/>\">";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    text += "</PARAMS>";

    const auto block = testsupport::stateBlockAround (text);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (testsupport::saveState (processor), before);
}

class RepeatedValueAttribute : public testing::TestWithParam<const char*>
{};

// An element that repeats an attribute is not well-formed XML: the block is refused whole, so no
// occurrence is judged and nothing changes.
TEST_P (RepeatedValueAttribute, RefusesTheBlock)
{
    VesperProcessor processor;
    testsupport::setPlain (processor, "wall", 12.0f);
    const auto block = testsupport::stateBlockAround (("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS><PARAM id=\"wall\" "
                                                       + juce::String (GetParam()) + "/></PARAMS>")
                                                          .toStdString());
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("wall")->load(), 12.0f);
}

INSTANTIATE_TEST_SUITE_P (Cases, RepeatedValueAttribute, testing::Values ("value=\"5\" value=\"1e999\"", "value=\"nan\" value=\"7\"", "value=\"20\" value=\"30\" value=\"40\""));

struct NumberTextCase
{
    const char* text;
    float wall;
};

void PrintTo (const NumberTextCase& c, std::ostream* os)
{
    *os << juce::String (c.text).substring (0, 12).replaceCharacters (".-", "pm");
}

class ExtremeNumberText : public testing::TestWithParam<NumberTextCase>
{};

// JUCE's number reader overflowed an int on such texts (reported by UndefinedBehaviorSanitizer).
TEST_P (ExtremeNumberText, ReadsAsTheNumberItWrites)
{
    VesperProcessor processor;
    const auto block = testsupport::stateBlockAround (("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS><PARAM id=\"wall\" value=\""
                                                       + juce::String (GetParam().text) + "\"/></PARAMS>")
                                                          .toStdString());
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("wall")->load(), GetParam().wall);
}

INSTANTIATE_TEST_SUITE_P (Cases, ExtremeNumberText, testing::Values (NumberTextCase { "0e4914428291", 0.0f }, NumberTextCase { "12.5e0000000000000000000000000", 12.5f }, NumberTextCase { "33.30000000000000000000000000000000000000000001", 33.3f }, NumberTextCase { "0.000000000000000000000000000000000000000000000000000000000000007e63", 7.0f }));

// The reader must not refuse valid text: multi-byte characters, a kept element with a child of its
// own, markup inside a comment and a quoted ">".
TEST (StateBlockText, ValidTextIsStillApplied)
{
    VesperProcessor processor;
    const auto text = juce::String::fromUTF8 (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS><!-- <a><b><c> -->"
        "<PARAM id=\"wall\" value=\"12\" note=\"a > b\"/>"
        "<NOTE id=\"Gr\xc3\xbc\xc3\x9f\xe2\x80\x94\xf0\x9f\x8e\xb8\"><LINE><WORD/></LINE></NOTE></PARAMS>");

    const auto block = testsupport::stateBlockAround (text.toStdString());
    processor.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("wall")->load(), 12.0f);
    const auto saved = testsupport::saveState (processor);
    const auto kept = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (kept, nullptr);
    const auto* note = kept->getChildByName ("NOTE");
    ASSERT_NE (note, nullptr);
    EXPECT_EQ (note->getStringAttribute ("id"), juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f\xe2\x80\x94\xf0\x9f\x8e\xb8"));
    EXPECT_NE (note->getChildByName ("LINE"), nullptr);
}
} // namespace
