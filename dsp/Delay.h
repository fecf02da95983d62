#pragma once

#include "dsp/ChainMath.h"
#include "dsp/DelayLine.h"

#include <array>

/** The echo: one modulated line per channel with a softly saturating feedback path. The right
    channel's time is 3 % longer and its modulation runs in antiphase. */
class Delay
{
public:
    static constexpr double memorySeconds = 1.3;
    static constexpr double modulationHz = 0.12;
    static constexpr double modulationSeconds = 0.0018;
    static constexpr std::array<float, 2> timeStretch { 1.0f, 1.03f };
    static constexpr float shortestDelaySamples = 32.0f;
    static constexpr float feedbackDrive = 1.5f;

    void prepare (double sampleRate);
    void reset() noexcept;

    /** `time` in samples; `feedback` and `mix` from 0 to 1. */
    float process (int channel, float x, float time, float feedback, float mix) noexcept
    {
        auto& phase = phases[static_cast<size_t> (channel)];
        chainmath::advancePhase (phase, phaseIncrement);
        return processModulated (channel, x, chainmath::sineOfCycle (phase), time, feedback, mix);
    }

    /** process for a caller that has advanced `modulationPhases()[channel]` by `getPhaseIncrement()`
        itself and passes the sine of that phase. */
    float processModulated (int channel, float x, float modulationSine, float time, float feedback, float mix) noexcept
    {
        const auto c = static_cast<size_t> (channel);
        auto& memory = memories[c];
        const auto wobble = modulationSine * modulationDepth;
        const auto delay = std::min (std::max (wobble + time * timeStretch[c], shortestDelaySamples), longestDelay);
        const auto echo = memory.read (delay);
        memory.write (chainmath::tanh (feedbackDrive * echo) / feedbackDrive * feedback + x);
        memory.advance();
        return (1.0f - mix) * x + mix * echo;
    }

    std::array<float, 2>& modulationPhases() noexcept { return phases; }
    float getPhaseIncrement() const noexcept { return phaseIncrement; }

    int getMemoryLength() const noexcept { return memories[0].length(); }

private:
    std::array<DelayMemory, 2> memories;
    std::array<float, 2> phases {};
    float phaseIncrement = 0.0f;
    float modulationDepth = 0.0f;
    float longestDelay = 0.0f;
};
