#pragma once

#include "dsp/Biquad.h"
#include "dsp/ChainMath.h"
#include "dsp/StereoBlock.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>

/** The end of the chain: the wall path is saturated, shelved, ducked by the input level and
    crossfaded against the dry tap by the wall amount; then the output gain. Width and the soft
    clipper follow the tape. */
class OutputStage
{
public:
    void prepare (double newSampleRate);
    void reset();

    /** Once per block: remakes the wall shelf and the tilt pair when their gains moved. */
    void updateBlockCoefficients (float wallShelfDb, float tiltDb);

    /** The ducking envelope held in a local for a run of frames, stepped from the frames' raw input peaks; it goes
        back when the run ends. */
    class DuckFollower
    {
    public:
        explicit DuckFollower (OutputStage& stage) noexcept
            : owner (stage),
              envelope (stage.duckEnvelope),
              attack (stage.duckAttackCoeff),
              release (stage.duckReleaseCoeff)
        {
        }

        ~DuckFollower() { owner.duckEnvelope = envelope; }

        DuckFollower (const DuckFollower&) = delete;
        DuckFollower& operator= (const DuckFollower&) = delete;

        void step (size_t n, float peak) noexcept
        {
            envelope += (peak > envelope ? attack : release) * (peak - envelope);
            owner.duckEnvelopes[n] = envelope;
        }

    private:
        OutputStage& owner;
        float envelope;
        const float attack, release;
    };

    /** Every block, from the frames' raw input peaks, before the gate: the ducking envelope. */
    void advance (const StereoBlock::Lane& peaks, int numFrames) noexcept;

    /** The wet samples saturated, shelved and ducked, crossfaded against their dry taps by the wall amount,
        then the output gain, with the smoothed values of each frame; a mono block's result is copied to the
        right side. */
    void process (StereoBlock& wet, const StereoBlock& dry, const StereoBlock::Lane& wallAmount,
                  const StereoBlock::Lane& wallDrive, const StereoBlock::Lane& duckDepth,
                  const StereoBlock::Lane& outputGain) noexcept;

    /** After the tape: the width (only with two channels), then the soft clipper. */
    static void finish (StereoBlock& block, const StereoBlock::Lane& width) noexcept;

    /** Mid/side width: 0 is mono, 2 doubles the side. */
    static void applyWidth (float& left, float& right, float width) noexcept;

    /** Transparent below 0.9; above, a tanh knee that never exceeds 1.25. */
    static float softClip (float x) noexcept;

    /** After every block: shelf states at or below 1e-8 become exactly 0. */
    void flushShelfStates() noexcept;

    float getDuckEnvelope() const noexcept { return duckEnvelope; }

    /** The ducking envelope at each frame of the block that advance last ran through. */
    const StereoBlock::Lane& getDuckEnvelopes() const noexcept { return duckEnvelopes; }

    /** The wall and dry gains of the crossfade at wall amount `b`, before ducking and output gain. */
    static float wallGainAt (float b) noexcept { return (0.7f * b * b + 1.0f) * std::sin (b * juce::MathConstants<float>::halfPi); }
    static float dryGainAt (float b) noexcept { return std::max (std::cos (b * juce::MathConstants<float>::halfPi), 0.32f); }

private:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    struct ChannelShelves
    {
        Biquad wall, tiltLow, tiltHigh;
    };

    /** The drive, crossfade and output gains of each frame of the run. */
    struct FrameGains
    {
        StereoBlock::Lane drive, inverseTanhDrive, wallGain, dryGain, gain;
    };

    /** The drive, crossfade and output gains of frame n. */
    void beginFrame (size_t n, float wallAmount, float wallDrive, float duckDepth, float duckLevel, float outputGain) noexcept;

    /** The live channels' wet samples saturated, shelved and ducked, crossfaded against their dry taps. */
    void mixWall (StereoBlock& wet, const StereoBlock& dry) noexcept;

    double sampleRate = 48000.0;
    float duckAttackCoeff = 0.0f;
    float duckReleaseCoeff = 0.0f;
    float duckEnvelope = 0.0f;
    StereoBlock::Lane duckEnvelopes {};

    // Coefficient objects shared by both channels' filters and remade in place.
    Coefficients::Ptr wallShelf, tiltLowShelf, tiltHighShelf;
    std::array<ChannelShelves, 2> shelves;
    float lastWallShelfDb = 999.0f;
    float lastTiltDb = 999.0f;

    float drive = 1.0f;
    float inverseTanhDrive = 1.0f / chainmath::tanh (1.0f);
    float crossfadeAmount = 0.0f;
    float crossfadeWallGain = 0.0f;
    float dryGain = 1.0f;
    FrameGains frameGains {}; // the wall gain with ducking
    const simd::Kernels* kernels = &simd::chosenKernels();
};

