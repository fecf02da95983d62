// vesper-render: runs a WAV file through the plug-in's processor, block by block, the way a host does.

#include "core/FactoryPrograms.h"
#include "core/Parameters.h"
#include "core/VesperProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <stdexcept>

#if JUCE_WINDOWS
 #include <io.h>
#else
 #include <unistd.h>
#endif

namespace
{
const char* const usage =
    "usage: vesper-render [options] INPUT.wav OUTPUT.wav\n"
    "  --program NAME|INDEX   apply a factory program first\n"
    "  --preset FILE          load a state block or .vesper preset file first\n"
    "  --set ID=VALUE         then set a parameter to a plain value (repeatable)\n"
    "  --block N              block size, default 512 (the last block may be shorter)\n"
    "  --bpm X                host tempo reported by the play head (delay sync); none by default\n"
    "  --tail SECONDS         render this much silence after the input, default 0\n"
    "  --save-state FILE      write the resulting state block\n"
    "  --list-params, --list-programs\n";

constexpr int largestBlock = 1 << 16;

/** A failure that ends the run with its message on one line. */
struct RenderError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

struct Options
{
    juce::String input, output;
    std::optional<juce::String> program, preset, saveState;
    std::vector<std::pair<juce::String, juce::String>> settings;
    int blockSize = 512;
    std::optional<double> bpm;
    double tailSeconds = 0.0;
    bool listParams = false, listPrograms = false, help = false;
};

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return {};

    char* end = nullptr;
    const auto value = std::strtod (trimmed.toRawUTF8(), &end);

    if (end == nullptr || *end != '\0' || ! std::isfinite (value))
        return {};

    return value;
}

double requireNumber (const juce::String& option, const juce::String& text)
{
    if (const auto value = parseNumber (text))
        return *value;

    throw RenderError ((option + ": \"" + text + "\" is not a number").toStdString());
}

Options parseArguments (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        const auto value = [&]
        {
            if (i + 1 >= args.size())
                throw RenderError ((arg + " needs a value").toStdString());
            return args[++i];
        };

        if (arg == "--program")
            options.program = value();
        else if (arg == "--preset")
            options.preset = value();
        else if (arg == "--save-state")
            options.saveState = value();
        else if (arg == "--set")
        {
            const auto setting = value();

            if (! setting.containsChar ('=') || setting.upToFirstOccurrenceOf ("=", false, false).isEmpty())
                throw RenderError (("--set: \"" + setting + "\" is not ID=VALUE").toStdString());

            options.settings.emplace_back (setting.upToFirstOccurrenceOf ("=", false, false),
                                           setting.fromFirstOccurrenceOf ("=", false, false));
        }
        else if (arg == "--block")
        {
            const auto blockSize = requireNumber (arg, value());

            if (blockSize < 1 || blockSize > largestBlock || blockSize != std::floor (blockSize))
                throw RenderError ("--block: the block size must be a whole number from 1 to "
                                   + std::to_string (largestBlock));

            options.blockSize = static_cast<int> (blockSize);
        }
        else if (arg == "--bpm")
        {
            const auto bpm = requireNumber (arg, value());

            if (bpm <= 0.0)
                throw RenderError ("--bpm: the tempo must be above 0");

            options.bpm = bpm;
        }
        else if (arg == "--tail")
        {
            options.tailSeconds = requireNumber (arg, value());

            if (options.tailSeconds < 0.0 || options.tailSeconds > 3600.0)
                throw RenderError ("--tail: the tail must be from 0 to 3600 seconds");
        }
        else if (arg == "--list-params")
            options.listParams = true;
        else if (arg == "--list-programs")
            options.listPrograms = true;
        else if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg.startsWith ("-") && arg != "-")
            throw RenderError (("unknown option " + arg + " (see --help)").toStdString());
        else
            positional.add (arg);
    }

    if (options.help || options.listParams || options.listPrograms)
        return options;

    if (positional.size() != 2)
        throw RenderError ("expected INPUT.wav and OUTPUT.wav (see --help)");

    options.input = positional[0];
    options.output = positional[1];
    return options;
}

