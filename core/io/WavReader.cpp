/*
 * Parses a WAV file held whole in memory and hands out its samples as floats. The static read
 * walks the chunks, checks the format and works out the frame count, and builds a reader only when
 * all of that succeeds. The reader then owns the bytes and remembers the data as an offset into
 * them, so each sample is decoded on request and no converted copy is kept.
 */
#include "core/io/WavReader.h"

#include <array>
#include <cstring>

namespace
{
constexpr size_t chunkHeaderBytes = 8;
constexpr size_t riffHeaderBytes = 12;
constexpr size_t plainFormatBytes = 16;
constexpr size_t extensibleFormatBytes = 40;

constexpr juce::uint16 pcmTag = 1;
constexpr juce::uint16 floatTag = 3;
constexpr juce::uint16 extensibleTag = 0xfffe;

// An extensible format names its encoding by a GUID whose first two bytes are the plain tag and
// whose other fourteen are the same for PCM and float.
constexpr size_t subFormatOffset = 24;
constexpr std::array<unsigned char, 14> subFormatTail { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                        0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };

// Compares exactly four bytes, as chunk ids carry no terminator; the callers make sure that many
// are there.
bool hasId (const char* at, const char* id) { return std::memcmp (at, id, 4) == 0; }
juce::uint16 readUint16 (const char* at) { return juce::ByteOrder::littleEndianShort (at); }
juce::uint32 readUint32 (const char* at) { return juce::ByteOrder::littleEndianInt (at); }

/** The encoding's tag: the plain one, or the one an extensible format's GUID names. */
std::optional<juce::uint16> encodingTag (const char* chunk, size_t chunkBytes)
{
    const auto tag = readUint16 (chunk);

    if (tag != extensibleTag)
        return tag;

    // The length is checked first, because the GUID's tail runs up to byte 40 of the chunk, where
    // a plain format may end at 16.
    if (chunkBytes < extensibleFormatBytes
        || std::memcmp (chunk + subFormatOffset + 2, subFormatTail.data(), subFormatTail.size()) != 0)
        return {};

    return readUint16 (chunk + subFormatOffset);
}
} // namespace

WavReader::WavReader (juce::MemoryBlock fileBytes, const Format& format, size_t start, juce::int64 frames)
    : bytes (std::move (fileBytes)),
      encoding (format.encoding),
      numChannels (format.numChannels),
      sampleRate (format.sampleRate),
      dataStart (start),
      lengthInFrames (frames)
{
}

std::optional<WavReader> WavReader::read (juce::MemoryBlock fileBytes)
{
    const auto chunks = findChunks (fileBytes);

    if (! chunks || ! chunks->format || ! chunks->hasData)
        return {};

    // Cannot be zero, since readFormat refuses a format without channels, so the division below is
    // sound.
    const auto frameBytes = (size_t) chunks->format->numChannels * (size_t) bytesPerSample (chunks->format->encoding);
    // Rounds down to whole frames: 10 data bytes of 16-bit stereo, at 4 bytes a frame, give 2
    // frames and the last 2 bytes are ignored.
    const auto frames = (juce::int64) (chunks->dataBytes / frameBytes);

    if (frames < 1)
        return {};

    // The chunks hold offsets and copied values, not pointers into the block, so they stay valid
    // when the bytes move.
    return WavReader (std::move (fileBytes), *chunks->format, chunks->dataStart, frames);
}

/** Walks the chunks from the RIFF header up to the end its size gives (or the file's end, if that
    comes first), stepping over each by its length and pad byte, until the format and the data are
    found. A chunk whose length reaches past that end makes the whole file suspect. */
