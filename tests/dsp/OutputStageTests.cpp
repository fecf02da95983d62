/*
 * Checks the output stage piece by piece, then the tape, then the whole processor. Single frames
 * go through the wall mix and are compared with gains worked out by hand for the crossfade, the
 * ducking and the shelves; the soft clip and the width are static functions called with plain
 * numbers. Shelf gains are set before frames are processed, and the ducking follows the peaks
 * given to advance, which is called apart from process. The tape's delay is read off a ramp. The
 * last test renders two processors with different wet settings, whose outputs may differ only by
 * the trim.
 */
#include "ChainTestSupport.h"
#include "StageRuns.h"
#include "dsp/stages/OutputStage.h"
#include "dsp/stages/Tape.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>

namespace
{
constexpr double outputRate = 48000.0;

/** One mono frame of a wet and a dry sample through the stage's wall mix. */
float mixMono (OutputStage& stage, float wet, float dry, float wallAmount, float wallDrive, float duckDepth, float outputGain)
{
    using stagerun::steady;
    // The stage writes its mix over the wet block, so the result is read back from the same frame.
    // The channel count of 1 makes it mono, although both slots are filled.
    StereoFrame frame { { wet, wet }, 1 };
    stagerun::onFrame (frame, [&] (StereoBlock& block) {
        stage.process (block, stagerun::single ({ { dry, dry }, 1 }), steady (wallAmount), steady (wallDrive),
                       steady (duckDepth), steady (outputGain));
    });
    return frame[0];
}

/** A prepared output stage at flat shelves, with one frame's values set for every sample. */
struct OutputRig
{
    OutputRig (float wallShelfDb = 0.0f, float tiltDb = 0.0f)
    {
        stage.prepare (outputRate);
        stage.updateBlockCoefficients (wallShelfDb, tiltDb);
    }

    /** Runs `frames` frames of the same wet and dry samples on channel 0; returns the last output. */
    float hold (int frames, float wet, float dry, float wallAmount, float outputGain = 1.0f, float duckDepth = 0.0f)
    {
        // The envelope isn't fed here: a test that wants ducking has to call advance itself. With
        // zero frames the result is 0.
        auto out = 0.0f;
        for (int n = 0; n < frames; ++n)
        {
            // The drive follows the wall amount: 1 at no wall, 1.3 at half and 2.2 at full. Mind
            // the order of the last two arguments, which is the other way round in this method's
            // own list.
            out = mixMono (stage, wet, dry, wallAmount, 1.2f * wallAmount * wallAmount + 1.0f, duckDepth, outputGain);
        }
        return out;
    }

    /** The gain in dB of the wall path at full wall for a sine at `hz`, against flat shelves. */
    double wallPathDb (float hz)
    {
        // Runs two seconds and measures only the second, once the shelves have settled. One second
        // holds a whole number of cycles for any whole frequency in hertz.
        double sumSquares = 0.0;
        const auto frames = (int) outputRate;
        for (int n = 0; n < 2 * frames; ++n)
        {
            // A small level keeps the saturator linear: tanh (2.2 x) / tanh (2.2) = 2.2 x / tanh (2.2).
            const auto wet = 0.001f * std::sin (juce::MathConstants<float>::twoPi * hz * (float) n / (float) outputRate);
            const auto out = mixMono (stage, wet, 0.0f, 1.0f, 2.2f, 0.0f, 1.0f);
            if (n >= frames)
                sumSquares += (double) out * out;
        }
        const auto rms = std::sqrt (sumSquares / frames);
        // The divisor is the RMS expected with flat shelves: the sine's own RMS, times the
        // saturator's slope 2.2 / tanh (2.2) = 2.255, times the wall gain of 1.7. Flat shelves
        // therefore give 0 dB.
        return 20.0 * std::log10 (rms / (0.001 / std::sqrt (2.0) * 2.2 / std::tanh (2.2) * 1.7));
    }

