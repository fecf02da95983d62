#include "InputFile.h"

#include "FileNames.h"
#include "RenderError.h"

#include <cerrno>
#include <cstring>
#include <sndfile.h>
#include <unistd.h>

namespace
{
/** What a WAV (or RF64) header says about its data, read from the first chunks alone. */
struct WavHeader
{
    bool found = false;
    int formatTag = 0, blockAlign = 0;
    std::optional<juce::uint64> dataBytes;
};

juce::uint32 le32 (const unsigned char* p) { return juce::ByteOrder::littleEndianInt (p); }
juce::uint64 le64 (const unsigned char* p) { return juce::ByteOrder::littleEndianInt64 (p); }

void readFormatChunk (WavHeader& header, const unsigned char* chunk, juce::uint32 size)
{
    if (size < 16)
        return;

    header.formatTag = juce::ByteOrder::littleEndianShort (chunk);
    header.blockAlign = juce::ByteOrder::littleEndianShort (chunk + 12);

    // WAVE_FORMAT_EXTENSIBLE carries the real tag at the start of its sub-format GUID.
    if (header.formatTag == 0xfffe && size >= 26)
        header.formatTag = juce::ByteOrder::littleEndianShort (chunk + 24);
}

/** Walks the chunks in the first bytes of the file up to the data chunk. libsndfile quietly reads
    only the frames present; this is what lets the user hear that the header claimed more. */
WavHeader readWavHeader (int descriptor)
{
    unsigned char head[65536];
    const auto got = ::pread (descriptor, head, sizeof (head), 0);
    WavHeader header;

    if (got < 12 || std::memcmp (head + 8, "WAVE", 4) != 0
        || (std::memcmp (head, "RIFF", 4) != 0 && std::memcmp (head, "RF64", 4) != 0 && std::memcmp (head, "BW64", 4) != 0))
        return header;

    header.found = true;
    std::optional<juce::uint64> ds64DataBytes;

    for (juce::int64 at = 12; at + 8 <= got;)
    {
        const auto* chunk = head + at + 8;
        const auto size = le32 (head + at + 4);
        const auto available = (juce::uint32) juce::jmin<juce::int64> (size, got - at - 8);

        if (std::memcmp (head + at, "ds64", 4) == 0 && available >= 16)
            ds64DataBytes = le64 (chunk + 8);
        else if (std::memcmp (head + at, "fmt ", 4) == 0)
            readFormatChunk (header, chunk, available);
        else if (std::memcmp (head + at, "data", 4) == 0)
        {
            header.dataBytes = size == 0xffffffff && ds64DataBytes ? *ds64DataBytes : size;
            break;
        }

        at += 8 + (juce::int64) size + (size & 1);
    }

    return header;
}

/** The frames a header claims, for the encodings whose frames all take blockAlign bytes. */
std::optional<juce::int64> claimedFrames (const WavHeader& header)
{
    const auto fixedSize = header.formatTag == 1 || header.formatTag == 3 || header.formatTag == 6 || header.formatTag == 7;

    if (! fixedSize || header.blockAlign <= 0 || ! header.dataBytes)
        return {};

    return (juce::int64) juce::jmin<juce::uint64> (*header.dataBytes / (juce::uint64) header.blockAlign, (juce::uint64) 1 << 62);
}

juce::String describeWavEncoding (int tag)
{
    switch (tag)
    {
        case 0x0001: return "PCM";
        case 0x0002: return "Microsoft ADPCM";
        case 0x0003: return "IEEE float";
        case 0x0006: return "A-law";
        case 0x0007: return "mu-law";
        case 0x0011: return "IMA ADPCM";
        case 0x0031: return "GSM 6.10";
        case 0x0050: return "MPEG audio";
        case 0x0055: return "MPEG layer 3";
        case 0x0092: return "Dolby AC-3";
        case 0x0160:
        case 0x0161:
        case 0x0162:
        case 0x0163: return "Windows Media Audio";
        case 0x2000: return "AC-3";
        default: return "an unknown encoding";
    }
}

/** Opens only a regular file (a link is followed): a FIFO would block the open, a device never end. */
int openRegularFile (const juce::String& name)
{
    const auto descriptor = FileNames::openRegularFile (name);

    if (descriptor >= 0)
        return descriptor;

    if (errno == EINVAL)
        throw RenderError ((name + " is not a regular file").toStdString());

    throw RenderError ((errno == ENOENT ? "no input file " + name
                                        : "cannot read " + name + ": " + juce::String::fromUTF8 (std::strerror (errno)))
                           .toStdString());
}

[[noreturn]] void refuseUnreadable (const WavHeader& header, const juce::String& shownName)
{
    const juce::String reason = juce::String::fromUTF8 (sf_strerror (nullptr));

    if (header.found && header.formatTag != 0)
        throw RenderError ((shownName + " holds " + describeWavEncoding (header.formatTag) + " (WAV format tag 0x"
                            + juce::String::toHexString (header.formatTag).paddedLeft ('0', 4)
                            + "), which this tool cannot decode: " + reason)
                               .toStdString());

    throw RenderError ((shownName + " is not an audio file this tool can read: " + reason).toStdString());
}
} // namespace

InputFile::InputFile (const juce::String& shownName, int largestBlock)
{
    const auto descriptor = openRegularFile (shownName);
    const auto header = readWavHeader (descriptor);
    SF_INFO info {};
    sound.reset (sf_open_fd (descriptor, SFM_READ, &info, SF_TRUE));

    if (sound == nullptr)
        refuseUnreadable (header, shownName);

    if (info.channels < 1 || info.channels > 2)
        throw RenderError ((shownName + " has " + juce::String (info.channels)
                            + " channels; only mono and stereo are supported")
                               .toStdString());

    if (info.samplerate < lowestSampleRate || info.samplerate > highestSampleRate)
        throw RenderError ((shownName + " has a sample rate of " + juce::String (info.samplerate)
                            + " Hz; the processor runs at 8 kHz to 768 kHz")
                               .toStdString());

    numChannels = info.channels;
    sampleRate = info.samplerate;
    numFrames = juce::jmax<juce::int64> (0, info.frames);

    if (const auto claimed = claimedFrames (header); claimed && *claimed > numFrames)
        overclaimedFrames = *claimed;

    interleaved.allocate ((size_t) largestBlock * (size_t) numChannels, true);
}

void InputFile::Closer::operator() (sf_private_tag* file) const
{
    sf_close (file);
}

int InputFile::read (juce::AudioBuffer<float>& block, int numFramesWanted)
{
    const auto got = (int) juce::jmax<sf_count_t> (0, sf_readf_float (sound.get(), interleaved, numFramesWanted));

    for (int channel = 0; channel < numChannels; ++channel)
    {
        auto* samples = block.getWritePointer (channel);

        for (int frame = 0; frame < got; ++frame)
            samples[frame] = interleaved[frame * numChannels + channel];
    }

    return got;
}

juce::String InputFile::describeReadFailure() const
{
    return sf_error (sound.get()) != SF_ERR_NO_ERROR ? juce::String::fromUTF8 (sf_strerror (sound.get())) : juce::String();
}
