#include "presets/PresetLibrary.h"
#include "presets/TemporaryHome.h"
#include "support/HostileXml.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

// Hostile XML in a state block, through the doors of the processor that take one: the host's
// state restore and the preset library (the preset menu's door is tested with the menu). Each
// changes nothing.
namespace
{
class HostileStateText : public testing::TestWithParam<testsupport::HostileXml>
{
protected:
    HostileStateText() { processor.loadFactoryProgram (2); }

    const TemporaryHome home;
    VesperProcessor processor;
    const juce::MemoryBlock block = testsupport::stateBlockAround (GetParam().text);
};

TEST_P (HostileStateText, ARestoreChangesNothing)
{
    const auto before = testsupport::saveState (processor);

    EXPECT_EQ (VesperProcessor::readStateBlock (block.getData(), (int) block.getSize()), nullptr);
    testsupport::restoreState (processor, block);

    EXPECT_EQ (testsupport::saveState (processor), before);
}

TEST_P (HostileStateText, AsAPresetFileItIsNotLoaded)
{
    const auto before = testsupport::saveState (processor);
    const auto preset = home.writePreset ("Hostile.vesper", block);

    EXPECT_FALSE (PresetLibrary::loadUserPreset (processor, preset));
    EXPECT_EQ (testsupport::saveState (processor), before);
}

INSTANTIATE_TEST_SUITE_P (Cases, HostileStateText, testing::ValuesIn (testsupport::hostileXml()),
                          [] (const auto& test) { return std::string (test.param.name); });
} // namespace
