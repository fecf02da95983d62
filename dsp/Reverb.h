#pragma once

#include "dsp/ChainMath.h"
#include "dsp/DelayLine.h"
#include "dsp/StereoBlock.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>

/** The wall's reverb: a high-passed, pre-delayed and diffused input feeding eight modulated delay lines
    coupled by a Householder reflection, with damping and a low cut in the loop, a shimmer voice that
    feeds the tank back an octave up, and a freeze that makes the loop lossless and shuts the input. */
class Reverb
{
public:
    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;

    void prepare (double newSampleRate);
    void reset();

    /** Once per block: the loop gains that make the tank decay by 60 dB in `decaySeconds` at the
        given size, and the damping; freeze makes the loop lossless and shuts the input. */
    void updateBlockCoefficients (float size, float decaySeconds, float dampingHz, bool freeze);

    /** One block in place, with each frame's values; a mono block feeds its one channel to both inputs and
        keeps the left output. `preDelay` is in samples; `inputGain` (the swell) scales what enters the
        pre-delay; `shimmerLevel` is the shimmer smoother's value. */
    void process (StereoBlock& block, const StereoBlock::Lane& size, const StereoBlock::Lane& preDelay,
                  const StereoBlock::Lane& mix, const StereoBlock::Lane& inputGain,
                  const StereoBlock::Lane& shimmerLevel) noexcept
    {
        if (! block.isStereo())
            block[1] = block[0];

        for (size_t n = 0; n < (size_t) block.numFrames; ++n)
            processFrame (block[0][n], block[1][n], size[n], preDelay[n], mix[n], inputGain[n], shimmerLevel[n]);
    }

    int getPreDelayLength() const noexcept { return preDelayMemory[0].length(); }
    int getDiffuserLength (int channel, int stage) const noexcept { return diffusers[(size_t) channel][(size_t) stage].length(); }
    int getLineLength (int line) const noexcept { return tank.lines[(size_t) line].length(); }
    int getShimmerLength() const noexcept { return shimmer.memory.length(); }
    float getLoopGain (int line) const noexcept { return tank.loopGain[(size_t) line]; }

private:
    /** The eight lines, with their per-line values side by side so the per-line arithmetic vectorises. */
    struct Tank
    {
        using PerLine = std::array<float, numLines>;

        std::array<DelayMemory, numLines> lines;
        PerLine nominalDelay {}; // samples at size 1
        PerLine longestDelay {}; // samples, 4 short of the memory
        PerLine phase {};
        PerLine phaseIncrement {};
        PerLine damping {};
        PerLine lowCut {};
        PerLine loopGain {};
    };

    struct Shimmer
    {
        DelayMemory memory;
        float phase = 0.0f;
        float low = 0.0f;
        float band = 0.0f;
    };

    void processFrame (float& left, float& right, float size, float preDelay, float mix, float inputGain,
                       float shimmerLevel) noexcept;
    float highPassInput (int channel, float x) noexcept;
    float preDelayInput (int channel, float x, float delaySamples) noexcept;
    float diffuse (int channel, float x) noexcept;
    float shimmerOctaveUp (float tankSum) noexcept;

    double sampleRate = 48000.0;
    float inputHighPassCoeff = 0.0f; // 220 Hz one-pole
    float loopLowCutCoeff = 0.0f;    // 90 Hz one-pole
    float dampingCoeff = 1.0f;
    float modulationDepth = 0.0f; // samples
    bool frozen = false;

    std::array<std::array<float, 2>, 2> inputHighPass {};
    std::array<DelayMemory, 2> preDelayMemory;
    std::array<std::array<DelayMemory, numDiffusers>, 2> diffusers;
    Tank tank;
    Shimmer shimmer;
    float shimmerPhaseIncrement = 0.0f;
};

inline float Reverb::highPassInput (int channel, float x) noexcept
{
    auto& state = inputHighPass[(size_t) channel];
    state[0] += inputHighPassCoeff * (x - state[0]);
    const auto once = x - state[0];
    state[1] += inputHighPassCoeff * (once - state[1]);
    return once - state[1];
}

inline float Reverb::preDelayInput (int channel, float x, float delaySamples) noexcept
{
    auto& memory = preDelayMemory[(size_t) channel];
    memory.write (x);
    const auto delayed = memory.read (std::max (1.0f, delaySamples));
    memory.advance();
    return delayed;
}

