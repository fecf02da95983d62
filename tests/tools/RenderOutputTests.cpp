#include "tools/RenderSupport.h"

#include "core/SafeFile.h"

#include <csignal>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// The renderer never loses audio: neither the input (reached again as the output through a link)
// nor an existing output (on a disk that fills, a size limit, a read-only disk, an interrupt).
// Each case checks the exit status and message, the output, and that no temporary file is left.
namespace
{
/** Bytes of the 32-bit float stereo WAV the renderer writes for this many frames. */
constexpr long wavBytes (long frames) { return 104 + frames * 8; }

const juce::String oldOutput = "the output of an earlier render";

struct OutputCase
{
    const char* name;
    std::function<bool (RenderTest&)> prepare; // false: this system cannot set the case up
    std::vector<juce::String> args;
    std::optional<long> fileSizeLimit;
    int exitCode;
    int frames;          // of the output, "@real/out.wav" unless it is the last argument; -1: none
    const char* message; // "" for nothing at all
};

void PrintTo (const OutputCase& c, std::ostream* os) { *os << c.name; }

class OutputFiles : public RenderTest, public testing::WithParamInterface<OutputCase>
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        ASSERT_TRUE (file ("real").createDirectory());
        writeInput (file ("real/in.wav"), 2, 48000.0, 3000);
        ASSERT_EQ (symlink ("real", path ("linked").toRawUTF8()), 0);
    }

    juce::File outputOf (const OutputCase& c) const
    {
        const auto& last = c.args.back();
        return last.startsWith ("@") ? file (last.substring (1)) : juce::File (last);
    }
};

bool keepEarlierOutput (const juce::File& target)
{
    return target.replaceWithText (oldOutput);
}

/** A small disk holding an earlier output, with room left for the frames of a render but a few
    kilobytes short of its whole file. */
bool diskFullNearTheEnd (RenderTest& test, int kilobytes)
{
    return test.mountSmallDisk ("small", kilobytes) && keepEarlierOutput (test.file ("small/out.wav"));
}

constexpr int smallDiskKilobytes = 256;
// One page goes to the earlier output; the render needs 3000 bytes more than is left.
constexpr long framesThatFillTheSmallDisk = (smallDiskKilobytes * 1024 - 4096 + 3000 - 104) / 8;

TEST_P (OutputFiles, NeverCostTheInputOrAnEarlierOutput)
{
    const auto& c = GetParam();

    if (c.prepare && ! c.prepare (*this))
        GTEST_SKIP() << "this system cannot set up the case (mounting a small tmpfs needs root)";

    const auto inputBefore = read (file ("real/in.wav"));
    const auto outputBefore = SafeFile::isRegularFile (outputOf (c)) ? outputOf (c).loadFileAsString() : juce::String();
    const auto outputWasAFolder = outputOf (c).isDirectory();
    Child child;
    child.fileSizeLimit = c.fileSizeLimit;
    const auto result = run (c.args, child);

    EXPECT_FALSE (result.timedOut);
    EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
    EXPECT_TRUE (juce::String (c.message).isEmpty() ? result.output.isEmpty() : result.output.contains (c.message)) << result.output;
    EXPECT_EQ (read (file ("real/in.wav")).samples.getNumSamples(), inputBefore.samples.getNumSamples());

    if (c.frames >= 0)
    {
        const auto output = read (outputOf (c));
        EXPECT_EQ (output.samples.getNumSamples(), c.frames);
        EXPECT_TRUE (allFinite (output.samples));
    }
    else if (outputBefore == oldOutput)
    {
        EXPECT_EQ (outputOf (c).loadFileAsString(), oldOutput);
    }

    EXPECT_EQ (outputOf (c).isDirectory(), outputWasAFolder);

    for (const auto& each : folder.findChildFiles (juce::File::findDirectories, true))
        EXPECT_EQ (countTemporaryFiles (each), 0) << each.getFullPathName();
    EXPECT_EQ (countTemporaryFiles (folder), 0);
}

const auto longName = juce::String::repeatedString ("n", 251) + ".wav";

