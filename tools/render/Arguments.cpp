/*
 * Turns the command line into an Options value, or throws a RenderError that says what was wrong.
 * parseArguments walks the words once, sets file names aside and hands the rest to readOption,
 * which also consumes an option's value by advancing the shared index. Numeric values go through
 * parseNumber, then through a range check of their own. Program names, parameter IDs and parameter
 * values stay text here, and no file is opened.
 */
#include "Arguments.h"

#include "RenderError.h"
#include "dsp/ChainMath.h"

#include <cmath>
#include <cstdlib>

const char* const usage =
    "usage: vesper-render [options] [--] INPUT OUTPUT.wav\n"
    "  --program NAME|INDEX   apply a factory program first\n"
    "  --preset FILE          load a state block or .vesper preset file first\n"
    "  --set ID=VALUE         then set a parameter to a plain value (repeatable)\n"
    "  --change FRAME:ID=VALUE  set a parameter at the first block that starts at or after\n"
    "                         FRAME, as a host's automation does (repeatable)\n"
    "  --block N              block size, default 512 (the last block may be shorter)\n"
    "  --bpm X                host tempo reported by the play head (delay sync); none by default\n"
    "  --tail SECONDS         render this much silence after the input, default 0\n"
    "  --save-state FILE      write the state block the render starts from (after the\n"
    "                         program, preset and settings; --change comes on top)\n"
    "  --list-params, --list-programs\n"
    "  --version              print the version and the JUCE it was built with\n"
    "INPUT may be WAV, RF64, AIFF, FLAC or another format libsndfile reads, mono or stereo;\n"
    "OUTPUT is written as 32-bit float WAV.\n";

namespace
{
// Inclusive limit of 65536 frames, which also keeps the later cast to int in range.
constexpr int largestBlock = 1 << 16;

RenderError optionError (const juce::String& text)
{
    return RenderError (text.toStdString());
}

double requireNumber (const juce::String& option, const juce::String& text)
{
    // Tests whether a number is present, not its value, so a plain 0 passes.
    if (const auto value = parseNumber (text))
        return *value;

    throw optionError (option + ": \"" + text + "\" is not a number");
}

std::pair<juce::String, juce::String> splitSetting (const juce::String& option, const juce::String& setting,
                                                    const char* form)
{
    // Splits at the first equals sign, so a later one stays in the value: "name=a=b" gives "name"
    // and "a=b". An empty value is let through, an empty ID is not.
    const auto id = setting.upToFirstOccurrenceOf ("=", false, false);

    if (! setting.containsChar ('=') || id.isEmpty())
        throw optionError (option + ": \"" + setting + "\" is not " + form);

    return { id, setting.fromFirstOccurrenceOf ("=", false, false) };
}

ScheduledChange parseChange (const juce::String& text)
{
    const auto frame = text.upToFirstOccurrenceOf (":", false, false);

    // Digits alone rule out signs and spaces, and 15 of them stay far below the 64-bit limit, so
    // the conversion below cannot overflow. "48000:mix=0.5" becomes frame 48000, ID "mix" and
    // value "0.5".
    if (! text.containsChar (':') || frame.isEmpty() || ! frame.containsOnly ("0123456789") || frame.length() > 15)
        throw optionError ("--change: \"" + text + "\" is not FRAME:ID=VALUE (FRAME a whole number of frames)");

    const auto [id, value] = splitSetting ("--change", text.fromFirstOccurrenceOf (":", false, false), "FRAME:ID=VALUE");
    return { frame.getLargeIntValue(), id, value };
}

int parseBlockSize (const juce::String& text)
{
    const auto blockSize = requireNumber ("--block", text);

    // The range is checked before the cast, and the comparison with the floor turns down fractions
    // such as 512.5.
    if (blockSize < 1 || blockSize > largestBlock || ! chainmath::exactlyEqual (blockSize, std::floor (blockSize)))
        throw optionError ("--block: the block size must be a whole number from 1 to " + juce::String (largestBlock));

    return static_cast<int> (blockSize);
}

double parseBpm (const juce::String& text)
{
    const auto bpm = requireNumber ("--bpm", text);

    if (bpm <= 0.0)
        throw optionError ("--bpm: the tempo must be above 0");

    return bpm;
}

double parseTail (const juce::String& text)
{
    const auto seconds = requireNumber ("--tail", text);

    if (seconds < 0.0 || seconds > 3600.0)
        throw optionError ("--tail: the tail must be from 0 to 3600 seconds");

    return seconds;
}

/** Takes the option at args[i] (and its value), true when it is one; throws on a bad value. */
bool readOption (Options& options, const juce::StringArray& args, int& i)
{
    const auto& arg = args[i];
    // Moves the caller's index onto the value, so it must run just once per option. The next word
    // is taken even if it starts with a dash, which lets "--tail -1" reach the range check instead
    // of being read as an option.
    const auto value = [&] {
        if (i + 1 >= args.size())
            throw optionError (arg + " needs a value");
        return args[++i];
    };

    // A repeated single-value option keeps its last value, while --set and --change collect theirs
    // in the order given.
    if (arg == "--program")
        options.program = value();
    else if (arg == "--preset")
        options.preset = value();
    else if (arg == "--save-state")
        options.saveState = value();
    else if (arg == "--set")
        options.settings.push_back (splitSetting (arg, value(), "ID=VALUE"));
    else if (arg == "--change")
        options.changes.push_back (parseChange (value()));
    else if (arg == "--block")
        options.blockSize = parseBlockSize (value());
    else if (arg == "--bpm")
        options.bpm = parseBpm (value());
    else if (arg == "--tail")
        options.tailSeconds = parseTail (value());
    else if (arg == "--list-params")
        options.listParams = true;
    else if (arg == "--list-programs")
        options.listPrograms = true;
    else if (arg == "--help" || arg == "-h")
        options.help = true;
    else if (arg == "--version")
        options.version = true;
    else
        return false;

    return true;
}
} // namespace

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();

    // Without this an empty text would pass as 0, since strtod would stop at once on the
    // terminator.
    if (trimmed.isEmpty())
        return {};

    // Points into the buffer of trimmed, which therefore has to stay alive until the check below.
    char* end = nullptr;
    const auto value = std::strtod (trimmed.toRawUTF8(), &end);

    // "12abc" stops at the "a" and is refused. The finite check refuses "nan", "inf" and overflow
    // such as "1e999".
    if (end == nullptr || *end != '\0' || ! std::isfinite (value))
        return {};

    return value;
}

Options parseArguments (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;
    bool onlyFileNames = false;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // A lone dash counts as a file name. After "--" every word does, so "-take.wav" can be
        // given.
        if (onlyFileNames || ! arg.startsWith ("-") || arg == "-")
            positional.add (arg);
        else if (arg == "--")
            onlyFileNames = true;
        else if (! readOption (options, args, i))
            throw optionError ("unknown option " + arg + " (see --help)");
    }

    // These requests need no file names, but the whole line has been read by now, so a bad option
    // still throws.
    if (options.help || options.version || options.listParams || options.listPrograms)
        return options;

    if (positional.size() != 2)
        throw RenderError ("expected INPUT and OUTPUT.wav (see --help)");

    options.input = positional[0];
    options.output = positional[1];
    return options;
}
