/*
 * Tests the signal chain at two levels: SignalChain alone, to see which targets, ramp lengths and
 * block values a set of parameters produces, and a whole VesperProcessor driven in blocks, to see
 * what comes out. The chain tests rest on one order of calls: prepare, a first setParameters that
 * jumps to its targets, then a later one that ramps. The processor tests mostly feed a
 * deterministic pluck through render() and compare the output with the input, with a second render
 * or with a limit. The last test also switches the shared choice of SIMD kernels and puts it back
 * afterwards.
 */
#include "ChainTestSupport.h"
#include "dsp/simd/Kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using chaintest::setPlain;

// ---------------------------------------------------------------------------------------------
// Macro fan-out: what the first block after prepare starts at.

struct TargetCase
{
    const char* name;
    // Edits a copy of the default settings, so a case names just the parameters it changes and
    // leans on the defaults for the rest.
    std::function<void (ChainSettings&)> change;
    SignalChain::Smoothed smoothed;
    float expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name where it would
// otherwise dump the bytes of the struct.
void PrintTo (const TargetCase& c, std::ostream* os) { *os << c.name; }

class SmootherTargets : public testing::TestWithParam<TargetCase>
{};

// The first parameters after prepare must take effect without a ramp, so the current value is
// already the target before a single sample has been drawn from the smoother.
TEST_P (SmootherTargets, FirstBlockStartsAtTheTarget)
{
    SignalChain chain;
    chain.prepare (48000.0);

    auto settings = defaultChainSettings();
    GetParam().change (settings);
    chain.setParameters (settings);

    const auto& smoother = chain.getSmoother (GetParam().smoothed);
    EXPECT_FALSE (smoother.isSmoothing());
    // The tolerance is relative above 1 and absolute below it: a target of 62400 samples may be
    // off by 6.24, one of 0.42 by 0.0001.
    EXPECT_NEAR (smoother.getCurrentValue(), GetParam().expected, 1e-4f * std::max (1.0f, GetParam().expected));
}

// Times become samples at 48 kHz: 420 ms gives 420 * 48 = 20160, while 0.1 ms would give 4.8 and
// is raised to 32, and 5000 ms would give 240000 and is held at 62400. Ducking at half wall scales
// duck by 0.55, so 0.45 gives 0.2475, and 2.0 would give 1.1 but is capped at 0.9. An output trim
// of -12 dB gives 10^(-12/20) = 0.251189.
INSTANTIATE_TEST_SUITE_P (
    MacroFanOut, SmootherTargets,
    testing::Values (
        TargetCase { "DriveAtFullTone", [] (auto& s) { s.tone = 1.0f; s.satDrive = 1.0f; }, SignalChain::fuzzDrive, 96.0f },
        TargetCase { "DriveAtLeastTone", [] (auto& s) { s.tone = 0.0f; s.satDrive = 0.25f; }, SignalChain::fuzzDrive, 5.0f },
        TargetCase { "FeedbackCapped", [] (auto& s) { s.wall = 1.0f; s.dlyFb = 4.0f; }, SignalChain::delayFeedback, 0.92f },
        TargetCase { "FeedbackWithoutWall", [] (auto& s) { s.wall = 0.0f; s.dlyFb = 1.0f; }, SignalChain::delayFeedback, 0.42f },
        TargetCase { "DelayTimeInSamples", [] (auto& s) { s.dlyTime = 420.0f; }, SignalChain::delayTime, 20160.0f },
        TargetCase { "DelayTimeAtLeast32", [] (auto& s) { s.dlyTime = 0.1f; }, SignalChain::delayTime, 32.0f },
        TargetCase { "DelayTimeWithinMemory", [] (auto& s) { s.dlyTime = 5000.0f; }, SignalChain::delayTime, 62400.0f },
        TargetCase { "NoDelayMixWithoutWall", [] (auto& s) { s.wall = 0.0f; s.dlyMix = 4.0f; }, SignalChain::delayMix, 0.0f },
        TargetCase { "NoSmearMixWithoutWall", [] (auto& s) { s.wall = 0.0f; }, SignalChain::smearMix, 0.0f },
        TargetCase { "NoReverbMixWithoutWall", [] (auto& s) { s.wall = 0.0f; s.revMix = 4.0f; }, SignalChain::reverbMix, 0.0f },
        TargetCase { "NoDuckingWithoutWall", [] (auto& s) { s.wall = 0.0f; s.duck = 2.0f; }, SignalChain::duckDepth, 0.0f },
        TargetCase { "DuckingPeaksAtHalfWall", [] (auto& s) { s.wall = 0.5f; s.duck = 0.45f; }, SignalChain::duckDepth, 0.2475f },
        TargetCase { "DuckingCapped", [] (auto& s) { s.wall = 0.5f; s.duck = 2.0f; }, SignalChain::duckDepth, 0.9f },
        TargetCase { "NoShimmerAtHalfWall", [] (auto& s) { s.wall = 0.5f; s.shimmer = 2.0f; }, SignalChain::shimmerLevel, 0.0f },
        TargetCase { "ShimmerAtFullWall", [] (auto& s) { s.wall = 1.0f; s.shimmer = 2.0f; }, SignalChain::shimmerLevel, 0.84f },
        TargetCase { "NoShimmerWhenFrozen", [] (auto& s) { s.wall = 1.0f; s.shimmer = 2.0f; s.freeze = true; }, SignalChain::shimmerLevel, 0.0f },
        TargetCase { "ReverbSizeCapped", [] (auto& s) { s.wall = 1.0f; s.revSize = 4.0f; }, SignalChain::reverbSize, 2.3f },
        TargetCase { "ReverbSizeFloor", [] (auto& s) { s.wall = 0.0f; s.revSize = 0.25f; }, SignalChain::reverbSize, 0.4f },
        TargetCase { "PreDelayWithinMemory", [] (auto& s) { s.wall = 1.0f; s.preDly = 4.0f; }, SignalChain::preDelay, 14400.0f },
        TargetCase { "OutputGainFromDb", [] (auto& s) { s.outTrim = -12.0f; }, SignalChain::outputGain, 0.251189f },
        TargetCase { "GlideDepthFromTone", [] (auto& s) { s.tone = 1.0f; s.glide = 1.0f; }, SignalChain::glideDepth, 528.0f },
        TargetCase { "WidthCapped", [] (auto& s) { s.width = 3.0f; }, SignalChain::widthAmount, 2.0f },
        TargetCase { "SubLevelCapped", [] (auto& s) { s.subLevel = 1.5f; }, SignalChain::subLevel, 1.0f }));

struct RampCase
{
    const char* name;
    double sampleRate;
    std::function<void (ChainSettings&)> change;
    SignalChain::Smoothed smoothed;
    // Length of the whole ramp in samples, so it depends on the case's sample rate.
    int steps;
};

void PrintTo (const RampCase& c, std::ostream* os) { *os << c.name; }

class SmootherRamps : public testing::TestWithParam<RampCase>
{};

// The first setParameters only uses up the jump that follows prepare; the second is the one under
// test. Its change must move the chosen target away from the default, or there is no ramp and the
// ASSERT_TRUE below ends the case.
TEST_P (SmootherRamps, LaterChangesRampOverTheirLength)
{
    SignalChain chain;
    chain.prepare (GetParam().sampleRate);
    auto settings = defaultChainSettings();
    chain.setParameters (settings);

    GetParam().change (settings);
    chain.setParameters (settings);

    // A copy on purpose, since skip and getNextValue advance the smoother, which the chain's own
    // one must not do here.
    auto smoother = chain.getSmoother (GetParam().smoothed);
    const auto target = smoother.getTargetValue();
    ASSERT_TRUE (smoother.isSmoothing());
    // Leaves exactly one step. The ramp must still be running then and land on the target with the
    // next value, so a ramp that is one sample too short or too long fails.
    smoother.skip (GetParam().steps - 1);
    EXPECT_TRUE (smoother.isSmoothing());
    EXPECT_EQ (smoother.getNextValue(), target);
    EXPECT_FALSE (smoother.isSmoothing());
}

INSTANTIATE_TEST_SUITE_P (
    MacroFanOut, SmootherRamps,
    testing::Values (
        RampCase { "WallOver50ms", 48000.0, [] (auto& s) { s.wall = 0.9f; }, SignalChain::wallAmount, 2400 },
        RampCase { "SizeOver250ms", 48000.0, [] (auto& s) { s.wall = 0.9f; }, SignalChain::reverbSize, 12000 },
        RampCase { "GlideOver150msAt44k", 44100.0, [] (auto& s) { s.tone = 0.9f; }, SignalChain::glideDepth, 6615 },
        RampCase { "SubOver60msAt44k", 44100.0, [] (auto& s) { s.subLevel = 0.9f; }, SignalChain::subLevel, 2646 },
        RampCase { "ShimmerOver100ms", 96000.0, [] (auto& s) { s.wall = 1.0f; s.shimmer = 1.0f; }, SignalChain::shimmerLevel, 9600 }));

// Covers the values the chain hands over once per block without a smoother. Most inputs lie
// outside the accepted range on purpose, so the expected numbers are the limits: bite 3 becomes 2,
// swellTime 9 becomes 2.5 and subTone -1 becomes 0.
TEST (MacroFanOut, BlockRateValuesAndClamps)
{
    SignalChain chain;
    chain.prepare (48000.0);

    auto s = defaultChainSettings();
    s.wall = 0.0f;
    s.tone = 0.0f;
    s.chRate = 0.25f;
    s.revDecay = 0.05f;
    s.tilt = 6.0f;
    s.bite = 3.0f;
    s.fuzzVol = 12.0f;
    s.swellTime = 9.0f;
    s.gateThresh = -120.0f;
    s.subTone = -1.0f;
    chain.setParameters (s);

    const auto& block = chain.getBlockValues();
    EXPECT_NEAR (block.smearRate, 0.055f, 1e-6f);
    EXPECT_FLOAT_EQ (block.reverbDecay, 0.2f);
    EXPECT_FLOAT_EQ (block.dampingHz, 8000.0f);
    EXPECT_FLOAT_EQ (block.tiltDb, 6.0f);
    EXPECT_FLOAT_EQ (block.wallShelfDb, 0.0f);
    EXPECT_FLOAT_EQ (block.bite, 2.0f);
    // Decibels turn into linear gain: 10^(12/20) = 3.98107.
    EXPECT_NEAR (block.fuzzVolume, 3.98107f, 1e-4f);
    EXPECT_FLOAT_EQ (block.swellTime, 2.5f);
    // The threshold is linear too and has a floor: 0.0001 corresponds to -80 dB, although -120 dB
    // was asked for. The tolerance has to be this small because the value itself is.
    EXPECT_NEAR (block.gateThreshold, 0.0001f, 1e-9f);
    EXPECT_FLOAT_EQ (block.subTone, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// The processor's block frame.

struct TempoCase
{
    const char* name;
    // Empty stands for a host that gives no tempo, which is a different case from a tempo of zero.
    std::optional<double> bpm;
    bool sync;
    float expectedMs;
};

void PrintTo (const TempoCase& c, std::ostream* os) { *os << c.name; }

class TempoSync : public testing::TestWithParam<TempoCase>
{};

// The echo time is read back from the engine's delay smoother after one block. As that is the
// first block after preparing, the smoother holds its target and no ramp blurs the comparison.
TEST_P (TempoSync, EchoTimeIsADottedEighthWithinRange)
{
    VesperProcessor processor;
    chaintest::FixedTempoPlayHead playHead;
    playHead.bpm = GetParam().bpm;
    processor.setPlayHead (&playHead);
    setPlain (processor, "dlySync", GetParam().sync ? 1.0f : 0.0f);
    // Differs from the synced times expected below, so a result of 500 ms shows that the tempo was
    // not used.
    setPlain (processor, "dlyTime", 500.0f);
    processor.prepareToPlay (48000.0, 64);

    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);

    EXPECT_NEAR (processor.getEngine().getSmoother (SignalChain::delayTime).getCurrentValue(),
                 GetParam().expectedMs * 0.001f * 48000.0f, 0.01f);
}

// A dotted eighth is three quarters of a beat, so 120 bpm gives 60000 / 120 * 0.75 = 375 ms. At 30
// bpm that would be 1500 ms, held at 1200, and at 600 bpm 75 ms, raised to 80. With sync off, or
// with a tempo that is absent, zero or not a number, the plain dlyTime of 500 ms applies.
INSTANTIATE_TEST_SUITE_P (
    ProcessBlock, TempoSync,
    testing::Values (TempoCase { "At120Bpm", 120.0, true, 375.0f },
                     TempoCase { "At100Bpm", 100.0, true, 450.0f },
                     TempoCase { "At30BpmClamped", 30.0, true, 1200.0f },
                     TempoCase { "At600BpmClamped", 600.0, true, 80.0f },
                     TempoCase { "SyncOff", 120.0, false, 500.0f },
                     TempoCase { "NoTempo", std::nullopt, true, 500.0f },
                     TempoCase { "ZeroTempo", 0.0, true, 500.0f },
                     TempoCase { "NonFiniteTempo", std::numeric_limits<double>::quiet_NaN(), true, 500.0f }));

/** Renders `seconds` of the pluck through a prepared processor in blocks, returning the output. */
juce::AudioBuffer<float> render (VesperProcessor& processor, int numChannels, double sampleRate, int blockSize,
                                 double seconds, const std::function<float (int, int)>& input)
{
    const auto total = static_cast<int> (seconds * sampleRate);
    juce::AudioBuffer<float> output (numChannels, total);
    juce::AudioBuffer<float> block (numChannels, blockSize);
    juce::MidiBuffer midi;

    // Input positions start again at 0 with each call, but the processor keeps its state, so two
    // calls in a row play on from the tails of the first.
    for (int start = 0; start < total; start += blockSize)
    {
        const auto length = std::min (blockSize, total - start);
        // The last block may be shorter: 24000 samples in blocks of 256 end with one of 192. The
        // final argument keeps the existing allocation, and leftover contents don't matter because
        // each sample is overwritten next.
        block.setSize (numChannels, length, false, false, true);

        for (int c = 0; c < numChannels; ++c)
            for (int n = 0; n < length; ++n)
                block.setSample (c, n, input (start + n, c));

        processor.processBlock (block, midi);

        for (int c = 0; c < numChannels; ++c)
            output.copyFrom (c, start, block, c, 0, length);
    }

    return output;
}

std::function<float (int, int)> pluckAt (double sampleRate)
{
    // Captures the rate by value, since the returned function outlives this call.
    return [sampleRate] (int n, int c) { return chaintest::pluck (n, sampleRate, c); };
}

// Exact equality from sample 0 on means that a mix of zero neither rounds the dry signal nor
// delays it.
TEST (ProcessBlock, MixAtZeroGivesTheInputExactly)
{
    VesperProcessor processor;
    setPlain (processor, "mix", 0.0f);
    processor.prepareToPlay (48000.0, 256);

    const auto output = render (processor, 2, 48000.0, 256, 0.5, pluckAt (48000.0));

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < output.getNumSamples(); ++n)
            ASSERT_EQ (output.getSample (c, n), chaintest::pluck (n, 48000.0, c)) << "channel " << c << " sample " << n;
}

// One processor is told to expect 64 samples and then gets 1500 at a time. Mix sits at 50 so that
// both the dry and the processed part count: a dry part cut off or misplaced after the first 64
// samples would show up here.
TEST (ProcessBlock, BlocksLargerThanAnnouncedBlendLikeAnnouncedOnes)
{
    VesperProcessor announced;
    VesperProcessor undersold;
    setPlain (announced, "mix", 50.0f);
    setPlain (undersold, "mix", 50.0f);
    announced.prepareToPlay (48000.0, 1500);
    undersold.prepareToPlay (48000.0, 64);

    const auto expected = render (announced, 2, 48000.0, 1500, 0.25, pluckAt (48000.0));
    const auto actual = render (undersold, 2, 48000.0, 1500, 0.25, pluckAt (48000.0));

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < expected.getNumSamples(); ++n)
            ASSERT_NEAR (actual.getSample (c, n), expected.getSample (c, n), 1e-6f) << "channel " << c << " sample " << n;
}

