#pragma once

#include "dsp/StereoFrame.h"

/** Noise gate keyed by the frame's raw input peak, with one gain shared by both channels. */
class Gate
{
public:
    static constexpr double attackSeconds = 0.0015;
    static constexpr double releaseSeconds = 0.07;
    static constexpr float lowestThresholdDb = -80.0f;
    static constexpr float highestThresholdDb = 0.0f;

    /** The linear threshold for a setting in dB, held within the gate's range. */
    static float thresholdGain (float decibels) noexcept;

    void prepare (double sampleRate);
    void reset() noexcept;

    /** Block rate: the linear threshold, from thresholdGain. */
    void setThreshold (float linearGain) noexcept { threshold = linearGain; }

    /** Scales the frame by this frame's gain, keyed by `peak`, the frame's raw input peak: the envelope must
        rise above the threshold to open the gate. */
    void process (StereoFrame& frame, float peak) noexcept
    {
        envelope += (peak > envelope ? attack : release) * (peak - envelope);
        const auto target = envelope > threshold ? 1.0f : 0.0f;
        gain += (gain < target ? attack : release) * (target - gain);
        frame.multiply (gain);
    }

private:
    float threshold = 1.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float envelope = 0.0f;
    float gain = 1.0f;
};
