#include "tools/RenderSupport.h"

#include "core/VesperProcessor.h"
#include "presets/PresetLibrary.h"
#include "support/ProcessorHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

// Hostile and broken files at the renderer's two doors in: the input and the preset (the doors out
// are in RenderOutputTests.cpp). Each case checks the exit status, whether an output exists and how
// many frames it holds, that they are all finite, and that the run ended.
namespace
{
juce::MemoryBlock repeated (const char* text, int times)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < times; ++i)
        out << text;
    return out.getMemoryBlock();
}

juce::MemoryBlock pcm16 (int numSamples)
{
    juce::MemoryOutputStream out;
    for (int n = 0; n < numSamples; ++n)
        out.writeShort ((short) (3000.0 * std::sin (0.1 * n)));
    return out.getMemoryBlock();
}

juce::MemoryBlock nested (const juce::String& open, const juce::String& close, int depth)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < depth; ++i)
        out << open;
    for (int i = 0; i < depth; ++i)
        out << close;
    return out.getMemoryBlock();
}

WavFixture mono16 (int numFrames)
{
    WavFixture wav;
    wav.data = pcm16 (numFrames);
    return wav;
}

WavFixture encoded (int tag, int bits, const juce::MemoryBlock& data)
{
    WavFixture wav;
    wav.formatTag = tag;
    wav.bitsPerSample = bits;
    wav.data = data;
    return wav;
}

/** A state block around any markup, the way the processor's blocks are framed. */
juce::MemoryBlock stateBlock (const juce::MemoryBlock& markup)
{
    return testsupport::stateBlockAround ({ static_cast<const char*> (markup.getData()), markup.getSize() });
}

/** How a case makes the file under test. */
using Maker = std::function<void (const juce::File&)>;

Maker bytes (const juce::MemoryBlock& content)
{
    return [content] (const juce::File& target) {
        // replaceWithData deletes the file when there is nothing to write.
        ASSERT_TRUE (content.isEmpty() ? target.create().wasOk() : target.replaceWithData (content.getData(), content.getSize()));
    };
}

Maker wav (const WavFixture& fixture) { return bytes (fixture.bytes()); }

Maker fifo()
{
    return [] (const juce::File& target) { ASSERT_EQ (mkfifo (target.getFullPathName().toRawUTF8(), 0644), 0); };
}

Maker linkTo (const char* destination)
{
    return [destination] (const juce::File& target) { ASSERT_EQ (symlink (destination, target.getFullPathName().toRawUTF8()), 0); };
}

Maker regressionInput (const char* name)
{
    return [name] (const juce::File& target) {
        ASSERT_TRUE (juce::File (VESPER_FUZZ_REGRESSIONS).getChildFile ("VesperStateFuzzer").getChildFile (name).copyFileTo (target));
    };
}

struct FileCase
{
    const char* name;
    Maker make;
    int exitCode;
    int frames;          // of the output; -1: no output
    const char* message; // on stderr; "" for nothing at all
};

void PrintTo (const FileCase& c, std::ostream* os) { *os << c.name; }

class FileDoor : public RenderTest, public testing::WithParamInterface<FileCase>
{
protected:
    void expectOutcome (const Result& result) const
    {
        const auto& expected = GetParam();
        EXPECT_FALSE (result.timedOut);
        EXPECT_EQ (result.exitCode, expected.exitCode) << result.output;

        if (juce::String (expected.message).isEmpty())
            EXPECT_TRUE (result.output.isEmpty()) << result.output;
        else
            EXPECT_TRUE (result.output.contains (expected.message)) << result.output;

        const auto output = read (file ("out.wav"));
        EXPECT_EQ (file ("out.wav").exists(), expected.frames >= 0);
        EXPECT_EQ (output.found ? output.samples.getNumSamples() : -1, expected.frames);
        EXPECT_TRUE (allFinite (output.samples));
        EXPECT_EQ (countTemporaryFiles (folder), 0);
    }
};

