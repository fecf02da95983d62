#include "tools/RenderSupport.h"

#include "core/io/SafeFile.h"

#include <csignal>
#include <fcntl.h>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

/** A render stopped by a signal, or not stopped by one it ignores. */
struct SignalCase
{
    const char* name;
    std::vector<int> sent;          // in this order, once both temporary files exist
    std::vector<int> ignored;       // from the start, as nohup or a background job leaves them
    std::optional<long> cpuSeconds; // a CPU-time limit (ulimit -t) instead
    int endedBy;                    // the signal the parent sees end the render
};

void PrintTo (const SignalCase& c, std::ostream* os) { *os << c.name; }

SignalCase endedBy (const char* name, int signal)
{
    return { name, { signal }, {}, {}, signal };
}

class Interrupted : public RenderTest, public testing::WithParamInterface<SignalCase>
{};

// Every signal that ends a process by default ends the render the same way, so the parent learns
// what ended it, without a temporary file left or an earlier output lost, and the user is told
// nothing besides. A signal ignored from the start stays ignored.
TEST_P (Interrupted, RemovesItsTemporaryFilesAndKeepsTheEarlierOutput)
{
    const auto& c = GetParam();
    writeInput (file ("in.wav"), 2, 48000.0, 4800);
    ASSERT_TRUE (keepEarlierOutput (file ("out.wav")));
    Child child;
    child.ignoredSignals = c.ignored;
    child.cpuSecondsLimit = c.cpuSeconds;
    bool sawTemporaryFiles = false;

    child.meanwhile = [&] (int pid) {
        // The state file and the output are both being written once two temporary files exist.
        for (int i = 0; i < 3000 && ! sawTemporaryFiles; ++i)
        {
            sawTemporaryFiles = countTemporaryFiles (folder) == 2;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }

        for (const auto signal : c.sent)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            kill (pid, signal);
        }
    };

    const auto result = run ({ "--tail", "3600", "--save-state", "@s.vesper", "@in.wav", "@out.wav" }, child);
    EXPECT_TRUE (sawTemporaryFiles);
    EXPECT_FALSE (result.timedOut);
    EXPECT_EQ (result.signal, c.endedBy) << result.output;
    EXPECT_TRUE (result.output.isEmpty()) << result.output;
    EXPECT_EQ (countTemporaryFiles (folder), 0);
    EXPECT_EQ (file ("out.wav").loadFileAsString(), oldOutput);
    EXPECT_FALSE (file ("s.vesper").exists());
}

INSTANTIATE_TEST_SUITE_P (
    Render, Interrupted,
    testing::Values (
        endedBy ("Interrupt", SIGINT), endedBy ("Terminate", SIGTERM), endedBy ("HangUp", SIGHUP),
        endedBy ("BrokenPipe", SIGPIPE), endedBy ("Quit", SIGQUIT), endedBy ("User1", SIGUSR1),
        endedBy ("User2", SIGUSR2), endedBy ("Alarm", SIGALRM), endedBy ("CpuLimitSignal", SIGXCPU),
        // Sent by another process, not the kernel at a file size limit: it ends the render too.
        endedBy ("FileSizeSignal", SIGXFSZ), endedBy ("VirtualAlarm", SIGVTALRM), endedBy ("Profiling", SIGPROF),
        endedBy ("Abort", SIGABRT), endedBy ("Power", SIGPWR), endedBy ("Poll", SIGIO),
        endedBy ("FirstRealTime", SIGRTMIN), endedBy ("LastRealTime", SIGRTMAX),
        SignalCase { "CpuTimeLimit", {}, {}, 2, SIGXCPU },
        SignalCase { "HangUpUnderNohup", { SIGHUP, SIGTERM }, { SIGHUP }, {}, SIGTERM },
        SignalCase { "InterruptAndQuitInABackgroundJob", { SIGINT, SIGQUIT, SIGTERM }, { SIGINT, SIGQUIT }, {}, SIGTERM }));

/** The pid of a process that has ended. */
int pidOfAnEndedProcess()
{
    const auto pid = fork();

    if (pid == 0)
        _exit (0);

    waitpid (pid, nullptr, 0);
    return pid;
}

