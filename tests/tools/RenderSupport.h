#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

/** What the tests of vesper-render share: a scratch folder that is also the home of the programs
    they start, the renderer run as a child process that a hang cannot block (it is killed past a
    generous bound), and small audio files made on the spot. */
class RenderTest : public testing::Test
{
public:
    struct Result
    {
        int exitCode = -1; // -1 when a signal ended it
        int signal = 0;
        bool timedOut = false;
        juce::String output; // stdout and stderr
    };

    /** How the child starts: every signal at its default action unless ignored here, and no core
        file, whatever the test program inherited. */
    struct Child
    {
        std::optional<long> fileSizeLimit;       // RLIMIT_FSIZE of the child, in bytes
        std::optional<long> cpuSecondsLimit;     // RLIMIT_CPU of the child, its soft limit
        std::vector<int> ignoredSignals;         // as nohup or a background job leaves them
        std::vector<std::string> workingFolder;  // entered one name at a time from the scratch folder
        std::function<void (int pid)> meanwhile; // runs while the child runs
    };

    void SetUp() override;
    void TearDown() override;

    /** Runs the renderer in the scratch folder with the arguments; "@name" stands for the full
        path of a file there. */
    Result run (const std::vector<juce::String>& args, const Child& child = {}) const;

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    /** A decaying two-tone pluck at 16 bits. */
    static void writeInput (const juce::File& target, int numChannels, double sampleRate, int numSamples);

    /** Steady tones at the given level as 32-bit float, a different one in each channel. */
    static void writeTones (const juce::File& target, int numChannels, double sampleRate, int numSamples, float level);

    struct Audio
    {
        juce::AudioBuffer<float> samples;
        double sampleRate = 0.0;
        int bitsPerSample = 0;
        bool isFloat = false;
        bool found = false;
    };

    /** A WAV file the renderer wrote. */
    static Audio read (const juce::File& source);

    static bool allFinite (const juce::AudioBuffer<float>&);

    /** Mounts a small tmpfs on a new folder of the scratch folder; false when this system does not
        let the test mount one (it then skips). */
    bool mountSmallDisk (const juce::String& name, int kilobytes, bool readOnly = false);

    /** The temporary files the renderer leaves in a folder (none, unless something went wrong). */
    static int countTemporaryFiles (const juce::File& inFolder);

    juce::File folder;
    juce::StringArray mounts;
};

/** The bytes of a WAV (or RF64) file, built by hand so that its header can lie. */
struct WavFixture
{
    int formatTag = 1, channels = 1, bitsPerSample = 16;
    juce::uint32 sampleRate = 48000;
    juce::MemoryBlock data;                       // the bytes present after the data chunk's header
    std::optional<juce::uint32> claimedDataBytes; // what the data chunk's size field says
    std::optional<juce::uint64> ds64DataBytes;    // makes it an RF64 file claiming this in ds64
    juce::String extraChunkId;                    // a chunk before the data, such as "iXML"
    juce::MemoryBlock extraChunk;
    std::optional<juce::uint32> riffSize; // what the RIFF size field says
    std::optional<int> blockAlign;        // what the format chunk says, when it lies
    bool secondDataChunk = false;         // the data chunk again, after the first
    std::optional<size_t> cutAfter;       // the file ends after this many bytes

    juce::MemoryBlock bytes() const;
};
