/*
 * Sizes both echo lines and scales the modulation to the sample rate; prepare ends in reset, so a
 * new rate starts with empty lines.
 */
#include "dsp/stages/Delay.h"

void Delay::prepare (double sampleRate)
{
    for (auto& memory : memories)
        memory.setLength (static_cast<int> (memorySeconds * sampleRate) + 8);

    phaseIncrement = static_cast<float> (modulationHz / sampleRate);
    modulationDepth = static_cast<float> (modulationSeconds * sampleRate);
    longestDelay = static_cast<float> (memories[0].length() - 4);
    reset();
}

void Delay::reset() noexcept
{
    for (auto& memory : memories)
        memory.clear();

    phases = { 0.0f, 0.5f };
}
