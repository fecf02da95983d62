/*
 * Paints a preset bar into an image in memory and checks the result by the columns in which pixels
 * of a given colour turn up. The tests set the bar's public paint fields, call render() and
 * compare the columns of text and arrow with widths measured in the caption font, or with each
 * other. This works because the colours keep the parts apart: the text is made lime or
 * transparent, while the arrow is known by its red.
 */
#include "core/VesperProcessor.h"
#include "editor/EditorFonts.h"
#include "presets/PresetBar.h"
#include "presets/PresetLibrary.h"
#include "tests/presets/TemporaryHome.h"

#include <gtest/gtest.h>

namespace
{
/** Column range [first, last] holding pixels that satisfy the test; first > last when none do. */
template <typename PixelTest>
juce::Range<int> columnsWhere (const juce::Image& image, PixelTest&& test)
{
    int first = image.getWidth(), last = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (test (image.getPixelAt (x, y)))
            {
                first = juce::jmin (first, x);
                last = juce::jmax (last, x);
            }

    // The end is the last matching column itself, not the one after it. juce::Range lifts an end
    // below its start up to the start, so without a match the range is empty and sits at the image
    // width.
    return { first, last };
}

bool isArrow (juce::Colour c) { return c.getAlpha() > 0 && c.getRed() > c.getGreen() + 60; }
bool isLimeText (juce::Colour c) { return c.getAlpha() > 0 && c.getGreen() > c.getRed() + 60; }
bool isVisible (juce::Colour c) { return c.getAlpha() > 0; }

float measuredWidth (const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (captionFont (11.5f, true), text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}
} // namespace

class PresetBarPaint : public testing::Test
{
protected:
    // The literals 140 and 139 in the tests are this width and its last column.
    PresetBarPaint() { bar.setBounds (0, 0, 140, 20); }

    juce::Image render()
    {
        // The image starts out cleared, so alpha above zero means that the bar painted there.
        juce::Image image (juce::Image::ARGB, bar.getWidth(), bar.getHeight(), true);
        juce::Graphics g (image);
        bar.paintEntireComponent (g, false);
        return image;
    }

    TemporaryHome home;
    VesperProcessor processor;
    PresetBar bar { processor };
};

TEST_F (PresetBarPaint, AFreshBarShowsPresetsInCapitalsThenTheArrowAfterTheMeasuredWidth)
{
    bar.textColour = juce::Colours::lime;
    const auto image = render();

    const auto arrow = columnsWhere (image, isArrow);
    const auto text = columnsWhere (image, isLimeText);
    // With a measured width of 50, the arrow would have to run from 59 to 66, each within one
    // column.
    const auto expectedArrowStart = measuredWidth ("PRESETS") + 9.0f;

    EXPECT_NEAR (arrow.getStart(), expectedArrowStart, 1.0);
    EXPECT_NEAR (arrow.getEnd(), expectedArrowStart + 7.0f, 1.0);
    EXPECT_LE (text.getStart(), 1);
    EXPECT_LT (text.getEnd(), arrow.getStart());
    // Were both widths equal, the arrow's place could not show which spelling was measured.
    EXPECT_GT (measuredWidth ("PRESETS"), measuredWidth ("Presets")) << "capitals are what is measured";
}

TEST_F (PresetBarPaint, RightAlignedTextEndsAtTheArrowAndTheArrowAtTheEdge)
{
    bar.textColour = juce::Colours::lime;
    bar.alignRight = true;
    const auto image = render();

    const auto arrow = columnsWhere (image, isArrow);
    // The 16 is the 9 before the arrow plus its 7 columns: a width of 50 puts the text at 74.
    const auto expectedTextLeft = 140.0f - (measuredWidth ("PRESETS") + 16.0f);

    EXPECT_EQ (arrow.getEnd(), 139);
    EXPECT_NEAR (columnsWhere (image, isLimeText).getStart(),
                 expectedTextLeft, 1.5);
}

TEST_F (PresetBarPaint, ANameWiderThanTheBarStartsFourPixelsInWhenRightAligned)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    home.writePreset ("An Extremely Long Preset Name For A Bar.vesper", state);
    bar.handleMenuResult (PresetBar::firstUserPresetId, PresetLibrary::listUserPresets());
    ASSERT_GT (measuredWidth (bar.getPresetName().toUpperCase()), 140.0f - 20.0f);

    bar.textColour = juce::Colours::lime;
    bar.alignRight = true;
    const auto image = render();

    const auto text = columnsWhere (image, isLimeText);
    EXPECT_GE (text.getStart(), 4);
    EXPECT_LE (text.getStart(), 6);
    EXPECT_EQ (columnsWhere (image, isArrow).getEnd(), 139);
}

TEST_F (PresetBarPaint, TheHaloAppearsAbove001Only)
{
    bar.textColour = juce::Colours::transparentBlack;

    const auto visibleOutsideArrow = [this] (float halo) {
        bar.haloAlpha = halo;
        const auto image = render();
        const auto arrow = columnsWhere (image, isArrow);
        const auto visible = columnsWhere (image, isVisible);
        // The one column of slack allows for a faint arrow edge that is visible but not red enough
        // for isArrow.
        return visible.getStart() < arrow.getStart() - 1;
    };

    EXPECT_FALSE (visibleOutsideArrow (0.0f));
    EXPECT_FALSE (visibleOutsideArrow (0.01f));
    EXPECT_TRUE (visibleOutsideArrow (0.02f));
}
