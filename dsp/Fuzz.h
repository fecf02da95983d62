#pragma once

#include "dsp/Biquad.h"
#include "dsp/StereoFrame.h"
#include "dsp/ToneSimd.h"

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
    static_assert (oversampling == toneSimd::phases && inputTaps == toneSimd::phaseTaps, "the phase kernel's shape");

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

    /** The live channels of a frame in place, each exactly as processSample would take it. */
    void process (StereoFrame& frame, float drive) noexcept;

    /** One channel on its own. */
    float processSample (int channel, float x, float drive) noexcept;

    const std::array<float, prototypeTaps>& getPrototype() const noexcept { return prototype; }

private:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    struct ChannelState
    {
        Biquad preHighPass, preShelf, midCut, lowPass;
        float emphasis = 0.0f;
        float offsetLowPass = 0.0f;

        // Doubled circular histories: the newest sample sits at the write position and the older ones
        // follow it contiguously, so each inner product reads one run of memory.
        int inputPosition = 0;
        int outputPosition = 0;
        std::array<float, 2 * inputTaps> inputHistory {};
        std::array<float, 2 * prototypeTaps> outputHistory {};
    };

    void processChannels (float* samples, int firstChannel, int count, float drive) noexcept;
    float* emphasise (ChannelState&, float x, toneSimd::PhaseChannel& shaped) noexcept;
    float decimate (ChannelState&, const std::array<float, oversampling>& phases, float* front, float olderOutput,
                    float compensation) noexcept;
    void prepareOffsetLowPass();
    float levelCompensation (float drive) noexcept;

    static constexpr float emphasisBoost = 0.7f;
    static constexpr float emphasisFollow = 0.4f;
    static constexpr float asymmetry = 0.06f;
    static constexpr float secondStageGain = 1.9f;
    static constexpr float secondStageLevel = 0.9f;
    static constexpr double offsetCornerHz = 120.0;

    double sampleRate = 48000.0;
    const toneSimd::Kernels* kernels = &toneSimd::baselineKernels();
    std::array<float, prototypeTaps> prototype {};
    std::array<float, oversampling> newestTaps {};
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
    if (drive != compensationDrive)
    {
        compensationDrive = drive;
        const float n = std::tanh (secondStageGain * std::tanh (0.35f * drive)) * secondStageLevel / 0.35f;
        compensationDivisor = std::max (1.0f, n);
    }

    return compensationDivisor;
}

inline float Fuzz::processSample (int channel, float x, float drive) noexcept
{
    processChannels (&x, channel, 1, drive);
    return x;
}

inline void Fuzz::process (StereoFrame& frame, float drive) noexcept
{
    processChannels (frame.samples.data(), 0, frame.numChannels, drive);
}

inline void Fuzz::processChannels (float* samples, int firstChannel, int count, float drive) noexcept
{
    const float g = std::max (1.0f, drive);
    const float compensation = levelCompensation (g);
    std::array<toneSimd::PhaseChannel, 2> shaped;
    std::array<float, 2> olderOutput;
    std::array<float*, 2> front;

    for (size_t i = 0; i < (size_t) count; ++i)
        front[i] = emphasise (channels[(size_t) firstChannel + i], samples[i], shaped[i]);

    // The parts of the decimation that reach back to earlier samples do not wait on this one.
    if (count == 2)
        kernels->dotProductPair (prototype.data() + oversampling, front[0] + oversampling, front[1] + oversampling,
                                 prototypeTaps - oversampling, olderOutput.data());
    else
        olderOutput[0] = kernels->dotProduct (prototype.data() + oversampling, front[0] + oversampling,
                                              prototypeTaps - oversampling);

    const toneSimd::PhaseShaper shaper { prototype.data(), offsetWeights.data(), offsetDecay.data(),
                                         asymmetry, secondStageGain, secondStageLevel };
    kernels->shapePhases (shaper, shaped.data(), count, g);

    for (size_t i = 0; i < (size_t) count; ++i)
    {
        auto& state = channels[(size_t) firstChannel + i];
        state.offsetLowPass = shaped[i].offsetState;
        samples[i] = decimate (state, shaped[i].out, front[i], olderOutput[i], compensation);
    }
}

/** The pre-filters and the emphasis; the emphasised sample goes into the input history and `shaped` reads
    from there. The output history steps here, and the result is its newest place. */
inline float* Fuzz::emphasise (ChannelState& state, float x, toneSimd::PhaseChannel& shaped) noexcept
{
    const float d = state.preShelf.processSample (state.preHighPass.processSample (x));
    const float v = d + emphasisBoost * (d - state.emphasis);
    state.emphasis += emphasisFollow * (d - state.emphasis);

    state.inputPosition = (state.inputPosition + inputTaps - 1) % inputTaps;
    shaped.older = state.inputHistory.data() + state.inputPosition + 1;
    shaped.newest = v;
    shaped.offsetState = state.offsetLowPass;
    const auto mirror = state.inputPosition + inputTaps;
    state.inputHistory[(size_t) state.inputPosition] = v;
    state.inputHistory[(size_t) mirror] = v;

    state.outputPosition = (state.outputPosition + prototypeTaps - oversampling) % prototypeTaps;
    return state.outputHistory.data() + state.outputPosition;
}

/** The eight shaped high-rate samples into the output history, and the base-rate sample. */
inline float Fuzz::decimate (ChannelState& state, const std::array<float, oversampling>& phases, float* front,
                             float olderOutput, float compensation) noexcept
{
    // Phase 7 is the newest high-rate sample, so it goes in front.
    for (size_t p = 0; p < (size_t) oversampling; ++p)
    {
        front[oversampling - 1 - p] = phases[p];
        front[oversampling - 1 - p + prototypeTaps] = phases[p];
    }

    float z = (olderOutput + kernels->dotProduct (newestTaps.data(), phases.data(), oversampling)) * 0.125f;
    z = z / compensation;
    return state.lowPass.processSample (state.midCut.processSample (z)) * volume;
}
