#include "core/VesperProcessor.h"
#include "presets/PresetBar.h"
#include "presets/PresetLibrary.h"
#include "support/ProcessorHelpers.h"
#include "tests/presets/TemporaryHome.h"
#include "tests/presets/TestScreen.h"

#include <gtest/gtest.h>

namespace
{
/** The menu as lines a person reads: "<id> <text>", "---" for a separator, "[header]". */
std::vector<std::string> describeMenu (const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            lines.push_back ("---");
        else if (item.isSectionHeader)
            lines.push_back ("[" + item.text.toStdString() + "]");
        else
            lines.push_back (std::to_string (item.itemID) + " " + item.text.toStdString()
                             + (item.isEnabled ? "" : " (disabled)") + (item.isTicked ? " (ticked)" : ""));
    }

    return lines;
}

std::vector<std::string> factoryLines()
{
    return { "1 Vesper", "2 Muff", "3 Chug", "4 Sludge", "5 Tar", "6 Wizard",
             "7 Monolith", "8 Funeral", "9 Abyss", "10 Freeze", "11 Black Water" };
}

std::vector<std::string> withCommands (std::vector<std::string> lines)
{
    lines.insert (lines.end(), { "---", "9001 Save Preset...", "9002 Reveal Presets Folder" });
    return lines;
}

juce::MemoryBlock stateWithWall (float wallValue)
{
    VesperProcessor source;
    testsupport::setPlain (source, "wall", wallValue);
    return testsupport::saveState (source);
}

juce::Array<juce::File> listedMenuPresets()
{
    return PresetLibrary::listUserPresets();
}

/** The topmost dialog on screen, if any. */
juce::AlertWindow* topDialog()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    return modal.getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0)) : nullptr;
}

/** Checks that the warning that a preset could not load is on screen, naming it, and closes it. */
void expectToldNotLoaded (const juce::String& presetName)
{
    auto* dialog = topDialog();
    ASSERT_NE (dialog, nullptr) << "no dialog tells that " << presetName << " could not load";
    EXPECT_EQ (dialog->getName(), "Preset Not Loaded");
    EXPECT_TRUE (dialog->getDescription().contains ("could not load \"" + presetName + "\"")) << dialog->getDescription();
    EXPECT_EQ (dialog->getNumButtons(), 1);
    dialog->exitModalState (0);
}
} // namespace

TEST (PresetMenu, EmptyFolderOffersFactoryProgramsAndBothCommands)
{
    TemporaryHome home;
    const auto presets = listedMenuPresets();

    EXPECT_TRUE (presets.isEmpty());
    EXPECT_TRUE (home.presetsFolder().isDirectory()) << "listing creates the folder";
    EXPECT_EQ (describeMenu (PresetBar::buildPresetMenu (presets)), withCommands (factoryLines()));
}

TEST (PresetMenu, ListsPresetFilesOnlyInFileOrderWithTheirIds)
{
    TemporaryHome home;
    const juce::MemoryBlock content ("x", 1);

    for (auto* fileName : { "B.vesper", "a.vesper", "a-b.vesper", "a_b.vesper", "take.2.vesper", ".vesper",
                            "y.txt", "notes.vesper.txt" })
        home.writePreset (fileName, content);

    home.presetsFolder().getChildFile ("folder.vesper").createDirectory();
    home.writePreset ("folder.vesper/inner.vesper", content);
    home.presetsFolder().getChildFile ("sub").createDirectory();
    home.writePreset ("sub/deep.vesper", content);

    auto expected = factoryLines();
    // JUCE compares file names case-sensitively on Linux, by character code: '.' < 'B' < 'a', '-' < '.' < '_'.
    expected.insert (expected.end(), { "---", "[Your Presets]", "1000 .vesper", "1001 B", "1002 a-b", "1003 a",
                                       "1004 a_b", "1005 take.2" });

    EXPECT_EQ (describeMenu (PresetBar::buildPresetMenu (listedMenuPresets())), withCommands (expected));
}

TEST (PresetMenu, AHugeFolderListsItsFirst8000PresetsAndNeverReachesTheCommands)
{
    TemporaryHome home;
    home.presetsFolder().createDirectory();

    for (int i = 0; i < 8001; ++i)
        home.presetsFolder().getChildFile (juce::String::formatted ("p%05d.vesper", i)).create();

    const auto presets = listedMenuPresets();
    ASSERT_EQ (presets.size(), 8000);
    EXPECT_EQ (presets.getLast().getFileName(), "p07999.vesper");

    const auto lines = describeMenu (PresetBar::buildPresetMenu (presets));
    const std::vector<std::string> tail (lines.end() - 5, lines.end());
    EXPECT_EQ (tail, (std::vector<std::string> { "8998 p07998", "8999 p07999", "---", "9001 Save Preset...",
                                                 "9002 Reveal Presets Folder" }));
}

