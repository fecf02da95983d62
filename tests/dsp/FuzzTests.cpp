/*
 * Checks the fuzz stage against answers reached another way: the interpolation filter recomputed
 * from its formula, gains taken from JUCE's own magnitude calculation, a plain per-sample model of
 * the whole signal path, and stages fed one frame at a time instead of in runs. A stage is
 * prepared first, then given its drive and low-pass settings, and only then runs blocks, which it
 * changes in place. Quiet sines measure the linear filters; loud input brings in the shapers as
 * well. The stagerun helpers wrap single samples or frames in a block and hold a control steady.
 */
#include "StageRuns.h"
#include "dsp/stages/Fuzz.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr double fuzzTestRate = 48000.0;
constexpr double fuzzPi = 3.141592653589793;

/** The interpolation filter as a plain transcription of its design, for comparison. */
std::array<float, 256> referencePrototype()
{
    std::array<float, 256> h {};
    double sum = 0.0;

    for (int l = 0; l < 256; ++l)
    {
        // The 256 taps have no middle one: the centre, 127.5, falls between taps 127 and 128. So c
        // is never zero and the division below needs no special case.
        const double c = l - 127.5, theta = 2.0 * fuzzPi * l / 255.0;
        const double window = 0.35875 - 0.48829 * std::cos (theta) + 0.14128 * std::cos (2 * theta) - 0.01168 * std::cos (3 * theta);
        // The sinc's edge lies at 1/16 of the filter's own rate, which is 24 kHz at 8 x 48 kHz.
        h[(size_t) l] = (float) (window * std::sin (c * fuzzPi / 8.0) / (c * fuzzPi));
        sum += h[(size_t) l];
    }

    // Scaled to sum to 8, because seven of every eight samples at the raised rate are zeros and
    // the filter has to make up the lost level. Each of the eight phases then sums to about 1.
    for (auto& tap : h)
        tap = (float) (tap * 8.0 / sum);

    return h;
}

float referenceGain (float decibels) { return std::pow (10.0f, decibels / 20.0f); }

/** One channel of the fuzz written the slow, obvious way: histories shifted by copying, std::tanh, sums in
    index order. The oracle for the vectorised stage. */
class ReferenceFuzz
{
public:
    ReferenceFuzz (float x, float bite, float fuzzFilter, float volume)
        : h (referencePrototype()),
          gain (volume)
    {
        using C = juce::dsp::IIR::Coefficients<float>;
        // The ratio x moves three filters at once: at x = 1 the high-pass corner has gone from 30
        // to 70 Hz, the shelf has gained 7 dB per unit of bite and the mids have dropped by 2.5
        // dB. The coefficients are set only here, so a new setting needs a new object.
        a.coefficients = C::makeHighPass (fuzzTestRate, 30.0f + 40.0f * x, 0.71f);
        b.coefficients = C::makeHighShelf (fuzzTestRate, 1900.0f, 0.6f, referenceGain (7.0f * x * bite));
        c.coefficients = C::makePeakFilter (fuzzTestRate, 1100.0f, 0.9f, referenceGain (-2.5f * x));
        e.coefficients = C::makeLowPass (fuzzTestRate, 8000.0f - 7300.0f * fuzzFilter, 0.7f);
        // One-pole coefficient for 120 Hz at the eightfold rate: 1 - exp (-2 pi x 120 / 384000),
        // about 0.00196. With the host rate in its place the corner would end up about eight times
        // too high.
        c120 = (float) (1.0 - std::exp (-2.0 * fuzzPi * 120.0 / (8.0 * fuzzTestRate)));
    }

