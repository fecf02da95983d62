/*
 * Draws header buttons as bare text and holds two helpers that paint spaced-out captions. A
 * button's background call paints nothing; its text call lays down the halo first and then the
 * label, in a colour picked from the button's state. drawCaption keeps the same order of halo
 * before text, but goes through drawTrackedText, which places the glyphs one by one. Both halo
 * paths share the offsets and the cut-off in TopTextHalo.
 */
#include "editor/TopTextLAF.h"

#include "editor/EditorFonts.h"
#include "editor/Palette.h"

namespace TopTextHalo
{
constexpr float minimumAlpha = 0.01f;

// The four one-pixel offsets of the halo, in drawing order.
constexpr int offsets[4][2] = { { 0, 1 }, { 1, 0 }, { 0, -1 }, { -1, 0 } };
} // namespace TopTextHalo

void TopTextLAF::drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool)
{
}

void TopTextLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted, bool)
{
    const bool on = button.getToggleState();
    g.setFont (captionFont (11.5f, true));
    const auto& text = button.getButtonText();
    const auto r = button.getLocalBounds();

    if (haloAlpha > TopTextHalo::minimumAlpha)
    {
        g.setColour (juce::Colours::black.withAlpha (haloAlpha));
        for (const auto& offset : TopTextHalo::offsets)
            g.drawText (text, r.translated (offset[0], offset[1]), juce::Justification::centred, true);
    }

    // A button that is on keeps the accent colour even while hovered.
    g.setColour (on ? Palette::accent : shouldDrawButtonAsHighlighted ? hoverColour
                                                                      : textColour);
    g.drawText (text, r, juce::Justification::centred, true);
}

void drawTrackedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                      float fontHeight, bool bold, juce::Colour colour,
                      juce::Justification justification, float spacing)
{
    const auto font = captionFont (fontHeight, bold);

    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    const auto n = glyphs.getNumGlyphs();

    const auto naturalWidth = n > 0 ? glyphs.getBoundingBox (0, n, true).getWidth() : 0.0f;
    // n glyphs have n - 1 gaps: four glyphs at a spacing of 2.2 add 6.6 to the natural width.
    // Empty text gives 0 here, not a negative gap.
    const auto total = naturalWidth + (float) juce::jmax (n - 1, 0) * spacing;

    auto x = area.getX();
    if (justification.testFlags (juce::Justification::horizontallyCentred))
        x = area.getX() + area.getWidth() / 2.0f - total / 2.0f;
    else if (justification.testFlags (juce::Justification::right))
        x = area.getX() + area.getWidth() - total;

    // The baseline lies 0.34 of the font height below the middle: a 10-pixel font in a 12-pixel
    // area at y = 0 gives 6 + 3.4 = 9.4, drawn at 9.
    const auto baseline = area.getY() + area.getHeight() / 2.0f + 0.34f * fontHeight;

    g.setColour (colour);
    for (int i = 0; i < n; ++i)
    {
        const auto& glyph = glyphs.getGlyph (i);
        g.setFont (font);

        // Whitespace draws nothing but still moves x on. x itself stays unrounded, so rounding
        // errors do not add up along the line.
        if (! glyph.isWhitespace())
            g.drawSingleLineText (juce::String::charToString (glyph.getCharacter()),
                                  juce::roundToInt (x), juce::roundToInt (baseline), juce::Justification::left);

        x += glyph.getBounds().getWidth() + spacing;
    }
}

void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                  juce::Colour textColour, float haloAlpha)
{
    constexpr float height = 10.0f, spacing = 2.2f;

    if (haloAlpha > TopTextHalo::minimumAlpha)
    {
        const auto halo = juce::Colours::black.withAlpha (haloAlpha);
        for (const auto& offset : TopTextHalo::offsets)
            drawTrackedText (g, text, area.translated ((float) offset[0], (float) offset[1]), height, true, halo,
                             juce::Justification::horizontallyCentred, spacing);
    }

    drawTrackedText (g, text, area, height, true, textColour, juce::Justification::horizontallyCentred, spacing);
}
