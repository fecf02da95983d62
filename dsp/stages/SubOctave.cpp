/*
 * Readies the octave-down voice's filter, envelope and flip-flop; prepare leaves toneK alone, so
 * setTone must follow a rate change.
 */
#include "dsp/stages/SubOctave.h"

#include "dsp/ChainMath.h"

void SubOctave::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    trackingLowPass.coefficients = juce::dsp::IIR::Coefficients<float>::makeLowPass (sampleRate, trackingLowPassHz,
                                                                                     trackingLowPassQ);
    envelopeCoefficient = chainmath::timeConstantCoefficient (sampleRate, envelopeSeconds);
    reset();
}

void SubOctave::reset() noexcept
{
    trackingLowPass.reset();
    // Zero counts as not positive, so the first positive filtered sample flips sign to -1.
    previousFiltered = 0.0f;
    sign = 1.0f;
    envelope = 0.0f;
    state = 0.0f;
}

void SubOctave::setTone (float subTone) noexcept
{
    const auto cornerHz = static_cast<float> (toneSpanHz) * subTone + static_cast<float> (darkestToneHz);
    // 220 Hz at 48 kHz gives about 0.972: next closes 2.8% of the gap per sample.
    toneK = std::exp (-chainmath::twoPi * cornerHz / static_cast<float> (sampleRate));
}
