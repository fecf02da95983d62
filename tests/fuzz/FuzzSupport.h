#pragma once

#include "reliability/ParameterChecks.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

/** What every fuzz target shares: JUCE set up once for the whole run, and a failed check that
    stops the run with its reason (libFuzzer then keeps the input that caused it). */
/** libFuzzer's entry points, which each target defines. */
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace fuzzing
{
void initialiseJuce();

/** A temporary folder made the user's home and application-data folder for the whole run, so the
    product's own file lookups land there. Returns "<folder>/Torvik Audio/Vesper". */
juce::File useTemporaryHome();

/** One processor for the whole run, unprepared: what a preset or settings load meets in the editor
    or the app before audio starts. */
inline VesperProcessor& sharedProcessor()
{
    static auto* processor = new VesperProcessor();
    return *processor;
}

[[noreturn]] inline void fail (const juce::String& reason)
{
    std::fprintf (stderr, "\n==== Vesper check failed: %s\n", reason.toRawUTF8());
    std::abort();
}

inline void requireLegalParameters (VesperProcessor& processor)
{
    const auto problems = reliability::findIllegalParameters (processor);
    if (problems.isNotEmpty())
        fail ("illegal parameter values:\n" + problems);
}
} // namespace fuzzing
