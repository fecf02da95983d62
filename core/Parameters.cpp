#include "core/VesperProcessor.h"

namespace
{
    using Kind = ParameterInfo::Kind;

    constexpr ParameterInfo linear (const char* id, const char* name, float start, float end, float interval, float def)
    {
        return { id, name, Kind::linear, start, end, interval, 0.0f, def };
    }

    constexpr ParameterInfo trim (const char* id, const char* name, float def)
    {
        return { id, name, Kind::centred, 0.25f, 4.0f, 0.0f, 1.0f, def };
    }

    constexpr ParameterInfo onOff (const char* id, const char* name, bool def)
    {
        return { id, name, Kind::onOff, 0.0f, 1.0f, 1.0f, 0.0f, def ? 1.0f : 0.0f };
    }

    constexpr std::array<ParameterInfo, numParameters> table {{
        linear ("wall", "Wall", 0.0f, 100.0f, 0.1f, 45.0f),
        linear ("tone", "Fuzz", 0.0f, 100.0f, 0.1f, 72.0f),
        linear ("mix", "Mix", 0.0f, 100.0f, 0.1f, 100.0f),
        trim ("satDrive", "Sat Drive Trim", 2.2f),
        linear ("bite", "Bite", 0.0f, 2.0f, 0.01f, 1.0f),
        linear ("fuzzFilter", "Fuzz Filter", 0.0f, 100.0f, 0.1f, 50.0f),
        linear ("fuzzVol", "Fuzz Volume", -12.0f, 12.0f, 0.1f, 0.0f),
        linear ("ampBass", "Amp Bass", -12.0f, 12.0f, 0.1f, 6.0f),
        linear ("ampTreble", "Amp Treble", -12.0f, 12.0f, 0.1f, -2.0f),
        linear ("glide", "Glide Trim", 0.0f, 2.0f, 0.0f, 1.0f),
        linear ("shimmer", "Shimmer Trim", 0.0f, 2.0f, 0.0f, 0.0f),
        linear ("duck", "Duck Trim", 0.0f, 2.0f, 0.0f, 0.45f),
        linear ("trem", "Tremolo", 0.0f, 1.0f, 0.0f, 0.0f),
        onOff ("fuzzOn", "Fuzz", true),
        onOff ("ampOn", "Amp", true),
        onOff ("glideOn", "Glide", true),
        onOff ("smearOn", "Smear", true),
        onOff ("delayOn", "Delay", true),
        onOff ("reverbOn", "Reverb", true),
        onOff ("shimmerOn", "Shimmer", true),
        onOff ("tremOn", "Tremolo", true),
        onOff ("freeze", "Freeze", false),
        onOff ("swell", "Reverse Swell", false),
        onOff ("dlySync", "Delay Tempo Sync", true),
        trim ("chDepth", "Smear Depth Trim", 1.0f),
        trim ("chRate", "Smear Rate Trim", 1.0f),
        { "dlyTime", "Delay Time", Kind::centred, 80.0f, 1200.0f, 0.0f, 420.0f, 420.0f },
        trim ("dlyFb", "Delay Feedback Trim", 1.0f),
        trim ("dlyMix", "Delay Mix Trim", 1.0f),
        trim ("revSize", "Reverb Size Trim", 1.1f),
        trim ("revDecay", "Reverb Decay Trim", 1.1f),
        trim ("revMix", "Reverb Mix Trim", 1.15f),
        trim ("preDly", "Pre-Delay Trim", 0.7f),
        linear ("tilt", "Tilt Offset", -6.0f, 6.0f, 0.0f, 0.0f),
        linear ("outTrim", "Output Trim", -12.0f, 12.0f, 0.0f, 2.0f),
        linear ("gateThresh", "Gate Threshold", -80.0f, 0.0f, 0.1f, -42.0f),
        linear ("subLevel", "Sub Level", 0.0f, 100.0f, 0.1f, 68.0f),
        linear ("subTone", "Sub Tone", 0.0f, 100.0f, 0.1f, 35.0f),
        linear ("swellTime", "Swell Time", 0.15f, 2.5f, 0.01f, 0.8f),
        linear ("tapeWow", "Tape Wow", 0.0f, 100.0f, 0.1f, 0.0f),
        linear ("tapeFlut", "Tape Flutter", 0.0f, 100.0f, 0.1f, 0.0f),
        linear ("width", "Width", 0.0f, 2.0f, 0.01f, 1.0f),
        onOff ("gateOn", "Gate", true),
        onOff ("subOn", "Sub", true),
        onOff ("tapeOn", "Tape", false),
    }};

    constexpr int parameterVersionHint = 1;
} // namespace

const std::array<ParameterInfo, numParameters>& parameterTable()
{
    return table;
}

juce::NormalisableRange<float> makeRange (const ParameterInfo& info)
{
    juce::NormalisableRange<float> range (info.start, info.end, info.interval);

    if (info.kind == Kind::centred)
        range.setSkewForCentre (info.centre);

    return range;
}

juce::AudioProcessorValueTreeState::ParameterLayout VesperProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& info : table)
    {
        const juce::ParameterID id { info.id, parameterVersionHint };

        if (info.isSwitch())
            layout.add (std::make_unique<juce::AudioParameterBool> (id, info.name, info.defaultValue > 0.5f));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (id, info.name, makeRange (info), info.defaultValue));
    }

    return layout;
}
