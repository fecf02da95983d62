#pragma once

#include <juce_core/juce_core.h>

/** The files a render writes before they replace their targets. Each is named
    ".vesper-render-PID-XXXXXXXX" after the process that makes it, and stays locked while that
    process runs, so that a later render can tell a leftover from a file still being written. */
namespace TemporaryFiles
{
/** Removes the temporary files when a signal that ends the process by default arrives, then lets
    that signal end the process as it would have, so the parent learns what ended it. A signal
    ignored when the program starts (as nohup and a background job leave them) stays ignored, one
    that a sanitizer's runtime has taken stays with it, and past a file size limit (ulimit -f) the
    write fails with EFBIG instead. Installed once, before any file is made. */
void removeOnSignals();

/** A temporary file, open for writing. */
struct Made
{
    juce::String name;
    int descriptor = -1; // -1 when it could not be made, with errno telling why
    int slot = -1;       // its entry in the table the signal handler removes
};

/** Makes a new temporary file in the folder, with the given permissions (before the umask). */
Made make (const juce::String& folder, int permissions);

/** Takes the file off the signal handler's table, once it is renamed or removed. */
void forget (int slot);

/** Removes the temporary files in the folder whose process has ended without removing them (a
    render killed outright) and returns their names; files of running renders, of other programs
    and anything but a regular file are left alone. */
juce::StringArray removeLeftovers (const juce::String& folder);
} // namespace TemporaryFiles
