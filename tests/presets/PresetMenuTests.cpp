/*
 * Checks both ends of the preset menu: what buildPresetMenu() puts into it and what
 * handleMenuResult() does with a chosen id. A user preset's id is 1000 plus its place in the list
 * from PresetLibrary::listUserPresets(), so the list that built the menu must also be the one
 * passed on with the choice. Menus are compared as lines of text, choices by the bar's name, the
 * "wall" parameter and the dialog on screen. Further tests cover the mouse release, the desktop's
 * opener, long folders and the temporary files of saves.
 */
#include "core/VesperProcessor.h"
#include "presets/PresetBar.h"
#include "presets/PresetLibrary.h"
#include "support/ProcessorHelpers.h"
#include "tests/presets/TemporaryHome.h"
#include "tests/presets/TestScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <unistd.h>

namespace
{
/** The menu as lines a person reads: "<id> <text>", "---" for a separator, "[header]". */
std::vector<std::string> describeMenu (const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;

    // Without the recursive flag the iterator stays on the top level, so a submenu becomes a
    // single line with id 0.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        // Separators and headers are sorted out first, or they would be written as items with an
        // id.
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

// Takes the lines by value, so the caller's list stays as it was. The separator and the commands
// end the menu whether or not there are user presets.
std::vector<std::string> withCommands (std::vector<std::string> lines)
{
    lines.insert (lines.end(), { "---", "9001 Save Preset...", "9002 Reveal Presets Folder" });
    return lines;
}

// Uses a processor of its own, so making preset content leaves the one under test untouched.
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
    // Index 0 is the frontmost modal component. The cast gives null when that is something other
    // than an alert window, so callers check the result before using it.
    return modal.getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0)) : nullptr;
}

/** Checks that the warning that a preset could not load is on screen, naming it, and closes it. */
void expectToldNotLoaded (const juce::String& presetName)
{
    auto* dialog = topDialog();
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_NE (dialog, nullptr) << "no dialog tells that " << presetName << " could not load";
    EXPECT_EQ (dialog->getName(), "Preset Not Loaded");
    EXPECT_TRUE (dialog->getDescription().contains ("could not load \"" + presetName + "\"")) << dialog->getDescription();
    EXPECT_EQ (dialog->getNumButtons(), 1);
    dialog->exitModalState (0);
}
} // namespace

// With no user presets the "[Your Presets]" header and its separator are left out too, so the
// commands follow directly after the factory programs.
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
    // One byte that is no state block is enough here: the listing goes by file name and kind, not
    // by content.
    const juce::MemoryBlock content ("x", 1);

    for (auto* fileName : { "B.vesper", "a.vesper", "a-b.vesper", "a_b.vesper", "take.2.vesper", ".vesper",
                            "y.txt", "notes.vesper.txt" })
        home.writePreset (fileName, content);

    // A folder is neither listed for its ".vesper" name nor searched for presets inside it.
    home.presetsFolder().getChildFile ("folder.vesper").createDirectory();
    home.writePreset ("folder.vesper/inner.vesper", content);
    home.presetsFolder().getChildFile ("sub").createDirectory();
    home.writePreset ("sub/deep.vesper", content);

    // Whole file names are compared, extension included: "a-b.vesper" comes before "a.vesper"
    // because '-' sorts before '.', which gives them 1002 and 1003. Only the last extension is
    // dropped, so "take.2.vesper" reads "take.2", and a file named just ".vesper" keeps its name.
    auto expected = factoryLines();
    // JUCE compares file names case-sensitively on Linux, by character code: '.' < 'B' < 'a', '-' < '.' < '_'.
    expected.insert (expected.end(), { "---", "[Your Presets]", "1000 .vesper", "1001 B", "1002 a-b", "1003 a",
                                       "1004 a_b", "1005 take.2" });

    EXPECT_EQ (describeMenu (PresetBar::buildPresetMenu (listedMenuPresets())), withCommands (expected));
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
        // The call returns true only if a menu was open, and closing it lets the second button
        // start without one.
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "button " << button;
    }
}

