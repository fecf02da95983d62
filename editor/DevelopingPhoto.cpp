#include "editor/DevelopingPhoto.h"

#include "core/VesperProcessor.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace Darkroom
{
// The grade and the blends below work on the bytes of PixelARGB, alpha last.
static_assert (juce::PixelARGB::indexA == 3 && sizeof (juce::PixelARGB) == 4);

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

/** The grade at one setting of the macros. Per 8-bit level of each channel it keeps tables: the
    tone stage depends on that channel alone, and so do its two products in the wall stage (the
    part kept and the part that goes to the luma). */
struct Grade
{
    Grade (float tone, float wall)
        : toLuma (0.28f * wall),
          fade (0.24f * wall),
          unfaded (1.0f - fade),
          paperRed (0.92f * fade),
          paperGreen (0.88f * fade),
          paperBlue (0.80f * fade)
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

    juce::PixelARGB operator() (juce::PixelARGB pixel) const noexcept
    {
        if (pixel.getAlpha() != 255)
            pixel.unpremultiply();

        const auto r = pixel.getRed(), g = pixel.getGreen(), b = pixel.getBlue();
        const auto luma = (lumaRed[r] + lumaGreen[g] + lumaBlue[b]) * toLuma;

        pixel.setARGB (255,
                       toByte ((keptRed[r] + luma) * unfaded + paperRed),
                       toByte ((keptGreen[g] + luma) * unfaded + paperGreen),
                       toByte ((keptBlue[b] + luma) * unfaded + paperBlue));
        return pixel;
    }

    /** A row: four opaque pixels at a time where the processor has SSE2, with the very sums of
        the single pixel in the same order (the rounding of a float to a byte is to the nearest,
        halves to even, in both). */
    void run (const juce::PixelARGB* from, juce::PixelARGB* to, int count) const noexcept
    {
        int done = 0;

#if defined(__SSE2__) || defined(_M_X64)
        const auto opaque = _mm_set1_epi32 ((int) 0xff000000u);

        for (; done + 4 <= count; done += 4)
        {
            const auto pixels = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from + done));

            if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_and_si128 (pixels, opaque), opaque)) != 0xffff)
            {
                for (int i = done; i < done + 4; ++i)
                    to[i] = (*this) (from[i]);
                continue;
            }

            _mm_storeu_si128 (reinterpret_cast<__m128i*> (to + done), _mm_or_si128 (gradeFour (from + done), opaque));
        }
#endif

        for (; done < count; ++done)
            to[done] = (*this) (from[done]);
    }

    const float toLuma, fade, unfaded, paperRed, paperGreen, paperBlue;
    std::array<float, 256> keptRed, keptGreen, keptBlue, lumaRed, lumaGreen, lumaBlue;

private:
#if defined(__SSE2__) || defined(_M_X64)
    /** Four opaque pixels, without their alpha. */
    __m128i gradeFour (const juce::PixelARGB* p) const noexcept
    {
        const auto lookUp = [p] (const std::array<float, 256>& table, int index) {
            const auto* bytes = reinterpret_cast<const juce::uint8*> (p);
            return _mm_setr_ps (table[bytes[index]], table[bytes[4 + index]], table[bytes[8 + index]], table[bytes[12 + index]]);
        };

        using P = juce::PixelARGB;
        const auto luma = _mm_mul_ps (_mm_add_ps (_mm_add_ps (lookUp (lumaRed, P::indexR), lookUp (lumaGreen, P::indexG)),
                                                  lookUp (lumaBlue, P::indexB)),
                                      _mm_set1_ps (toLuma));

        const auto toBytes = [&] (const std::array<float, 256>& kept, int index, float paper) {
            const auto v = _mm_add_ps (_mm_mul_ps (_mm_add_ps (lookUp (kept, index), luma), _mm_set1_ps (unfaded)), _mm_set1_ps (paper));
            const auto limited = _mm_min_ps (_mm_max_ps (v, _mm_setzero_ps()), _mm_set1_ps (1.0f));
            return _mm_slli_epi32 (_mm_cvtps_epi32 (_mm_mul_ps (limited, _mm_set1_ps (255.0f))), 8 * index);
        };

        return _mm_or_si128 (_mm_or_si128 (toBytes (keptRed, P::indexR, paperRed), toBytes (keptGreen, P::indexG, paperGreen)),
                             toBytes (keptBlue, P::indexB, paperBlue));
    }
#endif
};

/** A high-quality scaled copy, always a new ARGB image. The framework's own rescale leaves an
    opaque copy uncleared, so its partly covered edge pixels come out random, and it hands back the
    photo itself at equal size, which the grade would then change in place. */
static juce::Image scaledCopy (const juce::Image& source, int width, int height)
{
    juce::Image copy (juce::Image::ARGB, width, height, true);
    juce::Graphics g (copy);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImageTransformed (source, juce::AffineTransform::scale ((float) width / (float) source.getWidth(),
                                                                  (float) height / (float) source.getHeight()));
    return copy;
}

/** The level at which the framework's image fill blends each pixel of an image drawn at an
    opacity, where 256 is its plain blend (which it uses from 0xfe up) and 0 leaves the pixel as
    it is. It fills an image's rectangle as an edge table: the first pixel of each row at the
    fill's level, the run after it at 255/256 of that level. */
