#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

// The standalone program's device layer is the one compiled into the plug-in's shared code.
TEST (StandaloneDevices, OfferAlsaAndJack)
{
    juce::AudioDeviceManager manager;
    juce::StringArray names;
    for (auto* type : manager.getAvailableDeviceTypes())
        names.add (type->getTypeName());
    EXPECT_EQ (names, juce::StringArray ({ "ALSA", "JACK" }));
}
