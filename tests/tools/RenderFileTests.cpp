#include "tools/RenderSupport.h"

#include "core/VesperProcessor.h"
#include "presets/PresetLibrary.h"
#include "support/ProcessorHelpers.h"

#include <csignal>
#include <sndfile.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Hostile and broken files at the renderer's two doors in: the input and the preset (the doors out
// are in RenderOutputTests.cpp). Each case checks the exit status, the one line the user is told,
// whether the output replaced an earlier one and how many frames it holds, that they are all
// finite, and that the run ended.
namespace
{
const juce::String oldOutput = "the output of an earlier render";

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
            EXPECT_TRUE (result.output.contains (expected.message) && juce::StringArray::fromLines (result.output.trimEnd()).size() == 1)
                << result.output;

        const auto output = read (file ("out.wav"));
        EXPECT_EQ (output.found ? output.samples.getNumSamples() : -1, expected.frames);

        if (expected.frames < 0)
        {
            EXPECT_EQ (file ("out.wav").loadFileAsString(), oldOutput);
        }
        EXPECT_TRUE (allFinite (output.samples));
        EXPECT_EQ (countTemporaryFiles (folder), 0);
    }
};

class InputFiles : public FileDoor
{};

TEST_P (InputFiles, RenderOnlyWhatIsThereOrRefuseWithTheCause)
{
    GetParam().make (file ("in.wav"));
    ASSERT_TRUE (file ("out.wav").replaceWithText (oldOutput));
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

/** The sizes a recorder leaves in the header when it stops before it can write the real ones. */
WavFixture withSizes (WavFixture fixture, juce::uint32 riffSize, juce::uint32 dataSize)
{
    fixture.riffSize = riffSize;
    fixture.claimedDataBytes = dataSize;
    return fixture;
}

WavFixture cutAfter (WavFixture fixture, size_t bytes)
{
    fixture.cutAfter = bytes;
    return fixture;
}

WavFixture withTwoDataChunks (WavFixture fixture)
{
    fixture.secondDataChunk = true;
    return fixture;
}

/** 24-bit stereo whose format chunk gives the wrong block align. */
WavFixture stereo24WithBlockAlign (int frames, int blockAlign)
{
    WavFixture wav;
    wav.channels = 2;
    wav.bitsPerSample = 24;
    wav.blockAlign = blockAlign;
    juce::MemoryOutputStream data;
    for (int n = 0; n < frames * 2; ++n)
    {
        const auto sample = (int) (300000.0 * std::sin (0.1 * n));
        for (int byte = 0; byte < 3; ++byte)
            data.writeByte ((char) (sample >> (8 * byte)));
    }
    wav.data = data.getMemoryBlock();
    return wav;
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
        FileCase { "Empty", bytes ({}), 1, -1, "is not an audio file this tool can read" },
        // A recorder that stops before it writes the real sizes leaves those of an empty file.
        FileCase { "SizesLeftAtZero", wav (withSizes (mono16 (3000), 0, 0)), 0, 3000, "gives its data a size of 0, as a recording that was never finished leaves it; rendering the 3000 frames that follow it" },
        FileCase { "SizesOfAnEmptyRecording", wav (withSizes (mono16 (3000), 36, 0)), 0, 3000, "rendering the 3000 frames that follow it" },
        FileCase { "SizesLeftOpen", wav (withSizes (mono16 (3000), 0xffffffff, 0xffffffff)), 0, 3000, "gives its data a size of 0xFFFFFFFF" },
        // A RIFF size that covers more than the header: what follows the empty data chunk is no audio.
        FileCase { "EmptyDataWithinAWholeRiff", wav (withSizes (mono16 (3000), 6036, 0)), 0, 0, "in.wav holds no audio" },
        FileCase { "HeaderOnly", wav (mono16 (0)), 0, 0, "in.wav holds no audio" },
        FileCase { "CutInsideTheDataSize", wav (cutAfter (mono16 (100), 42)), 1, -1, "in.wav ends after 42 bytes, inside its header: it holds no audio" },
        FileCase { "CutBeforeTheDataChunk", wav (cutAfter (mono16 (100), 36)), 1, -1, "in.wav ends after 36 bytes, inside its header" },
        FileCase { "TwoDataChunks", wav (withTwoDataChunks (mono16 (100))), 1, -1, "in.wav has a malformed header: a second data chunk at byte 244" },
        FileCase { "NoChannels", wav (withChannels (mono16 (100), 0)), 1, -1, "in.wav has a malformed header: its format chunk gives 0 channels" },
        // One line: the block align is named, and no frames are said to be missing.
        FileCase { "BlockAlignWrongFor24Bits", wav (stereo24WithBlockAlign (1000, 4)), 0, 1000, "gives a block align of 4 bytes, where 24-bit stereo frames take 6" }));

