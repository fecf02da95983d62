#include "editor/EditorImages.h"

#include "editor/Palette.h"

#include <BinaryData.h>

namespace EditorImageLoading
{
juce::uint32 readBigEndian32 (const juce::uint8* bytes)
{
    return (juce::uint32) bytes[0] << 24 | (juce::uint32) bytes[1] << 16 | (juce::uint32) bytes[2] << 8 | bytes[3];
}

juce::uint32 crc32 (const juce::uint8* bytes, size_t size)
{
    static const auto table = []
    {
        std::array<juce::uint32, 256> t {};
        for (juce::uint32 n = 0; n < 256; ++n)
        {
            auto c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();

    juce::uint32 crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i)
        crc = table[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

bool isValidHeader (const juce::uint8* ihdr)
{
    const auto width = readBigEndian32 (ihdr), height = readBigEndian32 (ihdr + 4);
    const int depth = ihdr[8], colourType = ihdr[9];
    const bool depthFits = (colourType == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16))
                        || (colourType == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8))
                        || ((colourType == 2 || colourType == 4 || colourType == 6) && (depth == 8 || depth == 16));

    return width > 0 && width <= 0x7fffffffu && height > 0 && height <= 0x7fffffffu
        && depthFits && ihdr[10] == 0 && ihdr[11] == 0 && ihdr[12] <= 1;
}

/** True for a PNG stream whose chunks are all present, in order and unbroken (every checksum
    right). The framework's PNG reader crashes on a broken stream instead of failing, so nothing
    else is handed to it. */
bool isIntactPng (const juce::uint8* data, size_t size)
{
    static constexpr juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };

    if (size < sizeof (signature) || std::memcmp (data, signature, sizeof (signature)) != 0)
        return false;

    bool hasPalette = false, inData = false, dataEnded = false;
    int colourType = -1;

    for (size_t pos = sizeof (signature); size - pos >= 12;)
    {
        const auto length = readBigEndian32 (data + pos);
        const auto* type = data + pos + 4;

        if (length > 0x7fffffffu || length > size - pos - 12)
            return false;

        if (crc32 (type, length + 4) != readBigEndian32 (type + 4 + length))
            return false;

        const auto is = [type] (const char* name) { return std::memcmp (type, name, 4) == 0; };
        const bool first = pos == sizeof (signature);

        if (first != is ("IHDR"))
            return false;

        if (is ("IHDR"))
        {
            if (length != 13 || ! isValidHeader (type + 4))
                return false;
            colourType = type[4 + 9];
        }
        else if (is ("PLTE"))
        {
            hasPalette = true;
        }
        else if (is ("IDAT"))
        {
            if (dataEnded || (colourType == 3 && ! hasPalette))
                return false;
            inData = true;
        }
        else if (is ("IEND"))
        {
            return inData && length == 0;
        }
        else if ((type[0] & 0x20) == 0)
        {
            return false; // a critical chunk that no reader knows
        }

        dataEnded = dataEnded || (inData && ! is ("IDAT"));
        pos += 12 + length;
    }

    return false; // no IEND: truncated
}

juce::Image decodeResource (ResourceLookup lookup, const char* name)
{
    int size = 0;
    const auto* data = lookup (name, size);

    if (data == nullptr || size <= 0 || ! isIntactPng (reinterpret_cast<const juce::uint8*> (data), (size_t) size))
        return {};

    return juce::ImageFileFormat::loadFrom (data, (size_t) size);
}

template <typename MakeFallback>
juce::Image decodeResourceOr (ResourceLookup lookup, const char* name, MakeFallback makeFallback)
{
    auto image = decodeResource (lookup, name);
    return image.isValid() ? image : makeFallback();
}
} // namespace EditorImageLoading

EditorImages loadEditorImages()
{
    return loadEditorImages (BinaryData::getNamedResource);
}

EditorImages loadEditorImages (ResourceLookup lookup)
{
    using namespace EditorImageLoading;

    EditorImages images;
    images.paperImage = decodeResourceOr (lookup, "front_card_png", makePaperFallback);
    images.photo = decodeResourceOr (lookup, "photo_png", makePhotoFallback);
    images.grain = makeGrainTile();
    images.knob = decodeResource (lookup, "knob_png");
    return images;
}

juce::Image makeGrainTile()
{
    constexpr int size = 256;
    juce::Image grain (juce::Image::ARGB, size, size, true);
    juce::Random random (99);

    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            const auto v = (juce::uint8) random.nextInt (256);
            grain.setPixelAt (x, y, juce::Colour (v, v, v, (juce::uint8) 255));
        }
    }

    return grain;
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
        const auto alpha = fibres.nextFloat() * 0.035f;
        const auto x = fibres.nextFloat() * (float) width;
        const auto y = fibres.nextFloat() * (float) height;
        const auto length = fibres.nextFloat() * 9.0f + 3.0f;
        const auto up = fibres.nextBool();

        g.setColour (Palette::ink.withAlpha (alpha));
        g.drawLine (x, y, x + length, up ? y + 0.5f * length : y - 0.4f * length, 0.7f);
    }

    const juce::Rectangle<float> all (0.0f, 0.0f, (float) width, (float) height);
    drawSpeckles (g, all, 2600, Palette::ink, 0.045f, 3);
    drawSpeckles (g, all, 90, juce::Colour (0xff8a6a30), 0.08f, 9);

    juce::ColourGradient vignette (juce::Colours::transparentBlack, 440.0f, 620.0f,
                                   juce::Colour (0x22000000), 0.0f, 0.0f, true);
    vignette.addColour (0.78, juce::Colours::transparentBlack);
    g.setGradientFill (vignette);
    g.fillAll();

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
    g.fillRect (0.0f, 436.8f, 760.0f, 123.2f);

    juce::ColourGradient vignette (juce::Colours::transparentBlack, 380.0f, 280.0f,
                                   juce::Colour (0x66000000), 0.0f, 0.0f, true);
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
        const auto alpha = random.nextFloat() * maxAlpha;
        const auto size = random.nextFloat() * 1.8f + 0.5f;
        const auto fy = random.nextFloat();
        const auto fx = random.nextFloat();

        g.setColour (colour.withAlpha (alpha));
        g.fillEllipse (area.getX() + fx * area.getWidth(), area.getY() + fy * area.getHeight(), size, size);
    }
}
