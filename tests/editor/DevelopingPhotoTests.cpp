/*
 * Checks the photo's grade, softening and display by comparing pixels with slower reference
 * versions. The free functions come first: gradePhoto is held to a float formula worked out per
 * pixel, and developPhoto to the same result reached with the framework's own rescaling and
 * drawing. The card is then tested on a real processor, where the tests set macros and call
 * layout, timerCallback and paint by hand, so no timer has to fire. A last set paints the card
 * without a photo and measures the overlays alone.
 */
#include "editor/DevelopingPhoto.h"

#include "core/VesperProcessor.h"
#include "support/ProcessorHelpers.h"

#include <gtest/gtest.h>

namespace
{
/** The grade as written for one pixel, through the framework's colour conversions. */
juce::Colour referenceGrade (juce::Colour in, float tone, float wall)
{
    const auto r = in.getFloatRed(), g = in.getFloatGreen(), b = in.getFloatBlue();
    // Tone raises contrast about mid grey, then pushes red up and green and blue down. At tone 1 a
    // mid grey of 0.5 stays 0.5 through the contrast of 1.45, then becomes 0.79 red, 0.42 green
    // and 0.25 blue.
    const auto c = 1.0f + 0.45f * tone;
    const auto r1 = ((r - 0.5f) * c + 0.5f) * (1.0f + 0.5f * tone) + 0.04f * tone;
    const auto g1 = ((g - 0.5f) * c + 0.5f) * (1.0f - 0.16f * tone);
    const auto b1 = ((b - 0.5f) * c + 0.5f) * (1.0f - 0.5f * tone);
    const auto k = 0.28f * wall, f = 0.24f * wall;
    // The luma is already scaled by k, so adding it to (1 - k) of a channel is a mix towards grey.
    // At wall 1 and tone 0, black has no luma and the fade alone lifts it to 0.22, 0.21 and 0.19.
    const auto l = (0.3f * r1 + 0.59f * g1 + 0.11f * b1) * k;
    const auto clamp = [] (float v) { return juce::jlimit (0.0f, 1.0f, v); };

    return juce::Colour::fromFloatRGBA (clamp (((1.0f - k) * r1 + l) * (1.0f - f) + 0.92f * f),
                                        clamp (((1.0f - k) * g1 + l) * (1.0f - f) + 0.88f * f),
                                        clamp (((1.0f - k) * b1 + l) * (1.0f - f) + 0.80f * f), 1.0f);
}

/** Every red and green level, with blue running against them. */
juce::Image everyLevel()
{
    juce::Image image (juce::Image::ARGB, 256, 256, true);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) x, (juce::uint8) y, (juce::uint8) ((x * 7 + y * 3) & 255)));
    return image;
}

struct GradeCase
{
    float tone, wall;
};

void PrintTo (const GradeCase& c, std::ostream* os) { *os << "tone" << c.tone << "_wall" << c.wall; }

class PhotoGrade : public testing::TestWithParam<GradeCase>
{};

TEST_P (PhotoGrade, MatchesTheDarkroomFormulaOnEveryLevel)
{
    const auto [tone, wall] = GetParam();
    const auto source = everyLevel();
    juce::Image graded (juce::Image::ARGB, 256, 256, false);
    gradePhoto (source, graded, tone, wall);

    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ (graded.getPixelAt (x, y), referenceGrade (source.getPixelAt (x, y), tone, wall)) << x << ", " << y;
}

INSTANTIATE_TEST_SUITE_P (DevelopingPhoto, PhotoGrade, testing::Values (GradeCase { 0.0f, 0.0f }, GradeCase { 1.0f, 0.0f }, GradeCase { 0.0f, 1.0f }, GradeCase { 0.72f, 0.45f }, GradeCase { 1.0f, 1.0f }));

