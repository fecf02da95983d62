/*
 * Draws the strip that shows the current preset's name and carries out what its menu and save
 * dialog offer. A released mouse button lists the preset files, builds a menu whose ids encode
 * positions in that list, and opens it without waiting; the chosen id comes back with the same
 * list and is turned into a load, a save or a view of the folder. Menu and dialog can both outlast
 * the bar, so their callbacks hold it through a safe pointer. For a save that outlives the bar, a
 * shared state block carries the sound from the destructor to the dialog's completion.
 */
#include "presets/PresetBar.h"

#include "core/VesperProcessor.h"
#include "editor/EditorFonts.h"
#include "editor/Palette.h"
#include "editor/PaperDialog.h"
#include "presets/PresetLibrary.h"

namespace
{
const char* const presetNameField = "name";
constexpr int saveDialogSaveResult = 1;

/** Menu ids 1000 to 8999 are user presets; the test is one unsigned comparison. */
bool isUserPresetId (int result)
{
    // An id below the range wraps round to a huge number, so one comparison tests both ends: 999
    // becomes 4294967295 and fails, 1000 becomes 0 and 8999 becomes 7999, which pass, and 9000
    // becomes 8000 and fails.
    return static_cast<unsigned int> (result) - static_cast<unsigned int> (PresetBar::firstUserPresetId)
           < static_cast<unsigned int> (PresetLibrary::maxListedPresets);
}

const char* const presetNotSavedTitle = "Preset Not Saved";

/** Writes the state as the preset of the typed name, cleaned. Returns the name it was saved
    under, or nothing when no usable name was left or the write failed; the user is told why. */
juce::String savePresetAs (const juce::String& typedName, const juce::MemoryBlock& state)
{
    // Typing "../Pad" leaves "Pad". A text that cleans to nothing is still passed on: the writer
    // answers noName, and the warning below tells the user.
    auto presetName = PresetLibrary::cleanPresetName (typedName);
    const auto saved = PresetLibrary::writeUserPreset (presetName, state);

    if (saved == PresetLibrary::Saved::yes)
        return presetName;

    PaperDialog::showWarning (presetNotSavedTitle, PresetLibrary::describeFailure (saved, presetName));
    return {};
}

void tellPresetNotLoaded (const juce::File& presetFile)
{
    PaperDialog::showWarning ("Preset Not Loaded", "Vesper could not load \"" + presetFile.getFileNameWithoutExtension()
                                                       + "\": the file is gone, unreadable or holds no preset.");
}
} // namespace

PresetBar::PresetBar (VesperProcessor& processorToUse)
    : processor (processorToUse)
{
}

PresetBar::~PresetBar()
{
    // The bar holds one reference itself and every save completion copies another, so a count
    // above one means a dialog may still ask for a save. This is the last moment the bar can reach
    // the processor for it; the block filled here is the one the completion writes.
    if (stateWhenClosed.use_count() > 1)
        processor.getStateInformation (*stateWhenClosed);
}

void PresetBar::mouseUp (const juce::MouseEvent&)
{
    showPresetMenu();
}

