#include "core/VesperProcessor.h"
#include "presets/PresetLibrary.h"
#include "support/ProcessorHelpers.h"
#include "tests/presets/TemporaryHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

struct UnreadablePresetCase
{
    const char* label;
    juce::MemoryBlock content;
};

static void PrintTo (const UnreadablePresetCase& c, std::ostream* os) { *os << c.label; }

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
        UnreadablePresetCase { "truncatedBlock", [] { auto b = testsupport::stateBlockAround (R"(<PARAMS><PARAM id="wall" value="80"/></PARAMS>)"); b.setSize (30); return b; }() },
        UnreadablePresetCase { "notXml", testsupport::stateBlockAround ("wall = 80") },
        UnreadablePresetCase { "brokenUtf8", testsupport::stateBlockAround ("<PARAMS><PARAM id=\"wall\" value=\"80\"/>\xf0\x9f</PARAMS>") },
        UnreadablePresetCase { "instructionInsideElement", testsupport::stateBlockAround (R"(<PARAMS><PARAM id="wall" value="80"/><?x?>text</PARAMS>)") }));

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
    const auto file = home.writePreset ("hand.vesper", testsupport::stateBlockAround (R"(<PARAMS><PARAM id="wall" value="80"/></PARAMS>)"));

    EXPECT_TRUE (PresetLibrary::loadUserPreset (processor, file));
    EXPECT_FLOAT_EQ (testsupport::plainValue (processor, "wall"), 80.0f);
}

struct NoPresetFileCase
{
    const char* label;
    void (*make) (const juce::File&);
    bool listed;
};

static void PrintTo (const NoPresetFileCase& c, std::ostream* os) { *os << c.label; }

class NoPresetFile : public testing::TestWithParam<NoPresetFileCase>
{
};

// A FIFO or a device once hung the load, and a link to /dev/zero grew memory without bound: only a
// regular file of at most a state block's size is opened, and nothing else is offered in the menu.
TEST_P (NoPresetFile, IsNeitherListedNorLoaded)
{
    TemporaryHome home;
    VesperProcessor processor;
    home.presetsFolder().createDirectory();
    const auto file = home.presetsFolder().getChildFile ("x.vesper");
    GetParam().make (file);

    EXPECT_FALSE (PresetLibrary::loadUserPreset (processor, file));
    EXPECT_FLOAT_EQ (testsupport::plainValue (processor, "wall"), 45.0f);
    EXPECT_EQ (PresetLibrary::listUserPresets().size(), GetParam().listed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P (
    Files, NoPresetFile,
    testing::Values (
        NoPresetFileCase { "fifo", [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); }, false },
        NoPresetFileCase { "linkToDevZero", [] (const juce::File& f) { ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (f, true)); }, false },
        NoPresetFileCase { "folder", [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory()); }, false },
        NoPresetFileCase { "largerThanAnyStateBlock", [] (const juce::File& f) {
                              const auto padding = std::string (70 * 1024, 'p');
                              const auto block = testsupport::stateBlockAround ("<PARAMS><PARAM id=\"wall\" value=\"80\" note=\"" + padding + "\"/></PARAMS>");
                              ASSERT_TRUE (f.replaceWithData (block.getData(), block.getSize()));
                          },
                           true }));

// A preset at the size bound loads, and the sound saved from it is a preset again, with the same
// values, though the save writes every parameter and spells out what the file wrote in short. A
// block no load would take is refused, and the preset of that name stays as it was.
TEST (PresetSaveAndLoad, WhatALoadTakesSavesAsAPresetThatLoadsAgain)
{
    TemporaryHome home;
    VesperProcessor processor;
    const auto keptContent = testsupport::saveState (processor);
    const auto kept = home.writePreset ("Kept.vesper", keptContent);
    const auto atTheBound = testsupport::stateBlockOfSize (PresetLibrary::maxPresetBytes);

    ASSERT_EQ (atTheBound.getSize(), PresetLibrary::maxPresetBytes);
    ASSERT_EQ (PresetLibrary::writeUserPreset ("Bound", atTheBound), PresetLibrary::Saved::yes);
    ASSERT_TRUE (PresetLibrary::loadUserPreset (processor, home.presetsFolder().getChildFile ("Bound.vesper")));
    EXPECT_FLOAT_EQ (testsupport::plainValue (processor, "wall"), 80.0f);

    ASSERT_EQ (PresetLibrary::writeUserPreset ("Again", testsupport::saveState (processor)), PresetLibrary::Saved::yes);
    VesperProcessor reopened;
    ASSERT_TRUE (PresetLibrary::loadUserPreset (reopened, home.presetsFolder().getChildFile ("Again.vesper")));
    EXPECT_EQ (testsupport::plainValues (reopened), testsupport::plainValues (processor));

    EXPECT_EQ (PresetLibrary::writeUserPreset ("Kept", testsupport::stateBlockOfSize (PresetLibrary::maxPresetBytes + 1)),
               PresetLibrary::Saved::tooLarge);
    juce::MemoryBlock content;
    ASSERT_TRUE (kept.loadFileAsData (content));
    EXPECT_EQ (content, keptContent);
}
