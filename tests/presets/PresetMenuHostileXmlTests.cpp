/*
 * Sends each text of testsupport::hostileXml() down the path of a real choice: wrapped in a state
 * block, written as a preset file, listed, then picked by its menu id. Comparing the whole saved
 * state before and after catches a change in any saved value, not just in one parameter.
 */
#include "core/VesperProcessor.h"
#include "presets/PresetBar.h"
#include "presets/PresetLibrary.h"
#include "support/HostileXml.h"
#include "support/ProcessorHelpers.h"
#include "tests/presets/TemporaryHome.h"
#include "tests/presets/TestScreen.h"

#include <gtest/gtest.h>

// A user preset of hostile XML chosen from the menu: nothing changes, and the editor's dialog says
// that it could not load.
namespace
{
class PresetMenuHostileXml : public testing::TestWithParam<testsupport::HostileXml>
{};

TEST_P (PresetMenuHostileXml, ChangesNothingAndTellsTheUser)
{
    ASSERT_TRUE (hasScreen()) << noScreenMessage;
    const TemporaryHome home;
    VesperProcessor processor;
    processor.loadFactoryProgram (2);
    PresetBar bar (processor);
    const auto before = testsupport::saveState (processor);
    home.writePreset ("Hostile.vesper", testsupport::stateBlockAround (GetParam().text));

    bar.handleMenuResult (PresetBar::firstUserPresetId, PresetLibrary::listUserPresets());

    EXPECT_EQ (testsupport::saveState (processor), before);
    // Loading the factory program on the processor gave the bar no name, so it still shows its
    // initial one.
    EXPECT_EQ (bar.getPresetName(), "Presets");
    auto& modal = *juce::ModalComponentManager::getInstance();
    ASSERT_EQ (modal.getNumModalComponents(), 1);
    auto* dialog = dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0));
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Preset Not Loaded");
    // The modal manager is shared by the process, and the next case expects exactly one dialog.
    dialog->exitModalState (0);
}

INSTANTIATE_TEST_SUITE_P (Cases, PresetMenuHostileXml, testing::ValuesIn (testsupport::hostileXml()),
                          [] (const auto& test) { return std::string (test.param.name); });
} // namespace