TEST (DevelopingPhoto, GradeIsTheIdentityWithBothMacrosDown)
{
    const auto source = everyLevel();
    // A plain assignment would share the pixels with source, and the comparison below would then
    // hold whatever the grade did.
    auto graded = source.createCopy();
    gradePhoto (graded, graded, 0.0f, 0.0f); // in place

    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            ASSERT_EQ (graded.getPixelAt (x, y), source.getPixelAt (x, y));
}

TEST (DevelopingPhoto, GradeReadsTranslucentPixelsUnpremultipliedAndMakesThemOpaque)
{
    juce::Image image (juce::Image::ARGB, 1, 1, true);
    image.setPixelAt (0, 0, juce::Colour ((juce::uint8) 200, 100, 50, (juce::uint8) 128));
    // ARGB images store premultiplied bytes, so the colour set above can come back rounded. The
    // reference takes what can be read back, and must take it before the in-place grade overwrites
    // it.
    const auto in = image.getPixelAt (0, 0);
    gradePhoto (image, image, 0.5f, 0.5f);

    EXPECT_EQ (image.getPixelAt (0, 0), referenceGrade (in, 0.5f, 0.5f));
}

// Compares stored bytes row by row, because rows may be padded and the padding need not match.
// Bounds and format are checked first, as the byte count is worked out from the first image alone.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return false;

    return true;
}

/** Developing with the framework drawing the softening, its own rescales and the soft copy laid
    on twice: the oracle for the card's faster path. */
juce::Image developedByDrawing (const juce::Image& photo, int width, int height, float tone, float wall)
{
    auto work = scalePhoto (photo, width, height);
    gradePhoto (work, work, tone, wall);

    if (wall > 0.03f)
    {
        // Shrinking and enlarging again is what blurs. At wall 0.5 the divisor is 6.5, so 736
        // becomes 113; at wall 1 it is 12, giving 61. The floor of 2 keeps a small photo from
        // shrinking to nothing.
        const auto shrink = 1.0f + 11.0f * wall;
        const auto small = work.rescaled (juce::jmax ((int) ((float) work.getWidth() / shrink), 2),
                                          juce::jmax ((int) ((float) work.getHeight() / shrink), 2),
                                          juce::Graphics::highResamplingQuality);
        const auto soft = small.rescaled (work.getWidth(), work.getHeight(), juce::Graphics::highResamplingQuality);

        juce::Graphics g (work);
        // At wall 0.5 the two passes have opacities of 0.65 and 0.15, which leave 0.35 times 0.85,
        // about 0.30, of the sharp picture showing.
        g.setOpacity (juce::jlimit (0.0f, 1.0f, 0.6f * wall + 0.35f));
        g.drawImageAt (soft, 0, 0);
        g.setOpacity (0.3f * wall);
        g.drawImageAt (soft, 0, 0);
    }

    return work;
}

class DevelopedPhoto : public testing::TestWithParam<GradeCase>
{};

TEST_P (DevelopedPhoto, MatchesTheFrameworksDrawingPixelForPixel)
{
    static const auto photo = loadEditorImages().photo;
    const auto [tone, wall] = GetParam();

    EXPECT_TRUE (samePixels (developPhoto (photo, 736, 736, tone, wall), developedByDrawing (photo, 736, 736, tone, wall)));

    const auto fallback = makePhotoFallback();
    EXPECT_TRUE (samePixels (developPhoto (fallback, 380, 280, tone, wall), developedByDrawing (fallback, 380, 280, tone, wall)));
}

INSTANTIATE_TEST_SUITE_P (DevelopingPhoto, DevelopedPhoto, testing::Values (GradeCase { 0.6f, 0.45f }, GradeCase { 0.3f, 0.031f }, GradeCase { 0.0f, 0.5f }, GradeCase { 0.72f, 0.2f }, GradeCase { 1.0f, 1.0f }));

