#include "dsp/SignalChain.h"

#include "dsp/ChainMath.h"

#include <algorithm>
#include <cmath>
#include <iterator>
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

/** What the smoothed values' targets are made of: the block's settings, the macros' shapes, and the rate and
    memory lengths for the values in samples. */
struct TargetInputs
{
    const ChainSettings& s;
    float sr;
    float w, t;      // wall and tone, within 0 .. 1
    float a;         // w^0.95, which most of the wall's amounts follow
    float upperWall; // how far the wall is into its upper half, 0 .. 1
    float longestDelayTime, longestPreDelay;
};

/** When a smoothed value steps: on every run of frames, or only while the reverb runs, inside its part of the
    run (the shimmer level, which so holds still while the reverb is off). */
enum Stepping
{
    everyRun,
    whileReverbRuns
};

/** One smoothed value: how long its ramps take, when it steps, and the target it ramps to. */
struct SmoothedValue
{
    SignalChain::Smoothed which;
    double rampSeconds;
    Stepping stepping;
    float (*target) (const TargetInputs&);
};

using In = const TargetInputs&; // every row's argument

constexpr SmoothedValue smoothedValues[] {
    { SignalChain::fuzzDrive, 0.08, everyRun, [] (In in) { return (76.0f * std::pow (in.t, 1.05f) + 20.0f) * in.s.satDrive; } },
    { SignalChain::smearDepth, 0.08, everyRun, [] (In in) { return (6.5f * in.t + 2.5f) * in.s.chDepth * 0.001f * in.sr; } },
    { SignalChain::smearMix, 0.08, everyRun, [] (In in) { return 0.4f * in.a; } },
    { SignalChain::delayTime, 0.08, everyRun, [] (In in) { return std::min (std::max (in.s.dlyTime * 0.001f * in.sr, 32.0f), in.longestDelayTime); } },
    { SignalChain::delayFeedback, 0.08, everyRun, [] (In in) { return std::clamp ((0.34f * in.a + 0.42f) * in.s.dlyFb, 0.0f, 0.92f); } },
    { SignalChain::delayMix, 0.08, everyRun, [] (In in) { return std::clamp (0.4f * in.a * in.s.dlyMix, 0.0f, 1.0f); } },
    { SignalChain::reverbMix, 0.08, everyRun, [] (In in) { return std::clamp (0.8f * in.a * in.s.revMix, 0.0f, 1.0f); } },
    { SignalChain::preDelay, 0.08, everyRun, [] (In in) { return std::min (std::max ((70.0f * in.a + 15.0f) * in.s.preDly * 0.001f * in.sr, 0.0f), in.longestPreDelay); } },
    { SignalChain::reverbSize, 0.25, everyRun, [] (In in) { return std::clamp ((1.48f * in.a + 0.82f) * in.s.revSize, 0.4f, 2.3f); } },
    { SignalChain::wallAmount, 0.05, everyRun, [] (In in) { return in.w; } },
    { SignalChain::outputGain, 0.08, everyRun, [] (In in) { return chainmath::decibelsToGain (in.s.outTrim); } },
    { SignalChain::wallDrive, 0.08, everyRun, [] (In in) { return 1.2f * in.w * in.w + 1.0f; } },
    { SignalChain::glideDepth, 0.15, everyRun, [] (In in) { return in.sr * 0.011f * in.t * in.s.glide; } },
    { SignalChain::duckDepth, 0.05, everyRun, [] (In in) { return std::clamp (0.55f * duckingShape (in.w) * in.s.duck, 0.0f, 0.9f); } },
    { SignalChain::tremDepth, 0.05, everyRun, [] (In in) { return std::clamp (in.s.trem, 0.0f, 1.0f); } },
    { SignalChain::subLevel, 0.06, everyRun, [] (In in) { return std::clamp (in.s.subLevel, 0.0f, 1.0f); } },
    { SignalChain::wowDepth, 0.08, everyRun, [] (In in) { return std::clamp (in.s.tapeWow, 0.0f, 1.0f); } },
    { SignalChain::flutterDepth, 0.08, everyRun, [] (In in) { return std::clamp (in.s.tapeFlut, 0.0f, 1.0f); } },
    { SignalChain::widthAmount, 0.06, everyRun, [] (In in) { return std::clamp (in.s.width, 0.0f, 2.0f); } },
    { SignalChain::shimmerLevel, 0.1, whileReverbRuns, [] (In in) { return in.s.freeze || ! in.s.shimmerOn ? 0.0f : std::clamp (0.42f * in.upperWall * in.upperWall * in.s.shimmer, 0.0f, 2.0f); } },
};

