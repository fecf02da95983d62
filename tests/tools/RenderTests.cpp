/*
 * Runs the renderer as a child process in the scratch folder and judges it by its exit code, its
 * printed text and the files it leaves there. Successful renders are compared with the input file
 * or with a VesperProcessor driven in this process. One parameterised test walks a table of
 * command lines that must be refused. The tests write their input files before they start the
 * child, and hand their names over as "@name".
 */
#include "tools/RenderSupport.h"

#include "core/VesperProcessor.h"
#include "support/ProcessorHelpers.h"

#include <functional>
#include <map>

namespace
{
using Render = RenderTest;

// The comparison below is sample for sample, so both sides need the same program, sample rate and
// block size: the 300 given to --block is also the size used in this process.
TEST_F (Render, OutputIsWhatTheProcessorMakesOfTheInput)
{
    writeInput (file ("in.wav"), 2, 44100.0, 30000);
    const auto result = run ({ "--block", "300", "--program", "Tar", "@in.wav", "@out.wav" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // The expected output is made from the file as read back, not from the generated tones,
    // because writing at 16 bits rounds the samples and the renderer sees the rounded ones.
    const auto input = read (file ("in.wav"));
    const auto output = read (file ("out.wav"));
    ASSERT_EQ (output.samples.getNumChannels(), 2);
    ASSERT_EQ (output.samples.getNumSamples(), 30000);
    EXPECT_EQ (output.sampleRate, 44100.0);
    EXPECT_EQ (output.bitsPerSample, 32);
    EXPECT_TRUE (output.isFloat);

    VesperProcessor processor;
    // Index 4 has to be the program that "Tar" names on the command line above; if the factory
    // programs are reordered, one of the two must follow.
    processor.loadFactoryProgram (4);
    processor.prepareToPlay (44100.0, 300);
    juce::MidiBuffer midi;
    float largestDifference = 0.0f, loudest = 0.0f;

    // 30000 frames are exactly 100 blocks of 300. The last one starts at 29700, so no copy reads
    // past the input and no short block needs handling.
    for (int start = 0; start < 30000; start += 300)
    {
        juce::AudioBuffer<float> block (2, 300);
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, input.samples, c, start, 300);

        processor.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 300; ++n)
            {
                // processBlock works in place, so the block now holds the expected output for
                // frames start to start + 299.
                largestDifference = std::max (largestDifference,
                                              std::abs (block.getSample (c, n) - output.samples.getSample (c, start + n)));
                loudest = std::max (loudest, std::abs (block.getSample (c, n)));
            }
    }

    // No tolerance is allowed. The loudness check is there because two silent outputs would also
    // show no difference.
    EXPECT_EQ (largestDifference, 0.0f);
    EXPECT_GT (loudest, 0.01f);
}

TEST_F (Render, MonoWithTailKeepsTheShapeAndAStateRoundTrips)
{
    writeInput (file ("mono.wav"), 1, 48000.0, 4800);
    auto result = run ({ "--tail", "0.5", "--bpm", "120", "--set", "wall=80", "--set", "mix=0",
                         "--save-state", "@first.vesper", "@mono.wav", "@out.wav" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto input = read (file ("mono.wav"));
    const auto output = read (file ("out.wav"));
    ASSERT_EQ (output.samples.getNumChannels(), 1);
    // The tail is half a second at 48000 Hz, or 24000 frames, on top of the 4800 of the input:
    // 28800 in all.
    ASSERT_EQ (output.samples.getNumSamples(), 4800 + 24000);

    // Mix 0 hands back the input exactly, then silence.
    for (int n = 0; n < output.samples.getNumSamples(); ++n)
        ASSERT_EQ (output.samples.getSample (0, n), n < 4800 ? input.samples.getSample (0, n) : 0.0f) << n;

    // This run gets no --set, so its settings come from the saved preset alone. Saving them again
    // must give the same bytes, or something was lost in loading or saving.
    result = run ({ "--preset", "@first.vesper", "--save-state", "@second.vesper", "@mono.wav", "@again.wav" });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    juce::MemoryBlock first, second;
    // A file that cannot be loaded stops the test here; otherwise two empty blocks would compare
    // as equal.
    ASSERT_TRUE (file ("first.vesper").loadFileAsData (first));
    ASSERT_TRUE (file ("second.vesper").loadFileAsData (second));
    EXPECT_EQ (first, second);

    // Equal files could both have missed the settings. Loading the first one here shows that it
    // really holds the wall and mix values given on the command line.
    VesperProcessor processor;
    processor.setStateInformation (first.getData(), static_cast<int> (first.getSize()));
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("wall")->load(), 80.0f);
    EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue ("mix")->load(), 0.0f);
}

TEST_F (Render, NamesAfterTheDoubleDashAreFilesEvenWhenTheyStartWithADash)
{
    writeInput (file ("-in.wav"), 1, 48000.0, 1000);
    // The names are given without "@" on purpose: that would turn them into full paths, which do
    // not start with a dash. They are found because the child runs in the scratch folder.
    const auto result = run ({ "--set", "mix=0", "--", "-in.wav", "-out.wav" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (read (file ("-out.wav")).samples.getNumSamples(), 1000);
}

TEST_F (Render, VersionNamesTheProductAndTheJuceItWasBuiltWith)
{
    const auto result = run ({ "--version" });
    EXPECT_EQ (result.exitCode, 0);
    // The expected text is built from the same version sources the test is compiled with. The
    // wildcard check that follows also demands three-part version numbers, which the comparison
    // alone would not notice if those sources were malformed.
    EXPECT_EQ (result.output, juce::String ("vesper-render (Vesper) ") + JucePlugin_VersionString + "\nBuilt with "
                                  + juce::SystemStats::getJUCEVersion() + "\n");
    EXPECT_TRUE (result.output.matchesWildcard ("vesper-render (Vesper) *.*.*\nBuilt with JUCE v*.*.*\n", false)) << result.output;

    const auto help = run ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.contains ("--version")) << help.output;
}

/** --set ID=VALUE for every continuous parameter, with the value text that valueOf gives. */
std::vector<juce::String> settingsFor (const std::function<juce::String (const ParameterInfo&)>& valueOf)
{
    std::vector<juce::String> args;
    // Switches are skipped. The rest add two arguments each, such as "--set" and "wall=80", so one
    // run can test all of them together.
    for (const auto& info : parameterTable())
        if (! info.isSwitch())
            args.insert (args.end(), { "--set", juce::String (info.id) + "=" + valueOf (info) });
    return args;
}

/** Each parameter's range ends as --list-params prints them. */
std::map<juce::String, std::pair<juce::String, juce::String>> listedRanges (const juce::String& listing)
{
    std::map<juce::String, std::pair<juce::String, juce::String>> ranges;
    for (const auto& line : juce::StringArray::fromLines (listing))
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        // Only lines with three tab-separated fields and a range in the last one count. A field
        // such as "0.15 to 2.5, x" gives "0.15" and "2.5"; the ends stay text, so that they go
        // back to the renderer exactly as printed.
        if (fields.size() == 3 && fields[2].contains (" to "))
            ranges[fields[0]] = { fields[2].upToFirstOccurrenceOf (" to ", false, false),
                                  fields[2].fromFirstOccurrenceOf (" to ", false, false).upToFirstOccurrenceOf (",", false, false) };
    }
    return ranges;
}

// The ends are floats: their printed texts and the texts a state block holds are doubles close to
// them, on either side, and must be accepted as the floats they stand for.
TEST_F (Render, AcceptsEveryValueItListsOrAStateBlockHolds)
{
    writeInput (file ("in.wav"), 1, 48000.0, 256);
    const auto listing = run ({ "--list-params" });
    ASSERT_EQ (listing.exitCode, 0) << listing.output;
    const auto ranges = listedRanges (listing.output);
    // If the listing's format changed, the map could come out empty and ranges.at would throw
    // below. Looking for one known parameter fails with the listing in the message instead.
    ASSERT_EQ (ranges.count ("swellTime"), 1u) << listing.output;

    VesperProcessor processor;
    // The fixed seed gives the same values on each run, so a failure can be repeated. Random
    // positions give value texts that are unlikely to be round numbers.
    juce::Random random (99);
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());
    const auto block = testsupport::saveState (processor);
    const auto saved = VesperProcessor::readStateBlock (block.getData(), (int) block.getSize());
    ASSERT_NE (saved, nullptr);

