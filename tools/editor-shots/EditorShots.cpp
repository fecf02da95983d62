// Renders both cards of the editor to PNG files, so the editor can be looked at without a host:
//
//   editor-shots OUTPUT_FOLDER            front and GUTS cards at tone/wall 0/0, 72/45 and 100/100
//   editor-shots OUTPUT_FOLDER TONE WALL  both cards at that one setting
//
// Files are named front-TONE-WALL.png and guts-TONE-WALL.png.

#include "core/VesperProcessor.h"
#include "editor/VesperEditor.h"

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

    bool renderCards (const juce::File& folder, Setting setting)
    {
        VesperProcessor processor;

        // The photo develops for the macros it finds when it is first laid out.
        setPlainValue (processor, "tone", static_cast<float> (setting.tone));
        setPlainValue (processor, "wall", static_cast<float> (setting.wall));
        VesperEditor editor (processor);

        const auto suffix = juce::String (setting.tone) + "-" + juce::String (setting.wall) + ".png";
        const auto front = folder.getChildFile ("front-" + suffix);
        auto ok = writePng (editor.createComponentSnapshot (editor.getLocalBounds()), front);

        // As the card looks once the theme has eased to rest, about four seconds after the switch.
        editor.showFront (false);

        for (auto amount = -1.0f; editor.getFrontAmount() != amount;)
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

    return ok ? 0 : 1;
}
