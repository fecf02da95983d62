#include "dsp/SignalChain.h"

#include "dsp/ChainMath.h"

#include <algorithm>
#include <cmath>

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

const std::array<SignalChain::RampSetting, 20>& SignalChain::rampSettings()
{
    static const std::array<RampSetting, 20> settings { {
        { &Smoothers::fuzzDrive, 0.08 },
        { &Smoothers::smearDepth, 0.08 },
        { &Smoothers::smearMix, 0.08 },
        { &Smoothers::delayTime, 0.08 },
        { &Smoothers::delayFeedback, 0.08 },
        { &Smoothers::delayMix, 0.08 },
        { &Smoothers::reverbMix, 0.08 },
        { &Smoothers::preDelay, 0.08 },
        { &Smoothers::reverbSize, 0.25 },
        { &Smoothers::wallAmount, 0.05 },
        { &Smoothers::outputGain, 0.08 },
        { &Smoothers::wallDrive, 0.08 },
        { &Smoothers::glideDepth, 0.15 },
        { &Smoothers::shimmerLevel, 0.1 },
        { &Smoothers::duckDepth, 0.05 },
        { &Smoothers::tremDepth, 0.05 },
        { &Smoothers::subLevel, 0.06 },
        { &Smoothers::wowDepth, 0.08 },
        { &Smoothers::flutterDepth, 0.08 },
        { &Smoothers::widthAmount, 0.06 },
    } };
    return settings;
}

void SignalChain::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    gate.prepare (sampleRate);
    subOctave.prepare (sampleRate);
    leveller.prepare (sampleRate);
    tremolo.prepare (sampleRate);
    swell.prepare (sampleRate);
    glide.prepare (sampleRate);
    tape.prepare (sampleRate);
    smear.prepare (sampleRate);
    delay.prepare (sampleRate);
    fuzz.prepare (sampleRate);
    ampCabinet.prepare (sampleRate);
    reverb.prepare (sampleRate);
    output.prepare (sampleRate);

    rebuildCabinet();

    for (const auto& ramp : rampSettings())
        (smoothers.*ramp.smoother).reset (sampleRate, ramp.seconds);

    initialised = false;
    prepared = true;
    reset();
}

void SignalChain::reset()
{
    gate.reset();
    subOctave.reset();
    fuzz.reset();
    ampCabinet.reset();
    dcBlocker.reset();
    swell.reset();
    glide.reset();
    tape.reset();
    smear.reset();
    delay.reset();
    reverb.reset();
    output.reset();
}

