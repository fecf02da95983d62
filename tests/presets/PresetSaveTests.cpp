/*
 * Tests saving a preset from the editor: the save dialog, the file name made from the typed text,
 * the bytes written and the warnings for failed saves. In most tests here the dialog is never
 * shown: it is built, filled in and handed to the completion callback, which is called with the
 * pressed button's result, and the check then falls on the presets folder and the name the bar
 * shows. Failures that need lost permissions or a full disk run in a forked child, which sends its
 * outcome back through a pipe. The temporary home has to be in place before anything looks for the
 * presets folder.
 */
#include "core/VesperProcessor.h"
#include "editor/EditorFonts.h"
#include "editor/Palette.h"
#include "editor/PaperDialog.h"
#include "presets/PresetBar.h"
#include "presets/PresetLibrary.h"
#include "support/ProcessorHelpers.h"
#include "tests/presets/TemporaryHome.h"
#include "tests/presets/TestScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// A missing file gives an empty block, so a comparison with a saved state fails rather than
// stopping the test.
juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

juce::TextButton* findButton (juce::AlertWindow& dialog, const juce::String& text)
{
    for (auto* child : dialog.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return button;

    return nullptr;
}

// Folders are listed along with files, so a stray directory or a leftover temporary file breaks
// the comparisons too. A presets folder that does not exist gives an empty list.
juce::StringArray presetFileNames (const TemporaryHome& home)
{
    juce::StringArray names;

    for (const auto& file : home.presetsFolder().findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (file.getFileName());

    names.sort (false);
    return names;
}

/** The warning a failed save leaves on screen, if any. */
juce::Component* topAlert (const juce::String& title)
{
    // The alert is matched by component name, which for an alert window is its title. The result
    // is null when no modal component has that name.
    auto& modal = *juce::ModalComponentManager::getInstance();

    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        if (auto* component = modal.getModalComponent (i); component->getName() == title)
            return component;

    return nullptr;
}

void dismissAlerts() { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); }

// Compares channel by channel and ignores alpha. With a tolerance of 24, a red of 100 matches 76
// to 124, which takes in some of the blended edge pixels of drawn text.
bool isNear (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** A dialog as it paints itself: in the editor's look, paper fills it, its text is ink, its
    frame accent, and nothing is left of the framework's dark slate (a blue-grey). */
void expectDrawnOnPaper (juce::Component& dialog)
{
    const auto image = dialog.createComponentSnapshot (dialog.getLocalBounds(), true, 1.0f);
    // Pixels are counted by exact colour, so the most frequent one can stand for the background.
    std::map<juce::uint32, int> counts;
    int slate = 0, ink = 0, accent = 0, total = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (pixel.getAlpha() < 255)
                continue; // the rounded corners
            ++total;
            ++counts[pixel.getARGB()];
            // A pixel counts as slate when its blue exceeds its red by more than 12: red 60 with
            // blue 72 passes, with blue 73 it counts. A single such pixel fails the check below.
            slate += pixel.getBlue() > pixel.getRed() + 12 ? 1 : 0;
            ink += isNear (pixel, Palette::ink, 24) ? 1 : 0;
            accent += isNear (pixel, Palette::accent, 24) ? 1 : 0;
        }

    const auto mostCommon = std::max_element (counts.begin(), counts.end(),
                                              [] (auto& a, auto& b) { return a.second < b.second; });
    // Guards the dereference below when no opaque pixel was painted. A failed assertion here
    // leaves only this helper, and the calling test goes on.
    ASSERT_NE (mostCommon, counts.end());
    EXPECT_TRUE (isNear (juce::Colour (mostCommon->first), Palette::paper, 2))
        << juce::Colour (mostCommon->first).toDisplayString (true);
    EXPECT_GT (ink, 20) << "the text is drawn in ink";
    EXPECT_GT (accent, 20) << "the frame is drawn in accent";
    EXPECT_EQ (slate, 0) << "blue-grey pixels of the framework's own look";
    EXPECT_GT (total, 0);
}
} // namespace

