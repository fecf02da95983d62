#include "editor/DevelopingPhoto.h"

#include "core/VesperProcessor.h"

namespace Darkroom
{
constexpr int pollHz = 14;
constexpr float rebuildThreshold = 0.02f; // 2 % of a macro's range
constexpr float softenAbove = 0.03f;

const juce::Colour glow { 0xffffe6be };
const juce::Colour leak { 0xffff7a34 };
const juce::Colour vignette { 0x44000000 };

inline juce::uint8 toByte (float v) noexcept
{
    return (juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 1.0f, v) * 255.0f);
}

/** The grade per 8-bit level of each channel: the tone stage depends on that channel alone, and
    so do its two products in the wall stage (the part kept and the part that goes to the luma). */
struct GradeTables
{
    GradeTables (float tone, float toLuma)
    {
        const auto contrast = 1.0f + 0.45f * tone;
        const auto keep = 1.0f - toLuma;

        for (size_t level = 0; level < 256; ++level)
        {
            const auto v = (float) level / 255.0f;
            const auto stretched = (v - 0.5f) * contrast + 0.5f;
            const auto red = stretched * (1.0f + 0.5f * tone) + 0.04f * tone;
            const auto green = stretched * (1.0f - 0.16f * tone);
            const auto blue = stretched * (1.0f - 0.5f * tone);

            keptRed[level] = keep * red;
            keptGreen[level] = keep * green;
            keptBlue[level] = keep * blue;
            lumaRed[level] = 0.3f * red;
            lumaGreen[level] = 0.59f * green;
            lumaBlue[level] = 0.11f * blue;
        }
    }

    std::array<float, 256> keptRed, keptGreen, keptBlue, lumaRed, lumaGreen, lumaBlue;
};

/** A high-quality scaled copy, always a new ARGB image. The framework's own rescale leaves an
    opaque copy uncleared, so its partly covered edge pixels come out random, and it hands back the
    photo itself at equal size, which the grade would then change in place. */
juce::Image scaledCopy (const juce::Image& source, int width, int height)
{
    juce::Image copy (juce::Image::ARGB, width, height, true);
    juce::Graphics g (copy);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (source, juce::AffineTransform::scale ((float) width / (float) source.getWidth(),
                                                                  (float) height / (float) source.getHeight()));
    return copy;
}

/** The alpha level at which the framework's image fill blends a pixel for an opacity, or 0 where
    it draws nothing. */
juce::uint32 fillLevel (float opacity)
{
    const auto alpha = juce::Colours::black.withAlpha (opacity).getAlpha();
    return alpha == 0 ? 0 : (juce::uint32) alpha + 1;
}

void blendRun (juce::PixelARGB* out, const juce::PixelARGB* in, int count, juce::uint32 level)
{
    if (level == 0)
        return;

    if (level < 0xfe)
        for (int x = 0; x < count; ++x)
            out[x].blend (in[x], level);
    else
        for (int x = 0; x < count; ++x)
            out[x].blend (in[x]);
}

/** Lays `layer` over `work` at one opacity and then at another, to the very pixels of two
    drawImageAt calls, in one pass over the rows. The framework fills an image's rectangle as an
    edge table: the first pixel of each row at the fill's level, the run after it at 255/256 of it. */
void layTwice (juce::Image& work, const juce::Image& layer, float firstOpacity, float secondOpacity)
{
    const auto run = [] (juce::uint32 level) { return (255 * level) >> 8; };
    const auto first = fillLevel (firstOpacity), second = fillLevel (secondOpacity);
    const juce::Image::BitmapData destination (work, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData source (layer, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < destination.height; ++y)
    {
        auto* out = reinterpret_cast<juce::PixelARGB*> (destination.getLinePointer (y));
        const auto* in = reinterpret_cast<const juce::PixelARGB*> (source.getLinePointer (y));

        for (const auto level : { first, second })
        {
            blendRun (out, in, 1, level);
            blendRun (out + 1, in + 1, destination.width - 1, run (level));
        }
    }
}

void softenInto (juce::Image& work, float wall)
{
    const auto width = work.getWidth(), height = work.getHeight();
    const auto shrink = 1.0f + 11.0f * wall;

    const auto small = scaledCopy (work, juce::jmax ((int) ((float) width / shrink), 2),
                                   juce::jmax ((int) ((float) height / shrink), 2));

    // The graded picture is opaque, so laying the soft copies straight onto it is the same as
    // laying them onto a fresh copy of it.
    layTwice (work, scaledCopy (small, width, height), juce::jlimit (0.0f, 1.0f, 0.6f * wall + 0.35f), 0.3f * wall);
}
} // namespace Darkroom

