#pragma once

#include "dsp/Biquad.h"
#include "dsp/ChainMath.h"
#include "dsp/StereoBlock.h"
#include "dsp/simd/Kernels.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>

/** Eightfold oversampled two-stage tanh fuzz: emphasis, asymmetric drive, offset-free second stage, mid cut
    and a low-pass that follows the fuzz filter setting. */
class Fuzz
{
public:
    static constexpr int oversampling = 8;
    static constexpr int prototypeTaps = 256;
    static constexpr int inputTaps = prototypeTaps / oversampling;
    static_assert (oversampling == simd::phases && inputTaps == simd::phaseTaps, "the phase kernel's shape");

    Fuzz();

    /** Designs the interpolation filter, clears every filter and history, forces the next update. */
    void prepare (double sampleRate);

    /** Clears the filter states, the histories, the emphasis and the offset low-pass. */
    void reset() noexcept;

    /** The drive ratio x that the drive-dependent filters follow (the amp's low shelf too). */
    static float driveRatio (float fuzzDrive) noexcept { return juce::jlimit (0.0f, 1.0f, (fuzzDrive - 1.0f) / 30.0f); }

    /** Remakes the pre high-pass, pre shelf and mid cut when x or the bite moved by 0.02 or more;
        returns whether it did. */
    bool updateDriveFilters (float driveRatio, float bite) noexcept;

    /** Remakes the output low-pass when the fuzz filter setting moved by more than 0.01; returns whether
        it did. */
    bool updateLowPass (float fuzzFilter) noexcept;

    void setVolume (float linearGain) noexcept { volume = linearGain; }

    /** The live channels of a run in place, frame n at drive[n], each channel exactly as runs of one frame
        would take it. */
    void process (StereoBlock& run, const StereoBlock::Lane& drive) noexcept;

    const std::array<float, prototypeTaps>& getPrototype() const noexcept { return prototype; }

private:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    static constexpr int maxFrames = StereoBlock::capacity;
    static constexpr int olderInputs = inputTaps - 1;
    static constexpr int olderOutputs = prototypeTaps - oversampling;

    struct ChannelState
    {
        Biquad preHighPass, preShelf, midCut, lowPass;
        float emphasis = 0.0f;
        float offsetLowPass = 0.0f;

        // The input in time order: the history the next run reads first, then the run's own samples.
        alignas (32) std::array<float, olderInputs + maxFrames> input {};

        // The high-rate output newest first: room for a run's frames, the first of them right before the
        // history the next run reads, so each frame's decimation reads one run of memory.
        alignas (32) std::array<float, oversampling * maxFrames + olderOutputs> output {};
    };

    using Live = std::array<ChannelState*, 2>;
    using FrameValues = std::array<std::array<float, maxFrames>, 2>;

    /** `frames` frames of `count` channels, channel i's samples at samples[i]. */
    void processChannels (const std::array<float*, 2>& samples, int count, int frames, const float* drive) noexcept;
    template <int count>
    void processRun (const Live&, const std::array<float*, 2>& samples, int frames, const float* drive) noexcept;
    template <int count>
    void emphasise (const Live&, const std::array<float*, 2>& samples, int frames) noexcept;
    static const float* storePhases (ChannelState&, const float* phases, int frames) noexcept;
    template <int count>
    void finish (const Live&, const FrameValues& z, const std::array<float*, 2>& samples,
                 const std::array<float, maxFrames>& compensation, int frames) noexcept;
    void prepareOffsetLowPass();
    float levelCompensation (float drive) noexcept;

    static constexpr float emphasisBoost = 0.7f;
    static constexpr float emphasisFollow = 0.4f;
    static constexpr float asymmetry = 0.06f;
    static constexpr float secondStageGain = 1.9f;
    static constexpr float secondStageLevel = 0.9f;
    static constexpr double offsetCornerHz = 120.0;

    double sampleRate = 48000.0;
    const simd::Kernels* kernels = &simd::chosenKernels();
    std::array<float, prototypeTaps> prototype {};
    std::array<float, oversampling * oversampling> offsetWeights {};
    std::array<float, oversampling> offsetDecay {};

    Coefficients::Ptr preHighPass, preShelf, midCut, lowPass;
    std::array<ChannelState, 2> channels;

    float volume = 1.0f;
    float lastDriveRatio = -1.0f;
    float lastBite = -1.0f;
    float lastFuzzFilter = -1.0f;

    float compensationDrive = -1.0f;
    float compensationDivisor = 1.0f;
};

inline float Fuzz::levelCompensation (float drive) noexcept
{
    // Depends on the drive alone, so it is recomputed only while the drive ramps.
    if (! chainmath::exactlyEqual (drive, compensationDrive))
    {
        compensationDrive = drive;
        const float n = std::tanh (secondStageGain * std::tanh (0.35f * drive)) * secondStageLevel / 0.35f;
        compensationDivisor = std::max (1.0f, n);
    }

    return compensationDivisor;
}

inline void Fuzz::process (StereoBlock& run, const StereoBlock::Lane& drive) noexcept
{
    processChannels ({ run[0].data(), run[1].data() }, run.numChannels, run.numFrames, drive.data());
}
