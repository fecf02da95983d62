#include "presets/PresetLibrary.h"

#include "core/VesperProcessor.h"
#include "core/io/SafeFile.h"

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
    // A FIFO or a device could never be read as a preset; it is not offered.
    files.removeIf ([] (const juce::File& file) { return ! SafeFile::isRegularFile (file); });
    files.sort();

    if (files.size() > maxListedPresets)
        files.removeRange (maxListedPresets, files.size() - maxListedPresets);

    return files;
}

bool loadUserPreset (VesperProcessor& processor, const juce::File& presetFile)
{
    const auto block = SafeFile::readRegularFile (presetFile, maxPresetBytes);

    if (! block)
        return false;

    const auto size = static_cast<int> (block->getSize());

    // Only a block the processor accepts counts as loaded; anything else changes nothing.
    return processor.restoreState (block->getData(), size);
}

namespace
{
juce::String withoutControlCharacters (const juce::String& name)
{
    juce::String kept;

    for (auto p = name.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c >= 0x20 && (c < 0x7f || c >= 0xa0))
            kept += c;

    return kept;
}

/** The longest start of the name, cut between characters, that takes at most maxBytes of UTF-8. */
juce::String cutToBytes (const juce::String& name, size_t maxBytes)
{
    size_t bytes = 0;
    auto p = name.getCharPointer();

    for (; ! p.isEmpty(); ++p)
    {
        bytes += juce::CharPointer_UTF8::getBytesRequiredFor (*p);

        if (bytes > maxBytes)
            break;
    }

    return juce::String (name.getCharPointer(), p);
}
} // namespace

juce::String cleanPresetName (const juce::String& typedName)
{
    const auto visible = withoutControlCharacters (typedName.trim().removeCharacters (charactersNotInNames))
                             .trimCharactersAtStart (". ");
    const auto name = cutToBytes (visible, (size_t) maxPresetNameBytes);
    return name.containsNonWhitespaceChars() ? name : juce::String();
}

bool writeUserPreset (const juce::String& presetName, const juce::MemoryBlock& state)
{
    // A block past the size bound could never be loaded back, so it is not written at all.
    if (state.isEmpty() || state.getSize() > maxPresetBytes)
        return false;

    return SafeFile::replaceChecked (getPresetsFolder().getChildFile (presetName + presetExtension), state.getData(), state.getSize());
}
} // namespace PresetLibrary
