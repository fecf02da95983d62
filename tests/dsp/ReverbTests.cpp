/*
 * Checks the reverb from outside: its delay lengths, loop gains, decay time, freeze, shimmer
 * octave and dry path, and that splitting the input into runs of different lengths changes no bit.
 * Several tests share a rig that prepares the reverb once and then renders generated input frame
 * by frame, with a coefficient update every 256 frames. The reverb's state carries over between
 * render calls, so a test can excite or settle the tank in one call and measure it in the next.
 * Other tests drive the reverb directly, and they too call prepare first.
 */
#include "StageRuns.h"
#include "dsp/stages/Reverb.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <vector>

namespace
{
constexpr int reverbBlock = 256;

struct ReverbRun
{
    double sampleRate = 48000.0;
    float size = 0.82f;
    float decaySeconds = 2.2f;
    float dampingHz = 8000.0f;
    float mix = 1.0f;
    float shimmerLevel = 0.0f;
};

/** A prepared reverb fed frame by frame, with the block update every `reverbBlock` frames. */
class ReverbRig
{
public:
    explicit ReverbRig (const ReverbRun& runToUse) : run (runToUse) { reverb.prepare (run.sampleRate); }

    /** Renders `frames` frames of `input (n)` into the left input, with a block update at the start
        and every `reverbBlock` frames; keeps the left output and returns left² + right² per frame. */
    std::vector<float> render (int frames, const std::function<float (int)>& input, bool freeze = false)
    {
        std::vector<float> energy ((size_t) frames);
        leftOutput.resize ((size_t) frames);

        // `n` starts at zero in each call. The first frame therefore brings a block update, so a
        // changed `freeze` takes hold at once, and an input that goes on from an earlier call has
        // to add that call's frames itself.
        for (int n = 0; n < frames; ++n)
        {
            if (n % reverbBlock == 0)
                reverb.updateBlockCoefficients (run.size, run.decaySeconds, run.dampingHz, freeze);

            StereoFrame frame { { input (n), 0.0f }, 2 };
            using stagerun::steady;
            stagerun::onFrame (frame, [&] (StereoBlock& block) {
                reverb.process (block, steady (run.size), steady (0.0f), steady (run.mix), steady (1.0f),
                                steady (run.shimmerLevel));
            });
            leftOutput[(size_t) n] = frame[0];
            energy[(size_t) n] = frame[0] * frame[0] + frame[1] * frame[1];
        }

        return energy;
    }