juce::File resolve (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

void listParameters()
{
    for (const auto& info : parameterTable())
    {
        std::cout << info.id << "\t" << info.name << "\t";

        if (info.isSwitch())
            std::cout << "switch (0 or 1), default " << (info.defaultValue > 0.5f ? 1 : 0) << "\n";
        else
            std::cout << info.start << " to " << info.end << ", default " << info.defaultValue << "\n";
    }
}

void listPrograms()
{
    const auto& programs = getFactoryPrograms();

    for (size_t i = 0; i < programs.size(); ++i)
        std::cout << i << "\t" << programs[i].name << "\n";
}

int findProgram (const juce::String& nameOrIndex)
{
    const auto& programs = getFactoryPrograms();

    for (size_t i = 0; i < programs.size(); ++i)
        if (nameOrIndex.equalsIgnoreCase (programs[i].name))
            return static_cast<int> (i);

    if (nameOrIndex.containsOnly ("0123456789") && nameOrIndex.isNotEmpty())
    {
        const auto index = nameOrIndex.getLargeIntValue();

        if (index >= 0 && index < static_cast<juce::int64> (programs.size()))
            return static_cast<int> (index);
    }

    throw RenderError (("unknown program \"" + nameOrIndex + "\" (see --list-programs)").toStdString());
}

void loadPreset (VesperProcessor& processor, const juce::String& path)
{
    const auto file = resolve (path);
    juce::MemoryBlock data;

    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        throw RenderError (("cannot read preset " + path).toStdString());

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), static_cast<int> (data.getSize()));

    if (xml == nullptr || ! xml->hasTagName (processor.parameters.state.getType()))
        throw RenderError ((path + " is not a Vesper state block").toStdString());

    processor.setStateInformation (data.getData(), static_cast<int> (data.getSize()));
}

void applySetting (VesperProcessor& processor, const juce::String& id, const juce::String& text)
{
    auto* parameter = processor.parameters.getParameter (id);

    if (parameter == nullptr)
        throw RenderError (("unknown parameter \"" + id + "\" (see --list-params)").toStdString());

    const auto value = parseNumber (text);

    if (! value.has_value())
        throw RenderError (("--set " + id + ": \"" + text + "\" is not a number").toStdString());

    const auto& range = parameter->getNormalisableRange();

    if (*value < range.start || *value > range.end)
        throw RenderError (("--set " + id + ": " + text + " is outside " + juce::String (range.start) + " to "
                            + juce::String (range.end))
                               .toStdString());

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (*value)));
}

/** Reports a fixed tempo to the processor, the way a playing host does. */
struct RenderPlayHead : juce::AudioPlayHead
{
    std::optional<double> bpm;
    juce::int64 position = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setTimeInSamples (position);
        info.setIsPlaying (true);

        if (bpm.has_value())
            info.setBpm (*bpm);

        return info;
    }
};

/** A bar on stderr when it is a terminal; silent otherwise. */
class Progress
{
public:
    explicit Progress (juce::int64 totalFrames)
        : total (totalFrames),
       #if JUCE_WINDOWS
          shown (_isatty (_fileno (stderr)) != 0)
       #else
          shown (isatty (fileno (stderr)) != 0)
       #endif
    {
    }

    void update (juce::int64 done)
    {
        if (! shown || total <= 0)
            return;

        const auto percent = static_cast<int> (100 * done / total);

        if (percent == lastPercent)
            return;

        lastPercent = percent;
        const auto filled = percent * barWidth / 100;
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(),
                      std::string ((size_t) (barWidth - filled), '.').c_str(), percent);
        std::fflush (stderr);
    }

    void finish()
    {
        if (shown && lastPercent >= 0)
            std::fputc ('\n', stderr);
    }

private:
    static constexpr int barWidth = 40;
    juce::int64 total;
    bool shown;
    int lastPercent = -1;
};

std::unique_ptr<juce::AudioFormatReader> openInput (const juce::File& file, const juce::String& path)
{
    if (! file.existsAsFile())
        throw RenderError (("no input file " + path).toStdString());

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (! stream->openedOk())
        throw RenderError (("cannot read " + path).toStdString());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr)
        throw RenderError ((path + " is not a WAV file this tool can read").toStdString());

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError ((path + " has " + juce::String (reader->numChannels)
                            + " channels; only mono and stereo are supported")
                               .toStdString());

    if (reader->sampleRate <= 0.0)
        throw RenderError ((path + " has no valid sample rate").toStdString());

    return reader;
}

