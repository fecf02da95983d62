/*
 * Turns the attack detector's times into per-sample coefficients and a sample count, then rests it
 * at unity gain.
 */
#include "dsp/stages/Swell.h"

#include "dsp/ChainMath.h"

void Swell::prepare (double sampleRate)
{
    sampleRateAsFloat = static_cast<float> (sampleRate);
    fastCoefficient = chainmath::timeConstantCoefficient (sampleRate, fastSeconds);
    slowCoefficient = chainmath::timeConstantCoefficient (sampleRate, slowSeconds);
    holdOffSamples = static_cast<int> (holdOffSeconds * sampleRate);
    reset();
}

void Swell::reset() noexcept
{
    fast = 0.0f;
    slow = 0.0f;
    holdOff = 0;
    // At the limit the fade counts as finished, so gain stays full until an attack.
    attackCounter = counterLimit;
    gain = 1.0f;
    gains.fill (1.0f);
}
