/*
 * Tests the built plug-in bundle from the outside. Two command-line tools list and describe it,
 * then the host in Lv2Host.h loads it, compares its parameters with parameterTable(), hands its
 * state from one instance to another and plays audio through it. State and audio are judged
 * against the processor used without LV2, so a mismatch points at the plug-in's LV2 side. The
 * audio test feeds the plug-in the samples read back from the WAV file that the separate renderer
 * is given, so both start from the same input.
 */
#include "Lv2Host.h"
#include "ReferenceRender.h"

#include "core/Parameters.h"
#include "core/VesperProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>

// The built LV2 bundle, seen through Debian's LV2 tools and through a host on their library.
namespace
{
constexpr const char* pluginUri = "urn:torvik-audio:vesper";
// The whole plug-in state travels as text under this one property,
// urn:torvik-audio:vesper:StateString.
const std::string stateKey = std::string (pluginUri) + ":StateString";

juce::File bundle() { return juce::File (VESPER_LV2_BUNDLE); }

/** A folder that holds the built bundle and LV2's core vocabulary, which names the plug-in classes,
    and no other plug-in. */
juce::File lv2PathFolder()
{
    // A static local, so the folder is shared by every tool run and removed when the process
    // exits.
    static const struct Folder
    {
        // Symbolic links are not followed by default, so this removes the links and leaves the
        // built bundle and the system's vocabulary in place.
        ~Folder() { file.deleteRecursively(); }
        juce::File file = juce::File::createTempFile ("lv2-path");
    } folder;
    const auto target = folder.file;
    // createTempFile() only picks an unused name. The first call therefore creates the folder and
    // its links, and later calls find the directory and return it unchanged.
    if (! target.isDirectory() && target.createDirectory())
    {
        bundle().createSymbolicLink (target.getChildFile ("Vesper.lv2"), true);
        juce::File ("/usr/lib/lv2/core.lv2").createSymbolicLink (target.getChildFile ("core.lv2"), true);
    }
    return target;
}

/** Runs one of the LV2 tools with LV2_PATH naming only the built bundle and the core vocabulary. */
juce::String runLv2Tool (juce::StringArray command)
{
    if (! juce::File ("/usr/bin").getChildFile (command[0]).existsAsFile())
        return {};

    // The child process inherits this environment, so it has to be set before start().
    setenv ("LV2_PATH", lv2PathFolder().getFullPathName().toRawUTF8(), 1);
    // With a full path, the program started is the one whose existence was just checked, whatever
    // PATH says.
    command.set (0, "/usr/bin/" + command[0]);
    juce::ChildProcess tool;
    if (! tool.start (command))
        return {};
    // Reading goes on until the tool closes its output, and comes before the wait because a tool
    // with a full pipe would never exit. The 30 seconds cover only the exit that follows.
    auto output = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (30000);
    return output;
}

TEST (Lv2Tools, ListAndDescribeTheBundle)
{
    const auto listed = runLv2Tool ({ "lv2ls" });
    if (listed.isEmpty())
        GTEST_SKIP() << "lilv-utils is not installed";
    // The whole output has to be this one URI, so a second plug-in or a printed message fails the
    // test.
    EXPECT_EQ (listed.trim(), pluginUri);

    juce::StringArray lines;
    lines.addLines (runLv2Tool ({ "lv2info", pluginUri }));
    // lv2info indents its fields, and startsWith() below needs the field name at the start of the
    // line.
    for (auto& line : lines)
        line = line.trim().replace ("\t", " ");
    auto value = [&lines] (const juce::String& field) {
        for (auto& line : lines)
            if (line.startsWith (field + ":"))
                return line.fromFirstOccurrenceOf (":", false, false).trim();
        return juce::String();
    };

    EXPECT_EQ (value ("Name"), "Vesper");
    EXPECT_EQ (value ("Class"), "Simulator Plugin");
    EXPECT_EQ (value ("Author"), "Torvik Audio");
    EXPECT_EQ (value ("Extension Data"), "http://lv2plug.in/ns/ext/state#interface");

    // Stereo audio ports, the message ports that carry the parameters, and the host's switches.
    juce::StringArray symbols;
    // Symbols are collected in printed order, so the comparison fixes the order of the nine ports
    // as well as their names.
    for (auto& line : lines)
        if (line.startsWith ("Symbol:"))
            symbols.add (line.fromFirstOccurrenceOf (":", false, false).trim());
    EXPECT_EQ (symbols.joinIntoString (" "), "audio_in_1 audio_in_2 audio_out_1 audio_out_2 in out latency freeWheeling enabled");
}

TEST (Lv2Bundle, OffersTheProcessorsParametersByIdentifierAndName)
{
    lv2host::World world (bundle().getFullPathName().toStdString(), pluginUri);
    ASSERT_NE (world.getPlugin(), nullptr);
    EXPECT_EQ (world.getName(), "Vesper");

    const auto uris = world.getParameterUris();
    const std::set<std::string> offered (uris.begin(), uris.end());
    // The size is taken from the list and not the set, because the set would hide a URI offered
    // twice.
    ASSERT_EQ (uris.size(), (size_t) numParameters);

    for (const auto& parameter : parameterTable())
    {
        const auto uri = std::string (pluginUri) + ":" + parameter.id;
        EXPECT_EQ (offered.count (uri), 1u) << parameter.id;
        EXPECT_EQ (world.getLabel (uri), parameter.name) << parameter.id;
    }
}

// JUCE's own encoding, the byte count and a dot before the data, not standard base64. The expected
// and saved texts must use the same form, since they are compared character by character.
std::string toBase64 (const juce::MemoryBlock& block) { return block.toBase64Encoding().toStdString(); }

TEST (Lv2Bundle, StateTravelsThroughTheStateInterface)
{
    lv2host::World world (bundle().getFullPathName().toStdString(), pluginUri);
    // With two instances, the last step shows that the saved map alone carries the state.
    lv2host::Instance first (world, reference::sampleRate, reference::blockSize);
    lv2host::Instance second (world, reference::sampleRate, reference::blockSize);
    ASSERT_TRUE (first.isReady() && second.isReady());

    juce::MemoryBlock defaults;
    VesperProcessor().getStateInformation (defaults);
    // Comparing the whole map also fails on any property saved beside the state string.
    EXPECT_EQ (first.saveState(), (std::map<std::string, std::string> { { stateKey, toBase64 (defaults) } }));

    const auto changed = reference::changedProcessorState();
    ASSERT_TRUE (first.restoreState ({ { stateKey, toBase64 (changed) } }));
    const auto saved = first.saveState();
    // at() throws if the save came back without the key, which ends the test as a failure.
    EXPECT_EQ (saved.at (stateKey), toBase64 (changed));

    ASSERT_TRUE (second.restoreState (saved));
    EXPECT_EQ (second.saveState(), saved);
}

std::optional<reference::StereoSignal> readWavFile (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The true argument deletes the stream if no reader can be made; otherwise the reader owns it.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    reference::StereoSignal read;
    float* channels[] = { read.left.data(), read.right.data() };
    // A fixed number of samples is read, so a file even one sample shorter or longer is refused
    // instead of giving a partly filled signal.
    if (reader == nullptr || reader->lengthInSamples != reference::length || ! reader->read (channels, 2, 0, reference::length))
        return {};
    return read;
}

/** The test signal as a real WAV file, read back as a host would read it. */
std::optional<reference::StereoSignal> throughWavFile (const reference::StereoSignal& signal, const juce::File& file)
{
    juce::WavAudioFormat wav;
    {
        // The writer completes the file when it is destroyed, so this inner scope must end before
        // the file is read back.
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file),
                                                                              reference::sampleRate, 2, 32, {}, 0));
        const float* channels[] = { signal.left.data(), signal.right.data() };
        if (writer == nullptr || ! writer->writeFromFloatArrays (channels, 2, reference::length))
            return {};
    }
    return readWavFile (file);
}

