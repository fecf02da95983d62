/*
 * Loads the built VST3 bundle through JUCE's plug-in host and checks what a host sees: the
 * identity, the parameter list and the state. Every test starts from loadInstance, which scans the
 * bundle, keeps the first description found and creates an instance at 48 kHz with blocks of 512.
 * The state tests save one instance to a memory block and restore it into a second one; the
 * parameterised suite also restores it into the instance that saved it, after moving its values
 * away.
 */
#include "core/ParameterCount.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class HostedVesper : public testing::Test
{
protected:
    // Returns null when the scan finds nothing, so callers assert on the result before using it. A
    // creation error is reported here without ending the test.
    std::unique_ptr<juce::AudioPluginInstance> loadInstance()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, VESPER_VST3_BUNDLE);
        if (found.isEmpty())
            return {};

        // Copied, because found deletes its descriptions on return and the identity test reads
        // this one later.
        description = *found[0];
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
};

TEST_F (HostedVesper, ShowsItsIdentityToTheHost)
{
    auto instance = loadInstance();
    ASSERT_NE (instance, nullptr) << "could not load " << VESPER_VST3_BUNDLE;

    // These four values come from the scan's description; those after them are asked of the
    // created instance.
    EXPECT_EQ (description.name, "Vesper");
    EXPECT_EQ (description.manufacturerName, "Torvik Audio");
    EXPECT_EQ (description.version, "1.0.1");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (instance->getName(), "Vesper");
    EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), 12.0);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_TRUE (instance->hasEditor());
    // With a single program JUCE's VST3 wrapper publishes no program list, so a VST3 host sees none.
    EXPECT_EQ (instance->getNumPrograms(), 0);
}

TEST_F (HostedVesper, OffersItsParametersAndTheWrappersBypass)
{
    auto instance = loadInstance();
    ASSERT_NE (instance, nullptr);

    const auto& parameters = instance->getParameters();
    // The wrapper's bypass comes after the plug-in's own parameters, at index numParameters, which
    // is why the loops in the tests below stop before it.
    ASSERT_EQ (parameters.size(), numParameters + 1);
    EXPECT_EQ (parameters[0]->getName (100), "Wall");
    EXPECT_EQ (parameters[44]->getName (100), "Tape");
    EXPECT_EQ (parameters[numParameters]->getName (100), "Bypass");
    EXPECT_EQ (instance->getBypassParameter(), parameters[numParameters]);
}

TEST_F (HostedVesper, StateSavedThroughTheHostRestoresASecondInstance)
{
    auto first = loadInstance();
    auto second = loadInstance();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    const auto& parameters = first->getParameters();
    for (int i = 0; i < numParameters; ++i)
    {
        auto* parameter = parameters[i];
        // A switch is flipped away from its default. The others get spread values: 0.13 at index
        // 0, 0.26 at index 1 and, wrapped at one, 0.04 at index 7.
        const auto isSwitch = parameter->getNumSteps() == 2;
        parameter->setValueNotifyingHost (isSwitch ? 1.0f - parameter->getDefaultValue()
                                                   : std::fmod (0.13f * (float) (i + 1), 1.0f));
    }

    juce::MemoryBlock state;
    first->getStateInformation (state);
    second->setStateInformation (state.getData(), (int) state.getSize());

    // The plug-in snaps what the host sent to the parameter's steps, at most half a step away.
    for (int i = 0; i < numParameters; ++i)
    {
        auto* restoredParameter = second->getParameters()[i];
        // An instance that ignored the state would still sit at its defaults, and closeness alone
        // might not show it.
        EXPECT_NE (restoredParameter->getValue(), restoredParameter->getDefaultValue()) << restoredParameter->getName (100);
        EXPECT_NEAR (restoredParameter->getValue(), parameters[i]->getValue(), 0.006f) << restoredParameter->getName (100);
    }

    juce::MemoryBlock restored;
    second->getStateInformation (restored);
    EXPECT_EQ (restored, state);
}

/** A host can leave a switch anywhere between its two ends; a strict host then restores a state
    and compares each value with what it saved, so a restore must report the state's own value
    exactly, not what the host left the parameter at. */
struct LeftValues
{
    const char* label;
    float onSwitch, offSwitch, knob; // what the host leaves each parameter at before the restore
};

void PrintTo (const LeftValues& values, std::ostream* os) { *os << values.label; }

// Takes WithParamInterface and not TestWithParam, which would bring in testing::Test a second
// time.
class HostedVesperRestore : public HostedVesper, public testing::WithParamInterface<LeftValues>
{
protected:
    /** Every parameter off its steps: switches alternately on (0.67) and off (0.33). */
    static void setOddValues (juce::AudioPluginInstance& instance)
    {
        for (int i = 0; i < numParameters; ++i)
        {
            auto* parameter = instance.getParameters()[i];
            parameter->setValue (isSwitch (*parameter) ? (i % 2 == 0 ? 0.67f : 0.33f) : std::fmod (0.37f * (float) (i + 1), 1.0f));
        }
    }

    static bool isSwitch (const juce::AudioProcessorParameter& parameter) { return parameter.getNumSteps() == 2; }
};

TEST_P (HostedVesperRestore, EveryParameterReportsExactlyTheRestoredValue)
{
    auto session = loadInstance();
    auto fresh = loadInstance();
    ASSERT_NE (session, nullptr);
    ASSERT_NE (fresh, nullptr);

    setOddValues (*session);
    juce::MemoryBlock state;
    session->getStateInformation (state);

    // The state is already saved, so these moves only change where the session starts its restore
    // from. A switch counts as on above 0.5, whether it still reads 0.67 or was snapped to 1.
    for (int i = 0; i < numParameters; ++i)
    {
        auto* parameter = session->getParameters()[i];
        const auto wasOn = parameter->getValue() > 0.5f;
        parameter->setValue (isSwitch (*parameter) ? (wasOn ? GetParam().onSwitch : GetParam().offSwitch) : GetParam().knob);
    }

    // The fresh instance was not moved beforehand, so what it reports after the restore serves as
    // the reference.
    session->setStateInformation (state.getData(), (int) state.getSize());
    fresh->setStateInformation (state.getData(), (int) state.getSize());

    int switches = 0;
    for (int i = 0; i < numParameters; ++i)
    {
        const auto* restored = session->getParameters()[i];
        const auto* reference = fresh->getParameters()[i];
        EXPECT_EQ (restored->getValue(), reference->getValue()) << restored->getName (100);

        if (isSwitch (*restored))
        {
            ++switches;
            EXPECT_EQ (restored->getValue(), i % 2 == 0 ? 1.0f : 0.0f) << restored->getName (100);
        }
    }
    // Without this count the loop could pass without having checked a single switch.
    EXPECT_EQ (switches, 14);
}

// In the last case a switch saved as on is left at 0.26, on the off side, and must still come back
// as exactly 1.
INSTANTIATE_TEST_SUITE_P (HostedVesper, HostedVesperRestore,
                          testing::Values (LeftValues { "eachSwitchOnItsSideElsewhere", 0.9f, 0.1f, 0.5f },
                                           LeftValues { "eachSwitchAtItsEnd", 1.0f, 0.0f, 0.0f },
                                           LeftValues { "eachSwitchJustOverTheMiddle", 0.51f, 0.49f, 1.0f },
                                           LeftValues { "eachSwitchOnTheOtherSide", 0.26f, 0.74f, 0.25f }),
                          [] (const testing::TestParamInfo<LeftValues>& info) { return std::string (info.param.label); });
} // namespace
