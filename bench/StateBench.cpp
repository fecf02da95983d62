#include "core/VesperProcessor.h"
#include "presets/PresetLibrary.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

#include <unistd.h>

namespace
{
juce::MemoryBlock stateOfProgram (VesperProcessor& processor, int program)
{
    processor.loadFactoryProgram (program);
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** A host restoring a project: one state block read and applied. Two programs alternate, so every
    restore changes values as a real one does. */
void BM_StateRestore (benchmark::State& state)
{
    VesperProcessor processor;
    const juce::MemoryBlock blocks[] = { stateOfProgram (processor, 3), stateOfProgram (processor, 7) };
    size_t next = 0;

    for (auto _ : state)
    {
        const auto& block = blocks[next++ % 2];
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    state.SetLabel ("one state block read and applied");
}

/** A host saving a project or an undo step: the state block written, with the check that the
    processor's readers take it back. */
void BM_StateSave (benchmark::State& state)
{
    VesperProcessor processor;
    processor.loadFactoryProgram (3);
    juce::MemoryBlock block;

    for (auto _ : state)
    {
        processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }

    state.SetLabel ("one state block written");
}

/** A user preset chosen from the menu: the file read, checked and applied, in a temporary home. */
void BM_PresetLoad (benchmark::State& state)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("vesper-bench-" + juce::String ((int) getpid()));
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

    VesperProcessor processor;
    const auto folder = PresetLibrary::getPresetsFolder();
    const juce::File presets[] = { folder.getChildFile ("A.vesper"), folder.getChildFile ("B.vesper") };
    const int programs[] = { 3, 7 };

    for (size_t i = 0; i < 2; ++i)
    {
        const auto block = stateOfProgram (processor, programs[i]);
        presets[i].replaceWithData (block.getData(), block.getSize());
    }

    size_t next = 0;

    for (auto _ : state)
        benchmark::DoNotOptimize (PresetLibrary::loadUserPreset (processor, presets[next++ % 2]));

    state.SetLabel ("one preset file read, checked and applied");
    home.deleteRecursively();
}
} // namespace

BENCHMARK (BM_StateRestore)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_StateSave)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PresetLoad)->Unit (benchmark::kMicrosecond);
