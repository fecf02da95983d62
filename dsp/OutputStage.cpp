/*
 * Prepares the output shelves and the duck envelope, and keeps the shelves in step with their
 * settings. prepare creates one coefficient object per shelf and points both channels at it;
 * updateBlockCoefficients later overwrites those objects, so prepare has to run first. reset
 * clears signal state but leaves the current curves alone.
 */
#include "dsp/OutputStage.h"

namespace outputTuning
{
constexpr double duckAttackSeconds = 0.005;
constexpr double duckReleaseSeconds = 0.4;
constexpr float wallShelfHz = 3500.0f;
constexpr float wallShelfQ = 0.7f;
constexpr float tiltLowHz = 250.0f;
constexpr float tiltHighHz = 2500.0f;
constexpr float tiltQ = 0.707f;
constexpr float shelfChangeDb = 0.05f;   // smaller moves keep the current shelves

// One-pole step that covers about 63 % of a jump in the given time. At 48 kHz, 0.005 s is 240
// samples and gives about 0.0042.
float envelopeCoefficient (double seconds, double sampleRate)
{
    return (float) (1.0 - std::exp (-1.0 / (sampleRate * seconds)));
}

/** A shelf corner at or above Nyquist makes an unstable filter; below about 7.8 kHz sampling the
    corners move down to stay under it. */
float shelfCorner (float hz, double sampleRate)
{
    return std::min (hz, (float) (0.45 * sampleRate));
}
} // namespace outputTuning

void OutputStage::prepare (double newSampleRate)
{
    using namespace outputTuning;
    using Array = juce::dsp::IIR::ArrayCoefficients<float>;

    sampleRate = newSampleRate;
    duckAttackCoeff = envelopeCoefficient (duckAttackSeconds, sampleRate);
    duckReleaseCoeff = envelopeCoefficient (duckReleaseSeconds, sampleRate);

    // Allocates, so it does not belong on the audio thread. Unity gain keeps the shelves flat
    // until the first update.
    wallShelf = new Coefficients (Array::makeHighShelf (sampleRate, shelfCorner (wallShelfHz, sampleRate), wallShelfQ, 1.0f));
    tiltLowShelf = new Coefficients (Array::makeLowShelf (sampleRate, shelfCorner (tiltLowHz, sampleRate), tiltQ, 1.0f));
    tiltHighShelf = new Coefficients (Array::makeHighShelf (sampleRate, shelfCorner (tiltHighHz, sampleRate), tiltQ, 1.0f));

    // The objects above are new on each prepare, so the filters must be pointed at them again or
    // they would keep the old ones.
    for (auto& channel : shelves)
    {
        channel.wall.coefficients = wallShelf;
        channel.tiltLow.coefficients = tiltLowShelf;
        channel.tiltHigh.coefficients = tiltHighShelf;
    }

    // Far from any ordinary shelf setting, so the next update redesigns both curves.
    lastWallShelfDb = 999.0f;
    lastTiltDb = 999.0f;

    reset();
}

void OutputStage::reset()
{
    duckEnvelope = 0.0f;

    for (auto& channel : shelves)
    {
        channel.wall.reset();
        channel.tiltLow.reset();
        channel.tiltHigh.reset();
    }
}

void OutputStage::updateBlockCoefficients (float wallShelfDb, float tiltDb)
{
    using namespace outputTuning;
    using Array = juce::dsp::IIR::ArrayCoefficients<float>;

    // Assigned in place, so both channels' filters see the new shelf and keep their states.
    if (std::abs (wallShelfDb - lastWallShelfDb) > shelfChangeDb)
    {
        lastWallShelfDb = wallShelfDb;
        *wallShelf = Array::makeHighShelf (sampleRate, shelfCorner (wallShelfHz, sampleRate), wallShelfQ, juce::Decibels::decibelsToGain (wallShelfDb));
    }

    // Measured from the last applied value, so two moves of 0.03 dB add up to a redesign. The tilt
    // is split between the shelves: 6 dB gives -3 dB below and +3 dB above.
    if (std::abs (tiltDb - lastTiltDb) > shelfChangeDb)
    {
        lastTiltDb = tiltDb;
        *tiltLowShelf = Array::makeLowShelf (sampleRate, shelfCorner (tiltLowHz, sampleRate), tiltQ, juce::Decibels::decibelsToGain (-tiltDb / 2.0f));
        *tiltHighShelf = Array::makeHighShelf (sampleRate, shelfCorner (tiltHighHz, sampleRate), tiltQ, juce::Decibels::decibelsToGain (tiltDb / 2.0f));
    }
}

// Touches filter states only; the coefficients and the duck envelope stay as they are.
void OutputStage::flushShelfStates() noexcept
{
    for (auto& channel : shelves)
    {
        channel.wall.snapToZero();
        channel.tiltLow.snapToZero();
        channel.tiltHigh.snapToZero();
    }
}