TEST (DevelopingPhoto, SofteningStartsJustAboveThreePercentWall)
{
    const auto photo = makePhotoFallback();
    auto gradedOnly = photo.rescaled (380, 280, juce::Graphics::highResamplingQuality).convertedToFormat (juce::Image::ARGB);
    gradePhoto (gradedOnly, gradedOnly, 0.3f, 0.03f);

    EXPECT_TRUE (samePixels (developPhoto (photo, 380, 280, 0.3f, 0.03f), gradedOnly));
    EXPECT_FALSE (samePixels (developPhoto (photo, 380, 280, 0.3f, 0.031f), gradedOnly));
}

TEST (DevelopingPhoto, DevelopingIsRepeatableAndLeavesThePhotoAlone)
{
    const auto photo = loadEditorImages().photo;
    const auto before = photo.createCopy();
    const auto small = makePhotoFallback();

    // The real photograph is opaque RGB; the fallback is as large as the area it is developed for.
    EXPECT_TRUE (samePixels (developPhoto (photo, 736, 736, 0.3f, 0.6f), developPhoto (photo, 736, 736, 0.3f, 0.6f)));
    // With no scaling to do, code that worked on the photo's own pixels would grade the original;
    // the next check, against a freshly made picture, would catch that.
    EXPECT_TRUE (samePixels (developPhoto (small, 760, 560, 0.8f, 0.2f), developPhoto (small, 760, 560, 0.8f, 0.2f)));
    EXPECT_TRUE (samePixels (small, makePhotoFallback()));
    EXPECT_TRUE (samePixels (photo, before));
}

TEST (DevelopingPhoto, DevelopedImageIsNeverLargerThanThePhoto)
{
    const auto photo = makePhotoFallback(); // 760 x 560
    // Each side is limited on its own: 736 fits within 760, but the height stops at 560.
    EXPECT_EQ (developPhoto (photo, 736, 736, 0.5f, 0.5f).getBounds(), juce::Rectangle<int> (736, 560));
    EXPECT_EQ (developPhoto (photo, 200, 100, 0.5f, 1.0f).getBounds(), juce::Rectangle<int> (200, 100));
}

// --- The card, on the real processor ------------------------------------------------------------

class PhotoCard : public testing::Test
{
protected:
    void setMacro (const char* id, float plainValue) { testsupport::setPlain (processor, id, plainValue); }

    const juce::ImagePixelData* developedData() const { return card.getDevelopedImage().getPixelData(); }

    // The card is given the processor and a pointer to the images, so both are declared before it
    // and destroyed after it.
    VesperProcessor processor;
    EditorImages images = loadEditorImages();
    DevelopingPhoto card { processor, &images };
};

