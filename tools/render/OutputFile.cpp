#include "OutputFile.h"

#include "RenderError.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** The paths of the temporary files that exist now, for the signal handler to remove; written
    only while the signals are blocked, read only by the handler. */
std::array<std::array<char, PATH_MAX>, 2> temporaryPaths {};

/** Ctrl-C, kill, a closed terminal, and a closed pipe on stderr while a warning is written. */
const int cleanedUpSignals[] = { SIGINT, SIGTERM, SIGHUP, SIGPIPE };

/** Holds the cleaned-up signals back while the table of paths changes. */
class SignalsHeldBack
{
public:
    SignalsHeldBack()
    {
        sigset_t held;
        sigemptyset (&held);
        for (const auto signal : cleanedUpSignals)
            sigaddset (&held, signal);
        pthread_sigmask (SIG_BLOCK, &held, &previous);
    }

    ~SignalsHeldBack() { pthread_sigmask (SIG_SETMASK, &previous, nullptr); }

private:
    sigset_t previous;
};

extern "C" void removeTemporaryFilesAndStop (int signal)
{
    // Only async-signal-safe calls here: unlink the prepared paths, then raise the signal again,
    // which the reset disposition turns into the usual ending once this handler returns.
    for (const auto& path : temporaryPaths)
        if (path[0] != '\0')
            unlink (path.data());

    raise (signal);
}

int keepTemporaryPath (const juce::File& file)
{
    const auto path = file.getFullPathName().toStdString();
    const SignalsHeldBack held;

    for (size_t slot = 0; slot < temporaryPaths.size(); ++slot)
    {
        if (temporaryPaths[slot][0] == '\0' && path.size() < PATH_MAX)
        {
            std::memcpy (temporaryPaths[slot].data(), path.c_str(), path.size() + 1);
            return static_cast<int> (slot);
        }
    }

    return -1;
}

void forgetTemporaryPath (int slot)
{
    if (slot < 0)
        return;

    const SignalsHeldBack held;
    temporaryPaths[(size_t) slot][0] = '\0';
}

bool statFile (const juce::File& file, struct stat& info)
{
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0;
}

/** The absolute path with its folder's links resolved; the name itself is kept. */
juce::String resolvedPath (const juce::File& file)
{
    char resolved[PATH_MAX];

    if (realpath (file.getParentDirectory().getFullPathName().toRawUTF8(), resolved) == nullptr)
        return file.getFullPathName();

    return juce::File (juce::String::fromUTF8 (resolved)).getChildFile (file.getFileName()).getFullPathName();
}

/** A name of 23 characters, short enough beside any target name, not yet taken in the folder. */
juce::File pickTemporaryName (const juce::File& target)
{
    const auto suffix = juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8);
    return target.getParentDirectory().getChildFile (".vesper-render-" + suffix);
}
} // namespace

juce::String describeFileError (int error)
{
    switch (error)
    {
        case ENOSPC:
        case EDQUOT: return "the disk is full";
        case EFBIG: return "the file would pass the largest size allowed";
        case EROFS: return "the file system is read-only";
        case EACCES:
        case EPERM: return "permission denied";
        case ENOENT:
        case ENOTDIR: return "the folder does not exist";
        case EISDIR: return "it is a folder";
        case ENAMETOOLONG: return "the name is too long";
        case EIO: return "an input/output error";
        default: return juce::String::fromUTF8 (std::strerror (error));
    }
}

void removeTemporaryFilesOnSignals()
{
    struct sigaction action
    {};
    action.sa_handler = removeTemporaryFilesAndStop;
    action.sa_flags = static_cast<int> (SA_RESETHAND);
    sigemptyset (&action.sa_mask);

    for (const auto signal : cleanedUpSignals)
        sigaction (signal, &action, nullptr);

    // Past a file size limit (ulimit -f) a write then fails with EFBIG, which is reported and
    // cleaned up like any other failed write, instead of the signal ending the run mid-file.
    std::signal (SIGXFSZ, SIG_IGN);
}

