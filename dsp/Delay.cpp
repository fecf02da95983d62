/*
 * Sizes the echo's memories for the sample rate, derives the per-sample constants and clears the
 * state.
 */
#include "dsp/Delay.h"

void Delay::prepare (double sampleRate)
{
    for (auto& memory : memories)
        memory.setLength (static_cast<int> (memorySeconds * sampleRate) + 8);

    phaseIncrement = static_cast<float> (modulationHz / sampleRate);
    stereoIncrements = { phaseIncrement, phaseIncrement, 0.0f, 0.0f };
    monoIncrements = { phaseIncrement, 0.0f, 0.0f, 0.0f };
    modulationDepth = static_cast<float> (modulationSeconds * sampleRate);
    // At 48 kHz the memory holds 62408 samples and this is 62404, which keeps both interpolated
    // reads within it.
    longestDelay = static_cast<float> (memories[0].length() - 4);
    reset();
}

void Delay::reset() noexcept
{
    for (auto& memory : memories)
        memory.clear();

    lfos.phases = { 0.0f, 0.5f, 0.0f, 0.0f };
}
