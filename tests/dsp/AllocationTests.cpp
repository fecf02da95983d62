/*
 * Runs the whole processor as a host would and checks that processBlock makes no heap allocation
 * while settings move from block to block. CountedAllocations is created just before the measured
 * code and read right after it. One test allocates on purpose, since a counter that saw nothing
 * would let the others pass.
 */
#include "ChainTestSupport.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
struct AllocationCase
{
    const char* name;
    int channels;
    int announcedBlock;
    int hostBlock;
    float mix;
};

void PrintTo (const AllocationCase& c, std::ostream* os) { *os << c.name; }

class AudioThread : public testing::TestWithParam<AllocationCase>
{};

TEST (AllocationCounter, SeesAnAllocationWhileArmed)
{
    CountedAllocations allocations;
    auto vector = std::make_unique<std::vector<float>> (16);
    EXPECT_EQ (vector->size(), 16u);
    // One allocation for the vector object and one for its 16 floats.
    EXPECT_EQ (allocations.count(), 2);
}

TEST_P (AudioThread, ProcessBlockNeverAllocates)
{
    const auto& param = GetParam();
    VesperProcessor processor;
    const auto set = param.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (processor.setBusesLayout (layout));

    chaintest::setExtremeSettings (processor);
    chaintest::setPlain (processor, "mix", param.mix);
    chaintest::FixedTempoPlayHead playHead;
    playHead.bpm = 97.0;
    processor.setPlayHead (&playHead);
    // Two cases announce 64 frames here and then send 1000 in each block, which must not make a
    // buffer grow during processing.
    processor.prepareToPlay (48000.0, param.announcedBlock);

    juce::AudioBuffer<float> buffer (param.channels, param.hostBlock);
    juce::MidiBuffer midi;
    int position = 0;

    for (int block = 0; block < 300; ++block)
    {
        for (int c = 0; c < param.channels; ++c)
            for (int n = 0; n < param.hostBlock; ++n)
                buffer.setSample (c, n, chaintest::pluck (position + n, 48000.0, c));

        position += param.hostBlock;

        // Settings move between blocks, so every block-rate update gets its turn.
        chaintest::setPlain (processor, "freeze", (block / 50) % 2 == 1 ? 1.0f : 0.0f);
        // The sweeps repeat after 101, 25 and 13 blocks, so the settings keep meeting in new
        // combinations; ampBass runs from -12 to 12 and tilt from -6 to 6.
        chaintest::setPlain (processor, "tone", static_cast<float> (block % 101));
        chaintest::setPlain (processor, "wall", static_cast<float> (100 - block % 101));
        chaintest::setPlain (processor, "ampBass", static_cast<float> (block % 25 - 12));
        chaintest::setPlain (processor, "tilt", static_cast<float> (block % 13 - 6));

        // Created after the buffer is filled and the settings are moved, so that only processBlock
        // is counted.
        CountedAllocations allocations;
        processor.processBlock (buffer, midi);
        ASSERT_EQ (allocations.count(), 0) << "block " << block;
    }

    EXPECT_TRUE (chaintest::allFinite (buffer));
}

INSTANTIATE_TEST_SUITE_P (
    ProcessBlock, AudioThread,
    testing::Values (AllocationCase { "Stereo", 2, 512, 512, 100.0f },
                     AllocationCase { "StereoBlend", 2, 512, 512, 40.0f },
                     AllocationCase { "Mono", 1, 256, 256, 70.0f },
                     AllocationCase { "LargerThanAnnounced", 2, 64, 1000, 100.0f },
                     AllocationCase { "LargerThanAnnouncedBlend", 2, 64, 1000, 40.0f }));
} // namespace
