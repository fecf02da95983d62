/*
 * Sets up the gate's threshold, smoothing coefficients and starting state for the per-frame
 * following done inline in the header.
 */
#include "dsp/stages/Gate.h"

#include "dsp/ChainMath.h"

#include <algorithm>

float Gate::thresholdGain (float decibels) noexcept
{
    return std::pow (10.0f, std::clamp (decibels, lowestThresholdDb, highestThresholdDb) / 20.0f);
}

void Gate::prepare (double sampleRate)
{
    attack = chainmath::timeConstantCoefficient (sampleRate, attackSeconds);
    release = chainmath::timeConstantCoefficient (sampleRate, releaseSeconds);
    reset();
}

void Gate::reset() noexcept
{
    envelope = 0.0f;
    // Starting open, a quiet beginning fades down at the release rate.
    gain = 1.0f;
}
