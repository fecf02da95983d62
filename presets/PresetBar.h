#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class VesperProcessor;

/** The strip in the editor's top row: the name of the preset last chosen or saved, and an arrow.
    Releasing the mouse on it opens the preset menu: the factory programs, the user's presets and
    the commands to save a preset and to show the presets folder. */
class PresetBar : public juce::Component
{
public:
    explicit PresetBar (VesperProcessor&);
    ~PresetBar() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Builds the menu from the folder as it is now and opens it; returns at once. */
    void showPresetMenu();

    /** Acts on a menu choice; userPresets is the list the menu was built from. */
    void handleMenuResult (int result, const juce::Array<juce::File>& userPresets);

    /** Opens the "Save Preset" dialog; returns at once. */
    void showSaveDialog();

    /** The save dialog's completion: result 1 saves under the typed name, anything else does nothing. */
    void saveNamedPreset (int result, juce::AlertWindow& dialog);

    /** What the dialog runs when it closes. It still writes the preset if this bar has gone by
        then (the editor was closed), with the sound as it was when the bar went. */
    std::function<void (int)> makeSaveCompletion (std::shared_ptr<juce::AlertWindow> dialog);

    /** The menu for the listed presets, in submenus of presetsPerSubmenu when there are more;
        when the folder holds more than are listed (found), an entry under them says how many are
        shown. */
    static juce::PopupMenu buildPresetMenu (const juce::Array<juce::File>& userPresets, int found = 0);
    static std::unique_ptr<juce::AlertWindow> createSaveDialog();

    const juce::String& getPresetName() const noexcept { return name; }

    static constexpr int firstUserPresetId = 1000;
    static constexpr int presetsPerSubmenu = 500;
    static constexpr int morePresetsId = 9000; // the entry that says how many are shown; never chosen
    static constexpr int savePresetId = 9001;
    static constexpr int revealFolderId = 9002;

    // Written by the editor, which repaints the bar after each change.
    juce::Colour textColour { 0xff6b6152 };
    float haloAlpha = 0.0f;  // a black outline behind the name; none at 0.01 or below
    bool alignRight = false; // name and arrow against the right edge

private:
    static void addUserPresets (juce::PopupMenu&, const juce::Array<juce::File>& userPresets);

    /** Applies the preset and shows its name; a preset that cannot be loaded is told. */
    void loadUserPreset (const juce::File&);
    void setPresetName (const juce::String&);

    VesperProcessor& processor;
    juce::String name { "Presets" };

    /** Filled when the bar goes while a save dialog is still open. */
    std::shared_ptr<juce::MemoryBlock> stateWhenClosed = std::make_shared<juce::MemoryBlock>();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};
