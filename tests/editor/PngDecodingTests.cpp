/*
 * Checks that decodePng yields the same pixels as JUCE's own image loader, and an invalid image
 * for data that is cut short or damaged. The inputs are written in memory from seeded noise, so a
 * failure can be repeated, or taken from the pictures embedded in BinaryData. Good input goes
 * through both decoders and samePixels compares the results. For damaged input, isIntactPng tells
 * a fault in the chunks or checksums from one that shows up while the rows are being unpacked.
 */
#include "editor/PngDecoding.h"

#include <BinaryData.h>

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

namespace
{
/** Same format, size and bytes, row by row. */
testing::AssertionResult samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
        return testing::AssertionFailure() << "format or size differ";

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData db (b, juce::Image::BitmapData::readOnly);

    // Rows are compared one at a time, over width times pixel stride bytes, because a line may end
    // in padding whose content is not part of the picture. One stride serves both images since
    // their formats were found equal above.
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (da.getLinePointer (y), db.getLinePointer (y), (size_t) (a.getWidth() * da.pixelStride)) != 0)
            return testing::AssertionFailure() << "row " << y << " differs";

    return testing::AssertionSuccess();
}

juce::Image decodeAsTheFrameworkDoes (const void* data, size_t size)
{
    return juce::ImageFileFormat::loadFrom (data, size);
}

// One row of the parameter table: the pixel layout handed to libpng, and whether the decoded image
// must be ARGB rather than RGB. Grey and palette pictures are expected to be widened to one of
// these two as well.
struct PngKind
{
    const char* name;
    png_uint_32 format;
    bool hasAlpha;
};

// GoogleTest finds this overload by argument lookup and prints the name in place of the raw bytes
// of the struct.
void PrintTo (const PngKind& kind, std::ostream* os) { *os << kind.name; }

/** A 37 x 23 picture of seeded noise in the given libpng format, written by libpng itself. */
juce::MemoryBlock writeNoisePng (png_uint_32 format)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = 37;
    image.height = 23;
    image.format = format;
    // A palette gets the full 256 entries so that every random byte below is a valid index into
    // it.
    image.colormap_entries = (format & PNG_FORMAT_FLAG_COLORMAP) != 0 ? 256 : 0;

    std::vector<png_byte> pixels (PNG_IMAGE_SIZE (image)), colourMap (PNG_IMAGE_COLORMAP_SIZE (image));
    juce::Random random (5);
    for (auto& byte : pixels)
        byte = (png_byte) random.nextInt (256);
    for (auto& byte : colourMap)
        byte = (png_byte) random.nextInt (256);

    // The first call has no buffer and only reports the size needed; the second writes into a
    // block of that size. A row stride of 0 means tightly packed rows, and the 0 before the pixels
    // keeps the 16-bit formats from being reduced to 8 bits.
    png_alloc_size_t size = 0;
    png_image_write_to_memory (&image, nullptr, &size, 0, pixels.data(), 0, colourMap.data());
    juce::MemoryBlock bytes (size);
    const bool written = png_image_write_to_memory (&image, bytes.getData(), &size, 0, pixels.data(), 0, colourMap.data()) != 0;
    // A failed write gives an empty block, which the caller's size check turns into a test
    // failure.
    bytes.setSize (written ? size : 0);
    return bytes;
}

const PngKind pngKinds[] = {
    { "rgb", PNG_FORMAT_RGB, false },
    { "rgba", PNG_FORMAT_RGBA, true },
    { "grey", PNG_FORMAT_GRAY, false },
    { "greyAlpha", PNG_FORMAT_GA, true },
    { "rgba16", PNG_FORMAT_LINEAR_RGB_ALPHA, true },
    { "grey16", PNG_FORMAT_LINEAR_Y, false },
    { "paletteWithAlpha", PNG_FORMAT_RGBA_COLORMAP, true },
    { "palette", PNG_FORMAT_RGB_COLORMAP, false },
};

class PngKinds : public testing::TestWithParam<PngKind>
{};

TEST_P (PngKinds, DecodeToTheFrameworkReadersPixels)
{
    const auto bytes = writeNoisePng (GetParam().format);
    ASSERT_GT (bytes.getSize(), 0u);

    const auto decoded = decodePng (bytes.getData(), bytes.getSize());
    ASSERT_TRUE (decoded.isValid());
    EXPECT_EQ (decoded.getFormat(), GetParam().hasAlpha ? juce::Image::ARGB : juce::Image::RGB);
    EXPECT_TRUE (samePixels (decoded, decodeAsTheFrameworkDoes (bytes.getData(), bytes.getSize())));
}

INSTANTIATE_TEST_SUITE_P (PngDecoding, PngKinds, testing::ValuesIn (pngKinds));

// Write callback for libpng: the io pointer is the block registered with png_set_write_fn, and
// each piece of output is added at its end.
void appendToBlock (png_structp png, png_bytep data, size_t length)
{
    static_cast<juce::MemoryBlock*> (png_get_io_ptr (png))->append (data, length);
}

