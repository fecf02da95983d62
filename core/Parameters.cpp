/*
 * Defines the parameter set as one compile-time table and derives the id lookups, default engine
 * settings, value ranges and JUCE parameter layout from it. Small constexpr builders write most
 * rows, tying an id and a range to a field of the engine's settings and a place in the editor.
 * Static assertions then walk the table, so an empty row or a badly laid out GUTS row stops the
 * build. At run time the layout makes one JUCE parameter per row, in table order, and continuous
 * ones get a range whose inverse is searched until it is exact.
 */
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
// The engine receives a hundredth of the plain value: a wall of 45 arrives as 0.45.
constexpr ChainField percent (float ChainSettings::*field) { return { Scaling::percent, field, nullptr }; }
constexpr ChainField flag (bool ChainSettings::*field) { return { Scaling::onOff, nullptr, field }; }
// Scaling none with both member pointers null, so fill leaves the settings untouched.
constexpr ChainField processorOnly {};

// Where the editor shows each row.
using Card = EditorPlace::Card;
constexpr EditorPlace front (const char* caption) { return { Card::front, caption, GutsRow::count, 0 }; }
// The null caption is what marks a switch for layOutOnGuts. Its column 0 is only a filler: the
// fuzz switch and the DIST knob both carry it without clashing.
constexpr EditorPlace gutsSwitch (GutsRow row) { return { Card::guts, nullptr, row, 0 }; }
constexpr EditorPlace gutsKnob (GutsRow row, int column, const char* caption) { return { Card::guts, caption, row, column }; }
constexpr EditorPlace noControl {};

// The centre is passed as 0 and has no effect, because makeRange sets a skew for centred rows
// only.
constexpr ParameterInfo linear (const char* id, const char* name, float start, float end, float interval, float def,
                                ChainField field, EditorPlace place)
{
    return { id, name, Kind::linear, start, end, interval, 0.0f, def, field, place };
}

// Runs from 0.25 to 4 with 1 at the middle of the travel; the default may lie elsewhere, as
// satDrive's 2.2 does.
constexpr ParameterInfo trim (const char* id, const char* name, float def, ChainField field, EditorPlace place)
{
    return { id, name, Kind::centred, 0.25f, 4.0f, 0.0f, 1.0f, def, field, place };
}

constexpr ParameterInfo onOff (const char* id, const char* name, bool def, ChainField field, EditorPlace place)
{
    return { id, name, Kind::onOff, 0.0f, 1.0f, 1.0f, 0.0f, def ? 1.0f : 0.0f, field, place };
}

using Row = GutsRow;