// A render killed outright (SIGKILL, a crash, a power cut) cannot clean up after itself: the next
// render into the folder does, and says what it removed.
TEST_F (RenderTest, ALaterRenderRemovesWhatAKilledRenderLeftBehind)
{
    writeInput (file ("in.wav"), 2, 48000.0, 4800);
    ASSERT_TRUE (keepEarlierOutput (file ("out.wav")));
    Child child;
    int killedPid = 0;

    child.meanwhile = [&] (int pid) {
        killedPid = pid;
        for (int i = 0; i < 3000 && countTemporaryFiles (folder) < 2; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        kill (pid, SIGKILL);
    };

    auto result = run ({ "--tail", "3600", "--save-state", "@s.vesper", "@in.wav", "@out.wav" }, child);
    ASSERT_EQ (result.signal, SIGKILL);
    const auto leftovers = folder.findChildFiles (juce::File::findFiles, false, ".vesper-render-" + juce::String (killedPid) + "-*");
    ASSERT_EQ (leftovers.size(), 2);
    EXPECT_EQ (file ("out.wav").loadFileAsString(), oldOutput);

    result = run ({ "@in.wav", "@out.wav" });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (countTemporaryFiles (folder), 0);
    EXPECT_EQ (read (file ("out.wav")).samples.getNumSamples(), 4800);
    EXPECT_EQ (juce::StringArray::fromLines (result.output.trimEnd()).size(), 2) << result.output;

    for (const auto& leftover : leftovers)
        EXPECT_TRUE (result.output.contains ("warning: removed " + leftover.getFullPathName() + ", a temporary file that a render killed"))
            << result.output;
}

/** A file beside the output that looks, more or less, like a render's temporary file. */
struct LeftoverCase
{
    const char* name;
    std::function<juce::String()> nameOf;        // of the file, in the scratch folder
    std::function<int (const juce::File&)> make; // makes it: a descriptor to hold open, -1 for none, -2 when it failed
    bool removed;
};

void PrintTo (const LeftoverCase& c, std::ostream* os) { *os << c.name; }

class Leftovers : public RenderTest, public testing::WithParamInterface<LeftoverCase>
{};

// Only a regular file named after a process that has ended, and that nothing holds locked, is
// removed, and only in the folders the render writes to.
TEST_P (Leftovers, AreRemovedOnlyWhenTheyAreARendersAndItIsGone)
{
    const auto& c = GetParam();
    writeInput (file ("in.wav"), 1, 48000.0, 1000);
    ASSERT_TRUE (file ("states").createDirectory());
    ASSERT_TRUE (file ("elsewhere").createDirectory());
    const auto leftover = file (c.nameOf());
    const auto held = c.make (leftover);
    ASSERT_NE (held, -2);

    const auto result = run ({ "--save-state", "@states/s.vesper", "@in.wav", "@out.wav" });

    if (held >= 0)
        ::close (held);

    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_EQ (read (file ("out.wav")).samples.getNumSamples(), 1000);
    EXPECT_EQ (leftover.exists() || leftover.isSymbolicLink(), ! c.removed);
    EXPECT_EQ (result.output, c.removed ? "vesper-render: warning: removed " + leftover.getFullPathName()
                                              + ", a temporary file that a render killed before it could finish left behind\n"
                                        : juce::String());
}

juce::String leftoverOf (int pid, const char* folderName = "")
{
    return juce::String (folderName) + ".vesper-render-" + juce::String (pid) + "-0123abcd";
}

int aFile (const juce::File& target)
{
    return target.replaceWithText ("half a render") ? -1 : -2;
}

INSTANTIATE_TEST_SUITE_P (
    Render, Leftovers,
    testing::Values (
        LeftoverCase { "OfAnEndedRender", [] { return leftoverOf (pidOfAnEndedProcess()); }, aFile, true },
        LeftoverCase { "InTheStateFolder", [] { return leftoverOf (pidOfAnEndedProcess(), "states/"); }, aFile, true },
        LeftoverCase { "InAFolderTheRenderDoesNotWrite", [] { return leftoverOf (pidOfAnEndedProcess(), "elsewhere/"); }, aFile, false },
        LeftoverCase { "OfARunningProcess", [] { return leftoverOf (getpid()); }, aFile, false },
        // A render on another machine that shares the folder: its pid means nothing here, its lock does.
        LeftoverCase { "LockedByARenderElsewhere", [] { return leftoverOf (pidOfAnEndedProcess()); }, [] (const juce::File& target) {
                          const auto fd = aFile (target) == -1 ? ::open (target.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC) : -1;
                          return fd >= 0 && flock (fd, LOCK_EX) == 0 ? fd : -2; }, false },
        LeftoverCase { "AFolderOfThatName", [] { return leftoverOf (pidOfAnEndedProcess()); }, [] (const juce::File& target) { return target.createDirectory() ? -1 : -2; }, false },
        LeftoverCase { "ALinkOfThatName", [] { return leftoverOf (pidOfAnEndedProcess()); }, [] (const juce::File& target) { return symlink ("in.wav", target.getFullPathName().toRawUTF8()) == 0 ? -1 : -2; }, false },
        LeftoverCase { "WithoutAPid", [] { return juce::String (".vesper-render-0123abcd"); }, aFile, false },
        LeftoverCase { "WithMoreToItsName", [] { return leftoverOf (pidOfAnEndedProcess()) + ".wav"; }, aFile, false }));

/** A render over a file, a link or a chain of links, by names relative to the scratch folder. */
struct ReplaceCase
{
    const char* name;
    std::function<void (RenderTest&)> prepare;
    std::vector<juce::String> args;
    int exitCode;
    std::vector<std::pair<const char*, int>> written; // each file that holds new bytes, and its mode; -1: a new file's
    const char* message;                              // "" for nothing at all
};

void PrintTo (const ReplaceCase& c, std::ostream* os) { *os << c.name; }

class ReplacedFiles : public RenderTest, public testing::WithParamInterface<ReplaceCase>
{
protected:
    /** Every link in the scratch folder and where it points. */
    std::map<juce::String, juce::String> links() const
    {
        std::map<juce::String, juce::String> found;
        for (const auto& each : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            if (each.isSymbolicLink())
                found[each.getFullPathName()] = each.getNativeLinkedTarget();
        return found;
    }
};

void earlierFile (RenderTest& test, const char* name, int mode)
{
    ASSERT_TRUE (test.file (name).replaceWithText (oldOutput));
    ASSERT_EQ (chmod (test.path (name).toRawUTF8(), (mode_t) mode), 0);
}

void linkAt (RenderTest& test, const char* name, const char* destination)
{
    ASSERT_EQ (symlink (destination, test.path (name).toRawUTF8()), 0);
}

int modeOf (const juce::File& file)
{
    struct stat info
    {};
    return lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}

// The file replaced keeps its permissions; a link stays a link, and the file it points to (through
// any chain of links) is the one replaced, through a temporary file beside it.
TEST_P (ReplacedFiles, KeepTheirModeAndTheirLinks)
{
    const auto& c = GetParam();
    ASSERT_TRUE (file ("real").createDirectory());
    ASSERT_TRUE (file ("sub").createDirectory());
    writeInput (file ("in.wav"), 2, 48000.0, 3000);

    if (c.prepare)
        c.prepare (*this);

    const auto linksBefore = links();
    const auto result = run (c.args);
    const auto mask = umask (0);
    umask (mask);

    EXPECT_EQ (result.exitCode, c.exitCode) << result.output;
    EXPECT_TRUE (juce::String (c.message).isEmpty() ? result.output.isEmpty() : result.output.contains (c.message)) << result.output;
    EXPECT_EQ (links(), linksBefore);

    for (const auto& [name, mode] : c.written)
    {
        EXPECT_EQ (modeOf (file (name)), mode >= 0 ? mode : (int) (0644 & ~mask)) << name;
        EXPECT_NE (file (name).loadFileAsString(), oldOutput) << name;
        if (juce::String (name).endsWith (".wav"))
        {
            EXPECT_EQ (read (file (name)).samples.getNumSamples(), 3000) << name;
        }
    }

    if (c.exitCode != 0)
        for (const auto& each : folder.findChildFiles (juce::File::findFiles, true))
            if (! each.isSymbolicLink() && each.getFileName() != "in.wav")
            {
                EXPECT_EQ (each.loadFileAsString(), oldOutput) << each.getFullPathName();
            }

    for (const auto& each : folder.findChildFiles (juce::File::findDirectories, true))
        EXPECT_EQ (countTemporaryFiles (each), 0) << each.getFullPathName();
    EXPECT_EQ (countTemporaryFiles (folder), 0);
}

INSTANTIATE_TEST_SUITE_P (
    Render, ReplacedFiles,
    testing::Values (
        ReplaceCase { "ANewFile", {}, { "in.wav", "out.wav" }, 0, { { "out.wav", -1 } }, "" },
        ReplaceCase { "OverAPrivateFile", [] (RenderTest& test) { earlierFile (test, "out.wav", 0600); }, { "in.wav", "out.wav" }, 0, { { "out.wav", 0600 } }, "" },
        ReplaceCase { "OverAGroupReadableFile", [] (RenderTest& test) { earlierFile (test, "out.wav", 0640); }, { "in.wav", "out.wav" }, 0, { { "out.wav", 0640 } }, "" },
        ReplaceCase { "OverAReadOnlyFile", [] (RenderTest& test) { earlierFile (test, "out.wav", 0444); }, { "in.wav", "out.wav" }, 0, { { "out.wav", 0444 } }, "" },
        ReplaceCase { "ThroughALink", [] (RenderTest& test) { earlierFile (test, "real/t.wav", 0600); linkAt (test, "out.wav", "real/t.wav"); }, { "in.wav", "out.wav" }, 0, { { "real/t.wav", 0600 } }, "" },
        ReplaceCase { "ThroughAChainOfRelativeLinks", [] (RenderTest& test) {
                         earlierFile (test, "real/t.wav", 0640);
                         linkAt (test, "out.wav", "sub/l.wav");
                         linkAt (test, "sub/l.wav", "../real/t.wav"); }, { "in.wav", "out.wav" }, 0, { { "real/t.wav", 0640 } }, "" },
        ReplaceCase { "ThroughAnAbsoluteLink", [] (RenderTest& test) { earlierFile (test, "real/t.wav", 0600); linkAt (test, "out.wav", test.path ("real/t.wav").toRawUTF8()); }, { "in.wav", "out.wav" }, 0, { { "real/t.wav", 0600 } }, "" },
        ReplaceCase { "ThroughADanglingLink", [] (RenderTest& test) { linkAt (test, "out.wav", "real/new.wav"); }, { "in.wav", "out.wav" }, 0, { { "real/new.wav", -1 } }, "" },
        ReplaceCase { "StateThroughALink", [] (RenderTest& test) { earlierFile (test, "real/s.vesper", 0600); linkAt (test, "s.vesper", "real/s.vesper"); }, { "--save-state", "s.vesper", "in.wav", "out.wav" }, 0, { { "real/s.vesper", 0600 }, { "out.wav", -1 } }, "" },
        ReplaceCase { "LinksInALoop", [] (RenderTest& test) { linkAt (test, "out.wav", "sub/l.wav"); linkAt (test, "sub/l.wav", "../out.wav"); }, { "in.wav", "out.wav" }, 1, {}, "cannot write out.wav: its links go round in a loop" },
        ReplaceCase { "LinkIntoAMissingFolder", [] (RenderTest& test) { linkAt (test, "out.wav", "nowhere/t.wav"); }, { "in.wav", "out.wav" }, 1, {}, "cannot write out.wav: the folder nowhere does not exist" },
        ReplaceCase { "LinkToAFolder", [] (RenderTest& test) { earlierFile (test, "real/t.wav", 0600); linkAt (test, "out.wav", "real"); }, { "in.wav", "out.wav" }, 1, {}, "cannot write out.wav: it is a folder" },
        ReplaceCase { "StateLinkedToTheOutput", [] (RenderTest& test) { earlierFile (test, "out.wav", 0600); linkAt (test, "s.vesper", "sub/../out.wav"); }, { "--save-state", "s.vesper", "in.wav", "out.wav" }, 1, {}, "--save-state must not name the input or the output file" }));
} // namespace
