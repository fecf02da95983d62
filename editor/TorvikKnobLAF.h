#pragma once

#include "editor/EditorImages.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's look: paper-coloured knobs with a tick scale and a pointer, flat square buttons
    with a slightly misregistered second outline, and the palette and caption fonts throughout,
    the value bubbles and the preset dialogs included. */
class TorvikKnobLAF : public juce::LookAndFeel_V4
{
public:
    TorvikKnobLAF();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    juce::Font getPopupMenuFont() override;

    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** The editor's pictures; only `knob` is read. Not owned; null until the editor sets it. */
    EditorImages* images = nullptr;

private:
    void setDialogColours();
    void drawKnobTicks (juce::Graphics&, juce::Point<float> centre, float radius, float startAngle, float endAngle);
    void drawKnobImage (juce::Graphics&, const juce::Image&, juce::Point<float> centre, float radius, float angle);
    void drawKnob (juce::Graphics&, juce::Rectangle<float> knob, float angle);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TorvikKnobLAF)
};
