#pragma once

#include "dsp/ChainSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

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

/** Each GUTS row's name as the card shows it, in the rows' order. */
constexpr std::array<const char*, (size_t) GutsRow::count> gutsRowNames { "GATE", "SUB", "FUZZ", "AMP", "SWELL", "GLIDE", "SMEAR", "DELAY", "REVERB", "SHIMMER", "TREMOLO", "TAPE", "OUTPUT" };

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

/** The number of rows in the table, checked against it where it is written. */
constexpr int numParameters = 45;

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
