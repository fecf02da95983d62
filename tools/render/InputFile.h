#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>

struct sf_private_tag;

/** The audio file to render, read through libsndfile: WAV, RF64, AIFF, FLAC and the other formats
    it decodes, in any of their encodings, into float. No metadata of the file is handed to an XML
    reader. Only a regular file is opened, only mono or stereo at a rate the processor runs at is
    accepted, and only the frames the file really holds are read, whatever its header claims. */
class InputFile
{
public:
    static constexpr int lowestSampleRate = 8000, highestSampleRate = 768000;

    /** Opens the file by the name given; throws RenderError naming the cause when it cannot be
        rendered. */
    InputFile (const juce::String& name, int largestBlock);

    int getNumChannels() const noexcept { return numChannels; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** The frames the file holds, as far as the library can tell before reading them. */
    juce::int64 getNumFrames() const noexcept { return numFrames; }

    /** The frames the header claims, when it is a WAV header that claims more than the file holds. */
    std::optional<juce::int64> getOverclaimedFrames() const noexcept { return overclaimedFrames; }

    /** Reads the next frames into the block's channels from its start; returns how many it read,
        fewer than asked only at the real end of the data. */
    int read (juce::AudioBuffer<float>& block, int numFramesWanted);

    /** Why the last read stopped short, when the library gave a reason. */
    juce::String describeReadFailure() const;

private:
    struct Closer
    {
        void operator() (sf_private_tag*) const;
    };

    std::unique_ptr<sf_private_tag, Closer> sound;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 numFrames = 0;
    std::optional<juce::int64> overclaimedFrames;
    juce::HeapBlock<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE (InputFile)
};
