#include "dsp/simd/Kernels.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace
{
/** --kernels=SET (sse2, fma3+avx2, avx512bw) runs the stages with that set of SIMD kernels instead of the one
    this processor would choose, for comparing the sets on one machine; removed from the arguments. */
bool chooseKernelsFromArguments (int& argc, char** argv)
{
    constexpr const char* option = "--kernels=";
    int kept = 1;
    bool chosen = true;

    for (int i = 1; i < argc; ++i)
    {
        if (std::strncmp (argv[i], option, std::strlen (option)) != 0)
        {
            argv[kept++] = argv[i];
            continue;
        }

        const char* name = argv[i] + std::strlen (option);
        chosen = false;

        for (const auto* kernels : simd::availableKernels())
            if (std::strcmp (kernels->instructionSet, name) == 0)
            {
                simd::chooseKernels (*kernels);
                chosen = true;
            }

        if (! chosen)
        {
            std::fprintf (stderr, "this processor cannot run the kernels %s; it can run:", name);

            for (const auto* kernels : simd::availableKernels())
                std::fprintf (stderr, " %s", kernels->instructionSet);

            std::fprintf (stderr, "\n");
            return false;
        }
    }

    argc = kept;
    return true;
}
} // namespace

// Every benchmark runs with JUCE's message manager and GUI set up once, for the whole program, and torn
// down before the program's static objects are: set up in each benchmark or as a static of its own, the
// framework's shutdown list was emptied after objects it points into were gone.
int main (int argc, char** argv)
{
    if (! chooseKernelsFromArguments (argc, argv))
        return 1;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::AddCustomContext ("kernels", simd::chosenKernels().instructionSet);
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
