/*
 * Checks the amplifier cabinet's impulse response, convolution and tone shelves against plainly
 * written references. Expected responses come from a filter recipe or a resampled recording, faded
 * and normalised by finishResponse; the convolution is held against a direct sum, and shelf gains
 * are measured with a sine. Tests that drive the cabinet directly set a recording first, if there
 * is one, then call prepare and rebuildCabinet, and only then set the shelves and process. The
 * rest covers allocations, the chain's preparation, low sampling rates, and stereo runs against
 * single channels.
 */
#include "StageRuns.h"
#include "core/Parameters.h"
#include "dsp/SignalChain.h"
#include "dsp/stages/AmpCabinet.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <functional>
#include <limits>

namespace
{
constexpr double cabinetTestRate = 48000.0;
constexpr double cabinetPi = 3.141592653589793;

/** A recognisable decaying response. */
std::vector<float> fileSamples (int length, double phaseStep = 0.37)
{
    std::vector<float> s ((size_t) length);

    // The cosine does not decay, so even the last taps of a long recording carry signal and a
    // wrong cut or fade there shows in a comparison.
    for (int n = 0; n < length; ++n)
        s[(size_t) n] = (float) (0.8 * std::sin (phaseStep * n) * std::exp (-n / 400.0) + 0.1 * std::cos (1.3 * n));

    return s;
}

/** Largest magnitude over frequency, from a long transform in double precision. */
double peakMagnitude (const std::vector<float>& ir)
{
    // The longest response expected here has 1024 taps, so 4096 frequencies sample its spectrum
    // four times as finely as its length requires, and the largest bin lies close to the true
    // peak.
    constexpr int bins = 4096;
    double peak = 0.0;

    // The taps are real, so the upper half of the spectrum mirrors the lower and bins 0 to 2048
    // are enough.
    for (int bin = 0; bin <= bins / 2; ++bin)
    {
        std::complex<double> sum;

        for (size_t n = 0; n < ir.size(); ++n)
            sum += (double) ir[n] * std::polar (1.0, -2.0 * cabinetPi * bin * (double) n / bins);

        peak = std::max (peak, std::abs (sum));
    }

    return peak;
}

/** The fade-out and normalisation every response gets, applied to raw taps. */
std::vector<float> finishResponse (std::vector<float> taps)
{
    const int n = (int) taps.size();
    // The fade takes a sixth of the taps, rounded down: 106 of 640, starting at tap 534. It is at
    // least one tap long, and since its first factor is 1, a response of a single tap passes
    // through it unchanged.
    const int fade = std::max (1, n / 6);

    for (int j = 0; j < fade; ++j)
        taps[(size_t) (n - fade + j)] *= (float) (0.5 * (1.0 + std::cos (cabinetPi * j / fade)));

    // Measured after the fade, because fading alters the spectrum; dividing by a peak taken
    // earlier would leave the largest gain off 1.
    const double peak = peakMagnitude (taps);

    for (auto& tap : taps)
        tap = (float) (tap / peak);

    return taps;
}

/** The speaker recipe before fade and normalisation, written out plainly. */
std::vector<float> recipeTaps (double rate, float voicing)
{
    using C = juce::dsp::IIR::Coefficients<float>;
    const float c = juce::jlimit (0.5f, 3.0f, voicing);
    // Keeps the low-pass corners below Nyquist. At 8 kHz the cap is 3600 Hz and replaces the 4715
    // Hz that a voicing of 1.15 asks for.
    const auto cap = (float) (0.45 * rate);
    auto gain = [] (float db) { return std::pow (10.0f, db / 20.0f); };
    std::array<juce::dsp::IIR::Filter<float>, 5> filters;
    filters[0].coefficients = C::makeLowPass (rate, std::min (cap, 4100.0f * c), 1.7f);
    filters[1].coefficients = C::makePeakFilter (rate, 1150.0f, 1.3f, gain (2.5f));
    filters[2].coefficients = C::makePeakFilter (rate, 2700.0f, 1.0f, gain (3.0f));
    filters[3].coefficients = C::makeLowShelf (rate, 170.0f, 0.8f, gain (2.5f));
    filters[4].coefficients = C::makeLowPass (rate, std::min (cap, 5600.0f * c), 0.7f);

    std::vector<float> ir (640);

    for (size_t n = 0; n < ir.size(); ++n)
    {
        // A single 1 followed by zeros goes through the five filters in turn, so what comes out is
        // their combined impulse response.
        float x = n == 0 ? 1.0f : 0.0f;

        for (auto& f : filters)
            x = f.processSample (x);

        ir[n] = x;
    }

    // The delay is 0.18 ms cut to whole samples, 8 at 48 kHz and 7 at 44.1 kHz, and at least one
    // so that a tap is not added to itself.
    const int d = std::max (1, (int) (rate * 0.00018));

    // Goes from the last tap down, so that the tap d places back is still the original. Going up
    // would add echoes of echoes in place of one reflection at 0.32.
    for (int n = 639; n >= d; --n)
        ir[(size_t) n] += 0.32f * ir[(size_t) (n - d)];

    return ir;
}

std::vector<float> recipeResponse (double rate, float voicing) { return finishResponse (recipeTaps (rate, voicing)); }

// The default recording is empty, which leaves the synthesised speaker. The response is returned
// by value because the cabinet that owns it ends here.
std::vector<float> builtResponse (double rate, float voicing, CabinetRecording recording = {})
{
    AmpCabinet cabinet;
    cabinet.setRecording (std::move (recording));
    cabinet.prepare (rate);
    cabinet.rebuildCabinet (voicing);
    return cabinet.getImpulseResponse();
}

// The tolerance follows the largest expected tap, so it means the same for loud and quiet
// responses. The sizes are asserted first because the loop indexes both vectors.
void expectResponsesEqual (const std::vector<float>& actual, const std::vector<float>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    float largest = 0.0f;

    for (auto tap : expected)
        largest = std::max (largest, std::abs (tap));

    for (size_t n = 0; n < actual.size(); ++n)
        ASSERT_NEAR (actual[n], expected[n], 2.0e-5f * largest) << "tap " << n;
}

struct RecipeCase
{
    double rate;
    float voicing;
};

void PrintTo (const RecipeCase& c, std::ostream* os) { *os << c.rate << "Hz voicing " << c.voicing; }

class CabinetRecipe : public testing::TestWithParam<RecipeCase>
{};

TEST_P (CabinetRecipe, WithoutARecordingIsTheFadedNormalisedSpeaker)
{
    const auto ir = builtResponse (GetParam().rate, GetParam().voicing);

    ASSERT_EQ (ir.size(), 640u);
    EXPECT_NEAR (peakMagnitude (ir), 1.0, 1.0e-4);
    expectResponsesEqual (ir, recipeResponse (GetParam().rate, GetParam().voicing));
}

// The last two cases reach the recipe's limits: at 8 kHz both low-pass corners would pass the cap,
// and a voicing of 9 counts as 3.
INSTANTIATE_TEST_SUITE_P (Cabinet, CabinetRecipe, testing::Values (RecipeCase { 48000.0, 1.15f }, RecipeCase { 48000.0, 1.0f }, RecipeCase { 44100.0, 1.15f }, RecipeCase { 96000.0, 1.15f }, RecipeCase { 8000.0, 1.15f }, RecipeCase { 48000.0, 9.0f }));

TEST (Cabinet, FadeCoversTheLastSixthOfTheSpeaker)
{
    const auto ir = builtResponse (cabinetTestRate, 1.15f);
    const auto unfaded = recipeTaps (cabinetTestRate, 1.15f);
    ASSERT_EQ (ir.size(), 640u);

    // Up to tap 533 the normalisation alone scales the taps; the last 106 follow a half cosine down.
    const double scale = ir[100] / unfaded[100];
    // Dividing by the unfaded tap and by the scale leaves the fade factor alone. Tap 100 lies well
    // before the fade, so its ratio is the normalisation and nothing else.
    auto fadeAt = [&] (int n) { return ir[(size_t) n] / unfaded[(size_t) n] / scale; };

    for (int n : { 0, 300, 533 })
        EXPECT_NEAR (fadeAt (n), 1.0, 1.0e-4) << "tap " << n;

    // One tap into the fade, its middle, where the factor is 0.5, and the very last tap, 639.
    for (int j : { 1, 53, 105 })
        EXPECT_NEAR (fadeAt (534 + j), 0.5 * (1.0 + std::cos (cabinetPi * j / 106.0)), 1.0e-4) << "tap " << 534 + j;
}

TEST (Cabinet, VoicingChangesTheSpeaker)
{
    EXPECT_NE (builtResponse (cabinetTestRate, 1.0f), builtResponse (cabinetTestRate, 1.15f));
}

struct RecordingCase
{
    const char* name;
    double recordingRate;
    int length;
    // The length times 48000 over the recording's rate, rounded down and limited to 1024. For
    // example, 900 samples at 44.1 kHz span 979.6 taps and give 979, while 2000 would give 2176
    // and are cut.
    int expectedTaps;
};

void PrintTo (const RecordingCase& c, std::ostream* os) { *os << c.name; }

class CabinetRecordingTaps : public testing::TestWithParam<RecordingCase>
{};

TEST_P (CabinetRecordingTaps, ComeFromTheRecordingAtTheHostRate)
{
    const auto& c = GetParam();
    const auto samples = fileSamples (c.length);
    const auto ir = builtResponse (cabinetTestRate, 1.15f, { samples, c.recordingRate });
    ASSERT_EQ ((int) ir.size(), c.expectedTaps);

    const double ratio = c.recordingRate / cabinetTestRate;
    std::vector<float> taps ((size_t) c.expectedTaps);

    for (int i = 0; i < c.expectedTaps; ++i)
    {
        // Tap i lies at i * ratio in the recording and is interpolated linearly between its two
        // neighbours. At 24 kHz the ratio is 0.5, so tap 199 lies at 99.5, half way between the
        // last sample and the zero assumed after it.
        const double position = i * ratio;
        const auto j = (size_t) position;
        const double f = position - (double) j;
        const double next = j + 1 < samples.size() ? samples[j + 1] : 0.0;
        taps[(size_t) i] = (float) ((1.0 - f) * samples[j] + f * next);
    }

    expectResponsesEqual (ir, finishResponse (taps));
    EXPECT_NEAR (peakMagnitude (ir), 1.0, 1.0e-4);
}

INSTANTIATE_TEST_SUITE_P (Cabinet, CabinetRecordingTaps, testing::Values (RecordingCase { "At44k1StretchedTo1024Taps", 44100.0, 2000, 1024 }, RecordingCase { "At96kEverySecondSample", 96000.0, 1000, 500 }, RecordingCase { "AtHostRateShort", 48000.0, 300, 300 }, RecordingCase { "AtHostRateCutTo1024", 48000.0, 5000, 1024 }, RecordingCase { "At44k1Short", 44100.0, 900, 979 }, RecordingCase { "At24kLastTapBlendsWithSilence", 24000.0, 100, 200 }, RecordingCase { "SingleSample", 48000.0, 1, 1 }));

// A reader decodes no more than the cabinet uses: cut there, every recording gives the taps of the whole.
TEST (Cabinet, RecordingCutWhereItsUseEndsGivesTheSameTaps)
{
    for (const double recordingRate : { 8000.0, 44100.0, 48000.0, 48000.5, 96000.0, 768000.0 })
        for (const double hostRate : { 4000.0, 44100.0, 48000.0, 192000.0 })
        {
            // A count that is too small would lose taps or blend the last one with silence, and
            // the exact comparison below would show it. At 48000.5 Hz against 48000, tap 1023 lies
            // at about 1023.01, so it needs one sample more than the number of taps.
            const auto used = AmpCabinet::recordingSamplesUsed (recordingRate, hostRate);
            auto whole = fileSamples ((int) used + 500);
            const std::vector<float> cut (whole.begin(), whole.begin() + (long) used);

            EXPECT_EQ (builtResponse (hostRate, 1.15f, { cut, recordingRate }), builtResponse (hostRate, 1.15f, { whole, recordingRate }))
                << recordingRate << " Hz at " << hostRate << " Hz";
        }
}

std::vector<float> samplesWith (float bad, int at)
{
    auto s = fileSamples (800);
    s[(size_t) at] = bad;
    return s;
}

struct UnusableRecordingCase
{
    const char* name;
    CabinetRecording recording;
};

void PrintTo (const UnusableRecordingCase& c, std::ostream* os) { *os << c.name; }

class CabinetUnusableRecording : public testing::TestWithParam<UnusableRecordingCase>
{};

TEST_P (CabinetUnusableRecording, FallsBackToTheSpeaker)
{
    // Comparing with the response built without a recording shows that the fallback is the
    // ordinary speaker and not merely something finite.
    EXPECT_EQ (builtResponse (cabinetTestRate, 1.15f, GetParam().recording), builtResponse (cabinetTestRate, 1.15f));
}

constexpr auto infinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P (Cabinet, CabinetUnusableRecording, testing::Values (UnusableRecordingCase { "Empty", {} }, UnusableRecordingCase { "NotANumber", { samplesWith (std::numeric_limits<float>::quiet_NaN(), 400), 48000.0 } }, UnusableRecordingCase { "InfinityInTheLastTap", { samplesWith (infinity, 799), 48000.0 } }, UnusableRecordingCase { "InfinityBesideAResampledTap", { samplesWith (-infinity, 401), 96000.0 } }, UnusableRecordingCase { "TooShortAfterResampling", { { 0.5f }, 96000.0 } }, UnusableRecordingCase { "Silent", { std::vector<float> (1024, 0.0f), 48000.0 } }, UnusableRecordingCase { "DenormalOnly", { std::vector<float> (1024, 1.0e-40f), 48000.0 } }, UnusableRecordingCase { "SummingPastTheFloatRange", { std::vector<float> (1024, 3.4e38f), 48000.0 } }, UnusableRecordingCase { "SummingPastTheFloatRangeResampled", { std::vector<float> (2000, -3.4e38f), 44100.0 } }));

TEST (Cabinet, RebuildKeepsTheRecordingsTapsAndAllocatesNothing)
{
    AmpCabinet cabinet;
    cabinet.setRecording ({ fileSamples (1500), 44100.0 });
    cabinet.prepare (cabinetTestRate);
    cabinet.rebuildCabinet (1.0f);
    // Kept by value for the comparison after the next rebuild. A recording's taps do not depend on
    // the voicing, so going from 1.0 to 1.15 must leave them alone.
    const auto fromRecording = cabinet.getImpulseResponse();

    {
        CountedAllocations allocations;
        cabinet.rebuildCabinet (1.15f);
        EXPECT_EQ (allocations.count(), 0);
    }
    EXPECT_EQ (cabinet.getImpulseResponse(), fromRecording);

    // Without a recording the speaker is rebuilt in place for the new voicing, again without allocating.
    cabinet.setRecording ({});
    cabinet.prepare (cabinetTestRate);
    cabinet.rebuildCabinet (1.0f);
    {
        // The inner scope confines the counter to the rebuild, away from the vectors that the
        // comparison below allocates.
        CountedAllocations allocations;
        cabinet.rebuildCabinet (1.15f);
        EXPECT_EQ (allocations.count(), 0);
    }
    expectResponsesEqual (cabinet.getImpulseResponse(), recipeResponse (cabinetTestRate, 1.15f));
}

// The first block plays what the preparation built: its settings rebuild nothing on the audio thread.
TEST (Cabinet, ChainPreparesTheResponseItsFirstBlockPlays)
{
    SignalChain chain;
    chain.prepare (cabinetTestRate);
    // Kept by value, so that the response after setParameters can be compared with the one from
    // before.
    const auto prepared = chain.getCabinetResponse();
    expectResponsesEqual (prepared, recipeResponse (cabinetTestRate, AmpCabinet::speakerVoicing));

    {
        CountedAllocations allocations;
        chain.setParameters (defaultChainSettings());
        EXPECT_EQ (allocations.count(), 0);
    }

    EXPECT_EQ (chain.getCabinetResponse(), prepared);

    // Preparing again with a recording must replace the speaker, and give exactly what a cabinet
    // of its own builds from the same samples, rate and voicing.
    chain.prepare (44100.0, { fileSamples (900), 44100.0 });
    EXPECT_EQ (chain.getCabinetResponse(), builtResponse (44100.0, AmpCabinet::speakerVoicing, { fileSamples (900), 44100.0 }));
}

/** How the frames reach the cabinet: stereo frames, mono frames, runs of a few frames that switch between the
    two (channel 1 then rests while channel 0 goes on), or stereo frames one at a time. */
enum class FrameLayout
{
    stereo,
    mono,
    switching,
    singleFrames
};

struct ConvolutionCase
{
    const char* name;
    double rate;
    int recordedTaps; // 0: the synthesised speaker
    FrameLayout layout;
    int runLength; // frames before a mono/stereo switch
};

void PrintTo (const ConvolutionCase& c, std::ostream* os) { *os << c.name; }

/** The direct sum over every tap, in double precision, for each channel's own inputs so far. */
class DirectSum
{
public:
    explicit DirectSum (std::vector<float> taps) : ir (std::move (taps)) {}

