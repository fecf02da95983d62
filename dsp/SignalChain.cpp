#include "dsp/SignalChain.h"

#include "dsp/ChainMath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace signalchain
{
/** Far above any real signal (+120 dBFS), and far enough below the float range that no gain,
    filter or feedback in the chain can overflow from it. */
constexpr float loudestInput = 1.0e6f;

/** A sample the host hands over that is not a finite number is taken as silence, and a finite
    one beyond the loudest real signal is held there, so no delay or reverb memory is ever
    poisoned by it. */
inline float usableInput (float sample) noexcept
{
    return std::isfinite (sample) ? std::clamp (sample, -loudestInput, loudestInput) : 0.0f;
}

/** How deep the input ducks the wall: not at all at wall 0, most at half wall. */
inline float duckingShape (float wall) noexcept
{
    return wall <= 0.5f ? 2.0f * wall : std::max (0.0f, 1.0f - 1.2f * (wall - 0.5f));
}
} // namespace signalchain

void SignalChain::prepare (double newSampleRate, CabinetRecording cabinet)
{
    sampleRate = newSampleRate;
    stage<AmpCabinet>().setRecording (std::move (cabinet));
    forEachStage ([this] (auto& stage) { stage.prepare (sampleRate); });

    for (size_t i = 0; i < smoothers.size(); ++i)
        smoothers[i].reset (sampleRate, rampSeconds ((Smoothed) i));

    initialised = false;
    prepared = true;
    reset();
}

void SignalChain::reset()
{
    // The leveller's envelopes live as long as the engine and the tremolo's LFO runs on, both on purpose.
    forEachStage ([] (auto& stage) {
        using Stage = std::decay_t<decltype (stage)>;

        if constexpr (! std::is_same_v<Stage, Leveller> && ! std::is_same_v<Stage, Tremolo>)
            stage.reset();
    });
}

void SignalChain::setParameters (const ChainSettings& settings)
{
    setSmootherTargets (settings);
    setBlockValues (settings);

    // Right after prepare the first block starts at its targets; later changes ramp.
    if (! initialised)
    {
        for (auto& smoother : smoothers)
            smoother.setCurrentAndTargetValue (smoother.getTargetValue());

        initialised = true;
    }
}

void SignalChain::setSmootherTargets (const ChainSettings& s)
{
    const auto sr = static_cast<float> (sampleRate);
    const auto w = std::clamp (s.wall, 0.0f, 1.0f);
    const auto t = std::clamp (s.tone, 0.0f, 1.0f);
    const auto a = std::pow (w, 0.95f);
    const auto upperWall = std::clamp ((w - 0.5f) * 2.0f, 0.0f, 1.0f);

    auto delayTimeSamples = s.dlyTime * 0.001f * sr;
    delayTimeSamples = std::max (delayTimeSamples, 32.0f);
    delayTimeSamples = std::min (delayTimeSamples, static_cast<float> (longestDelayTimeSamples()));

    auto preDelaySamples = (70.0f * a + 15.0f) * s.preDly * 0.001f * sr;
    preDelaySamples = std::max (preDelaySamples, 0.0f);
    preDelaySamples = std::min (preDelaySamples, static_cast<float> (longestPreDelaySamples()));

    const auto shimmer = s.freeze || ! s.shimmerOn ? 0.0f
                                                   : std::clamp (0.42f * upperWall * upperWall * s.shimmer, 0.0f, 2.0f);

    smoothers[fuzzDrive].setTargetValue ((76.0f * std::pow (t, 1.05f) + 20.0f) * s.satDrive);
    smoothers[smearDepth].setTargetValue ((6.5f * t + 2.5f) * s.chDepth * 0.001f * sr);
    smoothers[smearMix].setTargetValue (0.4f * a);
    smoothers[delayTime].setTargetValue (delayTimeSamples);
    smoothers[delayFeedback].setTargetValue (std::clamp ((0.34f * a + 0.42f) * s.dlyFb, 0.0f, 0.92f));
    smoothers[delayMix].setTargetValue (std::clamp (0.4f * a * s.dlyMix, 0.0f, 1.0f));
    smoothers[reverbMix].setTargetValue (std::clamp (0.8f * a * s.revMix, 0.0f, 1.0f));
    smoothers[preDelay].setTargetValue (preDelaySamples);
    smoothers[reverbSize].setTargetValue (std::clamp ((1.48f * a + 0.82f) * s.revSize, 0.4f, 2.3f));
    smoothers[wallAmount].setTargetValue (w);
    smoothers[outputGain].setTargetValue (chainmath::decibelsToGain (s.outTrim));
    smoothers[wallDrive].setTargetValue (1.2f * w * w + 1.0f);
    smoothers[glideDepth].setTargetValue (sr * 0.011f * t * s.glide);
    smoothers[shimmerLevel].setTargetValue (shimmer);
    smoothers[duckDepth].setTargetValue (std::clamp (0.55f * signalchain::duckingShape (w) * s.duck, 0.0f, 0.9f));
    smoothers[tremDepth].setTargetValue (std::clamp (s.trem, 0.0f, 1.0f));
    smoothers[subLevel].setTargetValue (std::clamp (s.subLevel, 0.0f, 1.0f));
    smoothers[wowDepth].setTargetValue (std::clamp (s.tapeWow, 0.0f, 1.0f));
    smoothers[flutterDepth].setTargetValue (std::clamp (s.tapeFlut, 0.0f, 1.0f));
    smoothers[widthAmount].setTargetValue (std::clamp (s.width, 0.0f, 2.0f));
}