// The position of a row is its host index, so inserting or moving one shifts the indices of the
// rows behind it. The delay time is written out in full because it is centred like a trim but has
// its own range, 80 to 1200 around 420.
constexpr std::array<ParameterInfo, numParameters> table { {
    linear ("wall", "Wall", 0.0f, 100.0f, 0.1f, 45.0f, percent (&ChainSettings::wall), front ("DEPTH")),
    linear ("tone", "Fuzz", 0.0f, 100.0f, 0.1f, 72.0f, percent (&ChainSettings::tone), front ("MURK")),
    linear ("mix", "Mix", 0.0f, 100.0f, 0.1f, 100.0f, processorOnly, front ("MIX")),
    trim ("satDrive", "Sat Drive Trim", 2.2f, plain (&ChainSettings::satDrive), gutsKnob (Row::fuzz, 0, "DIST")),
    linear ("bite", "Bite", 0.0f, 2.0f, 0.01f, 1.0f, plain (&ChainSettings::bite), gutsKnob (Row::fuzz, 1, "BITE")),
    linear ("fuzzFilter", "Fuzz Filter", 0.0f, 100.0f, 0.1f, 50.0f, percent (&ChainSettings::fuzzFilter), gutsKnob (Row::fuzz, 2, "FILTER")),
    linear ("fuzzVol", "Fuzz Volume", -12.0f, 12.0f, 0.1f, 0.0f, plain (&ChainSettings::fuzzVol), gutsKnob (Row::fuzz, 3, "VOL")),
    linear ("ampBass", "Amp Bass", -12.0f, 12.0f, 0.1f, 6.0f, plain (&ChainSettings::ampBass), gutsKnob (Row::amp, 0, "BASS")),
    linear ("ampTreble", "Amp Treble", -12.0f, 12.0f, 0.1f, -2.0f, plain (&ChainSettings::ampTreble), gutsKnob (Row::amp, 1, "TREBLE")),
    linear ("glide", "Glide Trim", 0.0f, 2.0f, 0.0f, 1.0f, plain (&ChainSettings::glide), gutsKnob (Row::glide, 0, "AMT")),
    linear ("shimmer", "Shimmer Trim", 0.0f, 2.0f, 0.0f, 0.0f, plain (&ChainSettings::shimmer), gutsKnob (Row::shimmer, 0, "AMT")),
    linear ("duck", "Duck Trim", 0.0f, 2.0f, 0.0f, 0.45f, plain (&ChainSettings::duck), gutsKnob (Row::output, 0, "DUCK")),
    linear ("trem", "Tremolo", 0.0f, 1.0f, 0.0f, 0.0f, plain (&ChainSettings::trem), gutsKnob (Row::tremolo, 0, "AMT")),
    onOff ("fuzzOn", "Fuzz", true, flag (&ChainSettings::fuzzOn), gutsSwitch (Row::fuzz)),
    onOff ("ampOn", "Amp", true, flag (&ChainSettings::ampOn), gutsSwitch (Row::amp)),
    onOff ("glideOn", "Glide", true, flag (&ChainSettings::glideOn), gutsSwitch (Row::glide)),
    onOff ("smearOn", "Smear", true, flag (&ChainSettings::smearOn), gutsSwitch (Row::smear)),
    onOff ("delayOn", "Delay", true, flag (&ChainSettings::delayOn), gutsSwitch (Row::delay)),
    onOff ("reverbOn", "Reverb", true, flag (&ChainSettings::reverbOn), gutsSwitch (Row::reverb)),
    onOff ("shimmerOn", "Shimmer", true, flag (&ChainSettings::shimmerOn), gutsSwitch (Row::shimmer)),
    onOff ("tremOn", "Tremolo", true, flag (&ChainSettings::tremOn), gutsSwitch (Row::tremolo)),
    onOff ("freeze", "Freeze", false, flag (&ChainSettings::freeze), front ("FREEZE")),
    onOff ("swell", "Reverse Swell", false, flag (&ChainSettings::swell), gutsSwitch (Row::swell)),
    onOff ("dlySync", "Delay Tempo Sync", true, processorOnly, noControl),
    trim ("chDepth", "Smear Depth Trim", 1.0f, plain (&ChainSettings::chDepth), gutsKnob (Row::smear, 0, "DEPTH")),
    trim ("chRate", "Smear Rate Trim", 1.0f, plain (&ChainSettings::chRate), gutsKnob (Row::smear, 1, "RATE")),
    { "dlyTime", "Delay Time", Kind::centred, 80.0f, 1200.0f, 0.0f, 420.0f, 420.0f, plain (&ChainSettings::dlyTime), gutsKnob (Row::delay, 0, "TIME") },
    trim ("dlyFb", "Delay Feedback Trim", 1.0f, plain (&ChainSettings::dlyFb), gutsKnob (Row::delay, 1, "FBK")),
    trim ("dlyMix", "Delay Mix Trim", 1.0f, plain (&ChainSettings::dlyMix), gutsKnob (Row::delay, 2, "MIX")),
    trim ("revSize", "Reverb Size Trim", 1.1f, plain (&ChainSettings::revSize), gutsKnob (Row::reverb, 0, "SIZE")),
    trim ("revDecay", "Reverb Decay Trim", 1.1f, plain (&ChainSettings::revDecay), gutsKnob (Row::reverb, 1, "DECAY")),
    trim ("revMix", "Reverb Mix Trim", 1.15f, plain (&ChainSettings::revMix), gutsKnob (Row::reverb, 2, "MIX")),
    trim ("preDly", "Pre-Delay Trim", 0.7f, plain (&ChainSettings::preDly), gutsKnob (Row::reverb, 3, "PRE")),
    linear ("tilt", "Tilt Offset", -6.0f, 6.0f, 0.0f, 0.0f, plain (&ChainSettings::tilt), gutsKnob (Row::output, 1, "TILT")),
    linear ("outTrim", "Output Trim", -12.0f, 12.0f, 0.0f, 2.0f, plain (&ChainSettings::outTrim), gutsKnob (Row::output, 3, "LEVEL")),
    linear ("gateThresh", "Gate Threshold", -80.0f, 0.0f, 0.1f, -42.0f, plain (&ChainSettings::gateThresh), gutsKnob (Row::gate, 0, "THRESH")),
    linear ("subLevel", "Sub Level", 0.0f, 100.0f, 0.1f, 68.0f, percent (&ChainSettings::subLevel), gutsKnob (Row::sub, 0, "LEVEL")),
    linear ("subTone", "Sub Tone", 0.0f, 100.0f, 0.1f, 35.0f, percent (&ChainSettings::subTone), gutsKnob (Row::sub, 1, "TONE")),
    linear ("swellTime", "Swell Time", 0.15f, 2.5f, 0.01f, 0.8f, plain (&ChainSettings::swellTime), gutsKnob (Row::swell, 0, "TIME")),
    linear ("tapeWow", "Tape Wow", 0.0f, 100.0f, 0.1f, 0.0f, percent (&ChainSettings::tapeWow), gutsKnob (Row::tape, 0, "WOW")),
    linear ("tapeFlut", "Tape Flutter", 0.0f, 100.0f, 0.1f, 0.0f, percent (&ChainSettings::tapeFlut), gutsKnob (Row::tape, 1, "FLUTTER")),
    linear ("width", "Width", 0.0f, 2.0f, 0.01f, 1.0f, plain (&ChainSettings::width), gutsKnob (Row::output, 2, "WIDTH")),
    onOff ("gateOn", "Gate", true, flag (&ChainSettings::gateOn), gutsSwitch (Row::gate)),
    onOff ("subOn", "Sub", true, flag (&ChainSettings::subOn), gutsSwitch (Row::sub)),
    onOff ("tapeOn", "Tape", false, flag (&ChainSettings::tapeOn), gutsSwitch (Row::tape)),
} };