    Reverb reverb;
    ReverbRun run;
    std::vector<float> leftOutput;
};

float silence (int) { return 0.0f; }

// Takes a power, hence the factor 10: a ratio of 0.001 gives -30 dB. The floor turns zero into
// -300 dB instead of minus infinity.
double decibels (double power) { return 10.0 * std::log10 (std::max (power, 1.0e-30)); }

double sumOf (const std::vector<float>& values, size_t from, size_t to)
{
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += values[i];
    return sum;
}

/** T60 from the backward-integrated energy decay, fitted between -5 and -35 dB. */
double measureDecaySeconds (const std::vector<float>& energy, double sampleRate)
{
    std::vector<double> curve (energy.size());
    double tail = 0.0;
    // Each point holds the energy from its frame to the end: energies 4, 2, 1 give 7, 3, 1. The
    // decrement sits in the condition because an unsigned `i >= 0` would never end the loop.
    for (auto i = energy.size(); i-- > 0;)
        curve[i] = (tail += energy[i]);

    const auto total = curve.front();
    double sumT = 0.0, sumD = 0.0, sumTT = 0.0, sumTD = 0.0;
    int count = 0;

    for (size_t i = 0; i < curve.size(); ++i)
    {
        const auto db = decibels (curve[i] / total);
        // The top 5 dB hold the burst and its build-up, and far down the curve bends because the
        // recording ends. A render of 1.5 times the decay target falls by about 90 dB, which keeps
        // that bend well below -35 dB.
        if (db > -5.0 || db < -35.0)
            continue;

        const auto t = (double) i / sampleRate;
        sumT += t;
        sumD += db;
        sumTT += t * t;
        sumTD += t * db;
        ++count;
    }

    // Least-squares slope in dB per second. It needs at least two points inside the window, or it
    // divides zero by zero. A slope of -27.3 dB per second gives about 2.2 s.
    const auto slope = (count * sumTD - sumT * sumD) / (count * sumTT - sumT * sumT);
    return -60.0 / slope;
}

//==============================================================================
struct LengthCase
{
    double sampleRate;
    int leftDiffusers[4];
    int rightDiffusers[4];
    int lines[8];
    int shimmer;
};

void PrintTo (const LengthCase& c, std::ostream* os) { *os << c.sampleRate << "Hz"; }

class ReverbLengths : public testing::TestWithParam<LengthCase>
{};

TEST_P (ReverbLengths, DiffusersLinesAndShimmerScaleWithTheRate)
{
    const auto& c = GetParam();
    Reverb reverb;
    reverb.prepare (c.sampleRate);

    for (int stage = 0; stage < Reverb::numDiffusers; ++stage)
    {
        EXPECT_EQ (reverb.getDiffuserLength (0, stage), c.leftDiffusers[stage]) << "left " << stage;
        EXPECT_EQ (reverb.getDiffuserLength (1, stage), c.rightDiffusers[stage]) << "right " << stage;
    }

    for (int line = 0; line < Reverb::numLines; ++line)
        EXPECT_EQ (reverb.getLineLength (line), c.lines[line]) << "line " << line;

    EXPECT_EQ (reverb.getShimmerLength(), c.shimmer);
}

// The line lengths are not in the plain ratio of the rates: 3503 * 44100 / 48000 is about 3218,
// yet 3223 is expected, so a part of each does not grow with the rate. The shimmer's 2160 scales
// to 1984.5, and 1984 is expected.
INSTANTIATE_TEST_SUITE_P (Rates, ReverbLengths, testing::Values (LengthCase { 44100.0, { 129, 98, 348, 254 }, { 134, 101, 361, 263 }, { 3223, 3594, 4180, 4590, 5027, 5353, 5988, 6676 }, 1984 }, LengthCase { 48000.0, { 141, 107, 379, 277 }, { 146, 110, 393, 287 }, { 3503, 3906, 4544, 4991, 5466, 5821, 6512, 7261 }, 2160 }));

//==============================================================================
TEST (ReverbLoop, GainsFollowTheDecayTargetAndFreezeMakesThemLossless)
{
    Reverb reverb;
    reverb.prepare (48000.0);

    reverb.updateBlockCoefficients (0.82f, 2.2f, 8000.0f, false);
    EXPECT_NEAR (reverb.getLoopGain (0), 0.926, 0.0005);
    // A pass of d seconds has to lose 60 d / T60 dB, a gain of 10^(-3 d / T60). Here d is 2999 *
    // 0.82 / 48000 = 0.0512 s, which gives about 0.851 for 2.2 s.
    EXPECT_NEAR (reverb.getLoopGain (7), std::pow (10.0, -3.0 * 2999.0 * 0.82 / 48000.0 / 2.2), 1.0e-5);

    reverb.updateBlockCoefficients (0.82f, 2.2f, 8000.0f, true);
    for (int line = 0; line < Reverb::numLines; ++line)
        EXPECT_EQ (reverb.getLoopGain (line), 1.0f);

    // The gains have to come back although only the freeze flag differs from the call before.
    reverb.updateBlockCoefficients (0.82f, 2.2f, 8000.0f, false);
    EXPECT_NEAR (reverb.getLoopGain (0), 0.926, 0.0005);
}

struct DecayCase
{
    double sampleRate;
    float size;
    float decaySeconds;
    float dampingHz;
};

void PrintTo (const DecayCase& c, std::ostream* os) { *os << c.sampleRate << "Hz_size" << c.size << "_rt" << c.decaySeconds; }

class ReverbDecay : public testing::TestWithParam<DecayCase>
{};

TEST_P (ReverbDecay, ImpulseEnergyDecaysAtTheTargetRate)
{
    const auto& c = GetParam();
    ReverbRig rig ({ c.sampleRate, c.size, c.decaySeconds, c.dampingHz, 1.0f, 0.0f });
    // An 8 ms burst at 700 Hz, where the damping and the low cut in the loop take least.
    const auto burstLength = (int) (0.008 * c.sampleRate);
    const auto burst = [&] (int n) {
        if (n >= burstLength)
            return 0.0f;

        const auto t = (double) n / c.sampleRate;
        // The squared sine fades the burst in and out, which keeps its energy near 700 Hz; hard
        // edges would spread it to frequencies the loop damps faster. The cast is needed because
        // both returns must deduce the same type.
        return (float) (std::sin (juce::MathConstants<double>::twoPi * 700.0 * t)
                        * std::pow (std::sin (juce::MathConstants<double>::pi * n / burstLength), 2.0));
    };
    const auto energy = rig.render ((int) (c.sampleRate * c.decaySeconds * 1.5), burst);

    const auto measured = measureDecaySeconds (energy, c.sampleRate);
    // Losses in the loop can only shorten the decay, so the target itself is the upper bound: 1.65
    // to 2.2 s for a target of 2.2 s.
    EXPECT_GT (measured, 0.75 * c.decaySeconds);
    EXPECT_LT (measured, 1.0 * c.decaySeconds);
}

INSTANTIATE_TEST_SUITE_P (Targets, ReverbDecay, testing::Values (DecayCase { 48000.0, 0.82f, 2.2f, 8000.0f }, DecayCase { 44100.0, 2.3f, 6.0f, 4800.0f }, DecayCase { 96000.0, 1.5f, 4.0f, 6000.0f }));

//==============================================================================
TEST (ReverbFreeze, HoldsTheTailAndTakesNoNewInput)
{
    constexpr double sr = 48000.0;
    const ReverbRun run { sr, 1.2f, 2.0f, 6000.0f, 1.0f, 0.0f };
    juce::Random random (7);
    const auto noise = [&random] (int) { return random.nextFloat() * 2.0f - 1.0f; };
    const auto half = (int) (sr / 2);

    ReverbRig frozen (run), frozenWithInput (run), decaying (run);
    for (auto* rig : { &frozen, &frozenWithInput, &decaying })
    {
        // The generator is shared, so without a new seed each rig would be excited by different
        // noise and the tails could not be compared.
        random.setSeed (7);
        rig->render (half, noise);
    }

    const auto held = frozen.render (4 * half, silence, true);
    const auto heldWithInput = frozenWithInput.render (4 * half, noise, true);
    const auto decayed = decaying.render (4 * half, silence);

    // Exact for each frame: noise leaking into the frozen tank, or past it to the output, would
    // show up here.
    EXPECT_EQ (held, heldWithInput);

    const auto early = sumOf (held, 0, (size_t) half);
    const auto late = sumOf (held, (size_t) (3 * half), (size_t) (4 * half));
    // Only the loop's low cut and the interpolation of the modulated reads still take energy.
    EXPECT_GT (decibels (late) - decibels (early), -10.0) << "frozen over 1.5 s";
    // With a 2 s target the tail loses about 45 dB in the 1.5 s between the two windows, so a
    // limit of 30 leaves room.
    EXPECT_LT (decibels (sumOf (decayed, (size_t) (3 * half), (size_t) (4 * half))) - decibels (early), -30.0);

    // Thawed, the tail decays at its target rate again from the next block.
    const auto thawed = frozen.render (4 * half, silence);
    EXPECT_LT (decibels (sumOf (thawed, (size_t) (3 * half), (size_t) (4 * half))) - decibels (late), -30.0);
}

//==============================================================================
TEST (ReverbShimmer, FeedsTheTankAnOctaveUp)
{
    // The tone below is tied to this rate: 2160 is the shimmer length at 48 kHz in the table
    // above. It comes out at 444.4 Hz, a period of 108 frames, so another rate needs another
    // length there.
    constexpr double sr = 48000.0;
    // Twenty shimmer windows per cycle of the octave: each window starts in phase, so the octave
    // lands exactly on 2 f rather than half a window rate beside it.
    constexpr float toneHz = 20.0f * (float) sr / 2160.0f;
    constexpr int fftOrder = 14;
    constexpr int fftSize = 1 << fftOrder;
    const auto tone = [] (int n) { return 0.3f * std::sin (juce::MathConstants<float>::twoPi * toneHz * (float) n / (float) sr); };

    const auto spectrumAfterTwoSeconds = [&] (float shimmerLevel) {
        ReverbRig rig ({ sr, 1.0f, 3.0f, 6000.0f, 1.0f, shimmerLevel });
        rig.render ((int) (2 * sr), tone);

        // The offset keeps the sine continuous: two seconds hold 888.9 cycles, so starting again
        // from zero would make it jump. This call also overwrites `leftOutput`, leaving just the
        // settled frames for the spectrum.
        rig.render (fftSize, [&] (int n) { return tone ((int) (2 * sr) + n); });

        std::vector<float> data (2 * fftSize, 0.0f);
        for (size_t n = 0; n < (size_t) fftSize; ++n)
            data[n] = rig.leftOutput[n] * (0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) n / (float) fftSize));

