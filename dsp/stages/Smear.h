#pragma once

#include "dsp/ChainMath.h"
#include "dsp/DelayLine.h"
#include "dsp/DelayRun.h"
#include "dsp/StereoBlock.h"

#include <array>

/** Two-voice chorus mixed with its input. The channels' voices run a quarter and a half cycle
    apart, which spreads the chorus across the stereo field. */
class Smear
{
public:
    static constexpr double memorySeconds = 0.1;
    static constexpr int shortestMemory = 4096;
    static constexpr std::array<float, 2> rateMultipliers { 1.0f, 1.13f };
    static constexpr std::array<double, 2> baseDelaySeconds { 0.008, 0.012 };
    static constexpr float shortestDelaySamples = 4.0f;

    void prepare (double sampleRate);
    void reset() noexcept;

    /** Sets the voices' LFO rate in Hz (block rate). */
    void setRate (float rateHz) noexcept;

    /** `depth` in samples and `mix` from 0 (dry) to 1 (voices only) at each frame. The voices' LFOs step
        through the block first, exactly as runs of one frame would step them; a run whose delays keep clear
        of its own writes then goes through each memory in two passes. */
    void process (StereoBlock& block, const StereoBlock::Lane& depth, const StereoBlock::Lane& mix) noexcept
    {
        std::array<StereoBlock::Lane, 4> sines, delays;
        const auto lanes = block.isStereo() ? (size_t) 4 : (size_t) 2;
        auto inOnePass = true;

        advanceVoices (block, sines);

        for (size_t lane = 0; lane < lanes; ++lane)
        {
            for (size_t n = 0; n < (size_t) block.numFrames; ++n)
                delays[lane][n] = voiceDelay (sines[lane][n], lane % 2, depth[n]);

            inOnePass = inOnePass && delayrun::fitsInOnePass (memories[0], delays[lane], block.numFrames);
        }

        block.forEachChannel ([&] (size_t c) {
            if (inOnePass)
            {
                mixRun (c, block, delays[2 * c], delays[2 * c + 1], mix);
                return;
            }

            for (size_t n = 0; n < (size_t) block.numFrames; ++n)
            {
                const std::array<float, 2> voiceSines { sines[2 * c][n], sines[2 * c + 1][n] };
                block[c][n] = mixVoices (c, block[c][n], voiceSines.data(), depth[n], mix[n]);
            }
        });
    }

    int getMemoryLength() const noexcept { return memories[0].length(); }

private:
    /** The voices' LFOs of the live channels through the run, side by side. */
    void advanceVoices (const StereoBlock& block, std::array<StereoBlock::Lane, 4>& sines) noexcept
    {
        if (block.isStereo())
        {
            chainmath::advanceLfos (*kernels, phases, laneIncrements, block.numFrames, sines);
            return;
        }

        std::array<float, 2> leftPhases { phases[0], phases[1] };
        std::array<StereoBlock::Lane, 2> leftSines;
        chainmath::advanceLfos (*kernels, leftPhases, { laneIncrements[0], laneIncrements[1] }, block.numFrames, leftSines);
        phases[0] = leftPhases[0];
        phases[1] = leftPhases[1];
        sines[0] = leftSines[0];
        sines[1] = leftSines[1];
    }

    /** One channel's run through its memory in two passes, mixed as mixVoices mixes. */
    void mixRun (size_t c, StereoBlock& block, const StereoBlock::Lane& delaysA, const StereoBlock::Lane& delaysB,
                 const StereoBlock::Lane& mix) noexcept
    {
        StereoBlock::Lane voicesA, voicesB;
        const auto start = delayrun::write (memories[c], block[c], block.numFrames);
        delayrun::read (*kernels, memories[c], start, delaysA, block.numFrames, voicesA);
        delayrun::read (*kernels, memories[c], start, delaysB, block.numFrames, voicesB);

        for (size_t n = 0; n < (size_t) block.numFrames; ++n)
            block[c][n] = mixOf (0.0f + voicesA[n] + voicesB[n], block[c][n], mix[n]);
    }

    float mixVoices (size_t c, float x, const float* sines, float depth, float mix) noexcept
    {
        auto& memory = memories[c];
        memory.write (x);

        float voices = 0.0f;

        for (size_t voice = 0; voice < 2; ++voice)
            voices += memory.read (voiceDelay (sines[voice], voice, depth));

        memory.advance();
        return mixOf (voices, x, mix);
    }

    float voiceDelay (float sine, size_t voice, float depth) const noexcept
    {
        const auto sweep = 0.5f * sine + 0.5f;
        return std::min (std::max (sweep * depth + baseDelays[voice], shortestDelaySamples), longestDelay);
    }

    static float mixOf (float voices, float x, float mix) noexcept { return voices * 0.5f * mix + (1.0f - mix) * x; }

    float sampleRateAsFloat = 48000.0f;
    const simd::Kernels* kernels = &simd::chosenKernels();
    std::array<DelayMemory, 2> memories;
    std::array<float, 4> phases {}; // channel by channel, two voices each
    std::array<float, 2> phaseIncrements {};
    std::array<float, 4> laneIncrements {}; // the voices' increments in the order of the phases
    std::array<float, 2> baseDelays {};
    float longestDelay = 0.0f;
};
