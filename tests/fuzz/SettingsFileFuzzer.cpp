#include "fuzz/FuzzSupport.h"

#include "packaging/StandaloneSettings.h"

// Any bytes as the standalone program's settings file, through what the program does with it at
// start: the check that rewrites or sets the file aside, then JUCE's own properties reader, the
// audio setup read back as XML, the plug-in state restored, and a save, in which JUCE parses every
// value again. No crash, hang or leak; a file left in place is one JUCE reads as XML.
namespace
{
void removeEarlierFiles (const juce::File& settingsFile)
{
    for (const auto& file : settingsFile.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false,
                                                                              settingsFile.getFileName() + "*"))
        file.deleteRecursively();
}

void runAsTheProgramDoes (const juce::File& settingsFile)
{
    juce::PropertiesFile settings (settingsFile, StandaloneSettings::options());

    if (! settings.isValidFile())
        fuzzing::fail ("a settings file left in place is one JUCE cannot read");

    const auto keys = settings.getAllProperties().getAllKeys();
    for (const auto& key : keys)
        juce::ignoreUnused (settings.getXmlValue (key));

    juce::MemoryBlock state;
    if (state.fromBase64Encoding (settings.getValue ("filterState")))
        fuzzing::sharedProcessor().setStateInformation (state.getData(), (int) state.getSize());
    fuzzing::requireLegalParameters (fuzzing::sharedProcessor());

    settings.setValue ("fuzzed", true);
    settings.saveIfNeeded();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::initialiseJuce();
    fuzzing::useTemporaryHome();
    fuzzing::sharedProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto settingsFile = StandaloneSettings::options().getDefaultFile();
    removeEarlierFiles (settingsFile);
    settingsFile.getParentDirectory().createDirectory();

    if (! settingsFile.replaceWithData (data, size))
        fuzzing::fail ("cannot write " + settingsFile.getFullPathName());

    if (! StandaloneSettings::setAsideIfUnsafe (settingsFile))
        fuzzing::fail ("an unsafe settings file was neither rewritten nor set aside");

    if (settingsFile.existsAsFile())
        runAsTheProgramDoes (settingsFile);

    return 0;
}
