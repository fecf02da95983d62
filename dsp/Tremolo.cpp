#include "dsp/Tremolo.h"

void Tremolo::prepare (double sampleRate)
{
    phaseIncrement = static_cast<float> (rateHz / sampleRate);
    phase = 0.0f;
}