void SignalChain::setBlockValues (const ChainSettings& s)
{
    const auto w = std::clamp (s.wall, 0.0f, 1.0f);
    const auto t = std::clamp (s.tone, 0.0f, 1.0f);
    const auto a = std::pow (w, 0.95f);

    block.smearRate = (0.63f * t + 0.22f) * s.chRate;
    block.reverbDecay = std::max (0.2f, (17.8f * a + 2.2f) * s.revDecay);
    block.dampingHz = 8000.0f - 3200.0f * a;
    block.tiltDb = 3.0f * t - 2.0f * a + s.tilt;
    block.wallShelfDb = 3.5f * w * w;
    block.bite = std::clamp (s.bite, 0.0f, 2.0f);
    block.fuzzFilter = std::clamp (s.fuzzFilter, 0.0f, 1.0f);
    block.fuzzVolume = chainmath::decibelsToGain (s.fuzzVol);
    block.ampBassDb = s.ampBass;
    block.ampTrebleDb = s.ampTreble;
    block.swellTime = std::clamp (s.swellTime, 0.15f, 2.5f);
    block.gateThreshold = Gate::thresholdGain (s.gateThresh);
    block.subTone = std::clamp (s.subTone, 0.0f, 1.0f);

    switches.fuzz = s.fuzzOn;
    switches.amp = s.ampOn;
    switches.glide = s.glideOn;
    switches.smear = s.smearOn;
    switches.delay = s.delayOn;
    switches.reverb = s.reverbOn;
    switches.shimmer = s.shimmerOn;
    switches.tremolo = s.tremOn;
    switches.gate = s.gateOn;
    switches.sub = s.subOn;
    switches.tape = s.tapeOn;
    switches.freeze = s.freeze;
    switches.swell = s.swell;
}

int SignalChain::longestDelayTimeSamples() const noexcept { return stage<Delay>().getMemoryLength() - 8; }

int SignalChain::longestPreDelaySamples() const noexcept { return stage<Reverb>().getPreDelayLength() - 8; }

void SignalChain::updateBlockCoefficients()
{
    stage<Reverb>().updateBlockCoefficients (smoothers[reverbSize].getCurrentValue(), block.reverbDecay, block.dampingHz,
                                             switches.freeze);
    updateToneFilters();
    stage<OutputStage>().updateBlockCoefficients (block.wallShelfDb, block.tiltDb);
    stage<Smear>().setRate (block.smearRate);
    stage<SubOctave>().setTone (block.subTone);
    stage<Gate>().setThreshold (block.gateThreshold);
    stage<Swell>().setEnabled (switches.swell);
    stage<Swell>().setTime (block.swellTime);
    stage<Tape>().setEnabled (switches.tape);
}

void SignalChain::updateToneFilters()
{
    // The amp's low shelf follows the fuzz drive even with the fuzz off, and is remade with its filters.
    const auto driveRatio = Fuzz::driveRatio (smoothers[fuzzDrive].getCurrentValue());

    if (stage<Fuzz>().updateDriveFilters (driveRatio, block.bite))
        stage<AmpCabinet>().updateLowShelf (driveRatio);

    stage<Fuzz>().updateLowPass (block.fuzzFilter);
    stage<Fuzz>().setVolume (block.fuzzVolume);
    stage<AmpCabinet>().updateShelves (block.ampBassDb, block.ampTrebleDb);
}

/** Steps one smoother through the run's frames; one at its target fills the run with it, once while it
    holds still. */
void SignalChain::advanceSmoother (Smoothed which, int numFrames) noexcept
{
    auto& smoother = smoothers[(size_t) which];
    auto& ramp = ramps[(size_t) which];
    auto& filled = rampHeldStill[(size_t) which];

    if (! smoother.isSmoothing())
    {
        const auto target = smoother.getTargetValue();

        if (! filled || ramp[0] != target)
            ramp.fill (target);

        filled = true;
        return;
    }

    filled = false;

    for (size_t n = 0; n < (size_t) numFrames; ++n)
        ramp[n] = smoother.getNextValue();
}

void SignalChain::process (juce::AudioBuffer<float>& buffer)
{
    const auto numChannels = std::min (buffer.getNumChannels(), 2);
    const auto numSamples = buffer.getNumSamples();

    if (numChannels == 0 || numSamples == 0 || ! prepared)
        return;

    updateBlockCoefficients();

    // A mono buffer reads its one channel on both sides and writes back only that one.
    const std::array<float*, 2> channels { buffer.getWritePointer (0), buffer.getWritePointer (numChannels - 1) };
    StereoBlock run;
    run.numChannels = numChannels;

    for (int start = 0; start < numSamples; start += StereoBlock::capacity)
    {
        run.numFrames = std::min (StereoBlock::capacity, numSamples - start);
        readInput (run, channels, start);

        // The shimmer level steps inside the reverb's part, so it moves only while the reverb runs.
        for (size_t i = 0; i < (size_t) shimmerLevel; ++i)
            advanceSmoother ((Smoothed) i, run.numFrames);

        processFrames (run);
        writeOutput (run, channels, start);
    }

    stage<OutputStage>().flushShelfStates();
    recoverIfNotFinite (channels, numChannels, numSamples);
}

