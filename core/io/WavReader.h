#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The samples of a RIFF/WAVE file held in memory, read from its "fmt " and "data" chunks alone.
    Every other chunk (markers, broadcast data, iXML and axml metadata) is stepped over by its
    length and never parsed, so no metadata reaches an XML reader. Integer PCM of 8, 16, 24 or 32
    bits and 32-bit float, plain or in WAVE_FORMAT_EXTENSIBLE form, at 8 to 768 kHz; anything
    else, and any chunk that runs past the end of the file, is refused. */
class WavReader
{
public:
    static constexpr double lowestSampleRate = 8000.0;
    static constexpr double highestSampleRate = 768000.0;

    /** A reader over the file's bytes, or nothing when they are not a WAV file it reads. */
    static std::optional<WavReader> read (juce::MemoryBlock fileBytes);

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return numChannels; }
    juce::int64 getLengthInFrames() const noexcept { return lengthInFrames; }

    /** One sample, scaled as JUCE's WAV reader scales it: an integer as a fraction of full scale
        (its bits left-justified in 32, times 2^-31), a float as stored. */
    float getSample (int channel, juce::int64 frame) const noexcept;

private:
    enum class Encoding
    {
        unsigned8,
        signed16,
        signed24,
        signed32,
        float32
    };

    struct Format
    {
        Encoding encoding;
        int numChannels;
        double sampleRate;
    };

    struct Chunks
    {
        std::optional<Format> format;
        size_t dataStart = 0, dataBytes = 0;
        bool hasData = false;
    };

    WavReader (juce::MemoryBlock, const Format&, size_t dataStart, juce::int64 frames);

    static std::optional<Chunks> findChunks (const juce::MemoryBlock&);
    static std::optional<Format> readFormat (const char* chunk, size_t chunkBytes);
    static int bytesPerSample (Encoding) noexcept;

    juce::MemoryBlock bytes;
    Encoding encoding;
    int numChannels;
    double sampleRate;
    size_t dataStart;
    juce::int64 lengthInFrames;
};