    float process (float u, float drive)
    {
        // Drive below 1 counts as 1, both in the shaper and in the level compensation further
        // down.
        const float g = std::max (1.0f, drive);
        const float d = b.processSample (a.processSample (u));
        // Adds 0.7 of what lies above a one-pole low-pass. The state must be read before the next
        // line updates it: afterwards the difference would be only 0.6 of its size.
        const float v = d + 0.7f * (d - emphasis);
        emphasis += 0.4f * (d - emphasis);

        // The newest sample sits at index 0. Source and target overlap, so this has to be memmove
        // and not memcpy.
        std::memmove (input.data() + 1, input.data(), 31 * sizeof (float));
        input[0] = v;

        // Makes eight samples from each input sample. Phase p uses taps p, p + 8 and so on up to p
        // + 248, the only ones that would meet an input if seven zeros stood between neighbouring
        // samples.
        for (int p = 0; p < 8; ++p)
        {
            float y = 0.0f;

            for (int k = 0; k < 32; ++k)
                y += h[(size_t) (p + 8 * k)] * input[(size_t) k];

            // The squared term makes the curve lopsided, which adds a slow offset to the signal.
            // Subtracting the 120 Hz low-pass takes that offset out before the second tanh.
            const float shaped = std::tanh ((y + 0.06f * y * y) * g);
            lowPass += c120 * (shaped - lowPass);
            const float j = std::tanh (1.9f * (shaped - lowPass));

            std::memmove (output.data() + 1, output.data(), 255 * sizeof (float));
            output[0] = 0.9f * j;
        }

        // The way back down is filtered once per input sample, after all eight new values are in
        // the history. The taps sum to 8, so 0.125 brings the passband back to unity.
        float z = 0.0f;

        for (int k = 0; k < 256; ++k)
            z += h[(size_t) k] * output[(size_t) k];

        z *= 0.125f;
        // The gain that the two tanh curves and the 0.9 give a steady 0.35, leaving out the
        // squared term and the 120 Hz filter. It is about 1.45 at g = 1 and nears 2.46 as g grows;
        // dividing by it evens out the level over the drive range.
        const float n = std::tanh (1.9f * std::tanh (0.35f * g)) * 0.9f / 0.35f;
        z = z / std::max (1.0f, n);
        return e.processSample (c.processSample (z)) * gain;
    }

private:
    std::array<float, 256> h;
    juce::dsp::IIR::Filter<float> a, b, c, e;
    float c120 = 0.0f, gain = 1.0f, emphasis = 0.0f, lowPass = 0.0f;
    std::array<float, 32> input {};
    std::array<float, 256> output {};
};

struct FuzzSetting
{
    float x = 0.0f, bite = 0.0f, fuzzFilter = 0.0f;
};

/** Gain of the fuzz for a quiet sine at unit drive, where the shapers are linear. */
double smallSignalGain (FuzzSetting setting, double hertz)
{
    Fuzz fuzz;
    fuzz.prepare (fuzzTestRate);
    fuzz.updateDriveFilters (setting.x, setting.bite);
    fuzz.updateLowPass (setting.fuzzFilter);
    constexpr double amplitude = 1.0e-3;
    // One second is thrown away first, so the filters' starting transients don't count.
    const int settle = (int) fuzzTestRate;
    // The window is rounded to a whole number of cycles, about half a second, so that the sum
    // doesn't depend on where it starts. At 35.33 Hz that is 18 cycles, or 24453 samples.
    const int window = (int) std::round (std::round (0.5 * hertz) * fuzzTestRate / hertz);
    std::complex<double> sum;

    for (int n = 0; n < settle + window; ++n)
    {
        const double phase = 2.0 * fuzzPi * hertz * n / fuzzTestRate;
        const float y = stagerun::onSample ((float) (amplitude * std::sin (phase)), [&] (StereoBlock& block) { fuzz.process (block, stagerun::steady (1.0f)); });

        if (n >= settle)
            sum += (double) y * std::polar (1.0, -phase);
    }

    // Only the size of the sum is used, so the stage's delay, which turns its phase, has no
    // effect. The factor 2 / window turns the sum into a peak amplitude.
    return 2.0 * std::abs (sum) / window / amplitude;
}

double decibels (double gain) { return 20.0 * std::log10 (gain); }

TEST (FuzzPrototype, IsTheWindowedSincSummingToEight)
{
    Fuzz fuzz;
    fuzz.prepare (fuzzTestRate);
    const auto& h = fuzz.getPrototype();
    const auto expected = referencePrototype();
    double sum = 0.0;

    for (size_t l = 0; l < h.size(); ++l)
    {
        EXPECT_NEAR (h[l], expected[l], 1.0e-7f) << "tap " << l;
        // Mirrored taps give the filter the same delay at every frequency.
        EXPECT_NEAR (h[l], h[255 - l], 1.0e-7f) << "tap " << l;
        sum += h[l];
    }

    EXPECT_NEAR (sum, 8.0, 1.0e-5);
}