/** Should any stage's state or smoothed value ever turn non-finite, the block's non-finite samples
    become silence, every stage is cleared and the next block starts its smoothers at their targets,
    as after a preparation: the chain plays again from the next block instead of giving NaN for good. */
void SignalChain::recoverIfNotFinite (const std::array<float*, 2>& channels, int numChannels, int numSamples)
{
    bool finite = std::all_of (smoothers.begin(), smoothers.end(),
                               [] (const Smoother& s) { return std::isfinite (s.getCurrentValue()); });

    for (int c = 0; c < numChannels; ++c)
        for (int n = 0; n < numSamples; ++n)
            finite = finite && std::isfinite (channels[(size_t) c][n]);

    if (finite)
        return;

    for (int c = 0; c < numChannels; ++c)
        for (int n = 0; n < numSamples; ++n)
            if (! std::isfinite (channels[(size_t) c][n]))
                channels[(size_t) c][n] = 0.0f;

    reset();
    stage<Leveller>().reset(); // which the chain's reset keeps, but not through a non-finite state
    initialised = false;
}

inline void SignalChain::readInput (StereoBlock& run, const std::array<float*, 2>& channels, int start) noexcept
{
    for (size_t c = 0; c < 2; ++c)
        for (size_t n = 0; n < (size_t) run.numFrames; ++n)
            run[c][n] = signalchain::usableInput (channels[c][(size_t) start + n]);
}

/** A run of frames through the whole chain, in signal order. */
inline void SignalChain::processFrames (StereoBlock& run) noexcept
{
    const auto peaks = run.peaks();
    advanceFreeRunning (peaks, run.numFrames);

    if (switches.gate)
        stage<Gate>().process (run, peaks);

    StereoBlock::Lane sub {};

    if (switches.sub)
        stage<SubOctave>().process (run, ramps[subLevel], sub);

    processTone (run, sub);
    const auto dryTap = run;
    processModulation (run);

    if (switches.delay)
        stage<Delay>().process (run, ramps[delayTime], ramps[delayFeedback], ramps[delayMix]);

    if (switches.reverb)
    {
        advanceSmoother (shimmerLevel, run.numFrames);
        stage<Reverb>().process (run, ramps[reverbSize], ramps[preDelay], ramps[reverbMix], stage<Swell>().getGains(),
                                 ramps[shimmerLevel]);
    }

    processOutput (run, dryTap);
}

/** Envelopes and LFOs that run whatever the switches say. */
inline void SignalChain::advanceFreeRunning (const StereoBlock::Lane& peaks, int numFrames) noexcept
{
    stage<OutputStage>().advance (peaks, numFrames);
    stage<Swell>().advance (peaks, numFrames);
    stage<Tremolo>().advance (numFrames);
    stage<Glide>().advance (numFrames);
}

/** Per channel: fuzz, amp and cabinet, DC blocker, the sub again, leveller, tremolo and swell. The result is
    the dry tap. */
inline void SignalChain::processTone (StereoBlock& run, const StereoBlock::Lane& sub) noexcept
{
    if (switches.fuzz)
        stage<Fuzz>().process (run, ramps[fuzzDrive]);

    if (switches.amp)
        stage<AmpCabinet>().process (run);

    stage<DcBlocker>().process (run);

    if (switches.sub)
        run.add (sub);

    stage<Leveller>().process (run);

    if (switches.tremolo)
        stage<Tremolo>().process (run, ramps[tremDepth]);

    if (switches.swell)
        stage<Swell>().process (run);
}

inline void SignalChain::processModulation (StereoBlock& run) noexcept
{
    if (switches.glide)
        stage<Glide>().process (run, ramps[glideDepth]);

    if (switches.smear)
        stage<Smear>().process (run, ramps[smearDepth], ramps[smearMix]);
}

/** The wall mix against the dry tap, the tape, then width and the soft clipper. */
inline void SignalChain::processOutput (StereoBlock& run, const StereoBlock& dryTap) noexcept
{
    stage<OutputStage>().process (run, dryTap, ramps[wallAmount], ramps[wallDrive], ramps[duckDepth], ramps[outputGain]);
    stage<Tape>().process (run, ramps[wowDepth], ramps[flutterDepth]);
    OutputStage::finish (run, ramps[widthAmount]);
}

inline void SignalChain::writeOutput (const StereoBlock& run, const std::array<float*, 2>& channels, int start) noexcept
{
    run.forEachChannel ([&] (size_t c) {
        for (size_t n = 0; n < (size_t) run.numFrames; ++n)
            channels[c][(size_t) start + n] = run[c][n];
    });
}