class PresetSave : public testing::Test
{
protected:
    // A fatal failure in SetUp keeps the test body from running, but the members below are already
    // constructed by then.
    void SetUp() override { ASSERT_TRUE (hasScreen()) << noScreenMessage; }
    // This body runs before the members are destroyed, so open alerts are cancelled while the bar,
    // the processor and the home still exist.
    ~PresetSave() override { dismissAlerts(); }

    /** Runs the dialog's own completion as a press of the button with that result would. */
    void completeDialog (int result, const juce::String& typedText)
    {
        // The dialog is not opened, so no message loop is needed: the completion runs
        // synchronously and its effects can be checked as soon as this returns.
        std::shared_ptr<juce::AlertWindow> dialog = PresetBar::createSaveDialog();
        dialog->getTextEditor ("name")->setText (typedText);
        bar->makeSaveCompletion (dialog) (result);
    }

    // Declaration order matters: the home sets the environment variables before the processor and
    // the bar are built, and it deletes its folder after both are gone.
    TemporaryHome home;
    VesperProcessor processor;
    // Held by pointer so that a test can destroy the bar early, as closing the editor would.
    std::unique_ptr<PresetBar> bar = std::make_unique<PresetBar> (processor);
};

TEST_F (PresetSave, TheDialogAsksForANameWithSaveOnReturnAndCancelOnEscape)
{
    const auto dialog = PresetBar::createSaveDialog();

    EXPECT_EQ (dialog->getName(), "Save Preset");
    EXPECT_TRUE (dialog->getDescription().endsWith ("Name your preset:"));
    ASSERT_NE (dialog->getTextEditor ("name"), nullptr);
    EXPECT_EQ (dialog->getTextEditorContents ("name"), "My Preset");
    // A password character of zero means the typed name is shown unmasked.
    EXPECT_EQ (dialog->getTextEditor ("name")->getPasswordCharacter(), 0u);
    ASSERT_EQ (dialog->getNumButtons(), 2);

    auto* save = findButton (*dialog, "Save");
    auto* cancel = findButton (*dialog, "Cancel");
    ASSERT_NE (save, nullptr);
    ASSERT_NE (cancel, nullptr);
    // The command ID is the result the button ends the dialog with; completeDialog passes these
    // same values, 1 for Save and 0 for Cancel.
    EXPECT_EQ (save->getCommandID(), 1);
    EXPECT_TRUE (save->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (cancel->getCommandID(), 0);
    EXPECT_TRUE (cancel->isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
}

TEST_F (PresetSave, TheDialogIsDrawnInTheEditorsLookWithTheCaptionFont)
{
    const auto dialog = PresetBar::createSaveDialog();
    expectDrawnOnPaper (*dialog);

    auto& look = dialog->getLookAndFeel();
    for (const auto& font : { look.getAlertWindowTitleFont(), look.getAlertWindowMessageFont(),
                              dialog->getTextEditor ("name")->getFont() })
        EXPECT_EQ (font.getTypefaceName(), captionFontFamily());
}

TEST_F (PresetSave, ReturnAtOnceSavesMyPresetAsTheExactStateBlock)
{
    testsupport::setPlain (processor, "wall", 72.0f);
    completeDialog (1, "My Preset");

    EXPECT_EQ (presetFileNames (home), juce::StringArray ("My Preset.vesper"));
    // The state is read again after the save, so this also relies on saving leaving the
    // processor's state unchanged.
    EXPECT_EQ (contentOf (home.presetsFolder().getChildFile ("My Preset.vesper")), testsupport::saveState (processor));
    EXPECT_EQ (bar->getPresetName(), "My Preset");
}

// Holds bare pointers, so the strings must outlive the tests: literals, or the strings at
// namespace scope below.
struct TypedNameCase
{
    const char* label;
    const char* typed;
    const char* savedAs; // empty: nothing is written
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw
// pointers.
static void PrintTo (const TypedNameCase& c, std::ostream* os) { *os << c.label; }

class PresetSaveNames : public PresetSave, public testing::WithParamInterface<TypedNameCase>
{
};

// The name becomes a visible file directly in the presets folder; a name that leaves nothing
// to save under is told, and nothing is written anywhere in the product's folder.
TEST_P (PresetSaveNames, BecomeAVisibleSafeFileNameOrAreTold)
{
    const auto& c = GetParam();
    // The cases hold UTF-8 bytes, which the plain String constructor does not accept beyond ASCII.
    completeDialog (1, juce::String::fromUTF8 (c.typed));

    const auto savedAs = juce::String::fromUTF8 (c.savedAs);
    auto* warning = dynamic_cast<juce::AlertWindow*> (topAlert ("Preset Not Saved"));

    if (savedAs.isEmpty())
    {
        EXPECT_TRUE (presetFileNames (home).isEmpty());
        EXPECT_EQ (bar->getPresetName(), "Presets");
        ASSERT_NE (warning, nullptr) << "a missing name is not told";
        EXPECT_TRUE (warning->getDescription().contains ("A name is needed")) << warning->getDescription();
    }
    else
    {
        EXPECT_EQ (presetFileNames (home), juce::StringArray (savedAs + ".vesper"));
        EXPECT_EQ (bar->getPresetName(), savedAs);
        EXPECT_EQ (warning, nullptr);
    }

    // Searches the whole config folder recursively. A name such as "../../evil" that escaped the
    // presets folder would land two levels up, where the folder listing above misses it but this
    // count does not.
    EXPECT_EQ (home.configFolder().findChildFiles (juce::File::findFiles, true).size(), savedAs.isEmpty() ? 0 : 1);
}

// With N as the bound, the second string has N + 2 bytes and must be cut to N. The third has N - 1
// letters and a moon of three UTF-8 bytes, so a cut at N would split the moon; the whole character
// must go, leaving N - 1 letters.
const std::string longest (PresetLibrary::maxPresetNameBytes, 'x');
const std::string pastTheBound = longest + "yz";
const std::string wideCharacterAcrossTheBound = longest.substr (1) + "☾";

// The results fix the order of cleaning. "a /" keeps its space, so outer spaces are trimmed before
// forbidden characters go. "../../evil" loses its slashes to become "....evil" and then its
// leading stops, and "\x01.hidden" must lose the control character before the stop behind it can
// count as leading. Stops at the end stay. The control character literal is split after \x01
// because a following b would be read as another hex digit.
INSTANTIATE_TEST_SUITE_P (
    Cases, PresetSaveNames,
    testing::Values (TypedNameCase { "spacesAndColon", "  Lead: Solo  ", "Lead Solo" },
                     TypedNameCase { "slashLeavesTrailingSpace", "a /", "a " },
                     TypedNameCase { "everyForbiddenCharacter", "x/\\:*?\"<>|y", "xy" },
                     TypedNameCase { "fullStopsInside", "take.2..final.", "take.2..final." },
                     TypedNameCase { "unicode", "Ödland ☾", "Ödland ☾" },
                     TypedNameCase { "pathOutOfTheFolder", "../../evil", "evil" },
                     TypedNameCase { "hiddenFileName", ".hidden", "hidden" },
                     TypedNameCase { "hiddenBehindAControlCharacter", "\x01.hidden", "hidden" },
                     TypedNameCase { "fullStopsAndSpacesInFront", ". .  x", "x" },
                     TypedNameCase { "controlCharacters", "a\x01"
                                                          "b\x7f\xc2\x85 c\x1b[0m",
                                     "ab c[0m" },
                     TypedNameCase { "lineBreakInside", "two\nlines", "twolines" },
                     TypedNameCase { "cutAtTheBound", pastTheBound.c_str(), longest.c_str() },
                     TypedNameCase { "cutBetweenCharacters", wideCharacterAcrossTheBound.c_str(), longest.c_str() + 1 },
                     TypedNameCase { "onlyRemovedCharacters", " *? ", "" },
                     TypedNameCase { "onlyFullStops", "...", "" },
                     TypedNameCase { "onlyFullStopsAndSpaces", ". . .", "" },
                     TypedNameCase { "onlyControlCharacters", "\x01\x02", "" },
                     TypedNameCase { "onlySpaces", "   ", "" },
                     TypedNameCase { "nothing", "", "" }));

TEST_F (PresetSave, CancelWritesNothing)
{
    completeDialog (0, "Something");

    EXPECT_TRUE (presetFileNames (home).isEmpty());
    EXPECT_EQ (bar->getPresetName(), "Presets");
}

TEST_F (PresetSave, SavingCreatesAMissingFolderWithItsParents)
{
    // Makes sure the folder and its parents are absent, whatever setting up the fixture may have
    // created.
    home.productFolder().deleteRecursively();
    completeDialog (1, "Fresh");

    EXPECT_TRUE (home.presetsFolder().getChildFile ("Fresh.vesper").existsAsFile());
}

TEST_F (PresetSave, AnExistingPresetIsReplacedWhole)
{
    juce::MemoryBlock longOldContent;
    // Zeros, meant to outlast the new state: if the save overwrote only the start of the file, the
    // leftover tail would make the comparison below fail.
    longOldContent.setSize (20000, true);
    home.writePreset ("My Preset.vesper", longOldContent);

    completeDialog (1, "My Preset");

    EXPECT_EQ (presetFileNames (home), juce::StringArray ("My Preset.vesper")) << "no temporary file is left";
    EXPECT_EQ (contentOf (home.presetsFolder().getChildFile ("My Preset.vesper")), testsupport::saveState (processor));
}

TEST_F (PresetSave, AFailedWriteKeepsTheOldNameAndTellsTheUser)
{
    // Gives the bar a name other than its initial "Presets", so that keeping the old name can be
    // told from falling back to the default.
    bar->handleMenuResult (2, {});
    ASSERT_EQ (bar->getPresetName(), "Muff");

    // A plain file where the folder should be: no one, not even root, can write a preset into it.
    home.presetsFolder().getParentDirectory().createDirectory();
    home.presetsFolder().replaceWithText ("not a folder");

    completeDialog (1, "Lost");

    EXPECT_EQ (bar->getPresetName(), "Muff");
    // The obstacle must survive: a save may not delete a file to make room for its folder.
    EXPECT_TRUE (home.presetsFolder().existsAsFile());

    auto* warning = dynamic_cast<juce::AlertWindow*> (topAlert ("Preset Not Saved"));
    ASSERT_NE (warning, nullptr);
    EXPECT_TRUE (warning->getDescription().contains ("is missing and could not be made, so \"Lost\" was not saved"))
        << warning->getDescription();
    EXPECT_EQ (warning->getNumButtons(), 1);
    expectDrawnOnPaper (*warning);
}

TEST_F (PresetSave, ClosingTheEditorWhileTheDialogIsOpenStillSavesTheSound)
{
    testsupport::setPlain (processor, "wall", 81.0f);
    const auto stateWhenClosed = testsupport::saveState (processor);

    std::shared_ptr<juce::AlertWindow> dialog = PresetBar::createSaveDialog();
    auto completion = bar->makeSaveCompletion (dialog);
    // The test gives up its own hold on the dialog and then the bar, so the completion has to keep
    // alive whatever it needs to read the name and write the file.
    dialog.reset();
    bar.reset();
    // Changed after the bar is gone. The file must hold the wall at 81, the sound at closing, and
    // not the 20 in force when Save is pressed.
    testsupport::setPlain (processor, "wall", 20.0f);

    completion (1);

    EXPECT_EQ (contentOf (home.presetsFolder().getChildFile ("My Preset.vesper")), stateWhenClosed);
}

TEST_F (PresetSave, ClosingTheEditorThenCancellingWritesNothing)
{
    std::shared_ptr<juce::AlertWindow> dialog = PresetBar::createSaveDialog();
    auto completion = bar->makeSaveCompletion (dialog);
    dialog.reset();
    bar.reset();

    // Even without a bar to return to, a result of 0 must not be taken as a save.
    completion (0);

    EXPECT_TRUE (presetFileNames (home).isEmpty());
}

TEST_F (PresetSave, ASavedPresetLoadsBackFromTheMenu)
{
    testsupport::setPlain (processor, "wall", 33.3f);
    completeDialog (1, "Round Trip");
    // Moves the parameter away from the saved value, so the check below passes only if loading
    // really restores it.
    testsupport::setPlain (processor, "wall", 90.0f);

    const auto presets = PresetLibrary::listUserPresets();
    ASSERT_EQ (presets.size(), 1);
    // The first user preset ID stands for the first entry of the list passed along, here the one
    // preset just saved.
    bar->handleMenuResult (PresetBar::firstUserPresetId, presets);

    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("wall")->load(), 33.3f);
    EXPECT_EQ (bar->getPresetName(), "Round Trip");
}

namespace
{
/** How one cause of a failed save is brought about, in a child process of its own where it needs
    one: a user without write permission, a full disk of its own mount. */
struct SaveFailureCase
{
    const char* name;
    const char* typedName;
    size_t blockBytes; // 0: the processor's own block
    // Returns false when the cause could not be set up.
    bool (*prepare) (const TemporaryHome&);
    PresetLibrary::Saved expected;
    const char* told;
};

// Uses a processor of its own, as the failure tests have no fixture processor to take a state
// from.
juce::MemoryBlock stateWithWall (float wallValue)
{
    VesperProcessor source;
    testsupport::setPlain (source, "wall", wallValue);
    return testsupport::saveState (source);
}

// For cases where the name or the block size alone causes the refusal.
bool leaveTheFolder (const TemporaryHome&) { return true; }

bool putAFileWhereTheFolderGoes (const TemporaryHome& home)
{
    return home.presetsFolder().getParentDirectory().createDirectory() && home.presetsFolder().replaceWithText ("not a folder");
}

/** As a user who does not own the folder, or, run without root, with the folder read-only. */
bool takeAwayWritePermission (const TemporaryHome& home)
{
    if (! home.presetsFolder().createDirectory() || ::chmod (home.presetsFolder().getFullPathName().toRawUTF8(), 0555) != 0)
        return false;

    // Root ignores the mode bits, so it has to become an ordinary user. The group is changed
    // first, because after setuid the process may no longer change it. There is no way back, which
    // is why this runs in a child.
    return ::geteuid() != 0 || (::setgid (65534) == 0 && ::setuid (65534) == 0);
}

/** The folder on a disk of one page that a file fills, in a mount of this process alone. */
bool fillTheDisk (const TemporaryHome& home)
{
    const auto folder = home.presetsFolder().getFullPathName();

    // The order matters: the folder must exist to be mounted on, and the new namespace must be
    // made private before the tmpfs is mounted, or the mount could spread to the rest of the
    // system.
    if (! home.presetsFolder().createDirectory() || ::unshare (CLONE_NEWNS) != 0
        || ::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount ("tmpfs", folder.toRawUTF8(), "tmpfs", 0, "size=4k") != 0)
        return false;

    // saveInChild leaves this file name out of its list of leftovers.
    const auto fd = ::open (home.presetsFolder().getChildFile ("filler").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0644);
    const char page[4096] {};
    const auto filled = fd >= 0 && ::write (fd, page, sizeof (page)) > 0;
    return fd >= 0 && ::close (fd) == 0 && filled;
}

struct Told
{
    PresetLibrary::Saved saved;
    juce::String filesLeft, message;
};

/** What the save told, and the files it left in the folder, run in a child process after the
    case's preparation there. */
Told saveInChild (const SaveFailureCase& c, const TemporaryHome& home)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return {};

    // The child ends with _exit, so no destructors run there: its copy of the home would delete
    // the folder the parent still uses, and its copy of the virtual display would stop the shared
    // server.
    const auto pid = ::fork();

    if (pid == 0)
    {
        ::close (fds[0]);
        // Built before the preparation, while the child still has its rights and disk space.
        auto state = c.blockBytes == 0 ? stateWithWall (30.0f) : testsupport::stateBlockOfSize (c.blockBytes);
        // A failed preparation is reported as a successful save, which none of the cases expects,
        // so the test fails instead of passing without its cause.
        const auto saved = c.prepare (home) ? PresetLibrary::writeUserPreset (PresetLibrary::cleanPresetName (c.typedName), state)
                                            : PresetLibrary::Saved::yes;
        juce::String left;
        // Listed in the child because the tmpfs mount is visible only there. The check is needed
        // where a plain file stands in the folder's place.
        if (home.presetsFolder().isDirectory())
            for (const auto& file : home.presetsFolder().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
                if (file.getFileName() != "filler")
                    left << file.getFileName() << " ";
        // The first line is the result as a number, the second the leftover files, possibly blank,
        // and the rest the message.
        const auto told = juce::String ((int) saved) + "\n" + left + "\n" + PresetLibrary::describeFailure (saved, c.typedName);
        (void) ! ::write (fds[1], told.toRawUTF8(), told.getNumBytesAsUTF8());
        ::_exit (0);
    }

    ::close (fds[1]);
    // The parent's write end must be closed before this loop, since read reports the end only once
    // no process holds one open. Reading before waitpid also keeps a child with a long message
    // from blocking on a full pipe.
    juce::MemoryOutputStream told;
    char chunk[512];
    for (ssize_t got; (got = ::read (fds[0], chunk, sizeof (chunk))) > 0;)
        told.write (chunk, (size_t) got);
    ::close (fds[0]);
    ::waitpid (pid, nullptr, 0);

    // A child that died without writing gives empty strings here, and the empty message then fails
    // the test's check for the expected text.
    const auto lines = juce::StringArray::fromLines (told.toString());
    return { (PresetLibrary::Saved) lines[0].getIntValue(), lines[1], lines.joinIntoString ("\n", 2) };
}

// Not built on PresetSave: these cases call the library directly and open no dialog, so they need
// no screen.
class PresetSaveFailure : public testing::TestWithParam<SaveFailureCase>
{};

// Each refusal names its cause, and leaves no file behind.
TEST_P (PresetSaveFailure, NamesItsCause)
{
    if (GetParam().prepare == fillTheDisk && ::geteuid() != 0)
        GTEST_SKIP() << "a full disk of its own needs a mount, which needs root";

    TemporaryHome home;
    const auto told = saveInChild (GetParam(), home);

    EXPECT_EQ (told.saved, GetParam().expected);
    EXPECT_TRUE (told.message.contains (GetParam().told)) << told.message;
    EXPECT_EQ (told.filesLeft, "");
}

// " .." cleans to an empty name, and the large block is one byte over the limit. The case names
// double as test names, where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Causes, PresetSaveFailure,
    testing::Values (SaveFailureCase { "no_name", " ..", 0, leaveTheFolder, PresetLibrary::Saved::noName, "A name is needed" },
                     SaveFailureCase { "too_large", "Big", PresetLibrary::maxPresetBytes + 1, leaveTheFolder, PresetLibrary::Saved::tooLarge,
                                       "larger than a preset can hold (64 KB), so \"Big\" was not saved" },
                     SaveFailureCase { "folder_missing", "Lost", 0, putAFileWhereTheFolderGoes, PresetLibrary::Saved::folderMissing,
                                       "is missing and could not be made, so \"Lost\" was not saved" },
                     SaveFailureCase { "not_permitted", "Locked", 0, takeAwayWritePermission, PresetLibrary::Saved::notPermitted,
                                       "may not write to the presets folder" },
                     SaveFailureCase { "disk_full", "Full", 0, fillTheDisk, PresetLibrary::Saved::diskFull, "The disk is full: \"Full\" was not saved" }),
    [] (const auto& test) { return std::string (test.param.name); });
} // namespace
