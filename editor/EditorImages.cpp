#include "editor/EditorImages.h"

#include "editor/Palette.h"
#include "editor/PngDecoding.h"

#include <BinaryData.h>

#include <future>

namespace EditorImageLoading
{
static juce::Image decodeResource (ResourceLookup lookup, const char* name)
{
    // Starting at 0 makes a lookup that leaves the size alone count as a missing resource, which
    // gives a null image without reaching the decoder.
    int size = 0;
    const auto* data = lookup (name, size);

    return size > 0 ? decodePng (data, (size_t) size) : juce::Image();
}

template <typename MakeFallback>
juce::Image orFallback (juce::Image decoded, MakeFallback makeFallback)
{
    return decoded.isValid() ? decoded : makeFallback();
}
} // namespace EditorImageLoading

EditorImages loadEditorImages()
{
    return loadEditorImages (BinaryData::getNamedResource);
}

// `lookup` may run on both threads at once, so it must bear concurrent calls.
EditorImages loadEditorImages (ResourceLookup lookup)
{
    using namespace EditorImageLoading;

    // The paper decodes on a second thread while this one decodes the photo, the larger of the
    // two. Where no thread can be started the paper decodes here afterwards. Only the decoding
    // leaves this thread; the stand-ins are drawn here.
    auto paper = std::async (std::launch::async | std::launch::deferred,
                             [lookup] { return decodeResource (lookup, "front_card_png"); });

    EditorImages images;
    images.photo = orFallback (decodeResource (lookup, "photo_png"), makePhotoFallback);
    images.grain = makeGrainTile();
    images.knob = decodeResource (lookup, "knob_png");
    // Waiting for the paper comes last, once this thread has no other picture to make.
    images.paperImage = orFallback (paper.get(), makePaperFallback);
    return images;
}

juce::Image makeGrainTile (int size)
{
    juce::Image grain (juce::Image::ARGB, size, size, true);
    const juce::Image::BitmapData pixels (grain, juce::Image::BitmapData::writeOnly);
    // One sequence fills the tile row by row, so a tile of another size holds a different pattern,
    // not an enlargement.
    juce::Random random (99);

    for (int y = 0; y < size; ++y)
    {
        auto* pixel = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));

        for (int x = 0; x < size; ++x)
        {
            const auto v = (juce::uint8) random.nextInt (256);
            // At full alpha the premultiplied and plain values are equal, so the grey is stored as
            // it is.
            pixel[x].setARGB (255, v, v, v);
        }
    }

    return grain;
}

