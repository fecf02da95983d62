#include "presets/TemporaryHome.h"
#include "reliability/ParameterChecks.h"
#include "reliability/RealtimeScope.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace reliability;

constexpr int preparedBlockSize = 512;

void fillWithNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float level)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, level * (2.0f * random.nextFloat() - 1.0f));
}

/** Runs the audio callback on a thread of its own, block after block of random size, until stopped,
    the way a host's audio thread does while its message thread works on the same processor. */
class AudioThread
{
public:
    AudioThread (VesperProcessor& processorToRun, int randomSeed)
        : processor (processorToRun),
          seed (randomSeed)
    {
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread() { stop(); }

    void waitForFirstBlocks() const
    {
        while (blocks.load() < 4)
            std::this_thread::yield();
    }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    int blocksProcessed() const { return blocks.load(); }
    int nonFiniteSamples() const { return nonFinite.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, preparedBlockSize);
        juce::MidiBuffer midi;
        juce::Random random (seed);

        while (running.load())
        {
            buffer.setSize (2, 1 + random.nextInt (preparedBlockSize), false, false, true);
            fillWithNoise (buffer, random, 0.5f);
            processOnAudioThread (processor, buffer, midi);
            nonFinite += countNonFiniteSamples (buffer);
            ++blocks;
        }
    }

    VesperProcessor& processor;
    const int seed;
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::atomic<int> nonFinite { 0 };
    std::thread thread;
};

/** A short decaying response at 44.1 kHz as the user's "cab.wav", so the cabinet is made from a
    file (resampled at the other rates) rather than synthesised. */
void writeCabinetFile (const TemporaryHome& home)
{
    const auto file = home.productFolder().getChildFile ("Vesper").getChildFile ("IR").getChildFile ("cab.wav");
    file.getParentDirectory().createDirectory();

    juce::AudioBuffer<float> response (1, 900);
    for (int i = 0; i < response.getNumSamples(); ++i)
        response.setSample (0, i, std::exp (-0.01f * (float) i) * std::cos (0.3f * (float) i));

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        file.createOutputStream().release(), 44100.0, 1, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (response, 0, response.getNumSamples());
}

struct AudioPathCase
{
    double sampleRate;
    float mixPercent;
    bool cabinetFile;
};

void PrintTo (const AudioPathCase& c, std::ostream* os)
{
    *os << (int) c.sampleRate << "Hz_mix" << (int) c.mixPercent << (c.cabinetFile ? "_cabfile" : "");
}

class AudioPathWithEveryStageOn : public testing::TestWithParam<AudioPathCase>
{};

// The first block after a preparation included: any allocation, lock or system call inside the
// callback stops the RealtimeSanitizer build, at every rate and on both sides of the dry blend.
TEST_P (AudioPathWithEveryStageOn, RunsWithoutBlockingFromTheFirstBlock)
{
    const TemporaryHome home;
    if (GetParam().cabinetFile)
        writeCabinetFile (home);

    VesperProcessor processor;
    switchEveryStageOn (processor);
    testsupport::setPlain (processor, "mix", GetParam().mixPercent);

    juce::AudioBuffer<float> buffer (2, preparedBlockSize);
    juce::MidiBuffer midi;
    juce::Random random (7);

    for (int preparation = 0; preparation < 2; ++preparation)
    {
        processor.prepareToPlay (GetParam().sampleRate, preparedBlockSize);
        ASSERT_EQ (processor.getEngine().getCabinetResponse().size() != 640, GetParam().cabinetFile);

        for (const int blockSize : { preparedBlockSize, 1, 37, preparedBlockSize, 256, 2 })
        {
            buffer.setSize (2, blockSize, false, false, true);
            fillWithNoise (buffer, random, 0.8f);
            processOnAudioThread (processor, buffer, midi);
            ASSERT_EQ (countNonFiniteSamples (buffer), 0) << "block of " << blockSize;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Rates, AudioPathWithEveryStageOn, testing::Values (AudioPathCase { 44100.0, 100.0f, false }, AudioPathCase { 48000.0, 100.0f, false }, AudioPathCase { 48000.0, 50.0f, false }, AudioPathCase { 96000.0, 35.0f, false }, AudioPathCase { 44100.0, 100.0f, true }, AudioPathCase { 48000.0, 60.0f, true }));

// What a host's message thread does while audio runs: restore saved states, apply factory programs,
// move parameters and save. ThreadSanitizer reports any data race between the two threads;
// RealtimeSanitizer reports the audio thread waiting on the other one.
TEST (AudioThreadUnderControlChanges, KeepsRunningWhileStatesProgramsAndParametersChange)
{
    const TemporaryHome home;
    VesperProcessor processor;
    switchEveryStageOn (processor);

    std::vector<juce::MemoryBlock> savedStates;
    for (int program = 0; program < (int) getFactoryPrograms().size(); ++program)
    {
        processor.loadFactoryProgram (program);
        switchEveryStageOn (processor);
        savedStates.emplace_back();
        processor.getStateInformation (savedStates.back());
    }

    processor.prepareToPlay (48000.0, preparedBlockSize);
    AudioThread audio (processor, 11);
    audio.waitForFirstBlocks();

    juce::Random random (3);
    auto& parameters = processor.getParameters();

    for (int step = 0; step < 240; ++step)
    {
        switch (step % 4)
        {
            case 0:
            {
                const auto& state = savedStates[(size_t) random.nextInt ((int) savedStates.size())];
                processor.setStateInformation (state.getData(), (int) state.getSize());
                break;
            }
            case 1:
                processor.loadFactoryProgram (random.nextInt ((int) getFactoryPrograms().size()));
                break;
            case 2:
                for (int i = 0; i < 8; ++i)
                    parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
                break;
            default:
            {
                juce::MemoryBlock state;
                processor.getStateInformation (state);
                break;
            }
        }
    }

    audio.stop();

    EXPECT_GT (audio.blocksProcessed(), 4);
    EXPECT_EQ (audio.nonFiniteSamples(), 0);
    EXPECT_EQ (findIllegalParameters (processor), "");
}

// Without this the RealtimeSanitizer run could pass because nothing is checked at all.
TEST (RealtimeSanitizerHarness, StopsAnAllocationInTheAudioCallback)
{
    if (! realtimeSanitizerActive)
        GTEST_SKIP() << "checked only in the RealtimeSanitizer build";

    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_DEATH (allocateOnAudioThread(), "RealtimeSanitizer");
}
} // namespace
