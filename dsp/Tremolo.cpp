/*
 * Sets the LFO's step in cycles per frame, then restarts it.
 */
#include "dsp/Tremolo.h"

void Tremolo::prepare (double sampleRate)
{
    kernels = &stageSimd::fastestKernels();
    phaseIncrement = static_cast<float> (rateHz / sampleRate);
    reset();
}
