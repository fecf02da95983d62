/*
 * Tests audio stages and their delay memory in two ways: against values worked out by hand, such
 * as time constants, echo times and memory lengths, and by running the same input through whole
 * blocks and through single frames. The helpers drive a stage with steady, sine or impulse input
 * and return its gain or response for the tests to measure. The block comparisons keep separate
 * instances that start alike and ask for exact equality, so a difference in carried state shows up
 * in a later frame. Stages remember earlier frames, so input has to be fed in order and the length
 * of each loop is part of what is tested.
 */
#include "StageRuns.h"
#include "dsp/DelayRun.h"
#include "dsp/stages/DcBlocker.h"
#include "dsp/stages/Delay.h"
#include "dsp/stages/Gate.h"
#include "dsp/stages/Glide.h"
#include "dsp/stages/Leveller.h"
#include "dsp/stages/Smear.h"
#include "dsp/stages/SubOctave.h"
#include "dsp/stages/Swell.h"
#include "dsp/stages/Tremolo.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = 3.141592653589793;

// The cast cuts off any fraction of a sample: 0.0015 s gives 72 frames and 0.07 s gives 3360.
int samples (double seconds) { return static_cast<int> (seconds * rate); }

// ---------------------------------------------------------------------------------------------
// Gate

/** The gate's gain for one frame keyed by `peak`. */
float gateGain (Gate& gate, float peak, float threshold)
{
    // The input is 1 on both channels, so the output is the gain itself. The key is passed apart
    // from the audio, which lets a test close the gate while the audio stays at full scale.
    gate.setThreshold (threshold);
    StereoFrame frame { { 1.0f, 1.0f }, 2 };
    stagerun::onFrame (frame, [&] (StereoBlock& block) { gate.process (block, stagerun::steady (peak)); });
    return frame[0];
}

TEST (Gate, ThresholdIsHeldWithinItsRange)
{
    // -120 gives the same gain as -80, 10^(-80/20) = 0.0001, so the range ends there; at the other
    // end 6 is held to a gain of 1. In between, -42 gives 10^(-2.1) = 0.0079433.
    EXPECT_NEAR (Gate::thresholdGain (-120.0f), 0.0001f, 1e-9f);
    EXPECT_NEAR (Gate::thresholdGain (-80.0f), 0.0001f, 1e-9f);
    EXPECT_NEAR (Gate::thresholdGain (-42.0f), 0.0079433f, 1e-6f);
    EXPECT_FLOAT_EQ (Gate::thresholdGain (6.0f), 1.0f);
}

TEST (Gate, ClosesWith70msAndOpensWith1500us)
{
    Gate gate;
    gate.prepare (rate);

    // A threshold of full scale keeps the gate closed: the gain falls from 1 with the release.
    float gain = 1.0f;
    for (int n = 0; n < samples (0.07); ++n)
        gain = gateGain (gate, 0.5f, 1.0f);
    // 3360 frames are one release time constant of 70 ms, so the gain has fallen from 1 to 1/e,
    // about 0.368.
    EXPECT_NEAR (gain, std::exp (-1.0f), 0.002f);

    // Another second brings the release to about 15.3 time constants, e^-15.3 or 2e-7. The attack
    // below can then be measured as a rise from practically zero.
    for (int n = 0; n < samples (1.0); ++n)
        gain = gateGain (gate, 0.0f, 1.0f);
    EXPECT_LT (gain, 1e-5f);

    // A loud frame over the lowest threshold opens it with the attack.
    for (int n = 0; n < samples (0.0015); ++n)
        gain = gateGain (gate, 1.0f, Gate::thresholdGain (-80.0f));
    // 72 frames are one attack time constant of 1.5 ms, which takes the gain from zero to 1 - 1/e,
    // about 0.632. Near that point one frame changes the gain by about 0.005, so the tolerance
    // allows for a frame or two of delay.
    EXPECT_NEAR (gain, 1.0f - std::exp (-1.0f), 0.01f);
}

TEST (Gate, AnEnvelopeEqualToTheThresholdCountsAsClosed)
{
    Gate gate;
    gate.prepare (rate);

    // A steady peak brings the envelope to it from below but never above it.
    float gain = 1.0f;
    // Closing from 1 to below 0.001 takes about 6.9 release time constants, or 0.48 s. Two seconds
    // leave ample time for that and for the envelope to settle at the threshold.
    for (int n = 0; n < samples (2.0); ++n)
        gain = gateGain (gate, 0.25f, 0.25f);
    EXPECT_LT (gain, 0.001f);
}

