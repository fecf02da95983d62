/*
 * Prepares the fuzz's tables and redesigns its filters, while the per-sample path stays inline in
 * the header. prepare builds the oversampling prototype and the unrolled offset low-pass, then
 * clears all running state. The two update methods rewrite coefficients that both channels share,
 * and only once a setting has moved far enough from the value last used. They design for the rate
 * that prepare stores, so prepare comes first.
 */
#include "dsp/Fuzz.h"

#include "dsp/ChainMath.h"

namespace
{
using FuzzArrayCoefficients = juce::dsp::IIR::ArrayCoefficients<float>;

/** Blackman-Harris windowed sinc with its cutoff at the base-rate Nyquist frequency, summing to 8. */
std::array<float, Fuzz::prototypeTaps> designFuzzPrototype()
{
    std::array<float, Fuzz::prototypeTaps> taps {};
    double sum = 0.0;

    for (int l = 0; l < Fuzz::prototypeTaps; ++l)
    {
        // The centre lies between taps 127 and 128, so c is never 0 and the sinc needs no special
        // case for division by zero.
        const double c = l - 127.5;
        const double theta = 2.0 * juce::MathConstants<double>::pi * l / 255.0;
        const double sinc = std::sin (c * juce::MathConstants<double>::pi / 8.0) / (c * juce::MathConstants<double>::pi);
        const double window = 0.35875 - 0.48829 * std::cos (theta) + 0.14128 * std::cos (2.0 * theta)
                              - 0.01168 * std::cos (3.0 * theta);
        taps[(size_t) l] = (float) (window * sinc);
        sum += taps[(size_t) l];
    }

    // With a sum of 8, each of the eight interpolation phases sums to about 1, and decimate
    // returns to unity gain with its factor of 0.125.
    const double scale = 8.0 / sum;

    for (auto& tap : taps)
        tap = (float) (tap * scale);

    return taps;
}
} // namespace

Fuzz::Fuzz()
    : preHighPass (new Coefficients (Biquad::identity)),
      preShelf (new Coefficients (Biquad::identity)),
      midCut (new Coefficients (Biquad::identity)),
      lowPass (new Coefficients (Biquad::identity))
{
    for (auto& state : channels)
    {
        state.preHighPass.coefficients = preHighPass;
        state.preShelf.coefficients = preShelf;
        state.midCut.coefficients = midCut;
        state.lowPass.coefficients = lowPass;
    }
}

void Fuzz::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    kernels = &toneSimd::fastestKernels();
    prototype = designFuzzPrototype();

    // The newest eight outputs sit in front of the decimation history, phase 7 first.
    for (int p = 0; p < oversampling; ++p)
        newestTaps[(size_t) p] = prototype[(size_t) (oversampling - 1 - p)];

    prepareOffsetLowPass();

    // Ratios run from 0 to 1 and the compensated drive is at least 1, so -1 matches neither and
    // the first use recomputes.
    lastDriveRatio = -1.0f;
    lastBite = -1.0f;
    lastFuzzFilter = -1.0f;
    compensationDrive = -1.0f;
    reset();
}

void Fuzz::prepareOffsetLowPass()
{
    // Eight steps of state += c (h - state), unrolled: state_p = a^(p+1) state + sum over i <= p of c a^(p-i) h_i.
    const auto c = (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * offsetCornerHz / (oversampling * sampleRate)));
    const double a = 1.0 - (double) c;

    for (int p = 0; p < oversampling; ++p)
    {
        offsetDecay[(size_t) p] = (float) std::pow (a, p + 1);

        for (int i = 0; i < oversampling; ++i)
        {
            // Each input i owns eight consecutive weights, one per output phase. For i = 2 they
            // are 0, 0, c, ca and so on, since an input cannot affect earlier phases.
            const auto weight = oversampling * i + p;
            offsetWeights[(size_t) weight] = i <= p ? (float) (c * std::pow (a, p - i)) : 0.0f;
        }
    }
}

void Fuzz::reset() noexcept
{
    for (auto& state : channels)
    {
        state.preHighPass.reset();
        state.preShelf.reset();
        state.midCut.reset();
        state.lowPass.reset();
        state.emphasis = 0.0f;
        state.offsetLowPass = 0.0f;
        state.inputPosition = 0;
        // Must stay a multiple of 8: the position then peaks at 248, and the mirrored write ends
        // at 248 + 7 + 256 = 511, the last slot.
        state.outputPosition = 0;
        state.inputHistory.fill (0.0f);
        state.outputHistory.fill (0.0f);
    }
}

bool Fuzz::updateDriveFilters (float driveRatio, float bite) noexcept
{
    if (std::abs (driveRatio - lastDriveRatio) < 0.02f && std::abs (bite - lastBite) < 0.02f)
        return false;

    // Stored only on a remake, so slow ramps add up: after two steps of 0.015 the difference is
    // 0.03 and the filters follow. A ratio of 0.5 with bite 1 asks for a 50 Hz high-pass, a +3.5
    // dB shelf and a -1.25 dB mid cut.
    lastDriveRatio = driveRatio;
    lastBite = bite;

    // Assigned in place: both channels share these objects, and nothing is allocated on the audio thread.
    *preHighPass = FuzzArrayCoefficients::makeHighPass (sampleRate, Biquad::safeCorner (30.0f + 40.0f * driveRatio, sampleRate), 0.71f);
    *preShelf = FuzzArrayCoefficients::makeHighShelf (sampleRate, Biquad::safeCorner (1900.0f, sampleRate), 0.6f,
                                                      chainmath::decibelsToGain (7.0f * driveRatio * bite));
    *midCut = FuzzArrayCoefficients::makePeakFilter (sampleRate, Biquad::safeCorner (1100.0f, sampleRate), 0.9f,
                                                     chainmath::decibelsToGain (-2.5f * driveRatio));
    return true;
}

bool Fuzz::updateLowPass (float fuzzFilter) noexcept
{
    if (std::abs (fuzzFilter - lastFuzzFilter) <= 0.01f)
        return false;

    // The requested corner falls linearly from 8000 Hz at 0 to 700 Hz at 1; a setting of 0.5 gives
    // 4350 Hz.
    lastFuzzFilter = fuzzFilter;
    *lowPass = FuzzArrayCoefficients::makeLowPass (sampleRate, Biquad::safeCorner (8000.0f - 7300.0f * fuzzFilter, sampleRate), 0.7f);
    return true;
}