/** Magnitude of the interpolation filter at a frequency in hertz of the eightfold rate. */
double prototypeGain (const std::array<float, 256>& h, double hertz)
{
    // At 0 Hz each term is the tap itself, so the result is the tap sum, 8.
    std::complex<double> sum;

    for (size_t l = 0; l < h.size(); ++l)
        sum += (double) h[l] * std::polar (1.0, -2.0 * fuzzPi * hertz * (double) l / (8.0 * fuzzTestRate));

    return std::abs (sum);
}

TEST (FuzzPrototype, PassesTheAudioBandAndRejectsItsImages)
{
    Fuzz fuzz;
    fuzz.prepare (fuzzTestRate);
    const auto& h = fuzz.getPrototype();

    // Zero-stuffing needs a passband gain of 8.
    for (double hertz : { 0.0, 100.0, 1000.0, 10000.0 })
        EXPECT_NEAR (decibels (prototypeGain (h, hertz) / 8.0), 0.0, 0.01) << hertz << " Hz";

    // 24 kHz is the edge of the sinc, where the gain is down to a half: 20 log10 (0.5) = -6.02 dB.
    EXPECT_NEAR (decibels (prototypeGain (h, 24000.0) / 8.0), -6.02, 0.1);

    // The images of a 1 kHz tone at 47, 49, 95 and 97 kHz, and everything above 30 kHz.
    for (double hertz : { 30000.0, 47000.0, 49000.0, 95000.0, 97000.0, 191000.0 })
        EXPECT_LT (decibels (prototypeGain (h, hertz) / 8.0), -90.0) << hertz << " Hz";
}

/** A magnitude of a second-order filter made from the given factory, for the expected values. */
double filterGain (const juce::dsp::IIR::Coefficients<float>::Ptr& c, double hertz)
{
    return c->getMagnitudeForFrequency (hertz, fuzzTestRate);
}

struct FuzzCornerCase
{
    const char* name;
    FuzzSetting measured, reference;
    double hertz;
    double expectedDb;
};

// GoogleTest finds this overload by argument lookup and prints a failing case by its name instead
// of its raw bytes.
void PrintTo (const FuzzCornerCase& c, std::ostream* os) { *os << c.name; }

using FuzzC = juce::dsp::IIR::Coefficients<float>;

// Each case differs from its reference in one filter, so the gain ratio at the frequency is that filter's.
double peakGainDb (float cutDb, double hertz)
{
    return decibels (filterGain (FuzzC::makePeakFilter (fuzzTestRate, 1100.0f, 0.9f, referenceGain (cutDb)), hertz));
}

double shelfGainDb (float shelfDb, double hertz)
{
    return decibels (filterGain (FuzzC::makeHighShelf (fuzzTestRate, 1900.0f, 0.6f, referenceGain (shelfDb)), hertz));
}

double highPassGainDb (float corner, double hertz)
{
    return decibels (filterGain (FuzzC::makeHighPass (fuzzTestRate, corner, 0.71f), hertz));
}

/** A second-order high-pass or low-pass has the gain Q at its corner. */
double cornerOverReferenceDb (double q, const FuzzC::Ptr& reference, double hertz)
{
    // For q = 0.71 the corner gain is -2.97 dB. The reference setting isn't at 0 dB there either,
    // so its own gain is taken off.
    return decibels (q) - decibels (filterGain (reference, hertz));
}

constexpr float leastDriveRatio = 4.0f / 30.0f;
const double leastDriveCornerHz = 30.0 + 40.0 * leastDriveRatio;

