/*
 * Derives the wow and flutter steps and the delay memory from the sample rate.
 */
#include "dsp/stages/Tape.h"

void Tape::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    wowIncrement = (float) (0.6 / sampleRate);
    flutterIncrement = (float) (7.3 / sampleRate);
    millisecond = (float) (0.001 * sampleRate);

    // The deepest swing, 6 + 3.4 + 0.55 = 9.95 ms, fits within these 30 ms.
    for (auto& channel : memory)
        channel.setLength ((int) (0.03 * sampleRate) + 8);

    reset();
}

void Tape::reset()
{
    for (auto& channel : memory)
        channel.clear();

    wowPhase = 0.0f;
    flutterPhase = 0.37f;
}
