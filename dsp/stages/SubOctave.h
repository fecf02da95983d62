#pragma once

#include "dsp/Biquad.h"
#include "dsp/StereoBlock.h"

#include <juce_dsp/juce_dsp.h>

/** A square wave one octave below the played note: a flip-flop toggled on every positive-going zero
    crossing of the low-passed input, shaped by the input's envelope and a tone low-pass. */
class SubOctave
{
public:
    static constexpr float trackingLowPassHz = 260.0f;
    static constexpr float trackingLowPassQ = 0.7f;
    static constexpr double envelopeSeconds = 0.004;
    static constexpr double darkestToneHz = 80.0;
    static constexpr double toneSpanHz = 140.0;
    static constexpr float directShare = 0.3f; // of the sub, added right after the gate

    void prepare (double sampleRate);
    void reset() noexcept;

    /** Sets the tone corner from 0 (80 Hz) to 1 (220 Hz). */
    void setTone (float subTone) noexcept;

    /** Adds a little of the sub to each frame and gives in `sub` the whole sub signal, scaled by `level`,
        for the chain to add again after the tone stages. */
    void process (StereoBlock& block, const StereoBlock::Lane& level, StereoBlock::Lane& sub) noexcept
    {
        StereoBlock::Lane direct;

        for (size_t n = 0; n < (size_t) block.numFrames; ++n)
        {
            sub[n] = next (block.isStereo() ? (block[0][n] + block[1][n]) / 2.0f : block[0][n], level[n]);
            direct[n] = directShare * sub[n];
        }

        block.add (direct);
    }

private:
    float next (float mono, float level) noexcept
    {
        const auto filtered = trackingLowPass.processSample (mono);

        if (filtered > 0.0f && previousFiltered <= 0.0f)
            sign = -sign;

        previousFiltered = filtered;
        envelope += envelopeCoefficient * (std::abs (mono) - envelope);
        state += (1.0f - toneK) * (envelope * sign - state);
        return level * state;
    }

    double sampleRate = 48000.0;
    Biquad trackingLowPass;
    float previousFiltered = 0.0f;
    float sign = 1.0f;
    float envelope = 0.0f;
    float envelopeCoefficient = 0.0f;
    float toneK = 0.0f;
    float state = 0.0f;
};
