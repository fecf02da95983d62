#include "editor/PaperDialog.h"

PaperDialog::PaperDialog (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon)
    : AlertWindow (title, message, icon)
{
    // Fields and buttons take their fonts and colours when they are added, so this comes first.
    setLookAndFeel (&look);
}

void PaperDialog::showWarning (const juce::String& title, const juce::String& message)
{
    auto dialog = std::make_unique<PaperDialog> (title, message, juce::MessageBoxIconType::WarningIcon);
    dialog->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    dialog.release()->enterModalState (true, nullptr, true);
}
