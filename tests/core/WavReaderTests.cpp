/*
 * Builds WAV files in memory and decodes each one twice, with WavReader and with JUCE's reader,
 * then compares rate, channel count, length and every sample bit for bit. One parameterised test
 * runs once per row of the encoding table at the end, and each row drives both the header that is
 * written and the values expected back.
 */
#include "core/io/WavReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstring>

// JUCE's own WAV reader is the oracle: for every encoding the cabinet accepts, every sample must be
// the very float it gives, so a cabinet made from a good file sounds as it did when JUCE read it.
namespace
{
struct EncodingCase
{
    const char* name;
    int tag; // 1 PCM, 3 float, 0xfffe extensible
    // Written only when the tag is 0xfffe, with the same codes as the tag (1 PCM, 3 float); plain
    // rows leave it 0.
    int subFormat;
    int bits;
    int channels;
    int rate;
};

// GoogleTest finds this by argument-dependent lookup, so a failure shows the row's name rather
// than its raw bytes.
void PrintTo (const EncodingCase& c, std::ostream* os) { *os << c.name; }

class WavReaderEncoding : public testing::TestWithParam<EncodingCase>
{};

/** A WAV file of random sample bytes, with a metadata chunk before and after its data. */
juce::MemoryBlock randomWav (const EncodingCase& c, int frames)
{
    const bool extensible = c.tag == 0xfffe;
    const int dataBytes = frames * c.channels * c.bits / 8;
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // Placeholder: the size is patched in at offset 4 once the whole file is written.
    out.writeInt (0);
    out.write ("WAVE", 4);
    out.write ("JUNK", 4);
    // The odd size 5 excludes the pad byte that RIFF requires, so six bytes follow and a reader
    // must skip all six to find "fmt ".
    out.writeInt (5);
    out.write ("junk\0\0", 6);
    out.write ("fmt ", 4);
    out.writeInt (extensible ? 40 : 16);
    out.writeShort ((short) c.tag);
    out.writeShort ((short) c.channels);
    out.writeInt (c.rate);
    out.writeInt (c.rate * c.channels * c.bits / 8);
    out.writeShort ((short) (c.channels * c.bits / 8));
    out.writeShort ((short) c.bits);

    if (extensible)
    {
        const unsigned char tail[] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
        // The 22 bytes after this count are 2 for valid bits, 4 for the channel mask and 16 for
        // the sub-format, which makes 16 + 2 + 22 = 40.
        out.writeShort (22);
        out.writeShort ((short) c.bits);
        out.writeInt (0);
        out.writeShort ((short) c.subFormat);
        out.write (tail, sizeof (tail));
    }

    out.write ("data", 4);
    out.writeInt (dataBytes);
    // A fixed seed per format, such as 162 for 16-bit stereo, makes a failure repeatable.
    juce::Random random (c.bits * 10 + c.channels);

    for (int i = 0; i < dataBytes; ++i)
        out.writeByte ((char) random.nextInt (256));

    // 777 mono frames of 24 bits take 2331 bytes, so a pad byte keeps "bext" on an even offset.
    if (dataBytes % 2 != 0)
        out.writeByte (0);

    out.write ("bext", 4);
    out.writeInt (2);
    out.write ("ok", 2);

    auto bytes = out.getMemoryBlock();
    const auto riffSize = (juce::uint32) bytes.getSize() - 8;
    bytes.copyFrom (&riffSize, 4, 4);
    return bytes;
}

// Random float data can hold NaNs, which never compare equal as floats; comparing bits also tells
// -0 from +0.
juce::uint32 bitsOf (float sample)
{
    juce::uint32 bits;
    std::memcpy (&bits, &sample, sizeof (bits));
    return bits;
}

TEST_P (WavReaderEncoding, GivesJucesSamplesExactly)
{
    const auto& c = GetParam();
    const auto bytes = randomWav (c, 777);

    juce::WavAudioFormat wav;
    // The stream reads `bytes` in place without copying, so the block must outlive the oracle.
    std::unique_ptr<juce::AudioFormatReader> oracle (wav.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    ASSERT_NE (oracle, nullptr);
    juce::AudioBuffer<float> expected (c.channels, (int) oracle->lengthInSamples);
    ASSERT_TRUE (oracle->read (expected.getArrayOfWritePointers(), c.channels, 0, expected.getNumSamples()));

    const auto reader = WavReader::read (bytes);
    ASSERT_TRUE (reader.has_value());
    EXPECT_EQ (reader->getSampleRate(), oracle->sampleRate);
    EXPECT_EQ (reader->getNumChannels(), c.channels);
    // Fatal, because the loop below indexes the reader by the oracle's length.
    ASSERT_EQ (reader->getLengthInFrames(), 777);
    ASSERT_EQ (oracle->lengthInSamples, 777);

    for (int channel = 0; channel < c.channels; ++channel)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (bitsOf (reader->getSample (channel, i)), bitsOf (expected.getSample (channel, i)))
                << "channel " << channel << " frame " << i;
}

INSTANTIATE_TEST_SUITE_P (Encodings, WavReaderEncoding, testing::Values (EncodingCase { "Unsigned8Mono", 1, 0, 8, 1, 22050 }, EncodingCase { "Pcm16Stereo", 1, 0, 16, 2, 44100 }, EncodingCase { "Pcm24Mono", 1, 0, 24, 1, 96000 }, EncodingCase { "Pcm24MonoOddLength", 1, 0, 24, 1, 8000 }, EncodingCase { "Pcm32Stereo", 1, 0, 32, 2, 48000 }, EncodingCase { "FloatMono", 3, 0, 32, 1, 768000 }, EncodingCase { "ExtensiblePcm24ThreeChannels", 0xfffe, 1, 24, 3, 48000 }, EncodingCase { "ExtensibleFloatStereo", 0xfffe, 3, 32, 2, 88200 }, EncodingCase { "ExtensiblePcm16SixChannels", 0xfffe, 1, 16, 6, 32000 }));

} // namespace
