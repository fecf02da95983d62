/*
 * Runs a fuzz at eight times the sample rate, with linear filters around it at the base rate.
 * processChannels picks the mono or stereo form of processRun, which pre-filters into an input
 * history, has the kernels shape eight phases per frame and decimate them, and lets finish level
 * and filter the result. Each ChannelState carries the histories and filter states between runs.
 * prepare must come first, as it makes the prototype and offset weights that the kernels read.
 */
#include "dsp/stages/Fuzz.h"

#include "dsp/ChainMath.h"

#include <algorithm>
#include <cstring>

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
        // The centre falls between taps 127 and 128, so c is never 0 and the sinc needs no special
        // case.
        const double c = l - 127.5;
        const double theta = 2.0 * juce::MathConstants<double>::pi * l / 255.0;
        const double sinc = std::sin (c * juce::MathConstants<double>::pi / 8.0) / (c * juce::MathConstants<double>::pi);
        const double window = 0.35875 - 0.48829 * std::cos (theta) + 0.14128 * std::cos (2.0 * theta)
                              - 0.01168 * std::cos (3.0 * theta);
        taps[(size_t) l] = (float) (window * sinc);
        // Adds the taps as rounded to float, so the scale fits the values actually stored.
        sum += taps[(size_t) l];
    }

    // With a sum of 8, each set of every eighth tap sums to about 1, so interpolating with one set
    // keeps the level.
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
    // Both channels share these four objects. The update methods overwrite their contents, so one
    // update serves both.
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
    prototype = designFuzzPrototype();
    // Depends on the rate stored above, because the corner is set relative to the oversampled
    // rate.
    prepareOffsetLowPass();

    // Controls of 0 or more lie at least 1 away from these values, so the next updates rebuild
    // every filter for the new rate.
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
    // The share of the state that survives one high-rate step; after all eight steps a^8 of it is
    // left.
    const double a = 1.0 - (double) c;

    for (int p = 0; p < oversampling; ++p)
    {
        offsetDecay[(size_t) p] = (float) std::pow (a, p + 1);

        for (int i = 0; i < oversampling; ++i)
        {
            // The eight weights of one input lie side by side. Input 2 acts on state 5 through
            // entry 8 * 2 + 5 = 21, which is c a^3.
            const auto weight = oversampling * i + p;
            // A state cannot depend on inputs that come after it, hence the zeros for i > p.
            offsetWeights[(size_t) weight] = i <= p ? (float) (c * std::pow (a, p - i)) : 0.0f;
        }
    }
}

// Clears signal memory only; the coefficients and the last control values stay, so no filter needs
// rebuilding afterwards.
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
        state.input.fill (0.0f);
        state.output.fill (0.0f);
    }
}

bool Fuzz::updateDriveFilters (float driveRatio, float bite) noexcept
{
    // Both controls must be close to the values last built for; a move of either remakes all three
    // filters. Small steps add up, since the stored values change only on a rebuild.
    if (std::abs (driveRatio - lastDriveRatio) < 0.02f && std::abs (bite - lastBite) < 0.02f)
        return false;

    // With both controls at 1 the high-pass sits at 70 Hz, the shelf gives +7 dB and the mid cut
    // -2.5 dB; with a drive ratio of 0 they are 30 Hz and 0 dB twice.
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
    // A change of 0.01 moves the corner by 73 Hz; up to that the old filter stays. The corner
    // falls from 8000 Hz at 0 to 700 Hz at 1.
    if (std::abs (fuzzFilter - lastFuzzFilter) <= 0.01f)
        return false;

    lastFuzzFilter = fuzzFilter;
    *lowPass = FuzzArrayCoefficients::makeLowPass (sampleRate, Biquad::safeCorner (8000.0f - 7300.0f * fuzzFilter, sampleRate), 0.7f);
    return true;
}

void Fuzz::processChannels (const std::array<float*, 2>& samples, int count, int frames, const float* drive) noexcept
{
    // The caller has to split longer blocks, as the work arrays hold maxFrames; jassert checks
    // this in debug builds only.
    jassert (frames <= maxFrames);

    // The mono form touches index 0 alone, so its second state may be null.
    if (count == 2)
        processRun<2> ({ &channels[0], &channels[1] }, samples, frames, drive);
    else
        processRun<1> ({ &channels[0], nullptr }, samples, frames, drive);
}

/** Every step over the whole run before the next, so the frames' independent work overlaps; the
    recurrences step both channels together. */
template <int count>
void Fuzz::processRun (const Live& live, const std::array<float*, 2>& samples, int frames, const float* drive) noexcept
{
    std::array<float, maxFrames> gains, compensation;

    for (size_t n = 0; n < (size_t) frames; ++n)
    {
        // Drive below 1 counts as 1, and the compensation is worked out from the same limited
        // gain.
        gains[n] = std::max (1.0f, drive[n]);
        compensation[n] = levelCompensation (gains[n]);
    }

    // Fills the input buffers that shapePhases reads next.
    emphasise<count> (live, samples, frames);

    alignas (32) std::array<std::array<float, oversampling * maxFrames>, 2> phases;
    std::array<simd::PhaseRun, 2> runs;

    // Each run points at its first new sample, with olderInputs earlier ones in front of it for
    // the filter to reach back to. The offset state travels by value and has to be copied back
    // after the kernel.
    for (size_t i = 0; i < (size_t) count; ++i)
        runs[i] = { live[i]->input.data() + olderInputs, live[i]->offsetLowPass, phases[i].data() };

    const simd::PhaseShaper shaper { prototype.data(), offsetWeights.data(), offsetDecay.data(),
                                     asymmetry, secondStageGain, secondStageLevel };
    kernels->shapePhases (shaper, runs.data(), count, frames, gains.data());

    FrameValues z;
    std::array<simd::DecimationRun, 2> decimation;

    for (size_t i = 0; i < (size_t) count; ++i)
    {
        live[i]->offsetLowPass = runs[i].offsetState;
        // The phases must be in the output history before decimate reads from the returned
        // position.
        decimation[i] = { storePhases (*live[i], phases[i].data(), frames), z[i].data() };
    }

    kernels->decimate (prototype.data(), decimation.data(), count, frames);
    finish<count> (live, z, samples, compensation, frames);
}

