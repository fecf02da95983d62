/*
 * Holds the processor's parameters against a handwritten table, then tests the mapping between the
 * 0..1 values a host sends and the plain values the processor stores. The table test goes by
 * position and covers identity, type, default and range. The others check the skew figures, single
 * conversions in both directions, a dense sweep against JUCE's own range, snapping and clamping,
 * and that ids are unique. Each test builds its own processor, so none depends on what another has
 * set.
 */
#include "core/VesperProcessor.h"
#include "dsp/ChainMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// The parameter set as the host must see it, written out independently of the product's table.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    // Also decides which checks run: for a switch the start, end, interval and centre are not
    // compared.
    bool isSwitch;
    float start, end, interval, centre, defaultValue; // centre 0: linear
};

// Row order counts, since each row is held against the parameter at the same position. Defaults
// are plain values, and an interval of 0 means no snapping.
const ExpectedParameter expected[] = {
    { "wall", "Wall", false, 0, 100, 0.1f, 0, 45 },
    { "tone", "Fuzz", false, 0, 100, 0.1f, 0, 72 },
    { "mix", "Mix", false, 0, 100, 0.1f, 0, 100 },
    { "satDrive", "Sat Drive Trim", false, 0.25f, 4, 0, 1, 2.2f },
    { "bite", "Bite", false, 0, 2, 0.01f, 0, 1 },
    { "fuzzFilter", "Fuzz Filter", false, 0, 100, 0.1f, 0, 50 },
    { "fuzzVol", "Fuzz Volume", false, -12, 12, 0.1f, 0, 0 },
    { "ampBass", "Amp Bass", false, -12, 12, 0.1f, 0, 6 },
    { "ampTreble", "Amp Treble", false, -12, 12, 0.1f, 0, -2 },
    { "glide", "Glide Trim", false, 0, 2, 0, 0, 1 },
    { "shimmer", "Shimmer Trim", false, 0, 2, 0, 0, 0 },
    { "duck", "Duck Trim", false, 0, 2, 0, 0, 0.45f },
    { "trem", "Tremolo", false, 0, 1, 0, 0, 0 },
    { "fuzzOn", "Fuzz", true, 0, 1, 1, 0, 1 },
    { "ampOn", "Amp", true, 0, 1, 1, 0, 1 },
    { "glideOn", "Glide", true, 0, 1, 1, 0, 1 },
    { "smearOn", "Smear", true, 0, 1, 1, 0, 1 },
    { "delayOn", "Delay", true, 0, 1, 1, 0, 1 },
    { "reverbOn", "Reverb", true, 0, 1, 1, 0, 1 },
    { "shimmerOn", "Shimmer", true, 0, 1, 1, 0, 1 },
    { "tremOn", "Tremolo", true, 0, 1, 1, 0, 1 },
    { "freeze", "Freeze", true, 0, 1, 1, 0, 0 },
    { "swell", "Reverse Swell", true, 0, 1, 1, 0, 0 },
    { "dlySync", "Delay Tempo Sync", true, 0, 1, 1, 0, 1 },
    { "chDepth", "Smear Depth Trim", false, 0.25f, 4, 0, 1, 1 },
    { "chRate", "Smear Rate Trim", false, 0.25f, 4, 0, 1, 1 },
    { "dlyTime", "Delay Time", false, 80, 1200, 0, 420, 420 },
    { "dlyFb", "Delay Feedback Trim", false, 0.25f, 4, 0, 1, 1 },
    { "dlyMix", "Delay Mix Trim", false, 0.25f, 4, 0, 1, 1 },
    { "revSize", "Reverb Size Trim", false, 0.25f, 4, 0, 1, 1.1f },
    { "revDecay", "Reverb Decay Trim", false, 0.25f, 4, 0, 1, 1.1f },
    { "revMix", "Reverb Mix Trim", false, 0.25f, 4, 0, 1, 1.15f },
    { "preDly", "Pre-Delay Trim", false, 0.25f, 4, 0, 1, 0.7f },
    { "tilt", "Tilt Offset", false, -6, 6, 0, 0, 0 },
    { "outTrim", "Output Trim", false, -12, 12, 0, 0, 2 },
    { "gateThresh", "Gate Threshold", false, -80, 0, 0.1f, 0, -42 },
    { "subLevel", "Sub Level", false, 0, 100, 0.1f, 0, 68 },
    { "subTone", "Sub Tone", false, 0, 100, 0.1f, 0, 35 },
    { "swellTime", "Swell Time", false, 0.15f, 2.5f, 0.01f, 0, 0.8f },
    { "tapeWow", "Tape Wow", false, 0, 100, 0.1f, 0, 0 },
    { "tapeFlut", "Tape Flutter", false, 0, 100, 0.1f, 0, 0 },
    { "width", "Width", false, 0, 2, 0.01f, 0, 1 },
    { "gateOn", "Gate", true, 0, 1, 1, 0, 1 },
    { "subOn", "Sub", true, 0, 1, 1, 0, 1 },
    { "tapeOn", "Tape", true, 0, 1, 1, 0, 0 },
};

