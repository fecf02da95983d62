/*
 * Sets up the amp's shelf filters and the cabinet's impulse response. prepare stores the rate,
 * turns the recording into taps and calls rebuildCabinet, which copies those taps or, failing
 * them, synthesises a response, then hands the faded and normalised result to the convolution.
 * Both channels point at the same shelf coefficients, which the update methods overwrite in place.
 */
#include "dsp/stages/AmpCabinet.h"

#include "dsp/ChainMath.h"

#include <cmath>

namespace
{
using CabinetArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<float>;

// 4096 points are four times maxTaps, so the zero-padded response has its peak searched on a fine
// grid, about 11.7 Hz per bin at 48 kHz.
constexpr int cabinetFftOrder = 12;
constexpr int cabinetFftSize = 1 << cabinetFftOrder;
} // namespace

AmpCabinet::AmpCabinet()
    : driveShelf (new Coefficients (Biquad::identity)),
      bassShelf (new Coefficients (Biquad::identity)),
      trebleShelf (new Coefficients (Biquad::identity)),
      fft (cabinetFftOrder),
      spectrum (2 * cabinetFftSize)
{
    // Clearing a vector keeps its capacity, so later refills up to maxTaps stay within this
    // memory.
    recordedTaps.reserve (maxTaps);
    impulseResponse.reserve (maxTaps);

    for (auto& state : channels)
    {
        state.driveShelf.coefficients = driveShelf;
        state.bassShelf.coefficients = bassShelf;
        state.trebleShelf.coefficients = trebleShelf;
    }

    // Unlike the shelves, each recipe filter owns its coefficients, as the five hold different
    // curves.
    for (auto& filter : recipeFilters)
        filter.coefficients = new Coefficients (Biquad::identity);
}

// For a 96 kHz recording at 48 kHz this gives 2048 + 2 = 2050; the last tap, 1023, reads samples
// 2046 and 2047.
size_t AmpCabinet::recordingSamplesUsed (double recordingRate, double sampleRate) noexcept
{
    // The last tap blends two samples; the margin keeps a cut recording's tap count that of the whole.
    return (size_t) std::ceil (maxTaps * (recordingRate / sampleRate)) + 2;
}

void AmpCabinet::setRecording (CabinetRecording newRecording) noexcept
{
    recording = std::move (newRecording);
}

void AmpCabinet::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    for (auto& filter : recipeFilters)
        filter.reset();

    // No real gain lies near 999 dB, so the next updateShelves remakes both shelves for the new
    // rate.
    lastBass = 999.0f;
    lastTreble = 999.0f;
    // Must come before rebuildCabinet, which reads these taps, and after the new rate is stored.
    makeRecordedTaps();
    rebuildCabinet (speakerVoicing);
    reset();
}

void AmpCabinet::reset() noexcept
{
    for (auto& state : channels)
    {
        state.driveShelf.reset();
        state.bassShelf.reset();
        state.trebleShelf.reset();
    }

    convolution.reset();
}

/** The recording's taps at this rate, each blended from the two samples around its place where the rates
    differ; none when a sample they are made of is not a finite number, which would silence the channel for
    good. */
void AmpCabinet::makeRecordedTaps()
{
    // Cleared before the early return, so an empty recording leaves no taps of an earlier one.
    recordedTaps.clear();
    const auto& samples = recording.samples;

    if (samples.empty())
        return;

    const auto finiteSample = [&samples] (juce::int64 index, float& sample) {
        sample = samples[(size_t) index];
        return std::isfinite (sample);
    };
    const auto length = (juce::int64) samples.size();
    const double recordingRate = recording.sampleRate;
    bool usable = true;

    // Rates less than 1 Hz apart count as equal, and the samples are then taken unblended.
    if (std::abs (recordingRate - sampleRate) >= 1.0)
    {
        const double ratio = recordingRate / sampleRate;
        // As many taps as the recording lasts at this rate: 1000 samples at 96 kHz make 500 taps
        // at 48 kHz.
        const int n = (int) std::min<double> (maxTaps, std::floor ((double) length / ratio));

        for (int i = 0; i < n && usable; ++i)
        {
            const double position = i * ratio;
            const auto j = (juce::int64) position;
            // From 44.1 to 48 kHz the ratio is 0.91875, so tap 2 sits at 1.8375 and takes 0.1625
            // of sample 1 and 0.8375 of sample 2.
            const double fraction = position - (double) j;
            float current = 0.0f, next = 0.0f;
            // Beyond the last sample next stays 0, so the final tap blends towards silence.
            usable = finiteSample (j, current) && (j + 1 >= length || finiteSample (j + 1, next));
            recordedTaps.push_back ((float) ((1.0 - fraction) * current + fraction * next));
        }
    }
    else
    {
        const int n = (int) std::min<juce::int64> (maxTaps, length);

        for (int i = 0; i < n && usable; ++i)
        {
            float sample = 0.0f;
            usable = finiteSample (i, sample);
            recordedTaps.push_back (sample);
        }
    }

    if (! usable)
        recordedTaps.clear();
}

void AmpCabinet::rebuildCabinet (float voicing) noexcept
{
    impulseResponse.clear();
    impulseResponse.insert (impulseResponse.end(), recordedTaps.begin(), recordedTaps.end());

    // A failed finishResponse has already faded the taps, so the response is cleared and built
    // anew; recordedTaps itself stays untouched for the next rebuild.
    if (impulseResponse.empty() || ! finishResponse())
    {
        impulseResponse.clear();
        synthesiseResponse (voicing);
        finishResponse();
    }

    convolution.setResponse (impulseResponse, *kernels);
}

