#pragma once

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

    /** The gain for this frame; the envelope must rise above the threshold to open the gate. */
    float process (float peak, float threshold) noexcept
    {
        envelope += (peak > envelope ? attack : release) * (peak - envelope);
        const auto target = envelope > threshold ? 1.0f : 0.0f;
        gain += (gain < target ? attack : release) * (target - gain);
        return gain;
    }

private:
    float attack = 0.0f;
    float release = 0.0f;
    float envelope = 0.0f;
    float gain = 1.0f;
};