constexpr bool oneRowPerSmoothedValueInOrder()
{
    for (size_t i = 0; i < std::size (smoothedValues); ++i)
        if (smoothedValues[i].which != (SignalChain::Smoothed) i)
            return false;

    return std::size (smoothedValues) == SignalChain::numSmoothed;
}

static_assert (oneRowPerSmoothedValueInOrder(), "one row per smoothed value, in the order of SignalChain::Smoothed");

constexpr size_t numSteppedAt (Stepping stepping)
{
    size_t count = 0;

    for (const auto& value : smoothedValues)
        count += value.stepping == stepping ? 1 : 0;

    return count;
}

/** The smoothed values that step at one of the two places, in the table's order. */
template <Stepping stepping>
constexpr auto smoothedSteppedAt()
{
    std::array<SignalChain::Smoothed, numSteppedAt (stepping)> list {};
    size_t next = 0;

    for (const auto& value : smoothedValues)
        if (value.stepping == stepping)
            list[next++] = value.which;

    return list;
}

constexpr auto steppedEveryRun = smoothedSteppedAt<everyRun>();
constexpr auto steppedWhileReverbRuns = smoothedSteppedAt<whileReverbRuns>();
} // namespace signalchain

void SignalChain::prepare (double newSampleRate, CabinetRecording cabinet)
{
    sampleRate = newSampleRate;
    stage<AmpCabinet>().setRecording (std::move (cabinet));
    forEachStage ([this] (auto& stage) { stage.prepare (sampleRate); });

    for (const auto& value : signalchain::smoothedValues)
        smoothers[value.which].reset (sampleRate, value.rampSeconds);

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

void SignalChain::setParameters (const ChainSettings& newSettings)
{
    settings = newSettings;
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
    const auto w = std::clamp (s.wall, 0.0f, 1.0f);
    const signalchain::TargetInputs inputs { s,
                                             static_cast<float> (sampleRate),
                                             w,
                                             std::clamp (s.tone, 0.0f, 1.0f),
                                             std::pow (w, 0.95f),
                                             std::clamp ((w - 0.5f) * 2.0f, 0.0f, 1.0f),
                                             static_cast<float> (longestDelayTimeSamples()),
                                             static_cast<float> (longestPreDelaySamples()) };

    for (const auto& value : signalchain::smoothedValues)
        smoothers[value.which].setTargetValue (value.target (inputs));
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
}

int SignalChain::longestDelayTimeSamples() const noexcept { return stage<Delay>().getMemoryLength() - 8; }

int SignalChain::longestPreDelaySamples() const noexcept { return stage<Reverb>().getPreDelayLength() - 8; }

void SignalChain::updateBlockCoefficients()
{
    stage<Reverb>().updateBlockCoefficients (smoothers[reverbSize].getCurrentValue(), block.reverbDecay, block.dampingHz,
                                             settings.freeze);
    updateToneFilters();
    stage<OutputStage>().updateBlockCoefficients (block.wallShelfDb, block.tiltDb);
    stage<Smear>().setRate (block.smearRate);
    stage<SubOctave>().setTone (block.subTone);
    stage<Gate>().setThreshold (block.gateThreshold);
    stage<Swell>().setEnabled (settings.swell);
    stage<Swell>().setTime (block.swellTime);
    stage<Tape>().setEnabled (settings.tapeOn);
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

        if (! filled || ! chainmath::exactlyEqual (ramp[0], target))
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

        for (const auto which : signalchain::steppedEveryRun)
            advanceSmoother (which, run.numFrames);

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
    StereoBlock::Lane gateGains;
    advanceFreeRunning (run.peaks(), run.numFrames, gateGains);

    if (settings.gateOn)
        run.multiply (gateGains);

    StereoBlock::Lane sub {};

    if (settings.subOn)
        stage<SubOctave>().process (run, ramps[subLevel], sub);

    processTone (run, sub);
    const auto dryTap = run;
    processModulation (run);

    if (settings.delayOn)
        stage<Delay>().process (run, ramps[delayTime], ramps[delayFeedback], ramps[delayMix]);

    if (settings.reverbOn)
    {
        for (const auto which : signalchain::steppedWhileReverbRuns)
            advanceSmoother (which, run.numFrames);

        stage<Reverb>().process (run, ramps[reverbSize], ramps[preDelay], ramps[reverbMix], stage<Swell>().getGains(),
                                 ramps[shimmerLevel]);
    }

    processOutput (run, dryTap);
}

/** Each frame of the run through every follower, so that each one's chain of operations runs beside the others'. */
template <typename... Followers>
static void followPeaks (const StereoBlock::Lane& peaks, int numFrames, Followers&... followers) noexcept
{
    for (size_t n = 0; n < (size_t) numFrames; ++n)
        (followers.step (n, peaks[n]), ...);
}

/** The envelopes keyed by the frames' raw input peaks and the LFOs' phases, in one loop: the ducking, the swell's
    detector and the tremolo's and the glide's LFOs, which run whatever the switches say, and while the gate is on
    its gains into `gateGains`; then the LFOs' sines. */
inline void SignalChain::advanceFreeRunning (const StereoBlock::Lane& peaks, int numFrames, StereoBlock::Lane& gateGains) noexcept
{
    {
        OutputStage::DuckFollower duck (stage<OutputStage>());
        Swell::Follower swell (stage<Swell>());
        auto tremolo = stage<Tremolo>().steps();
        auto glide = stage<Glide>().steps();

        if (settings.gateOn)
        {
            Gate::Follower gate (stage<Gate>(), gateGains);
            followPeaks (peaks, numFrames, duck, swell, tremolo, glide, gate);
        }
        else
            followPeaks (peaks, numFrames, duck, swell, tremolo, glide);
    }

    stage<Tremolo>().takeSines (numFrames);
    stage<Glide>().takeSines (numFrames);
}

/** Fuzz, amp and cabinet, DC blocker, the sub again, leveller, tremolo and swell, each over both channels of
    the run. The result is the dry tap. */
inline void SignalChain::processTone (StereoBlock& run, const StereoBlock::Lane& sub) noexcept
{
    if (settings.fuzzOn)
        stage<Fuzz>().process (run, ramps[fuzzDrive]);

    if (settings.ampOn)
        stage<AmpCabinet>().process (run);

    if (run.isStereo())
        blockDcAndLevel (run, sub);
    else
    {
        stage<DcBlocker>().process (run);

        if (settings.subOn)
            run.add (sub);

        stage<Leveller>().process (run);
    }

    if (settings.tremOn)
        stage<Tremolo>().process (run, ramps[tremDepth]);

    if (settings.swell)
        stage<Swell>().process (run);
}

/** In stereo the DC blocker, the sub again and the leveller's envelopes step in one loop, so that their chains of
    operations run side by side; then the leveller's gains. */
inline void SignalChain::blockDcAndLevel (StereoBlock& run, const StereoBlock::Lane& sub) noexcept
{
    std::array<StereoBlock::Lane, 2> levels;

    {
        DcBlocker::Stepper blocker (stage<DcBlocker>());
        Leveller::Follower leveller (stage<Leveller>(), levels);
        const auto addSub = settings.subOn;

        for (size_t n = 0; n < (size_t) run.numFrames; ++n)
        {
            run[0][n] = blocker.left (run[0][n]);
            run[1][n] = blocker.right (run[1][n]);

            if (addSub)
            {
                run[0][n] += sub[n];
                run[1][n] += sub[n];
            }

            leveller.step (n, run[0][n], run[1][n]);
        }
    }

    stage<Leveller>().applyGains (run, levels);
}

inline void SignalChain::processModulation (StereoBlock& run) noexcept
{
    if (settings.glideOn)
        stage<Glide>().process (run, ramps[glideDepth]);

    if (settings.smearOn)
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
