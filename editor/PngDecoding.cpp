#include "editor/PngDecoding.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>

namespace PngDecoding
{
// The decoder writes libpng's rows straight into the image, so its byte order must be the one
// libpng gives after png_set_bgr.
static_assert (juce::PixelRGB::indexB == 0 && juce::PixelRGB::indexG == 1 && juce::PixelRGB::indexR == 2);
static_assert (juce::PixelARGB::indexB == 0 && juce::PixelARGB::indexG == 1 && juce::PixelARGB::indexR == 2
               && juce::PixelARGB::indexA == 3);

// Far beyond any picture the editor draws (the photo card works on at most 736 x 736): a header
// that claims more is refused before anything is allocated for it.
constexpr juce::uint64 maxPixels = 1u << 26;

static juce::uint32 readBigEndian32 (const juce::uint8* bytes)
{
    return (juce::uint32) bytes[0] << 24 | (juce::uint32) bytes[1] << 16 | (juce::uint32) bytes[2] << 8 | bytes[3];
}

static bool isValidHeader (const juce::uint8* ihdr)
{
    const auto width = readBigEndian32 (ihdr), height = readBigEndian32 (ihdr + 4);
    const int depth = ihdr[8], colourType = ihdr[9];
    const bool depthFits = (colourType == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16))
                           || (colourType == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8))
                           || ((colourType == 2 || colourType == 4 || colourType == 6) && (depth == 8 || depth == 16));

    return width > 0 && width <= 0x7fffffffu && height > 0 && height <= 0x7fffffffu
           && depthFits && ihdr[10] == 0 && ihdr[11] == 0 && ihdr[12] <= 1;
}

/** The stream in memory that libpng reads through its read callback. */
struct MemoryStream
{
    const png_byte* next;
    size_t left;
};

static void readFromMemory (png_structp png, png_bytep out, size_t length)
{
    auto& stream = *static_cast<MemoryStream*> (png_get_io_ptr (png));

    if (length > stream.left)
        png_error (png, "truncated");

    std::memcpy (out, stream.next, length);
    stream.next += length;
    stream.left -= length;
}

// libpng's own handlers print to the console; a failed decode here is silent.
[[noreturn]] static void failSilently (png_structp png, png_const_charp) { png_longjmp (png, 1); }
static void ignoreWarning (png_structp, png_const_charp) {}

struct Layout
{
    png_uint_32 width = 0, height = 0;
    bool hasAlpha = false;
};

/** Reads the header and asks for the framework reader's conversions: 8 bits per channel, RGB,
    and an alpha channel when the picture has one or a transparent colour. libpng reports an error
    by a long jump back into this frame, which therefore holds nothing with a destructor. */
static bool readLayout (png_structp png, png_infop info, Layout& layout)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_read_info (png, info);

    int depth = 0, colourType = 0;
    png_get_IHDR (png, info, &layout.width, &layout.height, &depth, &colourType, nullptr, nullptr, nullptr);

    png_bytep transparentAlpha = nullptr;
    int transparentCount = 0;
    png_color_16p transparentColour = nullptr;
    png_get_tRNS (png, info, &transparentAlpha, &transparentCount, &transparentColour);
    layout.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparentCount != 0;

    png_set_strip_16 (png);
    png_set_expand (png); // palette, grey below 8 bits and a transparent colour
    png_set_gray_to_rgb (png);
    png_set_bgr (png);

    if (layout.hasAlpha)
        png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);

    png_set_interlace_handling (png);
    png_read_update_info (png, info);

    return png_get_rowbytes (png, info) == (size_t) layout.width * (layout.hasAlpha ? 4 : 3);
}

static bool readRows (png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_read_image (png, rows);
    png_read_end (png, info);
    return true;
}

/** The framework's images keep alpha premultiplied; libpng gives it straight. */
static void premultiply (const juce::Image::BitmapData& data)
{
    for (int y = 0; y < data.height; ++y)
    {
        auto* pixel = reinterpret_cast<juce::PixelARGB*> (data.getLinePointer (y));

        for (int x = 0; x < data.width; ++x)
            pixel[x].premultiply();
    }
}

static juce::Image decodeRows (png_structp png, png_infop info)
{
    Layout layout;

    if (! readLayout (png, info, layout) || (juce::uint64) layout.width * layout.height > maxPixels)
        return {};

    juce::Image image (juce::SoftwareImageType().create (layout.hasAlpha ? juce::Image::ARGB : juce::Image::RGB,
                                                         (int) layout.width, (int) layout.height, false));
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

    std::vector<png_bytep> rows ((size_t) data.height);
    for (int y = 0; y < data.height; ++y)
        rows[(size_t) y] = data.getLinePointer (y);

    if (! readRows (png, info, rows.data()))
        return {};

    if (layout.hasAlpha)
        premultiply (data);

    return image;
}
} // namespace PngDecoding

bool isIntactPng (const juce::uint8* data, size_t size)
{
    using namespace PngDecoding;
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

        if (crc32 (0, type, (uInt) length + 4) != readBigEndian32 (type + 4 + length))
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

juce::Image decodePng (const void* data, size_t size)
{
    using namespace PngDecoding;

    if (data == nullptr || ! isIntactPng (static_cast<const juce::uint8*> (data), size))
        return {};

    auto* png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, failSilently, ignoreWarning);
    auto* info = png != nullptr ? png_create_info_struct (png) : nullptr;

    if (info == nullptr)
    {
        png_destroy_read_struct (&png, nullptr, nullptr);
        return {};
    }

    // Every checksum was verified above: libpng need not compute them again.
    png_set_crc_action (png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option (png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif

    MemoryStream stream { static_cast<const png_byte*> (data), size };
    png_set_read_fn (png, &stream, readFromMemory);

    auto image = decodeRows (png, info);
    png_destroy_read_struct (&png, &info, nullptr);
    return image;
}
