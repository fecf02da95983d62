/*
 * Runs the renderer as a real child process in a scratch folder and hands back its exit code or
 * signal with everything it printed. SetUp creates that folder, which the log and the child's
 * working directory derive from; TearDown detaches mounted disks before deleting it. Between them,
 * run forks, startChild arranges descriptors, signals and limits before exec, and the parent polls
 * against a deadline. The rest makes WAV inputs, through JUCE or byte by byte when the header has
 * to lie, and reads results back.
 */
#include "tools/RenderSupport.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
/** A render that takes longer than this has hung. */
constexpr auto longestRun = std::chrono::seconds (120);

// Leaves the hard limit alone: passing the soft CPU limit raises SIGXCPU, which a test expects,
// while reaching the hard one brings SIGKILL.
void setSoftLimit (int resource, rlim_t value)
{
    rlimit limit {};
    getrlimit (resource, &limit);
    limit.rlim_cur = value;
    setrlimit (resource, &limit);
}

/** Runs in the child, between fork and exec: only async-signal-safe calls, and every signal at
    its default action (a background job of a shell would otherwise ignore SIGINT and SIGQUIT). */
void startChild (char* const* argv, const char* folder, int logFd, const RenderTest::Child& child)
{
    // Both streams share one file offset, so their text lands in the log in the order written. The
    // copies stay open across exec, unlike logFd itself.
    dup2 (logFd, STDOUT_FILENO);
    dup2 (logFd, STDERR_FILENO);
    if (chdir (folder) != 0)
        _exit (126);

    // Entered one at a time, each relative to the last, so the whole path may be longer than a
    // single chdir accepts.
    for (const auto& name : child.workingFolder)
        if (chdir (name.c_str()) != 0)
            _exit (126);

    for (int signal = 1; signal < NSIG; ++signal)
        std::signal (signal, SIG_DFL);

    // Has to follow the reset above, which would undo it. Ignored signals stay ignored across
    // exec.
    for (const auto signal : child.ignoredSignals)
        std::signal (signal, SIG_IGN);

    // The signal mask also survives fork and exec; a signal blocked in the test runner would stay
    // pending and not end the render.
    sigset_t none;
    sigemptyset (&none);
    sigprocmask (SIG_SETMASK, &none, nullptr);
    setSoftLimit (RLIMIT_CORE, 0);

    // As "ulimit -f" sets it, SIGXFSZ left at its default: the renderer itself must turn the
    // signal into a failed write.
    if (child.fileSizeLimit.has_value())
    {
        // The limit applies to each file the child writes, the log included.
        const rlimit limit { (rlim_t) *child.fileSizeLimit, (rlim_t) *child.fileSizeLimit };
        setrlimit (RLIMIT_FSIZE, &limit);
    }

    if (child.cpuSecondsLimit.has_value())
        setSoftLimit (RLIMIT_CPU, (rlim_t) *child.cpuSecondsLimit);

    // Returns only on failure. _exit then skips the exit handlers and buffered output inherited
    // from the test process; 127 tells a failed exec from a failed chdir, 126.
    execv (argv[0], argv);
    _exit (127);
}

// Fills either exitCode or signal, depending on how the child ended. A hung render gets timedOut
// as well as SIGKILL as its signal, since it is reaped after the kill.
void waitWithDeadline (int pid, RenderTest::Result& result)
{
    const auto deadline = std::chrono::steady_clock::now() + longestRun;
    int status = 0;

    while (waitpid (pid, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            result.timedOut = true;
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            break;
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        result.signal = WTERMSIG (status);
}

void writeAudio (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    // FileOutputStream appends to an existing file, so an old one has to go first.
    target.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        new juce::FileOutputStream (target), sampleRate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}
} // namespace

void RenderTest::SetUp()
{
    folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                 .getChildFile ("vesper-render-test-" + juce::Uuid().toString());
    ASSERT_TRUE (folder.createDirectory());
    // The child inherits these through execv, so settings looked up under them stay in the scratch
    // folder.
    setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
}

void RenderTest::TearDown()
{
    // Must come before the deletion, as a mount point cannot be removed while mounted. MNT_DETACH
    // works even if something still uses the disk.
    for (const auto& mount : mounts)
        umount2 (mount.toRawUTF8(), MNT_DETACH);

    folder.deleteRecursively();
}

// An argument "@real/in.wav" becomes a path in the scratch folder; "in.wav" is passed as it stands
// and resolves against the child's working directory.
RenderTest::Result RenderTest::run (const std::vector<juce::String>& args, const Child& child) const
{
    std::vector<std::string> argv { VESPER_RENDER_PROGRAM };
    for (const auto& arg : args)
        argv.push_back ((arg.startsWith ("@") ? path (arg.substring (1)) : arg).toStdString());

    // Beside the scratch folder, not in it, so tests that list the folder's files don't meet the
    // log.
    const auto log = folder.getSiblingFile (folder.getFileName() + ".log");
    const auto logFd = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Result result;

    if (logFd < 0)
        return result;

    // Built once argv is complete, because growing it could move the strings, and before fork,
    // because the child must not allocate.
    std::vector<char*> argPointers;
    for (auto& arg : argv)
        argPointers.push_back (arg.data());
    argPointers.push_back (nullptr);

    const auto workingFolder = folder.getFullPathName().toStdString();
    const auto pid = fork();

    if (pid == 0)
        startChild (argPointers.data(), workingFolder.c_str(), logFd, child);

    ::close (logFd);

    if (pid < 0)
        return result;

    // The child has not been waited for yet, so its pid cannot be reused and a kill from here
    // reaches no other process. Time spent here does not count towards the deadline.
    if (child.meanwhile)
        child.meanwhile (pid);

    waitWithDeadline (pid, result);
    result.output = log.loadFileAsString();
    log.deleteFile();
    return result;
}

void RenderTest::writeInput (const juce::File& target, int numChannels, double sampleRate, int numSamples)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);

    // Decays from a peak below 0.6, so 16 bits never clip; each channel has its own frequency, so
    // swapped channels would show.
    for (int c = 0; c < numChannels; ++c)
        for (int n = 0; n < numSamples; ++n)
            audio.setSample (c, n, static_cast<float> (0.6 * std::exp (-3.0 * n / sampleRate) * std::sin (0.05 * n * (c + 1))));

    writeAudio (target, audio, sampleRate, 16);
}