/** A second preparation starts every smoothed value at its new target, as a first one does. The two
    processors play the same input first, one of them at other output settings, which come after the leveller
    (whose envelopes outlive a preparation), so the same settings must give the same output afterwards. */
TEST (ProcessBlock, PreparingAgainPlaysTheNewSettingsFromTheFirstBlock)
{
    VesperProcessor changed, steady;

    // Only the first preparation differs between the two. After the loop both hold the same
    // settings and have been prepared twice, so a value still ramping from the old trim of 0 dB or
    // wall of 80 would set them apart.
    for (auto* processor : { &changed, &steady })
    {
        setPlain (*processor, "outTrim", processor == &changed ? 0.0f : -12.0f);
        setPlain (*processor, "wall", processor == &changed ? 80.0f : 20.0f);
        processor->prepareToPlay (48000.0, 256);
        // The output is dropped; the run is there to move the smoothers and fill the effects
        // before the second preparation.
        render (*processor, 2, 48000.0, 256, 0.1, pluckAt (48000.0));

        setPlain (*processor, "outTrim", -12.0f);
        setPlain (*processor, "wall", 20.0f);
        processor->prepareToPlay (48000.0, 256);
    }

    const auto expected = render (steady, 2, 48000.0, 256, 0.1, pluckAt (48000.0));
    const auto actual = render (changed, 2, 48000.0, 256, 0.1, pluckAt (48000.0));

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < expected.getNumSamples(); ++n)
            ASSERT_EQ (actual.getSample (c, n), expected.getSample (c, n)) << "channel " << c << " sample " << n;
}