INSTANTIATE_TEST_SUITE_P (
    Render, OutputFiles,
    testing::Values (
        OutputCase { "InputThroughALinkedFolder", {}, { "@real/in.wav", "@linked/in.wav" }, {}, 1, -1, "the output must not be the input file" },
        OutputCase { "LinkToTheInput", [] (RenderTest& test) { return symlink ("real/in.wav", test.path ("alias.wav").toRawUTF8()) == 0; }, { "@real/in.wav", "@alias.wav" }, {}, 1, -1, "the output must not be the input file" },
        OutputCase { "HardLinkToTheInput", [] (RenderTest& test) { return link (test.path ("real/in.wav").toRawUTF8(), test.path ("hard.wav").toRawUTF8()) == 0; }, { "@real/in.wav", "@hard.wav" }, {}, 1, -1, "the output must not be the input file" },
        OutputCase { "StateIsTheOutputThroughALinkedFolder", {}, { "--save-state", "@linked/out.wav", "@real/in.wav", "@real/out.wav" }, {}, 1, -1, "--save-state must not name the input or the output file" },
        OutputCase { "StateIsTheInputThroughALinkedFolder", {}, { "--save-state", "@linked/in.wav", "@real/in.wav", "@real/out.wav" }, {}, 1, -1, "--save-state must not name the input or the output file" },
        OutputCase { "OutputIsAFolder", [] (RenderTest& test) { return test.file ("real/out.wav").createDirectory().wasOk(); }, { "@real/in.wav", "@real/out.wav" }, {}, 1, -1, "out.wav: it is a folder" },
        OutputCase { "StateIsAFolder", [] (RenderTest& test) { return test.file ("real/s.vesper").createDirectory().wasOk(); }, { "--save-state", "@real/s.vesper", "@real/in.wav", "@real/out.wav" }, {}, 1, -1, "s.vesper: it is a folder" },
        // A FIFO stands for any special file; a real device would be replaced if this ever broke.
        OutputCase { "OutputIsNotARegularFile", [] (RenderTest& test) { return mkfifo (test.path ("real/fifo.wav").toRawUTF8(), 0644) == 0; }, { "@real/in.wav", "@real/fifo.wav" }, {}, 1, -1, "fifo.wav: it is not a regular file" },
        OutputCase { "NameAtTheLengthLimit", {}, { "@real/in.wav", "@real/" + longName }, {}, 0, 3000, "" },
        OutputCase { "FileSizeLimitInTheLastWrites", [] (RenderTest& test) { return keepEarlierOutput (test.file ("real/out.wav")); }, { "--tail", "1", "@real/in.wav", "@real/out.wav" }, wavBytes (3000 + 48000) - 2000, 1, -1, "the file would pass the largest size allowed" },
        OutputCase { "ReadOnlyDisk", [] (RenderTest& test) { return test.mountSmallDisk ("readonly", 64, true); }, { "@real/in.wav", "@readonly/out.wav" }, {}, 1, -1, "readonly/out.wav: the file system is read-only" }));

TEST_F (RenderTest, DiskFullIsNamedAsTheCause)
{
    if (! diskFullNearTheEnd (*this, smallDiskKilobytes))
        GTEST_SKIP() << "this system cannot mount a small tmpfs (needs root)";

    writeInput (file ("in.wav"), 2, 48000.0, (int) framesThatFillTheSmallDisk);
    const auto result = run ({ "@in.wav", "@small/out.wav" });
    EXPECT_EQ (result.exitCode, 1);
    EXPECT_TRUE (result.output.contains ("small/out.wav: the disk is full")) << result.output;
    EXPECT_EQ (file ("small/out.wav").loadFileAsString(), oldOutput);
    EXPECT_EQ (countTemporaryFiles (file ("small")), 0);

    // The same render fits once the earlier output is gone: the case above failed only in its last kilobytes.
    ASSERT_TRUE (file ("small/out.wav").deleteFile());
    ASSERT_EQ (run ({ "@in.wav", "@small/out.wav" }).exitCode, 0);
    EXPECT_EQ (read (file ("small/out.wav")).samples.getNumSamples(), framesThatFillTheSmallDisk);
}

class Interrupted : public RenderTest, public testing::WithParamInterface<int>
{};

TEST_P (Interrupted, RemovesItsTemporaryFilesAndKeepsTheEarlierOutput)
{
    writeInput (file ("in.wav"), 2, 48000.0, 4800);
    ASSERT_TRUE (keepEarlierOutput (file ("out.wav")));
    Child child;
    bool sawTemporaryFiles = false;

    child.meanwhile = [&] (int pid) {
        // The state file and the output are both being written once two temporary files exist.
        for (int i = 0; i < 3000 && ! sawTemporaryFiles; ++i)
        {
            sawTemporaryFiles = countTemporaryFiles (folder) == 2;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        kill (pid, GetParam());
    };

    const auto result = run ({ "--tail", "3600", "--save-state", "@s.vesper", "@in.wav", "@out.wav" }, child);
    EXPECT_TRUE (sawTemporaryFiles);
    EXPECT_FALSE (result.timedOut);
    EXPECT_EQ (result.signal, GetParam()) << result.output;
    EXPECT_EQ (countTemporaryFiles (folder), 0);
    EXPECT_EQ (file ("out.wav").loadFileAsString(), oldOutput);
    EXPECT_FALSE (file ("s.vesper").exists());
}

INSTANTIATE_TEST_SUITE_P (Render, Interrupted, testing::Values (SIGINT, SIGTERM, SIGHUP, SIGPIPE),
                          [] (const testing::TestParamInfo<int>& signal) { return juce::String (strsignal (signal.param)).removeCharacters (" -").toStdString(); });
} // namespace
