/*
 * Derives the LFO's phase step per frame from the sample rate, then restarts it.
 */
#include "dsp/stages/Tremolo.h"

void Tremolo::prepare (double sampleRate)
{
    phaseIncrement = static_cast<float> (rateHz / sampleRate);
    reset();
}
