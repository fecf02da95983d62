/*
 * Checks the drawing code of the knob, buttons, combo box, menu headings and captions by rendering
 * into images and reading pixels back. The helpers at the top do the rendering and reduce an image
 * to something simple to compare: whether it is blank, which columns hold ink, which colour is the
 * strongest. Drawing methods are called directly with chosen bounds and states, so no window is
 * needed. Knob positions are tested against proportions of the control's size, text by the
 * columns, rows or colours it shows.
 */
#include "editor/EditorFonts.h"
#include "editor/Palette.h"
#include "editor/TopTextLAF.h"

#include <gtest/gtest.h>

namespace
{
// Angles run clockwise from the top, so these are 216 and 504 degrees, the latter the same as 144:
// a sweep of 288 degrees from lower left to lower right with 360, straight up, at its middle.
constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
constexpr float endAngle = juce::MathConstants<float>::pi * 2.8f;

template <typename Draw>
juce::Image render (int width, int height, Draw&& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

// Walks the first image's area only, so callers pass two images of equal size.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** The first and last columns holding any ink. */
juce::Range<int> inkedColumns (const juce::Image& image)
{
    // Starting from the width and -1 lets the first inked pixel set both ends. The end is the last
    // inked column itself, so columns 20 to 25 give a length of 5. A blank image leaves -1 below
    // the start, which juce::Range raises to an empty range at the width.
    int first = image.getWidth(), last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                first = juce::jmin (first, x), last = juce::jmax (last, x);
    return { first, last };
}

/** The colour of the most opaque pixel: on a transparent image, the colour text was drawn in. */
juce::Colour strongestInk (const juce::Image& image)
{
    // Starts out fully transparent, so a blank image gives transparent black. Of equally opaque
    // pixels the first one found is kept.
    juce::Colour strongest;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > strongest.getAlpha())
                strongest = image.getPixelAt (x, y);
    return strongest;
}

void expectNearColour (juce::Colour actual, juce::Colour expected, int tolerance)
{
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toDisplayString (true);
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toDisplayString (true);
}

juce::Image renderKnob (TorvikKnobLAF& laf, juce::Rectangle<int> bounds, float position,
                        int imageWidth = 100, int imageHeight = 100)
{
    // The position is given directly as a proportion of the arc from 0 to 1, so the slider's own
    // value need not be set.
    juce::Slider slider;
    return render (imageWidth, imageHeight, [&] (juce::Graphics& g) {
        laf.drawRotarySlider (g, bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                              position, startAngle, endAngle, slider);
    });
}

// A point on the pointer's ink line of the knob of a square slider: radius 0.34 size about the centre.
juce::Point<int> pointerPixel (float angle, int size)
{
    // Takes a point 62 percent of the way from the centre to the knob's edge, with sine for x and
    // minus cosine for y because the angle starts at the top. For size 200 the distance is 42.16,
    // so 216 degrees gives (75, 134), at the lower left.
    const auto half = (float) size / 2.0f, radius = 0.62f * 0.34f * (float) size;
    return { juce::roundToInt (half + radius * std::sin (angle)), juce::roundToInt (half - radius * std::cos (angle)) };
}

bool isInk (juce::Colour c) { return c.getAlpha() == 255 && c.getBrightness() < 0.4f; }

// bodyAngle names a place the pointer must not be, where the light knob face has to show.
struct PointerCase
{
    float position;
    float inkAngle;
    float bodyAngle;
};

void PrintTo (const PointerCase& c, std::ostream* os) { *os << "p" << c.position; }

class KnobPointer : public testing::TestWithParam<PointerCase>
{};

TEST_P (KnobPointer, PointsAlongTheRotaryArc)
{
    TorvikKnobLAF laf;
    const auto image = renderKnob (laf, { 0, 0, 200, 200 }, GetParam().position, 200, 200);

    const auto ink = pointerPixel (GetParam().inkAngle, 200), body = pointerPixel (GetParam().bodyAngle, 200);
    EXPECT_TRUE (isInk (image.getPixelAt (ink.x, ink.y))) << image.getPixelAt (ink.x, ink.y).toDisplayString (true);
    EXPECT_GT (image.getPixelAt (body.x, body.y).getBrightness(), 0.7f);
}

INSTANTIATE_TEST_SUITE_P (TorvikKnobLAF, KnobPointer, testing::Values (PointerCase { 0.0f, startAngle, endAngle },                            // lower left
                                                                       PointerCase { 1.0f, endAngle, startAngle },                            // lower right
                                                                       PointerCase { 0.5f, juce::MathConstants<float>::twoPi, startAngle })); // straight up

struct KnobBoundsCase
{
    juce::Rectangle<int> bounds;
};

void PrintTo (const KnobBoundsCase& c, std::ostream* os) { *os << c.bounds.toString().replace (" ", "_"); }

class KnobDisc : public testing::TestWithParam<KnobBoundsCase>
{};

TEST_P (KnobDisc, IsCentredWithTwoThirdsOfTheShorterSide)
{
    TorvikKnobLAF laf;
    const auto bounds = GetParam().bounds;
    const auto image = renderKnob (laf, bounds, 0.5f, 220, 220);

    const auto d = (float) juce::jmin (bounds.getWidth(), bounds.getHeight());
    const auto centre = bounds.toFloat().getCentre();
    const auto row = juce::roundToInt (centre.y);

    // Only fully opaque pixels count, which leaves out softened edges. For bounds 10, 20, 200, 100
    // the shorter side is 100 and the centre x 110, so the disc should cover columns 76 to 143: a
    // width of 68, with the middle at (76 + 143 + 1) / 2 = 110.
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        if (image.getPixelAt (x, row).getAlpha() == 255)
            first = first < 0 ? x : first, last = x;

    EXPECT_NEAR ((float) (first + last + 1) / 2.0f, centre.x, 1.0f);
    EXPECT_NEAR ((float) (last + 1 - first), 0.68f * d, 2.0f);
}

INSTANTIATE_TEST_SUITE_P (TorvikKnobLAF, KnobDisc, testing::Values (KnobBoundsCase { { 0, 0, 100, 100 } }, KnobBoundsCase { { 10, 20, 200, 100 } }, KnobBoundsCase { { 30, 5, 60, 150 } }));

TEST (TorvikKnobLAF, ZeroSizedSliderDrawsNothing)
{
    TorvikKnobLAF laf;
    EXPECT_TRUE (isBlank (renderKnob (laf, { 20, 20, 0, 0 }, 0.3f, 40, 40)));
    // One zero side is enough: here the height is 40 and still nothing may be drawn.
    EXPECT_TRUE (isBlank (renderKnob (laf, { 20, 0, 0, 40 }, 1.0f, 40, 40)));
}

TEST (TorvikKnobLAF, KnobPictureReplacesTheDrawnKnobButNotTheTicks)
{
    EditorImages images;
    images.knob = juce::Image (juce::Image::ARGB, 64, 64, true);
    images.knob.clear (images.knob.getBounds(), juce::Colours::red);

    TorvikKnobLAF laf;
    // Only a pointer is handed over, so images is declared first and outlives the look and feel.
    laf.images = &images;
    const auto image = renderKnob (laf, { 0, 0, 100, 100 }, 0.0f);

    EXPECT_EQ (image.getPixelAt (50, 50), juce::Colours::red);
    const auto start = pointerPixel (startAngle, 100);
    EXPECT_EQ (image.getPixelAt (start.x, start.y), juce::Colours::red); // no pointer drawn over it
    // The knob's radius is 34, so the tick lies 41.5 above the centre, in row 8, and 1.28 r ends
    // in row 6.
    EXPECT_GT (image.getPixelAt (50, 8).getAlpha(), 0);                  // the top tick, at 1.22 r
    EXPECT_EQ (image.getPixelAt (50, 2).getAlpha(), 0);                  // nothing beyond 1.28 r
}

struct StageButtonCase
{
    const char* name;
    bool on, hovered, pressed;
    juce::Colour fill;
};

void PrintTo (const StageButtonCase& c, std::ostream* os) { *os << c.name; }

class StageButton : public testing::TestWithParam<StageButtonCase>
{};

TEST_P (StageButton, FillFollowsStateAndInsetLeavesTheEdge)
{
    const auto& c = GetParam();
    TorvikKnobLAF laf;
    juce::TextButton button;
    button.setSize (26, 20);
    button.setToggleState (c.on, juce::dontSendNotification);

    const auto image = render (26, 20, [&] (juce::Graphics& g) {
        // Green is passed as the suggested background and is in none of the expected fills, so a
        // button that used it would fail.
        laf.drawButtonBackground (g, button, juce::Colours::green, c.hovered, c.pressed);
    });

    EXPECT_EQ (image.getPixelAt (13, 10), c.fill);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (1, 10).getAlpha(), 0); // the outline, inside the inset edge
}

