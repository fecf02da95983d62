#pragma once

#include "dsp/ChainMath.h"
#include "dsp/DelayLine.h"
#include "dsp/DelayRun.h"
#include "dsp/StereoBlock.h"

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

    /** Every block, whether the tape is on or not; with the tape off the samples pass unchanged. The depths
        are from 0 to 1 at each frame. */
    void process (StereoBlock& block, const StereoBlock::Lane& wowDepth, const StereoBlock::Lane& flutterDepth) noexcept;

    int getMemoryLength() const noexcept { return memory[0].length(); }

private:
    void delaySamples (int numFrames, const StereoBlock::Lane& wowDepth, const StereoBlock::Lane& flutterDepth,
                       StereoBlock::Lane& delays) noexcept;

    double sampleRate = 48000.0;
    bool enabled = false;
    float wowIncrement = 0.0f;
    float flutterIncrement = 0.0f;
    float millisecond = 48.0f; // samples
    float wowPhase = 0.0f;
    float flutterPhase = 0.37f;
    const simd::Kernels* kernels = &simd::chosenKernels();
    std::array<DelayMemory, 2> memory;
};

inline void Tape::delaySamples (int numFrames, const StereoBlock::Lane& wowDepth, const StereoBlock::Lane& flutterDepth,
                                StereoBlock::Lane& delays) noexcept
{
    std::array<float, 2> phases { wowPhase, flutterPhase };
    std::array<StereoBlock::Lane, 2> sines;
    chainmath::advanceLfos (*kernels, phases, { wowIncrement, flutterIncrement }, numFrames, sines);
    wowPhase = phases[0];
    flutterPhase = phases[1];
    const auto& wow = sines[0];
    const auto& flutter = sines[1];
    const auto longest = (float) memory[0].length() - 4.0f;

    for (size_t n = 0; n < (size_t) numFrames; ++n)
    {
        // 6 ms, swung by up to 3.4 ms of wow and 0.55 ms of flutter.
        const auto delayMs = wow[n] * wowDepth[n] * 3.4f + 6.0f + flutter[n] * flutterDepth[n] * 0.55f;
        delays[n] = juce::jlimit (1.0f, longest, delayMs * millisecond);
    }
}

inline void Tape::process (StereoBlock& block, const StereoBlock::Lane& wowDepth, const StereoBlock::Lane& flutterDepth) noexcept
{
    // With the tape off only the memory runs: nothing reads it.
    if (! enabled)
    {
        for (auto n = 0; n < block.numFrames; ++n)
        {
            chainmath::advancePhase (wowPhase, wowIncrement);
            chainmath::advancePhase (flutterPhase, flutterIncrement);
        }

        block.forEachChannel ([&] (size_t c) { delayrun::write (memory[c], block[c], block.numFrames); });
        return;
    }

    StereoBlock::Lane delays;
    delaySamples (block.numFrames, wowDepth, flutterDepth, delays);
    block.forEachChannel ([&] (size_t c) { delayrun::writeAndRead (*kernels, memory[c], block[c], delays, block.numFrames); });
}
