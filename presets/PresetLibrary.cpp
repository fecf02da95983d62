#include "presets/PresetLibrary.h"

#include "core/VesperProcessor.h"

#include <limits>

namespace PresetLibrary
{
    namespace
    {
        const char* const presetExtension = ".vesper";
        const char* const charactersNotInNames = "/\\:*?\"<>|";
    } // namespace

    juce::File getPresetsFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile ("Torvik Audio")
                          .getChildFile ("Vesper")
                          .getChildFile ("Presets");
        folder.createDirectory();
        return folder;
    }

    juce::Array<juce::File> listUserPresets()
    {
        auto files = getPresetsFolder().findChildFiles (juce::File::findFiles, false,
                                                        juce::String ("*") + presetExtension);
        files.sort();

        if (files.size() > maxListedPresets)
            files.removeRange (maxListedPresets, files.size() - maxListedPresets);

        return files;
    }

    bool loadUserPreset (VesperProcessor& processor, const juce::File& presetFile)
    {
        if (presetFile.getSize() > std::numeric_limits<int>::max())
            return false;

        juce::MemoryBlock block;

        if (! presetFile.loadFileAsData (block))
            return false;

        const auto size = static_cast<int> (block.getSize());

        // Only a block the processor accepts counts as loaded; anything else changes nothing.
        if (VesperProcessor::readStateBlock (block.getData(), size) == nullptr)
            return false;

        processor.setStateInformation (block.getData(), size);
        return true;
    }

    juce::String cleanPresetName (const juce::String& typedName)
    {
        return typedName.trim().removeCharacters (charactersNotInNames);
    }

    bool writeUserPreset (const juce::String& presetName, const juce::MemoryBlock& state)
    {
        if (state.isEmpty())
            return false;

        const juce::TemporaryFile temporary (getPresetsFolder().getChildFile (presetName + presetExtension));

        {
            juce::FileOutputStream stream (temporary.getFile());

            if (! stream.openedOk() || ! stream.write (state.getData(), state.getSize()))
                return false;

            stream.flush();

            if (stream.getStatus().failed())
                return false;
        }

        return temporary.overwriteTargetFileWithTemporary();
    }
} // namespace PresetLibrary
