#include "core/VesperProcessor.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace
{
using Kind = ParameterInfo::Kind;
using Scaling = ChainField::Scaling;

// Where each row's value goes in the engine's settings.
constexpr ChainField plain (float ChainSettings::*field) { return { Scaling::plain, field, nullptr }; }
constexpr ChainField percent (float ChainSettings::*field) { return { Scaling::percent, field, nullptr }; }
constexpr ChainField flag (bool ChainSettings::*field) { return { Scaling::onOff, nullptr, field }; }
constexpr ChainField processorOnly {};

constexpr ParameterInfo linear (const char* id, const char* name, float start, float end, float interval, float def,
                                ChainField field)
{
    return { id, name, Kind::linear, start, end, interval, 0.0f, def, field };
}

constexpr ParameterInfo trim (const char* id, const char* name, float def, ChainField field)
{
    return { id, name, Kind::centred, 0.25f, 4.0f, 0.0f, 1.0f, def, field };
}

constexpr ParameterInfo onOff (const char* id, const char* name, bool def, ChainField field)
{
    return { id, name, Kind::onOff, 0.0f, 1.0f, 1.0f, 0.0f, def ? 1.0f : 0.0f, field };
}

constexpr std::array<ParameterInfo, numParameters> table { {
    linear ("wall", "Wall", 0.0f, 100.0f, 0.1f, 45.0f, percent (&ChainSettings::wall)),
    linear ("tone", "Fuzz", 0.0f, 100.0f, 0.1f, 72.0f, percent (&ChainSettings::tone)),
    linear ("mix", "Mix", 0.0f, 100.0f, 0.1f, 100.0f, processorOnly),
    trim ("satDrive", "Sat Drive Trim", 2.2f, plain (&ChainSettings::satDrive)),
    linear ("bite", "Bite", 0.0f, 2.0f, 0.01f, 1.0f, plain (&ChainSettings::bite)),
    linear ("fuzzFilter", "Fuzz Filter", 0.0f, 100.0f, 0.1f, 50.0f, percent (&ChainSettings::fuzzFilter)),
    linear ("fuzzVol", "Fuzz Volume", -12.0f, 12.0f, 0.1f, 0.0f, plain (&ChainSettings::fuzzVol)),
    linear ("ampBass", "Amp Bass", -12.0f, 12.0f, 0.1f, 6.0f, plain (&ChainSettings::ampBass)),
    linear ("ampTreble", "Amp Treble", -12.0f, 12.0f, 0.1f, -2.0f, plain (&ChainSettings::ampTreble)),
    linear ("glide", "Glide Trim", 0.0f, 2.0f, 0.0f, 1.0f, plain (&ChainSettings::glide)),
    linear ("shimmer", "Shimmer Trim", 0.0f, 2.0f, 0.0f, 0.0f, plain (&ChainSettings::shimmer)),
    linear ("duck", "Duck Trim", 0.0f, 2.0f, 0.0f, 0.45f, plain (&ChainSettings::duck)),
    linear ("trem", "Tremolo", 0.0f, 1.0f, 0.0f, 0.0f, plain (&ChainSettings::trem)),
    onOff ("fuzzOn", "Fuzz", true, flag (&ChainSettings::fuzzOn)),
    onOff ("ampOn", "Amp", true, flag (&ChainSettings::ampOn)),
    onOff ("glideOn", "Glide", true, flag (&ChainSettings::glideOn)),
    onOff ("smearOn", "Smear", true, flag (&ChainSettings::smearOn)),
    onOff ("delayOn", "Delay", true, flag (&ChainSettings::delayOn)),
    onOff ("reverbOn", "Reverb", true, flag (&ChainSettings::reverbOn)),
    onOff ("shimmerOn", "Shimmer", true, flag (&ChainSettings::shimmerOn)),
    onOff ("tremOn", "Tremolo", true, flag (&ChainSettings::tremOn)),
    onOff ("freeze", "Freeze", false, flag (&ChainSettings::freeze)),
    onOff ("swell", "Reverse Swell", false, flag (&ChainSettings::swell)),
    onOff ("dlySync", "Delay Tempo Sync", true, processorOnly),
    trim ("chDepth", "Smear Depth Trim", 1.0f, plain (&ChainSettings::chDepth)),
    trim ("chRate", "Smear Rate Trim", 1.0f, plain (&ChainSettings::chRate)),
    { "dlyTime", "Delay Time", Kind::centred, 80.0f, 1200.0f, 0.0f, 420.0f, 420.0f, plain (&ChainSettings::dlyTime) },
    trim ("dlyFb", "Delay Feedback Trim", 1.0f, plain (&ChainSettings::dlyFb)),
    trim ("dlyMix", "Delay Mix Trim", 1.0f, plain (&ChainSettings::dlyMix)),
    trim ("revSize", "Reverb Size Trim", 1.1f, plain (&ChainSettings::revSize)),
    trim ("revDecay", "Reverb Decay Trim", 1.1f, plain (&ChainSettings::revDecay)),
    trim ("revMix", "Reverb Mix Trim", 1.15f, plain (&ChainSettings::revMix)),
    trim ("preDly", "Pre-Delay Trim", 0.7f, plain (&ChainSettings::preDly)),
    linear ("tilt", "Tilt Offset", -6.0f, 6.0f, 0.0f, 0.0f, plain (&ChainSettings::tilt)),
    linear ("outTrim", "Output Trim", -12.0f, 12.0f, 0.0f, 2.0f, plain (&ChainSettings::outTrim)),
    linear ("gateThresh", "Gate Threshold", -80.0f, 0.0f, 0.1f, -42.0f, plain (&ChainSettings::gateThresh)),
    linear ("subLevel", "Sub Level", 0.0f, 100.0f, 0.1f, 68.0f, percent (&ChainSettings::subLevel)),
    linear ("subTone", "Sub Tone", 0.0f, 100.0f, 0.1f, 35.0f, percent (&ChainSettings::subTone)),
    linear ("swellTime", "Swell Time", 0.15f, 2.5f, 0.01f, 0.8f, plain (&ChainSettings::swellTime)),
    linear ("tapeWow", "Tape Wow", 0.0f, 100.0f, 0.1f, 0.0f, percent (&ChainSettings::tapeWow)),
    linear ("tapeFlut", "Tape Flutter", 0.0f, 100.0f, 0.1f, 0.0f, percent (&ChainSettings::tapeFlut)),
    linear ("width", "Width", 0.0f, 2.0f, 0.01f, 1.0f, plain (&ChainSettings::width)),
    onOff ("gateOn", "Gate", true, flag (&ChainSettings::gateOn)),
    onOff ("subOn", "Sub", true, flag (&ChainSettings::subOn)),
    onOff ("tapeOn", "Tape", false, flag (&ChainSettings::tapeOn)),
} };

constexpr bool everyRowFilled()
{
    for (const auto& row : table)
        if (row.id == nullptr)
            return false;

    return true;
}

// numParameters must count the rows: more rows do not compile, fewer would leave empty ones.
static_assert (everyRowFilled(), "numParameters counts more rows than the table has");

constexpr int parameterVersionHint = 1;
} // namespace