// A host may call processBlock too early. The block must then pass through, neither cleared nor
// processed, which the single non-zero sample makes visible.
TEST (ProcessBlock, BlockBeforePrepareLeavesTheInput)
{
    VesperProcessor processor;
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    buffer.setSample (0, 3, 0.5f);
    juce::MidiBuffer midi;

    processor.processBlock (buffer, midi);

    EXPECT_EQ (buffer.getSample (0, 3), 0.5f);
}

TEST (ProcessBlock, ChannelsBeyondTheSecondAreUntouched)
{
    // Fully processed and blended output are both tried, because blending involves the dry signal
    // as well and must also leave the extra channels alone.
    for (const auto mix : { 100.0f, 50.0f })
    {
        VesperProcessor processor;
        setPlain (processor, "mix", mix);
        processor.prepareToPlay (48000.0, 128);

        juce::AudioBuffer<float> buffer (4, 128);
        for (int c = 0; c < 4; ++c)
            for (int n = 0; n < 128; ++n)
                buffer.setSample (c, n, chaintest::pluck (n, 48000.0, c));

        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        for (int c = 2; c < 4; ++c)
            for (int n = 0; n < 128; ++n)
                ASSERT_EQ (buffer.getSample (c, n), chaintest::pluck (n, 48000.0, c)) << "mix " << mix;
    }
}