    const std::vector<std::pair<const char*, std::function<juce::String (const ParameterInfo&)>>> sources {
        { "listed starts", [&] (const ParameterInfo& info) { return ranges.at (info.id).first; } },
        { "listed ends", [&] (const ParameterInfo& info) { return ranges.at (info.id).second; } },
        { "state block", [&] (const ParameterInfo& info) { return saved->getChildByAttribute ("id", info.id)->getStringAttribute ("value"); } },
    };

    for (const auto& [name, valueOf] : sources)
    {
        auto args = settingsFor (valueOf);
        args.insert (args.end(), { "@in.wav", "@out.wav" });
        const auto result = run (args);
        // EXPECT lets the remaining sources run after one is refused, and the name in the message
        // tells which it was.
        EXPECT_EQ (result.exitCode, 0) << name << ": " << result.output;
    }
}

// A command line the renderer must refuse, with a part of the error message that has to appear.
struct ErrorCase
{
    const char* name;
    std::vector<juce::String> args; // "@name" is a file in the scratch folder
    const char* message;
};

// googletest finds this overload by the argument's type and prints the name, where it would
// otherwise dump the bytes of the struct.
void PrintTo (const ErrorCase& c, std::ostream* os) { *os << c.name; }

class RenderErrors : public Render, public testing::WithParamInterface<ErrorCase>
{};