// Being on outranks hover and press, and press outranks hover: the last case has both set and
// expects the darker 0.1.
INSTANTIATE_TEST_SUITE_P (TorvikKnobLAF, StageButton, testing::Values (StageButtonCase { "on", true, false, false, Palette::accent }, StageButtonCase { "onHoveredPressed", true, true, true, Palette::accent }, StageButtonCase { "off", false, false, false, Palette::paper.darker (0.02f) }, StageButtonCase { "offHovered", false, true, false, Palette::paper.darker (0.06f) }, StageButtonCase { "offPressed", false, true, true, Palette::paper.darker (0.1f) }));

TEST (TorvikKnobLAF, ComboBoxArrowIsAccent)
{
    TorvikKnobLAF laf;
    juce::ComboBox box;
    const auto image = render (120, 24, [&] (juce::Graphics& g) { laf.drawComboBox (g, 120, 24, false, 0, 0, 0, 0, box); });

    EXPECT_EQ (image.getPixelAt (106, 11), Palette::accent);
    EXPECT_EQ (image.getPixelAt (40, 12), Palette::paper.darker (0.04f));
}

TEST (EditorFonts, CaptionFontHasARealFaceInBothWeights)
{
    const auto bold = captionFont (20.0f, true), plain = captionFont (20.0f, false);

    EXPECT_FLOAT_EQ (bold.getHeight(), 20.0f);
    EXPECT_TRUE (bold.isBold());
    EXPECT_FALSE (plain.isBold());
    EXPECT_TRUE (bold.getTypefacePtr()->getName().isNotEmpty());
    auto widthOf = [] (const juce::Font& font) {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, "MURK", 0.0f, 0.0f);
        return glyphs.getBoundingBox (0, -1, true).getWidth();
    };
    // Equal widths would suggest that one face is serving both weights.
    EXPECT_GT (widthOf (bold), widthOf (plain));
    EXPECT_LT (bold.getAscent(), bold.getHeight()); // real metrics, not the empty face's
}

