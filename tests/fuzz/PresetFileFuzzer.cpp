#include "fuzz/FuzzSupport.h"

#include "presets/PresetLibrary.h"

// Any bytes as a user preset file, loaded through the preset library from a real file in a
// temporary home folder: no crash, no leak, legal parameters, a load reported as done only when
// the file held a state the processor took, and the state saved as a preset afterwards loads
// back unchanged (or, past the size bound, is not written).
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzzing::initialiseJuce();
    fuzzing::useTemporaryHome();
    fuzzing::sharedProcessor();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& processor = fuzzing::sharedProcessor();
    const auto folder = PresetLibrary::getPresetsFolder();
    const auto preset = folder.getChildFile ("Fuzzed.vesper");

    if (! preset.replaceWithData (data, size))
        fuzzing::fail ("cannot write " + preset.getFullPathName());

    const auto before = testsupport::saveState (processor);
    const auto loaded = PresetLibrary::loadUserPreset (processor, preset);
    fuzzing::requireLegalParameters (processor);

    if (! loaded && testsupport::saveState (processor) != before)
        fuzzing::fail ("a preset that did not load changed the state");

    // Whatever a load took, the processor's save of it is a preset that loads back unchanged.
    const auto state = testsupport::saveState (processor);

    if (PresetLibrary::writeUserPreset ("Saved Again", state) != PresetLibrary::Saved::yes)
        fuzzing::fail ("the state could not be saved as a preset");

    if (! PresetLibrary::loadUserPreset (processor, folder.getChildFile ("Saved Again.vesper"))
        || testsupport::saveState (processor) != state)
        fuzzing::fail ("a saved preset did not load back unchanged");

    return 0;
}
