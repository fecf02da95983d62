/*
 * Sizes the chorus memories and converts times and rates to samples and cycles per sample; setRate
 * uses the rate prepare stores, so call it again after a rate change.
 */
#include "dsp/stages/Smear.h"

void Smear::prepare (double sampleRate)
{
    sampleRateAsFloat = static_cast<float> (sampleRate);

    for (auto& memory : memories)
        memory.setLength (std::max (shortestMemory, static_cast<int> (memorySeconds * sampleRate)));

    for (size_t voice = 0; voice < 2; ++voice)
        baseDelays[voice] = static_cast<float> (baseDelaySeconds[voice] * sampleRate);

    longestDelay = static_cast<float> (memories[0].length() - 4);
    reset();
}

void Smear::reset() noexcept
{
    for (auto& memory : memories)
        memory.clear();

    phases = { 0.0f, 0.25f, 0.5f, 0.75f };
}

void Smear::setRate (float rateHz) noexcept
{
    for (size_t voice = 0; voice < 2; ++voice)
        phaseIncrements[voice] = rateMultipliers[voice] * rateHz / sampleRateAsFloat;

    // Both channels share each voice's increment, so stereo runs keep reset's half-cycle offset
    // between them.
    laneIncrements = { phaseIncrements[0], phaseIncrements[1], phaseIncrements[0], phaseIncrements[1] };
}