void requireReplaceableFile (const juce::File& target, const juce::String& shownName)
{
    const auto refuse = [&] (const juce::String& reason) { throw RenderError (("cannot write " + shownName + ": " + reason).toStdString()); };

    struct stat info
    {};

    if (! statFile (target.getParentDirectory(), info) || ! S_ISDIR (info.st_mode))
        refuse ("the folder " + target.getParentDirectory().getFullPathName() + " does not exist");

    if (::lstat (target.getFullPathName().toRawUTF8(), &info) != 0)
        return;

    if (S_ISDIR (info.st_mode) || (statFile (target, info) && S_ISDIR (info.st_mode)))
        refuse ("it is a folder");

    if (! S_ISREG (info.st_mode) && ! S_ISLNK (info.st_mode))
        refuse ("it is not a regular file");
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    struct stat first
    {
    }, second {};

    if (statFile (a, first) && statFile (b, second))
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;

    return resolvedPath (a) == resolvedPath (b);
}

/** The writer's view of the file: every write goes straight to the descriptor; a failure is kept
    by the file rather than lost in the writer's destructor. */
class ReplacingFile::Stream : public juce::OutputStream
{
public:
    explicit Stream (ReplacingFile& fileToWrite) : file (fileToWrite) {}

    void flush() override {}
    juce::int64 getPosition() override { return file.position; }

    bool setPosition (juce::int64 newPosition) override
    {
        if (file.firstError != 0 || ::lseek (file.descriptor, (off_t) newPosition, SEEK_SET) < 0)
        {
            file.firstError = file.firstError != 0 ? file.firstError : errno;
            return false;
        }

        file.position = newPosition;
        return true;
    }

    bool write (const void* data, size_t numBytes) override { return file.writeAll (data, numBytes); }

private:
    ReplacingFile& file;
};

ReplacingFile::ReplacingFile (const juce::File& targetFile, const juce::String& name)
    : target (targetFile),
      shownName (name)
{
    for (int attempt = 0; attempt < 100 && descriptor < 0; ++attempt)
    {
        temporary = pickTemporaryName (target);
        const SignalsHeldBack held; // the file and its entry in the cleanup table appear together
        descriptor = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (descriptor >= 0)
            cleanupSlot = keepTemporaryPath (temporary);
        else if (errno != EEXIST)
            fail ("cannot write", errno);
    }

    if (descriptor < 0)
        fail ("cannot write", EEXIST);
}

ReplacingFile::~ReplacingFile()
{
    if (descriptor >= 0)
        ::close (descriptor);

    if (! replaced)
        ::unlink (temporary.getFullPathName().toRawUTF8());

    forgetTemporaryPath (cleanupSlot);
}

void ReplacingFile::fail (const juce::String& what, int error) const
{
    throw RenderError ((what + " " + shownName + ": " + describeFileError (error)).toStdString());
}

bool ReplacingFile::writeAll (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    while (firstError == 0 && numBytes > 0)
    {
        const auto written = ::write (descriptor, bytes, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            firstError = written < 0 ? errno : ENOSPC;
            break;
        }

        bytes += written;
        numBytes -= (size_t) written;
        position += written;
    }

    return firstError == 0;
}

std::unique_ptr<juce::OutputStream> ReplacingFile::createStream()
{
    return std::make_unique<Stream> (*this);
}

void ReplacingFile::write (const void* data, size_t numBytes)
{
    if (! writeAll (data, numBytes))
        fail ("cannot write", firstError);
}

void ReplacingFile::requireNoFailure() const
{
    if (firstError != 0)
        fail ("cannot write", firstError);
}

void ReplacingFile::close()
{
    const auto synced = ::fsync (descriptor) == 0;
    const auto syncError = errno;
    const auto closed = ::close (descriptor) == 0;
    const auto closeError = errno;
    descriptor = -1;

    if (firstError == 0 && ! synced)
        firstError = syncError;

    if (firstError == 0 && ! closed)
        firstError = closeError;
}

void ReplacingFile::replaceTarget()
{
    close();
    requireNoFailure();

    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        fail ("cannot write", errno);

    replaced = true;
    forgetTemporaryPath (cleanupSlot);
    cleanupSlot = -1;
}
