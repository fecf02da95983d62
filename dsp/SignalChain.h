#pragma once

#include "dsp/ChainSettings.h"
#include "dsp/StereoBlock.h"
#include "dsp/stages/AmpCabinet.h"
#include "dsp/stages/DcBlocker.h"
#include "dsp/stages/Delay.h"
#include "dsp/stages/Fuzz.h"
#include "dsp/stages/Gate.h"
#include "dsp/stages/Glide.h"
#include "dsp/stages/Leveller.h"
#include "dsp/stages/OutputStage.h"
#include "dsp/stages/Reverb.h"
#include "dsp/stages/Smear.h"
#include "dsp/stages/SubOctave.h"
#include "dsp/stages/Swell.h"
#include "dsp/stages/Tape.h"
#include "dsp/stages/Tremolo.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <tuple>

/** The effect engine: turns each block's settings into smoothed and block-rate values and runs the audio
    through the stages in signal order, a short run of frames (a StereoBlock) at a time: each stage takes the
    whole run before the next. At most two channels are processed.

    Every stage has the same shape: `prepare (sampleRate)` sizes its memories and computes its rate-dependent
    coefficients, then resets; `reset()` returns it to the state prepare leaves; block-rate setters (`set...`,
    `update...Coefficients`) take the block's values; one `process (StereoBlock&, ...)` runs the frames in
    place, with their smoothed values frame by frame as its further arguments. Stages with envelopes or LFOs
    that run whatever their switch says also have an `advance` called on every run of frames. */
class SignalChain
{
public:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** The macro-derived values that glide towards their targets, one step per processed sample; each one's
        ramp length, target and when it steps (on every run, or only while the reverb runs) are its row of the
        table in SignalChain.cpp. */
    enum Smoothed
    {
        fuzzDrive,
        smearDepth, // samples
        smearMix,
        delayTime, // samples
        delayFeedback,
        delayMix,
        reverbMix,
        preDelay, // samples
        reverbSize,
        wallAmount,
        outputGain,
        wallDrive,
        glideDepth, // samples
        duckDepth,
        tremDepth,
        subLevel,
        wowDepth,
        flutterDepth,
        widthAmount,
        shimmerLevel,
        numSmoothed
    };

    /** Every smoother's value at each frame of the run being processed. */
    using Ramps = std::array<StereoBlock::Lane, numSmoothed>;

    /** Values that change only between blocks, without smoothing. */
    struct BlockValues
    {
        float smearRate = 0.0f;   // Hz
        float reverbDecay = 0.2f; // s
        float dampingHz = 8000.0f;
        float tiltDb = 0.0f;
        float wallShelfDb = 0.0f;
        float bite = 1.0f;       // 0 .. 2
        float fuzzFilter = 0.5f; // 0 .. 1
        float fuzzVolume = 1.0f; // linear gain
        float ampBassDb = 0.0f;
        float ampTrebleDb = 0.0f;
        float swellTime = 0.8f;     // s
        float gateThreshold = 1.0f; // linear
        float subTone = 0.5f;       // 0 .. 1
    };

    /** Sizes every memory for the rate and clears the running state; the cabinet makes its response from
        the recording, or plays its built-in speaker without one. Allocates. */
    void prepare (double newSampleRate, CabinetRecording cabinet = {});

    /** Resets every stage but two, on purpose: the leveller's envelopes live as long as the engine, and the
        tremolo's LFO runs on (prepare restarts it). */
    void reset();

    /** Once per block, before process. */
    void setParameters (const ChainSettings&);

    /** Processes the first two channels in place. */
    void process (juce::AudioBuffer<float>&);

    double getSampleRate() const noexcept { return sampleRate; }
    bool isPrepared() const noexcept { return prepared; }
    const Smoother& getSmoother (Smoothed which) const noexcept { return smoothers[(size_t) which]; }
    const BlockValues& getBlockValues() const noexcept { return block; }
    const std::vector<float>& getCabinetResponse() const noexcept { return stage<AmpCabinet>().getImpulseResponse(); }

    /** Every stage, in signal order. A stage is a member only through this list, and preparation and reset
        go through the whole of it, so no stage can be left out of either; the sound tests hear each one. */
    using Stages = std::tuple<Gate, SubOctave, Fuzz, AmpCabinet, DcBlocker, Leveller, Tremolo, Swell, Glide, Smear,
                              Delay, Reverb, OutputStage, Tape>;

private:
    template <typename Stage>
    Stage& stage() noexcept
    {
        return std::get<Stage> (stages);
    }

    template <typename Stage>
    const Stage& stage() const noexcept
    {
        return std::get<Stage> (stages);
    }

    template <typename Visit>
    void forEachStage (Visit&& visit)
    {
        std::apply ([&] (auto&... each) { (visit (each), ...); }, stages);
    }

    void setSmootherTargets (const ChainSettings&);
    void setBlockValues (const ChainSettings&);
    void updateBlockCoefficients();
    void updateToneFilters();
    void advanceSmoother (Smoothed, int numFrames) noexcept;

    // The steps of one run of frames, in signal order.
    static void readInput (StereoBlock&, const std::array<float*, 2>& channels, int start) noexcept;
    void processFrames (StereoBlock&) noexcept;
    void advanceFreeRunning (const StereoBlock::Lane& peaks, int numFrames, StereoBlock::Lane& gateGains) noexcept;
    void processTone (StereoBlock&, const StereoBlock::Lane& sub) noexcept;
    void blockDcAndLevel (StereoBlock&, const StereoBlock::Lane& sub) noexcept;
    void processModulation (StereoBlock&) noexcept;
    void processOutput (StereoBlock&, const StereoBlock& dryTap) noexcept;
    static void writeOutput (const StereoBlock&, const std::array<float*, 2>& channels, int start) noexcept;
    void recoverIfNotFinite (const std::array<float*, 2>& channels, int numChannels, int numSamples);

    int longestDelayTimeSamples() const noexcept;
    int longestPreDelaySamples() const noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    std::array<Smoother, numSmoothed> smoothers;
    Ramps ramps {};
    std::array<bool, numSmoothed> rampHeldStill {}; // the ramp is filled with its smoother's target
    bool initialised = false;
    BlockValues block;
    ChainSettings settings; // the block's, as received: its switches turn the stages on and off

    Stages stages;
};