TEST (TorvikKnobLAF, FontsComeFromTheCaptionFamily)
{
    TorvikKnobLAF laf;
    juce::Label label;
    // A bold label font makes the loss of weight below visible; a plain one would pass either way.
    label.setFont (captionFont (8.5f, true));
    const auto labelFont = laf.getLabelFont (label);

    EXPECT_FLOAT_EQ (labelFont.getHeight(), 8.5f);
    EXPECT_FALSE (labelFont.isBold()); // the label's own weight is not used
    EXPECT_EQ (labelFont.getTypefaceName(), captionFontFamily());

    juce::TextButton button;
    juce::ComboBox box;
    EXPECT_EQ (laf.getTextButtonFont (button, 20), captionFont (11.0f, true));
    EXPECT_EQ (laf.getPopupMenuFont(), captionFont (13.5f, false));
    EXPECT_EQ (laf.getComboBoxFont (box), captionFont (12.0f, true));
}

TEST (TorvikKnobLAF, MenuSectionHeadingsReadOnTheMenuPaper)
{
    TorvikKnobLAF laf;
    const auto background = laf.findColour (juce::PopupMenu::backgroundColourId);
    juce::Image image (juce::Image::ARGB, 160, 24, true);
    {
        juce::Graphics g (image);
        g.fillAll (background);
        laf.drawPopupMenuSectionHeader (g, image.getBounds(), "Your Presets");
    }

    // Ink is what is more than 0.3 darker than the paper, so a heading in a colour close to the
    // background would leave the count near zero.
    int inkPixels = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() < background.getBrightness() - 0.3f)
                ++inkPixels;

    EXPECT_GT (inkPixels, 20);
}

