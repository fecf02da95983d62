#pragma once

#include "dsp/ChainMath.h"
#include "dsp/DelayLine.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>

/** Tape wow and flutter: a 6 ms delay swung by a slow wow and a fast flutter. The memory runs on
    every frame, so switching the tape on lands straight on the delayed signal. */
class Tape
{
public:
    void prepare (double newSampleRate);
    void reset();

    /** One frame of `numChannels` (1 or 2) in place; with the tape off the samples pass unchanged. */
    void process (float& left, float& right, int numChannels, float wowDepth, float flutterDepth, bool tapeOn) noexcept;

    int getMemoryLength() const noexcept { return memory[0].length(); }

private:
    void advancePhases() noexcept;
    float delaySamples (float wowDepth, float flutterDepth) const noexcept;

    double sampleRate = 48000.0;
    float wowIncrement = 0.0f;
    float flutterIncrement = 0.0f;
    float millisecond = 48.0f;   // samples
    float wowPhase = 0.0f;
    float flutterPhase = 0.37f;
    std::array<DelayMemory, 2> memory;
};

inline void Tape::advancePhases() noexcept
{
    chainmath::advancePhase (wowPhase, wowIncrement);
    chainmath::advancePhase (flutterPhase, flutterIncrement);
}

inline float Tape::delaySamples (float wowDepth, float flutterDepth) const noexcept
{
    // 6 ms, swung by up to 3.4 ms of wow and 0.55 ms of flutter.
    const auto delayMs = chainmath::sineOfCycle (wowPhase) * wowDepth * 3.4f + 6.0f
                       + chainmath::sineOfCycle (flutterPhase) * flutterDepth * 0.55f;
    return juce::jlimit (1.0f, (float) memory[0].length() - 4.0f, delayMs * millisecond);
}

inline void Tape::process (float& left, float& right, int numChannels, float wowDepth, float flutterDepth, bool tapeOn) noexcept
{
    advancePhases();
    std::array<float*, 2> samples { &left, &right };

    // With the tape off only the memory runs: nothing reads it.
    if (! tapeOn)
    {
        for (size_t c = 0; c < (size_t) numChannels; ++c)
        {
            memory[c].write (*samples[c]);
            memory[c].advance();
        }

        return;
    }

    const auto delay = delaySamples (wowDepth, flutterDepth);

    for (size_t c = 0; c < (size_t) numChannels; ++c)
    {
        memory[c].write (*samples[c]);
        *samples[c] = memory[c].read (delay);
        memory[c].advance();
    }
}
