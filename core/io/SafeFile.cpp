#include "core/io/SafeFile.h"

#if ! JUCE_WINDOWS
#include <cerrno>
#include <fcntl.h>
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
    if (! file.existsAsFile() || file.getSize() < 0 || (juce::uint64) file.getSize() > maxBytes)
        return {};

    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        return {};

    juce::MemoryBlock bytes;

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
            if (errno == EINTR)
                continue;

            return false;
        }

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

    if (fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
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

bool replaceChecked (const juce::File& target, const void* data, size_t size)
{
    const juce::TemporaryFile temporary (target);

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (! stream.openedOk() || ! stream.write (data, size))
            return false;

        stream.flush();

        if (stream.getStatus().failed())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace SafeFile
