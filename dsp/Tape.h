#pragma once

#include "dsp/ChainMath.h"
#include "dsp/DelayLine.h"
#include "dsp/StereoFrame.h"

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

    /** Block rate: whether the tape's delayed signal replaces the frame. Its memory runs either way. */
    void setEnabled (bool on) noexcept { enabled = on; }

    /** Every frame, whether the tape is on or not; with the tape off the samples pass unchanged. */
    void process (StereoFrame& frame, float wowDepth, float flutterDepth) noexcept;

    int getMemoryLength() const noexcept { return memory[0].length(); }

private:
    void advancePhases() noexcept;
    float delaySamples (float wowDepth, float flutterDepth) const noexcept;

    double sampleRate = 48000.0;
    bool enabled = false;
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

inline void Tape::process (StereoFrame& frame, float wowDepth, float flutterDepth) noexcept
{
    advancePhases();

    // With the tape off only the memory runs: nothing reads it.
    if (! enabled)
    {
        frame.forEachChannel ([&] (size_t c)
        {
            memory[c].write (frame[c]);
            memory[c].advance();
        });

        return;
    }

    const auto delay = delaySamples (wowDepth, flutterDepth);

    frame.forEachChannel ([&] (size_t c)
    {
        memory[c].write (frame[c]);
        frame[c] = memory[c].read (delay);
        memory[c].advance();
    });
}
