/*
 * Sizes the delay memories and derives the drift's per-sample rates and delay limits, which
 * process relies on.
 */
#include "dsp/stages/Glide.h"

void Glide::prepare (double sampleRate)
{
    for (auto& memory : memories)
        memory.setLength (static_cast<int> (memorySeconds * sampleRate) + 8);

    increments = { static_cast<float> (rateAHz / sampleRate), static_cast<float> (rateBHz / sampleRate) };
    baseDelay = static_cast<float> (baseDelaySeconds * sampleRate);
    // The upper clamp in delayFor, kept four samples short of the memory.
    longestDelay = static_cast<float> (memories[0].length() - 4);
    reset();
}

void Glide::reset() noexcept
{
    for (auto& memory : memories)
        memory.clear();

    phases = { 0.0f, initialPhaseB };
}