    float next (int channel, float x)
    {
        // A channel's history grows only when that channel is fed. During mono frames channel 1
        // therefore stands still and later goes on from its own last input, which is what the
        // cabinet is held to.
        auto& inputs = history[(size_t) channel];
        inputs.push_back (x);
        double sum = 0.0;

        // Tap k meets the input k frames back. The second condition ends the sum at the first
        // input, as if silence had come before it.
        for (size_t k = 0; k < ir.size() && k < inputs.size(); ++k)
            sum += (double) ir[k] * inputs[inputs.size() - 1 - k];

        return (float) sum;
    }

private:
    std::vector<float> ir;
    std::array<std::vector<float>, 2> history;
};

class CabinetConvolution : public testing::TestWithParam<ConvolutionCase>
{};

// A fresh cabinet's shelves are flat, so what comes out is the convolution alone.
TEST_P (CabinetConvolution, EqualsTheDirectSumOverEveryTap)
{
    const auto& c = GetParam();

    AmpCabinet cabinet;

    // The recording is given the host's own rate, so it is not resampled and yields exactly
    // recordedTaps taps.
    if (c.recordedTaps > 0)
        cabinet.setRecording ({ fileSamples (c.recordedTaps), c.rate });

    cabinet.prepare (c.rate);
    cabinet.rebuildCabinet (1.15f);
    const auto& ir = cabinet.getImpulseResponse();
    ASSERT_EQ ((int) ir.size(), c.recordedTaps > 0 ? c.recordedTaps : AmpCabinet::synthesisedTaps);

    // The reference takes the cabinet's own finished taps, so only the convolution is judged here
    // and not how the response was built.
    DirectSum oracle (ir);
    juce::Random random (3);
    float largestError = 0.0f;
    // Each call appends an input to the reference's history, so it must happen once for each frame
    // of a channel, in order, even after a large error.
    auto check = [&] (int channel, float actual, float input) { largestError = std::max (largestError, std::abs (actual - oracle.next (channel, input))); };

    // Three times the longest response lets the noise pass through all taps repeatedly; the extra
    // 17 frames end the run away from a multiple of maxTaps.
    const int totalFrames = 3 * AmpCabinet::maxTaps + 17;

    // Runs of every length up to a whole run, so that the direct sums' lanes and the partition boundaries
    // fall everywhere in a run; a run ends where the layout switches.
    for (int n = 0, runIndex = 0; n < totalFrames; ++runIndex)
    {
        // With a run length of 37, frames 0 to 36 are stereo and 37 to 73 mono. The layout is
        // tested before dividing, since the other layouts carry a run length of 0.
        const bool mono = c.layout == FrameLayout::mono || (c.layout == FrameLayout::switching && (n / c.runLength) % 2 == 1);
        // Frames left before the next switch, 7 at frame 30 with a run length of 37, so that no
        // block mixes the two layouts.
        const int untilSwitch = c.layout == FrameLayout::switching ? c.runLength - n % c.runLength : totalFrames;
        // Stepping by 13 modulo the capacity reaches every length from 1 to the capacity in
        // scattered order, as long as the capacity is no multiple of 13.
        const int runLength = c.layout == FrameLayout::singleFrames ? 1 : runIndex * 13 % StereoBlock::capacity + 1;
        StereoBlock block;
        block.numChannels = mono ? 1 : 2;
        block.numFrames = std::min ({ runLength, untilSwitch, totalFrames - n });

        for (size_t f = 0; f < (size_t) block.numFrames; ++f)
            for (size_t channel = 0; channel < 2; ++channel)
                block[channel][f] = random.nextFloat() * 2.0f - 1.0f;

        // The cabinet writes its output over the block, so the input is copied first for the
        // direct sum.
        const auto input = block;
        cabinet.process (block);

        block.forEachChannel ([&] (size_t channel) {
            for (size_t f = 0; f < (size_t) block.numFrames; ++f)
                check ((int) channel, block[channel][f], input[channel][f]);
        });

        n += block.numFrames;
    }

    EXPECT_LT (largestError, 5.0e-7f);
}

INSTANTIATE_TEST_SUITE_P (Cabinet, CabinetConvolution, testing::Values (ConvolutionCase { "SpeakerStereo44k", 44100.0, 0, FrameLayout::stereo, 0 }, ConvolutionCase { "SpeakerStereo48k", 48000.0, 0, FrameLayout::stereo, 0 }, ConvolutionCase { "SpeakerMono96k", 96000.0, 0, FrameLayout::mono, 0 }, ConvolutionCase { "SpeakerStereo192k", 192000.0, 0, FrameLayout::stereo, 0 }, ConvolutionCase { "SpeakerSwitchingEveryFrame", 48000.0, 0, FrameLayout::switching, 1 }, ConvolutionCase { "SpeakerSwitchingEvery37", 44100.0, 0, FrameLayout::switching, 37 }, ConvolutionCase { "Recording1024Stereo", 48000.0, 1024, FrameLayout::stereo, 0 }, ConvolutionCase { "Recording1024Mono", 96000.0, 1024, FrameLayout::mono, 0 }, ConvolutionCase { "Recording1024SwitchingEvery61", 48000.0, 1024, FrameLayout::switching, 61 }, ConvolutionCase { "Recording1000SingleFrames", 44100.0, 1000, FrameLayout::singleFrames, 0 }, ConvolutionCase { "Recording500Stereo", 48000.0, 500, FrameLayout::stereo, 0 }, ConvolutionCase { "Recording129Stereo", 48000.0, 129, FrameLayout::stereo, 0 }, ConvolutionCase { "Recording65SwitchingEvery37", 48000.0, 65, FrameLayout::switching, 37 }, ConvolutionCase { "Recording64Stereo", 48000.0, 64, FrameLayout::stereo, 0 }, ConvolutionCase { "Recording37SingleFrames", 48000.0, 37, FrameLayout::singleFrames, 0 }, ConvolutionCase { "Recording1Stereo", 48000.0, 1, FrameLayout::stereo, 0 }));

// Measures the gain at one frequency by correlating the output with a complex exponential of that
// frequency, after letting the filters settle for half a second.
double shelfTestGain (float driveRatio, float bassDb, float trebleDb, double hertz)
{
    AmpCabinet amp;
    amp.prepare (cabinetTestRate);
    amp.rebuildCabinet (1.15f);
    amp.updateLowShelf (driveRatio);
    amp.updateShelves (bassDb, trebleDb);
    const int settle = 24000;
    // About a quarter of a second, fitted to whole cycles so that the correlation's unwanted part
    // cancels. At 120 Hz this is 30 cycles or 12000 samples; at 70 Hz, 17.5 cycles become 18 and
    // the window 12343 samples.
    const int window = (int) std::round (std::round (0.25 * hertz) * cabinetTestRate / hertz);
    std::complex<double> sum;

    for (int n = 0; n < settle + window; ++n)
    {
        const double phase = 2.0 * cabinetPi * hertz * n / cabinetTestRate;
        const float y = stagerun::onSample ((float) std::sin (phase), [&] (StereoBlock& block) { amp.process (block); });

        if (n >= settle)
            sum += (double) y * std::polar (1.0, -phase);
    }

    // A sine of amplitude A correlates to A * window / 2, hence the factor of two.
    return 2.0 * std::abs (sum) / window;
}

struct ShelfCase
{
    const char* name;
    float driveRatio, bassDb, trebleDb;
    double hertz, expectedDb;
};

void PrintTo (const ShelfCase& c, std::ostream* os) { *os << c.name; }

class AmpShelves : public testing::TestWithParam<ShelfCase>
{};

// Gains against a flat setting (x = 0, bass and treble 0 dB), through the same cabinet; a shelf has half
// its gain in dB at its corner.
TEST_P (AmpShelves, GainAgainstFlatMatches)
{
    const auto& c = GetParam();
    // Dividing by the flat run removes the speaker's own gain at this frequency.
    const double ratio = shelfTestGain (c.driveRatio, c.bassDb, c.trebleDb, c.hertz) / shelfTestGain (0.0f, 0.0f, 0.0f, c.hertz);
    EXPECT_NEAR (20.0 * std::log10 (ratio), c.expectedDb, 0.05);
}

using ShelfC = juce::dsp::IIR::Coefficients<float>;

double shelfDb (const ShelfC::Ptr& shelf, double hertz)
{
    return 20.0 * std::log10 (shelf->getMagnitudeForFrequency (hertz, cabinetTestRate));
}

// JUCE takes the shelf's gain as a factor and not in decibels, so 12 dB is passed as about 3.98.
double lowShelfDb (double corner, float q, float gainDb, double hertz)
{
    return shelfDb (ShelfC::makeLowShelf (cabinetTestRate, (float) corner, q, std::pow (10.0f, gainDb / 20.0f)), hertz);
}

double highShelfDb (double corner, float q, float gainDb, double hertz)
{
    return shelfDb (ShelfC::makeHighShelf (cabinetTestRate, (float) corner, q, std::pow (10.0f, gainDb / 20.0f)), hertz);
}

// The drive shelf is expected to stand at 0.8 dB for a ratio of 0 and at 3.5 dB for 1, so its
// cases look for the difference: 1.35 dB at the 160 Hz corner, half of 2.7. Away from a corner the
// expected gain comes from JUCE's own shelf design.
INSTANTIATE_TEST_SUITE_P (Amp, AmpShelves, testing::Values (ShelfCase { "BassCornerAt120Hz", 0.0f, 12.0f, 0.0f, 120.0, 6.0 }, ShelfCase { "BassCutCorner", 0.0f, -12.0f, 0.0f, 120.0, -6.0 }, ShelfCase { "BassBelowItsCorner", 0.0f, 12.0f, 0.0f, 60.0, lowShelfDb (120.0, 0.7f, 12.0f, 60.0) }, ShelfCase { "TrebleCornerAt3kHz", 0.0f, 0.0f, -12.0f, 3000.0, -6.0 }, ShelfCase { "TrebleBoostCorner", 0.0f, 0.0f, 9.0f, 3000.0, 4.5 }, ShelfCase { "TrebleAboveItsCorner", 0.0f, 0.0f, -12.0f, 6000.0, highShelfDb (3000.0, 0.7f, -12.0f, 6000.0) }, ShelfCase { "DriveShelfAt160Hz", 1.0f, 0.0f, 0.0f, 160.0, (3.5 - 0.8) / 2.0 }, ShelfCase { "DriveShelfBelowItsCorner", 1.0f, 0.0f, 0.0f, 70.0, lowShelfDb (160.0, 0.8f, 3.5f, 70.0) - lowShelfDb (160.0, 0.8f, 0.8f, 70.0) }));

struct ShelfThresholdCase
{
    const char* name;
    float bassDb, trebleDb;
    bool changes;
};

void PrintTo (const ShelfThresholdCase& c, std::ostream* os) { *os << c.name; }

class AmpShelfThresholds : public testing::TestWithParam<ShelfThresholdCase>
{};

TEST_P (AmpShelfThresholds, ShelvesAreRemadeOnlyPastTheirThreshold)
{
    auto run = [] (float bassDb, float trebleDb) {
        AmpCabinet amp;
        amp.prepare (cabinetTestRate);
        amp.rebuildCabinet (1.15f);
        amp.updateLowShelf (0.5f);
        // Makes the shelves at 0 dB first, so that the next call is a change of known size from
        // the settings in use.
        amp.updateShelves (0.0f, 0.0f);
        amp.updateShelves (bassDb, trebleDb);
        std::vector<float> out;

        for (int n = 0; n < 2000; ++n)
            out.push_back (stagerun::onSample (std::sin (0.05f * (float) n), [&] (StereoBlock& block) { amp.process (block); }));

        return out;
    };

    // The outputs are compared exactly, so a single differing sample counts as remade shelves.
    EXPECT_EQ (run (GetParam().bassDb, GetParam().trebleDb) != run (0.0f, 0.0f), GetParam().changes);
}

// A move of 0.05 dB must still be ignored and one of 0.052 dB must take effect, tried upward for
// the bass and downward for the treble.
INSTANTIATE_TEST_SUITE_P (Amp, AmpShelfThresholds, testing::Values (ShelfThresholdCase { "BassByFiveHundredths", 0.05f, 0.0f, false }, ShelfThresholdCase { "TrebleByFiveHundredths", 0.0f, -0.05f, false }, ShelfThresholdCase { "BassPast", 0.052f, 0.0f, true }, ShelfThresholdCase { "TreblePast", 0.0f, -0.052f, true }));
} // namespace

