#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class HostedVesper : public testing::Test
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> loadInstance()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, VESPER_VST3_BUNDLE);
        if (found.isEmpty())
            return {};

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
    ASSERT_EQ (parameters.size(), 46);
    EXPECT_EQ (parameters[0]->getName (100), "Wall");
    EXPECT_EQ (parameters[44]->getName (100), "Tape");
    EXPECT_EQ (parameters[45]->getName (100), "Bypass");
    EXPECT_EQ (instance->getBypassParameter(), parameters[45]);
}

TEST_F (HostedVesper, StateSavedThroughTheHostRestoresASecondInstance)
{
    auto first = loadInstance();
    auto second = loadInstance();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    const auto& parameters = first->getParameters();
    for (int i = 0; i < 45; ++i)
    {
        auto* parameter = parameters[i];
        const auto isSwitch = parameter->getNumSteps() == 2;
        parameter->setValueNotifyingHost (isSwitch ? 1.0f - parameter->getDefaultValue()
                                                   : std::fmod (0.13f * (float) (i + 1), 1.0f));
    }

    juce::MemoryBlock state;
    first->getStateInformation (state);
    second->setStateInformation (state.getData(), (int) state.getSize());

    // The plug-in snaps what the host sent to the parameter's steps, at most half a step away.
    for (int i = 0; i < 45; ++i)
    {
        auto* restoredParameter = second->getParameters()[i];
        EXPECT_NE (restoredParameter->getValue(), restoredParameter->getDefaultValue()) << restoredParameter->getName (100);
        EXPECT_NEAR (restoredParameter->getValue(), parameters[i]->getValue(), 0.006f) << restoredParameter->getName (100);
    }

    juce::MemoryBlock restored;
    second->getStateInformation (restored);
    EXPECT_EQ (restored, state);
}
} // namespace
