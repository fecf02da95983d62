/*
 * Manages the coefficients and states of the wall shelf and the tilt pair, and the ducking
 * envelope's time constants. prepare creates coefficient objects that both channels' filters
 * share, and updateBlockCoefficients then overwrites their contents once per block. It must follow
 * prepare, because it writes through pointers that prepare fills.
 */
#include "dsp/stages/OutputStage.h"

namespace outputTuning
{
constexpr double duckAttackSeconds = 0.005;
constexpr double duckReleaseSeconds = 0.4;
constexpr float wallShelfHz = 3500.0f;
constexpr float wallShelfQ = 0.7f;
constexpr float tiltLowHz = 250.0f;
constexpr float tiltHighHz = 2500.0f;
constexpr float tiltQ = 0.707f;
constexpr float shelfChangeDb = 0.05f; // smaller moves keep the current shelves
} // namespace outputTuning

void OutputStage::prepare (double newSampleRate)
{
    using namespace outputTuning;
    using Array = juce::dsp::IIR::ArrayCoefficients<float>;

    sampleRate = newSampleRate;
    duckAttackCoeff = chainmath::timeConstantCoefficient (sampleRate, duckAttackSeconds);
    duckReleaseCoeff = chainmath::timeConstantCoefficient (sampleRate, duckReleaseSeconds);

    // A gain of 1 makes all three shelves flat until the first update. These are new objects, so
    // the filters must be pointed at them again below.
    wallShelf = new Coefficients (Array::makeHighShelf (sampleRate, Biquad::safeCorner (wallShelfHz, sampleRate), wallShelfQ, 1.0f));
    tiltLowShelf = new Coefficients (Array::makeLowShelf (sampleRate, Biquad::safeCorner (tiltLowHz, sampleRate), tiltQ, 1.0f));
    tiltHighShelf = new Coefficients (Array::makeHighShelf (sampleRate, Biquad::safeCorner (tiltHighHz, sampleRate), tiltQ, 1.0f));

    for (auto& channel : shelves)
    {
        channel.wall.coefficients = wallShelf;
        channel.tiltLow.coefficients = tiltLowShelf;
        channel.tiltHigh.coefficients = tiltHighShelf;
    }

    // Far from any ordinary setting, so the next update remakes the shelves at the new sample
    // rate.
    lastWallShelfDb = 999.0f;
    lastTiltDb = 999.0f;

    reset();
}

void OutputStage::reset()
{
    duckEnvelope = 0.0f;
    duckEnvelopes.fill (0.0f);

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
        // Stored only on a remake, so slow moves add up: two steps of 0.03 dB make 0.06 and pass
        // the 0.05 limit.
        lastWallShelfDb = wallShelfDb;
        *wallShelf = Array::makeHighShelf (sampleRate, Biquad::safeCorner (wallShelfHz, sampleRate), wallShelfQ, juce::Decibels::decibelsToGain (wallShelfDb));
    }

    if (std::abs (tiltDb - lastTiltDb) > shelfChangeDb)
    {
        // The tilt is split evenly between the shelves: +6 dB gives -3 dB below and +3 dB above.
        lastTiltDb = tiltDb;
        *tiltLowShelf = Array::makeLowShelf (sampleRate, Biquad::safeCorner (tiltLowHz, sampleRate), tiltQ, juce::Decibels::decibelsToGain (-tiltDb / 2.0f));
        *tiltHighShelf = Array::makeHighShelf (sampleRate, Biquad::safeCorner (tiltHighHz, sampleRate), tiltQ, juce::Decibels::decibelsToGain (tiltDb / 2.0f));
    }
}

void OutputStage::flushShelfStates() noexcept
{
    // Covers both channels, even when the block was mono.
    for (auto& channel : shelves)
    {
        channel.wall.snapToZero();
        channel.tiltLow.snapToZero();
        channel.tiltHigh.snapToZero();
    }
}
