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

void softenInto (juce::Image& work, float wall)
{
    const auto width = work.getWidth(), height = work.getHeight();
    const auto shrink = 1.0f + 11.0f * wall;

    const auto small = scaledCopy (work, juce::jmax ((int) ((float) width / shrink), 2),
                                   juce::jmax ((int) ((float) height / shrink), 2));
    const auto soft = scaledCopy (small, width, height);

    // The graded picture is opaque, so laying the soft copies straight onto it is the same as
    // laying them onto a fresh copy of it.
    juce::Graphics g (work);
    g.setOpacity (juce::jlimit (0.0f, 1.0f, 0.6f * wall + 0.35f));
    g.drawImageAt (soft, 0, 0);
    g.setOpacity (0.3f * wall);
    g.drawImageAt (soft, 0, 0);
}
} // namespace Darkroom

void gradePhoto (juce::Image& argbImage, float tone, float wall)
{
    jassert (argbImage.getFormat() == juce::Image::ARGB);

    const auto toLuma = 0.28f * wall, fade = 0.24f * wall;
    const Darkroom::GradeTables t (tone, toLuma);
    const auto unfaded = 1.0f - fade;
    const auto paperRed = 0.92f * fade, paperGreen = 0.88f * fade, paperBlue = 0.80f * fade;

    const juce::Image::BitmapData data (argbImage, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < data.height; ++y)
    {
        auto* pixel = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));

        for (int x = 0; x < data.width; ++x, ++pixel)
        {
            auto source = *pixel;
            if (source.getAlpha() != 255)
                source.unpremultiply();

            const auto r = source.getRed(), g = source.getGreen(), b = source.getBlue();
            const auto luma = (t.lumaRed[r] + t.lumaGreen[g] + t.lumaBlue[b]) * toLuma;

            pixel->setARGB (255,
                            Darkroom::toByte ((t.keptRed[r] + luma) * unfaded + paperRed),
                            Darkroom::toByte ((t.keptGreen[g] + luma) * unfaded + paperGreen),
                            Darkroom::toByte ((t.keptBlue[b] + luma) * unfaded + paperBlue));
        }
    }
}

juce::Image developPhoto (const juce::Image& photo, int width, int height, float tone, float wall)
{
    auto work = Darkroom::scaledCopy (photo, juce::jmin (width, photo.getWidth()), juce::jmin (height, photo.getHeight()));

    gradePhoto (work, tone, wall);

    if (wall > Darkroom::softenAbove)
        Darkroom::softenInto (work, wall);

    return work;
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
    developed = developPhoto (images->photo, 2 * getWidth(), 2 * getHeight(), lastTone, lastWall);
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
