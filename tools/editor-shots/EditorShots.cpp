// Renders both cards of the editor to PNG files, so the editor can be looked at without a host:
//
//   editor-shots OUTPUT_FOLDER            front and GUTS cards at tone/wall 0/0, 72/45 and 100/100
//   editor-shots OUTPUT_FOLDER TONE WALL  both cards at that one setting
//
// Files are named front-TONE-WALL.png and guts-TONE-WALL.png. Beside them, at tone/wall 72/45,
// preset-menu.png shows the front card with the preset menu open and value-bubble.png with the
// value bubble of MURK, as while the knob is dragged. The menu needs a screen (xvfb-run will do).

#include "core/VesperProcessor.h"
#include "dsp/ChainMath.h"
#include "editor/VesperEditor.h"
#include "presets/PresetBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
struct Setting
{
    int tone;
    int wall;
};

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}

void setPlainValue (VesperProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** An editor whose photo has developed for the macros (it does when it is first laid out). */
std::unique_ptr<VesperEditor> makeEditor (VesperProcessor& processor, Setting setting)
{
    setPlainValue (processor, "tone", static_cast<float> (setting.tone));
    setPlainValue (processor, "wall", static_cast<float> (setting.wall));
    return std::make_unique<VesperEditor> (processor);
}

bool writeShot (VesperEditor& editor, const juce::File& file)
{
    const auto ok = writePng (editor.createComponentSnapshot (editor.getLocalBounds()), file);
    std::cout << (ok ? "wrote " : "could not write ") << file.getFullPathName() << "\n";
    return ok;
}

/** The preset menu opens inside the editor here, so one snapshot holds both; in a host it is a
    window of its own at the same place. Two user presets show the "Your Presets" section. */
bool renderPresetMenu (const juce::File& folder)
{
    // A menu places itself within a screen, even inside a parent component.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::cout << "no screen: the preset menu is left out (xvfb-run editor-shots ... renders it)\n";
        return true;
    }

    VesperProcessor processor;
    auto editor = makeEditor (processor, { 72, 45 });
    PresetBar* bar = nullptr;

    for (auto* child : editor->getChildren())
        if (auto* found = dynamic_cast<PresetBar*> (child))
            bar = found;

    if (bar == nullptr)
        return false;

    const juce::Array<juce::File> userPresets { juce::File ("/presets/Night Drive.vesper"),
                                                juce::File ("/presets/Slow Bloom.vesper") };
    auto menu = PresetBar::buildPresetMenu (userPresets);
    menu.setLookAndFeel (&editor->getLookAndFeel());
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (bar).withParentComponent (editor.get()));

    const auto ok = writeShot (*editor, folder.getChildFile ("preset-menu.png"));
    juce::PopupMenu::dismissAllActiveMenus();
    return ok;
}

bool renderValueBubble (const juce::File& folder)
{
    VesperProcessor processor;
    auto editor = makeEditor (processor, { 72, 45 });
    auto* knob = dynamic_cast<juce::Slider*> (editor->findChildWithID ("tone"));

    if (knob == nullptr)
        return false;

    const auto centre = knob->getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    knob->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre,
                                       juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f,
                                       0.0f, 0.0f, 0.0f, knob, knob, now, centre, now, 1, false));
    return writeShot (*editor, folder.getChildFile ("value-bubble.png"));
}

bool renderCards (const juce::File& folder, Setting setting)
{
    VesperProcessor processor;
    auto editorOwner = makeEditor (processor, setting);
    auto& editor = *editorOwner;

    const auto suffix = juce::String (setting.tone) + "-" + juce::String (setting.wall) + ".png";
    const auto front = folder.getChildFile ("front-" + suffix);
    auto ok = writePng (editor.createComponentSnapshot (editor.getLocalBounds()), front);

    // As the card looks once the theme has eased to rest, about four seconds after the switch.
    editor.showFront (false);

    for (auto amount = -1.0f; ! chainmath::exactlyEqual (editor.getFrontAmount(), amount);)
    {
        amount = editor.getFrontAmount();
        editor.timerCallback();
    }

    const auto guts = folder.getChildFile ("guts-" + suffix);
    ok = writePng (editor.createComponentSnapshot (editor.getLocalBounds()), guts) && ok;

    std::cout << (ok ? "wrote " : "could not write ") << front.getFullPathName() << " and "
              << guts.getFullPathName() << "\n";
    return ok;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 && argc != 4)
    {
        std::cerr << "usage: editor-shots OUTPUT_FOLDER [TONE WALL]\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);

    if (! folder.createDirectory())
    {
        std::cerr << "cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    std::vector<Setting> settings { { 0, 0 }, { 72, 45 }, { 100, 100 } };

    if (argc == 4)
        settings = { { juce::String (argv[2]).getIntValue(), juce::String (argv[3]).getIntValue() } };

    auto ok = true;

    for (const auto setting : settings)
        ok = renderCards (folder, setting) && ok;

    if (argc == 2)
        ok = renderPresetMenu (folder) && renderValueBubble (folder) && ok;

    return ok ? 0 : 1;
}
