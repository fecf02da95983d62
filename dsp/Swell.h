#pragma once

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

    /** Once per frame: updates the detector and the gain. */
    void update (float peak, bool enabled, float swellSeconds) noexcept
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

    float getGain() const noexcept { return gain; }

private:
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