TEST (ProcessBlock, MonoBufferIsTheLeftOfAStereoPairWithEqualSides)
{
    // With the stages that treat the sides differently switched off, one channel must behave like
    // the left of a pair whose sides are equal; the reverb stays on, as it must then hear the one
    // channel on both of its inputs.
    auto makeProcessor = [] (int channels) {
        auto processor = std::make_unique<VesperProcessor>();
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        // The layout is set ahead of prepareToPlay, so the preparation already runs with the final
        // channel count.
        EXPECT_TRUE (processor->setBusesLayout (layout));

        for (const auto* id : { "smearOn", "delayOn" })
            setPlain (*processor, id, 0.0f);

        processor->prepareToPlay (48000.0, 256);
        return processor;
    };

    auto mono = makeProcessor (1);
    auto stereo = makeProcessor (2);
    // Ignores the channel, because pluck() itself plays a different pitch on each one: 110 Hz on
    // the left and 165 Hz on the right.
    const auto sameOnBothSides = [] (int n, int) { return chaintest::pluck (n, 48000.0, 0); };

    const auto monoOut = render (*mono, 1, 48000.0, 256, 0.5, sameOnBothSides);
    const auto stereoOut = render (*stereo, 2, 48000.0, 256, 0.5, sameOnBothSides);

    for (int n = 0; n < monoOut.getNumSamples(); ++n)
        ASSERT_NEAR (monoOut.getSample (0, n), stereoOut.getSample (0, n), 1e-5f) << "sample " << n;
}