/** The pre-filters and the emphasis, each emphasised sample after the input history; in stereo both channels'
    as the two lanes of one recursion. */
template <int count>
void Fuzz::emphasise (const Live& live, const std::array<float*, 2>& samples, int frames) noexcept
{
    if constexpr (count == 2)
    {
        using Lanes = Biquad::PairRun::Lanes;
        auto& left = *live[0];
        auto& right = *live[1];
        const std::array<float*, 2> inputs { left.input.data() + olderInputs, right.input.data() + olderInputs };

        // The filters step in place, so the samples are first copied behind the history and the
        // results land where the shaper expects them.
        for (size_t i = 0; i < 2; ++i)
            std::copy_n (samples[i], frames, inputs[i]);

        Biquad::PairRun highPass (left.preHighPass, right.preHighPass), shelf (left.preShelf, right.preShelf);
        auto emphasis = Biquad::PairRun::lanesOf (left.emphasis, right.emphasis);
        const auto boost = Lanes::expand (emphasisBoost);
        const auto follow = Lanes::expand (emphasisFollow);

        Biquad::stepPairs (inputs, frames, [&] (Lanes x) {
            const auto d = shelf.processSample (highPass.processSample (x));
            // Uses the follower's value from before this frame, then moves it; swapping the two
            // lines would weaken the boost. The mono loop keeps the same order.
            const auto emphasised = d + boost * (d - emphasis);
            emphasis += follow * (d - emphasis);
            return emphasised;
        });

        left.emphasis = emphasis.get (0);
        right.emphasis = emphasis.get (1);
    }
    else
    {
        auto& state = *live[0];
        Biquad::Run highPass (state.preHighPass), shelf (state.preShelf);
        auto emphasis = state.emphasis;

        for (size_t n = 0; n < (size_t) frames; ++n)
        {
            const float d = shelf.processSample (highPass.processSample (samples[0][n]));
            state.input[olderInputs + n] = d + emphasisBoost * (d - emphasis);
            emphasis += emphasisFollow * (d - emphasis);
        }

        state.emphasis = emphasis;
    }
}

/** Each frame's eight high-rate samples, newest first, in front of the output history, the run's first
    frame nearest it; returns where that frame's decimation starts. */
const float* Fuzz::storePhases (ChannelState& state, const float* phases, int frames) noexcept
{
    // Frame 0 goes here and each later frame eight floats lower, so reading upwards from any frame
    // meets ever older samples.
    float* first = state.output.data() + oversampling * (maxFrames - 1);

    for (size_t n = 0; n < (size_t) frames; ++n)
        std::memcpy (first - oversampling * n, phases + oversampling * n, sizeof (float) * oversampling);

    return first;
}

/** The level compensation, the mid cut, the low-pass and the volume, in stereo both channels' filters as the two
    lanes of one recursion; the histories move on by the run. */
template <int count>
void Fuzz::finish (const Live& live, const FrameValues& z, const std::array<float*, 2>& samples,
                   const std::array<float, maxFrames>& compensation, int frames) noexcept
{
    // Read once, so the whole run has one volume.
    const float gain = volume;

    // Undoes the drive's level change frame by frame, ahead of the filters, so they smooth any
    // steps in it.
    for (size_t i = 0; i < (size_t) count; ++i)
        for (size_t n = 0; n < (size_t) frames; ++n)
            samples[i][n] = z[i][n] / compensation[n];

    if constexpr (count == 2)
    {
        Biquad::PairRun cut (live[0]->midCut, live[1]->midCut), outputLowPass (live[0]->lowPass, live[1]->lowPass);
        const auto volumes = Biquad::PairRun::Lanes::expand (gain);
        Biquad::stepPairs (samples, frames, [&] (Biquad::PairRun::Lanes x) { return outputLowPass.processSample (cut.processSample (x)) * volumes; });
    }
    else
    {
        Biquad::Run cut (live[0]->midCut), outputLowPass (live[0]->lowPass);

        for (size_t n = 0; n < (size_t) frames; ++n)
            samples[0][n] = outputLowPass.processSample (cut.processSample (samples[0][n])) * gain;
    }

    for (size_t i = 0; i < (size_t) count; ++i)
    {
        auto& state = *live[i];
        // Keeps the latest olderInputs samples: after a run of 4, entry 4 becomes entry 0. The
        // target lies below the source, so a forward copy is right even where they overlap.
        std::copy_n (state.input.begin() + frames, olderInputs, state.input.begin());
        // The last frame stored by storePhases starts here, 8 * (frames - 1) below the first.
        const auto newest = state.output.begin() + oversampling * (maxFrames - frames);
        // Moves the newest samples up to the end, where the next run expects its history. The
        // ranges can overlap with the target higher, so the copy must go from the back.
        std::copy_backward (newest, newest + olderOutputs, state.output.end());
    }
}
