#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

// Every benchmark runs with JUCE's message manager and GUI set up once, for the whole program, and torn
// down before the program's static objects are: set up in each benchmark or as a static of its own, the
// framework's shutdown list was emptied after objects it points into were gone.
int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
