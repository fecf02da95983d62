#pragma once

#include "dsp/ChainMath.h"
#include "dsp/DelayLine.h"
#include "dsp/StereoFrame.h"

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

    /** `time` in samples; `feedback` and `mix` from 0 to 1. The modulation LFOs of the live channels
        step together; they stand still while the echo is off. */
    void process (StereoFrame& frame, float time, float feedback, float mix) noexcept
    {
        lfos.advance (frame.isStereo() ? stereoIncrements : monoIncrements);
        frame.forEachChannel ([&] (size_t c) { frame[c] = echo (c, frame[c], lfos.sines[c], time, feedback, mix); });
    }

    /** One channel on its own, exactly as process takes it. */
    float processSample (int channel, float x, float time, float feedback, float mix) noexcept
    {
        const auto c = static_cast<size_t> (channel);
        chainmath::advancePhase (lfos.phases[c], phaseIncrement);
        return echo (c, x, chainmath::sineOfCycle (lfos.phases[c]), time, feedback, mix);
    }

    int getMemoryLength() const noexcept { return memories[0].length(); }

private:
    float echo (size_t c, float x, float modulationSine, float time, float feedback, float mix) noexcept
    {
        auto& memory = memories[c];
        const auto wobble = modulationSine * modulationDepth;
        const auto delay = std::min (std::max (wobble + time * timeStretch[c], shortestDelaySamples), longestDelay);
        const auto echoed = memory.read (delay);
        memory.write (chainmath::tanh (feedbackDrive * echoed) / feedbackDrive * feedback + x);
        memory.advance();
        return (1.0f - mix) * x + mix * echoed;
    }

    std::array<DelayMemory, 2> memories;
    chainmath::LfoBank lfos;   // one lane a channel, the right in antiphase
    std::array<float, 4> stereoIncrements {}, monoIncrements {};   // in mono the right LFO stands still
    float phaseIncrement = 0.0f;
    float modulationDepth = 0.0f;
    float longestDelay = 0.0f;
};
