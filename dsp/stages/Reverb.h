#pragma once

#include "dsp/ChainMath.h"
#include "dsp/DelayLine.h"
#include "dsp/StereoBlock.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>

/** The wall's reverb: a high-passed, pre-delayed and diffused input feeding eight modulated delay lines
    coupled by a Householder reflection, with damping and a low cut in the loop, a shimmer voice that
    feeds the tank back an octave up, and a freeze that makes the loop lossless and shuts the input. */
class Reverb
{
public:
    static constexpr int numLines = 8;
    static constexpr int numDiffusers = 4;
    static_assert (numLines == simd::lines);

    /** Samples the pre-delay's memory holds beyond the longest pre-delay. */
    static constexpr int preDelayHeadroom = 8;

    void prepare (double newSampleRate);
    void reset();

    /** Once per block: the loop gains that make the tank decay by 60 dB in `decaySeconds` at the
        given size, and the damping; freeze makes the loop lossless and shuts the input. */
    void updateBlockCoefficients (float size, float decaySeconds, float dampingHz, bool freeze);

    /** One block in place, with each frame's values; a mono block feeds its one channel to both inputs and
        keeps the left output. `preDelay` is in samples, at most getPreDelayLength() less preDelayHeadroom;
        `inputGain` (the swell) scales what enters the pre-delay; `shimmerLevel` is the shimmer smoother's value. */
    void process (StereoBlock& block, const StereoBlock::Lane& size, const StereoBlock::Lane& preDelay,
                  const StereoBlock::Lane& mix, const StereoBlock::Lane& inputGain,
                  const StereoBlock::Lane& shimmerLevel) noexcept;

    int getPreDelayLength() const noexcept { return preDelayMemory[0].length(); }
    int getDiffuserLength (int channel, int stage) const noexcept { return diffusers[(size_t) channel][(size_t) stage].length(); }
    int getLineLength (int line) const noexcept { return tank.length[(size_t) line]; }
    int getShimmerLength() const noexcept { return shimmer.memory.length(); }
    float getLoopGain (int line) const noexcept { return tank.loopGain[(size_t) line]; }

private:
    struct Shimmer
    {
        DelayMemory memory;
        float phase = 0.0f;
        float low = 0.0f;
        float band = 0.0f;
    };

    void feedInputs (StereoBlock& block, const StereoBlock::Lane& inputGain, const StereoBlock::Lane& preDelay,
                     std::array<StereoBlock::Lane, 2>& delayed) noexcept;
    float highPassInput (std::array<float, 2>& state, float x) const noexcept;
    static void diffuse (DelayMemory& allpass, float* x, int numFrames) noexcept;
    int tankRunLength (const StereoBlock::Lane& size, int numFrames) const noexcept;
    void runTank (StereoBlock& wet, int start, const StereoBlock::Lane& size, const StereoBlock::Lane& shimmerLevel,
                  const std::array<StereoBlock::Lane, 2>& diffused) noexcept;

    /** Where the shimmer's two taps read at each frame of a tank run, and their windows: the first tap's at
        windows[n], the second's at windows[numFrames + n]. */
    struct ShimmerTaps
    {
        std::array<StereoBlock::Lane, 2> delays;
        StereoBlock::Lane windows;
    };

    static_assert (2 * simd::tankRun <= StereoBlock::capacity, "both taps' windows of a tank run in one lane");

    static bool shimmerSounds (float level) noexcept { return level > 0.001f; }
    void runShimmer (const float* levels, simd::TankRun& run) noexcept;
    void soundShimmer (const float* levels, bool everyFrameSounds, simd::TankRun& run) noexcept;
    ShimmerTaps placeShimmerTaps (const float* levels, int numFrames) noexcept;
    float shimmerBand (float tankSum) noexcept;

    // Frames of the pre-delay written before they are read: within the headroom, no read reaches a later write.
    static constexpr int preDelayGroup = 8;
    static_assert (preDelayGroup <= preDelayHeadroom + 1);

    double sampleRate = 48000.0;
    float inputHighPassCoeff = 0.0f; // 220 Hz one-pole
    bool frozen = false;

    std::array<std::array<float, 2>, 2> inputHighPass {};
    std::array<DelayMemory, 2> preDelayMemory;
    std::array<std::array<DelayMemory, numDiffusers>, 2> diffusers;
    std::vector<float> tankMemory;
    simd::Tank tank; // its low cut is a 90 Hz one-pole
    simd::TankRun tankFrames;
    Shimmer shimmer;
    float shimmerPhaseIncrement = 0.0f;
    const simd::Kernels* kernels = &simd::chosenKernels();
};

inline float Reverb::highPassInput (std::array<float, 2>& state, float x) const noexcept
{
    state[0] += inputHighPassCoeff * (x - state[0]);
    const auto once = x - state[0];
    state[1] += inputHighPassCoeff * (once - state[1]);
    return once - state[1];
}

/** One allpass over the run: each sample it reads was written a whole length before, so a stretch up to
    the memory's end reads all of its samples before writing any and the loop vectorises. */
inline void Reverb::diffuse (DelayMemory& allpass, float* x, int numFrames) noexcept
{
    constexpr float diffusion = 0.62f;

    for (int n = 0; n < numFrames;)
    {
        const auto count = std::min (numFrames - n, allpass.length() - allpass.writeIndex);
        auto* memory = allpass.samples.data() + allpass.writeIndex;

        for (int j = 0; j < count; ++j)
        {
            const auto b = memory[j];
            const auto v = diffusion * b + x[n + j];
            memory[j] = v;
            x[n + j] = b - diffusion * v;
        }

        allpass.writeIndex = allpass.writeIndex + count == allpass.length() ? 0 : allpass.writeIndex + count;
        n += count;
    }
}

/** The shimmer's input: the tank's sum band-passed. */
inline float Reverb::shimmerBand (float tankSum) noexcept
{
    shimmer.low += 0.012f * (tankSum - shimmer.low);
    const auto high = tankSum - shimmer.low;
    shimmer.band += 0.35f * (high - shimmer.band);
    return shimmer.band;
}