std::optional<WavReader::Chunks> WavReader::findChunks (const juce::MemoryBlock& fileBytes)
{
    const auto* file = static_cast<const char*> (fileBytes.getData());
    const auto fileSize = fileBytes.getSize();

    if (fileSize < riffHeaderBytes || ! hasId (file, "RIFF") || ! hasId (file + 8, "WAVE"))
        return {};

    // Added in 64 bits, so a size field near the 32-bit limit cannot wrap round to a small end.
    const auto end = (size_t) std::min<juce::uint64> (fileSize, chunkHeaderBytes + (juce::uint64) readUint32 (file + 4));
    Chunks chunks;

    // The format and the data may come in either order, and the walk stops once it has both,
    // leaving later chunks unchecked.
    for (size_t position = riffHeaderBytes; position + chunkHeaderBytes <= end && ! (chunks.format && chunks.hasData);)
    {
        const auto* chunk = file + position;
        const size_t body = position + chunkHeaderBytes;
        const size_t length = readUint32 (chunk + 4);

        // The loop condition guarantees that body is not past end, so the subtraction cannot wrap;
        // adding length to body instead could, where size_t has 32 bits.
        if (length > end - body)
            return {};

        // The first format chunk counts; a repeated one is stepped over like an unknown chunk.
        if (hasId (chunk, "fmt ") && ! chunks.format)
        {
            chunks.format = readFormat (file + body, length);

            if (! chunks.format)
                return {};
        }
        else if (hasId (chunk, "data") && ! chunks.hasData)
        {
            chunks.dataStart = body;
            chunks.dataBytes = length;
            chunks.hasData = true;
        }

        // Chunks start at even offsets, so a length of 5 advances by 6. A missing last pad byte
        // puts position one past end, which the loop condition absorbs.
        position = body + length + (length & 1);
    }

    return chunks;
}

std::optional<WavReader::Format> WavReader::readFormat (const char* chunk, size_t chunkBytes)
{
    // The fields read below end at byte 16, so a shorter chunk is refused before any is touched.
    if (chunkBytes < plainFormatBytes)
        return {};

    const auto tag = encodingTag (chunk, chunkBytes);
    const int channels = readUint16 (chunk + 2);
    const double rate = readUint32 (chunk + 4);
    const int bits = readUint16 (chunk + 14);

    if (! tag || channels < 1 || rate < lowestSampleRate || rate > highestSampleRate)
        return {};

    // Float is accepted at 32 bits only; other widths fall through to the PCM test and are refused
    // there.
    if (*tag == floatTag && bits == 32)
        return Format { Encoding::float32, channels, rate };

    if (*tag != pcmTag)
        return {};

    switch (bits)
    {
        case 8: return Format { Encoding::unsigned8, channels, rate };
        case 16: return Format { Encoding::signed16, channels, rate };
        case 24: return Format { Encoding::signed24, channels, rate };
        case 32: return Format { Encoding::signed32, channels, rate };
        default: return {};
    }
}

int WavReader::bytesPerSample (Encoding e) noexcept
{
    switch (e)
    {
        case Encoding::unsigned8: return 1;
        case Encoding::signed16: return 2;
        case Encoding::signed24: return 3;
        case Encoding::signed32:
        case Encoding::float32: return 4;
    }

    return 4;
}

// The caller keeps channel below numChannels and frame below lengthInFrames, as neither is checked
// here.
float WavReader::getSample (int channel, juce::int64 frame) const noexcept
{
    // Channels are interleaved: in 16-bit stereo, channel 1 of frame 10 lies (10 * 2 + 1) * 2 = 42
    // bytes after dataStart.
    const auto* at = static_cast<const char*> (bytes.getData()) + dataStart
                     + ((size_t) frame * (size_t) numChannels + (size_t) channel) * (size_t) bytesPerSample (encoding);
    const auto* u = reinterpret_cast<const unsigned char*> (at);

    if (encoding == Encoding::float32)
    {
        float sample;
        // Copied rather than cast, since the address need not be aligned for a float. The value is
        // passed on unscaled and unclamped.
        std::memcpy (&sample, at, sizeof (sample));
        return sample;
    }

    // The sample's bits at the top of 32, as JUCE's reader holds integers before scaling them.
    juce::uint32 leftJustified = 0;

    switch (encoding)
    {
        // Eight-bit samples are unsigned with silence at 0x80; flipping the top bit makes them
        // signed, so 0x80 gives 0 and 0x00 gives the lowest value.
        case Encoding::unsigned8: leftJustified = (juce::uint32) (u[0] ^ 0x80u) << 24; break;
        case Encoding::signed16: leftJustified = (juce::uint32) readUint16 (at) << 16; break;
        // The shift drops the top eight bits, so only the 24 stored ones remain: 0xc00000 becomes
        // 0xc0000000, which scales to -0.5.
        case Encoding::signed24: leftJustified = (juce::uint32) juce::ByteOrder::littleEndian24Bit (at) << 8; break;
        case Encoding::signed32: leftJustified = readUint32 (at); break;
        case Encoding::float32: break;
    }

    // As a float, 0x7fffffff rounds up to 2^31, so the scale is exactly 2^-31. A 16-bit 0x4000,
    // held as 0x40000000, comes out as 0.5, and the lowest value as -1.
    constexpr auto fullScale = 1.0f / static_cast<float> (0x7fffffff);
    return (float) (juce::int32) leftJustified * fullScale;
}
