/*
 * Two function-local statics hold the process-wide setup, so the first call does the work and
 * later calls reuse it.
 */
#include "fuzz/FuzzSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <unistd.h>

namespace fuzzing
{
void initialiseJuce()
{
    // Lives for the whole run; the parameter tree's timer needs the message manager.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
}

juce::File useTemporaryHome()
{
    static const auto home = [] {
        // The process id keeps runs in parallel out of each other's files.
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("vesper-fuzz-" + juce::String ((int) getpid()));
        folder.createDirectory();
        // Paths looked up before this point still lead to the real home, so call this first.
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
        return folder;
    }();

    // These subfolders are not created here; a caller that writes there creates them.
    return home.getChildFile ("Torvik Audio").getChildFile ("Vesper");
}
} // namespace fuzzing