TEST (ProcessBlock, NonFiniteInputIsSilenceToTheEngine)
{
    const auto burst = [] (int n, int c) {
        // A hundred samples, a quarter of a second in, cycle through NaN, plus infinity and minus
        // infinity. They are followed by 1.75 seconds of normal input, so a bad value that got
        // stuck in a feedback path or filter would still be heard at the end.
        if (n >= 12000 && n < 12100)
            return (n % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
                                : (n % 3 == 1 ? std::numeric_limits<float>::infinity()
                                              : -std::numeric_limits<float>::infinity());
        return chaintest::pluck (n, 48000.0, c);
    };

    for (const auto mix : { 100.0f, 50.0f })
    {
        VesperProcessor processor;
        // Has to come before the mix is set, as it writes mix as well and would overwrite the
        // value under test.
        chaintest::setExtremeSettings (processor);
        setPlain (processor, "mix", mix);
        processor.prepareToPlay (48000.0, 512);

        const auto output = render (processor, 2, 48000.0, 512, 2.0, burst);

        // The dry part of a blend too: the host's own samples, silenced where they are not numbers.
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < output.getNumSamples(); ++n)
                ASSERT_TRUE (std::isfinite (output.getSample (c, n))) << "mix " << mix << " sample " << n;
    }
}

