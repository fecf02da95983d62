#pragma once

#include "dsp/ChainMath.h"
#include "dsp/DelayLine.h"
#include "dsp/StereoFrame.h"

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

    /** Once per frame, whether the glide is on or not: steps the two LFOs (0.31 Hz, then 0.127 Hz). */
    void advance() noexcept
    {
        lfos.advance (increments);
        drift = 1.0f + 0.4f * lfos.sines[1] + 0.6f * lfos.sines[0];
    }

    /** `depth` is the current glide depth in samples. */
    void process (StereoFrame& frame, float depth) noexcept
    {
        frame.forEachChannel ([&] (size_t c) { frame[c] = processSample ((int) c, frame[c], depth); });
    }

    float processSample (int channel, float x, float depth) noexcept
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
    chainmath::LfoBank lfos;   // two lanes used
    std::array<float, 4> increments {};
    float drift = 1.0f;
    float baseDelay = 0.0f;
    float longestDelay = 0.0f;
};
