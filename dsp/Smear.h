#pragma once

#include "dsp/ChainMath.h"
#include "dsp/DelayLine.h"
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
        through the block first, each channel's exactly as processSample would step them. */
    void process (StereoBlock& block, const StereoBlock::Lane& depth, const StereoBlock::Lane& mix) noexcept
    {
        std::array<StereoBlock::Lane, 4> sines;
        const auto lanes = block.isStereo() ? (size_t) 4 : (size_t) 2;

        for (size_t lane = 0; lane < lanes; ++lane)
            chainmath::advanceLfo (phases[lane], laneIncrements[lane], block.numFrames, sines[lane]);

        for (size_t n = 0; n < (size_t) block.numFrames; ++n)
        {
            if (block.isStereo())
            {
                std::array<float, 2> samples { block[0][n], block[1][n] };
                processStereo (samples, { sines[0][n], sines[1][n], sines[2][n], sines[3][n] }, depth[n], mix[n]);
                block[0][n] = samples[0];
                block[1][n] = samples[1];
            }
            else
            {
                const std::array<float, 2> voiceSines { sines[0][n], sines[1][n] };
                block[0][n] = mixVoices (0, block[0][n], voiceSines.data(), depth[n], mix[n]);
            }
        }
    }

    /** One channel on its own. */
    float processSample (int channel, float x, float depth, float mix) noexcept
    {
        const auto c = static_cast<size_t> (channel);
        std::array<float, 2> sines;

        for (size_t voice = 0; voice < 2; ++voice)
        {
            auto& phase = phases[2 * c + voice];
            chainmath::advancePhase (phase, phaseIncrements[voice]);
            sines[voice] = chainmath::sineOfCycle (phase);
        }

        return mixVoices (c, x, sines.data(), depth, mix);
    }

    int getMemoryLength() const noexcept { return memories[0].length(); }

private:
    void processStereo (std::array<float, 2>& samples, const std::array<float, 4>& sines, float depth, float mix) noexcept
    {
        std::array<float, 4> delays, voices;

        for (size_t c = 0; c < 2; ++c)
            memories[c].write (samples[c]);

        for (size_t lane = 0; lane < 4; ++lane)
            delays[lane] = voiceDelay (sines[lane], lane % 2, depth);

        readFractionalOfFour ({ &memories[0], &memories[0], &memories[1], &memories[1] }, delays.data(), voices.data());

        for (size_t c = 0; c < 2; ++c)
        {
            memories[c].advance();
            samples[c] = mixOf (0.0f + voices[2 * c] + voices[2 * c + 1], samples[c], mix);
        }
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
    std::array<DelayMemory, 2> memories;
    std::array<float, 4> phases {}; // channel by channel, two voices each
    std::array<float, 2> phaseIncrements {};
    std::array<float, 4> laneIncrements {}; // the voices' increments in the order of the phases
    std::array<float, 2> baseDelays {};
    float longestDelay = 0.0f;
};