// An initialiser shorter than the array leaves the remaining rows value-initialised, with a null
// id, which is what this looks for.
constexpr bool everyRowFilled()
{
    for (const auto& row : table)
        if (row.id == nullptr)
            return false;

    return true;
}

// numParameters must count the rows: more rows do not compile, fewer would leave empty ones.
static_assert (everyRowFilled(), "numParameters counts more rows than the table has");

/** Whether the GUTS row is one the card can lay out: at most one switch, a switch that is a switch, and
    continuous knobs in columns 0, 1, ... without a gap or a column shared, at most four of them. */
constexpr bool layOutOnGuts (GutsRow row)
{
    constexpr int mostKnobs = 4;
    int switches = 0, knobs = 0, columnsTaken = 0;

    for (const auto& info : table)
    {
        if (! info.place.isOnGuts() || info.place.row != row)
            continue;

        // Caption and kind must agree: a switch given a caption fails, and so does a knob without
        // one.
        if ((info.place.caption == nullptr) != info.isSwitch())
            return false;

        if (info.isSwitch())
        {
            ++switches;
            // A switch claims no column, so column 0 stays free for the row's first knob.
            continue;
        }

        const auto column = info.place.column;

        // The range test comes first, so the shift only sees columns 0 to 3. A bit already set
        // means two knobs share a column.
        if (column < 0 || column >= mostKnobs || (columnsTaken & (1 << column)) != 0)
            return false;

        columnsTaken |= 1 << column;
        ++knobs;
    }

    // Knobs without a gap fill the lowest bits: three in columns 0, 1 and 2 give 7, which is (1 <<
    // 3) - 1. Columns 0, 1 and 3 give 11 and fail. A row with no control at all fails too.
    return switches <= 1 && knobs + switches > 0 && columnsTaken == (1 << knobs) - 1;
}