    OutputStage stage;
};

//==============================================================================
struct CrossfadeCase
{
    float wallAmount;
    float wallGain;
    float dryGain;
};

void PrintTo (const CrossfadeCase& c, std::ostream* os) { *os << "wall" << c.wallAmount; }

class OutputCrossfade : public testing::TestWithParam<CrossfadeCase>
{};

TEST_P (OutputCrossfade, WallAndDryGains)
{
    const auto& c = GetParam();

    // A wet sample of 1 leaves the saturator as 1, whatever the drive.
    EXPECT_NEAR (OutputRig().hold (256, 1.0f, 0.0f, c.wallAmount), c.wallGain, 0.001);
    // A wet sample of 0 stays 0 through the saturator, so what comes out is the dry gain alone.
    EXPECT_NEAR (OutputRig().hold (256, 0.0f, 1.0f, c.wallAmount), c.dryGain, 0.001);
}

// The wall reaches 1.7 at full amount, while the dry tap falls to 0.32 and not to silence.
INSTANTIATE_TEST_SUITE_P (WallAmounts, OutputCrossfade, testing::Values (CrossfadeCase { 0.0f, 0.0f, 1.0f }, CrossfadeCase { 0.5f, 0.831f, 0.707f }, CrossfadeCase { 1.0f, 1.7f, 0.32f }));

TEST (OutputCrossfade, WallZeroIsTheDryTapTimesTheOutputGain)
{
    OutputRig rig;
    const auto gain = juce::Decibels::decibelsToGain (7.5f);

    // Compared for exact equality, so at wall zero the wet path must add nothing at all, not even
    // rounding. One rig takes all three wet levels in turn, so anything left over from one would
    // show in the next.
    for (const auto wet : { 0.0f, 3.0f, -50.0f })
        EXPECT_EQ (rig.hold (16, wet, 0.3f, 0.0f, gain), 0.3f * gain);
}

//==============================================================================
TEST (OutputDucking, LoudInputLowersTheWallPathByTheFullDepthThenReleases)
{
    OutputRig rig;
    constexpr float depth = 0.6f;
    // With a wet sample of 1, no dry and full wall, the output is 1.7 times the ducking gain;
    // dividing by 1.7 leaves that gain.
    const auto wallOnly = [&rig] { return rig.hold (1, 1.0f, 0.0f, 1.0f, 1.0f, depth) / 1.7f; };

    // Feeds a peak of 1 for 0.05 s, one frame at a time, long enough for the ducking to reach its
    // full depth: 1 - 0.6 = 0.4.
    for (int n = 0; n < (int) (0.05 * outputRate); ++n)
        rig.stage.advance (stagerun::steady (1.0f), 1);
    EXPECT_NEAR (wallOnly(), 1.0f - depth, 1.0e-4);

    // The 0.4 s release: after 0.4 s the envelope is 1/e, still above 0.25; after 1 s it is e^-2.5.
    for (int n = 0; n < (int) (0.4 * outputRate); ++n)
        rig.stage.advance (stagerun::steady (0.0f), 1);
    EXPECT_NEAR (wallOnly(), 1.0f - depth, 1.0e-4);

    for (int n = 0; n < (int) (0.6 * outputRate); ++n)
        rig.stage.advance (stagerun::steady (0.0f), 1);
    // Four times the envelope, held at 1, scales the depth. At 0.4 s that is 4 x 0.368, so still
    // the full 0.6. At 1 s it is 4 x 0.082 = 0.328, which leaves a gain of about 0.803.
    EXPECT_NEAR (wallOnly(), 1.0f - 4.0f * std::exp (-2.5f) * depth, 0.003);
}

//==============================================================================
struct ShelfCase
{
    float wallShelfDb;
    float tiltDb;
    float hz;
    double expectedDb;
};

void PrintTo (const ShelfCase& c, std::ostream* os) { *os << "shelf" << c.wallShelfDb << "_tilt" << c.tiltDb << "_" << c.hz << "Hz"; }

class OutputShelves : public testing::TestWithParam<ShelfCase>
{};

TEST_P (OutputShelves, WallShelfAndTiltShapeTheWallPath)
{
    const auto& c = GetParam();
    OutputRig rig (c.wallShelfDb, c.tiltDb);
    EXPECT_NEAR (rig.wallPathDb (c.hz), c.expectedDb, 0.3);
}

// A tilt is split evenly between the two ends: 6 dB means -3 at 40 Hz and +3 at 12 kHz, and a
// negative tilt swaps them. The wall shelf lifts the top by its full gain and leaves 200 Hz alone.
INSTANTIATE_TEST_SUITE_P (Gains, OutputShelves, testing::Values (ShelfCase { 0.0f, 0.0f, 1000.0f, 0.0 }, ShelfCase { 0.0f, 6.0f, 40.0f, -3.0 }, ShelfCase { 0.0f, 6.0f, 12000.0f, 3.0 }, ShelfCase { 0.0f, -6.0f, 40.0f, 3.0 }, ShelfCase { 3.5f, 0.0f, 18000.0f, 3.5 }, ShelfCase { 3.5f, 0.0f, 200.0f, 0.0 }));

TEST (OutputShelves, StayStableWhereTheCornersWouldPassNyquist)
{
    for (const auto rate : { 4000.0, 6000.0 })
    {
        OutputStage stage;
        stage.prepare (rate);
        stage.updateBlockCoefficients (3.5f, 8.0f);

        auto late = 0.0f;
        for (int n = 0; n < (int) rate; ++n)
        {
            // A burst of 100 samples, then silence, so that a stable shelf has time to ring out.
            const auto out = mixMono (stage, n < 100 ? 0.5f : 0.0f, 0.0f, 1.0f, 2.2f, 0.0f, 1.0f);
            // Checked on every sample, because the std::max below would pass over a NaN without a
            // trace.
            ASSERT_TRUE (std::isfinite (out)) << rate << " Hz, sample " << n;
            if (n > (int) rate / 2)
                late = std::max (late, std::abs (out));
        }

        EXPECT_LT (late, 1.0e-6f) << rate << " Hz";
    }
}

TEST (OutputShelves, TinyStatesAreFlushedToZeroAfterABlock)
{
    // Raised shelves are needed here, so that the quiet input leaves something in their states. If
    // the flush kept those values, the silent frame would come out as a tiny number and not as
    // exact zero.
    OutputRig rig (3.5f, 6.0f);
    rig.hold (64, 1.0e-9f, 0.0f, 1.0f);
    rig.stage.flushShelfStates();

    // With every state at zero, silence in gives exact silence out.
    EXPECT_EQ (rig.hold (1, 0.0f, 0.0f, 1.0f), 0.0f);
}

/** In stereo the two channels' shelves step together; each channel must come out as it does from a stage of its
    own that takes it as mono, down to the bit, while the shelves are remade between runs of any length. */
TEST (OutputShelves, StereoRunsMatchEachChannelOnItsOwn)
{
    OutputStage paired;
    std::array<OutputStage, 2> single;

    for (auto* stage : { &paired, &single[0], &single[1] })
        stage->prepare (outputRate);

    using stagerun::steady;

    for (int n = 0, runIndex = 0; n < 3000; ++runIndex)
    {
        StereoBlock wet, dry;
        // Lengths step by 13 and wrap at the capacity; the + 1 keeps them between 1 and the
        // capacity, never 0.
        wet.numFrames = dry.numFrames = runIndex * 13 % StereoBlock::capacity + 1;

        for (size_t f = 0; f < (size_t) wet.numFrames; ++f)
        {
            const auto at = (float) (n + (int) f);
            wet[0][f] = 0.7f * std::sin (0.031f * at);
            wet[1][f] = 0.5f * std::sin (0.047f * at + 1.0f);
            dry[0][f] = 0.3f * std::sin (0.011f * at);
            dry[1][f] = 0.2f * std::sin (0.013f * at);
        }

        // Both are taken before processing, which overwrites the wet block. The mono stages get
        // the stereo pair's peaks too: with peaks of their own their ducking would differ, and so
        // would the output.
        const auto peaks = wet.peaks();
        const auto input = wet;

        for (auto* stage : { &paired, &single[0], &single[1] })
        {
            // The shelf goes through 0 to 3.5 dB in six steps and the tilt through -3 to 3 dB in
            // five. As 5 and 6 share no factor, the pairs repeat only after 30 runs.
            stage->updateBlockCoefficients (0.7f * (float) (runIndex % 6), 1.5f * (float) (runIndex % 5) - 3.0f);
            stage->advance (peaks, wet.numFrames);
        }

        paired.process (wet, dry, steady (0.8f), steady (1.77f), steady (0.3f), steady (0.9f));

        for (size_t c = 0; c < 2; ++c)
        {
            StereoBlock monoWet, monoDry;
            monoWet.numChannels = monoDry.numChannels = 1;
            monoWet.numFrames = monoDry.numFrames = wet.numFrames;
            monoWet[0] = monoWet[1] = input[c];
            monoDry[0] = monoDry[1] = dry[c];
            single[c].process (monoWet, monoDry, steady (0.8f), steady (1.77f), steady (0.3f), steady (0.9f));

            for (size_t f = 0; f < (size_t) wet.numFrames; ++f)
                ASSERT_EQ (wet[c][f], monoWet[0][f]) << "sample " << n + (int) f << ", channel " << c;
        }

        // The loop header advances only the run index, so this line is what ends the test, once at
        // least 3000 frames are done.
        n += wet.numFrames;
    }
}

//==============================================================================
struct ClipCase
{
    float in;
    float out;
};

void PrintTo (const ClipCase& c, std::ostream* os) { *os << c.in; }

class OutputSoftClip : public testing::TestWithParam<ClipCase>
{};

TEST_P (OutputSoftClip, TransparentBelowTheKneeAndBoundedAbove)
{
    const auto& c = GetParam();
    EXPECT_NEAR (OutputStage::softClip (c.in), c.out, 1.0e-4);
    EXPECT_NEAR (OutputStage::softClip (-c.in), -c.out, 1.0e-4);
}

// Up to 0.9 the value passes unchanged; beyond that it bends towards 1.25, which even an input of
// a million doesn't exceed.
INSTANTIATE_TEST_SUITE_P (Levels, OutputSoftClip, testing::Values (ClipCase { 0.5f, 0.5f }, ClipCase { 0.8999f, 0.8999f }, ClipCase { 0.9f, 0.9f }, ClipCase { 2.0f, 1.24151f }, ClipCase { 1.0e6f, 1.25f }));

//==============================================================================
struct WidthCase
{
    float width;
    float left, right;
};

void PrintTo (const WidthCase& c, std::ostream* os) { *os << "width" << c.width; }

class OutputWidth : public testing::TestWithParam<WidthCase>
{};

TEST_P (OutputWidth, ScalesTheSideAroundTheMid)
{
    const auto& c = GetParam();
    auto left = 0.6f, right = 0.2f; // mid 0.4, side 0.2
    OutputStage::applyWidth (left, right, c.width);
    EXPECT_NEAR (left, c.left, 1.0e-6);
    EXPECT_NEAR (right, c.right, 1.0e-6);
}

// Width scales the side of 0.2 and leaves the mid of 0.4: at 0 both channels are 0.4, at 1 nothing
// changes, and at 2 they are 0.4 + 0.4 and 0.4 - 0.4.
INSTANTIATE_TEST_SUITE_P (Widths, OutputWidth, testing::Values (WidthCase { 0.0f, 0.4f, 0.4f }, WidthCase { 1.0f, 0.6f, 0.2f }, WidthCase { 2.0f, 0.8f, 0.0f }));

//==============================================================================
/** Feeds a ramp, so the output of a linear-interpolating delay tells its delay in samples. */
struct TapeRig
{
    explicit TapeRig (double rate) : sampleRate (rate) { tape.prepare (rate); }

