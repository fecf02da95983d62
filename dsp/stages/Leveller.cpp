/*
 * Turns the envelopes' attack and release times into coefficients for the sample rate.
 */
#include "dsp/stages/Leveller.h"

#include "dsp/ChainMath.h"

void Leveller::prepare (double sampleRate)
{
    attack = chainmath::timeConstantCoefficient (sampleRate, attackSeconds);
    release = chainmath::timeConstantCoefficient (sampleRate, releaseSeconds);
}