struct LongRenderCase
{
    double sampleRate;
    int blockSize;
};

// Gives names such as 88200HzBlock37.
void PrintTo (const LongRenderCase& c, std::ostream* os)
{
    *os << static_cast<int> (c.sampleRate) << "HzBlock" << c.blockSize;
}

class ExtremeSettings : public testing::TestWithParam<LongRenderCase>
{};

// Sweeps rates and block sizes, from single samples to 4096, with the parameters pushed hard. The
// limit of 1.25 applies to the peak over both channels, with the output trim at its top as well.
TEST_P (ExtremeSettings, OutputStaysFiniteAndWithinTheClipper)
{
    const auto [sampleRate, blockSize] = GetParam();
    VesperProcessor processor;
    chaintest::setExtremeSettings (processor);
    processor.prepareToPlay (sampleRate, blockSize);

    // Half of the time frozen, so the tank holds what the shimmer and feedback built up.
    auto output = render (processor, 2, sampleRate, blockSize, 2.0, pluckAt (sampleRate));
    EXPECT_TRUE (chaintest::allFinite (output));
    EXPECT_LE (output.getMagnitude (0, output.getNumSamples()), 1.25f);

    // Freeze is switched on without preparing again, so what has built up in the reverb stays in
    // place. The input is silent from here on, and the output comes from that stored energy alone.
    setPlain (processor, "freeze", 1.0f);
    output = render (processor, 2, sampleRate, blockSize, 2.0, [] (int, int) { return 0.0f; });
    EXPECT_TRUE (chaintest::allFinite (output));
    EXPECT_LE (output.getMagnitude (0, output.getNumSamples()), 1.25f);
}

