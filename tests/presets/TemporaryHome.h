#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

#include <unistd.h>

/** A fresh home and config folder for one test, so the user's own presets are never touched.
    JUCE finds the application data folder through these variables each time it is asked. The
    process id keeps test programs that run at the same time apart. */
class TemporaryHome
{
public:
    /** The home is a folder of that name inside the temporary one, when a name is given. */
    explicit TemporaryHome (const juce::String& homeName = {})
        : home (homeName.isEmpty() ? folder : folder.getChildFile (homeName))
    {
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", configFolder().getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome() { folder.deleteRecursively(); }

    /** The folder the home is in (the home itself unless it was given a name), for what a test
        keeps beside it. */
    juce::File outside() const { return folder; }
    juce::File homeFolder() const { return home; }
    juce::File configFolder() const { return home.getChildFile (".config"); }
    juce::File productFolder() const { return configFolder().getChildFile ("Torvik Audio"); }
    juce::File presetsFolder() const { return productFolder().getChildFile ("Vesper").getChildFile ("Presets"); }

    juce::File writePreset (const juce::String& fileName, const juce::MemoryBlock& content) const
    {
        presetsFolder().createDirectory();
        auto file = presetsFolder().getChildFile (fileName);
        file.replaceWithData (content.getData(), content.getSize());
        return file;
    }

    juce::File writeEmptyPreset (const juce::String& fileName) const
    {
        presetsFolder().createDirectory();
        auto file = presetsFolder().getChildFile (fileName);
        file.create();
        return file;
    }

private:
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("vesper-home-" + juce::String (::getpid()), {}, false);
    const juce::File home;
};
