/*
 * Gives the framework's widgets a paper-and-ink appearance. The constructor fills the colour table
 * that the framework's own drawing reads, while the overrides paint buttons, combo boxes and
 * rotary sliders directly and supply the fonts. A rotary slider is drawn in steps:
 * drawRotarySlider works out one centre, radius and angle, drawKnobTicks draws the scale, and then
 * either drawKnobImage or drawKnob paints the body from the same geometry. The only state from
 * outside is the images pointer, which may be null.
 */
#include "editor/TorvikKnobLAF.h"

#include "editor/EditorFonts.h"
#include "editor/Palette.h"

namespace KnobColours
{
// Alpha 0x66 is 40 percent. Apart from bodyLight, which also fills dialog text fields, the shadow,
// body, rim and pointer colours serve only the painted knob, not the picture.
const juce::Colour shadow { 0x66000000 };
const juce::Colour bodyLight { 0xfffcf6e6 };
const juce::Colour bodyMid { 0xffe8dfc9 };
const juce::Colour bodyDark { 0xffc7bda1 };
const juce::Colour rim { 0xff9c9179 };
const juce::Colour pointer { 0xfff6eeda };
const juce::Colour menuPaper { 0xfff5eede };
const juce::Colour tooltipPaper { 0xfff0e7d2 };
} // namespace KnobColours

TorvikKnobLAF::TorvikKnobLAF()
{
    using namespace Palette;

    setColour (juce::Slider::textBoxTextColourId, ink);
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, ink);
    // drawButtonBackground chooses its own fill, so changing the two button background colours
    // here does not alter what it paints; the two text colours do reach the button's label.
    setColour (juce::TextButton::buttonColourId, paper.darker (0.06f));
    setColour (juce::TextButton::textColourOffId, ink);
    setColour (juce::TextButton::buttonOnColourId, accent);
    setColour (juce::TextButton::textColourOnId, paper);
    setColour (juce::ComboBox::textColourId, ink);
    setColour (juce::PopupMenu::backgroundColourId, KnobColours::menuPaper);
    setColour (juce::PopupMenu::textColourId, ink);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent);
    setColour (juce::PopupMenu::highlightedTextColourId, KnobColours::menuPaper);
    // The menu's section headings ("Your Presets") would keep the framework's light text on our paper.
    setColour (juce::PopupMenu::headerTextColourId, inkMuted);
    setColour (juce::TooltipWindow::backgroundColourId, KnobColours::tooltipPaper);
    setColour (juce::TooltipWindow::textColourId, ink); // the slider value bubble's text
    // The value bubble is filled with the bubble's colours, not the tooltip's: without these its
    // ink text would sit on the framework's dark slate.
    setColour (juce::BubbleComponent::backgroundColourId, KnobColours::tooltipPaper);
    setColour (juce::BubbleComponent::outlineColourId, inkMuted);
    setDialogColours();
}

// Covers alert windows and the text fields inside them. The constructor calls it last, so each
// object of this class has these colours before a window can use it.
void TorvikKnobLAF::setDialogColours()
{
    using namespace Palette;

    setColour (juce::AlertWindow::backgroundColourId, paper);
    setColour (juce::AlertWindow::textColourId, ink);
    setColour (juce::AlertWindow::outlineColourId, accent);
    setColour (juce::TextEditor::backgroundColourId, KnobColours::bodyLight);
    setColour (juce::TextEditor::textColourId, ink);
    setColour (juce::TextEditor::highlightColourId, accent.withAlpha (0.3f));
    setColour (juce::TextEditor::highlightedTextColourId, ink);
    setColour (juce::TextEditor::outlineColourId, inkMuted);
    setColour (juce::TextEditor::focusedOutlineColourId, accent);
    setColour (juce::CaretComponent::caretColourId, ink);
    // A dialog's text field takes its outline from this colour when it is added.
    setColour (juce::ComboBox::outlineColourId, inkMuted);
}

void TorvikKnobLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    using namespace Palette;

    const auto bounds = button.getLocalBounds().toFloat();
    // The inset leaves room for the second outline, which is shifted by 0.7 and 0.8: its right
    // edge ends 0.5 inside the button and its bottom edge 0.4. The widths are held at 0 for a
    // button smaller than 2.4 pixels.
    const juce::Rectangle<float> r (bounds.getX() + 1.2f, bounds.getY() + 1.2f,
                                    juce::jmax (bounds.getWidth() - 2.4f, 0.0f),
                                    juce::jmax (bounds.getHeight() - 2.4f, 0.0f));
    const bool on = button.getToggleState();

    // A button that is on looks the same whether hovered or pressed; otherwise pressed wins over
    // hovered, each a darker shade of paper.
    if (on)
        g.setColour (accent);
    else
        g.setColour (paper.darker (shouldDrawButtonAsDown ? 0.1f : shouldDrawButtonAsHighlighted ? 0.06f
                                                                                                 : 0.02f));

    g.fillRect (r);

    const auto outline = on ? accent.darker (0.25f) : ink.withAlpha (0.6f);
    g.setColour (outline);
    g.drawRect (r, 1.3f);

    // withAlpha replaces the alpha instead of multiplying it, so this outline has 0.28 in both
    // states, whatever the first one had.
    g.setColour (outline.withAlpha (0.28f));
    g.drawRect (r.translated (0.7f, 0.8f), 0.9f);
}

juce::Font TorvikKnobLAF::getTextButtonFont (juce::TextButton&, int)
{
    return captionFont (11.0f, true);
}

juce::Font TorvikKnobLAF::getPopupMenuFont()
{
    return captionFont (13.5f, false);
}

void TorvikKnobLAF::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    using namespace Palette;

    // Three pixels less than the box, so that both outlines fit: the second starts at 2.2 and ends
    // at width - 0.8.
    const auto w = (float) juce::jmax (width - 3, 0), h = (float) juce::jmax (height - 3, 0);

    g.setColour (paper.darker (0.04f));
    g.fillRect (1.5f, 1.5f, w, h);

    g.setColour (accent.withAlpha (0.85f));
    g.drawRect (juce::Rectangle<float> (1.5f, 1.5f, w, h), 1.4f);
    g.setColour (accent.withAlpha (0.3f));
    g.drawRect (juce::Rectangle<float> (2.2f, 2.3f, w, h), 1.0f);

    const auto W = (float) width, midY = (float) height / 2.0f;
    juce::Path arrow;
    // The arrow is pinned to the right edge and ignores the button rectangle passed in. It points
    // down, 8 wide and 6 high: in a box 24 high it runs from y = 9.5 to its tip at 15.5.
    arrow.addTriangle (W - 18.0f, midY - 2.5f, W - 10.0f, midY - 2.5f, W - 14.0f, midY + 3.5f);
    g.setColour (accent);
    g.fillPath (arrow);
}

juce::Font TorvikKnobLAF::getAlertWindowTitleFont()
{
    return captionFont (15.0f, true);
}

juce::Font TorvikKnobLAF::getAlertWindowMessageFont()
{
    return captionFont (13.5f, false);
}

juce::Font TorvikKnobLAF::getAlertWindowFont()
{
    return captionFont (13.5f, false);
}

juce::Font TorvikKnobLAF::getComboBoxFont (juce::ComboBox&)
{
    return captionFont (12.0f, true);
}

juce::Font TorvikKnobLAF::getLabelFont (juce::Label& label)
{
    // Only the height of the label's own font counts; the rest comes from captionFont, so a bold
    // font set on a label is not shown bold.
    return captionFont (label.getFont().getHeight(), false);
}

void TorvikKnobLAF::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                      float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    const auto d = (float) juce::jmin (width, height);
    const auto diameter = juce::jmax (0.68f * d, 0.0f);
    // The margin of 0.16 on both sides of 0.68 adds up to 1, which centres the knob and leaves
    // space for the ticks. At 72 x 72 the radius is 24.48 and the ticks end 31.3 from the centre,
    // within the 36 available.
    const auto kx = (float) x + (float) width / 2.0f - d / 2.0f + 0.16f * d;
    const auto ky = (float) y + (float) height / 2.0f - d / 2.0f + 0.16f * d;
    const auto radius = diameter / 2.0f;
    const juce::Point<float> centre (kx + radius, ky + radius);
    // sliderPos runs from 0 to 1, and angles count clockwise from straight up, as the sine and
    // cosine in drawKnobTicks expect.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    if (diameter <= 0.0f)
        return; // zero-length ticks would still leave dots

    drawKnobTicks (g, centre, radius, rotaryStartAngle, rotaryEndAngle);

    if (images != nullptr && images->knob.isValid())
        drawKnobImage (g, images->knob, centre, radius, angle);
    else
        drawKnob (g, { kx, ky, diameter, diameter }, angle);
}