TEST_F (PhotoCard, ZeroSizedCardBuildsNothing)
{
    card.develop();
    card.timerCallback();

    EXPECT_FALSE (card.getDevelopedImage().isValid());
    // -1 lies outside the 0 to 1 range of a macro and marks a card that has not developed yet.
    EXPECT_EQ (card.getLastTone(), -1.0f);
    EXPECT_EQ (card.getLastWall(), -1.0f);

    juce::Image canvas (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (canvas);
    card.paint (g); // nothing to draw into, and no failure
}

TEST_F (PhotoCard, LayoutDevelopsAtTwiceTheCardSize)
{
    // Set before the layout, because setBounds develops at once with the values it finds.
    setMacro ("tone", 30.0f);
    setMacro ("wall", 60.0f);
    card.setBounds (16, 46, 368, 368);

    EXPECT_EQ (card.getDevelopedImage().getBounds(), juce::Rectangle<int> (736, 736));
    EXPECT_FLOAT_EQ (card.getLastTone(), 0.3f);
    EXPECT_FLOAT_EQ (card.getLastWall(), 0.6f);
    // The reference uses the card's own readings, as an exact match needs the very same floats,
    // which may differ from 0.3 and 0.6 by rounding.
    EXPECT_TRUE (samePixels (card.getDevelopedImage(), developPhoto (images.photo, 736, 736, card.getLastTone(), card.getLastWall())));
}

TEST_F (PhotoCard, PollRebuildsOnlyPastTwoPercent)
{
    setMacro ("tone", 50.0f);
    card.setSize (100, 100);
    const auto* first = developedData();

    setMacro ("tone", 51.9f);
    card.timerCallback();
    EXPECT_EQ (developedData(), first);
    EXPECT_FLOAT_EQ (card.getLastTone(), 0.5f);

    // The step is measured from the last developed value, not the last poll: 52.1 is only 0.2
    // above the previous setting but 2.1 above the 50 still on show.
    setMacro ("tone", 52.1f);
    card.timerCallback();
    EXPECT_NE (developedData(), first);
    EXPECT_FLOAT_EQ (card.getLastTone(), 0.521f);

    const auto* second = developedData();
    setMacro ("wall", testsupport::plainValue (processor, "wall") - 2.5f);
    card.timerCallback();
    EXPECT_NE (developedData(), second);
}

TEST_F (PhotoCard, WithoutAPhotoEveryPollTriesAgain)
{
    images.photo = {};
    card.setSize (100, 100);
    card.timerCallback();
    EXPECT_FALSE (card.getDevelopedImage().isValid());
    // A failed attempt leaves the -1 in place, so the next poll still sees a difference and tries
    // again, even with the macros untouched.
    EXPECT_EQ (card.getLastTone(), -1.0f);

    images.photo = makePhotoFallback();
    card.timerCallback();
    EXPECT_TRUE (card.getDevelopedImage().isValid());
    EXPECT_GE (card.getLastTone(), 0.0f);
}

// A juce::Range excludes its end. In the first case the corner has vignette alpha 34 over grain of
// about 4, which combine to about 37, within 33 to 39.
struct OverlayCase
{
    float tone, wall;
    juce::Range<int> cornerAlpha; // top left: vignette over grain
    juce::Range<int> centreAlpha; // upper centre: grain, glow and the fading leak
    bool leak;                    // orange towards the top right
};

void PrintTo (const OverlayCase& c, std::ostream* os) { *os << "tone" << c.tone << "_wall" << c.wall; }

class PhotoOverlays : public PhotoCard, public testing::WithParamInterface<OverlayCase>
{};

TEST_P (PhotoOverlays, FollowTheCurrentMacros)
{
    const auto& c = GetParam();
    images.photo = {}; // only the overlays are drawn
    card.setSize (368, 368);
    // Set after the layout and without a poll, so the overlays can only be right if paint reads
    // the macros itself.
    setMacro ("tone", c.tone * 100.0f);
    setMacro ("wall", c.wall * 100.0f);

    juce::Image canvas (juce::Image::ARGB, 368, 368, true);
    {
        juce::Graphics g (canvas);
        card.paint (g);
    }

    const auto corner = canvas.getPixelAt (0, 0).getAlpha();
    const auto centre = canvas.getPixelAt (184, 129).getAlpha();
    EXPECT_TRUE (c.cornerAlpha.contains (corner)) << (int) corner;
    EXPECT_TRUE (c.centreAlpha.contains (centre)) << (int) centre;

    const auto topRight = canvas.getPixelAt (360, 8);
    EXPECT_EQ (topRight.getRed() > topRight.getBlue() + 40, c.leak) << topRight.toDisplayString (true);
}

INSTANTIATE_TEST_SUITE_P (DevelopingPhoto, PhotoOverlays, testing::Values (OverlayCase { 0.0f, 0.0f, { 33, 40 }, { 2, 7 }, false },     // grain 0.015, vignette 0x44 x 0.5
                                                                           OverlayCase { 0.0f, 1.0f, { 67, 84 }, { 15, 24 }, true },    // grain 0.0575, vignette 0x44
                                                                           OverlayCase { 1.0f, 0.0f, { 45, 58 }, { 40, 52 }, false })); // glow 0.13 at the centre, 0.05 at 0.55
} // namespace
