#include "Render.h"

#include "FileNames.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "RenderError.h"
#include "TemporaryFiles.h"

#include "core/FactoryPrograms.h"
#include "core/Parameters.h"
#include "core/VesperProcessor.h"
#include "presets/PresetLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <unistd.h>

namespace
{
RenderError failure (const juce::String& text)
{
    return RenderError (text.toStdString());
}

void warn (const juce::String& text)
{
    std::cerr << "vesper-render: warning: " << text << std::endl;
}

int findProgram (const juce::String& nameOrIndex)
{
    const auto& programs = getFactoryPrograms();

    for (size_t i = 0; i < programs.size(); ++i)
        if (nameOrIndex.equalsIgnoreCase (programs[i].name))
            return static_cast<int> (i);

    if (nameOrIndex.containsOnly ("0123456789") && nameOrIndex.isNotEmpty() && nameOrIndex.length() < 10)
    {
        const auto index = nameOrIndex.getIntValue();

        if (index >= 0 && index < static_cast<int> (programs.size()))
            return index;
    }

    throw failure ("unknown program \"" + nameOrIndex + "\" (see --list-programs)");
}

/** Reads the preset through the same guards as the plug-in: a regular file of bounded size, then
    the processor's own state reader, which refuses what it would not apply. */
void loadPreset (VesperProcessor& processor, const juce::String& path)
{
    if (! FileNames::exists (path))
        throw failure ("cannot read preset " + path + ": no such file");

    if (! FileNames::isRegularFile (path))
        throw failure ("cannot read preset " + path + ": it is not a regular file");

    const auto bytes = FileNames::readRegularFile (path, PresetLibrary::maxPresetBytes);

    if (! bytes.has_value())
        throw failure ("cannot read preset " + path + ": it is unreadable or larger than "
                       + juce::String ((int) (PresetLibrary::maxPresetBytes / 1024)) + " KB, far more than a state block");

    const auto size = static_cast<int> (bytes->getSize());

    if (! processor.restoreState (bytes->getData(), size))
        throw failure (path + " is not a Vesper state block the processor accepts");
}

/** A parameter and the normalised value a plain value text gives it. */
struct ParameterValue
{
    juce::RangedAudioParameter* parameter = nullptr;
    float normalised = 0.0f;

    void apply() const { parameter->setValueNotifyingHost (normalised); }
};

ParameterValue resolveSetting (VesperProcessor& processor, const juce::String& option, const juce::String& id,
                               const juce::String& text)
{
    auto* parameter = processor.parameters.getParameter (id);

    if (parameter == nullptr)
        throw failure (option + ": unknown parameter \"" + id + "\" (see --list-params)");

    const auto value = parseNumber (text);

    if (! value.has_value())
        throw failure (option + " " + id + ": \"" + text + "\" is not a number");

    // The range ends are floats, so the value is judged as the float the parameter would hold:
    // "0.15", as --list-params prints the lowest swell time, is the float at the range's start.
    const auto& range = parameter->getNormalisableRange();
    const auto isFloat = std::abs (*value) <= std::numeric_limits<float>::max();
    const auto plain = isFloat ? static_cast<float> (*value) : 0.0f;

    if (! isFloat || plain < range.start || plain > range.end)
        throw failure (option + " " + id + ": " + text + " is outside " + juce::String (range.start) + " to "
                       + juce::String (range.end));

    return { parameter, parameter->convertTo0to1 (plain) };
}

/** The --change list in the order the render meets it: by frame, and as given within a frame. */
struct Automation
{
    struct Step
    {
        juce::int64 frame;
        ParameterValue value;
    };

    std::vector<Step> steps;
    size_t next = 0;

    /** Applies every change due at or before the start of the block about to be processed. */
    void applyDue (juce::int64 blockStart)
    {
        for (; next < steps.size() && steps[next].frame <= blockStart; ++next)
            steps[next].value.apply();
    }
};

Automation resolveChanges (VesperProcessor& processor, const std::vector<ScheduledChange>& changes)
{
    Automation automation;

    // In frame order, and in the order given within a frame: each change goes after those at or before its frame.
    for (const auto& change : changes)
    {
        auto& steps = automation.steps;
        const auto after = std::upper_bound (steps.begin(), steps.end(), change.frame,
                                             [] (auto frame, const auto& step) { return frame < step.frame; });
        steps.insert (after, { change.frame, resolveSetting (processor, "--change", change.id, change.value) });
    }

    return automation;
}

void useChannelCount (VesperProcessor& processor, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);

    if (! processor.setBusesLayout (layout))
        throw failure ("the processor refused the channel layout");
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
    explicit Progress (juce::int64 totalFrames) : total (totalFrames),
                                                  shown (isatty (fileno (stderr)) != 0) {}