        juce::dsp::FFT (fftOrder).performFrequencyOnlyForwardTransform (data.data());
        data.resize (fftSize / 2);
        return data;
    };

    const auto binOf = [] (float hz) { return (int) std::round (hz * fftSize / sr); };
    // Gives a bin index counted from the start of the spectrum, not from `lowHz`; the bin of
    // `highHz` itself is left out.
    const auto strongestBetween = [&] (const std::vector<float>& spectrum, float lowHz, float highHz) {
        const auto from = spectrum.begin() + binOf (lowHz);
        return (int) (std::max_element (from, spectrum.begin() + binOf (highHz)) - spectrum.begin());
    };

    const auto withShimmer = spectrumAfterTwoSeconds (0.84f);
    const auto without = spectrumAfterTwoSeconds (0.0f);

    // Above the octave the recirculation stacks further octaves.
    EXPECT_NEAR (strongestBetween (withShimmer, 1.4f * toneHz, 2.8f * toneHz), binOf (2.0f * toneHz), 1);

    const auto octave = binOf (2.0f * toneHz);
    EXPECT_GT (withShimmer[(size_t) octave], 100.0f * without[(size_t) octave]);
}

//==============================================================================
struct DryCase
{
    float hz;
    double gain;
};

void PrintTo (const DryCase& c, std::ostream* os) { *os << c.hz << "Hz"; }