static juce::uint16 fillLevel (float opacity, bool firstOfRow)
{
    const auto alpha = (int) juce::Colours::black.withAlpha (opacity).getAlpha();
    const auto level = firstOfRow ? alpha + 1 : (255 * (alpha + 1)) >> 8;
    return (juce::uint16) (alpha == 0 ? 0 : (level < 0xfe ? level : 256));
}

/** The framework's PixelARGB::blend (source, level) for one pixel, channel by channel: the source
    scaled by level / 256, the destination by what that leaves of the alpha, the sum clamped.
    The level is at most 256, so every product fits 16 bits. */
inline void blendPixel (juce::uint8* out, const juce::uint8* in, juce::uint16 level) noexcept
{
    const auto keep = (juce::uint16) (256 - (juce::uint16) (level * in[3]) / 256);

    for (int c = 0; c < 4; ++c)
        out[c] = (juce::uint8) juce::jmin ((juce::uint16) (level * in[c]) / 256 + (juce::uint16) (keep * out[c]) / 256, 255);
}

#if defined(__SSE2__) || defined(_M_X64)
/** blendPixel for the two pixels of one register's 16-bit lanes. */
inline __m128i blendLanes (__m128i out, __m128i in, __m128i level) noexcept
{
    const auto scaled = _mm_srli_epi16 (_mm_mullo_epi16 (in, level), 8);
    const auto alpha = _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (scaled, _MM_SHUFFLE (3, 3, 3, 3)), _MM_SHUFFLE (3, 3, 3, 3));
    const auto keep = _mm_sub_epi16 (_mm_set1_epi16 (256), alpha);
    const auto kept = _mm_srli_epi16 (_mm_mullo_epi16 (out, keep), 8);
    return _mm_min_epi16 (_mm_add_epi16 (scaled, kept), _mm_set1_epi16 (255));
}
#endif

/** blendPixel at one level and then at another, for a run of pixels. */
static void blendRunTwice (juce::uint8* out, const juce::uint8* in, int pixels, juce::uint16 first, juce::uint16 second) noexcept
{
    int done = 0;

#if defined(__SSE2__) || defined(_M_X64)
    const auto zero = _mm_setzero_si128();
    const auto firstLevel = _mm_set1_epi16 ((short) first), secondLevel = _mm_set1_epi16 ((short) second);

    for (; done + 4 <= pixels; done += 4)
    {
        auto* o = reinterpret_cast<__m128i*> (out + 4 * done);
        const auto source = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (in + 4 * done));
        const auto destination = _mm_loadu_si128 (o);
        const auto sourceLow = _mm_unpacklo_epi8 (source, zero), sourceHigh = _mm_unpackhi_epi8 (source, zero);

        const auto low = blendLanes (blendLanes (_mm_unpacklo_epi8 (destination, zero), sourceLow, firstLevel), sourceLow, secondLevel);
        const auto high = blendLanes (blendLanes (_mm_unpackhi_epi8 (destination, zero), sourceHigh, firstLevel), sourceHigh, secondLevel);
        _mm_storeu_si128 (o, _mm_packus_epi16 (low, high));
    }
#endif

    for (; done < pixels; ++done)
    {
        blendPixel (out + 4 * done, in + 4 * done, first);
        blendPixel (out + 4 * done, in + 4 * done, second);
    }
}

/** Lays `layer` over `work` at one opacity and then at another, to the very pixels of two
    drawImageAt calls, in one pass. */
static void layTwice (juce::Image& work, const juce::Image& layer, float firstOpacity, float secondOpacity)
{
    const auto firstStart = fillLevel (firstOpacity, true), secondStart = fillLevel (secondOpacity, true);
    const auto firstRun = fillLevel (firstOpacity, false), secondRun = fillLevel (secondOpacity, false);

    const juce::Image::BitmapData destination (work, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData source (layer, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < destination.height; ++y)
    {
        auto* out = destination.getLinePointer (y);
        const auto* in = source.getLinePointer (y);

        blendRunTwice (out, in, 1, firstStart, secondStart);
        blendRunTwice (out + 4, in + 4, destination.width - 1, firstRun, secondRun);
    }
}

static void softenInto (juce::Image& work, float wall)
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

    const Darkroom::Grade grade (tone, wall);
    const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (argbDestination, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < out.height; ++y)
        grade.run (reinterpret_cast<const juce::PixelARGB*> (in.getLinePointer (y)),
                   reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y)), out.width);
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

const juce::Image& DevelopingPhoto::grainTileFor (float scale)
{
    if (scale <= 1.0f)
        return images->grain;

    // The tile keeps covering 256 points, at one grain per pixel of the screen.
    const auto size = juce::roundToInt (256.0f * scale);

    if (scaledGrain.getWidth() != size)
        scaledGrain = makeGrainTile (size);

    return scaledGrain;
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
        const auto& grain = grainTileFor (g.getInternalContext().getPhysicalPixelScaleFactor());

        for (int gy = -128; gy < getHeight(); gy += 256)
            for (int gx = -128; gx < getWidth(); gx += 256)
                g.drawImage (grain, gx, gy, 256, 256, 0, 0, grain.getWidth(), grain.getHeight());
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
