#pragma once

#include "dsp/ChainMath.h"
#include "dsp/DelayLine.h"

#include <array>

/** A fully wet delay whose length drifts with two slow sines, so the pitch wanders gently. Both
    channels share the drift, so the stereo image stays put. */
class Glide
{
public:
    static constexpr double memorySeconds = 0.05;
    static constexpr double baseDelaySeconds = 0.002;
    static constexpr double rateAHz = 0.31;
    static constexpr double rateBHz = 0.127;
    static constexpr float initialPhaseB = 0.25f;
    static constexpr float shortestDelaySamples = 2.0f;

    void prepare (double sampleRate);
    void reset() noexcept;

    /** Once per frame, whether the glide is on or not. */
    void advanceLfos() noexcept
    {
        chainmath::advancePhase (phases[0], increments[0]);
        chainmath::advancePhase (phases[1], increments[1]);
        setDrift (chainmath::sineOfCycle (phases[0]), chainmath::sineOfCycle (phases[1]));
    }

    /** The two LFOs (0.31 Hz, then 0.127 Hz) for a caller that steps them together with others: it
        advances `lfoPhases` by `lfoIncrements` and hands their sines to `setDrift`, as advanceLfos does. */
    std::array<float, 2>& lfoPhases() noexcept { return phases; }
    const std::array<float, 2>& lfoIncrements() const noexcept { return increments; }
    void setDrift (float sineA, float sineB) noexcept { drift = 1.0f + 0.4f * sineB + 0.6f * sineA; }

    /** `depth` is the current glide depth in samples. */
    float process (int channel, float x, float depth) noexcept
    {
        auto& memory = memories[static_cast<size_t> (channel)];
        memory.write (x);
        const auto delay = std::min (std::max (drift * depth + baseDelay, shortestDelaySamples), longestDelay);
        const auto y = memory.read (delay);
        memory.advance();
        return y;
    }

private:
    std::array<DelayMemory, 2> memories;
    std::array<float, 2> phases { 0.0f, initialPhaseB };
    std::array<float, 2> increments {};
    float drift = 1.0f;
    float baseDelay = 0.0f;
    float longestDelay = 0.0f;
};
