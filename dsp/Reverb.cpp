/*
 * Sizes the reverb's memories for the sample rate, clears its running state and sets the loop
 * gains and damping that the per-frame code in the header reads. prepare comes first, since the
 * damping corner depends on the stored rate, and it ends in reset. Neither sets the loop gains,
 * which start at 0, so updateBlockCoefficients has to run before the first frame.
 */
#include "dsp/Reverb.h"

namespace reverbTuning
{
// Allpass lengths in samples at 48 kHz, in processing order; the right channel's are stretched.
constexpr std::array<double, Reverb::numDiffusers> diffuserLengths { 141.0, 107.0, 379.0, 277.0 };
constexpr double rightDiffuserStretch = 1.037;

// Tank line lengths in samples at 48 kHz and size 1, with the rates of their delay modulation.
constexpr std::array<double, Reverb::numLines> lineLengths { 1433.0, 1601.0, 1867.0, 2053.0, 2251.0, 2399.0, 2687.0, 2999.0 };
constexpr std::array<double, Reverb::numLines> lineLfoHz { 0.071, 0.097, 0.113, 0.127, 0.151, 0.179, 0.199, 0.223 };

constexpr double lineMemoryHeadroom = 2.4; // the largest size is 2.3
constexpr double modulationDepthSamples = 7.0;
constexpr double preDelayMemorySeconds = 0.3;
constexpr double shimmerWindowSeconds = 0.045;
constexpr double inputHighPassHz = 220.0;
constexpr double loopLowCutHz = 90.0;

} // namespace reverbTuning

void Reverb::prepare (double newSampleRate)
{
    using namespace reverbTuning;

    sampleRate = newSampleRate;
    const auto r = sampleRate / 48000.0;

    inputHighPassCoeff = chainmath::cornerCoefficient (sampleRate, inputHighPassHz);
    loopLowCutCoeff = chainmath::cornerCoefficient (sampleRate, loopLowCutHz);
    modulationDepth = (float) (modulationDepthSamples * r);

    for (auto& memory : preDelayMemory)
        memory.setLength ((int) (preDelayMemorySeconds * sampleRate) + 8);

    for (size_t stage = 0; stage < (size_t) numDiffusers; ++stage)
    {
        diffusers[0][stage].setLength ((int) std::max (8.0, r * diffuserLengths[stage]));
        diffusers[1][stage].setLength ((int) std::max (8.0, r * diffuserLengths[stage] * rightDiffuserStretch));
    }

    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        // At 48 kHz the first line gets 3439 + 64 = 3503 samples, while size 2.3 plus full
        // modulation asks for about 3303.
        tank.lines[i].setLength ((int) (lineMemoryHeadroom * r * lineLengths[i]) + 64);
        tank.nominalDelay[i] = (float) (r * lineLengths[i]);
        tank.longestDelay[i] = (float) tank.lines[i].length() - 4.0f;
        tank.phaseIncrement[i] = (float) (lineLfoHz[i] / sampleRate);
    }

    shimmer.memory.setLength (std::max (512, (int) (shimmerWindowSeconds * sampleRate)));
    // One phase cycle spans the whole shimmer memory, so each tap's delay sweeps it once per
    // cycle.
    shimmerPhaseIncrement = 1.0f / (float) shimmer.memory.length();
    reset();
}

void Reverb::reset()
{
    inputHighPass = {};

    for (auto& memory : preDelayMemory)
        memory.clear();

    for (auto& channel : diffusers)
        for (auto& allpass : channel)
            allpass.clear();

    for (auto& line : tank.lines)
        line.clear();

    tank.damping = {};
    tank.lowCut = {};

    // Staggered starts, 0 to 0.91 of a cycle, keep the lines' modulation from moving together.
    for (size_t i = 0; i < (size_t) numLines; ++i)
        tank.phase[i] = 0.13f * (float) i;

    shimmer.memory.clear();
    shimmer.phase = 0.0f;
    shimmer.low = 0.0f;
    shimmer.band = 0.0f;
}

void Reverb::updateBlockCoefficients (float size, float decaySeconds, float dampingHz, bool freeze)
{
    frozen = freeze;

    if (freeze)
    {
        tank.loopGain.fill (1.0f);

        // At 1 the damping one-pole follows its input exactly and takes no treble from the loop.
        dampingCoeff = 1.0f;
        return;
    }

    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        // The line's nominal loop time, the same at every sample rate.
        const auto loopSeconds = reverbTuning::lineLengths[i] * (double) size / 48000.0;
        // A gain of 0.001 (-60 dB) spread over the passes that fit in the decay: 1433 samples last
        // 0.0299 s, so a 2 s decay gives about 0.90 per pass.
        tank.loopGain[i] = (float) std::pow (10.0, -3.0 * loopSeconds / (double) decaySeconds);
    }

    dampingCoeff = chainmath::cornerCoefficient (sampleRate, dampingHz);
}