class ReverbDryPart : public testing::TestWithParam<DryCase>
{};

TEST_P (ReverbDryPart, AtMixZeroIsTheInputHighPassedAt220Hz)
{
    const auto& c = GetParam();
    constexpr double sr = 48000.0;
    ReverbRig rig ({ sr, 1.0f, 2.0f, 8000.0f, 0.0f, 0.0f });
    const auto sine = [&c] (int n) { return std::sin (juce::MathConstants<float>::twoPi * c.hz * (float) n / (float) sr); };

    rig.render ((int) sr, sine);
    const auto energy = rig.render ((int) sr, [&] (int n) { return sine ((int) sr + n); });

    // A sine of amplitude g has a mean square of g² / 2, so the root of twice the mean gives g
    // back. The second measured holds whole cycles at each tested frequency, and the second before
    // it let the filters settle.
    EXPECT_NEAR (std::sqrt (2.0 * sumOf (energy, 0, energy.size()) / (double) energy.size()), c.gain, 0.003);
}

// The gain of two one-pole high-passes at 220 Hz, 48 kHz.
INSTANTIATE_TEST_SUITE_P (Frequencies, ReverbDryPart, testing::Values (DryCase { 50.0f, 0.0477 }, DryCase { 220.0f, 0.4858 }, DryCase { 2000.0f, 0.9599 }));