//==============================================================================
struct MenuResultCase
{
    const char* label;
    int result;
    const char* expectedName;
    // 10 means that nothing was loaded, 80 comes from the "Lead" preset, and 45 and 65 belong to
    // the factory programs.
    float expectedWall;
    // A row with this flag or with toldNotLoaded needs a screen and must add exactly one modal
    // dialog.
    bool opensSaveDialog = false;
    const char* toldNotLoaded = nullptr; // the preset that the warning names
};

static void PrintTo (const MenuResultCase& c, std::ostream* os) { *os << c.label; }

class PresetMenuResult : public testing::TestWithParam<MenuResultCase>
{
protected:
    // Differs from the 45 of a fresh processor, so a failed load that reset the parameter would
    // not pass for one that changed nothing.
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
    // Only rows that open a dialog need a screen; the others run without one.
    ASSERT_TRUE ((! c.opensSaveDialog && c.toldNotLoaded == nullptr) || hasScreen()) << noScreenMessage;

    home.writePreset ("Lead.vesper", stateWithWall (wallInPreset));
    home.writePreset ("junk.vesper", juce::MemoryBlock ("VC2!garbage that is not a block", 31));
    home.writeEmptyPreset ("x.vesper");
    const auto presets = listedMenuPresets();
    // The ids of the rows rest on these three files and their order, 'L' before 'j' before 'x', so
    // the test stops if the list is different.
    ASSERT_EQ (presets.size(), 3);

