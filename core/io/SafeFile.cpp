/*
 * Reads and replaces files in two builds, one through JUCE's own streams on Windows and one
 * through POSIX calls elsewhere. A POSIX read goes from opening without blocking, through a check
 * of the opened descriptor, to a loop that holds the byte bound. A POSIX replace makes a locked
 * temporary beside the target, writes, syncs and closes it, and only then renames it over the
 * target. The temporary's name carries the writer's process id, which the leftover sweep parses
 * back to decide whether a file may go.
 */
#include "core/io/SafeFile.h"

#include <cerrno>

#if ! JUCE_WINDOWS
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace SafeFile
{
#if JUCE_WINDOWS
bool isRegularFile (const juce::File& file)
{
    return file.existsAsFile();
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes)
{
    // The size is tested before a byte is read, so an oversized file costs no memory.
    if (! file.existsAsFile() || file.getSize() < 0 || (juce::uint64) file.getSize() > maxBytes)
        return {};

    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        return {};

    juce::MemoryBlock bytes;

    // Asks for one byte beyond the bound, so a file that grew after the size check shows itself:
    // with a bound of 100, a count of 101 is refused.
    if (stream.readIntoMemoryBlock (bytes, (ssize_t) maxBytes + 1) > maxBytes)
        return {};

    return bytes;
}
#else
bool isRegularFile (const char* name)
{
    struct stat info
    {};
    return stat (name, &info) == 0 && S_ISREG (info.st_mode);
}

bool isRegularFile (const juce::File& file)
{
    return isRegularFile (file.getFullPathName().toRawUTF8());
}

namespace
{
/** Closes the descriptor on every way out. */
struct Descriptor
{
    explicit Descriptor (int fdToOwn) : fd (fdToOwn) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    // A copy would close the same descriptor twice, and the second close could hit a number
    // already reused.
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    const int fd;
};

/** Reads until the end of the file; false when it holds more than maxBytes or a read fails. */
bool readAll (int fd, size_t maxBytes, juce::MemoryBlock& bytes)
{
    char chunk[65536];

    for (;;)
    {
        const auto got = ::read (fd, chunk, sizeof (chunk));

        if (got == 0)
            return true;

        if (got < 0)
        {
            // A signal arrived before any data, so nothing was lost and the read is repeated.
            if (errno == EINTR)
                continue;

            return false;
        }

        // Tested before appending, so the block never outgrows the bound. With a bound of 100000,
        // a first read of 65536 fits and a second of the same size would make 131072, which is
        // refused.
        if (bytes.getSize() + (size_t) got > maxBytes)
            return false;

        bytes.append (chunk, (size_t) got);
    }
}
} // namespace

int openRegularFile (const char* name)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer.
    const auto fd = ::open (name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return -1;

    struct stat info
    {};

    // Checks the opened descriptor rather than the name, so the file tested is the file later
    // read, even if the name is pointed elsewhere in between.
    if (fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        // Set after the close, which may itself change errno.
        errno = EINVAL;
        return -1;
    }

    return fd;
}

int openRegularFile (const juce::File& file)
{
    return openRegularFile (file.getFullPathName().toRawUTF8());
}

std::optional<juce::MemoryBlock> readRegularFile (const char* name, size_t maxBytes)
{
    const Descriptor descriptor (openRegularFile (name));

    if (descriptor.fd < 0)
        return {};

    struct stat info
    {};

    // An early refusal by reported size; readAll still counts the bytes, since the file may grow
    // while it is read.
    if (fstat (descriptor.fd, &info) != 0 || info.st_size < 0 || (juce::uint64) info.st_size > maxBytes)
        return {};

    juce::MemoryBlock bytes;

    if (! readAll (descriptor.fd, maxBytes, bytes))
        return {};

    return bytes;
}

std::optional<juce::MemoryBlock> readRegularFile (const juce::File& file, size_t maxBytes)
{
    return readRegularFile (file.getFullPathName().toRawUTF8(), maxBytes);
}
#endif

#if JUCE_WINDOWS
Replaced replaceChecked (const juce::File& target, const void* data, size_t size)
{
    // Deletes its file when it goes out of scope, so the early returns below leave nothing behind.
    const juce::TemporaryFile temporary (target);

    {
        // The inner scope closes the stream before the temporary is moved over the target.
        juce::FileOutputStream stream (temporary.getFile());

        if (! stream.openedOk() || ! stream.write (data, size))
            return { EIO };

        // The stream buffers, so a failed write may only show in the status after a flush.
        stream.flush();

        if (stream.getStatus().failed())
            return { EIO };
    }

    return { temporary.overwriteTargetFileWithTemporary() ? 0 : EIO };
}

int removeLeftovers (const juce::File&)
{
    return 0;
}
#else
namespace
{
const juce::String temporaryPrefix (".vesper-save-");

/** The process that made a temporary file of this name; 0 for any other name. */
pid_t makerOf (const juce::String& name)
{
    if (! name.startsWith (temporaryPrefix))
        return 0;

    // ".vesper-save-4321-0a1b2c3d" splits into "4321" and "0a1b2c3d", and gives 4321.
    const auto rest = name.substring (temporaryPrefix.length());
    const auto pid = rest.upToFirstOccurrenceOf ("-", false, false);
    const auto suffix = rest.fromFirstOccurrenceOf ("-", false, false);

    // Nine digits at most keep the number within an int.
    if (pid.isEmpty() || pid.length() > 9 || ! pid.containsOnly ("0123456789") || suffix.length() != 8
        || ! suffix.containsOnly ("0123456789abcdef"))
        return 0;

    return static_cast<pid_t> (pid.getIntValue());
}

/** A new temporary file in the folder, locked and open for writing; -1 with errno set otherwise. */
int makeTemporary (const juce::File& folder, juce::File& made)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // Padding gives the suffix the eight lower-case hex digits that makerOf insists on: 0x2f
        // becomes "0000002f".
        made = folder.getChildFile (temporaryPrefix + juce::String (getpid()) + "-"
                                    + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8));
        // O_EXCL makes the open fail on a name already taken, so an existing file is never written
        // into.
        const auto fd = ::open (made.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);

        if (fd >= 0)
        {
            // Held until the file is closed; a file system without locks only loses the guard
            // against a writer on another machine.
            (void) flock (fd, LOCK_EX | LOCK_NB);
            return fd;
        }

        // Only a taken name is worth another try; a missing folder or a full disk would fail
        // again.
        if (errno != EEXIST)
            return -1;
    }

    return -1;
}

