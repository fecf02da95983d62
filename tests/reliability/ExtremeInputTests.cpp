#include "dsp/ChainMath.h"
#include "presets/TemporaryHome.h"
#include "reliability/ParameterChecks.h"
#include "reliability/RealtimeScope.h"

#include <gtest/gtest.h>

#include <cfloat>

// One sample far beyond any real signal in otherwise ordinary audio. A single 1e38 once overflowed
// inside the fuzz and turned every later sample into NaN, even with the mix at 0.
namespace
{
using namespace reliability;

constexpr int spikeBlockSize = 512;
constexpr int spikeBlocks = 12;
constexpr int spikeBlock = 3;
constexpr int spikeSample = 100;

struct SpikeCase
{
    int program;
    float spike;
};

void PrintTo (const SpikeCase& c, std::ostream* os)
{
    *os << getFactoryPrograms()[(size_t) c.program].name << " " << c.spike;
}

std::vector<SpikeCase> everyProgramWithEverySpike()
{
    std::vector<SpikeCase> cases;

    for (int program = 0; program < (int) getFactoryPrograms().size(); ++program)
        for (const auto spike : { 1.0e30f, -1.0e37f, 1.0e38f, FLT_MAX, -FLT_MAX })
            cases.push_back ({ program, spike });

    return cases;
}

float ordinaryAudio (int channel, int n)
{
    return 0.4f * std::sin (0.013f * (float) n + (float) channel) * (n % 4800 < 2400 ? 1.0f : 0.3f);
}

void setMix (VesperProcessor& processor, float percent)
{
    auto* mix = processor.parameters.getParameter ("mix");
    mix->setValueNotifyingHost (mix->convertTo0to1 (percent));
}

/** Renders the blocks with the spike on the left channel; returns every block's input and output. */
std::vector<std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>>> renderWithSpike (VesperProcessor& processor, float spike)
{
    std::vector<std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>>> blocks;
    juce::MidiBuffer midi;

    for (int block = 0; block < spikeBlocks; ++block)
    {
        juce::AudioBuffer<float> input (2, spikeBlockSize);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < spikeBlockSize; ++i)
                input.setSample (c, i, ordinaryAudio (c, block * spikeBlockSize + i));

        if (block == spikeBlock)
            input.setSample (0, spikeSample, spike);

        auto output = input;
        processOnAudioThread (processor, output, midi);
        blocks.emplace_back (std::move (input), std::move (output));
    }

    return blocks;
}

class SpikeInEveryProgram : public testing::TestWithParam<SpikeCase>
{};

// Fully wet and half blended the output stays finite throughout and the audio goes on after the
// spike; with the mix at 0 the host gets its own samples back exactly, the spike included.
TEST_P (SpikeInEveryProgram, OutputStaysFiniteAndTheMixAtZeroIsTheDrySignal)
{
    const TemporaryHome home;

    for (const auto mix : { 100.0f, 50.0f, 0.0f })
    {
        VesperProcessor processor;
        processor.loadFactoryProgram (GetParam().program);
        setMix (processor, mix);
        processor.prepareToPlay (48000.0, spikeBlockSize);

        const auto blocks = renderWithSpike (processor, GetParam().spike);

        for (size_t block = 0; block < blocks.size(); ++block)
        {
            const auto& [input, output] = blocks[block];
            ASSERT_EQ (countNonFiniteSamples (output), 0) << "mix " << mix << ", block " << block;

            if (chainmath::exactlyEqual (mix, 0.0f))
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < spikeBlockSize; ++i)
                        ASSERT_EQ (output.getSample (c, i), input.getSample (c, i)) << "block " << block << ", sample " << i;
            }
        }

        if (mix > 0.0f)
        {
            EXPECT_GT (blocks.back().second.getMagnitude (0, spikeBlockSize), 1.0e-4f) << "mix " << mix << ": no sound after the spike";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Spikes, SpikeInEveryProgram, testing::ValuesIn (everyProgramWithEverySpike()));

// A sample the host sends that is not a number cannot be passed on, even as the dry part of a blend.
TEST (NonFiniteInput, IsSilenceInTheDrySignalToo)
{
    const TemporaryHome home;
    VesperProcessor processor;
    setMix (processor, 0.0f);
    processor.prepareToPlay (48000.0, spikeBlockSize);

    for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        juce::AudioBuffer<float> buffer (2, spikeBlockSize);
        buffer.clear();
        buffer.setSample (1, 7, bad);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        EXPECT_EQ (countNonFiniteSamples (buffer), 0);
        EXPECT_EQ (buffer.getSample (1, 7), 0.0f);
    }
}
} // namespace

namespace
{
struct PoisonCase
{
    const char* name;
    void (*poison) (ChainSettings&);
};

void PrintTo (const PoisonCase& c, std::ostream* os) { *os << c.name; }

class NonFiniteState : public testing::TestWithParam<PoisonCase>
{};

void fillOrdinary (juce::AudioBuffer<float>& buffer, int block)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, ordinaryAudio (c, block * buffer.getNumSamples() + i));
}

// The processor's parameters cannot carry these settings; they stand for whatever might one day put
// a non-finite number into a stage's state. Every block stays finite, and from the block after the
// settings are sound again the chain plays on; the recovery, like the rest of the block, neither
// allocates nor blocks (checked in the RealtimeSanitizer build).
TEST_P (NonFiniteState, TheChainRecoversWithinOneBlock)
{
    const TemporaryHome home;
    SignalChain chain;
    chain.prepare (48000.0);
    ChainSettings sound;
    sound.wall = 0.8f;
    auto poisoned = sound;
    GetParam().poison (poisoned);

    juce::AudioBuffer<float> buffer (2, spikeBlockSize);

    for (int block = 0; block < 8; ++block)
    {
        chain.setParameters (block == 3 ? poisoned : sound);
        fillOrdinary (buffer, block);
        processOnAudioThread (chain, buffer);

        ASSERT_EQ (countNonFiniteSamples (buffer), 0) << "block " << block;

        if (block > 3)
        {
            ASSERT_GT (buffer.getMagnitude (0, spikeBlockSize), 1.0e-3f) << "block " << block << " is silent";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Settings, NonFiniteState, testing::Values (PoisonCase { "FeedbackNotANumber", [] (ChainSettings& s) { s.dlyFb = std::numeric_limits<float>::quiet_NaN(); } }, PoisonCase { "OutputGainOverflowing", [] (ChainSettings& s) { s.outTrim = 1000.0f; } }, PoisonCase { "DriveInfinite", [] (ChainSettings& s) { s.satDrive = std::numeric_limits<float>::infinity(); } }, PoisonCase { "ReverbSizeNotANumber", [] (ChainSettings& s) { s.revSize = std::numeric_limits<float>::quiet_NaN(); } }));
} // namespace