// A change of x moves the high-pass and the mid cut together, so the cases that compare with x = 0
// add up both terms. The shelf cases keep x the same on both sides and change only the bite. At
// its corner a shelf has half its gain in dB, hence 3.5 for a 7 dB shelf.
const FuzzCornerCase fuzzCornerCases[] = {
    { "PreHighPassAt70HzAtFullDrive", { 1.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f }, 70.0, cornerOverReferenceDb (0.71, FuzzC::makeHighPass (fuzzTestRate, 30.0f, 0.71f), 70.0) + peakGainDb (-2.5f, 70.0) },
    { "PreHighPassAt35HzAtLeastDrive", { leastDriveRatio, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f }, leastDriveCornerHz, cornerOverReferenceDb (0.71, FuzzC::makeHighPass (fuzzTestRate, 30.0f, 0.71f), leastDriveCornerHz) + peakGainDb (-2.5f * leastDriveRatio, leastDriveCornerHz) },
    { "MidCutOf2.5dBAt1100Hz", { 1.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f }, 1100.0, -2.5 + highPassGainDb (70.0f, 1100.0) - highPassGainDb (30.0f, 1100.0) },
    { "MidCutBesideItsCentre", { 1.0f, 0.0f, 0.0f }, { 0.0f, 0.0f, 0.0f }, 500.0, peakGainDb (-2.5f, 500.0) + highPassGainDb (70.0f, 500.0) - highPassGainDb (30.0f, 500.0) },
    { "ShelfMidpointAt1900Hz", { 1.0f, 1.0f, 0.0f }, { 1.0f, 0.0f, 0.0f }, 1900.0, 3.5 },
    { "ShelfOf7dBTimesBite", { 1.0f, 2.0f, 0.0f }, { 1.0f, 0.0f, 0.0f }, 14000.0, shelfGainDb (14.0f, 14000.0) },
    { "ShelfOf0.93dBAtLeastDrive", { leastDriveRatio, 1.0f, 0.0f }, { leastDriveRatio, 0.0f, 0.0f }, 14000.0, shelfGainDb (7.0f * leastDriveRatio, 14000.0) },
    { "LowPassAt700HzWithFilterFull", { 0.0f, 0.0f, 1.0f }, { 0.0f, 0.0f, 0.0f }, 700.0, cornerOverReferenceDb (0.7, FuzzC::makeLowPass (fuzzTestRate, 8000.0f, 0.7f), 700.0) },
    { "LowPassAt4350HzWithFilterHalf", { 0.0f, 0.0f, 0.5f }, { 0.0f, 0.0f, 0.0f }, 4350.0, cornerOverReferenceDb (0.7, FuzzC::makeLowPass (fuzzTestRate, 8000.0f, 0.7f), 4350.0) },
};

class FuzzCorners : public testing::TestWithParam<FuzzCornerCase>
{};

TEST_P (FuzzCorners, GainRatioMatches)
{
    const auto& c = GetParam();
    const double ratioDb = decibels (smallSignalGain (c.measured, c.hertz) / smallSignalGain (c.reference, c.hertz));
    EXPECT_NEAR (ratioDb, c.expectedDb, 0.03);
}

INSTANTIATE_TEST_SUITE_P (Fuzz, FuzzCorners, testing::ValuesIn (fuzzCornerCases));

struct FuzzThresholdCase
{
    const char* name;
    float x, bite, fuzzFilter;
    bool remakesDriveFilters, remakesLowPass;
};

void PrintTo (const FuzzThresholdCase& c, std::ostream* os) { *os << c.name; }

class FuzzThresholds : public testing::TestWithParam<FuzzThresholdCase>
{};

TEST_P (FuzzThresholds, FiltersAreRemadeOnlyPastTheirThresholds)
{
    const auto& c = GetParam();
    Fuzz fuzz;
    fuzz.prepare (fuzzTestRate);
    // These first calls set the values that the later moves are measured from. Both must report a
    // remake, or the comparisons below would start from an unknown point.
    ASSERT_TRUE (fuzz.updateDriveFilters (0.5f, 1.0f));
    ASSERT_TRUE (fuzz.updateLowPass (0.5f));

    EXPECT_EQ (fuzz.updateDriveFilters (c.x, c.bite), c.remakesDriveFilters);
    EXPECT_EQ (fuzz.updateLowPass (c.fuzzFilter), c.remakesLowPass);
}

// The cases bracket the thresholds: drive and bite may move by 0.015 without a remake but not by
// 0.03, the low-pass setting by 0.009 but not by 0.02.
INSTANTIATE_TEST_SUITE_P (Fuzz, FuzzThresholds, testing::Values (FuzzThresholdCase { "Unchanged", 0.5f, 1.0f, 0.5f, false, false }, FuzzThresholdCase { "SmallMoves", 0.515f, 1.015f, 0.509f, false, false }, FuzzThresholdCase { "DriveMoved", 0.53f, 1.0f, 0.5f, true, false }, FuzzThresholdCase { "BiteMoved", 0.5f, 0.97f, 0.5f, true, false }, FuzzThresholdCase { "FilterMoved", 0.5f, 1.0f, 0.52f, false, true }));

TEST (Fuzz, FirstUpdateAfterPrepareRemakesEverything)
{
    Fuzz fuzz;
    fuzz.prepare (fuzzTestRate);
    EXPECT_TRUE (fuzz.updateDriveFilters (0.0f, 0.0f));
    EXPECT_TRUE (fuzz.updateLowPass (0.0f));

    // The same zeros are sent again after a second prepare. Without the reset they would count as
    // unchanged, and the filters would keep coefficients made before it.
    fuzz.prepare (fuzzTestRate);
    EXPECT_TRUE (fuzz.updateDriveFilters (0.0f, 0.0f));
    EXPECT_TRUE (fuzz.updateLowPass (0.0f));
}

