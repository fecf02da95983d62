#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

/** The usage text of --help. */
extern const char* const usage;

/** A parameter change at a frame of the render, as given by --change FRAME:ID=VALUE. */
struct ScheduledChange
{
    juce::int64 frame = 0;
    juce::String id, value;
};

struct Options
{
    juce::String input, output;
    std::optional<juce::String> program, preset, saveState;
    std::vector<std::pair<juce::String, juce::String>> settings;
    std::vector<ScheduledChange> changes;
    int blockSize = 512;
    std::optional<double> bpm;
    double tailSeconds = 0.0;
    bool listParams = false, listPrograms = false, help = false, version = false;
};

/** The number the whole text spells, when it is a finite one. */
std::optional<double> parseNumber (const juce::String& text);

/** Reads the command line; throws RenderError with the reason when it makes no sense. */
Options parseArguments (const juce::StringArray& args);