// --- Header buttons and captions ---------------------------------------------------------------

juce::Image renderHeaderButton (TopTextLAF& laf, bool on, bool hovered)
{
    juce::TextButton button ("FREEZE", {});
    button.setButtonText ("FREEZE");
    button.setSize (80, 20);
    button.setToggleState (on, juce::dontSendNotification);

    // Background first, then text, on the same image, so a background that was drawn would show up
    // around the letters.
    return render (80, 20, [&] (juce::Graphics& g) {
        laf.drawButtonBackground (g, button, juce::Colours::green, hovered, false);
        laf.drawButtonText (g, button, hovered, false);
    });
}

struct HeaderTextCase
{
    const char* name;
    bool on, hovered;
    juce::Colour expected;
};

void PrintTo (const HeaderTextCase& c, std::ostream* os) { *os << c.name; }

class HeaderButtonText : public testing::TestWithParam<HeaderTextCase>
{};

TEST_P (HeaderButtonText, ColourFollowsToggleThenHover)
{
    TopTextLAF laf;
    laf.textColour = juce::Colour (0xff00a000);
    laf.hoverColour = juce::Colour (0xff0000c0);

    const auto image = renderHeaderButton (laf, GetParam().on, GetParam().hovered);
    expectNearColour (strongestInk (image), GetParam().expected, 3);
}

INSTANTIATE_TEST_SUITE_P (TopTextLAF, HeaderButtonText, testing::Values (HeaderTextCase { "off", false, false, juce::Colour (0xff00a000) }, HeaderTextCase { "hovered", false, true, juce::Colour (0xff0000c0) }, HeaderTextCase { "on", true, false, Palette::accent }, HeaderTextCase { "onHovered", true, true, Palette::accent }));

TEST (TopTextLAF, HeaderButtonHasNoBackgroundAndHaloOnlyAboveThreshold)
{
    TopTextLAF laf;
    laf.textColour = juce::Colours::white;
    const auto plain = renderHeaderButton (laf, false, false);

    // Below the threshold the output has to be identical to the plain one, not merely close.
    laf.haloAlpha = 0.01f;
    EXPECT_TRUE (samePixels (renderHeaderButton (laf, false, false), plain));

    laf.haloAlpha = 0.7f;
    const auto haloed = renderHeaderButton (laf, false, false);
    EXPECT_FALSE (samePixels (haloed, plain));
    EXPECT_EQ (plain.getPixelAt (2, 2).getAlpha(), 0); // no background
    // The halo reaches one pixel further on both sides, which moves the first and last inked
    // columns outwards by one.
    EXPECT_EQ (inkedColumns (haloed).getStart(), inkedColumns (plain).getStart() - 1);
    EXPECT_EQ (inkedColumns (haloed).getEnd(), inkedColumns (plain).getEnd() + 1);
}

juce::Image renderTracked (const juce::String& text, float spacing, juce::Justification justification)
{
    // The area runs from x 20 to 180 with its middle at 100 and its centre line at y 15; the tests
    // below rely on these numbers.
    return render (200, 30, [&] (juce::Graphics& g) {
        drawTrackedText (g, text, { 20.0f, 0.0f, 160.0f, 30.0f }, 12.0f, true, juce::Colours::black,
                         justification, spacing);
    });
}

