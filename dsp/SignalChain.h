#pragma once

#include "dsp/AmpCabinet.h"
#include "dsp/ChainSettings.h"
#include "dsp/DcBlocker.h"
#include "dsp/Delay.h"
#include "dsp/Fuzz.h"
#include "dsp/Gate.h"
#include "dsp/Glide.h"
#include "dsp/Leveller.h"
#include "dsp/OutputStage.h"
#include "dsp/Reverb.h"
#include "dsp/Smear.h"
#include "dsp/SubOctave.h"
#include "dsp/Swell.h"
#include "dsp/Tape.h"
#include "dsp/Tremolo.h"

#include <juce_audio_basics/juce_audio_basics.h>

/** The effect engine: turns each block's settings into smoothed and block-rate values and runs every
    sample frame through the stages in signal order. At most two channels are processed. */
class SignalChain
{
public:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    /** The macro-derived values that glide towards their targets, one step per processed sample. */
    struct Smoothers
    {
        Smoother fuzzDrive;
        Smoother smearDepth;     // samples
        Smoother smearMix;
        Smoother delayTime;      // samples
        Smoother delayFeedback;
        Smoother delayMix;
        Smoother reverbMix;
        Smoother preDelay;       // samples
        Smoother reverbSize;
        Smoother wallAmount;
        Smoother outputGain;
        Smoother wallDrive;
        Smoother glideDepth;     // samples
        Smoother shimmerLevel;   // advanced by the reverb, so it moves only while the reverb runs
        Smoother duckDepth;
        Smoother tremDepth;
        Smoother subLevel;
        Smoother wowDepth;
        Smoother flutterDepth;
        Smoother widthAmount;
    };

    /** The smoothed values of one sample frame. */
    struct FrameValues
    {
        float fuzzDrive, smearDepth, smearMix, delayTime, delayFeedback, delayMix, reverbMix, preDelay,
              reverbSize, wallAmount, outputGain, wallDrive, glideDepth, duckDepth, tremDepth, subLevel,
              wowDepth, flutterDepth, widthAmount;
    };

    /** Values that change only between blocks, without smoothing. */
    struct BlockValues
    {
        float smearRate = 0.0f;      // Hz
        float reverbDecay = 0.2f;    // s
        float dampingHz = 8000.0f;
        float tiltDb = 0.0f;
        float wallShelfDb = 0.0f;
        float bite = 1.0f;           // 0 .. 2
        float fuzzFilter = 0.5f;     // 0 .. 1
        float fuzzVolume = 1.0f;     // linear gain
        float ampBassDb = 0.0f;
        float ampTrebleDb = 0.0f;
        float swellTime = 0.8f;      // s
        float gateThreshold = 1.0f;  // linear
        float subTone = 0.5f;        // 0 .. 1
    };

    struct Switches
    {
        bool fuzz = true, amp = true, glide = true, smear = true, delay = true, reverb = true,
             shimmer = true, tremolo = true, gate = false, sub = false, tape = false;
        bool freeze = false, swell = false;
    };

    /** Sizes every memory for the rate and clears all running state. Allocates. */
    void prepare (double newSampleRate);

    /** Clears every memory, envelope and filter state. */
    void reset();

    /** Once per block, before process. */
    void setParameters (const ChainSettings&);

    /** Processes the first two channels in place. */
    void process (juce::AudioBuffer<float>&);

    double getSampleRate() const noexcept { return sampleRate; }
    bool isPrepared() const noexcept { return prepared; }
    const Smoothers& getSmoothers() const noexcept { return smoothers; }
    const BlockValues& getBlockValues() const noexcept { return block; }
    const Switches& getSwitches() const noexcept { return switches; }
    const std::vector<float>& getCabinetResponse() const noexcept { return ampCabinet.getImpulseResponse(); }

private:
    struct RampSetting
    {
        Smoother Smoothers::*smoother;
        double seconds;
    };

    static const std::array<RampSetting, 20>& rampSettings();

    void setSmootherTargets (const ChainSettings&);
    void setBlockValues (const ChainSettings&);
    void updateCabinetVoicing (float voicing);
    void rebuildCabinet();
    void updateBlockCoefficients();
    void updateToneFilters();
    FrameValues advanceSmoothers() noexcept;
    bool smoothersSettled() const noexcept;
    std::array<float, 4> advanceGlideAndEchoLfos (int numChannels) noexcept;
    void recoverIfNotFinite (const std::array<float*, 2>& channels, int numChannels, int numSamples);

    int longestDelayTimeSamples() const noexcept;
    int longestPreDelaySamples() const noexcept;

    double sampleRate = 48000.0;
    bool prepared = false;
    Smoothers smoothers;
    bool initialised = false;
    BlockValues block;
    Switches switches;

    float cabinetVoicing = 1.0f;
    float cabinetVoicingAtLastRebuild = -1.0f;

    Fuzz fuzz;
    AmpCabinet ampCabinet;

    DcBlocker dcBlocker;
    Leveller leveller;
    Glide glide;
    Tremolo tremolo;
    Swell swell;
    Gate gate;
    SubOctave subOctave;
    Tape tape;
    Smear smear;
    Delay delay;
    Reverb reverb;
    OutputStage output;
};