inline void OutputStage::advance (const StereoBlock::Lane& peaks, int numFrames) noexcept
{
    DuckFollower follower (*this);

    for (size_t n = 0; n < (size_t) numFrames; ++n)
        follower.step (n, peaks[n]);
}

inline void OutputStage::beginFrame (size_t n, float wallAmount, float wallDrive, float duckDepth, float duckLevel,
                                     float outputGain) noexcept
{
    // The smoothed values hold still between ramps, so their transcendentals are kept.
    if (! chainmath::exactlyEqual (wallDrive, drive))
    {
        drive = wallDrive;
        inverseTanhDrive = 1.0f / chainmath::tanh (wallDrive);
    }

    if (! chainmath::exactlyEqual (wallAmount, crossfadeAmount))
    {
        crossfadeAmount = wallAmount;
        crossfadeWallGain = wallGainAt (wallAmount);
        dryGain = dryGainAt (wallAmount);
    }

    frameGains.drive[n] = drive;
    frameGains.inverseTanhDrive[n] = inverseTanhDrive;
    frameGains.wallGain[n] = (1.0f - std::min (4.0f * duckLevel, 1.0f) * duckDepth) * crossfadeWallGain;
    frameGains.dryGain[n] = dryGain;
    frameGains.gain[n] = outputGain;
}

/** The saturation of the whole run at once, then the shelves, which are a recursion, sample by sample: in stereo
    both channels' as the two lanes of one. */
inline void OutputStage::mixWall (StereoBlock& wet, const StereoBlock& dry) noexcept
{
    const auto& g = frameGains;
    const auto frames = (size_t) wet.numFrames;
    std::array<StereoBlock::Lane, 2> y;

    wet.forEachChannel ([&] (size_t c) {
        for (size_t n = 0; n < frames; ++n)
            y[c][n] = g.drive[n] * wet[c][n];

        kernels->tanhOf (y[c].data(), wet.numFrames);

        for (size_t n = 0; n < frames; ++n)
            y[c][n] *= g.inverseTanhDrive[n];
    });

    auto& left = shelves[0];

    if (wet.isStereo())
    {
        auto& right = shelves[1];
        Biquad::PairRun wall (left.wall, right.wall), tiltLow (left.tiltLow, right.tiltLow), tiltHigh (left.tiltHigh, right.tiltHigh);
        Biquad::stepPairs ({ y[0].data(), y[1].data() }, wet.numFrames, [&] (Biquad::PairRun::Lanes x) {
            return tiltHigh.processSample (tiltLow.processSample (wall.processSample (x)));
        });
    }
    else
    {
        Biquad::SeriesOfThree series (left.wall, left.tiltLow, left.tiltHigh);

        for (size_t n = 0; n < frames; ++n)
            y[0][n] = series.processSample (y[0][n]);
    }

    wet.forEachChannel ([&] (size_t c) {
        for (size_t n = 0; n < frames; ++n)
            wet[c][n] = (y[c][n] * g.wallGain[n] + g.dryGain[n] * dry[c][n]) * g.gain[n];
    });
}

inline void OutputStage::process (StereoBlock& wet, const StereoBlock& dry, const StereoBlock::Lane& wallAmount,
                                  const StereoBlock::Lane& wallDrive, const StereoBlock::Lane& duckDepth,
                                  const StereoBlock::Lane& outputGain) noexcept
{
    for (size_t n = 0; n < (size_t) wet.numFrames; ++n)
        beginFrame (n, wallAmount[n], wallDrive[n], duckDepth[n], duckEnvelopes[n], outputGain[n]);

    mixWall (wet, dry);

    if (! wet.isStereo())
        wet[1] = wet[0];
}

inline void OutputStage::finish (StereoBlock& block, const StereoBlock::Lane& width) noexcept
{
    if (block.isStereo())
        for (size_t n = 0; n < (size_t) block.numFrames; ++n)
            applyWidth (block[0][n], block[1][n], width[n]);

    block.forEachChannel ([&] (size_t c) {
        for (size_t n = 0; n < (size_t) block.numFrames; ++n)
            block[c][n] = softClip (block[c][n]);
    });
}

inline void OutputStage::applyWidth (float& left, float& right, float width) noexcept
{
    const auto mid = (left + right) / 2.0f;
    const auto side = (left - right) / 2.0f * width;
    left = mid + side;
    right = mid - side;
}

inline float OutputStage::softClip (float x) noexcept
{
    const auto magnitude = std::abs (x);

    if (magnitude < 0.9f)
        return x;

    return std::copysign (0.9f + 0.35f * chainmath::tanh (2.0f * (magnitude - 0.9f)), x);
}