void PresetBar::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto font = captionFont (11.5f, true);
    g.setFont (font);

    const auto text = name.toUpperCase();

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    const auto measuredWidth = glyphs.getNumGlyphs() > 0 ? glyphs.getBoundingBox (0, -1, true).getWidth() : 0.0f;

    // The arrow starts 9 past the text and is 7 wide, so 16 are needed beside the name; holding
    // back 20 keeps the arrow inside the strip however long the name is.
    const auto shownWidth = juce::jmin (measuredWidth, bounds.getWidth() - 20.0f);
    // On the right, a name 80 wide in a strip 200 wide starts at 104, and its arrow runs from 193
    // to 200, flush with the edge. The 16 here must stay the sum of the arrow's gap and width
    // below.
    const auto textLeft = alignRight ? bounds.getRight() - (shownWidth + 16.0f) : bounds.getX();
    const juce::Rectangle<float> textBox (textLeft, bounds.getY(), juce::jmax (0.0f, bounds.getRight() - textLeft),
                                          bounds.getHeight());

    if (haloAlpha > 0.01f)
    {
        // The outline is four copies of the name, each one unit off to a side, drawn first so that
        // the name itself covers their middle.
        g.setColour (juce::Colours::black.withAlpha (haloAlpha));

        for (const auto offset : { juce::Point<float> (0.0f, 1.0f), juce::Point<float> (1.0f, 0.0f),
                                   juce::Point<float> (0.0f, -1.0f), juce::Point<float> (-1.0f, 0.0f) })
            g.drawText (text, textBox + offset, juce::Justification::centredLeft, true);
    }

    g.setColour (textColour);
    g.drawText (text, textBox, juce::Justification::centredLeft, true);

    const auto arrowX = textLeft + shownWidth + 9.0f;
    const auto centreY = bounds.getY() + bounds.getHeight() * 0.5f;
    juce::Path arrow;
    arrow.addTriangle (arrowX, centreY - 2.6f, arrowX + 7.0f, centreY - 2.6f, arrowX + 3.5f, centreY + 3.0f);
    g.setColour (Palette::accent);
    g.fillPath (arrow);
}

/** A menu window lays out every item as it opens, which takes a noticeable moment for thousands:
    a long list goes into submenus, each named after its first and last preset and laid out only
    when it opens. */
void PresetBar::addUserPresets (juce::PopupMenu& menu, const juce::Array<juce::File>& userPresets)
{
    const auto nameOf = [&userPresets] (int index) { return userPresets.getReference (index).getFileNameWithoutExtension(); };

    if (userPresets.size() <= presetsPerSubmenu)
    {
        for (int j = 0; j < userPresets.size(); ++j)
            menu.addItem (firstUserPresetId + j, nameOf (j));

        return;
    }

    // 1200 presets make submenus of 0 to 499, 500 to 999 and 1000 to 1199. Ids run on across them,
    // so an id less firstUserPresetId is the position in the whole list, whichever submenu it was
    // chosen from.
    for (int first = 0; first < userPresets.size(); first += presetsPerSubmenu)
    {
        const auto last = juce::jmin (first + presetsPerSubmenu, userPresets.size()) - 1;
        juce::PopupMenu part;

        for (int j = first; j <= last; ++j)
            part.addItem (firstUserPresetId + j, nameOf (j));

        menu.addSubMenu (nameOf (first) + juce::String::charToString (0x2013) + nameOf (last), part);
    }
}

juce::PopupMenu PresetBar::buildPresetMenu (const juce::Array<juce::File>& userPresets, int found)
{
    juce::PopupMenu menu;
    const auto& programs = getFactoryPrograms();

    // Ids start at 1 because JUCE reports 0 for a menu closed without a choice. They must stay
    // below firstUserPresetId, as handleMenuResult tests for factory programs first.
    for (size_t i = 0; i < programs.size(); ++i)
        menu.addItem (static_cast<int> (i) + 1, programs[i].name);

    if (! userPresets.isEmpty())
    {
        menu.addSeparator();
        menu.addSectionHeader ("Your Presets");

        addUserPresets (menu, userPresets);

        if (found > userPresets.size())
            menu.addItem (morePresetsId, juce::String (userPresets.size()) + " of " + juce::String (found) + " shown", false);
    }

    menu.addSeparator();
    menu.addItem (savePresetId, "Save Preset...");
    menu.addItem (revealFolderId, "Reveal Presets Folder");
    return menu;
}

void PresetBar::showPresetMenu()
{
    int found = 0;
    const auto userPresets = PresetLibrary::listUserPresets (&found);
    auto menu = buildPresetMenu (userPresets, found);
    menu.setLookAndFeel (&getLookAndFeel());

    // The list is copied into the callback, so the id is looked up in the files the menu showed
    // even if the folder has changed since.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [bar = juce::Component::SafePointer<PresetBar> (this), userPresets] (int result) {
        if (bar != nullptr)
            bar->handleMenuResult (result, userPresets);
    });
}

