#pragma once

#include "core/VesperProcessor.h"
#include "support/ProcessorHelpers.h"

#include <cmath>
#include <optional>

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

/** Every stage on, the macros and trims pushed to their limits. */
inline void setExtremeSettings (VesperProcessor& processor)
{
    for (const auto* id : { "gateOn", "subOn", "fuzzOn", "ampOn", "glideOn", "smearOn", "delayOn", "reverbOn",
                            "shimmerOn", "tremOn", "tapeOn", "swell" })
        setPlain (processor, id, 1.0f);

    for (const auto* id : { "satDrive", "dlyFb", "dlyMix", "revSize", "revDecay", "revMix", "preDly", "chDepth",
                            "chRate" })
        setPlain (processor, id, 4.0f);

    setPlain (processor, "wall", 100.0f);
    setPlain (processor, "tone", 100.0f);
    setPlain (processor, "shimmer", 2.0f);
    setPlain (processor, "glide", 2.0f);
    setPlain (processor, "duck", 2.0f);
    setPlain (processor, "trem", 1.0f);
    setPlain (processor, "fuzzVol", 12.0f);
    setPlain (processor, "ampBass", 12.0f);
    setPlain (processor, "ampTreble", 12.0f);
    setPlain (processor, "outTrim", 12.0f);
    setPlain (processor, "subLevel", 100.0f);
    setPlain (processor, "tapeWow", 100.0f);
    setPlain (processor, "tapeFlut", 100.0f);
    setPlain (processor, "width", 2.0f);
    setPlain (processor, "gateThresh", -80.0f);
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
