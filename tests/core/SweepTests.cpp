#include "core/SoundRenders.h"
#include "core/VesperProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

// Every parameter, moved from its default to each of its limits, and every stage, must be heard: a value the
// engine computes but never hands to its stage, or a stage whose call is missing, fails the test named after it.

namespace
{
using soundrenders::render;
using soundrenders::Setting;

constexpr double sweepRate = 44100.0;

/** What a move needs beyond the defaults to be heard within the render, and why. */
struct Context
{
    const char* id;
    Setting setting;
    const char* reason;
};

const Context contexts[] {
    { "shimmer", { { { "wall", 80.0f } }, {} }, "the shimmer enters only in the wall's upper half" },
    { "shimmerOn", { { { "wall", 80.0f }, { "shimmer", 1.0f } }, {} }, "the shimmer trim is 0 by default and the shimmer enters only in the wall's upper half" },
    { "tremOn", { { { "trem", 1.0f } }, {} }, "the tremolo's depth is 0 by default" },
    { "dlySync", { {}, 120.0 }, "without a host tempo the delay keeps its own time" },
    { "dlyFb", { { { "dlyTime", 80.0f } }, {} }, "the feedback is first heard in the second echo, which a short time brings within the render" },
};

const Context* contextOf (std::string_view id)
{
    for (const auto& context : contexts)
        if (id == context.id)
            return &context;

    return nullptr;
}

/** The switch of a GUTS row, if it has one. */
const ParameterInfo* rowSwitch (GutsRow row)
{
    for (const auto& info : parameterTable())
        if (info.place.isOnGuts() && info.place.row == row && info.isSwitch())
            return &info;

    return nullptr;
}

bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;

    return true;
}

std::string why (const Setting& base, std::string_view id)
{
    const auto* context = contextOf (id);
    std::string text = context != nullptr ? std::string (" (set for it: ") + context->reason + ")" : std::string();

    if (! base.values.empty())
    {
        text += ", on top of the defaults:";

        for (const auto& value : base.values)
            text += std::string (" ") + value.id + "=" + std::to_string (value.value);
    }

    return text;
}

/** The defaults with the move's context, and for a knob its row's switch on. */
Setting baseFor (const ParameterInfo& info)
{
    const auto* context = contextOf (info.id);
    auto base = context != nullptr ? context->setting : Setting {};

    if (! info.isSwitch() && info.place.isOnGuts())
        if (const auto* stageSwitch = rowSwitch (info.place.row))
            base.values.push_back ({ stageSwitch->id, 1.0f });

    return base;
}

struct Move
{
    const ParameterInfo* info;
    float value;
    std::string name;
};

std::vector<Move> everyMove()
{
    std::vector<Move> moves;

    for (const auto& info : parameterTable())
        for (const auto& [value, limit] : { std::pair { info.start, info.isSwitch() ? "off" : "min" },
                                            std::pair { info.end, info.isSwitch() ? "on" : "max" } })
            if (! std::equal_to<float>() (value, info.defaultValue))
                moves.push_back ({ &info, value, std::string (info.id) + "_" + limit });

    return moves;
}

void PrintTo (const Move& move, std::ostream* os)
{
    *os << move.name;
}

class ParameterSweep : public testing::TestWithParam<Move>
{};

TEST_P (ParameterSweep, MovesTheSound)
{
    const auto& move = GetParam();
    const auto base = baseFor (*move.info);
    auto moved = base;
    moved.values.push_back ({ move.info->id, move.value });

    EXPECT_FALSE (sameSamples (render (base, sweepRate), render (moved, sweepRate)))
        << move.info->id << " at " << move.value << " renders what its default does" << why (base, move.info->id);
}

INSTANTIATE_TEST_SUITE_P (Sweep, ParameterSweep, testing::ValuesIn (everyMove()),
                          [] (const testing::TestParamInfo<Move>& test) { return test.param.name; });

// ---------------------------------------------------------------------------------------------
// The stages

/** How a stage is heard: a check of the chain's output that fails without it. */
struct Heard
{
    const char* stage;
    std::function<void()> check;
};

/** The render with the switch on against the render with it off, in its context. */
Heard bySwitch (const char* stage, const char* id)
{
    return { stage, [stage, id] {
                const auto* context = contextOf (id);
                auto on = context != nullptr ? context->setting : Setting {}, off = on;
                on.values.push_back ({ id, 1.0f });
                off.values.push_back ({ id, 0.0f });
                EXPECT_FALSE (sameSamples (render (on, sweepRate), render (off, sweepRate)))
                    << stage << " on (" << id << ") renders what it does off" << why (on, id);
            } };
}