void useChannelCount (VesperProcessor& processor, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! processor.setBusesLayout (layout))
        throw RenderError ("the processor refused the channel layout");
}

void render (const Options& options)
{
    const auto inputFile = resolve (options.input);
    const auto outputFile = resolve (options.output);

    if (inputFile == outputFile
        || (outputFile.exists() && inputFile.exists() && inputFile.getLinkedTarget() == outputFile.getLinkedTarget()))
        throw RenderError ("the output must not be the input file");

    auto reader = openInput (inputFile, options.input);
    const auto numChannels = static_cast<int> (reader->numChannels);
    const auto sampleRate = reader->sampleRate;

    VesperProcessor processor;
    useChannelCount (processor, numChannels);

    if (options.program.has_value())
        processor.loadFactoryProgram (findProgram (*options.program));

    if (options.preset.has_value())
        loadPreset (processor, *options.preset);

    for (const auto& [id, value] : options.settings)
        applySetting (processor, id, value);

    std::optional<juce::TemporaryFile> stateTemp;

    if (options.saveState.has_value())
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        stateTemp.emplace (resolve (*options.saveState));

        if (! stateTemp->getFile().replaceWithData (state.getData(), state.getSize()))
            throw RenderError (("cannot write " + *options.saveState).toStdString());
    }

    juce::TemporaryFile outputTemp (outputFile);
    auto outputStream = std::make_unique<juce::FileOutputStream> (outputTemp.getFile());

    if (! outputStream->openedOk())
        throw RenderError (("cannot write " + options.output).toStdString());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (outputStream.get(), sampleRate, static_cast<unsigned int> (numChannels), 32, {}, 0));

    if (writer == nullptr)
        throw RenderError (("cannot write " + options.output).toStdString());

    outputStream.release();  // the writer owns it now

    RenderPlayHead playHead;
    playHead.bpm = options.bpm;
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);

    const auto inputFrames = reader->lengthInSamples;
    const auto totalFrames = inputFrames + static_cast<juce::int64> (std::llround (options.tailSeconds * sampleRate));
    juce::AudioBuffer<float> block (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    Progress progress (totalFrames);

    for (juce::int64 start = 0; start < totalFrames; start += options.blockSize)
    {
        const auto length = static_cast<int> (std::min<juce::int64> (options.blockSize, totalFrames - start));
        block.setSize (numChannels, length, false, false, true);
        block.clear();

        if (start < inputFrames)
        {
            const auto fromFile = static_cast<int> (std::min<juce::int64> (length, inputFrames - start));

            if (! reader->read (&block, 0, fromFile, start, true, numChannels > 1))
                throw RenderError (("cannot read " + options.input).toStdString());
        }

        playHead.position = start;
        processor.processBlock (block, midi);

        if (! writer->writeFromAudioSampleBuffer (block, 0, length))
            throw RenderError (("cannot write " + options.output).toStdString());

        progress.update (start + length);
    }

    progress.finish();
    processor.setPlayHead (nullptr);

    if (! writer->flush())
        throw RenderError (("cannot write " + options.output).toStdString());

    writer.reset();

    if (! outputTemp.overwriteTargetFileWithTemporary())
        throw RenderError (("cannot write " + options.output).toStdString());

    if (stateTemp.has_value() && ! stateTemp->overwriteTargetFileWithTemporary())
        throw RenderError (("cannot write " + *options.saveState).toStdString());
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        const auto options = parseArguments (args);

        if (options.help)
        {
            std::cout << usage;
            return 0;
        }

        if (options.listParams || options.listPrograms)
        {
            if (options.listParams)
                listParameters();

            if (options.listPrograms)
                listPrograms();

            return 0;
        }

        // The parameter tree runs a timer, which needs the message manager.
        juce::ScopedJuceInitialiser_GUI juce;
        render (options);
        return 0;
    }
    catch (const RenderError& error)
    {
        std::cerr << "vesper-render: " << error.what() << std::endl;
        return 1;
    }
}
