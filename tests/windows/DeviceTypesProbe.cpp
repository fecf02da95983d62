// Lists the audio device types that JUCE's device manager offers here, as the standalone program's
// settings dialog shows them, each with the output devices it finds:
//     device type: <name> (<n> outputs: <names>)
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioDeviceManager deviceManager;

    for (auto* type : deviceManager.getAvailableDeviceTypes())
    {
        type->scanForDevices();
        const auto outputs = type->getDeviceNames (false);
        std::printf ("device type: %s (%d outputs: %s)\n", type->getTypeName().toRawUTF8(), outputs.size(),
                     outputs.joinIntoString (", ").toRawUTF8());
    }
    return 0;
}