/** A 37 x 23 RGB picture of seeded noise with its rows interlaced, written by libpng itself. */
juce::MemoryBlock writeInterlacedNoisePng()
{
    constexpr int width = 37, height = 23;
    std::vector<png_byte> pixels (width * height * 3);
    juce::Random random (8);
    for (auto& byte : pixels)
        byte = (png_byte) random.nextInt (256);

    juce::MemoryBlock bytes;
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    auto* info = png_create_info_struct (png);
    png_set_write_fn (png, &bytes, appendToBlock, nullptr);
    png_set_IHDR (png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7,
                  PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info (png, info);

    // png_write_image goes over the picture once per interlace pass, so it needs pointers to all
    // the rows at once, and the pixels must stay in place until it returns.
    std::vector<png_bytep> rows (height);
    for (int y = 0; y < height; ++y)
        rows[(size_t) y] = pixels.data() + y * width * 3;

    png_write_image (png, rows.data());
    png_write_end (png, info);
    png_destroy_write_struct (&png, &info);
    return bytes;
}

TEST (PngDecoding, InterlacedPictureDecodesToTheFrameworkReadersPixels)
{
    const auto bytes = writeInterlacedNoisePng();
    const auto decoded = decodePng (bytes.getData(), bytes.getSize());

    ASSERT_TRUE (decoded.isValid());
    EXPECT_TRUE (samePixels (decoded, decodeAsTheFrameworkDoes (bytes.getData(), bytes.getSize())));
}

// Covers the embedded pictures themselves, whose encoding may differ from what the noise writers
// above produce.
TEST (PngDecoding, ShippedPicturesDecodeToTheFrameworkReadersPixels)
{
    for (const auto* name : { "front_card_png", "photo_png" })
    {
        int size = 0;
        const auto* data = BinaryData::getNamedResource (name, size);
        ASSERT_NE (data, nullptr) << name;
        EXPECT_TRUE (samePixels (decodePng (data, (size_t) size), decodeAsTheFrameworkDoes (data, (size_t) size))) << name;
    }
}

TEST (PngDecoding, AnythingButAnIntactStreamGivesANullImage)
{
    auto bytes = writeNoisePng (PNG_FORMAT_RGB);
    auto* raw = static_cast<juce::uint8*> (bytes.getData());

    EXPECT_FALSE (decodePng (nullptr, 0).isValid());
    EXPECT_FALSE (decodePng (raw, bytes.getSize() - 1).isValid()); // no complete IEND
    // The signature takes 8 bytes and the IHDR chunk 25, so 40 bytes end 7 bytes into the next
    // chunk, before its length and type are complete.
    EXPECT_FALSE (decodePng (raw, 40).isValid());

    // IEND fills the last 12 bytes and the IDAT checksum the 4 before it, so 20 from the end lands
    // in the compressed data. This must follow the truncation checks, which need the unchanged
    // bytes.
    raw[bytes.getSize() - 20] ^= 0x5a; // inside the last IDAT: its checksum no longer fits
    EXPECT_FALSE (isIntactPng (raw, bytes.getSize()));
    EXPECT_FALSE (decodePng (raw, bytes.getSize()).isValid());
}

TEST (PngDecoding, IntactStreamWithBrokenImageDataFailsCleanly)
{
    // Chunks and checksums in order, but the compressed rows end early: libpng's error is caught.
    juce::Image picture (juce::Image::RGB, 40, 30, true);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (picture, out);
    auto bytes = out.getMemoryBlock();

    const auto* raw = static_cast<const juce::uint8*> (bytes.getData());
    // Chunks start after the 8-byte signature. Each is a big-endian length, a type, the data and a
    // checksum, so the step is 12 plus the length: from IHDR at 8, with 13 data bytes, to 33.
    size_t pos = 8;
    while (std::memcmp (raw + pos + 4, "IDAT", 4) != 0)
        pos += 12 + ((size_t) raw[pos] << 24 | (size_t) raw[pos + 1] << 16 | (size_t) raw[pos + 2] << 8 | raw[pos + 3]);

    // One IDAT of two bytes (a zlib header only), then the original IEND.
    juce::MemoryOutputStream broken;
    broken.write (raw, pos);
    const juce::uint8 idat[] = { 0, 0, 0, 2, 'I', 'D', 'A', 'T', 0x78, 0x9c };
    broken.write (idat, sizeof (idat));
    // A PNG checksum covers the type and the data but not the length, hence the 6 bytes from
    // offset 4. It is stored high byte first.
    const auto crc = crc32 (0, idat + 4, 6);
    const juce::uint8 crcBytes[] = { (juce::uint8) (crc >> 24), (juce::uint8) (crc >> 16), (juce::uint8) (crc >> 8), (juce::uint8) crc };
    broken.write (crcBytes, 4);
    broken.write (raw + bytes.getSize() - 12, 12);

    // Makes sure the rebuilt stream passes the structural check, so the failure expected next can
    // only come from decoding the rows.
    ASSERT_TRUE (isIntactPng (static_cast<const juce::uint8*> (broken.getData()), broken.getDataSize()));
    EXPECT_FALSE (decodePng (broken.getData(), broken.getDataSize()).isValid());
}
} // namespace
