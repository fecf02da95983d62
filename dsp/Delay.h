#pragma once

#include "dsp/ChainMath.h"
#include "dsp/DelayLine.h"
#include "dsp/StereoBlock.h"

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

    /** `time` in samples, `feedback` and `mix` from 0 to 1 at each frame. The modulation LFOs of the live
        channels step through the block; they stand still while the echo is off. */
    void process (StereoBlock& block, const StereoBlock::Lane& time, const StereoBlock::Lane& feedback,
                  const StereoBlock::Lane& mix) noexcept
    {
        block.forEachChannel ([&] (size_t c) {
            StereoBlock::Lane sines;
            chainmath::advanceLfo (phases[c], phaseIncrement, block.numFrames, sines);

            for (size_t n = 0; n < (size_t) block.numFrames; ++n)
                block[c][n] = echo (c, block[c][n], sines[n], time[n], feedback[n], mix[n]);
        });
    }

    /** One channel on its own, exactly as process takes it. */
    float processSample (int channel, float x, float time, float feedback, float mix) noexcept
    {
        const auto c = static_cast<size_t> (channel);
        chainmath::advancePhase (phases[c], phaseIncrement);
        return echo (c, x, chainmath::sineOfCycle (phases[c]), time, feedback, mix);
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
    std::array<float, 2> phases {}; // the modulation's, the right in antiphase
    float phaseIncrement = 0.0f;
    float modulationDepth = 0.0f;
    float longestDelay = 0.0f;
};
