#include "core/VesperProcessor.h"
#include "presets/PresetLibrary.h"
#include "support/ProcessorHelpers.h"
#include "tests/presets/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
    /** A state block's envelope around the given text: magic, length, text, zero byte. */
    juce::MemoryBlock blockAround (const std::string& text)
    {
        juce::MemoryOutputStream stream;
        stream.write ("VC2!", 4);
        stream.writeInt (static_cast<int> (text.size()));
        stream.write (text.data(), text.size());
        stream.writeByte (0);
        return stream.getMemoryBlock();
    }
} // namespace

struct UnreadablePresetCase
{
    const char* label;
    juce::MemoryBlock content;
};

void PrintTo (const UnreadablePresetCase& c, std::ostream* os) { *os << c.label; }

class UnreadablePreset : public testing::TestWithParam<UnreadablePresetCase>
{
};

// Each of these would otherwise set wall to 80 or hang the reader; none may count as loaded.
TEST_P (UnreadablePreset, LoadsNothingAndReportsIt)
{
    TemporaryHome home;
    VesperProcessor processor;
    const auto file = home.writePreset ("x.vesper", GetParam().content);

    EXPECT_FALSE (PresetLibrary::loadUserPreset (processor, file));
    EXPECT_FLOAT_EQ (testsupport::plainValue (processor, "wall"), 45.0f);
}

INSTANTIATE_TEST_SUITE_P (
    Contents, UnreadablePreset,
    testing::Values (
        UnreadablePresetCase { "textWithoutEnvelope", juce::MemoryBlock ("<PARAMS/>", 9) },
        UnreadablePresetCase { "truncatedBlock", [] { auto b = blockAround (R"(<PARAMS><PARAM id="wall" value="80"/></PARAMS>)"); b.setSize (30); return b; }() },
        UnreadablePresetCase { "notXml", blockAround ("wall = 80") },
        UnreadablePresetCase { "brokenUtf8", blockAround ("<PARAMS><PARAM id=\"wall\" value=\"80\"/>\xf0\x9f</PARAMS>") },
        UnreadablePresetCase { "instructionInsideElement", blockAround (R"(<PARAMS><PARAM id="wall" value="80"/><?x?>text</PARAMS>)") }));

TEST (PresetLoad, AMissingFileLoadsNothing)
{
    TemporaryHome home;
    VesperProcessor processor;

    EXPECT_FALSE (PresetLibrary::loadUserPreset (processor, home.presetsFolder().getChildFile ("gone.vesper")));
}

TEST (PresetLoad, ABlockWithTheEnvelopeAndWellFormedTextIsApplied)
{
    TemporaryHome home;
    VesperProcessor processor;
    const auto file = home.writePreset ("hand.vesper", blockAround (R"(<PARAMS><PARAM id="wall" value="80"/></PARAMS>)"));

    EXPECT_TRUE (PresetLibrary::loadUserPreset (processor, file));
    EXPECT_FLOAT_EQ (testsupport::plainValue (processor, "wall"), 80.0f);
}