// ---------------------------------------------------------------------------------------------
// Sub octave

/** The sub signal for one mono frame. */
float subOf (SubOctave& sub, float input, float level)
{
    StereoFrame frame { { input, input }, 1 };
    StereoBlock::Lane signal {};
    stagerun::onFrame (frame, [&] (StereoBlock& block) { sub.process (block, stagerun::steady (level), signal); });
    return signal[0];
}

// Counts steps from zero or below to above zero, so a sample of exactly zero before a rise is
// counted once. The first sample has no predecessor: a signal that starts above zero gets no
// crossing for it, and an empty one gives 0.
int positiveCrossings (const std::vector<float>& signal)
{
    int crossings = 0;
    for (size_t n = 1; n < signal.size(); ++n)
        if (signal[n] > 0.0f && signal[n - 1] <= 0.0f)
            ++crossings;
    return crossings;
}

TEST (SubOctave, HalvesTheFrequencyAndFollowsTheLevel)
{
    SubOctave sub;
    sub.prepare (rate);
    sub.setTone (1.0f);

    std::vector<float> output;
    float loudest = 0.0f;

    for (int n = 0; n < samples (1.5); ++n)
    {
        const auto input = 0.5f * static_cast<float> (std::sin (2.0 * pi * 220.0 * n / rate));
        const auto s = subOf (sub, input, 0.8f);

        // The first half second is left out while the envelope and the filter settle. The rest is
        // exactly one second long, so the number of crossings is the frequency in Hz: 110 for an
        // input of 220.
        if (n >= samples (0.5))
        {
            output.push_back (s);
            loudest = std::max (loudest, std::abs (s));
        }
    }

    EXPECT_NEAR (positiveCrossings (output), 110, 1);
    // A square of the input's envelope (about 0.32 for a 0.5 sine) through the tone filter.
    EXPECT_GT (loudest, 0.8f * 0.2f);
    // With the level at 0.8, an envelope of 0.32 gives a sub of about 0.26, between the bounds of
    // 0.16 and 0.4.
    EXPECT_LT (loudest, 0.8f * 0.5f);
}

TEST (SubOctave, LevelZeroAddsNothingWhileTheStateRuns)
{
    SubOctave silent, reference;
    silent.prepare (rate);
    reference.prepare (rate);
    silent.setTone (0.5f);
    reference.setTone (0.5f);

    // The two instances get the same input and differ only in level. The reference's output is
    // dropped here, as it runs only to bring its state to the same point.
    for (int n = 0; n < samples (0.3); ++n)
    {
        const auto input = 0.5f * static_cast<float> (std::sin (2.0 * pi * 220.0 * n / rate));
        ASSERT_EQ (subOf (silent, input, 0.0f), 0.0f);
        subOf (reference, input, 1.0f);
    }

    // Both ran the same state, so both now give the same sub.
    EXPECT_EQ (subOf (silent, 0.1f, 1.0f), subOf (reference, 0.1f, 1.0f));
}

// ---------------------------------------------------------------------------------------------
// DC blocker, leveller, tremolo, swell

TEST (DcBlocker, SteadyInputDecaysToZero)
{
    DcBlocker blocker;
    blocker.reset();
    // One frame with a silent left channel and 0.7 on the right, so the test follows the right
    // channel's own state. The blocker is captured by reference, so that state carries on from
    // call to call.
    const auto right = [&blocker] {
        StereoFrame frame { { 0.0f, 0.7f }, 2 };
        stagerun::onFrame (frame, [&] (StereoBlock& block) { blocker.process (block); });
        return frame[1];
    };
    EXPECT_FLOAT_EQ (right(), 0.7f);

    float y = 0.0f;
    // Starts at 1 because the check above already took the first frame.
    for (int n = 1; n < 800; ++n)
        y = right();
    // The first output is the input, and each of the 799 calls after it scales the output by
    // 0.995: 0.7 * 0.995^799 is about 0.0128.
    EXPECT_NEAR (y, 0.7f * std::pow (0.995f, 799.0f), 1e-5f);

    for (int n = 0; n < 4000; ++n)
        y = right();
    EXPECT_LT (std::abs (y), 1e-6f);
}