class InputFiles : public FileDoor
{};

TEST_P (InputFiles, RenderOnlyWhatIsThereOrRefuseWithTheCause)
{
    GetParam().make (file ("in.wav"));
    expectOutcome (run ({ "@in.wav", "@out.wav" }));
}

WavFixture claiming (WavFixture fixture, juce::uint32 dataBytes)
{
    fixture.claimedDataBytes = dataBytes;
    return fixture;
}

WavFixture rf64Claiming (WavFixture fixture, juce::uint64 dataBytes)
{
    fixture.ds64DataBytes = dataBytes;
    return fixture;
}

WavFixture atRate (WavFixture fixture, juce::uint32 rate)
{
    fixture.sampleRate = rate;
    return fixture;
}

WavFixture withChunk (WavFixture fixture, const char* id, const juce::MemoryBlock& content)
{
    fixture.extraChunkId = id;
    fixture.extraChunk = content;
    return fixture;
}

WavFixture withChannels (WavFixture fixture, int channels)
{
    fixture.channels = channels;
    return fixture;
}

INSTANTIATE_TEST_SUITE_P (
    Render, InputFiles,
    testing::Values (
        // 444 bytes whose header claims 4 GB: 200 frames present.
        FileCase { "HeaderClaimsFourGigabytes", wav (claiming (mono16 (200), 0xfffffff0u)), 0, 200, "claims 2147483640 frames, but the file holds only 200" },
        FileCase { "Rf64ClaimsATerabyte", wav (rf64Claiming (mono16 (150), (juce::uint64) 1 << 40)), 0, 150, "claims 549755813888 frames" },
        FileCase { "Truncated", wav (claiming (mono16 (100), 4000)), 0, 100, "claims 2000 frames, but the file holds only 100" },
        FileCase { "DeeplyNestedIxml", wav (withChunk (mono16 (300), "iXML", nested ("<a>", "</a>", 100000))), 0, 300, "" },
        FileCase { "ProcessingInstructionInAxml", wav (withChunk (mono16 (300), "axml", repeated ("<a><?x y?>t</a>", 1))), 0, 300, "" },
        FileCase { "Float64", wav (encoded (3, 64, repeated ("\x9a\x99\x99\x99\x99\x99\xb9\x3f", 120))), 0, 120, "" },
        FileCase { "MuLaw", wav (encoded (7, 8, repeated ("\x55\xd5", 60))), 0, 120, "" },
        FileCase { "ALaw", wav (encoded (6, 8, repeated ("\x55\xd5", 60))), 0, 120, "" },
        FileCase { "Mpeg3InWav", wav (encoded (0x55, 0, repeated ("\xff\xfb", 60))), 1, -1, "holds MPEG layer 3 (WAV format tag 0x0055)" },
        FileCase { "UnknownEncoding", wav (encoded (0x1234, 16, pcm16 (10))), 1, -1, "holds an unknown encoding (WAV format tag 0x1234)" },
        FileCase { "SixChannels", wav (withChannels (mono16 (600), 6)), 1, -1, "has 6 channels; only mono and stereo" },
        FileCase { "RateOfTwoToTheThirtyOne", wav (atRate (mono16 (100), 2147483647u)), 1, -1, "sample rate of 2147483647 Hz; the processor runs at 8 kHz to 768 kHz" },
        FileCase { "RateBelowEightKilohertz", wav (atRate (mono16 (100), 7999)), 1, -1, "sample rate of 7999 Hz" },
        FileCase { "RateAbove768Kilohertz", wav (atRate (mono16 (100), 768001)), 1, -1, "sample rate of 768001 Hz" },
        FileCase { "LowestRate", wav (atRate (mono16 (100), 8000)), 0, 100, "" },
        FileCase { "HighestRate", wav (atRate (mono16 (100), 768000)), 0, 100, "" },
        FileCase { "Fifo", fifo(), 1, -1, "in.wav is not a regular file" },
        FileCase { "LinkToDevice", linkTo ("/dev/zero"), 1, -1, "in.wav is not a regular file" },
        FileCase { "Empty", bytes ({}), 1, -1, "is not an audio file this tool can read" }));

