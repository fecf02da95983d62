/*
 * Checks what a host sees of a VesperProcessor: its fixed answers, its bus layouts, the rates it
 * can be prepared at and the raw parameter values its engine plays from. A new processor is built
 * in each test, or for each rate or value tried, so no case inherits another's state. Effects are
 * read back through the public interface: the saved state, the channel counts, the engine's sample
 * rate or the samples of a processed block.
 */
#include "core/VesperProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Set = juce::AudioChannelSet;

TEST (ProcessorHostContract, AnswersAreFixed)
{
    VesperProcessor processor;

    EXPECT_EQ (processor.getName(), "Vesper");
    EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 12.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Vesper");
    EXPECT_EQ (processor.getProgramName (7), "Vesper");
    EXPECT_EQ (processor.getParameters().size(), numParameters);
}

TEST (ProcessorHostContract, ProgramCallsChangeNothing)
{
    VesperProcessor processor;
    juce::MemoryBlock before;
    // The state is saved on both sides of the calls and compared byte for byte, so a program call
    // that moved a parameter would show even where the getters still answer the same.
    processor.getStateInformation (before);

    // With one program, 0 is the only valid index: 5 and -1 lie beyond either end of the list.
    processor.setCurrentProgram (5);
    processor.setCurrentProgram (-1);
    processor.changeProgramName (0, "Renamed");

    juce::MemoryBlock after;
    processor.getStateInformation (after);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Vesper");
    EXPECT_EQ (before, after);
}

TEST (ProcessorHostContract, DefaultBusesAreStereo)
{
    VesperProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), Set::stereo());
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));
}

struct LayoutCase
{
    Set input;
    Set output;
    bool accepted;
};

// GoogleTest finds this overload through the argument's namespace and describes a failing case
// with it, where it would otherwise print the struct's raw bytes.
void PrintTo (const LayoutCase& c, std::ostream* os)
{
    *os << c.input.getDescription() << " to " << c.output.getDescription();
}

class ProcessorLayouts : public testing::TestWithParam<LayoutCase>
{};

TEST_P (ProcessorLayouts, AcceptsOnlyEqualMonoOrStereo)
{
    VesperProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (GetParam().input);
    layout.outputBuses.add (GetParam().output);

    EXPECT_EQ (processor.checkBusesLayoutSupported (layout), GetParam().accepted);
}

// Equal sides are not enough (5.1 to 5.1 is refused), nor is mono or stereo on each side (mono to
// stereo is refused): both conditions must hold at once.
INSTANTIATE_TEST_SUITE_P (Table, ProcessorLayouts, testing::Values (LayoutCase { Set::stereo(), Set::stereo(), true }, LayoutCase { Set::mono(), Set::mono(), true }, LayoutCase { Set::mono(), Set::stereo(), false }, LayoutCase { Set::stereo(), Set::mono(), false }, LayoutCase { Set::disabled(), Set::stereo(), false }, LayoutCase { Set::create5point1(), Set::create5point1(), false }, LayoutCase { Set::stereo(), Set::create5point1(), false }));

TEST (ProcessorLifecycle, RefusedLayoutLeavesCurrentLayout)
{
    VesperProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (Set::mono());
    layout.outputBuses.add (Set::stereo());

    // Mono and stereo are each accepted in an equal pair, so it is the pairing that is refused.
    // The two channels on both sides then show that the mono input was not applied on its own.
    EXPECT_FALSE (processor.setBusesLayout (layout));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
}

TEST (ProcessorLifecycle, PreparingAgainTakesTheNewRate)
{
    VesperProcessor processor;
    processor.prepareToPlay (44100.0, 512);
    processor.prepareToPlay (96000.0, 256);

    EXPECT_DOUBLE_EQ (processor.getEngine().getSampleRate(), 96000.0);
}

// The engine is built for 8 to 768 kHz: any other rate, not a number included, leaves the
// preparation as it was, and before the first one the engine stays unprepared.
TEST (ProcessorLifecycle, RatesTheEngineIsNotBuiltForLeaveThePreparation)
{
    // 7999 and 768001 sit 1 Hz outside the two ends. NaN needs its own entry because every ordered
    // comparison with it is false: a check written as "below 8000 or above 768000" would let it
    // through.
    for (const auto rate : { 0.0, -1.0, std::nan (""), std::numeric_limits<double>::infinity(), 7999.0, 768001.0, 1.0e9 })
    {
        SCOPED_TRACE (rate);
        VesperProcessor processor;
        processor.prepareToPlay (rate, 256);
        EXPECT_FALSE (processor.getEngine().isPrepared());

        // Now a valid rate comes first, so that the bad one has a preparation to spoil.
        processor.prepareToPlay (44100.0, 256);
        processor.prepareToPlay (rate, 256);
        EXPECT_DOUBLE_EQ (processor.getEngine().getSampleRate(), 44100.0);
    }

    // Both ends belong to the range.
    for (const auto rate : { 8000.0, 768000.0 })
    {
        VesperProcessor processor;
        processor.prepareToPlay (rate, 256);
        EXPECT_DOUBLE_EQ (processor.getEngine().getSampleRate(), rate);
    }
}

// A raw value that is not finite, whatever path brought it, holds the last finite one (the default
// before there is one): block after block, the engine plays exactly what it would without it.
TEST (ProcessorEdge, NonFiniteRawValuesHoldTheLastFiniteOne)
{
    for (const auto value : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() })
    {
        SCOPED_TRACE (value);
        VesperProcessor held, untouched;
        held.prepareToPlay (48000.0, 128);
        untouched.prepareToPlay (48000.0, 128);
        juce::MidiBuffer midi;

        for (const auto& info : parameterTable())
        {
            // Storing into the atomic bypasses the parameter's setter and its range. Nothing puts
            // the value back, so the bad values pile up: one parameter holds one in the first
            // block, three in the third.
            held.parameters.getRawParameterValue (info.id)->store (value);

            juce::AudioBuffer<float> heldBlock (2, 128), untouchedBlock (2, 128);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 128; ++i)
                    heldBlock.setSample (channel, i, 0.4f * std::sin (0.03f * (float) (i + 7 * channel)));
            untouchedBlock.makeCopyOf (heldBlock);

            held.processBlock (heldBlock, midi);
            untouched.processBlock (untouchedBlock, midi);
            // Exact equality is meant: both processors run the same code on the same input with
            // the same history, so one differing sample means that the stored value got through.
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 128; ++i)
                    ASSERT_EQ (heldBlock.getSample (channel, i), untouchedBlock.getSample (channel, i)) << info.id;
        }
    }
}

TEST (ProcessorLifecycle, EveryParameterHasARawValueAtItsDefault)
{
    VesperProcessor processor;

    for (const auto& info : parameterTable())
    {
        // The lookup gives null for an id that was never registered, and the assert ends the test
        // before the load would follow it.
        auto* raw = processor.parameters.getRawParameterValue (info.id);
        ASSERT_NE (raw, nullptr) << info.id;
        EXPECT_FLOAT_EQ (raw->load(), info.defaultValue) << info.id;
    }
}
} // namespace