/** What the project's own renderer makes of the WAV file with these settings, in the same blocks;
    the processor rendered directly where the renderer is not built. */
std::optional<reference::StereoSignal> renderReference (const juce::File& wavFile, const reference::StereoSignal& input,
                                                        const juce::MemoryBlock& settings)
{
#ifdef VESPER_RENDER
    juce::ignoreUnused (input);
    const auto folder = wavFile.getParentDirectory();
    const auto preset = folder.getNonexistentChildFile ("settings", ".vesper");
    const auto output = folder.getNonexistentChildFile ("rendered", ".wav");
    if (! preset.replaceWithData (settings.getData(), settings.getSize()))
        return {};

    juce::ChildProcess renderer;
    const auto started = renderer.start (juce::StringArray { VESPER_RENDER, "--preset", preset.getFullPathName(),
                                                             "--block", juce::String (reference::blockSize),
                                                             wavFile.getFullPathName(), output.getFullPathName() });
    // The exit code counts only once the renderer has ended in time; a failed start, a timeout or
    // a non-zero code all give no result.
    const auto finished = started && renderer.waitForProcessToFinish (60000) && renderer.getExitCode() == 0;
    // The output is read before the clean-up below, which runs on success and failure alike.
    auto rendered = finished ? readWavFile (output) : std::nullopt;
    preset.deleteFile();
    output.deleteFile();
    return rendered;
#else
    juce::ignoreUnused (wavFile);
    return reference::renderDirectly (input, settings);
#endif
}