void gradePhoto (const juce::Image& source, juce::Image& argbDestination, float tone, float wall)
{
    jassert (source.getFormat() == juce::Image::ARGB && argbDestination.getFormat() == juce::Image::ARGB);
    jassert (source.getBounds() == argbDestination.getBounds());

    const auto toLuma = 0.28f * wall, fade = 0.24f * wall;
    const Darkroom::GradeTables t (tone, toLuma);
    const auto unfaded = 1.0f - fade;
    const auto paperRed = 0.92f * fade, paperGreen = 0.88f * fade, paperBlue = 0.80f * fade;

    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (argbDestination, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < out.height; ++y)
    {
        const auto* from = reinterpret_cast<const juce::PixelARGB*> (in.getLinePointer (y));
        auto* to = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y));

        for (int x = 0; x < out.width; ++x)
        {
            auto pixel = from[x];
            if (pixel.getAlpha() != 255)
                pixel.unpremultiply();

            const auto r = pixel.getRed(), g = pixel.getGreen(), b = pixel.getBlue();
            const auto luma = (t.lumaRed[r] + t.lumaGreen[g] + t.lumaBlue[b]) * toLuma;

            to[x].setARGB (255,
                           Darkroom::toByte ((t.keptRed[r] + luma) * unfaded + paperRed),
                           Darkroom::toByte ((t.keptGreen[g] + luma) * unfaded + paperGreen),
                           Darkroom::toByte ((t.keptBlue[b] + luma) * unfaded + paperBlue));
        }
    }
}

juce::Image scalePhoto (const juce::Image& photo, int width, int height)
{
    return Darkroom::scaledCopy (photo, juce::jmin (width, photo.getWidth()), juce::jmin (height, photo.getHeight()));
}

juce::Image developScaledPhoto (const juce::Image& scaled, float tone, float wall)
{
    juce::Image work (juce::Image::ARGB, scaled.getWidth(), scaled.getHeight(), false);
    gradePhoto (scaled, work, tone, wall);

    if (wall > Darkroom::softenAbove)
        Darkroom::softenInto (work, wall);

    return work;
}

juce::Image developPhoto (const juce::Image& photo, int width, int height, float tone, float wall)
{
    return developScaledPhoto (scalePhoto (photo, width, height), tone, wall);
}

DevelopingPhoto::DevelopingPhoto (VesperProcessor& p, EditorImages* editorImages)
    : images (editorImages),
      toneValue (*p.parameters.getRawParameterValue ("tone")),
      wallValue (*p.parameters.getRawParameterValue ("wall"))
{
    startTimerHz (Darkroom::pollHz);
}

float DevelopingPhoto::currentTone() const noexcept { return toneValue.load() * 0.01f; }
float DevelopingPhoto::currentWall() const noexcept { return wallValue.load() * 0.01f; }

void DevelopingPhoto::timerCallback()
{
    if (std::abs (currentTone() - lastTone) > Darkroom::rebuildThreshold
        || std::abs (currentWall() - lastWall) > Darkroom::rebuildThreshold)
    {
        develop();
        repaint();
    }
}

void DevelopingPhoto::resized()
{
    develop();
}

void DevelopingPhoto::develop()
{
    if (getWidth() <= 0 || getHeight() <= 0 || images == nullptr || ! images->photo.isValid())
        return;

    lastTone = currentTone();
    lastWall = currentWall();

    // The scaled photo depends on the size alone: a macro move grades and softens it afresh.
    const auto& photo = images->photo;
    const juce::Rectangle<int> scaledSize (juce::jmin (2 * getWidth(), photo.getWidth()), juce::jmin (2 * getHeight(), photo.getHeight()));

    if (scaledFrom != photo || scaledPhoto.getBounds() != scaledSize)
    {
        scaledPhoto = scalePhoto (photo, scaledSize.getWidth(), scaledSize.getHeight());
        scaledFrom = photo;
    }

    developed = developScaledPhoto (scaledPhoto, lastTone, lastWall);
}

void DevelopingPhoto::paint (juce::Graphics& g)
{
    if (! developed.isValid())
        develop();

    const auto bounds = getLocalBounds().toFloat();

    if (developed.isValid())
        g.drawImage (developed, bounds, juce::RectanglePlacement::fillDestination);

    const auto tone = currentTone(), wall = currentWall();
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    juce::Graphics::ScopedSaveState clipped (g);
    g.reduceClipRegion (getLocalBounds());

    if (images != nullptr && images->grain.isValid())
    {
        juce::Graphics::ScopedSaveState grainState (g);
        g.setOpacity ((0.5f * wall + 0.5f * tone) * 0.085f + 0.015f);

        for (int gy = -128; gy < getHeight(); gy += 256)
            for (int gx = -128; gx < getWidth(); gx += 256)
                g.drawImageAt (images->grain, gx, gy);
    }

    if (tone > 0.01f)
    {
        juce::ColourGradient warmth (Darkroom::glow.withAlpha (0.13f * tone), x + 0.5f * w, y + 0.35f * h,
                                     juce::Colours::transparentWhite, x, y + h, true);
        warmth.addColour (0.55, Darkroom::glow.withAlpha (0.05f * tone));
        g.setGradientFill (warmth);
        g.fillRect (bounds);
    }

    if (wall > 0.01f)
    {
        g.setGradientFill (juce::ColourGradient (Darkroom::leak.withAlpha (0.16f * wall), x + w, y,
                                                 juce::Colours::transparentBlack, x + 0.5f * w, y + 0.5f * h, false));
        g.fillRect (bounds);
    }

    juce::ColourGradient vignette (juce::Colours::transparentBlack, x + 0.5f * w, y + 0.5f * h,
                                   Darkroom::vignette.withMultipliedAlpha (0.5f * wall + 0.5f), x, y, true);
    vignette.addColour (0.68, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    g.fillRect (bounds);
}
