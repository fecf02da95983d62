#pragma once

#include "core/VesperProcessor.h"
#include "dsp/ChainMath.h"
#include "support/ProcessorHelpers.h"

#include <cmath>

/** Checks shared by the reliability tests and the fuzz targets: whatever reached the processor,
    every parameter must hold a value its range allows, and every output sample must be finite. */
namespace reliability
{
/** Why the value is not one the parameter can hold, or an empty string when it is. */
inline juce::String describeIllegalValue (const ParameterInfo& info, float value)
{
    if (! std::isfinite (value))
        return "not finite";

    if (value < info.start || value > info.end)
        return "outside " + juce::String (info.start) + " .. " + juce::String (info.end);

    if (info.isSwitch())
        return chainmath::exactlyEqual (value, 0.0f) || chainmath::exactlyEqual (value, 1.0f) ? juce::String() : juce::String ("a switch that is neither 0 nor 1");

    if (info.interval > 0.0f)
    {
        const auto steps = (value - info.start) / info.interval;
        if (std::abs (steps - std::round (steps)) > 1.0e-3f)
            return "off its " + juce::String (info.interval) + " grid";
    }

    return {};
}

/** "id = value: reason" for every parameter that holds an illegal value; empty when all are legal. */
inline juce::String findIllegalParameters (VesperProcessor& processor)
{
    juce::String problems;

    for (const auto& info : parameterTable())
    {
        const auto value = processor.parameters.getRawParameterValue (info.id)->load();
        const auto reason = describeIllegalValue (info, value);

        if (reason.isNotEmpty())
            problems << info.id << " = " << juce::String (value, 9) << ": " << reason << "\n";
    }

    return problems;
}

/** The number of samples in the buffer's channels that are NaN or infinite. */
inline int countNonFiniteSamples (const juce::AudioBuffer<float>& buffer)
{
    int count = 0;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (channel, i)))
                ++count;

    return count;
}

/** Turns every stage switch on, including freeze and the reverse swell. */
inline void switchEveryStageOn (VesperProcessor& processor)
{
    for (const auto& info : parameterTable())
        if (info.isSwitch())
            processor.parameters.getParameter (info.id)->setValueNotifyingHost (1.0f);
}
} // namespace reliability
