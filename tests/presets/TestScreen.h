#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Dialogs and menus need a screen to open on; VirtualDisplay.cpp starts one where Xvfb is
    installed. Tests that open them check first, so a missing Xvfb fails plainly, not in JUCE. */
inline bool hasScreen()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

constexpr const char* noScreenMessage = "no screen to open dialogs and menus on: install Xvfb (tools/deps.sh)";