struct FuzzOracleCase
{
    const char* name;
    float driveFrom, driveTo, bite, fuzzFilter, volume, level;
};

void PrintTo (const FuzzOracleCase& c, std::ostream* os) { *os << c.name; }

class FuzzOracle : public testing::TestWithParam<FuzzOracleCase>
{};

TEST_P (FuzzOracle, MatchesThePlainTranscription)
{
    const auto& c = GetParam();
    // The filters are made once, from the drive at the start of the run. In the ramp case only the
    // shaper's drive moves, in the stage and in the model alike.
    const float x = Fuzz::driveRatio (c.driveFrom);
    Fuzz fuzz;
    fuzz.prepare (fuzzTestRate);
    fuzz.updateDriveFilters (x, c.bite);
    fuzz.updateLowPass (c.fuzzFilter);
    fuzz.setVolume (c.volume);
    // One model per channel, since each holds its own filter states and histories.
    std::array<ReferenceFuzz, 2> reference { ReferenceFuzz (x, c.bite, c.fuzzFilter, c.volume),
                                             ReferenceFuzz (x, c.bite, c.fuzzFilter, c.volume) };
    // A fixed seed gives the same noise on every run, so a failure can be repeated.
    juce::Random random (7);
    constexpr int length = 6000;
    float largestError = 0.0f, largestOutput = 0.0f;

    for (int n = 0; n < length; ++n)
    {
        // A plucked, decaying chord with some noise; the drive ramps across the run.
        const float envelope = std::exp (-3.0f * (float) (n % 3000) / 3000.0f);
        const float drive = c.driveFrom + (c.driveTo - c.driveFrom) * (float) n / length;

        StereoFrame frame { {}, 2 };

        for (size_t channel = 0; channel < 2; ++channel)
        {
            const double t = n / fuzzTestRate;
            // The channels play 110 and 113 Hz, so swapped or mixed sides would show up as an
            // error.
            frame[channel] = c.level * envelope * (float) (0.6 * std::sin (2 * fuzzPi * (110.0 + 3 * (double) channel) * t) + 0.3 * std::sin (2 * fuzzPi * 659.0 * t))
                             + 0.02f * c.level * (random.nextFloat() - 0.5f);
        }

        // The stage overwrites the frame, so the model's input is copied first.
        const auto in = frame;
        stagerun::onFrame (frame, [&] (StereoBlock& block) { fuzz.process (block, stagerun::steady (drive)); });

        for (size_t channel = 0; channel < 2; ++channel)
        {
            const float expected = reference[channel].process (in[channel], drive);
            largestError = std::max (largestError, std::abs (frame[channel] - expected));
            largestOutput = std::max (largestOutput, std::abs (expected));
        }
    }

    // Guards against a pass on near silence. The error limit below grows with the peak output but
    // is never tighter than 1e-5.
    EXPECT_GT (largestOutput, 1.0e-3f);
    EXPECT_LT (largestError, 1.0e-5f * std::max (1.0f, largestOutput));
}

INSTANTIATE_TEST_SUITE_P (Fuzz, FuzzOracle, testing::Values (FuzzOracleCase { "LeastDriveQuiet", 5.0f, 5.0f, 1.0f, 0.5f, 1.0f, 0.05f }, FuzzOracleCase { "FullDriveLoud", 96.0f, 96.0f, 2.0f, 1.0f, 3.98f, 1.0f }, FuzzOracleCase { "DriveRamp", 20.0f, 60.0f, 0.5f, 0.0f, 0.251f, 0.5f }, FuzzOracleCase { "BelowUnitDrive", 0.5f, 0.5f, 1.0f, 0.3f, 1.0f, 0.8f }));

} // namespace