TEST (ParameterSet, MatchesTheTableFieldByField)
{
    VesperProcessor processor;
    const auto& parameters = processor.getParameters();
    // Has to stop the test on a mismatch, because the loop uses the processor's count to index the
    // expected rows and could run past their end.
    ASSERT_EQ (parameters.size(), (int) std::size (expected));

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto& row = expected[index];
        SCOPED_TRACE (row.id);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), row.id);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (parameter->getLabel(), "");
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_EQ (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr, row.isSwitch);
        // The parameter reports its default normalised, so it is converted first: outTrim's 2
        // within -12 to 12 is held as about 0.583.
        EXPECT_FLOAT_EQ (parameter->convertFrom0to1 (parameter->getDefaultValue()), row.defaultValue);

        if (row.isSwitch)
            continue;

        ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (parameter), nullptr);
        const auto& range = parameter->getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_EQ (range.interval, row.interval);
        EXPECT_FALSE (range.symmetricSkew);

        // The skew is the power that takes the centre's share of the range to 0.5, hence log 0.5
        // over the log of that share. For dlyTime the share is (420 - 80) / 1120, about 0.304,
        // which gives about 0.581. Linear rows must skip this: with wall's centre of 0 it would
        // take the log of 0.
        const auto skew = chainmath::exactlyEqual (row.centre, 0.0f) ? 1.0f
                                                                     : std::log (0.5f) / std::log ((row.centre - row.start) / (row.end - row.start));
        EXPECT_FLOAT_EQ (range.skew, skew);
    }
}

// These figures are literals and so do not lean on the formula in the test above. For satDrive the
// centre 1 lies 0.75 / 3.75 = 0.2 of the way up, and log 0.5 / log 0.2 is about 0.43068.
TEST (ParameterSet, CentredSkewsHaveTheirFigures)
{
    VesperProcessor processor;
    EXPECT_NEAR (processor.parameters.getParameter ("satDrive")->getNormalisableRange().skew, 0.43068f, 1e-5f);
    EXPECT_NEAR (processor.parameters.getParameter ("dlyTime")->getNormalisableRange().skew, 0.58143f, 1e-5f);
}

struct ConversionCase
{
    const char* id;
    float normalised;
    float plain;
};

void PrintTo (const ConversionCase& c, std::ostream* os)
{
    *os << c.id << " at " << c.normalised;
}

class ParameterCentre : public testing::TestWithParam<ConversionCase>
{};

TEST_P (ParameterCentre, NormalisedHalfIsTheCentre)
{
    VesperProcessor processor;
    auto* parameter = processor.parameters.getParameter (GetParam().id);

    EXPECT_NEAR (parameter->convertFrom0to1 (GetParam().normalised), GetParam().plain, 1e-4f);
    EXPECT_NEAR (parameter->convertTo0to1 (GetParam().plain), GetParam().normalised, 1e-5f);
}

// Besides the centred rows there is a linear one, where half is the midpoint 50, and both ends of
// a range: gateThresh at 0 gives -80, revMix at 1 gives 4.
INSTANTIATE_TEST_SUITE_P (Table, ParameterCentre, testing::Values (ConversionCase { "satDrive", 0.5f, 1.0f }, ConversionCase { "chDepth", 0.5f, 1.0f }, ConversionCase { "preDly", 0.5f, 1.0f }, ConversionCase { "dlyTime", 0.5f, 420.0f }, ConversionCase { "wall", 0.5f, 50.0f }, ConversionCase { "gateThresh", 0.0f, -80.0f }, ConversionCase { "revMix", 1.0f, 4.0f }));

