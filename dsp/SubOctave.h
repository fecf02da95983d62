#pragma once

#include "dsp/Biquad.h"

#include <juce_dsp/juce_dsp.h>

/** A square wave one octave below the played note: a flip-flop toggled on every positive-going zero
    crossing of the low-passed input, shaped by the input's envelope and a tone low-pass. */
class SubOctave
{
public:
    static constexpr double trackingLowPassHz = 260.0;
    static constexpr double trackingLowPassQ = 0.7;
    static constexpr double envelopeSeconds = 0.004;
    static constexpr double darkestToneHz = 80.0;
    static constexpr double toneSpanHz = 140.0;

    void prepare (double sampleRate);
    void reset() noexcept;

    /** Sets the tone corner from 0 (80 Hz) to 1 (220 Hz). */
    void setTone (float subTone) noexcept;

    /** The sub signal for the mono sample of this frame, scaled by `level`. */
    float process (float mono, float level) noexcept
    {
        const auto filtered = trackingLowPass.processSample (mono);

        if (filtered > 0.0f && previousFiltered <= 0.0f)
            sign = -sign;

        previousFiltered = filtered;
        envelope += envelopeCoefficient * (std::abs (mono) - envelope);
        state += (1.0f - toneK) * (envelope * sign - state);
        return level * state;
    }

private:
    double sampleRate = 48000.0;
    Biquad trackingLowPass;
    float previousFiltered = 0.0f;
    float sign = 1.0f;
    float envelope = 0.0f;
    float envelopeCoefficient = 0.0f;
    float toneK = 0.0f;
    float state = 0.0f;
};