namespace
{
class AmpLowRates : public testing::TestWithParam<double>
{};

// Below 6 kHz sampling the 3 kHz treble shelf and the speaker's 2.7 kHz peak lie above Nyquist.
TEST_P (AmpLowRates, StaysBoundedWithShelvesAtTheirLimits)
{
    AmpCabinet amp;
    amp.prepare (GetParam());
    amp.rebuildCabinet (1.15f);
    amp.updateLowShelf (1.0f);
    amp.updateShelves (12.0f, 12.0f);
    float largest = 0.0f;

    // Two seconds at the tested rate, 8000 samples at 4 kHz, give a filter that grows time to show
    // it.
    for (int n = 0; n < 2 * (int) GetParam(); ++n)
        largest = std::max (largest, std::abs (stagerun::onSample (std::sin (0.3f * (float) n), [&] (StereoBlock& block) { amp.process (block); })));

    EXPECT_TRUE (std::isfinite (largest));
    EXPECT_LT (largest, 20.0f);
}

// The rate is cut to an integer for the name, because GoogleTest does not accept a decimal point
// in one.
INSTANTIATE_TEST_SUITE_P (Amp, AmpLowRates, testing::Values (4000.0, 5512.0, 8000.0),
                          [] (const testing::TestParamInfo<double>& rate) { return std::to_string ((int) rate.param) + "Hz"; });
} // namespace