TEST (PresetMenu, AnyMouseButtonReleaseOpensTheMenu)
{
    ASSERT_TRUE (hasScreen()) << noScreenMessage;
    TemporaryHome home;
    VesperProcessor processor;
    PresetBar bar (processor);
    bar.setBounds (0, 0, 140, 20);

    for (const auto button : { juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::rightButtonModifier })
    {
        const juce::MouseEvent release (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f },
                                        juce::ModifierKeys (button), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &bar, &bar,
                                        juce::Time::getCurrentTime(), { 5.0f, 5.0f }, juce::Time::getCurrentTime(),
                                        1, false);
        bar.mouseUp (release);
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "button " << button;
    }
}

//==============================================================================
struct MenuResultCase
{
    const char* label;
    int result;
    const char* expectedName;
    float expectedWall;
    bool opensSaveDialog = false;
    const char* toldNotLoaded = nullptr; // the preset that the warning names
};

void PrintTo (const MenuResultCase& c, std::ostream* os) { *os << c.label; }

class PresetMenuResult : public testing::TestWithParam<MenuResultCase>
{
protected:
    static constexpr float wallBefore = 10.0f;
    static constexpr float wallInPreset = 80.0f;

    TemporaryHome home;
    VesperProcessor processor;
    PresetBar bar { processor };
};

// The user section of the menu these cases choose from:
// 1000 "Lead" (a valid block), 1001 "junk" (not a state block), 1002 "x" (zero bytes).
TEST_P (PresetMenuResult, ActsOnTheChosenId)
{
    const auto& c = GetParam();
    ASSERT_TRUE ((! c.opensSaveDialog && c.toldNotLoaded == nullptr) || hasScreen()) << noScreenMessage;

    home.writePreset ("Lead.vesper", stateWithWall (wallInPreset));
    home.writePreset ("junk.vesper", juce::MemoryBlock ("VC2!garbage that is not a block", 31));
    home.writeEmptyPreset ("x.vesper");
    const auto presets = listedMenuPresets();
    ASSERT_EQ (presets.size(), 3);

    testsupport::setPlain (processor, "wall", wallBefore);
    const auto modalBefore = juce::ModalComponentManager::getInstance()->getNumModalComponents();

    bar.handleMenuResult (c.result, presets);

    EXPECT_EQ (bar.getPresetName(), c.expectedName);
    EXPECT_FLOAT_EQ (testsupport::plainValue (processor, "wall"), c.expectedWall);

    auto& modal = *juce::ModalComponentManager::getInstance();
    EXPECT_EQ (modal.getNumModalComponents(), modalBefore + (c.opensSaveDialog || c.toldNotLoaded != nullptr ? 1 : 0));

    if (c.opensSaveDialog)
    {
        auto* dialog = topDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), "Save Preset");
        dialog->exitModalState (0);
    }

    if (c.toldNotLoaded != nullptr)
        expectToldNotLoaded (c.toldNotLoaded);
}

INSTANTIATE_TEST_SUITE_P (
    EveryRow, PresetMenuResult,
    testing::Values (MenuResultCase { "dismissed", 0, "Presets", 10.0f },
                     MenuResultCase { "negative", -1, "Presets", 10.0f },
                     MenuResultCase { "firstFactory", 1, "Vesper", 45.0f },
                     MenuResultCase { "lastFactory", 11, "Black Water", 65.0f },
                     MenuResultCase { "pastFactories", 12, "Presets", 10.0f },
                     MenuResultCase { "belowUserPresets", 999, "Presets", 10.0f },
                     MenuResultCase { "validUserPreset", 1000, "Lead", 80.0f },
                     MenuResultCase { "notAStateBlock", 1001, "Presets", 10.0f, false, "junk" },
                     MenuResultCase { "zeroByteFile", 1002, "Presets", 10.0f, false, "x" },
                     MenuResultCase { "pastTheList", 1003, "Presets", 10.0f },
                     MenuResultCase { "lastUserId", 8999, "Presets", 10.0f },
                     MenuResultCase { "betweenUserAndCommands", 9000, "Presets", 10.0f },
                     MenuResultCase { "savePreset", 9001, "Presets", 10.0f, true },
                     MenuResultCase { "pastCommands", 9003, "Presets", 10.0f }));

TEST (PresetMenu, RevealRecreatesAMissingFolder)
{
    TemporaryHome home;
    VesperProcessor processor;
    PresetBar bar (processor);
    home.productFolder().deleteRecursively();

    bar.handleMenuResult (PresetBar::revealFolderId, {});

    EXPECT_TRUE (home.presetsFolder().isDirectory());
    EXPECT_EQ (bar.getPresetName(), "Presets");
}

TEST (PresetMenu, AFileThatVanishedAfterTheMenuOpenedChangesNothingAndIsTold)
{
    ASSERT_TRUE (hasScreen()) << noScreenMessage;
    TemporaryHome home;
    VesperProcessor processor;
    PresetBar bar (processor);
    home.writePreset ("Gone.vesper", stateWithWall (90.0f));
    const auto presets = listedMenuPresets();
    presets.getFirst().deleteFile();

    bar.handleMenuResult (PresetBar::firstUserPresetId, presets);

    EXPECT_EQ (bar.getPresetName(), "Presets");
    EXPECT_FLOAT_EQ (testsupport::plainValue (processor, "wall"), 45.0f);
    expectToldNotLoaded ("Gone");
}