TEST_P (RenderErrors, OneLineAndNoOutput)
{
    // All input files are made for each case, whether it uses them or not, so that a refusal comes
    // from the fault being tested and not from a file the test forgot.
    writeInput (file ("in.wav"), 2, 48000.0, 2000);
    writeInput (file ("surround.wav"), 3, 48000.0, 2000);
    ASSERT_TRUE (file ("text.wav").replaceWithText ("not audio"));
    ASSERT_TRUE (file ("text.vesper").replaceWithText ("not a state block"));

    // Counted after the inputs are written, so a higher count later means the renderer left
    // something behind, such as a state file or a temporary one.
    const auto before = folder.findChildFiles (juce::File::findFiles, false).size();
    const auto result = run (GetParam().args);

    EXPECT_FALSE (result.timedOut);
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.output.startsWith ("vesper-render: ")) << result.output;
    EXPECT_TRUE (result.output.contains (GetParam().message)) << result.output;
    // The closing newline is trimmed first, so that only line breaks inside the message could add
    // a line.
    EXPECT_EQ (juce::StringArray::fromLines (result.output.trimEnd()).size(), 1) << result.output;
    EXPECT_FALSE (file ("out.wav").exists());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), before);
    // The file count cannot show that an existing file was overwritten. This matters most where
    // the input is also named as the output or the state file.
    EXPECT_EQ (read (file ("in.wav")).samples.getNumSamples(), 2000);
}