// Counts up to GutsRow::count, so a row added to the enum without any parameter on it also stops
// the build.
constexpr bool everyGutsRowLaidOut()
{
    for (int row = 0; row < (int) GutsRow::count; ++row)
        if (! layOutOnGuts ((GutsRow) row))
            return false;

    return true;
}

static_assert (everyGutsRowLaidOut(), "a GUTS row holds one switch at most and its knobs in columns 0, 1, ... up to 3");

constexpr int parameterVersionHint = 1;
} // namespace

const std::array<ParameterInfo, numParameters>& parameterTable()
{
    return table;
}

// Compares the text, not the pointers, so ids from anywhere match, case included. The id must not
// be null.
int parameterIndex (const char* id)
{
    for (size_t i = 0; i < table.size(); ++i)
        if (std::strcmp (id, table[i].id) == 0)
            return static_cast<int> (i);

    return -1;
}

const char* editorCaption (const char* id)
{
    const auto index = parameterIndex (id);
    // The caption is null for an unknown id, for a GUTS switch and for a row without a control;
    // all three end as the empty string.
    const auto* caption = index < 0 ? nullptr : table[(size_t) index].place.caption;
    return caption != nullptr ? caption : "";
}

ChainSettings defaultChainSettings()
{
    // The defaults take the same path as live values, scaling included: the tone default of 72
    // becomes 0.72.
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
    // Tests the whole way forward, mapping and then snapping, with exact equality. A plain value
    // off the interval's grid, such as 45.03 with steps of 0.1, can therefore never match.
    const auto mapsBack = [&] (float normalised) { return std::equal_to<float>() (mapping.snapToLegalValue (mapping.convertFrom0to1 (normalised)), plain); };

    const auto nearest = mapping.convertTo0to1 (plain);
    auto below = nearest, above = nearest;

    // Step 0 tests JUCE's own value, then the search widens by one float step on each side per
    // round, so the first hit is the closest; on a tie the lower one wins.
    for (int step = 0; step <= exactInverseSearchSteps; ++step)
    {
        if (mapsBack (below))
            return below;
        if (mapsBack (above))
            return above;

        // nextafter stays put once it reaches its target, so the search cannot leave 0..1.
        below = std::nextafter (below, 0.0f);
        above = std::nextafter (above, 1.0f);
    }

    // No neighbour maps back exactly, as for a value off the grid or outside the range, so JUCE's
    // own answer stands.
    return nearest;
}
} // namespace

/** JUCE's mapping from 0..1 to plain values and its snapping, with the exact inverse of that
    mapping, so that a plain value a host or the editor set restores to itself. */
juce::NormalisableRange<float> makeRange (const ParameterInfo& info)
{
    // The functions below capture this by copy, so the returned range does not depend on a local
    // that is gone.
    juce::NormalisableRange<float> mapping (info.start, info.end, info.interval);

    // Sets the skew that puts the centre at 0.5. For a trim that is log 0.5 / log ((1 - 0.25) / (4
    // - 0.25)), about 0.43.
    if (info.kind == Kind::centred)
        mapping.setSkewForCentre (info.centre);

    juce::NormalisableRange<float> range (
        info.start,
        info.end,
        [mapping] (float, float, float normalised) { return mapping.convertFrom0to1 (normalised); },
        [mapping] (float, float, float plain) { return exactNormalised (mapping, plain); },
        [mapping] (float, float, float plain) { return mapping.snapToLegalValue (plain); });
    // The constructor taking functions does not set these two, so they are copied for code that
    // reads them off the range. JUCE converts through the functions when they are present, so the
    // skew is not applied twice.
    range.interval = mapping.interval;
    range.skew = mapping.skew;
    return range;
}

juce::AudioProcessorValueTreeState::ParameterLayout VesperProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Adding in table order is what makes a row's index the host's parameter index.
    for (const auto& info : table)
    {
        const juce::ParameterID id { info.id, parameterVersionHint };

        // A switch needs no range; its default, stored as 1 or 0, is turned back into a bool here.
        if (info.isSwitch())
            layout.add (std::make_unique<juce::AudioParameterBool> (id, info.name, info.defaultValue > 0.5f));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (id, info.name, makeRange (info), info.defaultValue));
    }

    return layout;
}
