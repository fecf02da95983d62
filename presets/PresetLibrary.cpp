#include "presets/PresetLibrary.h"

#include "core/VesperProcessor.h"
#include "core/io/SafeFile.h"

#include <cerrno>
#include <cstring>

#if ! JUCE_WINDOWS
#include <dirent.h>
#endif

#if JUCE_LINUX || JUCE_BSD
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

static_assert (PresetLibrary::maxPresetBytes == VesperProcessor::maxStateFileBytes,
               "a preset is a state file: the processor saves what a preset load takes");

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

bool revealPresetsFolder()
{
    const auto folder = getPresetsFolder();
#if JUCE_LINUX || JUCE_BSD
    // JUCE's own reveal hands the path to /bin/sh inside a command line.
    std::string opener ("xdg-open");
    std::string path (folder.getFullPathName().toRawUTF8());
    char* arguments[] = { opener.data(), path.data(), nullptr };
    pid_t pid = 0;

    if (posix_spawnp (&pid, arguments[0], nullptr, nullptr, arguments, environ) != 0)
        return false;

    // The opener hands the folder on and ends; it is reaped away from the message thread.
    juce::Thread::launch ([pid] { waitpid (pid, nullptr, 0); });
    return true;
#else
    folder.revealToUser();
    return true;
#endif
}

namespace
{
#if JUCE_WINDOWS
juce::StringArray presetFileNames (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, juce::String ("*") + presetExtension))
        if (SafeFile::isRegularFile (file))
            names.add (file.getFileName());

    return names;
}
#else
/** The names of the folder's regular files (links followed) that end in the preset extension,
    read straight from the folder: the entry's type spares a look at each file but a link. */
juce::StringArray presetFileNames (const juce::File& folder)
{
    juce::StringArray names;
    const auto& path = folder.getFullPathName();
    auto* entries = opendir (path.toRawUTF8());

    if (entries == nullptr)
        return names;

    const auto extensionLength = std::strlen (presetExtension);

    while (const auto* entry = readdir (entries))
    {
        const auto length = std::strlen (entry->d_name);

        if (length < extensionLength || std::strcmp (entry->d_name + length - extensionLength, presetExtension) != 0)
            continue;

        const auto name = juce::String::fromUTF8 (entry->d_name, (int) length);

        // A FIFO or a device could never be read as a preset; it is not offered.
        if (entry->d_type == DT_REG || ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) && SafeFile::isRegularFile ((path + "/" + name).toRawUTF8())))
            names.add (name);
    }

    closedir (entries);
    return names;
}
#endif
} // namespace

juce::Array<juce::File> listUserPresets (int* found)
{
    const auto folder = getPresetsFolder();
    auto names = presetFileNames (folder);

    // JUCE's file order: names compared character by character, case-sensitively where the file
    // system is.
    names.sort (! juce::File::areFileNamesCaseSensitive());

    if (found != nullptr)
        *found = names.size();

    juce::Array<juce::File> files;
    files.ensureStorageAllocated (juce::jmin (names.size(), maxListedPresets));

    for (int i = 0; i < juce::jmin (names.size(), maxListedPresets); ++i)
        files.add (folder.getChildFile (names[i]));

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

Saved writeUserPreset (const juce::String& presetName, const juce::MemoryBlock& state)
{
    if (presetName.isEmpty())
        return Saved::noName;

    // A block past the size bound could never be loaded back, so it is not written at all.
    if (state.isEmpty() || state.getSize() > maxPresetBytes)
        return Saved::tooLarge;

    const auto folder = getPresetsFolder();

    if (! folder.isDirectory())
        return Saved::folderMissing;

    SafeFile::removeLeftovers (folder);

    switch (SafeFile::replaceChecked (folder.getChildFile (presetName + presetExtension), state.getData(), state.getSize()).error)
    {
        case 0: return Saved::yes;
        case ENOENT:
        case ENOTDIR: return Saved::folderMissing;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
        case EFBIG: return Saved::diskFull;
        case EACCES:
        case EPERM:
        case EROFS: return Saved::notPermitted;
        default: return Saved::failed;
    }
}

juce::String describeFailure (Saved saved, const juce::String& presetName)
{
    const auto quoted = "\"" + presetName + "\"";

    switch (saved)
    {
        case Saved::yes: return {};
        case Saved::noName: return "A name is needed: type one and save again.";
        case Saved::tooLarge: return "The sound is larger than a preset can hold (" + juce::String ((int) (maxPresetBytes / 1024)) + " KB), so " + quoted + " was not saved.";
        case Saved::folderMissing: return "The presets folder " + getPresetsFolder().getFullPathName() + " is missing and could not be made, so " + quoted + " was not saved.";
        case Saved::diskFull: return "The disk is full: " + quoted + " was not saved. Make room and save again.";
        case Saved::notPermitted: return "Vesper may not write to the presets folder " + getPresetsFolder().getFullPathName() + ", so " + quoted + " was not saved.";
        case Saved::failed: break;
    }

    return quoted + " could not be written to the presets folder.";
}
} // namespace PresetLibrary