/** The input at a level that steps from `first` to `second` halfway, as a 220 Hz tone on a constant offset. */
juce::AudioBuffer<float> steppedTone (float first, float second, float offset)
{
    const auto frames = (int) std::lround (soundrenders::fixtureSeconds * sweepRate);
    juce::AudioBuffer<float> input (2, frames);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < frames; ++n)
            input.setSample (c, n, (n < frames / 2 ? first : second) * (float) std::sin (6.283185307179586 * 220.0 * n / sweepRate) + offset);

    return input;
}

/** The mean and the RMS of one channel over frames [start, end). */
std::pair<double, double> meanAndRms (const juce::AudioBuffer<float>& buffer, int channel, int start, int end)
{
    double sum = 0.0, squares = 0.0;

    for (int n = start; n < end; ++n)
    {
        sum += buffer.getSample (channel, n);
        squares += (double) buffer.getSample (channel, n) * buffer.getSample (channel, n);
    }

    return { sum / (end - start), std::sqrt (squares / (end - start)) };
}

// The stages that always run, heard with every switch off.

Heard heard (const DcBlocker*)
{
    return { "DcBlocker", [] {
                const auto output = render (soundrenders::alwaysOnStagesOnly(), sweepRate, steppedTone (0.0f, 0.0f, 0.2f));
                const auto frames = output.getNumSamples();

                for (int c = 0; c < 2; ++c)
                    EXPECT_NEAR (meanAndRms (output, c, frames * 3 / 4, frames).first, 0.0, 1e-3)
                        << "an offset of 0.2 at the input is still at the output of channel " << c;
            } };
}

Heard heard (const Leveller*)
{
    return { "Leveller", [] {
                const auto output = render (soundrenders::alwaysOnStagesOnly(), sweepRate, steppedTone (0.3f, 0.03f, 0.0f));
                const auto frames = output.getNumSamples();
                const auto loud = meanAndRms (output, 0, frames / 4, frames / 2).second;
                const auto quiet = meanAndRms (output, 0, frames * 3 / 4, frames).second;

                EXPECT_LT (20.0 * std::log10 (loud / quiet), 16.0) << "a step of 20 dB at the input is not levelled";
            } };
}

Heard heard (const OutputStage*)
{
    return { "OutputStage", [] {
                Setting quieter { { { "outTrim", -12.0f } }, {} };
                EXPECT_FALSE (sameSamples (render ({}, sweepRate), render (quieter, sweepRate))) << "the output trim is not heard";
            } };
}

// The switched stages.

Heard heard (const Gate*) { return bySwitch ("Gate", "gateOn"); }
Heard heard (const SubOctave*) { return bySwitch ("SubOctave", "subOn"); }
Heard heard (const Fuzz*) { return bySwitch ("Fuzz", "fuzzOn"); }
Heard heard (const AmpCabinet*) { return bySwitch ("AmpCabinet", "ampOn"); }
Heard heard (const Tremolo*) { return bySwitch ("Tremolo", "tremOn"); }
Heard heard (const Swell*) { return bySwitch ("Swell", "swell"); }
Heard heard (const Glide*) { return bySwitch ("Glide", "glideOn"); }
Heard heard (const Smear*) { return bySwitch ("Smear", "smearOn"); }
Heard heard (const Delay*) { return bySwitch ("Delay", "delayOn"); }
Heard heard (const Reverb*) { return bySwitch ("Reverb", "reverbOn"); }
Heard heard (const Tape*) { return bySwitch ("Tape", "tapeOn"); }

/** One check for each stage of the chain's list, in its order: a stage added to the list does not build here
    until it has its `heard`. */
template <typename... Stage>
std::vector<Heard> heardOf (const std::tuple<Stage...>*)
{
    return { heard (static_cast<const Stage*> (nullptr))... };
}

std::vector<Heard> everyStage()
{
    return heardOf (static_cast<const SignalChain::Stages*> (nullptr));
}

void PrintTo (const Heard& heard, std::ostream* os)
{
    *os << heard.stage;
}

class StageSweep : public testing::TestWithParam<Heard>
{};

TEST_P (StageSweep, IsHeard)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P (Sweep, StageSweep, testing::ValuesIn (everyStage()),
                          [] (const testing::TestParamInfo<Heard>& test) { return std::string (test.param.stage); });
} // namespace