namespace PaperForScreen
{
/** The paper's broad shading without its grain: halved three times, then enlarged back. */
static juce::Image shadingOf (const juce::Image& paper)
{
    auto small = paper;

    // A paper of 880 x 1240 shrinks to 440 x 620, 220 x 310 and 110 x 155, which averages the fine
    // grain away. The floor of 1 keeps a tiny paper from vanishing.
    for (int i = 0; i < 3; ++i)
        small = small.rescaled (juce::jmax (small.getWidth() / 2, 1), juce::jmax (small.getHeight() / 2, 1),
                                juce::Graphics::highResamplingQuality);

    // Back at the paper's size, the shading matches it pixel for pixel, as the subtraction in
    // addGrain needs.
    return small.rescaled (paper.getWidth(), paper.getHeight(), juce::Graphics::highResamplingQuality)
        .convertedToFormat (juce::Image::ARGB);
}

static juce::uint8 addDetail (juce::uint8 base, juce::uint8 withGrain, juce::uint8 shading)
{
    // Summed as int because the detail can be negative: 200 + 190 - 196 gives 194, while 250 + 255
    // - 240 gives 265 and is held at 255.
    return (juce::uint8) juce::jlimit (0, 255, (int) base + (int) withGrain - (int) shading);
}

/** Adds what the paper holds beyond its shading, one paper pixel per pixel, repeated from the
    paper's middle (its edges may carry a border, which belongs where the shading puts it). */
static void addGrain (juce::Image& target, const juce::Image& paper, const juce::Image& shading)
{
    // For 880 x 1240 the margin is 110 x 155, leaving a middle of 660 x 930. Its sides are the
    // divisors of the wrapping below, so the paper must not be empty.
    const auto margin = juce::Point<int> (paper.getWidth(), paper.getHeight()) / 8;
    const auto middle = paper.getBounds().reduced (margin.x, margin.y);
    const juce::Image::BitmapData out (target, juce::Image::BitmapData::readWrite);
    const juce::Image::BitmapData grain (paper, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData smooth (shading, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < out.height; ++y)
    {
        auto* pixel = reinterpret_cast<juce::PixelARGB*> (out.getLinePointer (y));
        const auto sourceY = middle.getY() + y % middle.getHeight();
        const auto* withGrain = reinterpret_cast<const juce::PixelARGB*> (grain.getLinePointer (sourceY));
        const auto* withoutGrain = reinterpret_cast<const juce::PixelARGB*> (smooth.getLinePointer (sourceY));

        for (int x = 0; x < out.width; ++x)
        {
            // With that middle, target column 700 reads paper column 110 + 700 % 660 = 150.
            const auto sourceX = middle.getX() + x % middle.getWidth();
            const auto& g = withGrain[sourceX];
            const auto& s = withoutGrain[sourceX];
            auto& p = pixel[x];
            p.setARGB (p.getAlpha(), addDetail (p.getRed(), g.getRed(), s.getRed()),
                       addDetail (p.getGreen(), g.getGreen(), s.getGreen()), addDetail (p.getBlue(), g.getBlue(), s.getBlue()));
        }
    }
}
} // namespace PaperForScreen

juce::Image makePaperForScreen (const juce::Image& paper, int width, int height)
{
    // addGrain reads the pixels through PixelARGB pointers, so the paper must be in that format
    // first.
    const auto opaquePaper = paper.convertedToFormat (juce::Image::ARGB);
    const auto shading = PaperForScreen::shadingOf (opaquePaper);

    juce::Image target (juce::Image::ARGB, width, height, true);
    {
        // The inner scope destroys this context before addGrain opens the same pixels directly.
        juce::Graphics g (target);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // fillDestination keeps the proportions and crops the overhang: 880 x 1240 drawn into 1000
        // x 1000 becomes about 1000 x 1409, centred.
        g.drawImage (shading, target.getBounds().toFloat(), juce::RectanglePlacement::fillDestination);
    }

    PaperForScreen::addGrain (target, opaquePaper, shading);
    return target;
}

juce::Image makePaperFallback()
{
    constexpr int width = 880, height = 1240;
    juce::Image paper (juce::Image::ARGB, width, height, true);
    juce::Graphics g (paper);
    g.fillAll (juce::Colour (0xfff5eede));

    juce::Random fibres (7);

    for (int i = 0; i < 4200; ++i)
    {
        // The order of these draws is part of the picture: swapping two of them changes every
        // fibre.
        const auto alpha = fibres.nextFloat() * 0.035f;
        const auto x = fibres.nextFloat() * (float) width;
        const auto y = fibres.nextFloat() * (float) height;
        const auto length = fibres.nextFloat() * 9.0f + 3.0f;
        const auto up = fibres.nextBool();

        g.setColour (Palette::ink.withAlpha (alpha));
        // y grows downwards, so a fibre of length 8 ends 4 pixels lower when `up` is true and 3.2
        // pixels higher otherwise.
        g.drawLine (x, y, x + length, up ? y + 0.5f * length : y - 0.4f * length, 0.7f);
    }

    const juce::Rectangle<float> all (0.0f, 0.0f, (float) width, (float) height);
    // The two seeds must differ, or the 90 brown dots would land exactly on the first 90 ink ones.
    drawSpeckles (g, all, 2600, Palette::ink, 0.045f, 3);
    drawSpeckles (g, all, 90, juce::Colour (0xff8a6a30), 0.08f, 9);

    // The radius runs from the centre to a corner, about 760 pixels; the 0.78 stop keeps the inner
    // 593 or so clear.
    juce::ColourGradient vignette (juce::Colours::transparentBlack, 440.0f, 620.0f,
                                   juce::Colour (0x22000000), 0.0f, 0.0f, true);
    vignette.addColour (0.78, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    g.fillAll();

    // Light top and left lines with dark right and bottom ones make a raised edge 30 pixels in,
    // outside the middle that addGrain repeats.
    g.setColour (juce::Colours::white.withAlpha (0.45f));
    g.drawLine (30.0f, 30.0f, 850.0f, 30.0f, 1.4f);
    g.drawLine (30.0f, 30.0f, 30.0f, 1210.0f, 1.4f);
    g.setColour (juce::Colour (0x33000000));
    g.drawLine (850.0f, 30.0f, 850.0f, 1210.0f, 1.4f);
    g.drawLine (30.0f, 1210.0f, 850.0f, 1210.0f, 1.4f);

    return paper;
}

juce::Image makePhotoFallback()
{
    constexpr int width = 760, height = 560;
    juce::Image photo (juce::Image::ARGB, width, height, true);
    juce::Graphics g (photo);

    juce::ColourGradient sky (juce::Colour (0xffd9b4a0), 0.0f, 0.0f,
                              juce::Colour (0xff3a3350), 0.0f, (float) height, false);
    sky.addColour (0.45, juce::Colour (0xffb98a6a));
    sky.addColour (0.7, juce::Colour (0xff6a5a6a));
    g.setGradientFill (sky);
    g.fillAll();

    g.setColour (juce::Colour (0x66ffd9a0));
    g.fillEllipse (471.2f, 168.0f, 120.0f, 120.0f);

    g.setColour (juce::Colour (0xff2a2536));
    // The ground starts at 436.8 and reaches the bottom edge at 560, well below the disc, which
    // ends at 288.
    g.fillRect (0.0f, 436.8f, 760.0f, 123.2f);

    juce::ColourGradient vignette (juce::Colours::transparentBlack, 380.0f, 280.0f,
                                   juce::Colour (0x66000000), 0.0f, 0.0f, true);
    // Clear to about 330 of the 472 pixels between centre and corner, so the left and right edges
    // darken but the middles of the top and bottom do not.
    vignette.addColour (0.7, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    g.fillAll();

    return photo;
}

void drawSpeckles (juce::Graphics& g, juce::Rectangle<float> area, int count,
                   juce::Colour colour, float maxAlpha, juce::int64 seed)
{
    juce::Random random (seed);

    for (int i = 0; i < count; ++i)
    {
        // Each dot takes four draws in a fixed order, so a larger count with the same seed keeps
        // the earlier dots and adds more.
        const auto alpha = random.nextFloat() * maxAlpha;
        const auto size = random.nextFloat() * 1.8f + 0.5f;
        const auto fy = random.nextFloat();
        const auto fx = random.nextFloat();

        // withAlpha replaces the alpha `colour` came with, and the context is left set to the last
        // dot's colour.
        g.setColour (colour.withAlpha (alpha));
        // The position is the dot's top left corner, so one near the right or bottom edge can
        // overhang `area` by up to 2.3 pixels.
        g.fillEllipse (area.getX() + fx * area.getWidth(), area.getY() + fy * area.getHeight(), size, size);
    }
}