//==============================================================================
/** Runs of many frames read the tank before writing it, and the pre-delay writes a few frames before reading
    them; any run gives what frame after frame gives, down to the bit, at a size whose reads sit on the shortest
    delay, at one whose reads sit just past a long tank run's frames and at the largest size, the shimmer on and off, at a short pre-delay and at the longest. */
TEST (ReverbRuns, AnyRunLengthMatchesFrameByFrame)
{
    constexpr int frames = 6000;
    juce::Random random (17);
    std::array<std::vector<float>, 2> input;

    for (auto& channel : input)
        for (int n = 0; n < frames; ++n)
            channel.push_back ((n % 1500 < 200 ? 0.8f : 0.05f) * (random.nextFloat() * 2.0f - 1.0f));

    const auto render = [&] (float size, bool longestPreDelay, auto&& runLength) {
        Reverb reverb;
        reverb.prepare (44100.0);
        const auto preDelay = longestPreDelay ? (float) (reverb.getPreDelayLength() - Reverb::preDelayHeadroom) : 12.5f;
        // Called once, before the first run. Updates inside the loop would fall on different
        // frames for different run lengths and spoil the exact comparison.
        reverb.updateBlockCoefficients (size, 4.0f, 7000.0f, false);
        std::array<std::vector<float>, 2> output;

        // `runLength` has to return at least 1, or the loop would not advance, and at most the
        // block's capacity, which the copy below relies on.
        for (int start = 0; start < frames;)
        {
            StereoBlock block;
            block.numFrames = std::min (runLength (start), frames - start);

            for (size_t c = 0; c < 2; ++c)
                for (size_t n = 0; n < (size_t) block.numFrames; ++n)
                    block[c][n] = input[c][(size_t) start + n];

            // The shimmer sounds for 400 frames, then rests for 400, so that some runs hold both.
            StereoBlock::Lane shimmerLevel {};

            // Counted from the start of the input, not of the run, so the switch at frame 400
            // falls on the same frame however the input is split.
            for (size_t n = 0; n < (size_t) block.numFrames; ++n)
                shimmerLevel[n] = (start + (int) n) / 400 % 2 == 0 ? 0.8f : 0.0f;

            using stagerun::steady;
            reverb.process (block, steady (size), steady (preDelay), steady (0.7f), steady (1.0f), shimmerLevel);

            for (size_t c = 0; c < 2; ++c)
                output[c].insert (output[c].end(), block[c].begin(), block[c].begin() + block.numFrames);

            start += block.numFrames;
        }

        return output;
    };

    // 0.055 keeps the reads just longer than the long tank runs.
    for (const float size : { 0.01f, 0.055f, 2.3f })
        for (const bool longest : { false, true })
        {
            const auto frameByFrame = render (size, longest, [] (int) { return 1; });
            EXPECT_EQ (render (size, longest, [] (int) { return StereoBlock::capacity; }), frameByFrame) << "size " << size << " longest pre-delay " << longest;
            // Uneven runs of 1 to 23 frames: the starts 0, 1, 3, 7, 15 and 31 give lengths 1, 2,
            // 4, 8, 16 and 9, so run borders fall on ever different places.
            EXPECT_EQ (render (size, longest, [] (int start) { return 1 + start % 23; }), frameByFrame) << "size " << size << " longest pre-delay " << longest;
        }
}

} // namespace