    testsupport::setPlain (processor, "wall", wallBefore);
    // Dialogs are counted against this number, so one that was open already does not upset the
    // check.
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

// The rows walk the edges of the id ranges: 1 to 11 are factory programs, user presets start at
// 1000 and commands at 9001. Id 1003 is index 3 in a list of three, and 8999 is index 7999, the
// last a full list could have. Ids that match no entry must leave name and parameter alone. The
// reveal command is left to RevealFolder, which puts a recording opener in place first.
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

TEST (PresetMenu, AFileThatVanishedAfterTheMenuOpenedChangesNothingAndIsTold)
{
    ASSERT_TRUE (hasScreen()) << noScreenMessage;
    TemporaryHome home;
    VesperProcessor processor;
    PresetBar bar (processor);
    home.writePreset ("Gone.vesper", stateWithWall (90.0f));
    const auto presets = listedMenuPresets();
    // The file goes after the list was taken, as it could while a menu is open, so the id still
    // points at an entry whose file is missing.
    presets.getFirst().deleteFile();

    bar.handleMenuResult (PresetBar::firstUserPresetId, presets);

    EXPECT_EQ (bar.getPresetName(), "Presets");
    EXPECT_FLOAT_EQ (testsupport::plainValue (processor, "wall"), 45.0f);
    expectToldNotLoaded ("Gone");
}

namespace
{
/** A stand-in for the desktop's opener, first on PATH: it records the arguments it was given,
    each ended by a zero byte, and does nothing else. */
class RecordingOpener
{
public:
    explicit RecordingOpener (const juce::File& folder) : bin (folder.getChildFile ("bin")),
                                                          log (folder.getChildFile ("opened"))
    {
        bin.createDirectory();
        const auto script = bin.getChildFile ("xdg-open");
        // The arguments go to a ".part" file that is then renamed, so the log appears under its
        // final name only when complete, and arguments() can take its existence as the sign to
        // read. The explicit "\n" replaces JUCE's default of "\r\n", which would put a carriage
        // return at the end of the interpreter's path.
        script.replaceWithText ("#!/bin/sh\nfor a; do printf '%s\\0' \"$a\"; done > \"$VESPER_TEST_OPENED\".part\n"
                                "mv \"$VESPER_TEST_OPENED\".part \"$VESPER_TEST_OPENED\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);
        ::setenv ("PATH", (bin.getFullPathName() + ":" + originalPath).toRawUTF8(), 1);
        ::setenv ("VESPER_TEST_OPENED", log.getFullPathName().toRawUTF8(), 1);
    }

    // The environment belongs to the whole process, so PATH is put back for the tests that follow.
    ~RecordingOpener()
    {
        ::setenv ("PATH", originalPath.toRawUTF8(), 1);
        ::unsetenv ("VESPER_TEST_OPENED");
    }

    /** The arguments of the opener's run, once it has run (waiting a few seconds at most). */
    std::vector<std::string> arguments() const
    {
        // 500 waits of 10 ms make five seconds at most. If the opener never runs, the log stays
        // missing, the result is empty and the caller's comparison fails.
        for (int i = 0; i < 500 && ! log.existsAsFile(); ++i)
            juce::Thread::sleep (10);

        juce::MemoryBlock bytes;
        log.loadFileAsData (bytes);
        std::vector<std::string> received;
        // Built with an explicit size, because the text would otherwise end at its first zero
        // byte.
        const std::string text (static_cast<const char*> (bytes.getData()), bytes.getSize());

        // Cuts at each zero byte: "ab", zero, "c", zero gives "ab" and "c". An empty argument is
        // kept as an empty string, so a stray one would be noticed.
        for (size_t start = 0, end; (end = text.find ('\0', start)) != std::string::npos; start = end + 1)
            received.push_back (text.substr (start, end - start));

        return received;
    }

private:
    // Members are initialised before the constructor body runs, so this holds PATH as it was
    // before the change.
    const juce::String originalPath { juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin") };
    const juce::File bin, log;
};

class RevealFolder : public testing::TestWithParam<const char*>
{};

// The folder reaches the opener as its one argument, exactly, whatever its path holds; the
// commands a shell would find in it never run.
TEST_P (RevealFolder, HandsTheOpenerThePathAsOneArgument)
{
    TemporaryHome home (juce::String::fromUTF8 (GetParam()));
    RecordingOpener opener (home.outside());
    VesperProcessor processor;
    PresetBar bar (processor);
    // Takes the presets folder away, so the command has to create it before it can hand it over.
    home.productFolder().deleteRecursively();

    bar.handleMenuResult (PresetBar::revealFolderId, {});

    EXPECT_TRUE (home.presetsFolder().isDirectory()) << "a missing folder is made again";
    EXPECT_EQ (opener.arguments(), std::vector<std::string> { home.presetsFolder().getFullPathName().toStdString() });
    // In a shell, "cd" without an argument goes to the home folder, so a "touch ran" that got
    // executed would leave its file there. Looking only after arguments() has waited gives such a
    // command time to show.
    EXPECT_FALSE (home.homeFolder().getChildFile ("ran").exists());
    EXPECT_EQ (bar.getPresetName(), "Presets");
}

// The names hold what a shell would expand, split or end a command at: substitutions, quotes,
// repeated spaces, semicolons, a newline and a variable. One also has the look of options, and one
// has letters outside ASCII.
INSTANTIATE_TEST_SUITE_P (Names, RevealFolder,
                          testing::Values ("plain", "$(cd;touch ran)", "`cd;touch ran`", "a \"quoted\" 'name'",
                                           "-rf --help", "two  spaces;touch ran", "new\nline", "\xc3\xa9t\xc3\xa9 $HOME"));

// Five digits with leading zeros make name order equal number order, so file i gets the id 1000 +
// i. The files can stay empty, since nothing here loads them.
juce::File makePresets (const TemporaryHome& home, int count)
{
    home.presetsFolder().createDirectory();

    for (int i = 0; i < count; ++i)
        home.presetsFolder().getChildFile (juce::String::formatted ("p%05d.vesper", i)).create();

    return home.presetsFolder();
}

struct LongFolderCase
{
    int presets;
    // The last lines of the menu's top level; what comes before them is not compared.
    std::vector<std::string> tail;
};

class LongFolder : public testing::TestWithParam<LongFolderCase>
{};

/** Every user preset of the menu, its submenus included, as "<id> <name>". */
std::vector<std::string> userPresetLines (const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;

    // Here the iterator does enter submenus. The id range keeps 1000 to 8999 and drops factory
    // programs, commands, the submenu entries with id 0 and the "shown" line with id 9000.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (const auto& item = it.getItem(); item.itemID >= PresetBar::firstUserPresetId && item.itemID < PresetBar::morePresetsId)
            lines.push_back (std::to_string (item.itemID) + " " + item.text.toStdString());

    return lines;
}

// Every preset is in the menu, in submenus of 500 past the first 500, or an entry under them says
// how many are not.
TEST_P (LongFolder, ShowsEveryPresetOrSaysHowManyAreShown)
{
    TemporaryHome home;
    makePresets (home, GetParam().presets);

    // Receives the number of presets in the folder, which can exceed the length of the returned
    // list: 8001 files give 8001 here but 8000 entries.
    int found = 0;
    const auto presets = PresetLibrary::listUserPresets (&found);
    EXPECT_EQ (found, GetParam().presets);

    const auto menu = PresetBar::buildPresetMenu (presets, found);
    const auto lines = describeMenu (menu);
    const std::vector<std::string> tail (lines.end() - (long) GetParam().tail.size(), lines.end());
    EXPECT_EQ (tail, GetParam().tail);

    const auto listed = userPresetLines (menu);
    const auto shown = std::min (GetParam().presets, PresetLibrary::maxListedPresets);
    // Has to stop the test on a mismatch, since front() and back() below may not be called on an
    // empty vector.
    ASSERT_EQ ((int) listed.size(), shown);
    EXPECT_EQ (listed.front(), "1000 p00000");
    // For 501 presets the last line is "1500 p00500", for 8000 and more it is "8999 p07999".
    EXPECT_EQ (listed.back(), std::to_string (999 + shown) + juce::String::formatted (" p%05d", shown - 1).toStdString());
}

// The en dash in UTF-8, which stands between the first and last name in a submenu's title.
const std::string dash ("\xe2\x80\x93");

// The sizes sit on both sides of each limit. 500 presets still fit on the top level; with 501 all
// of them move into submenus, the first 500 included, and the last submenu holds a single preset.
// 8000 is the most that is listed, and from 8001 on a disabled entry gives both numbers.
INSTANTIATE_TEST_SUITE_P (
    Sizes, LongFolder,
    testing::Values (LongFolderCase { 500, { "1498 p00498", "1499 p00499", "---", "9001 Save Preset...", "9002 Reveal Presets Folder" } },
                     LongFolderCase { 501, { "0 p00000" + dash + "p00499", "0 p00500" + dash + "p00500", "---", "9001 Save Preset...", "9002 Reveal Presets Folder" } },
                     LongFolderCase { 8000, { "0 p07500" + dash + "p07999", "---", "9001 Save Preset...", "9002 Reveal Presets Folder" } },
                     LongFolderCase { 8001, { "0 p07500" + dash + "p07999", "9000 8000 of 8001 shown (disabled)", "---", "9001 Save Preset...", "9002 Reveal Presets Folder" } },
                     LongFolderCase { 10000, { "0 p07500" + dash + "p07999", "9000 8000 of 10000 shown (disabled)", "---", "9001 Save Preset...", "9002 Reveal Presets Folder" } }),
    [] (const auto& test) { return std::to_string (test.param.presets); });

// A save in progress, and what a save that never ended left, are never in the menu; the next save
// removes the leftover of a writer that has ended, and leaves a running one's file alone.
TEST (PresetMenu, TemporaryFilesOfSavesAreNeverListedAndLeftoversGo)
{
    TemporaryHome home;
    makePresets (home, 1);
    // The number in the name is the writer's process id, and this one is above any that Linux
    // hands out, so its writer cannot be running.
    const auto leftover = home.presetsFolder().getChildFile (".vesper-save-999999999-0badf00d");
    // The parent process serves as a writer that is alive and is not this process.
    const auto running = home.presetsFolder().getChildFile (".vesper-save-" + juce::String (::getppid()) + "-0badf00d");
    // Shares the prefix but does not end in eight hexadecimal digits like the other two.
    const auto notOurs = home.presetsFolder().getChildFile (".vesper-save-1-notours");
    for (const auto& file : { leftover, running, notOurs })
        ASSERT_TRUE (file.replaceWithText ("half a preset"));

    EXPECT_EQ (listedMenuPresets().size(), 1);

    ASSERT_EQ (PresetLibrary::writeUserPreset ("New", stateWithWall (30.0f)), PresetLibrary::Saved::yes);

    EXPECT_FALSE (leftover.exists());
    EXPECT_TRUE (running.exists());
    EXPECT_TRUE (notOurs.exists());
    // The preset made at the start and "New"; the two temporary files still in the folder do not
    // count.
    EXPECT_EQ (listedMenuPresets().size(), 2);
}
} // namespace