inline float Reverb::diffuse (int channel, float x) noexcept
{
    constexpr float diffusion = 0.62f;

    for (auto& allpass : diffusers[(size_t) channel])
    {
        const auto b = allpass.samples[(size_t) allpass.writeIndex];
        const auto v = diffusion * b + x;
        allpass.write (v);
        allpass.advance();
        x = b - diffusion * v;
    }

    return x;
}

/** Two taps whose delay shrinks by one sample per sample read at twice the writing speed; half a
    cycle apart and weighted by half-sines, they cross-fade into one voice an octave up. */
inline float Reverb::shimmerOctaveUp (float tankSum) noexcept
{
    shimmer.low += 0.012f * (tankSum - shimmer.low);
    const auto high = tankSum - shimmer.low;
    shimmer.band += 0.35f * (high - shimmer.band);
    shimmer.memory.write (shimmer.band);

    chainmath::advancePhase (shimmer.phase, shimmerPhaseIncrement);
    auto phase2 = shimmer.phase;
    chainmath::advancePhase (phase2, 0.5f);

    const auto n = (float) shimmer.memory.length();
    const auto d1 = juce::jlimit (2.0f, n - 2.0f, (1.0f - shimmer.phase) * n);
    const auto d2 = juce::jlimit (2.0f, n - 2.0f, (1.0f - phase2) * n);
    // sin (pi phase) is the sine of half the phase as a fraction of a cycle.
    const auto voice = shimmer.memory.read (d1) * chainmath::sineOfCycle (0.5f * shimmer.phase)
                       + shimmer.memory.read (d2) * chainmath::sineOfCycle (0.5f * phase2);

    shimmer.memory.advance();
    return voice;
}

inline void Reverb::processFrame (float& left, float& right, float size, float preDelay, float mix, float inputGain,
                                  float shimmerLevel) noexcept
{
    left = highPassInput (0, left);
    right = highPassInput (1, right);

    const auto diffusedLeft = diffuse (0, preDelayInput (0, left * inputGain, preDelay));
    const auto diffusedRight = diffuse (1, preDelayInput (1, right * inputGain, preDelay));

    // The modulated delays first, then the reads, so the eight reads can overlap.
    Tank::PerLine sines, delays, out;

    for (size_t i = 0; i < (size_t) numLines; i += 4)
        chainmath::advancePhasesAndSinesOfFour (tank.phase.data() + i, tank.phaseIncrement.data() + i, sines.data() + i);

    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        const auto delay = sines[i] * modulationDepth + tank.nominalDelay[i] * size;
        delays[i] = std::min (std::max (delay, 16.0f), tank.longestDelay[i]);
    }

    for (size_t i = 0; i < (size_t) numLines; i += 4)
    {
        const auto* lines = tank.lines.data() + i;
        readFractionalOfFour ({ lines, lines + 1, lines + 2, lines + 3 }, delays.data() + i, out.data() + i);
    }

    // Twice the mean: the reflection term 2/N of the Householder matrix for eight lines.
    const auto reflection = 0.25f * (out[0] + out[1] + out[2] + out[3] + out[4] + out[5] + out[6] + out[7]);

    const auto shimmerFeed = shimmerLevel > 0.001f ? shimmerLevel * shimmerOctaveUp (reflection) * 0.25f : 0.0f;

    // Even lines take the left diffuser, odd ones the right; frozen, they take nothing.
    const auto inputLeft = frozen ? 0.0f : 0.5f * diffusedLeft;
    const auto inputRight = frozen ? 0.0f : 0.5f * diffusedRight;
    constexpr Tank::PerLine shimmerSigns { 1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f };
    Tank::PerLine feed;

    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        const auto x = (out[i] - reflection) * tank.loopGain[i];
        tank.damping[i] += dampingCoeff * (x - tank.damping[i]);
        tank.lowCut[i] += loopLowCutCoeff * (tank.damping[i] - tank.lowCut[i]);
        const auto filtered = tank.damping[i] - tank.lowCut[i];
        feed[i] = shimmerSigns[i] * shimmerFeed + (i % 2 == 0 ? inputLeft : inputRight) + filtered;
    }

    for (size_t i = 0; i < (size_t) numLines; ++i)
    {
        tank.lines[i].write (feed[i]);
        tank.lines[i].advance();
    }

    const auto wetLeft = (out[0] - out[1] + out[2] - out[3]) * 0.4f;
    const auto wetRight = (out[4] - out[5] + out[6] - out[7]) * 0.4f;
    left = wetLeft * mix + (1.0f - mix) * left;
    right = wetRight * mix + (1.0f - mix) * right;
}