namespace
{
/** A run of both channels taken together must give what each channel gives on its own, sample by sample. */
TEST (Cabinet, StereoRunsThroughFuzzAndAmpMatchChannelBySample)
{
    // The single ones, one for each channel, take their channel as mono frames.
    Fuzz pairedFuzz;
    std::array<Fuzz, 2> singleFuzz;
    AmpCabinet pairedAmp;
    std::array<AmpCabinet, 2> singleAmp;

    // All instances get the same settings here and below, so a difference in output can only come
    // from how the samples were grouped.
    for (auto* fuzz : { &pairedFuzz, &singleFuzz[0], &singleFuzz[1] })
    {
        fuzz->prepare (48000.0);
        fuzz->updateDriveFilters (0.7f, 1.3f);
        fuzz->updateLowPass (0.4f);
    }

    for (auto* amp : { &pairedAmp, &singleAmp[0], &singleAmp[1] })
    {
        amp->prepare (48000.0);
        amp->rebuildCabinet (1.15f);
        amp->updateLowShelf (0.7f);
        amp->updateShelves (3.0f, -2.0f);
    }

    for (int n = 0, runIndex = 0; n < 3000; ++runIndex)
    {
        StereoBlock run;
        run.numFrames = runIndex * 13 % StereoBlock::capacity + 1;
        StereoBlock::Lane drive {};

        for (size_t f = 0; f < (size_t) run.numFrames; ++f)
        {
            const auto at = (float) (n + (int) f);
            // The drive rises with every sample, from 20 to about 50 over the test, so a drive
            // value applied to the wrong frame would show. The channels carry different sines for
            // the same reason: mixing them up would change the result.
            drive[f] = 20.0f + 0.01f * at;
            run[0][f] = 0.6f * std::sin (0.031f * at);
            run[1][f] = 0.4f * std::sin (0.047f * at + 1.0f);
        }

        // Copied before the paired stages overwrite the run, since the single ones need the same
        // input.
        auto single = run;
        pairedFuzz.process (run, drive);
        pairedAmp.process (run);

        for (size_t f = 0; f < (size_t) run.numFrames; ++f)
            for (size_t c = 0; c < 2; ++c)
            {
                // Each channel's own fuzz and cabinet receive its samples one by one and in order,
                // so their filter states must keep step with the paired stages across runs of
                // changing length.
                const auto expected = stagerun::onSample (single[c][f], [&] (StereoBlock& frame) {
                    singleFuzz[c].process (frame, stagerun::steady (drive[f]));
                    singleAmp[c].process (frame);
                });
                // No tolerance: grouping samples into runs and channels into pairs must not even
                // change the rounding.
                ASSERT_EQ (run[c][f], expected) << "sample " << n + (int) f << ", channel " << c;
            }

        n += run.numFrames;
    }
}
} // namespace