// Over a dense sweep of 0..1 values (and the floats next to the ends and the centre): the plain
// value is JUCE's own, as before, so host automation sounds as it did; and the 0..1 value of that
// plain value maps back to exactly it, so a saved plain value restores to itself.
TEST (ParameterSet, EveryReachablePlainValueMapsBackExactly)
{
    VesperProcessor processor;
    std::vector<float> sweep;
    constexpr int points = 1 << 16;
    // Gives 65537 evenly spaced values including both ends. Dividing by a power of two keeps each
    // one exact in float.
    for (int i = 0; i <= points; ++i)
        sweep.push_back ((float) i / (float) points);
    // Adds the 64 floats next to each edge, upwards from 0 and 0.5 but downwards from 1, so that
    // no value leaves 0..1.
    for (auto edge : { 0.0f, 0.5f, 1.0f })
    {
        auto next = edge;
        for (int step = 0; step < 64; ++step)
            sweep.push_back (next = std::nextafter (next, edge < 1.0f ? 1.0f : 0.0f));
    }

    for (const auto& info : parameterTable())
    {
        if (info.isSwitch())
            continue;

        // A bare JUCE range built from the same figures is the reference. The skew is set after
        // construction because it is worked out from start and end.
        juce::NormalisableRange<float> juceMapping (info.start, info.end, info.interval);
        if (info.kind == ParameterInfo::Kind::centred)
            juceMapping.setSkewForCentre (info.centre);

        const auto& parameter = *processor.parameters.getParameter (info.id);
        for (const auto normalised : sweep)
        {
            const auto plain = parameter.convertFrom0to1 (normalised);
            ASSERT_EQ (plain, juceMapping.snapToLegalValue (juceMapping.convertFrom0to1 (normalised))) << info.id << " at " << normalised;
            // The round trip starts from the plain value because the 0..1 value need not survive
            // it: wall has 1001 steps for over 65000 sweep points, so many of them snap to the
            // same plain value.
            ASSERT_EQ (parameter.convertFrom0to1 (parameter.convertTo0to1 (plain)), plain) << info.id << " at " << normalised;
        }
    }
}

TEST (ParameterSet, SnapsOnlyWhereAnIntervalIsGiven)
{
    VesperProcessor processor;
    // Sends the value in its normalised form and returns the plain value the processor then
    // stores.
    auto setPlain = [&] (const char* id, float value) {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        return processor.parameters.getRawParameterValue (id)->load();
    };

    // wall snaps to its 0.1 steps, while dlyTime, with interval 0, keeps 123.456. A value outside
    // the range ends at the nearer limit: 250 becomes 100 and -1 becomes 0.
    EXPECT_NEAR (setPlain ("wall", 33.33f), 33.3f, 1e-4f);
    EXPECT_NEAR (setPlain ("dlyTime", 123.456f), 123.456f, 1e-3f);
    EXPECT_FLOAT_EQ (setPlain ("wall", 250.0f), 100.0f);
    EXPECT_FLOAT_EQ (setPlain ("bite", -1.0f), 0.0f);
}

TEST (ParameterSet, DisplayNamesRepeatButIdentifiersDoNot)
{
    VesperProcessor processor;
    EXPECT_EQ (processor.parameters.getParameter ("tone")->getName (100), processor.parameters.getParameter ("fuzzOn")->getName (100));
    EXPECT_EQ (processor.parameters.getParameter ("trem")->getName (100), processor.parameters.getParameter ("tremOn")->getName (100));

    // A set drops repeats, so its size matches the row count only if every id is different.
    std::set<juce::String> ids;
    for (auto* parameter : processor.getParameters())
        ids.insert (dynamic_cast<juce::RangedAudioParameter*> (parameter)->getParameterID());
    EXPECT_EQ (ids.size(), std::size (expected));
}
} // namespace