    float delayOf (float wow, float flutter, bool on)
    {
        // The right channel gets the negated ramp, so the check below shows that both sides are
        // delayed by exactly the same amount.
        StereoFrame frame { { (float) ramp, -(float) ramp }, 2 };
        tape.setEnabled (on);
        stagerun::onFrame (frame, [&] (StereoBlock& block) { tape.process (block, stagerun::steady (wow), stagerun::steady (flutter)); });
        EXPECT_EQ (frame[0], -frame[1]);
        // The ramp climbs by 1 per sample, so input minus output is the delay in samples. It must
        // be called once per frame without gaps, or the slope is no longer 1.
        return (float) ramp++ - frame[0];
    }

    double sampleRate;
    Tape tape;
    long ramp = 0;
};

struct TapeCase
{
    double sampleRate;
    float wow, flutter;
    float shortestMs, longestMs;
};

void PrintTo (const TapeCase& c, std::ostream* os) { *os << c.sampleRate << "Hz_wow" << c.wow << "_flutter" << c.flutter; }

class TapeDelay : public testing::TestWithParam<TapeCase>
{};

TEST_P (TapeDelay, MemoryRunsWithTheTapeOffAndTheDelaySwingsWithWowAndFlutter)
{
    const auto& c = GetParam();
    TapeRig rig (c.sampleRate);

    // While off, the tape passes its input straight through but must keep recording. These 4096
    // frames are about 43 ms at 96 kHz, more than the longest delay here; without them the first
    // reads would meet an empty memory and look like a huge delay.
    for (int n = 0; n < 4096; ++n)
        EXPECT_EQ (rig.delayOf (c.wow, c.flutter, false), 0.0f);

    // Switched on, the output is at once the signal of 6 ms ago, give or take the swing.
    auto shortest = 1.0e9f, longest = 0.0f;
    for (int n = 0; n < (int) (2 * c.sampleRate); ++n)
    {
        const auto ms = rig.delayOf (c.wow, c.flutter, true) / (float) (0.001 * c.sampleRate);
        shortest = std::min (shortest, ms);
        longest = std::max (longest, ms);
    }

    EXPECT_NEAR (shortest, c.shortestMs, 0.02);
    EXPECT_NEAR (longest, c.longestMs, 0.02);
}

// Wow and flutter are tested apart, so each swing shows on its own: 3.4 ms either way for wow and
// 0.55 ms for flutter, around 6 ms.
INSTANTIATE_TEST_SUITE_P (Depths, TapeDelay, testing::Values (TapeCase { 48000.0, 0.0f, 0.0f, 6.0f, 6.0f }, TapeCase { 44100.0, 1.0f, 0.0f, 2.6f, 9.4f }, TapeCase { 96000.0, 0.0f, 1.0f, 5.45f, 6.55f }));

TEST (TapeDelay, MonoLeavesTheRightSampleAlone)
{
    Tape tape;
    tape.prepare (48000.0);
    tape.setEnabled (true);
    StereoFrame frame { { 1.0f, 0.25f }, 1 };
    stagerun::onFrame (frame, [&] (StereoBlock& block) { tape.process (block, stagerun::steady (0.0f), stagerun::steady (0.0f)); });
    // Nothing has been recorded yet, so the delayed left sample is 0, while the right one isn't
    // part of a mono frame and keeps its value.
    EXPECT_EQ (frame[0], 0.0f);
    EXPECT_EQ (frame[1], 0.25f);
}

//==============================================================================
/** The engine's stereo output for a quiet pluck, so the soft clipper never engages. */
juce::AudioBuffer<float> renderQuietPluck (VesperProcessor& processor, double seconds)
{
    constexpr double sr = 48000.0;
    constexpr int blockSize = 512;
    processor.prepareToPlay (sr, blockSize);

    const auto total = static_cast<int> (seconds * sr);
    juce::AudioBuffer<float> output (2, total);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        // The block is refilled each time, since processBlock replaces its contents. Counting from
        // start keeps the pluck continuous across blocks.
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < blockSize; ++n)
                block.setSample (c, n, 0.05f * chaintest::pluck (start + n, sr, c));

