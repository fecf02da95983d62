#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VesperProcessor;

/** The user's preset files: one state block per ".vesper" file in a per-user folder that the
    plug-in and the standalone app share. The folder's content at the moment of asking is the
    library; nothing is cached. */
namespace PresetLibrary
{
/** The menu numbers user presets from 1000 to 8999, so no more than this many are listed. */
constexpr int maxListedPresets = 8000;

/** A state block is a few kilobytes; a preset file, or any file that should hold one, is read
    only up to this size, which leaves room for the elements a block may carry besides the
    parameters. */
constexpr size_t maxPresetBytes = 64 * 1024;

/** "Torvik Audio"/"Vesper"/"Presets" in the user's application data, created with its
    parents when missing (a failure shows up later as an empty listing or a failed save). */
juce::File getPresetsFolder();

/** Shows the presets folder in the desktop's file manager. On Linux the desktop's opener,
    xdg-open as found on PATH, is started with the folder's path as its one argument: no shell
    reads the path, so no character in it is taken for anything else. False when it could not be
    started. */
bool revealPresetsFolder();

/** The preset files of the folder in JUCE's file order, at most maxListedPresets of them;
    regular files only (no subfolders, FIFOs or devices). A preset being written is not among
    them: its temporary file has a name of another ending. When found is given, it receives how
    many there are in all. */
juce::Array<juce::File> listUserPresets (int* found = nullptr);

/** Applies the preset file to the processor. Returns false, and changes nothing, when the
    file is no regular file, is larger than any state block, cannot be read or holds no valid
    state block. */
bool loadUserPreset (VesperProcessor&, const juce::File& presetFile);

/** A preset's name is cut to at most this many bytes of UTF-8, which leaves its file name, and
    the temporary file written beside it, well inside every file system's limits. */
constexpr int maxPresetNameBytes = 128;

/** The typed text made a visible, safe file name: trimmed, then stripped of the characters that
    no file name may hold and of control characters, then of the full stops (which would hide the
    file) and spaces in front, then cut to maxPresetNameBytes. Trimming comes first, so white
    space that the removal leaves at the end stays. Empty when nothing but white space is left:
    a name is needed. */
juce::String cleanPresetName (const juce::String& typedName);

/** What became of a save. */
enum class Saved
{
    yes,
    noName,        // nothing was left of the name once cleaned
    tooLarge,      // no load would take the block back
    folderMissing, // the presets folder is not there and could not be made
    diskFull,
    notPermitted, // the folder, or the disk, may not be written
    failed        // anything else the system reported
};

/** Writes the block as the preset of that (already cleaned) name. A file of the same name
    is replaced whole, through a hidden temporary file beside it, so a failed write leaves the
    old preset intact; the leftovers of a save that never ended are removed first. A block
    larger than maxPresetBytes, which no load would take, is not written. */
Saved writeUserPreset (const juce::String& presetName, const juce::MemoryBlock& state);

/** Why the preset of that name was not saved, in a sentence for the user. */
juce::String describeFailure (Saved, const juce::String& presetName);
} // namespace PresetLibrary