class PresetFiles : public FileDoor
{};

TEST_P (PresetFiles, UseTheProcessorsOwnGuardedReader)
{
    WavFixture input = mono16 (700);
    ASSERT_TRUE (file ("in.wav").replaceWithData (input.bytes().getData(), input.bytes().getSize()));
    GetParam().make (file ("p.vesper"));
    expectOutcome (run ({ "--preset", "@p.vesper", "@in.wav", "@out.wav" }));
}

juce::MemoryBlock savedState()
{
    VesperProcessor processor;
    processor.loadFactoryProgram (3);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

INSTANTIATE_TEST_SUITE_P (
    Render, PresetFiles,
    testing::Values (
        FileCase { "SavedState", bytes (savedState()), 0, 700, "" },
        FileCase { "NestedFiveThousandDeep", bytes (stateBlock (nested ("<P>", "</P>", 5000))), 1, -1, "is not a Vesper state block the processor accepts" },
        FileCase { "MoreTagsThanAStateHolds", bytes (stateBlock (repeated ("<P id=\"wall\" value=\"3\"/>", 1100))), 1, -1, "is not a Vesper state block" },
        FileCase { "BrokenUtf8", bytes (stateBlock (repeated ("<PARAMS><P id=\"\xf4\x80\x80", 1))), 1, -1, "is not a Vesper state block" },
        FileCase { "FuzzRegressionBrokenUtf8Header", regressionInput ("broken-utf8-header.bin"), 1, -1, "is not a Vesper state block" },
        FileCase { "FuzzRegressionInstructionAfterBrokenAttribute", regressionInput ("processing-instruction-after-broken-attribute.bin"), 1, -1, "is not a Vesper state block" },
        FileCase { "FuzzRegressionInstructionInElement", regressionInput ("processing-instruction-in-element.bin"), 1, -1, "is not a Vesper state block" },
        FileCase { "FuzzRegressionRepeatedValueAttribute", regressionInput ("repeated-value-attribute.bin"), 1, -1, "is not a Vesper state block" },
        FileCase { "AtTheSizeBound", bytes (testsupport::stateBlockOfSize (PresetLibrary::maxPresetBytes)), 0, 700, "" },
        FileCase { "LargerThanAnyStateBlock", bytes (stateBlock (repeated (" ", 100000))), 1, -1, "larger than 64 KB" },
        FileCase { "Fifo", fifo(), 1, -1, "p.vesper: it is not a regular file" },
        FileCase { "LinkToDevice", linkTo ("/dev/zero"), 1, -1, "p.vesper: it is not a regular file" }));

// A preset at the size bound loads, but the state it leaves holds every parameter besides its long
// attribute: saved, it would be a file that --preset refuses, so the render stops before it starts.
TEST_F (RenderTest, AStateTooLargeToReadBackIsNotSaved)
{
    WavFixture input = mono16 (700);
    ASSERT_TRUE (file ("in.wav").replaceWithData (input.bytes().getData(), input.bytes().getSize()));
    const auto preset = testsupport::stateBlockOfSize (PresetLibrary::maxPresetBytes);
    ASSERT_TRUE (file ("p.vesper").replaceWithData (preset.getData(), preset.getSize()));

    const auto result = run ({ "--preset", "@p.vesper", "--save-state", "@s.vesper", "@in.wav", "@out.wav" });

    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_TRUE (result.output.contains ("so --preset could not read it back")) << result.output;
    EXPECT_FALSE (file ("s.vesper").exists());
    EXPECT_FALSE (file ("out.wav").exists());
    EXPECT_EQ (countTemporaryFiles (folder), 0);
}
} // namespace