        processor.processBlock (block, midi);

        // The last block may reach past the end, so only what fits is copied: for one second,
        // 48000 samples, block 94 gives 384 of its 512.
        for (int c = 0; c < 2; ++c)
            output.copyFrom (c, start, block, c, 0, std::min (blockSize, total - start));
    }

    return output;
}

TEST (ChainOutput, WallZeroIsTheDryTapTimesTheOutputGainWhateverTheWetPathDoes)
{
    // With every wet stage on and pushed, against the same chain with the wet stages off.
    VesperProcessor pushed, plain;

    // Both chains share these settings, since the fuzz and the amp are not among the wet stages
    // whose influence is tested.
    for (auto* processor : { &pushed, &plain })
    {
        chaintest::setPlain (*processor, "wall", 0.0f);
        chaintest::setPlain (*processor, "fuzzOn", 0.0f);
        chaintest::setPlain (*processor, "ampOn", 0.0f);
    }

    for (const auto* id : { "revMix", "revDecay", "dlyMix", "dlyFb", "chDepth" })
        chaintest::setPlain (pushed, id, 4.0f);
    chaintest::setPlain (pushed, "outTrim", 6.0f);
    chaintest::setPlain (pushed, "freeze", 1.0f);

    for (const auto* id : { "glideOn", "smearOn", "delayOn", "reverbOn" })
        chaintest::setPlain (plain, id, 0.0f);
    // The trims differ on purpose, 6 dB against 0, so the comparison also shows that the output
    // gain reaches the dry tap, as a factor of about 1.995.
    chaintest::setPlain (plain, "outTrim", 0.0f);

    const auto withWetPath = renderQuietPluck (pushed, 1.0);
    const auto withoutWetPath = renderQuietPluck (plain, 1.0);
    const auto gain = juce::Decibels::decibelsToGain (6.0f);

    // Without this, two silent renders would match and the test would prove nothing.
    ASSERT_GT (withoutWetPath.getMagnitude (0, withoutWetPath.getNumSamples()), 0.01f);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < withWetPath.getNumSamples(); ++n)
            ASSERT_NEAR (withWetPath.getSample (c, n), gain * withoutWetPath.getSample (c, n), 1.0e-6f)
                << "channel " << c << " sample " << n;
}

} // namespace
