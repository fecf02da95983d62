#pragma once

#include "dsp/StereoFrame.h"

/** Reverse swell: every detected attack fades in from silence with a square-law curve. The detector
    runs on the frame's raw input peak whatever the switch says. */
class Swell
{
public:
    static constexpr double fastSeconds = 0.003;
    static constexpr double slowSeconds = 0.15;
    static constexpr double holdOffSeconds = 0.25;
    static constexpr float attackRatio = 2.0f;
    static constexpr float attackFloor = 0.0001f;
    static constexpr int counterLimit = 1 << 30;

    void prepare (double sampleRate);
    void reset() noexcept;

    /** Block rate: whether the swell is on, and the length of its fade in seconds. */
    void setEnabled (bool on) noexcept { enabled = on; }
    void setTime (float seconds) noexcept { swellSeconds = seconds; }

    /** Once per frame, whether the swell is on or not: updates the detector and the gain. */
    void advance (float peak) noexcept
    {
        fast += fastCoefficient * (peak - fast);
        slow += slowCoefficient * (peak - slow);

        if (holdOff > 0)
            --holdOff;

        if (enabled && holdOff == 0 && fast > attackRatio * slow + attackFloor)
        {
            attackCounter = 0;
            holdOff = holdOffSamples;
        }

        if (attackCounter < counterLimit)
            ++attackCounter;

        if (enabled)
        {
            const auto progress = static_cast<float> (attackCounter) / (sampleRateAsFloat * swellSeconds);
            const auto fade = progress < 1.0f ? progress : 1.0f;
            gain = fade * fade;
        }
        else
        {
            gain = 1.0f;
        }
    }

    /** With the swell on: scales the frame by the swell gain. */
    void process (StereoFrame& frame) noexcept { frame.multiply (gain); }

    /** The swell gain of this frame: 1 with the swell off. */
    float getGain() const noexcept { return gain; }

private:
    bool enabled = false;
    float swellSeconds = 0.8f;
    float sampleRateAsFloat = 48000.0f;
    float fastCoefficient = 0.0f;
    float slowCoefficient = 0.0f;
    int holdOffSamples = 0;
    float fast = 0.0f;
    float slow = 0.0f;
    int holdOff = 0;
    int attackCounter = counterLimit;
    float gain = 1.0f;
};
