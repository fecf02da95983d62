#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <optional>

struct sf_private_tag;

/** The audio file to render, read through libsndfile: WAV, RF64, AIFF, FLAC and the other formats
    it decodes, in any of their encodings, into float. No metadata of the file is handed to an XML
    reader. Only a regular file is opened, only mono or stereo at a rate the processor runs at is
    accepted, and only the frames the file really holds are read, whatever its header claims. A
    WAV whose data size was never written (0, or 0xFFFFFFFF) is read to its end. */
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

    /** What is wrong with the header that the render works around, a sentence each. */
    const juce::StringArray& getHeaderWarnings() const noexcept { return headerWarnings; }

    /** Reads the next frames into the block's channels from its start; returns how many it read,
        fewer than asked only where the data ends early (the file holds less than its header
        promised). Throws RenderError, naming the frame, when decoding fails with data still to
        come, when a read fails, or when the file is cut short while it is read. */
    int read (juce::AudioBuffer<float>& block, int numFramesWanted);

    /** The library's reason for the early end of the data, when it gave one. */
    juce::String describeEarlyEnd() const { return earlyEndReason; }

    /** The file as the library reads it: its bytes through the descriptor, where the read got to,
        and a data size put right when the header left it open. */
    struct View
    {
        View() = default;
        ~View();

        int descriptor = -1, readError = 0;
        juce::int64 length = 0, position = 0, patchAt = -1;
        unsigned char patch[4] {};

        JUCE_DECLARE_NON_COPYABLE (View)
    };

private:
    struct Closer
    {
        void operator() (sf_private_tag*) const;
    };

    void checkRead (int got, int wanted);
    bool holdsItsLastFrame() const;

    juce::String shownName;
    View view; // outlives the library's handle, which reads through it
    std::unique_ptr<sf_private_tag, Closer> sound;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 numFrames = 0, framesRead = 0;
    juce::StringArray headerWarnings;
    std::optional<juce::int64> failedAtFrame; // where the library failed, with nothing after it yet
    juce::String earlyEndReason;
    juce::HeapBlock<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE (InputFile)
};