void SignalChain::setParameters (const ChainSettings& settings)
{
    setSmootherTargets (settings);
    setBlockValues (settings);
    updateCabinetVoicing (settings.cabVoicing);

    // Right after prepare the first block starts at its targets; later changes ramp.
    if (! initialised)
    {
        for (const auto& ramp : rampSettings())
        {
            auto& smoother = smoothers.*ramp.smoother;
            smoother.setCurrentAndTargetValue (smoother.getTargetValue());
        }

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

    smoothers.fuzzDrive.setTargetValue ((76.0f * std::pow (t, 1.05f) + 20.0f) * s.satDrive);
    smoothers.smearDepth.setTargetValue ((6.5f * t + 2.5f) * s.chDepth * 0.001f * sr);
    smoothers.smearMix.setTargetValue (0.4f * a);
    smoothers.delayTime.setTargetValue (delayTimeSamples);
    smoothers.delayFeedback.setTargetValue (std::clamp ((0.34f * a + 0.42f) * s.dlyFb, 0.0f, 0.92f));
    smoothers.delayMix.setTargetValue (std::clamp (0.4f * a * s.dlyMix, 0.0f, 1.0f));
    smoothers.reverbMix.setTargetValue (std::clamp (0.8f * a * s.revMix, 0.0f, 1.0f));
    smoothers.preDelay.setTargetValue (preDelaySamples);
    smoothers.reverbSize.setTargetValue (std::clamp ((1.48f * a + 0.82f) * s.revSize, 0.4f, 2.3f));
    smoothers.wallAmount.setTargetValue (w);
    smoothers.outputGain.setTargetValue (chainmath::decibelsToGain (s.outTrim));
    smoothers.wallDrive.setTargetValue (1.2f * w * w + 1.0f);
    smoothers.glideDepth.setTargetValue (sr * 0.011f * t * s.glide);
    smoothers.shimmerLevel.setTargetValue (shimmer);
    smoothers.duckDepth.setTargetValue (std::clamp (0.55f * signalchain::duckingShape (w) * s.duck, 0.0f, 0.9f));
    smoothers.tremDepth.setTargetValue (std::clamp (s.trem, 0.0f, 1.0f));
    smoothers.subLevel.setTargetValue (std::clamp (s.subLevel, 0.0f, 1.0f));
    smoothers.wowDepth.setTargetValue (std::clamp (s.tapeWow, 0.0f, 1.0f));
    smoothers.flutterDepth.setTargetValue (std::clamp (s.tapeFlut, 0.0f, 1.0f));
    smoothers.widthAmount.setTargetValue (std::clamp (s.width, 0.0f, 2.0f));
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

void SignalChain::updateCabinetVoicing (float voicing)
{
    cabinetVoicing = voicing;

    if (std::abs (voicing - cabinetVoicingAtLastRebuild) > 0.001f)
    {
        rebuildCabinet();
        cabinetVoicingAtLastRebuild = voicing;
    }
}

void SignalChain::rebuildCabinet()
{
    ampCabinet.rebuildCabinet (cabinetVoicing);
}

int SignalChain::longestDelayTimeSamples() const noexcept { return delay.getMemoryLength() - 8; }

int SignalChain::longestPreDelaySamples() const noexcept { return reverb.getPreDelayLength() - 8; }

void SignalChain::updateBlockCoefficients()
{
    reverb.updateBlockCoefficients (smoothers.reverbSize.getCurrentValue(), block.reverbDecay, block.dampingHz,
                                    switches.freeze);
    updateToneFilters();
    output.updateBlockCoefficients (block.wallShelfDb, block.tiltDb);
    smear.setRate (block.smearRate);
    subOctave.setTone (block.subTone);
}

void SignalChain::updateToneFilters()
{
    // The amp's low shelf follows the fuzz drive even with the fuzz off, and is remade with its filters.
    const auto driveRatio = Fuzz::driveRatio (smoothers.fuzzDrive.getCurrentValue());

    if (fuzz.updateDriveFilters (driveRatio, block.bite))
        ampCabinet.updateLowShelf (driveRatio);

    fuzz.updateLowPass (block.fuzzFilter);
    fuzz.setVolume (block.fuzzVolume);
    ampCabinet.updateShelves (block.ampBassDb, block.ampTrebleDb);
}

SignalChain::FrameValues SignalChain::advanceSmoothers() noexcept
{
    FrameValues frame;
    frame.fuzzDrive = smoothers.fuzzDrive.getNextValue();
    frame.smearDepth = smoothers.smearDepth.getNextValue();
    frame.smearMix = smoothers.smearMix.getNextValue();
    frame.delayTime = smoothers.delayTime.getNextValue();
    frame.delayFeedback = smoothers.delayFeedback.getNextValue();
    frame.delayMix = smoothers.delayMix.getNextValue();
    frame.reverbMix = smoothers.reverbMix.getNextValue();
    frame.preDelay = smoothers.preDelay.getNextValue();
    frame.reverbSize = smoothers.reverbSize.getNextValue();
    frame.wallAmount = smoothers.wallAmount.getNextValue();
    frame.outputGain = smoothers.outputGain.getNextValue();
    frame.wallDrive = smoothers.wallDrive.getNextValue();
    frame.glideDepth = smoothers.glideDepth.getNextValue();
    frame.duckDepth = smoothers.duckDepth.getNextValue();
    frame.tremDepth = smoothers.tremDepth.getNextValue();
    frame.subLevel = smoothers.subLevel.getNextValue();
    frame.wowDepth = smoothers.wowDepth.getNextValue();
    frame.flutterDepth = smoothers.flutterDepth.getNextValue();
    frame.widthAmount = smoothers.widthAmount.getNextValue();
    return frame;
}

/** Steps the glide's two LFOs and the echo's two (one a channel, still while the echo is off or its channel
    absent) together, as each stage would on its own; returns their sines, the glide's first. */
inline std::array<float, 4> SignalChain::advanceGlideAndEchoLfos (int numChannels) noexcept
{
    auto& glidePhases = glide.lfoPhases();
    auto& echoPhases = delay.modulationPhases();
    const auto echoIncrement = switches.delay ? delay.getPhaseIncrement() : 0.0f;
    std::array<float, 4> phases { glidePhases[0], glidePhases[1], echoPhases[0], echoPhases[1] };
    const std::array<float, 4> increments { glide.lfoIncrements()[0], glide.lfoIncrements()[1], echoIncrement,
                                            numChannels == 2 ? echoIncrement : 0.0f };
    std::array<float, 4> sines;
    chainmath::advancePhasesAndSinesOfFour (phases.data(), increments.data(), sines.data());

    glidePhases = { phases[0], phases[1] };
    echoPhases = { phases[2], phases[3] };
    glide.setDrift (sines[0], sines[1]);
    return sines;
}

bool SignalChain::smoothersSettled() const noexcept
{
    const auto& ramps = rampSettings();
    return std::none_of (ramps.begin(), ramps.end(), [this] (const RampSetting& r) { return (smoothers.*r.smoother).isSmoothing(); });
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

    // Once every smoother has reached its target, each frame's values are the targets: take them once.
    const auto settled = smoothersSettled();
    FrameValues settledFrame {};

    if (settled)
        settledFrame = advanceSmoothers();

    for (int n = 0; n < numSamples; ++n)
    {
        const auto frame = settled ? settledFrame : advanceSmoothers();
        const auto lfoSines = advanceGlideAndEchoLfos (numChannels);

        std::array<float, 2> x { signalchain::usableInput (channels[0][n]), signalchain::usableInput (channels[1][n]) };
        const auto peak = std::max (std::abs (x[0]), std::abs (x[1]));

        // Envelopes and LFOs that run whatever the switches say.
        output.updateDucking (peak);
        swell.update (peak, switches.swell, block.swellTime);
        tremolo.advance();

        if (switches.gate)
        {
            const auto gateGain = gate.process (peak, block.gateThreshold);
            x[0] *= gateGain;
            x[1] *= gateGain;
        }

        float sub = 0.0f;

        if (switches.sub)
        {
            sub = subOctave.process (numChannels == 2 ? (x[0] + x[1]) / 2.0f : x[0], frame.subLevel);
            x[0] += 0.3f * sub;
            x[1] += 0.3f * sub;
        }

        const auto tremoloGain = switches.tremolo ? tremolo.gain (frame.tremDepth) : 1.0f;
        const auto swellGain = swell.getGain();
        std::array<float, 2> dryTap {};
        auto& wet = x;

        // Stage by stage across both channels: their states are independent, so each channel meets the
        // same operations in the same order, and the processor can overlap the two channels' work.
        const auto eachChannel = [numChannels] (auto&& step)
        {
            for (size_t c = 0; c < (size_t) numChannels; ++c)
                step (c);
        };

        if (switches.fuzz)
            fuzz.processFrame (wet, numChannels, frame.fuzzDrive);

        if (switches.amp)
            ampCabinet.processFrame (wet, numChannels);

        eachChannel ([&] (size_t c)
        {
            auto v = dcBlocker.process ((int) c, wet[c]);

            if (switches.sub)
                v += sub;

            v = leveller.process ((int) c, v);

            if (switches.tremolo)
                v *= tremoloGain;

            if (switches.swell)
                v *= swellGain;

            dryTap[c] = v;
            wet[c] = v;
        });

        if (switches.glide)
            eachChannel ([&] (size_t c) { wet[c] = glide.process ((int) c, wet[c], frame.glideDepth); });

        if (switches.smear)
        {
            if (numChannels == 2)
                smear.processFrame (wet, frame.smearDepth, frame.smearMix);
            else
                wet[0] = smear.process (0, wet[0], frame.smearDepth, frame.smearMix);
        }

        if (switches.delay)
        {
            eachChannel ([&] (size_t c)
            {
                wet[c] = delay.processModulated ((int) c, wet[c], lfoSines[2 + c], frame.delayTime, frame.delayFeedback,
                                                 frame.delayMix);
            });
        }

        if (numChannels == 1)
            wet[1] = wet[0];

        if (switches.reverb)
            reverb.processReverb (wet[0], wet[1], frame.reverbSize, frame.preDelay, frame.reverbMix, swell.getGain(),
                                  smoothers.shimmerLevel.getNextValue());

        output.beginFrame (frame.wallAmount, frame.wallDrive, frame.duckDepth, frame.outputGain);
        std::array<float, 2> out {};

        for (int c = 0; c < numChannels; ++c)
            out[static_cast<size_t> (c)] = output.mixWall (c, wet[static_cast<size_t> (c)], dryTap[static_cast<size_t> (c)]);

        if (numChannels == 1)
            out[1] = out[0];

        tape.process (out[0], out[1], numChannels, frame.wowDepth, frame.flutterDepth, switches.tape);

        if (numChannels == 2)
            OutputStage::applyWidth (out[0], out[1], frame.widthAmount);

        for (int c = 0; c < numChannels; ++c)
            channels[static_cast<size_t> (c)][n] = OutputStage::softClip (out[static_cast<size_t> (c)]);
    }

    output.flushShelfStates();
    recoverIfNotFinite (channels, numChannels, numSamples);
}

/** Should any stage's state or smoothed value ever turn non-finite, the block's non-finite samples
    become silence, every stage is cleared and the next block starts its smoothers at their targets,
    as after a preparation: the chain plays again from the next block instead of giving NaN for good. */
void SignalChain::recoverIfNotFinite (const std::array<float*, 2>& channels, int numChannels, int numSamples)
{
    const auto& ramps = rampSettings();
    bool finite = std::all_of (ramps.begin(), ramps.end(),
                               [this] (const RampSetting& r) { return std::isfinite ((smoothers.*r.smoother).getCurrentValue()); });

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
    leveller = Leveller {};
    leveller.prepare (sampleRate);
    initialised = false;
}
