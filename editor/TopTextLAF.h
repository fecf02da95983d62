#pragma once

#include "editor/TorvikKnobLAF.h"

/** The header buttons' look: no background, only the text, with an optional dark halo that keeps
    light text readable on the dark front card. */
class TopTextLAF : public TorvikKnobLAF
{
public:
    TopTextLAF() = default;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Colour textColour { 0xff6b6152 };  // neither on nor hovered
    juce::Colour hoverColour { 0xff2c2620 }; // hovered and not on
    float haloAlpha = 0.0f;                  // no halo at 0.01 or below

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopTextLAF)
};

/** Draws one line of text glyph by glyph, `spacing` pixels apart, vertically centred in `area`.
    Only horizontallyCentred and right are read from `justification`; anything else is left. */
void drawTrackedText (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area,
                      float fontHeight, bool bold, juce::Colour colour,
                      juce::Justification justification, float spacing);

/** A front-card knob caption: tracked 10-pixel bold text, centred, over a four-way black halo
    when `haloAlpha` is above 0.01. */
void drawCaption (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area,
                  juce::Colour textColour, float haloAlpha);
