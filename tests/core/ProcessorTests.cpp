#include "core/VesperProcessor.h"

#include <gtest/gtest.h>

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
    processor.getStateInformation (before);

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

INSTANTIATE_TEST_SUITE_P (Table, ProcessorLayouts, testing::Values (LayoutCase { Set::stereo(), Set::stereo(), true }, LayoutCase { Set::mono(), Set::mono(), true }, LayoutCase { Set::mono(), Set::stereo(), false }, LayoutCase { Set::stereo(), Set::mono(), false }, LayoutCase { Set::disabled(), Set::stereo(), false }, LayoutCase { Set::create5point1(), Set::create5point1(), false }, LayoutCase { Set::stereo(), Set::create5point1(), false }));

TEST (ProcessorLifecycle, RefusedLayoutLeavesCurrentLayout)
{
    VesperProcessor processor;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (Set::mono());
    layout.outputBuses.add (Set::stereo());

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

TEST (ProcessorLifecycle, EveryParameterHasARawValueAtItsDefault)
{
    VesperProcessor processor;

    for (const auto& info : parameterTable())
    {
        auto* raw = processor.parameters.getRawParameterValue (info.id);
        ASSERT_NE (raw, nullptr) << info.id;
        EXPECT_FLOAT_EQ (raw->load(), info.defaultValue) << info.id;
    }
}
} // namespace
