#pragma once

#include "core/ParameterCount.h"
#include "dsp/ChainSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <iterator>

/** Where a parameter's plain value goes in the engine's block settings, and how it is scaled on the way. */
struct ChainField
{
    enum class Scaling
    {
        none,
        plain,
        percent,
        onOff
    };

    Scaling scaling = Scaling::none;        // none: the processor reads it itself (mix, dlySync)
    float ChainSettings::*number = nullptr; // for plain and percent
    bool ChainSettings::*flag = nullptr;    // for onOff

    void fill (ChainSettings& settings, float plainValue) const noexcept
    {
        switch (scaling)
        {
            case Scaling::plain: settings.*number = plainValue; break;
            case Scaling::percent: settings.*number = plainValue * 0.01f; break;
            case Scaling::onOff: settings.*flag = plainValue > 0.5f; break;
            case Scaling::none: break;
        }
    }
};

/** The rows of the editor's GUTS card, top to bottom. */
enum class GutsRow
{
    gate,
    sub,
    fuzz,
    amp,
    swell,
    glide,
    smear,
    delay,
    reverb,
    shimmer,
    tremolo,
    tape,
    output,
    count
};

/** A GUTS row with the name the card shows for it. */
struct GutsRowName
{
    GutsRow row;
    const char* name;
};

/** Every GUTS row with its name, in the rows' order. */
constexpr GutsRowName gutsRowNames[] {
    { GutsRow::gate, "GATE" },
    { GutsRow::sub, "SUB" },
    { GutsRow::fuzz, "FUZZ" },
    { GutsRow::amp, "AMP" },
    { GutsRow::swell, "SWELL" },
    { GutsRow::glide, "GLIDE" },
    { GutsRow::smear, "SMEAR" },
    { GutsRow::delay, "DELAY" },
    { GutsRow::reverb, "REVERB" },
    { GutsRow::shimmer, "SHIMMER" },
    { GutsRow::tremolo, "TREMOLO" },
    { GutsRow::tape, "TAPE" },
    { GutsRow::output, "OUTPUT" },
};

constexpr bool everyGutsRowNamedInOrder()
{
    for (size_t i = 0; i < std::size (gutsRowNames); ++i)
        if (gutsRowNames[i].row != (GutsRow) i || gutsRowNames[i].name == nullptr || gutsRowNames[i].name[0] == '\0')
            return false;

    return std::size (gutsRowNames) == (size_t) GutsRow::count;
}

static_assert (everyGutsRowNamedInOrder(), "every GUTS row has its name in gutsRowNames, in the rows' order");

/** Where the editor shows a parameter: on the front card, on the GUTS card (a row's switch, or one of its
    knobs in a column counted from the left), or nowhere. */
struct EditorPlace
{
    enum class Card
    {
        none,
        front,
        guts
    };

    Card card = Card::none;
    const char* caption = nullptr; // what the control is captioned; a GUTS row's switch takes the row's name
    GutsRow row = GutsRow::count;
    int column = 0;

    constexpr bool isOnGuts() const noexcept { return card == Card::guts; }
};

/** One row of the parameter set. Everything that lists parameters (layout, raw value handles, the
    engine's settings, state, editor, tools) reads this table, so the host's index order is the order of
    its rows. Continuous parameters show the framework's plain number, switches its on/off text. */
struct ParameterInfo
{
    enum class Kind
    {
        linear,
        centred,
        onOff
    };

    const char* id;
    const char* name;
    Kind kind;
    float start;
    float end;
    float interval; // 0: continuous
    float centre;   // the value at the middle of the travel, for Kind::centred
    float defaultValue;
    ChainField field;
    EditorPlace place;

    constexpr bool isSwitch() const noexcept { return kind == Kind::onOff; }
};

const std::array<ParameterInfo, numParameters>& parameterTable();

/** The row index of `id`, or -1. */
int parameterIndex (const char* id);

/** The caption the editor gives the parameter `id`, or an empty string. */
const char* editorCaption (const char* id);

/** The range of a continuous parameter, its skew placing the centre at normalised 0.5, whose
    0..1 value of any plain value it can reach maps back to exactly that plain value. */
juce::NormalisableRange<float> makeRange (const ParameterInfo&);

/** The engine's settings for one plain value per parameter, in table order. */
template <typename PlainValueOf>
ChainSettings makeChainSettings (PlainValueOf&& plainValueOf)
{
    ChainSettings settings;
    const auto& parameters = parameterTable();

    for (size_t i = 0; i < parameters.size(); ++i)
        parameters[i].field.fill (settings, plainValueOf (i));

    return settings;
}

/** The engine's settings with every parameter at its default: what a new instance plays. */
ChainSettings defaultChainSettings();