INSTANTIATE_TEST_SUITE_P (ProcessBlock, ExtremeSettings,
                          testing::Values (LongRenderCase { 44100.0, 1 }, LongRenderCase { 48000.0, 4096 },
                                           LongRenderCase { 88200.0, 37 }, LongRenderCase { 96000.0, 512 },
                                           LongRenderCase { 192000.0, 4096 }, LongRenderCase { 192000.0, 3 }));

/** The defaults with the tape and the shimmer on, whose samples do not depend on the host's blocks (the swell's
    and the tremolo's block-rate values do), through each set of kernels this processor can run, in blocks of
    512 and of 37 frames: each set renders the same samples in both, and every set the baseline's but for the
    roundings that its fused multiply-adds and other sums change, below -90 dBFS RMS and -60 dBFS peak of the
    difference. */
TEST (KernelSets, RenderAlikeInEveryBlockSizeAndWithinRoundingOfEachOther)
{
    constexpr double sampleRate = 48000.0;
    // Puts the previous kernels back from its destructor, which also runs when a failing ASSERT
    // leaves the test early. Without it, later tests in the same run would go on with whichever
    // set was tried last.
    const struct Restore
    {
        const simd::Kernels& processorsChoice = simd::chosenKernels();
        ~Restore() { simd::chooseKernels (processorsChoice); }
    } restore;

    const auto renderWith = [&] (const simd::Kernels& kernels, int blockSize) {
        // The kernels are chosen before the processor is built and prepared, so the whole render
        // uses one set. A new processor for each render keeps state from leaking between the
        // compared outputs.
        simd::chooseKernels (kernels);
        VesperProcessor processor;
        setPlain (processor, "tapeOn", 1.0f);
        setPlain (processor, "shimmer", 1.0f);
        processor.prepareToPlay (sampleRate, blockSize);
        return render (processor, 2, sampleRate, blockSize, 1.5, pluckAt (sampleRate));
    };

    const auto baseline = renderWith (simd::baselineKernels(), 512);

    for (const auto* kernels : simd::availableKernels())
    {
        // Each set is rendered twice, because 512 is a power of two and 37 is not. At 37 the
        // boundaries fall at odd places, and the 72000 samples end in a block of 35.
        const auto output = renderWith (*kernels, 512), inOddBlocks = renderWith (*kernels, 37);
        double squares = 0.0, peak = 0.0;

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < output.getNumSamples(); ++n)
            {
                // Within one set the samples must be identical, since block size alone may not
                // change the arithmetic. Only the comparison with the baseline below allows for
                // rounding.
                ASSERT_EQ (inOddBlocks.getSample (c, n), output.getSample (c, n)) << kernels->instructionSet << " sample " << n;
                const double difference = output.getSample (c, n) - baseline.getSample (c, n);
                squares += difference * difference;
                peak = std::max (peak, std::abs (difference));
            }

        // The squares were summed over two channels, hence the division by twice the length. The
        // limits are linear amplitudes: -90 dB is about 0.0000316 for the RMS, and -60 dB is 0.001
        // for the peak. The RMS catches a small steady deviation, the peak a brief one that
        // averaging would hide.
        EXPECT_LT (std::sqrt (squares / (2.0 * output.getNumSamples())), std::pow (10.0, -90.0 / 20.0)) << kernels->instructionSet;
        EXPECT_LT (peak, std::pow (10.0, -60.0 / 20.0)) << kernels->instructionSet;
    }
}
} // namespace