/** Every byte written, synced and the descriptor closed: 0, or the error of the step that failed. */
int writeAllAndClose (int fd, const char* bytes, size_t size)
{
    int error = 0;

    // A write may take only part: if 4096 of 10000 bytes go out, the loop carries on with the
    // remaining 5904.
    while (size > 0 && error == 0)
    {
        const auto written = ::write (fd, bytes, size);

        if (written > 0)
        {
            bytes += written;
            size -= (size_t) written;
        }
        else if (written == 0 || errno != EINTR)
        {
            error = written == 0 ? EIO : errno;
        }
    }

    if (error == 0 && ::fsync (fd) != 0)
        error = errno;

    // Closes even after a failure, but keeps the first error, which names the real cause.
    if (::close (fd) != 0 && error == 0)
        error = errno;

    return error;
}

bool isRunning (pid_t pid)
{
    // Signal 0 delivers nothing and only tests for the process; EPERM means it exists but belongs
    // to someone else.
    return kill (pid, 0) == 0 || errno == EPERM;
}

/** Removes the file when it is a regular file that no running process holds locked. */
bool removeUnlocked (const juce::File& file)
{
    const auto* name = file.getFullPathName().toRawUTF8();
    const auto fd = ::open (name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return false;

    struct stat info
    {};
    // The tests run in order and stop at the first failure, so the unlink happens only while this
    // descriptor holds the lock. Closing it afterwards releases the lock.
    const auto removed = fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && flock (fd, LOCK_EX | LOCK_NB) == 0
                         && ::unlink (name) == 0;
    ::close (fd);
    return removed;
}
} // namespace

Replaced replaceChecked (const juce::File& target, const void* data, size_t size)
{
    juce::File temporary;
    const auto fd = makeTemporary (target.getParentDirectory(), temporary);

    if (fd < 0)
        return { errno };

    // The close ends the lock, so until the rename it is the running process id in the name that
    // keeps removeLeftovers away.
    auto error = writeAllAndClose (fd, static_cast<const char*> (data), size);

    // Both names are in one folder, so the rename swaps the target in a single step.
    if (error == 0 && ::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        error = errno;

    if (error != 0)
        ::unlink (temporary.getFullPathName().toRawUTF8());

    return { error };
}

int removeLeftovers (const juce::File& folder)
{
    int removed = 0;
    auto* entries = opendir (folder.getFullPathName().toRawUTF8());

    if (entries == nullptr)
        return 0;

    while (const auto* entry = readdir (entries))
    {
        const auto name = juce::String::fromUTF8 (entry->d_name);
        const auto maker = makerOf (name);

        // A zero maker must be ruled out first, because kill with pid 0 addresses the caller's own
        // process group.
        if (maker > 0 && maker != getpid() && ! isRunning (maker) && removeUnlocked (folder.getChildFile (name)))
            ++removed;
    }

    closedir (entries);
    return removed;
}
#endif
} // namespace SafeFile