// A steady input level and the output-to-input ratio expected once the leveller has settled. The
// quiet level and the one at the threshold share the full gain of 1.7; ten times the threshold
// gets 0.38945, which is 1.7 times about 0.229.
struct LevelCase
{
    const char* name;
    float level;
    float gain;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in place
// of the struct's raw bytes.
void PrintTo (const LevelCase& c, std::ostream* os) { *os << c.name; }

class LevellerGain : public testing::TestWithParam<LevelCase>
{};

TEST_P (LevellerGain, SteadyLevelGetsItsGain)
{
    Leveller leveller;
    leveller.prepare (rate);
    float y = 0.0f;

    // A constant input lets the detected level settle within the second. Only the last output is
    // kept, and dividing it by the input gives the settled gain.
    for (int n = 0; n < samples (1.0); ++n)
        y = stagerun::onSample (GetParam().level, [&] (StereoBlock& block) { leveller.process (block); });

    EXPECT_NEAR (y / GetParam().level, GetParam().gain, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P (Leveller, LevellerGain,
                          testing::Values (LevelCase { "Quiet", 0.05f, 1.7f },
                                           LevelCase { "AtThreshold", 0.08f, 1.7f },
                                           LevelCase { "Loud", 0.8f, 0.38945f }));

TEST (Tremolo, SwingsBetweenFullAndSilenceAt5Point2Hz)
{
    Tremolo tremolo;
    tremolo.prepare (rate);
    float lowest = 1.0f, highest = 0.0f;
    int dips = 0;
    float previous = 1.0f, beforePrevious = 1.0f;

    // Runs of whole blocks of frames at full depth: a block of ones comes out as the gains.
    std::vector<float> gains;

    while ((int) gains.size() < samples (1.0))
    {
        // single() makes a run of one frame, so the frame count is raised to the full block and
        // the left lane filled to match. Only the left lane is read back.
        auto ones = stagerun::single ({ { 1.0f, 1.0f }, 2 });
        ones.numFrames = StereoBlock::capacity;
        ones[0].fill (1.0f);
        tremolo.advance (ones.numFrames);
        tremolo.process (ones, stagerun::steady (1.0f));
        gains.insert (gains.end(), ones[0].begin(), ones[0].end());
    }

    for (const auto gain : gains)
    {
        lowest = std::min (lowest, gain);
        highest = std::max (highest, gain);

        // A dip is a value below the one before it and not above the one after. The strict first
        // comparison counts a flat bottom once: in 3, 2, 2, 3 only the first 2 qualifies. Both
        // starting values are 1, so the first gain cannot be taken for a dip.
        if (previous < beforePrevious && previous <= gain)
            ++dips;

        beforePrevious = previous;
        previous = gain;
    }

    EXPECT_NEAR (lowest, 0.0f, 1e-6f);
    EXPECT_NEAR (highest, 1.0f, 1e-6f);
    // One second at 5.2 Hz holds five whole cycles and a fifth of a sixth.
    EXPECT_EQ (dips, 5);
}

/** Silence, then a note from `attackAt` seconds; returns the swell gain every sample. */
std::vector<float> swellGains (Swell& swell, bool enabled, double seconds, std::vector<double> attacksAt)
{
    std::vector<float> gains;
    swell.setEnabled (enabled);
    swell.setTime (0.8f);

    for (int n = 0; n < samples (seconds); ++n)
    {
        float peak = 0.0f;
        // Each attack jumps to 0.5 and decays by e^-8 per second, and the louder of the
        // overlapping notes is the peak. With attacks at 0.2 and 0.35 s, the first has fallen to
        // about 0.15 when the second jumps back to 0.5, so the second is a clear rise.
        for (const auto start : attacksAt)
            if (n >= samples (start))
                peak = std::max (peak, static_cast<float> (0.5 * std::exp (-8.0 * (n - samples (start)) / rate)));

        swell.advance (stagerun::steady (peak), 1);
        gains.push_back (swell.getGains()[0]);
    }

    return gains;
}

TEST (Swell, AttackFadesInWithASquareLaw)
{
    Swell swell;
    swell.prepare (rate);
    const auto gains = swellGains (swell, true, 1.5, { 0.2 });

    // The gain is 1 before the attack and drops to nearly 0 right after it. It then follows the
    // square of the elapsed share of the 0.8 s fade: 0.4 s in, (0.4 / 0.8)^2 = 0.25. The fade ends
    // at 1.0 s, so at 1.1 s the gain is exactly 1 again.
    EXPECT_EQ (gains[static_cast<size_t> (samples (0.1))], 1.0f);
    EXPECT_LT (gains[static_cast<size_t> (samples (0.2) + 2)], 1e-4f);
    EXPECT_NEAR (gains[static_cast<size_t> (samples (0.6))], 0.25f, 0.01f);
    EXPECT_EQ (gains[static_cast<size_t> (samples (1.1))], 1.0f);
}

TEST (Swell, SecondAttackWithinHoldOffIsIgnored)
{
    Swell swell;
    swell.prepare (rate);
    // The second attack comes 0.15 s after the first. Had it restarted the fade, the gain at 0.6 s
    // would be (0.25 / 0.8)^2, about 0.1, which is far outside the tolerance around 0.25.
    const auto gains = swellGains (swell, true, 1.0, { 0.2, 0.35 });

    // The fade from the first attack carries on through the second.
    EXPECT_NEAR (gains[static_cast<size_t> (samples (0.6))], 0.25f, 0.01f);
}

TEST (Swell, SwitchedOffTheGainIsOneAndTheDetectorStillRuns)
{
    Swell swell;
    swell.prepare (rate);
    const auto off = swellGains (swell, false, 0.5, { 0.2 });

    for (const auto gain : off)
        ASSERT_EQ (gain, 1.0f);

    // Switching on mid-note changes nothing until the next attack.
    swell.setEnabled (true);
    // At 0.5 s the note has decayed to 0.5 * e^-2.4, about 0.045, so a peak of 0.01 is a further
    // fall and no new attack.
    swell.advance (stagerun::steady (0.01f), 1);
    EXPECT_EQ (swell.getGains()[0], 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Glide, smear, echo

/** Where the largest magnitude of a response lies. */
size_t peakIndex (const std::vector<float>& response)
{
    // The strict comparison keeps the first of equal peaks, and an empty response gives 0.
    size_t best = 0;
    for (size_t n = 0; n < response.size(); ++n)
        if (std::abs (response[n]) > std::abs (response[best]))
            best = n;
    return best;
}

TEST (Glide, WithoutDepthIsAFixed2msDelay)
{
    Glide glide;
    glide.prepare (rate);
    std::vector<float> response;

    for (int n = 0; n < 400; ++n)
    {
        // A single impulse on the right channel only, followed by silence, so the response shows
        // the delay directly.
        StereoFrame frame { { 0.0f, n == 0 ? 1.0f : 0.0f }, 2 };
        stagerun::onFrame (frame, [&] (StereoBlock& block) {
            glide.advance (1);
            glide.process (block, stagerun::steady (0.0f));
        });
        response.push_back (frame[1]);
    }

    // 2 ms at 48 kHz is 96 samples. A whole number of samples needs no interpolation between
    // neighbours, so the impulse comes back at its full height.
    EXPECT_EQ (peakIndex (response), 96u);
    EXPECT_FLOAT_EQ (response[96], 1.0f);
}

TEST (Smear, MemoryHolds100msButAtLeast4096)
{
    Smear smear;
    smear.prepare (48000.0);
    // 100 ms is 4800 samples at 48 kHz but only 3200 at 32 kHz, where the minimum of 4096 takes
    // over. The second prepare() also has to shrink the memory of an instance already in use.
    EXPECT_EQ (smear.getMemoryLength(), 4800);
    smear.prepare (32000.0);
    EXPECT_EQ (smear.getMemoryLength(), 4096);
}

TEST (Smear, MixZeroReturnsTheInputExactly)
{
    Smear smear;
    smear.prepare (rate);
    smear.setRate (3.4f);

    // The loop goes on for 2000 frames so that later blocks meet a memory holding earlier signal,
    // none of which may reach the output at mix zero.
    for (int start = 0; start < 2000; start += StereoBlock::capacity)
    {
        StereoBlock block;
        block.numFrames = StereoBlock::capacity;

        for (int n = 0; n < block.numFrames; ++n)
            block.setFrame (n, { { std::sin (0.01f * (float) (start + n)), std::cos (0.01f * (float) (start + n)) }, 2 });

        const auto in = block;
        smear.process (block, stagerun::steady (300.0f), stagerun::steady (0.0f));
        ASSERT_EQ (block.samples, in.samples) << "frames from " << start;
    }
}

// A channel with what sets its echo apart: the factor on the delay time and the phase, in cycles,
// at which its modulation starts.
struct EchoCase
{
    const char* name;
    int channel;
    float stretch;
    float startPhase;
};

void PrintTo (const EchoCase& c, std::ostream* os) { *os << c.name; }

class EchoTime : public testing::TestWithParam<EchoCase>
{};

/** One side of the echo's answer to an impulse of `height` on both sides, taken in runs of a whole block. */
std::vector<float> echoResponse (Delay& echo, size_t channel, int length, float height, float time, float feedback)
{
    std::vector<float> response;

    for (int start = 0; start < length; start += StereoBlock::capacity)
    {
        StereoBlock block;
        // The last run is cut to the frames that remain, so the response is exactly `length`
        // samples long.
        block.numFrames = std::min (StereoBlock::capacity, length - start);

        if (start == 0)
            block.setFrame (0, { { height, height }, 2 });

        echo.process (block, stagerun::steady (time), stagerun::steady (feedback), stagerun::steady (1.0f));
        response.insert (response.end(), block[channel].begin(), block[channel].begin() + block.numFrames);
    }

    return response;
}

TEST_P (EchoTime, ArrivesAtItsModulatedTime)
{
    Delay echo;
    echo.prepare (rate);
    const auto response = echoResponse (echo, (size_t) GetParam().channel, 22000, 1.0f, 20160.0f, 0.0f);

    // The line is read at the time the modulation has reached when the echo comes round.
    const auto time = 20160.0 * GetParam().stretch;
    // The modulation is a 0.12 Hz sine of 86.4 samples. On the left, 20160 samples are 0.42 s or
    // 0.0504 of a cycle, which adds about 27 and puts the echo near 20187. On the right, 20764.8
    // samples from half a cycle on subtract about 28, which gives 20737. Both lie within the 22000
    // samples taken.
    const auto wobble = std::sin (2.0 * pi * (GetParam().startPhase + 0.12 * time / rate)) * 86.4;
    EXPECT_NEAR (static_cast<double> (peakIndex (response)), time + wobble, 2.0);
}

INSTANTIATE_TEST_SUITE_P (Delay, EchoTime,
                          testing::Values (EchoCase { "Left", 0, 1.0f, 0.0f },
                                           EchoCase { "RightIs3PercentLongerInAntiphase", 1, 1.03f, 0.5f }));

/** At a long time, at one whose modulated delays swing across a run's length, so that some runs take the echo in
    one step and others in short ones, and at the shortest, where the last frame of a step reads next to its first
    write. */
TEST (Delay, RunsWithTheirLfosSteppedTogetherMatchRunsOfOneFrame)
{
    for (const float time : { 9000.0f, (float) StereoBlock::capacity + 40.0f, 0.0f })
    {
        Delay framed, single;
        framed.prepare (rate);
        single.prepare (rate);

        using stagerun::steady;
        // A sine with an added impulse at frame 0 and each 9000 frames after it. The right channel
        // gets the negated signal, so a mix-up of the channels would show.
        const auto input = [] (int n) { return 0.5f * static_cast<float> (std::sin (0.01 * n)) + (n % 9000 == 0 ? 1.0f : 0.0f); };

        for (int start = 0; start < samples (2.0); start += StereoBlock::capacity)
        {
            // A mono stretch in the middle, as mono blocks would give: the right LFO stands still.
            const auto stereo = start < samples (0.5) || start > samples (1.0);
            StereoBlock block;
            block.numFrames = StereoBlock::capacity;
            // Stereo resumes after the mono stretch, so a right LFO that moved in one instance and
            // stood still in the other would show in the frames that follow.
            block.numChannels = stereo ? 2 : 1;

            for (size_t n = 0; n < (size_t) block.numFrames; ++n)
                block.setFrame ((int) n, { { input (start + (int) n), -input (start + (int) n) }, 2 });

            // process() works in place, so the input is kept for the instance that runs frame by
            // frame.
            const auto in = block;
            framed.process (block, steady (time), steady (0.8f), steady (0.5f));

            for (int n = 0; n < block.numFrames; ++n)
            {
                auto own = in.frame (n);
                stagerun::onFrame (own, [&] (StereoBlock& frame) { single.process (frame, steady (time), steady (0.8f), steady (0.5f)); });
                block.forEachChannel ([&] (size_t c) {
                    ASSERT_EQ (block[c][(size_t) n], own[c]) << "time " << time << " frame " << start + n << " channel " << c;
                });
            }
        }
    }
}

TEST (Delay, MemoryHolds1Point3Seconds)
{
    Delay echo;
    echo.prepare (44100.0);
    // 1.3 s at 44.1 kHz is 57330 samples; the expected length is 8 more.
    EXPECT_EQ (echo.getMemoryLength(), 57338);
}

TEST (Delay, RepeatsDecayEvenAtTheFeedbackCap)
{
    Delay echo;
    echo.prepare (rate);
    const auto response = echoResponse (echo, 0, samples (3.0), 4.0f, 4800.0f, 0.92f);
    std::vector<float> peaks;
    float loudest = 0.0f;

    for (int n = 0; n < samples (3.0); ++n)
    {
        loudest = std::max (loudest, std::abs (response[(size_t) n]));

        // The windows end at frames 2399, 7199, 11999 and so on, halfway between echoes 4800
        // apart, so a modulated echo stays well inside its window. peaks[0] covers the time before
        // the first echo, peaks[1] holds that echo and peaks[2] the first one fed back.
        if ((n + 1) % 4800 == 2400)
        {
            peaks.push_back (loudest);
            loudest = 0.0f;
        }
    }

    // A loud first echo is limited to 0.92 / 1.5 on its way round; then each repeat is smaller.
    ASSERT_GT (peaks.size(), 5u);
    EXPECT_LE (peaks[2], 0.92f / 1.5f + 1e-3f);
    for (size_t i = 2; i < peaks.size(); ++i)
        EXPECT_LT (peaks[i], peaks[i - 1]) << "repeat " << i;
}

TEST (DelayLine, ReadsInterpolatedAndWraps)
{
    const std::vector<float> memory { 0.0f, 10.0f, 20.0f, 30.0f };
    // The delay counts back from the index, and a fraction weighs in the next older sample: 0.25
    // behind index 2 is 0.75 * 20 + 0.25 * 10 = 17.5. Three behind index 1 wraps round to index 2.
    EXPECT_FLOAT_EQ (readFractional (memory, 2, 0.0f), 20.0f);
    EXPECT_FLOAT_EQ (readFractional (memory, 2, 0.25f), 17.5f);
    EXPECT_FLOAT_EQ (readFractional (memory, 0, 0.5f), 15.0f); // between 30 and the wrap to 0
    EXPECT_FLOAT_EQ (readFractional (memory, 1, 3.0f), 20.0f);
}

/** A run through a memory of 100 samples from one write index, with its delays frame by frame. */
struct DelayRunCase
{
    const char* name;
    int writeIndex;
    int numFrames;
    std::function<float (int)> delay;
};

void PrintTo (const DelayRunCase& c, std::ostream* os) { *os << c.name; }

class DelayRun : public testing::TestWithParam<DelayRunCase>
{
};

/** With each set of kernels: the chosen one reads the run of this processor's stages. */
TEST_P (DelayRun, MatchesAWriteAReadAndAnAdvanceFrameByFrame)
{
    const auto& c = GetParam();

    for (const auto* kernels : { &simd::baselineKernels(), &simd::chosenKernels() })
    {
        DelayMemory run;
        run.setLength (100);

        for (size_t n = 0; n < run.samples.size(); ++n)
            run.samples[n] = static_cast<float> (std::sin (0.41 * (double) n));

        // The index is set before the copies are made, so all three memories start from the same
        // contents and position.
        run.writeIndex = c.writeIndex;
        auto byFrame = run, writtenOnly = run;
        StereoBlock::Lane samples {}, delays {};

        for (size_t n = 0; n < (size_t) c.numFrames; ++n)
        {
            // The new samples start at 2, above the range of the sine already in the memory, so a
            // read that finds a new sample in place of an old one cannot pass unnoticed.
            samples[n] = 2.0f + (float) n;
            delays[n] = c.delay ((int) n);
        }

        // writeAndRead() replaces the samples with what it read, so the input is kept for the two
        // other memories.
        const auto input = samples;
        delayrun::writeAndRead (*kernels, run, samples, delays, c.numFrames);
        delayrun::write (writtenOnly, input, c.numFrames);

        for (size_t n = 0; n < (size_t) c.numFrames; ++n)
        {
            // This order defines the expected result: a frame is in memory before its own read, so
            // a delay below 1 blends in the frame itself.
            byFrame.write (input[n]);
            ASSERT_EQ (samples[n], byFrame.read (delays[n])) << kernels->instructionSet << ", frame " << n;
            byFrame.advance();
        }

        EXPECT_EQ (run.samples, byFrame.samples);
        EXPECT_EQ (run.writeIndex, byFrame.writeIndex);
        EXPECT_EQ (writtenOnly.samples, byFrame.samples);
        EXPECT_EQ (writtenOnly.writeIndex, byFrame.writeIndex);
    }
}

// Writing 32 frames from slot 10 fills slots 10 to 41. A delay of 68, which is 100 - 32, makes the
// first frame read slot 42, just past the last write. The short run fills slots 93 to 99, so its
// index has to wrap to 0. With the delay of 98.5, frame 1 sits at slot 81 and reads between slots
// 82 and 83.
INSTANTIATE_TEST_SUITE_P (
    DelayLine, DelayRun,
    testing::Values (DelayRunCase { "ShortestDelayThatFits", 10, 32, [] (int) { return 1.0f; } },
                     DelayRunCase { "LongestDelayThatFits", 10, 32, [] (int) { return 68.0f; } },
                     DelayRunCase { "SweepAcrossTheMemoryEnd", 80, 32, [] (int n) { return 1.0f + 2.09f * (float) n; } },
                     DelayRunCase { "ShortRunEndingAtTheMemoryEnd", 93, 7, [] (int n) { return 92.5f - 0.3f * (float) n; } },
                     // Frame 1 reads the slots frames 2 and 3 write: only frame by frame does it find the old samples.
                     DelayRunCase { "OneDelayTooLongGoesFrameByFrame", 80, 32, [] (int n) { return n == 1 ? 98.5f : 30.25f; } },
                     DelayRunCase { "OneDelayBelowOneGoesFrameByFrame", 0, 32, [] (int n) { return n == 3 ? 0.5f : 12.75f; } }),
    [] (const testing::TestParamInfo<DelayRunCase>& param) { return std::string (param.param.name); });
} // namespace

namespace
{
/** Runs of stereo or mono frames at a depth whose delays keep clear of the run's own writes, or reach past
    them, against the channels on their own. */
struct SmearRunCase
{
    const char* name;
    int numChannels;
    float depth;
};

void PrintTo (const SmearRunCase& c, std::ostream* os) { *os << c.name; }

class SmearRuns : public testing::TestWithParam<SmearRunCase>
{
};

TEST_P (SmearRuns, MatchRunsOfOneFrame)
{
    const auto& c = GetParam();
    Smear paired, single;

    for (auto* smear : { &paired, &single })
    {
        smear->prepare (48000.0);
        smear->setRate (7.0f);
    }

    // 20000 frames pass through the 4800-sample memory more than four times, so the comparison
    // includes runs that wrap at its end.
    for (int start = 0; start < 20000; start += StereoBlock::capacity)
    {
        StereoBlock block;
        block.numFrames = StereoBlock::capacity;
        block.numChannels = c.numChannels;

        for (size_t n = 0; n < (size_t) block.numFrames; ++n)
        {
            const auto t = (float) (start + (int) n);
            // The channels differ in frequency and phase, so state shared or swapped between them
            // would show.
            block.setFrame ((int) n, { { std::sin (0.013f * t), std::sin (0.021f * t + 0.5f) }, 2 });
        }

        const auto in = block;
        paired.process (block, stagerun::steady (c.depth), stagerun::steady (0.4f));

        for (int n = 0; n < block.numFrames; ++n)
        {
            auto own = in.frame (n);
            stagerun::onFrame (own, [&] (StereoBlock& frame) { single.process (frame, stagerun::steady (c.depth), stagerun::steady (0.4f)); });

            // In a mono run only the left channel is compared, although setFrame() put a signal in
            // both.
            for (size_t channel = 0; channel < (size_t) c.numChannels; ++channel)
                ASSERT_EQ (block[channel][(size_t) n], own[channel]) << "sample " << start + n << " channel " << channel;
        }
    }
}

// A depth of 4790 is within 10 of the memory's 4800 samples, less than the length of a run. The
// lambda puts the case names into the test names, so they have to be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P (Smear, SmearRuns,
                          testing::Values (SmearRunCase { "Stereo", 2, 300.0f }, SmearRunCase { "Mono", 1, 300.0f },
                                           SmearRunCase { "StereoReachingPastTheRun", 2, 4790.0f }),
                          [] (const testing::TestParamInfo<SmearRunCase>& param) { return std::string (param.param.name); });
} // namespace
