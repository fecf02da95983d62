#pragma once

#include "editor/TorvikKnobLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace detail
{
/** Built before the window, so the window is made in the look from its first layout on. */
struct DialogLook
{
    TorvikKnobLAF look;
};
} // namespace detail

/** An alert window drawn in the editor's look: paper, ink, accent and the caption font. It owns
    that look, so it stays the same when it outlives the editor that opened it. */
class PaperDialog : private detail::DialogLook, public juce::AlertWindow
{
public:
    PaperDialog (const juce::String& title, const juce::String& message, juce::MessageBoxIconType);

    /** Shows a warning with one "OK" button (Return or Escape) that deletes itself when dismissed. */
    static void showWarning (const juce::String& title, const juce::String& message);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PaperDialog)
};
