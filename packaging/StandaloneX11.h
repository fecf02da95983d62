#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the standalone window asks of the X server beyond what JUCE does. Linux only. */
namespace StandaloneX11
{
/** Tells the window manager that the window cannot be resized: its smallest and largest size
    are its size now. JUCE writes the window's size hints afresh, without these, whenever it
    moves or sizes the window, so this is called again after each such change. */
void fixWindowSize (juce::Component& window);

/** Runs keepSession once the connection to the X server is lost, then ends the program with
    status 1, as Xlib does. Xlib's handler for a lost connection cannot return to the program;
    this one replaces JUCE's, so it is installed after JUCE has opened the display. */
void keepSessionWhenTheDisplayGoes (void (*keepSession)());
} // namespace StandaloneX11