const std::array<ParameterInfo, numParameters>& parameterTable()
{
    return table;
}

int parameterIndex (const char* id)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (std::strcmp (id, table[i].id) == 0)
            return static_cast<int> (i);

    return -1;
}

ChainSettings defaultChainSettings()
{
    return makeChainSettings ([] (size_t i) { return table[i].defaultValue; });
}

namespace
{
/** How far from JUCE's own 0..1 value the search for one that maps back exactly goes, in float
    steps; the float mapping of a skewed range is a few steps off at most. */
constexpr int exactInverseSearchSteps = 16;

/** The 0..1 value nearest JUCE's own whose plain value is exactly the given one, when there is
    such a value. JUCE's float mapping does not invert itself: a skewed value set by the host went
    out and came back a few float steps away, so every save and restore of a project moved it. */
float exactNormalised (const juce::NormalisableRange<float>& mapping, float plain)
{
    const auto mapsBack = [&] (float normalised) { return std::equal_to<float>() (mapping.snapToLegalValue (mapping.convertFrom0to1 (normalised)), plain); };

    const auto nearest = mapping.convertTo0to1 (plain);
    auto below = nearest, above = nearest;

    for (int step = 0; step <= exactInverseSearchSteps; ++step)
    {
        if (mapsBack (below))
            return below;
        if (mapsBack (above))
            return above;

        below = std::nextafter (below, 0.0f);
        above = std::nextafter (above, 1.0f);
    }

    return nearest;
}
} // namespace

/** JUCE's mapping from 0..1 to plain values and its snapping, with the exact inverse of that
    mapping, so that a plain value a host or the editor set restores to itself. */
juce::NormalisableRange<float> makeRange (const ParameterInfo& info)
{
    juce::NormalisableRange<float> mapping (info.start, info.end, info.interval);

    if (info.kind == Kind::centred)
        mapping.setSkewForCentre (info.centre);

    juce::NormalisableRange<float> range (
        info.start,
        info.end,
        [mapping] (float, float, float normalised) { return mapping.convertFrom0to1 (normalised); },
        [mapping] (float, float, float plain) { return exactNormalised (mapping, plain); },
        [mapping] (float, float, float plain) { return mapping.snapToLegalValue (plain); });
    range.interval = mapping.interval;
    range.skew = mapping.skew;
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
