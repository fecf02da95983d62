#pragma once

#include "dsp/StereoBlock.h"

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

    /** The detector held in locals for a run of frames, stepped from the frames' raw input peaks, each frame's
        gain taken; it goes back when the run ends. */
    class Follower
    {
    public:
        explicit Follower (Swell& swell) noexcept
            : owner (swell),
              fast (swell.fast),
              slow (swell.slow),
              gain (swell.gain),
              holdOff (swell.holdOff),
              attackCounter (swell.attackCounter),
              fastCoefficient (swell.fastCoefficient),
              slowCoefficient (swell.slowCoefficient),
              fadeSamples (swell.sampleRateAsFloat * swell.swellSeconds),
              holdOffSamples (swell.holdOffSamples),
              enabled (swell.enabled)
        {
        }

        ~Follower()
        {
            owner.fast = fast;
            owner.slow = slow;
            owner.gain = gain;
            owner.holdOff = holdOff;
            owner.attackCounter = attackCounter;
        }

        Follower (const Follower&) = delete;
        Follower& operator= (const Follower&) = delete;

        void step (size_t n, float peak) noexcept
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
                const auto progress = static_cast<float> (attackCounter) / fadeSamples;
                const auto fade = progress < 1.0f ? progress : 1.0f;
                gain = fade * fade;
            }
            else
            {
                gain = 1.0f;
            }

            owner.gains[n] = gain;
        }

    private:
        Swell& owner;
        float fast, slow, gain;
        int holdOff, attackCounter;
        const float fastCoefficient, slowCoefficient, fadeSamples;
        const int holdOffSamples;
        const bool enabled;
    };

    /** Once per block, whether the swell is on or not: runs the detector through the frames' raw input
        peaks and takes each frame's gain. */
    void advance (const StereoBlock::Lane& peaks, int numFrames) noexcept
    {
        Follower follower (*this);

        for (size_t n = 0; n < (size_t) numFrames; ++n)
            follower.step (n, peaks[n]);
    }

    /** With the swell on: scales each frame by its swell gain. */
    void process (StereoBlock& block) noexcept { block.multiply (gains); }

    /** The swell gain of each frame of the block: 1 with the swell off. */
    const StereoBlock::Lane& getGains() const noexcept { return gains; }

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
    StereoBlock::Lane gains {};
};