namespace
{
class FuzzLowRates : public testing::TestWithParam<double>
{};

// At low host rates the 8 kHz end of the output low-pass lies above Nyquist; the stage must stay stable.
TEST_P (FuzzLowRates, StaysBoundedAtEveryFilterSetting)
{
    // A new stage for each setting, so no state carries over from the one before.
    for (float fuzzFilter : { 0.0f, 0.5f, 1.0f })
    {
        Fuzz fuzz;
        fuzz.prepare (GetParam());
        fuzz.updateDriveFilters (1.0f, 2.0f);
        fuzz.updateLowPass (fuzzFilter);
        float largest = 0.0f;

        // One second of a sine at the given rate, with a drive of 96 and the bite at 2.
        for (int n = 0; n < (int) GetParam(); ++n)
            largest = std::max (largest, std::abs (stagerun::onSample (std::sin (0.05f * (float) n), [&] (StereoBlock& block) { fuzz.process (block, stagerun::steady (96.0f)); })));

        EXPECT_LT (largest, 4.0f) << "fuzz filter " << fuzzFilter;
    }
}

// Half of these rates is 4000, 5512.5 and 8000 Hz. The cast drops the decimals, since a test name
// can't hold a point: 8000.0 becomes 8000Hz.
INSTANTIATE_TEST_SUITE_P (Fuzz, FuzzLowRates, testing::Values (8000.0, 11025.0, 16000.0),
                          [] (const testing::TestParamInfo<double>& rate) { return std::to_string ((int) rate.param) + "Hz"; });
} // namespace

namespace
{
struct FuzzRunCase
{
    const char* name;
    int numChannels;
    std::vector<int> lengths; // taken in turn, over and over
};

void PrintTo (const FuzzRunCase& c, std::ostream* os) { *os << c.name; }

class FuzzRuns : public testing::TestWithParam<FuzzRunCase>
{};

// Runs of any length carry the histories and the low-pass state across their ends exactly as single frames
// of each channel on its own do, with the drive ramping frame by frame; a mono run leaves the other side as it was.
TEST_P (FuzzRuns, MatchSingleFramesExactly)
{
    const auto& c = GetParam();
    Fuzz runFuzz;
    std::array<Fuzz, 2> frameFuzz; // one for each channel, each taking its channel as mono frames

    for (auto* fuzz : { &runFuzz, &frameFuzz[0], &frameFuzz[1] })
    {
        fuzz->prepare (fuzzTestRate);
        fuzz->updateDriveFilters (0.7f, 1.3f);
        fuzz->updateLowPass (0.4f);
        fuzz->setVolume (1.5f);
    }

    // Counts frames over all runs, so the sines and the drive ramp carry on smoothly from one run
    // to the next.
    int n = 0;

    for (int repeat = 0; repeat < 40; ++repeat)
        for (const int length : c.lengths)
        {
            StereoBlock run;
            run.numFrames = length;
            run.numChannels = c.numChannels;
            StereoBlock::Lane drive {};

            for (size_t f = 0; f < (size_t) length; ++f, ++n)
            {
                drive[f] = 20.0f + 0.02f * (float) n;
                run[0][f] = 0.6f * std::sin (0.031f * (float) n);
                run[1][f] = 0.4f * std::sin (0.047f * (float) n + 1.0f);
            }

            // Copied before either side is processed. In mono only channel 0 is replaced below, so
            // channel 1 keeps its input and serves as the check that the stage left it alone.
            auto expected = run;

            for (size_t f = 0; f < (size_t) length; ++f)
                for (size_t channel = 0; channel < (size_t) c.numChannels; ++channel)
                    expected[channel][f] = stagerun::onSample (expected[channel][f], [&] (StereoBlock& block) {
                        frameFuzz[channel].process (block, stagerun::steady (drive[f]));
                    });

            runFuzz.process (run, drive);

            // Both channels are compared, even in mono. By now n has moved past the run, so n -
            // length + f is the frame's place in the whole signal.
            for (size_t f = 0; f < (size_t) length; ++f)
                for (size_t channel = 0; channel < 2; ++channel)
                    ASSERT_EQ (run[channel][f], expected[channel][f]) << "frame " << n - length + (int) f << " channel " << channel;
        }
}

// Each length must lie between 1 and the block's capacity. The odd ones make runs end at changing
// places in the histories.
INSTANTIATE_TEST_SUITE_P (Fuzz, FuzzRuns, testing::Values (FuzzRunCase { "StereoFullRuns", 2, { StereoBlock::capacity } }, FuzzRunCase { "StereoMixedRuns", 2, { 1, 7, StereoBlock::capacity, 17, 2 } }, FuzzRunCase { "MonoMixedRuns", 1, { 5, StereoBlock::capacity, 1, 30 } }));
} // namespace