void TorvikKnobLAF::drawKnobTicks (juce::Graphics& g, juce::Point<float> centre, float radius,
                                   float startAngle, float endAngle)
{
    g.setColour (Palette::ink.withAlpha (0.4f));

    // Eleven ticks make ten equal steps, both ends included. Ticks 0, 5 and 10 are thicker and
    // mark the start, middle and end of the range.
    for (int i = 0; i <= 10; ++i)
    {
        const auto a = startAngle + (float) i * (endAngle - startAngle) / 10.0f;
        const auto sinA = std::sin (a), cosA = std::cos (a);
        g.drawLine (centre.x + 1.16f * radius * sinA, centre.y - 1.16f * radius * cosA,
                    centre.x + 1.28f * radius * sinA, centre.y - 1.28f * radius * cosA,
                    i % 5 == 0 ? 1.6f : 1.0f);
    }
}

void TorvikKnobLAF::drawKnobImage (juce::Graphics& g, const juce::Image& knob, juce::Point<float> centre,
                                   float radius, float angle)
{
    const auto imageWidth = (float) knob.getWidth(), imageHeight = (float) knob.getHeight();
    // The picture is made 2.2 radii wide, so its sides reach 1.1 radii from the centre, short of
    // the ticks that begin at 1.16. The height follows the same scale. The caller has checked that
    // the image is valid, so the width is not 0.
    const auto scale = 2.2f * radius / imageWidth;

    g.setOpacity (1.0f); // the ticks' alpha must not carry over to the picture

    // The order matters: the picture is scaled, then moved so that its middle lies on the centre,
    // and only then turned about that point. Turning it earlier would swing it away from the knob.
    g.drawImageTransformed (knob, juce::AffineTransform::scale (scale)
                                      .translated (centre.x - imageWidth * scale / 2.0f,
                                                   centre.y - imageHeight * scale / 2.0f)
                                      .rotated (angle, centre.x, centre.y));
}

void TorvikKnobLAF::drawKnob (juce::Graphics& g, juce::Rectangle<float> knob, float angle)
{
    const auto r = knob.getWidth() / 2.0f;
    const auto cx = knob.getCentreX(), cy = knob.getCentreY();

    juce::Path disc;
    disc.addEllipse (knob);
    // The shadow's size and offset are cut to whole pixels: a radius of 24.48 gives a blur of 8
    // and a drop of 3.
    juce::DropShadow (KnobColours::shadow, (int) (0.34f * r), { 0, (int) (0.14f * r) }).drawForPath (g, disc);

    // A radial gradient whose light centre lies up and to the left, as if lit from there.
    juce::ColourGradient body (KnobColours::bodyLight, cx - 0.45f * r, cy - 0.55f * r,
                               KnobColours::bodyDark, cx + 0.55f * r, cy + 0.7f * r, true);
    body.addColour (0.62, KnobColours::bodyMid);
    g.setGradientFill (body);
    g.fillEllipse (knob);

    g.setColour (KnobColours::rim.withAlpha (0.65f));
    g.drawEllipse (knob, 1.5f);

    // Inset by 0.16 r on each side, hence 0.32 r off the width.
    const auto innerWidth = juce::jmax (knob.getWidth() - 0.32f * r, 0.0f);
    g.setColour (juce::Colours::white.withAlpha (0.22f));
    g.drawEllipse (knob.getX() + 0.16f * r, knob.getY() + 0.16f * r, innerWidth, innerWidth, 1.0f);

    juce::ColourGradient highlight (juce::Colours::white.withAlpha (0.55f), cx - 0.34f * r, cy - 0.42f * r,
                                    juce::Colours::transparentWhite, cx - 0.34f * r, cy + 0.1f * r, true);
    g.setGradientFill (highlight);
    g.fillEllipse (cx - 0.7f * r, cy - 0.78f * r, 0.9f * r, 0.72f * r);

    // The pointer shapes are built around the origin and point straight up, so they must be turned
    // first and moved to the knob's centre second.
    const auto toKnob = juce::AffineTransform::rotation (angle).translated (cx, cy);

    juce::Path pointer;
    pointer.addRoundedRectangle (-0.1f * r, -0.94f * r, 0.2f * r, 0.64f * r, 0.06f * r);
    pointer.applyTransform (toKnob);
    g.setColour (KnobColours::pointer);
    g.fillPath (pointer);
    g.setColour (KnobColours::rim.withAlpha (0.5f));
    g.strokePath (pointer, juce::PathStrokeType (0.8f));

    juce::Path line;
    // The line lies inside the pointer, with 0.04 r to spare at both ends, and is painted after it
    // so that it stays visible.
    line.addRoundedRectangle (-0.028f * r, -0.9f * r, 0.056f * r, 0.56f * r, 0.02f * r);
    line.applyTransform (toKnob);
    g.setColour (Palette::ink);
    g.fillPath (line);
}
