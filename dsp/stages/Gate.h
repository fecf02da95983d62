#pragma once

#include "dsp/StereoBlock.h"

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

    /** The envelope and the gain held in locals for a run of frames, stepped from the frames' raw input peaks:
        the envelope must rise above the threshold to open the gate. Each frame's gain goes to `gains`; the
        states go back when the run ends. */
    class Follower
    {
    public:
        Follower (Gate& gate, StereoBlock::Lane& frameGains) noexcept
            : owner (gate),
              gains (frameGains),
              envelope (gate.envelope),
              gain (gate.gain)
        {
        }

        ~Follower()
        {
            owner.envelope = envelope;
            owner.gain = gain;
        }

        Follower (const Follower&) = delete;
        Follower& operator= (const Follower&) = delete;

        void step (size_t n, float peak) noexcept
        {
            owner.follow (peak, envelope, gain);
            gains[n] = gain;
        }

    private:
        Gate& owner;
        StereoBlock::Lane& gains;
        float envelope, gain;
    };

    /** Scales each frame by its gain, keyed by `peaks`, the frames' raw input peaks. */
    void process (StereoBlock& block, const StereoBlock::Lane& peaks) noexcept
    {
        StereoBlock::Lane gains;
        auto env = envelope, g = gain;

        for (size_t n = 0; n < (size_t) block.numFrames; ++n)
        {
            follow (peaks[n], env, g);
            gains[n] = g;
        }

        envelope = env;
        gain = g;
        block.multiply (gains);
    }

private:
    /** One frame of the envelope and of the gain that follows it. */
    void follow (float peak, float& env, float& g) const noexcept
    {
        env += (peak > env ? attack : release) * (peak - env);
        const auto target = env > threshold ? 1.0f : 0.0f;
        g += (g < target ? attack : release) * (target - g);
    }

    float threshold = 1.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float envelope = 0.0f;
    float gain = 1.0f;
};
