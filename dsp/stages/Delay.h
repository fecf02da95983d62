#pragma once

#include "dsp/ChainMath.h"
#include "dsp/DelayLine.h"
#include "dsp/DelayRun.h"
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

    /** The frames an echo step takes at once at any delay: no read of them reaches a write of another. */
    static constexpr int echoRun = (int) shortestDelaySamples;

    void prepare (double sampleRate);
    void reset() noexcept;

    /** `time` in samples, `feedback` and `mix` from 0 to 1 at each frame. The modulation LFOs of the live
        channels step through the block; they stand still while the echo is off. */
    void process (StereoBlock& block, const StereoBlock::Lane& time, const StereoBlock::Lane& feedback,
                  const StereoBlock::Lane& mix) noexcept
    {
        // In stereo both channels' LFOs step side by side.
        std::array<StereoBlock::Lane, 2> sines;

        if (block.isStereo())
            chainmath::advanceLfos (*kernels, phases, { phaseIncrement, phaseIncrement }, block.numFrames, sines);
        else
        {
            std::array<float, 1> left { phases[0] };
            std::array<StereoBlock::Lane, 1> leftSines;
            chainmath::advanceLfos (*kernels, left, { phaseIncrement }, block.numFrames, leftSines);
            phases[0] = left[0];
            sines[0] = leftSines[0];
        }

        block.forEachChannel ([&] (size_t c) {
            StereoBlock::Lane delays;

            for (size_t n = 0; n < (size_t) block.numFrames; ++n)
            {
                const auto wobble = sines[c][n] * modulationDepth;
                delays[n] = std::min (std::max (wobble + time[n] * timeStretch[c], shortestDelaySamples), longestDelay);
            }

            const auto step = stepLength (delays, block.numFrames);

            for (int start = 0; start < block.numFrames; start += step)
                echo (c, block[c].data() + start, delays.data() + start, feedback.data() + start, mix.data() + start,
                      std::min (step, block.numFrames - start));
        });
    }

    int getMemoryLength() const noexcept { return memories[0].length(); }

private:
    /** The whole run where every delay is at least its length, else echoRun frames: no read of a step's frames
        reaches a write of another. Counted, so that the loop vectorises; a NaN delay takes the short steps. */
    static int stepLength (const StereoBlock::Lane& delays, int numFrames) noexcept
    {
        auto tooShort = 0;

        for (size_t n = 0; n < (size_t) numFrames; ++n)
            tooShort += delays[n] >= (float) numFrames ? 0 : 1;

        return tooShort == 0 ? numFrames : echoRun;
    }

    /** One step of one channel in place: the line read at every frame first, as none of them reads what another
        writes, then the saturated feedback of all of them at once, then the writes, the step's at once. */
    void echo (size_t c, float* x, const float* delays, const float* feedback, const float* mix, int numFrames) noexcept
    {
        auto& memory = memories[c];
        StereoBlock::Lane echoed, driven;

        kernels->readRun (memory.samples.data(), memory.length(), memory.writeIndex, delays, echoed.data(), numFrames);

        for (size_t n = 0; n < (size_t) numFrames; ++n)
            driven[n] = feedbackDrive * echoed[n];

        kernels->tanhOf (driven.data(), numFrames);

        StereoBlock::Lane fed;

        for (size_t n = 0; n < (size_t) numFrames; ++n)
        {
            fed[n] = driven[n] / feedbackDrive * feedback[n] + x[n];
            x[n] = (1.0f - mix[n]) * x[n] + mix[n] * echoed[n];
        }

        delayrun::write (memory, fed, numFrames);
    }

    std::array<DelayMemory, 2> memories;
    std::array<float, 2> phases {}; // the modulation's, the right in antiphase
    float phaseIncrement = 0.0f;
    float modulationDepth = 0.0f;
    float longestDelay = 0.0f;
    const simd::Kernels* kernels = &simd::chosenKernels();
};
