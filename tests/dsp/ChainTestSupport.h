#pragma once

#include "core/VesperProcessor.h"
#include "support/ProcessorHelpers.h"

#include <cmath>
#include <optional>
#include <string_view>

namespace chaintest
{
/** A play head that reports a fixed tempo, or none. */
struct FixedTempoPlayHead : juce::AudioPlayHead
{
    std::optional<double> bpm;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;

        if (bpm.has_value())
            info.setBpm (*bpm);

        return info;
    }
};

using testsupport::setPlain;

/** Every stage on (but freeze, which the tests set themselves) and every other parameter at the end of its
    range that pushes hardest: its top, but the gate threshold at its bottom, so that the gate stays open. */
inline void setExtremeSettings (VesperProcessor& processor)
{
    for (const auto& info : parameterTable())
    {
        const std::string_view id (info.id);

        if (info.isSwitch())
            setPlain (processor, info.id, id == "freeze" ? 0.0f : 1.0f);
        else
            setPlain (processor, info.id, id == "gateThresh" ? info.start : info.end);
    }
}

/** A plucked-string-like burst: a decaying 110 Hz tone with some noise, then silence. */
inline float pluck (int n, double sampleRate, int channel)
{
    const auto t = static_cast<double> (n) / sampleRate;
    const auto cycle = std::fmod (t, 1.0);
    const auto envelope = std::exp (-4.0 * cycle);
    const auto tone = std::sin (2.0 * 3.141592653589793 * (110.0 + 55.0 * channel) * t);
    const auto noise = std::sin (static_cast<double> (n) * 12.9898 + channel) * 0.1;
    return static_cast<float> (0.8 * envelope * (tone + noise));
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            if (! std::isfinite (buffer.getSample (c, n)))
                return false;

    return true;
}
} // namespace chaintest