    void update (juce::int64 done)
    {
        if (! shown || total <= 0)
            return;

        const auto percent = static_cast<int> (100 * std::min (done, total) / total);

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

/** The files a render writes: the names given, with their links followed. */
struct Targets
{
    juce::String output;
    std::optional<juce::String> state;
};

/** Refuses names that would overwrite the input, or the output with the state, before anything
    is read; the comparison follows links and linked folders. */
Targets checkFileNames (const Options& options)
{
    Targets targets { FileNames::followLinks (options.output, options.output), {} };

    if (FileNames::isSameFile (options.input, targets.output))
        throw failure ("the output must not be the input file");

    requireReplaceableFile (targets.output, options.output);

    if (options.saveState.has_value())
    {
        const auto state = FileNames::followLinks (*options.saveState, *options.saveState);

        if (FileNames::isSameFile (state, options.input) || FileNames::isSameFile (state, targets.output))
            throw failure ("--save-state must not name the input or the output file");

        requireReplaceableFile (state, *options.saveState);
        targets.state = state;
    }

    return targets;
}

/** Clears the folders the render writes into of what renders killed outright left there. */
void removeLeftovers (const Targets& targets)
{
    juce::StringArray folders { FileNames::folderOf (targets.output) };

    if (targets.state.has_value())
        folders.addIfNotAlreadyThere (FileNames::folderOf (*targets.state));

    for (const auto& folder : folders)
        for (const auto& name : TemporaryFiles::removeLeftovers (folder))
            warn ("removed " + name + ", a temporary file that a render killed before it could finish left behind");
}

void configure (VesperProcessor& processor, const Options& options, int numChannels)
{
    useChannelCount (processor, numChannels);

    if (options.program.has_value())
        processor.loadFactoryProgram (findProgram (*options.program));

    if (options.preset.has_value())
        loadPreset (processor, *options.preset);

    for (const auto& [id, value] : options.settings)
        resolveSetting (processor, "--set", id, value).apply();
}

std::unique_ptr<juce::AudioFormatWriter> createWavWriter (ReplacingFile& output, const InputFile& input,
                                                          const juce::String& shownName)
{
    auto stream = output.createStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        stream.get(), input.getSampleRate(), static_cast<unsigned int> (input.getNumChannels()), 32, {}, 0));

    if (writer == nullptr)
        throw failure ("cannot write " + shownName + " as a 32-bit float WAV file");

    stream.release(); // the writer owns it now
    return writer;
}

/** Where the blocks of a render come from and go to. */
struct RenderRun
{
    const Options& options;
    InputFile& input;
    VesperProcessor& processor;
    Automation& automation;
    juce::AudioFormatWriter& writer;
    ReplacingFile& output;
};

/** Fills the block from the input; when the data ends before the library said it would, the
    render ends with the frames present (and its tail), and returns the block's new length. */
int readInput (RenderRun& run, juce::AudioBuffer<float>& block, juce::int64 start, juce::int64& inputFrames,
               juce::int64 tailFrames, int length)
{
    const auto wanted = static_cast<int> (std::min<juce::int64> (length, inputFrames - start));
    const auto got = run.input.read (block, wanted);

    if (got == wanted)
        return length;

    const auto reason = run.input.describeEarlyEnd();
    warn (run.options.input + " ends after " + juce::String (start + got) + " of the " + juce::String (inputFrames)
          + " frames its header promised" + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String()));
    inputFrames = start + got;
    return static_cast<int> (std::min<juce::int64> (length, inputFrames + tailFrames - start));
}

void processAll (RenderRun& run)
{
    const auto& options = run.options;
    const auto numChannels = run.input.getNumChannels();
    const auto tailFrames = static_cast<juce::int64> (std::llround (options.tailSeconds * run.input.getSampleRate()));
    auto inputFrames = run.input.getNumFrames();

    RenderPlayHead playHead;
    playHead.bpm = options.bpm;
    run.processor.setPlayHead (&playHead);
    run.processor.setRateAndBufferSizeDetails (run.input.getSampleRate(), options.blockSize);
    run.processor.prepareToPlay (run.input.getSampleRate(), options.blockSize);

    juce::AudioBuffer<float> block (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    Progress progress (inputFrames + tailFrames);
    juce::int64 start = 0;

    for (; start < inputFrames + tailFrames; start += options.blockSize)
    {
        auto length = static_cast<int> (std::min<juce::int64> (options.blockSize, inputFrames + tailFrames - start));
        block.setSize (numChannels, length, false, false, true);
        block.clear();

        if (start < inputFrames && (length = readInput (run, block, start, inputFrames, tailFrames, length)) == 0)
            break;

        block.setSize (numChannels, length, true, false, true);
        run.automation.applyDue (start);
        playHead.position = start;
        run.processor.processBlock (block, midi);

        if (! run.writer.writeFromAudioSampleBuffer (block, 0, length))
        {
            run.output.requireNoFailure();
            throw failure ("cannot write " + options.output);
        }

        progress.update (start + length);
    }

    progress.finish();
    run.processor.setPlayHead (nullptr);

    if (run.automation.next < run.automation.steps.size())
        warn ("a --change at frame " + juce::String (run.automation.steps[run.automation.next].frame)
              + " comes after the last block and has no effect");
}
} // namespace

void render (const Options& options)
{
    const auto targets = checkFileNames (options);
    InputFile input (options.input, options.blockSize);

    for (const auto& warning : input.getHeaderWarnings())
        warn (warning);

    VesperProcessor processor;
    configure (processor, options, input.getNumChannels());
    auto automation = resolveChanges (processor, options.changes);
    removeLeftovers (targets);

    // The state the render starts from, written (but not yet in place) before the long part. The
    // processor saves only what --preset reads back; the check stands guard over that.
    std::optional<ReplacingFile> state;

    if (targets.state.has_value())
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);

        if (block.getSize() > PresetLibrary::maxPresetBytes)
            throw failure ("the state is larger than " + juce::String ((int) (PresetLibrary::maxPresetBytes / 1024))
                           + " KB, so --preset could not read it back; it is not saved");

        state.emplace (*targets.state, *options.saveState);
        state->write (block.getData(), block.getSize());
    }

    ReplacingFile output (targets.output, options.output);
    auto writer = createWavWriter (output, input, options.output);
    RenderRun run { options, input, processor, automation, *writer, output };
    processAll (run);
    writer.reset(); // writes the final header

    output.replaceTarget();

    if (state.has_value())
        state->replaceTarget();
}