TEST (Lv2Bundle, RunsAWavFileAsTheProcessorDoesAndItsEnabledSwitchBypasses)
{
    lv2host::World world (bundle().getFullPathName().toStdString(), pluginUri);
    lv2host::Instance instance (world, reference::sampleRate, reference::blockSize);
    ASSERT_TRUE (instance.isReady());

    const auto settings = reference::changedProcessorState();
    ASSERT_TRUE (instance.restoreState ({ { stateKey, toBase64 (settings) } }));

    juce::TemporaryFile wavFile (".wav");
    const auto wavInput = throughWavFile (reference::StereoSignal(), wavFile.getFile());
    ASSERT_TRUE (wavInput.has_value());
    const auto& input = *wavInput;

    // Filled with NaN, so a block the plug-in never writes cannot pass for processed audio.
    auto output = input;
    std::fill (output.left.begin(), output.left.end(), std::numeric_limits<float>::quiet_NaN());
    std::fill (output.right.begin(), output.right.end(), std::numeric_limits<float>::quiet_NaN());
    // The switch is thrown only when a block starts exactly here, so this must be a multiple of
    // the block size. The full length must be one too, as each call handles a whole block. With
    // 4096 samples in blocks of 512, for instance, the block starting at 2048 is the first
    // bypassed.
    const auto halfway = reference::length / 2;
    for (int start = 0; start < reference::length; start += reference::blockSize)
    {
        if (start == halfway)
        {
            ASSERT_TRUE (instance.setControl ("enabled", 0.0f));
        }
        instance.process (input.left.data() + start, input.right.data() + start,
                          output.left.data() + start, output.right.data() + start, reference::blockSize);
    }

    const auto rendered = renderReference (wavFile.getFile(), input, settings);
    ASSERT_TRUE (rendered.has_value()) << "no reference rendering";
    const auto& direct = *rendered;
    // Without this check, a plug-in that merely passed its input through could match a reference
    // that does the same.
    ASSERT_GT (reference::largestDifference (direct.left, input.left, 0, (size_t) halfway), 0.01f) << "the settings change the sound";
    EXPECT_LE (reference::largestDifference (output.left, direct.left, 0, (size_t) halfway), 1.0e-6f);
    EXPECT_LE (reference::largestDifference (output.right, direct.right, 0, (size_t) halfway), 1.0e-6f);
    // From the first sample after the switch the output must equal the input exactly, so a fade or
    // a delay would fail here.
    EXPECT_EQ (reference::largestDifference (output.left, input.left, (size_t) halfway, (size_t) reference::length), 0.0f);
    EXPECT_EQ (reference::largestDifference (output.right, input.right, (size_t) halfway, (size_t) reference::length), 0.0f);
}
} // namespace