TEST (TrackedText, SpacingGoesBetweenGlyphsIncludingSpaces)
{
    const auto tight = inkedColumns (renderTracked ("A  B", 0.0f, juce::Justification::left));
    const auto spaced = inkedColumns (renderTracked ("A  B", 5.0f, juce::Justification::left));

    EXPECT_NEAR (tight.getStart(), 20, 1); // left-aligned at the area's x
    EXPECT_EQ (spaced.getStart(), tight.getStart());
    // Four glyphs, two of them spaces, have three gaps, and three times 5 px is 15.
    EXPECT_NEAR (spaced.getEnd() - tight.getEnd(), 15, 1); // three gaps before the B
}

TEST (TrackedText, JustificationPlacesTheSpacedWidth)
{
    const auto centredTight = inkedColumns (renderTracked ("MIX", 0.0f, juce::Justification::horizontallyCentred));
    const auto centredSpaced = inkedColumns (renderTracked ("MIX", 8.0f, juce::Justification::horizontallyCentred));
    const auto right = inkedColumns (renderTracked ("MIX", 8.0f, juce::Justification::right));

    // Start plus end is twice the middle, so centring on 100 gives about 200, whatever the
    // spacing.
    EXPECT_NEAR (centredTight.getStart() + centredTight.getEnd(), 200, 2);
    EXPECT_NEAR (centredSpaced.getStart() + centredSpaced.getEnd(), 200, 2);
    // Three glyphs have two gaps of 8 px.
    EXPECT_NEAR (centredSpaced.getLength() - centredTight.getLength(), 16, 1);
    // The ink ends at the area's edge of 180, with no spacing after the last glyph; a trailing 8
    // px would stop it near 171.
    EXPECT_NEAR (right.getEnd(), 179, 2);
    // Anything but centred or right means left.
    EXPECT_TRUE (samePixels (renderTracked ("MIX", 8.0f, juce::Justification::verticallyCentred),
                             renderTracked ("MIX", 8.0f, juce::Justification::left)));
}

TEST (TrackedText, OneGlyphIgnoresSpacingAndEmptyTextDrawsNothing)
{
    // A single glyph has no gap, so centring must not shift it by half a spacing either.
    EXPECT_TRUE (samePixels (renderTracked ("M", 0.0f, juce::Justification::horizontallyCentred),
                             renderTracked ("M", 9.0f, juce::Justification::horizontallyCentred)));
    EXPECT_TRUE (isBlank (renderTracked ({}, 3.0f, juce::Justification::horizontallyCentred)));
}

TEST (TrackedText, BaselineSitsBelowTheAreaCentre)
{
    const auto image = renderTracked ("I", 0.0f, juce::Justification::left);
    // Rows are scanned downwards, so the last match is the lowest. Rows covered about half or less
    // are not counted.
    int lowest = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 128)
                lowest = y;

    // 15 + 4.08 rounds to 19, so the lowest solid row is 18.
    EXPECT_EQ (lowest + 1, juce::roundToInt (15.0f + 0.34f * 12.0f)); // the I stands on the baseline
}

juce::Image renderCaption (float haloAlpha)
{
    return render (120, 20, [&] (juce::Graphics& g) {
        drawCaption (g, "DEPTH", { 10.0f, 3.0f, 100.0f, 13.0f }, juce::Colours::white, haloAlpha);
    });
}

TEST (Caption, HaloPassesOnlyAboveThreshold)
{
    const auto plain = renderCaption (0.0f);
    EXPECT_TRUE (samePixels (renderCaption (0.01f), plain));

    const auto haloed = renderCaption (0.7f);
    EXPECT_EQ (inkedColumns (haloed).getStart(), inkedColumns (plain).getStart() - 1);

    // The main text is drawn last, over its halo: white where the plain text is solid.
    const auto solid = [&] {
        // Finds the first fully opaque pixel of the plain caption. Without one the point would be
        // (0, 0), left of the text area, where the check for white would not pass.
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 120; ++x)
                if (plain.getPixelAt (x, y).getAlpha() == 255)
                    return juce::Point<int> (x, y);
        return juce::Point<int>();
    }();
    EXPECT_EQ (haloed.getPixelAt (solid.x, solid.y), juce::Colours::white);
}
} // namespace
