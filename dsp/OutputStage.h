#pragma once

#include "dsp/Biquad.h"
#include "dsp/ChainMath.h"
#include "dsp/StereoFrame.h"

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

    /** Every frame, from the raw input peak, before the gate: the ducking envelope. */
    void advance (float peak) noexcept;

    /** The frame's wet samples saturated, shelved and ducked, crossfaded against their dry taps by the
        wall amount, then the output gain; a mono frame's result is copied to the right side. */
    void process (StereoFrame& wet, const StereoFrame& dry, float wallAmount, float wallDrive, float duckDepth,
                  float outputGain) noexcept;

    /** After the tape: the width (only with two channels), then the soft clipper. */
    static void finish (StereoFrame& frame, float width) noexcept;

    /** Mid/side width: 0 is mono, 2 doubles the side. */
    static void applyWidth (float& left, float& right, float width) noexcept;

    /** Transparent below 0.9; above, a tanh knee that never exceeds 1.25. */
    static float softClip (float x) noexcept;

    /** After every block: shelf states at or below 1e-8 become exactly 0. */
    void flushShelfStates() noexcept;

    float getDuckEnvelope() const noexcept { return duckEnvelope; }

    /** The wall and dry gains of the crossfade at wall amount `b`, before ducking and output gain. */
    static float wallGainAt (float b) noexcept { return (0.7f * b * b + 1.0f) * std::sin (b * juce::MathConstants<float>::halfPi); }
    static float dryGainAt (float b) noexcept  { return std::max (std::cos (b * juce::MathConstants<float>::halfPi), 0.32f); }

private:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    struct ChannelShelves
    {
        Biquad wall, tiltLow, tiltHigh;
    };

    /** The drive, crossfade and output gains of this frame. */
    void beginFrame (float wallAmount, float wallDrive, float duckDepth, float outputGain) noexcept;

    /** One channel's wet sample saturated, shelved and ducked, crossfaded against its dry tap. */
    float mixWall (int channel, float wet, float dry) noexcept;

    double sampleRate = 48000.0;
    float duckAttackCoeff = 0.0f;
    float duckReleaseCoeff = 0.0f;
    float duckEnvelope = 0.0f;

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
    float wallGain = 0.0f;   // with ducking
    float gain = 1.0f;
};

inline void OutputStage::advance (float peak) noexcept
{
    duckEnvelope += (peak > duckEnvelope ? duckAttackCoeff : duckReleaseCoeff) * (peak - duckEnvelope);
}

inline void OutputStage::beginFrame (float wallAmount, float wallDrive, float duckDepth, float outputGain) noexcept
{
    // The smoothed values hold still between ramps, so their transcendentals are kept.
    if (wallDrive != drive)
    {
        drive = wallDrive;
        inverseTanhDrive = 1.0f / chainmath::tanh (wallDrive);
    }

    if (wallAmount != crossfadeAmount)
    {
        crossfadeAmount = wallAmount;
        crossfadeWallGain = wallGainAt (wallAmount);
        dryGain = dryGainAt (wallAmount);
    }

    wallGain = (1.0f - std::min (4.0f * duckEnvelope, 1.0f) * duckDepth) * crossfadeWallGain;
    gain = outputGain;
}

inline float OutputStage::mixWall (int channel, float wet, float dry) noexcept
{
    auto& filters = shelves[(size_t) channel];
    auto y = chainmath::tanh (drive * wet) * inverseTanhDrive;
    y = filters.tiltHigh.processSample (filters.tiltLow.processSample (filters.wall.processSample (y)));
    return (y * wallGain + dryGain * dry) * gain;
}

inline void OutputStage::process (StereoFrame& wet, const StereoFrame& dry, float wallAmount, float wallDrive,
                                   float duckDepth, float outputGain) noexcept
{
    beginFrame (wallAmount, wallDrive, duckDepth, outputGain);
    wet.forEachChannel ([&] (size_t c) { wet[c] = mixWall ((int) c, wet[c], dry[c]); });

    if (! wet.isStereo())
        wet[1] = wet[0];
}

inline void OutputStage::finish (StereoFrame& frame, float width) noexcept
{
    if (frame.isStereo())
        applyWidth (frame[0], frame[1], width);

    frame.forEachChannel ([&] (size_t c) { frame[c] = softClip (frame[c]); });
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