void PresetBar::handleMenuResult (int result, const juce::Array<juce::File>& userPresets)
{
    const auto& programs = getFactoryPrograms();

    if (result <= 0)
        return;

    if (result <= static_cast<int> (programs.size()))
    {
        processor.loadFactoryProgram (result - 1);
        setPresetName (programs[static_cast<size_t> (result - 1)].name);
    }
    else if (isUserPresetId (result))
    {
        const auto index = result - firstUserPresetId;

        // The id range covers 8000 presets whatever the list holds: with three files, id 1003
        // gives index 3 and is ignored.
        if (index < userPresets.size())
            loadUserPreset (userPresets.getReference (index));
    }
    else if (result == savePresetId)
    {
        showSaveDialog();
    }
    else if (result == revealFolderId)
    {
        if (! PresetLibrary::revealPresetsFolder())
            PaperDialog::showWarning ("Folder Not Shown", "Vesper could not start xdg-open to show the presets folder: "
                                                              + PresetLibrary::getPresetsFolder().getFullPathName());
    }
}

void PresetBar::loadUserPreset (const juce::File& presetFile)
{
    if (PresetLibrary::loadUserPreset (processor, presetFile))
        setPresetName (presetFile.getFileNameWithoutExtension());
    else
        tellPresetNotLoaded (presetFile);
}

std::unique_ptr<juce::AlertWindow> PresetBar::createSaveDialog()
{
    auto dialog = std::make_unique<PaperDialog> ("Save Preset", "Name your preset:", juce::MessageBoxIconType::NoIcon);
    dialog->addTextEditor (presetNameField, "My Preset", {}, false);
    dialog->addButton ("Save", saveDialogSaveResult, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return dialog;
}

void PresetBar::showSaveDialog()
{
    std::shared_ptr<juce::AlertWindow> dialog = createSaveDialog();
    // The dialog is kept alive by the completion's shared pointer after this method returns; the
    // final false tells JUCE not to delete it as well.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create (makeSaveCompletion (dialog)), false);

    // The name field takes the keys with its text selected, so typing replaces "My Preset"; Return
    // still reaches the Save button's shortcut.
    if (auto* nameField = dialog->getTextEditor (presetNameField))
        nameField->grabKeyboardFocus();
}

std::function<void (int)> PresetBar::makeSaveCompletion (std::shared_ptr<juce::AlertWindow> dialog)
{
    return [bar = juce::Component::SafePointer<PresetBar> (this), state = stateWhenClosed, dialog] (int result) mutable {
        if (bar != nullptr)
        {
            bar->saveNamedPreset (result, *dialog);
        }
        else if (result == saveDialogSaveResult)
        {
            // The bar has gone, and its destructor has filled the state. There is no name left to
            // update, so the returned one is dropped.
            savePresetAs (dialog->getTextEditorContents (presetNameField), *state);
        }

        // The completion owns the dialog that holds it in its modal state; letting go here ends
        // that hold as soon as the answer has been read.
        dialog.reset();
    };
}

void PresetBar::saveNamedPreset (int result, juce::AlertWindow& dialog)
{
    if (result != saveDialogSaveResult)
        return;

    juce::MemoryBlock state;
    // The sound is taken when Save is pressed, not when the dialog opened, so changes made in
    // between are saved too.
    processor.getStateInformation (state);

    const auto savedName = savePresetAs (dialog.getTextEditorContents (presetNameField), state);

    // An empty name means the save failed and the user has been told; the strip keeps the name it
    // had.
    if (savedName.isNotEmpty())
        setPresetName (savedName);
}

void PresetBar::setPresetName (const juce::String& newName)
{
    name = newName;
    repaint();
}
