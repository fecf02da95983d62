#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The standalone program's settings file, as JUCE's standalone holder keeps it, and the check it
    passes before JUCE reads it. JUCE's properties file hands the file to JUCE's XML reader, and the
    holder reads the audio setup back through it, so a hostile file would crash or hang the program
    at every start. */
namespace StandaloneSettings
{
/** The options JUCE's own standalone application gives its properties file: "Vesper" with the
    suffix ".settings", in ~/.config on Linux and in a "Vesper" folder of the user's application
    data elsewhere (macOS under "Application Support"), as XML. */
juce::PropertiesFile::Options options();

/** Moves the file aside (kept, renamed "<name>.broken", or "<name>.broken-2" and so on when
    that exists) when JUCE could not read it safely: not a regular file, larger than any
    settings file, or text that fails the XML guard, is no properties document, or holds a
    value that fails it as XML. Returns whether JUCE may now read what is at the file's place:
    false only when an unsafe file could not be moved. */
bool setAsideIfUnsafe (const juce::File& settingsFile);
} // namespace StandaloneSettings
