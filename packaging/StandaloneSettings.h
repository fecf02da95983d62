#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The standalone program's settings file, as JUCE's standalone holder keeps it, and the check it
    passes before JUCE reads it. JUCE's properties file hands the file to JUCE's XML reader, and the
    holder reads the audio setup back through it, so a hostile file would crash or hang the program
    at every start: JUCE only ever reads a text the product wrote itself. */
namespace StandaloneSettings
{
/** The options JUCE's own standalone application gives its properties file: "Vesper" with the
    suffix ".settings", in ~/.config on Linux and in a "Vesper" folder of the user's application
    data elsewhere (macOS under "Application Support"), as XML. */
juce::PropertiesFile::Options options();

/** Reads the file with the product's outside XML reader and, when it holds a properties document,
    leaves at its place the text JUCE itself would write for those settings (the file is rewritten
    only when that differs). Anything else is moved aside (kept, renamed "<name>.broken", or
    "<name>.broken-2" and so on when that exists): not a regular file, larger than any settings
    file, text the reader refuses, no properties document, a value stored as XML that the reader
    refuses, or a stored plug-in state whose byte count JUCE's holder could not allocate safely. Returns whether JUCE may now read what is at the file's place: false only when an
    unsafe file could neither be rewritten nor moved. What an earlier rewrite killed outright left
    beside the file is removed first. */
bool setAsideIfUnsafe (const juce::File& settingsFile);
} // namespace StandaloneSettings