void RenderTest::writeTones (const juce::File& target, int numChannels, double sampleRate, int numSamples, float level)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int n = 0; n < numSamples; ++n)
            audio.setSample (c, n, level * (float) std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * c) * n / sampleRate));

    writeAudio (target, audio, sampleRate, 32);
}

RenderTest::Audio RenderTest::read (const juce::File& source)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (source), true));
    Audio audio;

    if (reader == nullptr)
        return audio;

    audio.samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    reader->read (&audio.samples, 0, audio.samples.getNumSamples(), 0, true, true);
    audio.sampleRate = reader->sampleRate;
    audio.bitsPerSample = static_cast<int> (reader->bitsPerSample);
    audio.isFloat = reader->usesFloatingPointData;
    audio.found = true;
    return audio;
}

bool RenderTest::allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int n = 0; n < audio.getNumSamples(); ++n)
            if (! std::isfinite (audio.getSample (c, n)))
                return false;

    return true;
}

// Returns false when the mount is refused, as without root, so the caller can skip. Only a
// successful mount is recorded for TearDown.
bool RenderTest::mountSmallDisk (const juce::String& name, int kilobytes, bool readOnly)
{
    const auto mountPoint = file (name);
    const auto options = "size=" + juce::String (kilobytes) + "k";

    if (! mountPoint.createDirectory()
        || mount ("tmpfs", mountPoint.getFullPathName().toRawUTF8(), "tmpfs", readOnly ? MS_RDONLY : 0,
                  options.toRawUTF8())
               != 0)
        return false;

    mounts.add (mountPoint.getFullPathName());
    return true;
}

// Does not look into subfolders; callers check each folder in turn.
int RenderTest::countTemporaryFiles (const juce::File& inFolder)
{
    return (int) inFolder.findChildFiles (juce::File::findFiles, false, ".vesper-render-*").size();
}

juce::MemoryBlock WavFixture::bytes() const
{
    juce::MemoryOutputStream body;
    body.write ("WAVE", 4);

    if (ds64DataBytes.has_value())
    {
        body.write ("ds64", 4);
        // Three 64-bit fields and one 32-bit field follow: 3 * 8 + 4 = 28.
        body.writeInt (28);
        body.writeInt64 ((juce::int64) *ds64DataBytes + 100);
        body.writeInt64 ((juce::int64) *ds64DataBytes);
        body.writeInt64 ((juce::int64) (*ds64DataBytes / (juce::uint64) (channels * bitsPerSample / 8)));
        body.writeInt (0);
    }

    // Rounds a sample up to whole bytes: 12 bits take 2, so a stereo frame is 4.
    const auto frameBytes = channels * ((bitsPerSample + 7) / 8);
    body.write ("fmt ", 4);
    body.writeInt (16);
    body.writeShort ((short) formatTag);
    body.writeShort ((short) channels);
    body.writeInt ((int) sampleRate);
    body.writeInt ((int) (sampleRate * (juce::uint32) frameBytes));
    body.writeShort ((short) blockAlign.value_or (frameBytes));
    body.writeShort ((short) bitsPerSample);

    if (extraChunkId.isNotEmpty())
    {
        body.write (extraChunkId.toRawUTF8(), 4);
        body.writeInt ((int) extraChunk.getSize());
        body.write (extraChunk.getData(), extraChunk.getSize());
        // RIFF chunks start at even offsets; the padding byte is not counted in the chunk's size.
        if (extraChunk.getSize() % 2 != 0)
            body.writeByte (0);
    }

    for (int copies = secondDataChunk ? 2 : 1; copies > 0; --copies)
    {
        body.write ("data", 4);
        body.writeInt ((int) (ds64DataBytes.has_value() ? 0xffffffffu : claimedDataBytes.value_or ((juce::uint32) data.getSize())));
        body.write (data.getData(), data.getSize());
    }

    const auto openSize = ds64DataBytes.has_value() || claimedDataBytes.has_value();
    juce::MemoryOutputStream file;
    file.write (ds64DataBytes.has_value() ? "RF64" : "RIFF", 4);
    // An explicit riffSize wins. Otherwise the size covers "WAVE" and the chunks but not these
    // first 8 bytes, or is all ones when the data size is claimed or held in ds64.
    file.writeInt ((int) riffSize.value_or (openSize ? 0xffffffffu : (juce::uint32) body.getDataSize()));
    file.write (body.getData(), body.getDataSize());
    auto bytes = file.getMemoryBlock();

    // Can only shorten: a cut beyond the end leaves the file whole.
    if (cutAfter.has_value())
        bytes.setSize (std::min (*cutAfter, bytes.getSize()));

    return bytes;
}