/** Fades and normalises the response; false when it cannot be normalised into a usable one. */
bool AmpCabinet::finishResponse() noexcept
{
    // The fade changes the spectrum, so it has to precede the peak measurement.
    fadeOut();
    return normalise();
}

void AmpCabinet::synthesiseResponse (float voicing) noexcept
{
    // At the speaker's 1.15 the two low-pass corners come to 4715 and 6440 Hz before safeCorner.
    const float c = juce::jlimit (0.5f, 3.0f, voicing);
    const auto sr = sampleRate;
    using chainmath::decibelsToGain;

    *recipeFilters[0].coefficients = CabinetArrayCoefficients::makeLowPass (sr, Biquad::safeCorner (4100.0f * c, sr), 1.7f);
    *recipeFilters[1].coefficients = CabinetArrayCoefficients::makePeakFilter (sr, Biquad::safeCorner (1150.0f, sr), 1.3f, decibelsToGain (2.5f));
    *recipeFilters[2].coefficients = CabinetArrayCoefficients::makePeakFilter (sr, Biquad::safeCorner (2700.0f, sr), 1.0f, decibelsToGain (3.0f));
    *recipeFilters[3].coefficients = CabinetArrayCoefficients::makeLowShelf (sr, Biquad::safeCorner (170.0f, sr), 0.8f, decibelsToGain (2.5f));
    *recipeFilters[4].coefficients = CabinetArrayCoefficients::makeLowPass (sr, Biquad::safeCorner (5600.0f * c, sr), 0.7f);

    // State left from an earlier rebuild would otherwise ring into this response.
    for (auto& filter : recipeFilters)
        filter.reset();

    for (int n = 0; n < synthesisedTaps; ++n)
    {
        // A unit impulse through the five filters in series yields their combined response.
        float sample = n == 0 ? 1.0f : 0.0f;

        for (auto& filter : recipeFilters)
            sample = filter.processSample (sample);

        impulseResponse.push_back (sample);
    }

    // An early reflection 0.18 ms behind the direct sound.
    const int reflection = std::max (1, (int) (sampleRate * 0.00018));

    // Runs downwards so that each tap adds one not yet altered, giving a single reflection;
    // upwards, the reflection would itself be reflected. At 48 kHz the distance is 8 taps.
    for (int n = synthesisedTaps - 1; n >= reflection; --n)
        impulseResponse[(size_t) n] += 0.32f * impulseResponse[(size_t) (n - reflection)];
}

// Multiplies the last sixth by a falling half cosine, 170 of 1024 taps, so the cut end makes no
// step. The response must not be empty, which rebuildCabinet ensures.
void AmpCabinet::fadeOut() noexcept
{
    const int n = (int) impulseResponse.size();
    const int fadeLength = std::max (1, n / 6);

    for (int j = 0; j < fadeLength; ++j)
    {
        const auto fade = (float) (0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * j / fadeLength)));
        const auto tap = n - fadeLength + j;
        impulseResponse[(size_t) tap] *= fade;
    }
}

/** Scales the response to a peak magnitude of 1 over frequency. False, and left as it was, when there is
    nothing to scale (silence, or taps so small that they hold no energy a float can carry) or when the
    spectrum overflows (taps so loud that their sum is no finite number). */
bool AmpCabinet::normalise() noexcept
{
    // The transform works in place, so the previous spectrum has to go, and the zeros pad the
    // taps.
    std::fill (spectrum.begin(), spectrum.end(), 0.0f);
    std::copy_n (impulseResponse.begin(), std::min ((int) impulseResponse.size(), cabinetFftSize), spectrum.begin());
    fft.performRealOnlyForwardTransform (spectrum.data(), true);

    float peak = 0.0f;
    bool finite = true;

    // Bins 0 to 2048 run from DC to Nyquist, each a real and imaginary pair.
    for (int bin = 0; bin <= cabinetFftSize / 2; ++bin)
    {
        const auto real = (size_t) bin * 2;
        const auto magnitude = std::hypot (spectrum[real], spectrum[real + 1]);
        // Tracked apart from the peak, because std::max keeps the old peak when the magnitude is
        // NaN.
        finite = finite && std::isfinite (magnitude);
        peak = std::max (peak, magnitude);
    }

    if (! finite || peak <= 1.0e-6f)
        return false;

    for (auto& tap : impulseResponse)
        tap /= peak;

    return true;
}

// The gain runs from 0.8 dB at a ratio of 0 to 3.5 dB at 1. There is no change threshold, so each
// call recomputes the shelf.
void AmpCabinet::updateLowShelf (float driveRatio) noexcept
{
    *driveShelf = CabinetArrayCoefficients::makeLowShelf (sampleRate, Biquad::safeCorner (160.0f, sampleRate), 0.8f,
                                                          chainmath::decibelsToGain (2.7f * driveRatio + 0.8f));
}

void AmpCabinet::updateShelves (float bassDb, float trebleDb) noexcept
{
    // Compared with the gain last built, not last asked for, so slow moves add up: after 0 dB,
    // 0.03 is skipped but 0.06 rebuilds.
    if (std::abs (bassDb - lastBass) > 0.05f)
    {
        lastBass = bassDb;
        *bassShelf = CabinetArrayCoefficients::makeLowShelf (sampleRate, Biquad::safeCorner (120.0f, sampleRate), 0.7f, chainmath::decibelsToGain (bassDb));
    }

    if (std::abs (trebleDb - lastTreble) > 0.05f)
    {
        lastTreble = trebleDb;
        *trebleShelf = CabinetArrayCoefficients::makeHighShelf (sampleRate, Biquad::safeCorner (3000.0f, sampleRate), 0.7f, chainmath::decibelsToGain (trebleDb));
    }
}