constexpr int flacFrames = 144000;

/** A steady tone in noise as FLAC, made by libsndfile as an encoder in the wild would: the frames
    all take about the same bytes, so a byte's place in the file tells which frames it belongs to. */
void writeFlac (const juce::File& target)
{
    SF_INFO info {};
    info.samplerate = 48000;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    auto* sound = sf_open (target.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    ASSERT_NE (sound, nullptr) << sf_strerror (nullptr);

    juce::Random random (7);
    std::vector<float> samples;
    for (int n = 0; n < flacFrames; ++n)
        samples.push_back (0.3f * (float) std::sin (0.05 * n) + 0.1f * (random.nextFloat() - 0.5f));

    EXPECT_EQ (sf_writef_float (sound, samples.data(), flacFrames), flacFrames);
    EXPECT_EQ (sf_close (sound), 0);
}

struct FlacCase
{
    const char* name;
    double damagedAt;  // where 200 bytes are zeroed, as a fraction of the file's length; 0: nowhere
    double keptLength; // the fraction of the file left when it is cut short; 1: all of it
    int exitCode;
    const char* told; // the text before the frame the message names; "" for nothing at all
    const char* alsoTold;
    double frameNamed; // as a fraction of the frames; a render that succeeds holds that many
};

void PrintTo (const FlacCase& c, std::ostream* os) { *os << c.name; }

class FlacInputs : public RenderTest, public testing::WithParamInterface<FlacCase>
{};

// Damage inside the file stops the render where the decoder failed, before anything is replaced;
// a file that merely stops early renders what it holds, with a warning.
TEST_P (FlacInputs, FailWhereTheyAreDamagedAndRenderWhatTheyHoldWhenCutShort)
{
    const auto& c = GetParam();
    writeFlac (file ("in.flac"));
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file ("in.flac").loadFileAsData (bytes));

    if (c.damagedAt > 0.0)
        std::memset (static_cast<char*> (bytes.getData()) + (size_t) (c.damagedAt * (double) bytes.getSize()), 0, 200);

    bytes.setSize ((size_t) (c.keptLength * (double) bytes.getSize()));
    ASSERT_TRUE (file ("in.flac").replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_TRUE (file ("out.wav").replaceWithText (oldOutput));

    const auto result = run ({ "@in.flac", "@out.wav" });
    EXPECT_FALSE (result.timedOut);
    EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
    EXPECT_EQ (countTemporaryFiles (folder), 0);

    if (juce::String (c.told).isEmpty())
    {
        EXPECT_TRUE (result.output.isEmpty()) << result.output;
        EXPECT_EQ (read (file ("out.wav")).samples.getNumSamples(), flacFrames);
        return;
    }

    EXPECT_TRUE (result.output.contains (c.told) && result.output.contains (c.alsoTold)) << result.output;
    EXPECT_EQ (juce::StringArray::fromLines (result.output.trimEnd()).size(), 1) << result.output;
    const auto named = result.output.fromFirstOccurrenceOf (c.told, false, false).getLargeIntValue();
    EXPECT_NEAR ((double) named / flacFrames, c.frameNamed, 0.1) << result.output;

    if (c.exitCode == 0)
        EXPECT_EQ (read (file ("out.wav")).samples.getNumSamples(), named);
    else
        EXPECT_EQ (file ("out.wav").loadFileAsString(), oldOutput);
}

INSTANTIATE_TEST_SUITE_P (
    Render, FlacInputs,
    testing::Values (
        FlacCase { "Whole", 0.0, 1.0, 0, "", "", 1.0 },
        FlacCase { "DamagedAQuarterIn", 0.25, 1.0, 1, "failed at frame ", "of 144000 (", 0.25 },
        FlacCase { "DamagedHalfWay", 0.5, 1.0, 1, "failed at frame ", ": the file is damaged there", 0.5 },
        // Within the last bytes the decoder takes in: only a fresh look at the file's end tells
        // this damage from a file cut short.
        FlacCase { "DamagedNearTheEnd", 0.97, 1.0, 1, "failed at frame ", ": the file is damaged there", 0.97 },
        FlacCase { "CutShortHalfWay", 0.0, 0.5, 0, "ends after ", "of the 144000 frames its header promised", 0.5 }));

// The file shrinks under the render, as when another program rewrites it: what was read is no
// longer the recording, so the render stops without replacing the earlier output.
TEST_F (RenderTest, AnInputCutShortWhileItIsReadIsAnError)
{
    writeInput (file ("in.wav"), 2, 48000.0, 48000 * 60);
    ASSERT_TRUE (file ("out.wav").replaceWithText (oldOutput));
    Child child;

    child.meanwhile = [&] (int pid) {
        // Held still as soon as its output exists, the render has read a few blocks at most.
        for (int i = 0; i < 30000 && countTemporaryFiles (folder) == 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        kill (pid, SIGSTOP);
        EXPECT_EQ (truncate (path ("in.wav").toRawUTF8(), file ("in.wav").getSize() / 2), 0);
        kill (pid, SIGCONT);
    };

    const auto result = run ({ "@in.wav", "@out.wav" }, child);
    EXPECT_FALSE (result.timedOut);
    EXPECT_EQ (result.exitCode, 1) << result.output;
    EXPECT_TRUE (result.output.contains ("in.wav was cut short while it was read, after frame ")) << result.output;
    EXPECT_EQ (file ("out.wav").loadFileAsString(), oldOutput);
    EXPECT_EQ (countTemporaryFiles (folder), 0);
}

class PresetFiles : public FileDoor
{};

TEST_P (PresetFiles, UseTheProcessorsOwnGuardedReader)
{
    WavFixture input = mono16 (700);
    ASSERT_TRUE (file ("in.wav").replaceWithData (input.bytes().getData(), input.bytes().getSize()));
    GetParam().make (file ("p.vesper"));
    ASSERT_TRUE (file ("out.wav").replaceWithText (oldOutput));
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

// A preset at the size bound loads, and the state it leaves holds every parameter besides its long
// attribute: the state saved is still one --preset reads back, to the same state.
TEST_F (RenderTest, TheStateOfAPresetAtTheBoundIsSavedAsOneThatReadsBack)
{
    WavFixture input = mono16 (700);
    ASSERT_TRUE (file ("in.wav").replaceWithData (input.bytes().getData(), input.bytes().getSize()));
    const auto preset = testsupport::stateBlockOfSize (PresetLibrary::maxPresetBytes);
    ASSERT_TRUE (file ("p.vesper").replaceWithData (preset.getData(), preset.getSize()));

    const auto first = run ({ "--preset", "@p.vesper", "--save-state", "@s.vesper", "@in.wav", "@out.wav" });
    ASSERT_EQ (first.exitCode, 0) << first.output;
    ASSERT_LE (file ("s.vesper").getSize(), (juce::int64) PresetLibrary::maxPresetBytes);

    const auto again = run ({ "--preset", "@s.vesper", "--save-state", "@t.vesper", "@in.wav", "@out2.wav" });
    ASSERT_EQ (again.exitCode, 0) << again.output;

    juce::MemoryBlock saved, savedAgain;
    ASSERT_TRUE (file ("s.vesper").loadFileAsData (saved));
    ASSERT_TRUE (file ("t.vesper").loadFileAsData (savedAgain));
    EXPECT_EQ (saved, savedAgain);
    EXPECT_EQ (countTemporaryFiles (folder), 0);
}
} // namespace
