#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

/** One row of the parameter set. Everything that lists parameters (layout, state, editor, tools)
    reads this table, so the host's index order is the order of its rows. */
struct ParameterInfo
{
    enum class Kind { linear, centred, onOff };

    const char* id;
    const char* name;
    Kind kind;
    float start;
    float end;
    float interval;   // 0: continuous
    float centre;     // the value at the middle of the travel, for Kind::centred
    float defaultValue;

    bool isSwitch() const noexcept { return kind == Kind::onOff; }
};

constexpr int numParameters = 45;

const std::array<ParameterInfo, numParameters>& parameterTable();

/** The range of a continuous parameter, its skew placing the centre at normalised 0.5. */
juce::NormalisableRange<float> makeRange (const ParameterInfo&);
