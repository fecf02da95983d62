/*
 * Checks how the editor's pictures are loaded, and what is used when a resource is missing or
 * cannot be decoded. Fake resource functions take the place of the built-in set and hand out bytes
 * that the test has put into one shared block beforehand. The results are compared byte for byte
 * with the generated pictures, which works only because those come out the same on repeated calls,
 * something also tested here.
 */
#include "editor/EditorImages.h"

#include <gtest/gtest.h>

namespace
{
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

juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

juce::Image testPicture()
{
    juce::Image image (juce::Image::RGB, 64, 48, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::darkorange);
    g.setColour (juce::Colours::navy);
    g.fillEllipse (10.0f, 8.0f, 30.0f, 30.0f);
    return image;
}

// What a stand-in resource set serves for every name it is asked for.
juce::MemoryBlock& servedBytes()
{
    // Shared by the serving functions and kept between tests, so a test has to assign its own
    // bytes before loading.
    static juce::MemoryBlock bytes;
    return bytes;
}

const char* serveBytes (const char*, int& size)
{
    // The pointer leads into the shared block and stays good only until that is assigned again. An
    // empty block gives null and size 0, the answer for a missing resource.
    size = (int) servedBytes().getSize();
    return size > 0 ? static_cast<const char*> (servedBytes().getData()) : nullptr;
}

const char* serveKnobOnly (const char* name, int& size)
{
    if (juce::String (name) == "knob_png")
        return serveBytes (name, size);

    size = 0;
    return nullptr;
}

TEST (EditorImages, ShippedResourcesDecodeAtTheirSizes)
{
    const auto images = loadEditorImages();

    EXPECT_EQ (images.paperImage.getBounds(), juce::Rectangle<int> (880, 1240));
    EXPECT_EQ (images.photo.getBounds(), juce::Rectangle<int> (1280, 1280));
    EXPECT_EQ (images.grain.getBounds(), juce::Rectangle<int> (256, 256));
    // No knob picture is shipped, so the field stays invalid instead of getting a generated one.
    EXPECT_FALSE (images.knob.isValid());
    EXPECT_FALSE (samePixels (images.paperImage, makePaperFallback()));
}

struct UnusableCase
{
    const char* name;
    juce::MemoryBlock (*makeBytes)();
};

void PrintTo (const UnusableCase& c, std::ostream* os) { *os << c.name; }

juce::MemoryBlock truncatedPng()
{
    auto bytes = encodePng (testPicture());
    // Keeps the PNG signature but loses the end of the file, so the failure comes after decoding
    // has begun.
    bytes.setSize (bytes.getSize() / 2);
    return bytes;
}

juce::MemoryBlock pngWithDamagedData()
{
    auto bytes = encodePng (testPicture());
    // The closing IEND chunk takes 12 bytes and the IDAT checksum 4 before it, so 20 from the end
    // falls in the last four data bytes.
    static_cast<char*> (bytes.getData())[bytes.getSize() - 20] ^= 0x5a; // inside the last IDAT
    return bytes;
}

const UnusableCase unusableCases[] = {
    { "missing", [] { return juce::MemoryBlock(); } },
    { "garbage", [] { static constexpr char bytes[] = "\x89PNG\r\n\x1a\n this is not an image";
                      // Leaves out the terminating zero of the literal.
                      return juce::MemoryBlock (bytes, sizeof (bytes) - 1); } },
    { "truncated", truncatedPng },
    { "damaged", pngWithDamagedData },
};

class UnusableResources : public testing::TestWithParam<UnusableCase>
{};

TEST_P (UnusableResources, SelectTheGeneratedPictures)
{
    servedBytes() = GetParam().makeBytes();
    const auto images = loadEditorImages (serveBytes);

    EXPECT_TRUE (samePixels (images.paperImage, makePaperFallback()));
    EXPECT_TRUE (samePixels (images.photo, makePhotoFallback()));
    EXPECT_EQ (images.photo.getBounds(), juce::Rectangle<int> (760, 560));
    EXPECT_TRUE (samePixels (images.grain, makeGrainTile()));
    EXPECT_FALSE (images.knob.isValid());
}

INSTANTIATE_TEST_SUITE_P (EditorImages, UnusableResources, testing::ValuesIn (unusableCases));

TEST (EditorImages, AKnobPictureIsUsedWhenPresent)
{
    servedBytes() = encodePng (testPicture());
    const auto images = loadEditorImages (serveKnobOnly);

    ASSERT_TRUE (images.knob.isValid());
    EXPECT_EQ (images.knob.getBounds(), juce::Rectangle<int> (64, 48));
    // Centre of the ellipse, which spans 10 to 40 across and 8 to 38 down.
    EXPECT_EQ (images.knob.getPixelAt (25, 23), juce::Colours::navy);
    EXPECT_TRUE (samePixels (images.photo, makePhotoFallback()));
}

TEST (EditorImages, GeneratedPicturesAreTheSameOnEveryRun)
{
    EXPECT_TRUE (samePixels (makePaperFallback(), makePaperFallback()));
    EXPECT_TRUE (samePixels (makePhotoFallback(), makePhotoFallback()));

    // The grain is seeded: its first value is fixed, and the tile is opaque grey.
    const auto grain = makeGrainTile();
    // Repeats the tile's seed and its first draw, so a change of seed, range or drawing order
    // shows up here.
    juce::Random seeded (99);
    const auto first = (juce::uint8) seeded.nextInt (256);
    EXPECT_EQ (grain.getPixelAt (0, 0), juce::Colour (first, first, first, (juce::uint8) 255));
    EXPECT_TRUE (samePixels (grain, makeGrainTile()));
}

TEST (EditorImages, PaperFallbackHasItsGroundAndBevel)
{
    const auto paper = makePaperFallback();

    // The top bevel is light, the bottom one dark, against the paper ground.
    const auto ground = paper.getPixelAt (440, 300);
    EXPECT_GT (paper.getPixelAt (440, 30).getBrightness(), ground.getBrightness());
    // Compared with a point 20 px higher, not with the ground sampled further up the page.
    EXPECT_LT (paper.getPixelAt (440, 1210).getBrightness(), paper.getPixelAt (440, 1190).getBrightness());
    EXPECT_NEAR (ground.getRed(), 0xf5, 12);
    EXPECT_NEAR (ground.getGreen(), 0xee, 12);
    EXPECT_NEAR (ground.getBlue(), 0xde, 12);
}

TEST (EditorImages, SpecklesStayInsideTheirArea)
{
    juce::Image image (juce::Image::ARGB, 100, 100, true);
    {
        juce::Graphics g (image);
        drawSpeckles (g, { 20.0f, 20.0f, 40.0f, 40.0f }, 500, juce::Colours::black, 1.0f, 3);
    }

    int inside = 0;
    for (int y = 0; y < 100; ++y)
    {
        for (int x = 0; x < 100; ++x)
        {
            const bool inked = image.getPixelAt (x, y).getAlpha() > 0;
            // The area ends at 60, so 2.3 px more reaches into column 62 and the limit of 64
            // leaves one column spare.
            const bool nearArea = x >= 19 && x < 64 && y >= 19 && y < 64; // dots reach 2.3 px past the area
            EXPECT_TRUE (! inked || nearArea) << x << ", " << y;
            inside += inked ? 1 : 0;
        }
    }
    // Guards against an empty drawing, which would pass the check above. Overlapping dots count
    // once, as pixels are counted and not dots.
    EXPECT_GT (inside, 400);
}
} // namespace