// Two values probe the float limits. 0.1499999 lies about 1e-7 below 0.15, where neighbouring
// floats are about 1.5e-8 apart, so it stands for a smaller float and is refused. 1e300 is a valid
// double but beyond the largest float, about 3.4e38, and must be reported as out of range, not as
// text that is no number.
INSTANTIATE_TEST_SUITE_P (
    Render, RenderErrors,
    testing::Values (
        ErrorCase { "UnknownParameter", { "--set", "loudness=3", "@in.wav", "@out.wav" }, "unknown parameter \"loudness\"" },
        ErrorCase { "ValueNotANumber", { "--set", "wall=lots", "@in.wav", "@out.wav" }, "is not a number" },
        ErrorCase { "ValueOutOfRange", { "--set", "wall=250", "@in.wav", "@out.wav" }, "is outside 0 to 100" },
        ErrorCase { "ValueBelowTheFloatAtTheStart", { "--set", "swellTime=0.1499999", "@in.wav", "@out.wav" }, "is outside 0.15 to 2.5" },
        ErrorCase { "ValueBeyondEveryFloat", { "--set", "wall=1e300", "@in.wav", "@out.wav" }, "is outside 0 to 100" },
        ErrorCase { "SettingWithoutValue", { "--set", "wall", "@in.wav", "@out.wav" }, "is not ID=VALUE" },
        ErrorCase { "ChangeWithoutFrame", { "--change", "wall=3", "@in.wav", "@out.wav" }, "is not FRAME:ID=VALUE" },
        ErrorCase { "ChangeAtNegativeFrame", { "--change", "-5:wall=3", "@in.wav", "@out.wav" }, "is not FRAME:ID=VALUE" },
        ErrorCase { "ChangeWithoutValue", { "--change", "100:wall", "@in.wav", "@out.wav" }, "is not FRAME:ID=VALUE" },
        ErrorCase { "ChangeOfUnknownParameter", { "--change", "100:loud=1", "@in.wav", "@out.wav" }, "--change: unknown parameter \"loud\"" },
        ErrorCase { "ChangeOutOfRange", { "--change", "100:trem=2", "@in.wav", "@out.wav" }, "--change trem: 2 is outside 0 to 1" },
        ErrorCase { "ChangeNotANumber", { "--change", "100:trem=half", "@in.wav", "@out.wav" }, "is not a number" },
        ErrorCase { "UnknownProgram", { "--program", "Polka", "@in.wav", "@out.wav" }, "unknown program \"Polka\"" },
        ErrorCase { "ProgramIndexOutOfRange", { "--program", "11", "@in.wav", "@out.wav" }, "unknown program \"11\"" },
        ErrorCase { "PresetNotAStateBlock", { "--preset", "@text.vesper", "@in.wav", "@out.wav" }, "is not a Vesper state block" },
        ErrorCase { "PresetMissing", { "--preset", "@none.vesper", "@in.wav", "@out.wav" }, "cannot read preset" },
        ErrorCase { "MissingInput", { "@none.wav", "@out.wav" }, "no input file" },
        ErrorCase { "InputNotAudio", { "@text.wav", "@out.wav" }, "is not an audio file" },
        ErrorCase { "MoreThanTwoChannels", { "@surround.wav", "@out.wav" }, "has 3 channels" },
        ErrorCase { "OutputFolderMissing", { "@in.wav", "@missing/out.wav" }, "missing does not exist" },
        ErrorCase { "OutputIsInput", { "@in.wav", "@in.wav" }, "must not be the input" },
        ErrorCase { "StateIsInput", { "--save-state", "@in.wav", "@in.wav", "@out.wav" }, "--save-state must not name the input or the output" },
        ErrorCase { "StateIsOutput", { "--save-state", "@out.wav", "@in.wav", "@out.wav" }, "--save-state must not name the input or the output" },
        ErrorCase { "BadOption", { "--loud", "@in.wav", "@out.wav" }, "unknown option --loud" },
        ErrorCase { "OptionWithoutValue", { "@in.wav", "@out.wav", "--block" }, "--block needs a value" },
        ErrorCase { "BlockSizeZero", { "--block", "0", "@in.wav", "@out.wav" }, "whole number from 1" },
        ErrorCase { "BpmNotANumber", { "--bpm", "fast", "@in.wav", "@out.wav" }, "is not a number" },
        ErrorCase { "NegativeTail", { "--tail", "-1", "@in.wav", "@out.wav" }, "the tail must be" },
        ErrorCase { "StateUnwritable", { "--save-state", "@missing/s.vesper", "@in.wav", "@out.wav" }, "does not exist" },
        ErrorCase { "NoOutputGiven", { "@in.wav" }, "expected INPUT and OUTPUT.wav" }));
} // namespace
